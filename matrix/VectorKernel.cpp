/*
 * Probes the CPU for the wider vector instruction sets and holds the single process-wide choice
 * that kernels read. selected() and select() both go through the static inside current(), so a
 * change made by one is what the other returns next.
 */
#include "matrix/VectorKernel.h"

namespace {

bool supported(VectorKernel k)
{
#if defined(__x86_64__) && defined(__GNUC__)
  // GCC's and Clang's feature test also asks the operating system whether
  // it saves the wider registers.
  __builtin_cpu_init();
  switch (k) {
  case VectorKernel::avx: return __builtin_cpu_supports("avx") != 0;
  case VectorKernel::avx512: return __builtin_cpu_supports("avx512f") != 0;
  case VectorKernel::portable: return true;
  }
  return false;
#else
  return k == VectorKernel::portable;
#endif
}

VectorKernel& current()
{
  static VectorKernel k =
    VectorKernels::available(VectorKernel::avx512) ? VectorKernel::avx512
    : VectorKernels::available(VectorKernel::avx)  ? VectorKernel::avx
                                                   : VectorKernel::portable;
  return k;
}

} // namespace

bool VectorKernels::available(VectorKernel k)
{
  // Function-local statics, so the CPU is queried once, for both sets, on the first call whichever
  // k is asked for.
  static const bool avx = supported(VectorKernel::avx);
  static const bool avx512 = supported(VectorKernel::avx512);
  switch (k) {
  case VectorKernel::avx: return avx;
  case VectorKernel::avx512: return avx512;
  case VectorKernel::portable: return true;
  }
  return false;
}

VectorKernel VectorKernels::selected()
{
  return current();
}

bool VectorKernels::select(VectorKernel k)
{
  // Tested before the write, so the held choice stays one that can run here.
  if (!available(k))
    return false;
  current() = k;
  return true;
}
