#ifndef CORVASH_SUPPORT_ARRAYHANDLE_H
#define CORVASH_SUPPORT_ARRAYHANDLE_H

#include "support/MemWatcher.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

// Reference-counted array: copies share one block through its watcher.
template <class T>
class ArrayHandle
{
public:
  ArrayHandle() : rep(nullptr), size(0), watcher(nullptr) {}

  explicit ArrayHandle(int n) : rep(nullptr), size(0), watcher(nullptr)
  {
    if (n < 0)
      throw InvalidParameterException("ArrayHandle: Negative array length");
    allocate(n);
  }

  ArrayHandle(const ArrayHandle& a)
    : rep(a.rep), size(a.size), watcher(a.watcher)
  {
    if (watcher != nullptr)
      ++watcher->refCount;
  }

  virtual ~ArrayHandle() { release(); }

  // The source's block is taken before the current one is released, so
  // that assigning from an array held inside the current block stays safe.
  ArrayHandle& operator=(const ArrayHandle& a)
  {
    if (this != &a &&
        (rep != a.rep || size != a.size || watcher != a.watcher)) {
      MemWatcher<T>* w = a.watcher;
      T* r = a.rep;
      int s = a.size;
      if (w != nullptr)
        ++w->refCount;
      release();
      rep = r;
      size = s;
      watcher = w;
    }
    return *this;
  }

  void deassoc() { release(); }

  // A fresh block of n elements; the old contents are not carried over.
  void changeRep(int n)
  {
    if (n < 0)
      throw InvalidParameterException("ArrayHandle: Negative array length");
    release();
    allocate(n);
  }

  // Copies the first n elements of src (n = -1: all of it).
  void copy(const ArrayHandle& src, int n = -1)
  {
    if (n == -1)
      n = src.size;
    else if (n <= 0 || n > src.size)
      throw OutOfRangeException("", CORVASH_HERE(SrcName::ArrayHandle));
    if (n != size) {
      // Keep the source block alive while this array takes a fresh one:
      // src may be this array or share its block.
      ArrayHandle keep(src);
      changeRep(n);
      copyElems(rep, keep.rep, n);
    } else if (rep != src.rep) {
      copyElems(rep, src.rep, n);
    }
  }

  T& operator[](int i)
  {
    checkPos(i);
    return rep[i];
  }
  const T& operator[](int i) const
  {
    checkPos(i);
    return rep[i];
  }

  virtual bool operator==(const ArrayHandle& a) const
  {
    return rep == a.rep && size == a.size;
  }
  virtual bool operator==(int a) const
  {
    checkZeroArg(a);
    return rep == nullptr;
  }
  virtual bool operator!=(const ArrayHandle& a) const { return !(*this == a); }
  virtual bool operator!=(int a) const
  {
    checkZeroArg(a);
    return rep != nullptr;
  }

  T* rep;
  int size;
  MemWatcher<T>* watcher;

protected:
  // Hook run when the last reference to the block goes.
  virtual void deleteRep() {}

// GCC 12 cannot see that the holder count keeps a shared watcher alive
// until the last holder releases it, and warns on every pair of holders.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
  void release()
  {
    MemWatcher<T>* w = watcher;
    if (w != nullptr && w->refCount-- == 1) {
      deleteRep();
      delete w;
    }
    rep = nullptr;
    size = 0;
    watcher = nullptr;
  }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

private:
  void allocate(int n)
  {
    if (n > 0) {
      MemWatcher<T>* w = new MemWatcher<T>(n);
      watcher = w;
      rep = w->buff;
      size = n;
    }
  }

  static void copyElems(T* dst, const T* src, int n)
  {
    for (int i = 0; i < n; ++i)
      dst[i] = src[i];
  }

  void checkPos(int i) const
  {
    if (i < 0 || i >= size)
      throw OutOfRangeException("ArrayHandle: pos");
  }

  static void checkZeroArg(int a)
  {
    if (a != 0)
      throw InvalidParameterException(
        "ArrayHandle: Invalid use of param. 'a'!");
  }
};

// Array of pointers that deletes the objects it owns when its block goes:
// every non-null element, or only those marked in ownMask.
template <class T>
class ArrayPtrHandle : public ArrayHandle<T*>
{
public:
  ArrayPtrHandle() = default;
  explicit ArrayPtrHandle(int n) : ArrayHandle<T*>(n) {}
  ArrayPtrHandle(const ArrayPtrHandle& a) = default;
  ArrayPtrHandle& operator=(const ArrayPtrHandle& a) = default;

  // The owned elements are deleted here, while the whole object exists.
  ~ArrayPtrHandle() override
  {
    this->release();
    ownMask.deassoc();
  }

  ArrayHandle<bool> ownMask;

protected:
  void deleteRep() override
  {
    if (ownMask.rep != nullptr) {
      for (int i = 0; i < this->size; ++i)
        if (ownMask.rep[i] && this->rep[i] != nullptr)
          delete this->rep[i];
      ownMask.deassoc();
    } else {
      for (int i = 0; i < this->size; ++i)
        delete this->rep[i];
    }
  }
};

// The shared empty array of T, standing for "no list" in parameters.
template <class T>
class ArrayHandleZero
{
public:
  static const ArrayHandle<T> zeroH;
};

template <class T>
const ArrayHandle<T> ArrayHandleZero<T>::zeroH;

#endif
