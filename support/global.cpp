/*
 * Routes the module's C++ allocation through the host's memory manager and prints diagnostics in
 * its command window. Each form of new ends in hostBlock and each form of delete in mxFree, so the
 * forms stay interchangeable.
 */
#include "support/global.h"

#include "support/MexIface.h"

#include <cstddef>
#include <new>

namespace {

void* hostBlock(std::size_t n)
{
  void* p = mxMalloc(n);
  // Without this mark the host would free the block when the current MEX call ends.
  mexMakeMemoryPersistent(p);
  return p;
}

} // namespace

// The host never returns without a block, so none of these throws.
void* operator new(std::size_t n)
{
  return hostBlock(n);
}
void* operator new[](std::size_t n)
{
  return hostBlock(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
  return hostBlock(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
  return hostBlock(n);
}
void operator delete(void* p) noexcept
{
  mxFree(p);
}
void operator delete[](void* p) noexcept
{
  mxFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
  mxFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
  mxFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
  mxFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
  mxFree(p);
}

void printMsgStdout(const char* text)
{
  mexPrintf("%s", text != nullptr ? text : "");
  mexPrintf("\n");
}
