/*
 * Lets standard containers draw their storage from the host's allocator and keep it between MEX
 * calls. A block comes from mxMalloc, is marked persistent at once and goes back through mxFree.
 * The allocator has no state, so its instances are interchangeable.
 */
#ifndef CORVASH_SUPPORT_MATLABALLOC_H
#define CORVASH_SUPPORT_MATLABALLOC_H

#include "support/MexIface.h"

#include <cstddef>
#include <limits>
#include <new>
#include <string>

// Standard-library allocator on persistent host memory, for the strings and
// ordered maps of the library.
template <class T>
class MatlabAlloc
{
public:
  typedef T value_type;
  typedef T* pointer;
  typedef const T* const_pointer;
  typedef T& reference;
  typedef const T& const_reference;
  typedef std::size_t size_type;
  typedef std::ptrdiff_t difference_type;
  template <class U>
  struct rebind
  {
    typedef MatlabAlloc<U> other;
  };

  MatlabAlloc() noexcept = default;
  template <class U>
  MatlabAlloc(const MatlabAlloc<U>&) noexcept
  {
  }

  T* address(T& x) const noexcept { return &x; }
  const T* address(const T& x) const noexcept { return &x; }

  T* allocate(std::size_t n, const void* = nullptr)
  {
    // Tested before the multiplication, since n * sizeof(T) could wrap around and yield a block
    // that is too small.
    if (n > max_size())
      throw std::bad_array_new_length();
    void* p = mxMalloc(n * sizeof(T));
    // Without this the host would free the block when the MEX function returns, while a container
    // may still point to it.
    mexMakeMemoryPersistent(p);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { mxFree(p); }

  std::size_t max_size() const noexcept
  {
    return std::numeric_limits<std::size_t>::max() / sizeof(T);
  }

  template <class U, class... Args>
  void construct(U* p, Args&&... args)
  {
    ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
  }
  template <class U>
  void destroy(U* p)
  {
    p->~U();
  }
};

template <class T, class U>
bool operator==(const MatlabAlloc<T>&, const MatlabAlloc<U>&) noexcept
{
  // Equality tells a container that one instance may free what another allocated, so a move can
  // hand over the buffer.
  return true;
}
template <class T, class U>
bool operator!=(const MatlabAlloc<T>&, const MatlabAlloc<U>&) noexcept
{
  return false;
}

// The configuration strings of the library.
typedef std::basic_string<char, std::char_traits<char>, MatlabAlloc<char>>
  MatlabString;

#endif
