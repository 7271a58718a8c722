#ifndef CORVASH_MATRIX_MATTIMESTAMP_H
#define CORVASH_MATRIX_MATTIMESTAMP_H

#include "support/MemWatcher.h"

// A container's association with a shared memory block and its size time
// stamp. A view records the stamp of the container it was made from and
// shares the block's watcher; it is stale once the root owner changed size
// (stamps differ) or gave the block up (the watcher's ownerReleased flag).
class MatTimeStamp
{
public:
  // Stale-view check; true when the container may be used. file and line
  // are the caller's and appear only in the message. In silent mode a stale
  // view yields false instead of MaskObjectException.
  virtual bool checkTS(const char* file, int line, bool silent = false) const;
  // Advances the stamp; never produces 0, which marks a container that has
  // never held elements.
  virtual void incrTS();
  virtual int getTS() const;
  virtual bool isMask() const = 0;
  // Root owner of the viewed block; null for an owner and for a view on
  // memory without root.
  virtual const MatTimeStamp* getBaseObj() const = 0;

  // Gives the block association up: an owner flags the block released, the
  // reference is dropped (the last one frees the block).
  void deassocBuff();
  // Associates the container with a new block of len elements, which it
  // owns, and returns the block; on a failed allocation nothing changes.
  template <class T>
  T* assocNewBuff(int len, unsigned char tag)
  {
    MemWatcher<T>* w = new MemWatcher<T>(len, nullptr, tag);
    buffWatch = w;
    return w->buff;
  }

  // Public: containers of different classes make views of each other.
  MemWatchBase* buffWatch;
  int ts;

protected:
  MatTimeStamp() : buffWatch(nullptr), ts(0) {}
  MatTimeStamp(const MatTimeStamp&) = default;
  MatTimeStamp& operator=(const MatTimeStamp&) = default;
  // Containers are never deleted through this part; they release their
  // block themselves.
  ~MatTimeStamp() = default;
};

#endif
