#include "matrix/VectorKernel.h"

namespace {

bool avxSupported()
{
#if defined(__x86_64__) && defined(__GNUC__)
  // GCC's and Clang's feature test also asks the operating system whether
  // it saves the 256-bit registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
#else
  return false;
#endif
}

VectorKernel& current()
{
  static VectorKernel k = VectorKernels::available(VectorKernel::avx)
                            ? VectorKernel::avx
                            : VectorKernel::portable;
  return k;
}

} // namespace

bool VectorKernels::available(VectorKernel k)
{
  static const bool avx = avxSupported();
  return k == VectorKernel::portable || (k == VectorKernel::avx && avx);
}

VectorKernel VectorKernels::selected()
{
  return current();
}

bool VectorKernels::select(VectorKernel k)
{
  if (!available(k))
    return false;
  current() = k;
  return true;
}
