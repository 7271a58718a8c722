#ifndef CORVASH_MATRIX_VECTORKERNEL_H
#define CORVASH_MATRIX_VECTORKERNEL_H

// The instruction sets the vectorised kernels (the rotation passes of the
// rank-one Cholesky changes) can run on. Every kernel gives the same results
// to the bit on each of them, so the choice changes speed only. The best one
// the CPU and the operating system support is chosen at the first call; the
// portable kernels serve every other CPU and target, the 32-bit builds among
// them.
enum class VectorKernel { portable, avx, avx512 };

class VectorKernels
{
public:
  static bool available(VectorKernel k);
  static VectorKernel selected();
  // Choosing another set is for tests and benchmarks: it is process-wide
  // and not synchronised. False, and nothing changed, when k is not
  // available here.
  static bool select(VectorKernel k);
};

#endif
