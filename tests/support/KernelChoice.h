#ifndef CORVASH_TESTS_SUPPORT_KERNELCHOICE_H
#define CORVASH_TESTS_SUPPORT_KERNELCHOICE_H

#include "matrix/VectorKernel.h"

#include <ostream>

// Selects a vectorised kernel for the scope of a test and restores the one
// before.
class KernelChoice
{
public:
  explicit KernelChoice(VectorKernel k)
    : before(VectorKernels::selected()), ok(VectorKernels::select(k))
  {
  }
  ~KernelChoice() { VectorKernels::select(before); }
  KernelChoice(const KernelChoice&) = delete;
  KernelChoice& operator=(const KernelChoice&) = delete;
  bool available() const { return ok; }

private:
  VectorKernel before;
  bool ok;
};

inline const char* kernelName(VectorKernel k)
{
  switch (k) {
  case VectorKernel::portable: return "portable";
  case VectorKernel::avx: return "avx";
  case VectorKernel::avx512: return "avx512";
  }
  return "unknown";
}

inline void PrintTo(VectorKernel k, std::ostream* os)
{
  *os << kernelName(k);
}

// Skips the running test where kernel k is not available on this CPU (the
// empty branch keeps a following else from binding to the macro's if).
#define SKIP_UNLESS_AVAILABLE(k)                                              \
  if (VectorKernels::available(k)) {                                          \
  } else                                                                      \
    GTEST_SKIP() << kernelName(k) << " not available on this CPU"

// The vectorised kernels, each compared with the portable one in the tests.
constexpr VectorKernel kVectorKernels[] = {VectorKernel::avx,
                                           VectorKernel::avx512};

#endif
