#ifndef CORVASH_MATRIX_BASEVECTOR_H
#define CORVASH_MATRIX_BASEVECTOR_H

#include "matrix/MatDefMembers.h"
#include "matrix/MatTimeStamp.h"
#include "matrix/TempMatMethods.h"
#include "matrix/Vector.h"
#include "matrix/WriteBackVec.h"
#include "support/ArrayHandle.h"
#include "support/Interval.h"
#include "support/Range.h"

#include <cstddef>

class MatlabMatrix;

// Growable one-dimensional container (instantiated for double, int and
// bool). It owns a block held through a MemWatcher, or it is a view
// ("mask") on storage that belongs to someone else: another container, an
// ArrayHandle, a raw block or a host array. A view is contiguous, strided
// (any non-zero step, negative too) or addressed through a position list;
// it writes through to the viewed storage and never changes its length.
//
// Element operations run the stale-view check first, so that a view whose
// root owner changed size or gave its block up fails instead of reading
// freed or reshaped memory.
template <class T>
class BaseVector : public Vector,
                   public MatTimeStamp,
                   public TempMatMethods,
                   public MatDefMembers<T>,
                   public WriteBackVec<T>
{
public:
  // View status (maskStat): where element i lives.
  static constexpr unsigned char statNoMask = 0;    // owner: buff + i
  static constexpr unsigned char statMaskFlat = 1;  // contiguous view: buff + i
  static constexpr unsigned char statMaskLin = 2;   // strided: buff + i * step
  static constexpr unsigned char statMaskIndex = 3; // listed: buff + index[i]

  // An empty owner.
  BaseVector();
  // An owner of n elements, all defFill (all v).
  explicit BaseVector(int n);
  BaseVector(int n, const T& v);
  // A new owner of v's elements in order, whatever v's layout, with v's
  // default settings.
  BaseVector(const BaseVector& v);
  // An owner of all entries of a's full real double array, column-major,
  // truncated toward zero. Exists for BaseVector<int> only.
  explicit BaseVector(const MatlabMatrix& a);

  ~BaseVector() override;

  // Copying state between containers would duplicate block references.
  BaseVector& operator=(const BaseVector&) = delete;

  bool isMask() const override { return maskStat != statNoMask; }
  // True when the elements are contiguous.
  virtual bool isFlat() const
  {
    return maskStat == statNoMask || maskStat == statMaskFlat;
  }
  // Capacity of an owner; 0 for a view.
  virtual int getBufferSize() const { return isMask() ? 0 : buffSize; }

  // This vector becomes a view of the positions rng of the raw block buf of
  // len elements, taking a reference on its watcher watch (may be null).
  // shareIndex: share an index range's position list instead of copying it.
  // Only a view, or an owner that never held elements, may become one.
  virtual void reassign(const T* buf, int len, const Range& rng,
                        MemWatchBase* watch, bool shareIndex);
  virtual void reassign(const ArrayHandle<T>& h, const Range& rng);
  // The elements contiguously: the vector's own block when it is
  // contiguous, else a packed copy.
  virtual ArrayHandle<T> getFlatBuff() const;

  // Element i. Writing through the reference bypasses the validity hooks.
  virtual const T& operator[](int i) const;
  virtual T& operator[](int i);
  // Stores v at position i, with the validity check when the class asks
  // for it.
  virtual void set(int i, T v);

  // Length m, every element defFill.
  virtual void resize(int m);
  // Lengthens to exactly capacity m, keeping the elements.
  virtual void resizeSave(int m);
  // Lengthens to m keeping the elements; the capacity grows geometrically.
  virtual void expand(int m);
  // Shortens to m keeping the block (lengthens through expand).
  virtual void shrink(int m);

  // True when every element lies in iv; otherwise the first offender's
  // position and check code (1 below, 2 above) go to the non-null pointers.
  virtual bool checkBounds(const Interval<T>& iv, int* pos, int* code) const;

  // Every element := defFill.
  virtual void fill();
  // Length m, every element v (a view must already have length m).
  virtual void fill(int m, T v);
  virtual void fill(int m);

  void assignVirtual(const TempMatMethods* src) override;
  void assignVirtual(const TempMatMethods_AssignElement_Generic* e) override;
  // Copies the packed buffer h back into the elements, in order.
  void writeBackBuff(const ArrayHandle<T>& h) override;

  // Heap factories of the dynamic class; the caller owns the result.
  // newEmpty gives an empty owner with the default settings.
  virtual BaseVector* copy() const;
  virtual BaseVector* newEmpty() const;

  // This vector receives vec's elements: an owner takes vec's length, a
  // view keeps its own and must not be shorter.
  virtual void assignInt(const BaseVector& vec);
  // Every element := x (an empty vector becomes (x)).
  virtual void assignInt(T x);

  // Element-validity hooks, open here; derived classes constrain their
  // elements by overriding them.
  virtual bool doCheckValid() const { return false; }
  bool isValidElement(const T&) const override { return true; }
  // Whether v's class guarantees admissible elements.
  virtual bool isValidVecType(const BaseVector*) const { return true; }
  // Whether the elements of buf at the positions of rng are admissible;
  // the caller guarantees that rng fits len.
  virtual bool isValidVec(const T* buf, int len, const Range& rng) const;
  virtual bool isValidVec(const BaseVector& v, bool force) const;

  const MatTimeStamp* getBaseObj() const override
  {
    return isMask() ? baseObj : nullptr;
  }

  // Storage management. init, alloc and reallocBuff do not advance the
  // stamp; their callers do.
  virtual void init(int m);
  // A new block of exactly m elements, all v (m = 0: no block).
  virtual void init(int m, T v);
  // A new block of exactly m uninitialised elements, the old one released.
  virtual void alloc(int m, unsigned char tag = 0);
  // Length m without keeping the elements; reuses the block if it is big
  // enough.
  virtual void ensureCapacity(int m);
  // Releases the storage association; unless keepState, also resets the
  // vector to an empty owner.
  virtual void dealloc(bool keepState);
  // The raw view worker, without checks.
  virtual void reassignInt(const T* buf, int len, const Range& rng,
                           MemWatchBase* watch, bool shareIndex);

  // Conversion from an int vector (BaseVector<double> only).
  template <class S>
  void convert(const BaseVector<S>& v);
  template <class S>
  bool isValidConvVec(const BaseVector<S>& v) const;
  template <class S>
  bool isValidConvVec(const S* buf, int len, const Range& rng) const;

  // Fields are public: containers of all classes (vectors, matrices and
  // their derived classes) make views of each other's storage.

  // Element 0; for a negative step the highest address of the view; for an
  // index view the base of the positions.
  T* buff;
  unsigned char maskStat;
  // Capacity of an owner's block (0 for a view).
  int buffSize;
  // Root owner of a view, null for a view without root and for an owner.
  const MatTimeStamp* baseObj;
  // 1 for an owner and a contiguous view; not read for an index view.
  int step;
  // Positions of an index view relative to buff; empty otherwise.
  ArrayHandle<int> index;

protected:
  // Moves the elements of an owner to a new block of capacity exactly m.
  void reallocBuff(int m, unsigned char tag = 0);

  // Position list for the kernels: null unless an index view.
  int* indexPtr() const
  {
    return maskStat == statMaskIndex ? index.rep : nullptr;
  }
  // Address of element i, unchecked.
  T* elemAddr(int i) const
  {
    if (maskStat == statMaskIndex)
      return buff + index[i];
    return buff + static_cast<std::ptrdiff_t>(i) * step;
  }
  // Only a view, or an owner that never held elements, may become a view.
  bool mayBecomeView() const
  {
    return isMask() || (buffSize == 0 && getTS() == 0);
  }

private:
  // Appends defFill elements up to length m within the capacity.
  void growTo(int m);
  // A handle on len elements from p that shares this vector's block.
  ArrayHandle<T> shareBlock(T* p, int len) const;
  // v's elements as a range over a raw block (*base), in element order.
  template <class S>
  static Range layoutRange(const BaseVector<S>& v, const S** base);
  template <class S>
  bool allValid(const S* buf, int len, const Range& rng) const;
};

template <>
BaseVector<int>::BaseVector(const MatlabMatrix& a);

extern template class BaseVector<double>;
extern template class BaseVector<int>;
extern template class BaseVector<bool>;

#endif
