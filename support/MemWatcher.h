#ifndef CORVASH_SUPPORT_MEMWATCHER_H
#define CORVASH_SUPPORT_MEMWATCHER_H

#include "support/StandardException.h"
#include "support/global.h"

#include <cstdio>
#include <new>
#include <type_traits>

// The element-type-free part of a watcher, through which containers hold
// any block: the count of holders and the flag that the owning container
// has given the block up.
class MemWatchBase
{
public:
  MemWatchBase() : refCount(0), ownerReleased(false) {}
  virtual ~MemWatchBase()
  {
    if (refCount != 0)
      printMsgStdout("ERROR (MemWatchBase::delete): Ref. counter not zero!");
  }

  int refCount;
  bool ownerReleased;
};

// One heap block of T shared by all holders; the last release frees it.
template <class T>
class MemWatcher : public MemWatchBase
{
public:
  // The creator is the first holder. With buff given, the watcher adopts
  // that block (allocated with new[]). The tag is not used.
  explicit MemWatcher(int len, T* buff = nullptr, unsigned char tag = 0)
    : buff(nullptr)
  {
    (void)tag;
    if (len <= 0)
      throw InvalidParameterException("MemWatcher: 'len' must be positive");
    if (buff != nullptr) {
      this->buff = buff;
    } else {
      try {
        this->buff = allocBlock(static_cast<std::size_t>(len));
      } catch (const std::bad_alloc&) {
        char num[32];
        std::snprintf(num, sizeof num, "%llu",
                      static_cast<unsigned long long>(len) * sizeof(T));
        std::string msg("MemWatcher: Cannot allocate block of memory\n"
                        "Byte size: ");
        msg += num;
        throw MemAllocException(msg.c_str());
      }
    }
    refCount = 1;
  }

  ~MemWatcher() override { delete[] buff; }

  T* buff;

private:
  // Scalars and pointers are left uninitialised for their holders to fill;
  // class types (pairs, strings) are value-initialised.
  static T* allocBlock(std::size_t len)
  {
    if (std::is_scalar<T>::value)
      return new T[len];
    return new T[len]();
  }
};

#endif
