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
#include <iosfwd>
#include <utility>

class MatlabMatrix;
template <class T>
class BaseLinVec;
template <class T>
class BaseVecWrapper;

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
  static constexpr unsigned char statNoMask = 0;   // owner: buff + i
  static constexpr unsigned char statMaskFlat = 1; // contiguous view: buff + i
  static constexpr unsigned char statMaskLin = 2;  // strided: buff + i * step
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
  // This vector becomes a view of the positions rng of vec, with vec's root
  // (vec itself when it is an owner) as its root. An empty vec leaves this
  // an empty owner.
  virtual void reassign(const BaseVector& vec, const Range& rng);
  // The elements contiguously: the vector's own block when it is
  // contiguous, else a packed copy.
  virtual ArrayHandle<T> getFlatBuff() const;
  // Fills lv for a BLAS-style kernel (see BaseLinVec.h): shares the memory
  // with the vector's step, or holds a packed copy with step 1 for an index
  // view (and for any step but 1 when unitStride). A packed copy gets this
  // vector as write-back target when writeBack is set.
  virtual void getLinVec(BaseLinVec<T>& lv, bool writeBack, bool flag,
                         bool unitStride) const;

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

  // Rearrangement (BaseVectorAlgo.tcc). insert and remove change the length
  // and refuse views; the others keep lengths, blocks and stamps and work
  // through a view's layout. pos = -1 in insert appends; num = -1 in remove
  // removes to the end.
  // Trades all element values with vec (equal lengths).
  virtual void exchange(BaseVector& vec);
  // num copies of v before position pos.
  virtual void insert(T v, int num, int pos);
  // The elements of vec before position pos; vec must not share storage
  // with this vector.
  virtual void insert(const BaseVector& vec, int pos);
  virtual void remove(int pos, int num);
  // The len elements at oldpos move to start at newpos; the elements in
  // between shift to make room.
  virtual void move(int oldpos, int newpos, int len);
  virtual void swap(int i, int j);
  // Rearranges by the permutation perm: new[perm[k]] = old[k] with flag
  // false, new[k] = old[perm[k]] with flag true. A list that is not a
  // permutation is refused before any element moves.
  virtual void permute(const BaseVector<int>& perm, bool flag);

  // Search and sorting (BaseVectorAlgo.tcc). Order-based operations take
  // asc (true: ascending) and trust their operands to be sorted that way.
  // The largest (smallest) element; the first of equal extremes wins and
  // its position goes to *pos when pos is given.
  virtual T max(int* pos) const;
  virtual T min(int* pos) const;
  // Not stable; NaN ranks above every number. With index, entry k of
  // *index becomes the former position of the element now at k.
  virtual void sort(bool asc, BaseVector<int>* index);
  // Sorts and permutes the first n entries of index along with the
  // elements (double and int vectors).
  template <class S>
  void sortAlt(bool asc, BaseVector<S>& index);
  // Position of an element equal to x, else -1 with the insertion position
  // that keeps the order (-1: append) in *pos when pos is given.
  virtual int findbin(const T& x, bool asc, int* pos) const;

  // True when every element lies in iv; otherwise the first offender's
  // position and check code (1 below, 2 above) go to the non-null pointers.
  virtual bool checkBounds(const Interval<T>& iv, int* pos, int* code) const;

  // First position where the two differ (NaN differs from everything);
  // else -1 for equal lengths, the shorter length otherwise.
  virtual int compare(const BaseVector& other) const;
  virtual bool operator==(const BaseVector& other) const;
  // Operations on sorted sequences (BaseVectorAlgo.tcc). The destination
  // must not be one of the operands. merge: this := a and b merged.
  virtual void merge(const BaseVector& a, const BaseVector& b, bool asc);
  // this := the elements of a whose value does not occur in b. grow:
  // build by appending instead of sizing to |a| once.
  virtual void difference(const BaseVector& a, const BaseVector& b, bool asc,
                          bool grow);
  // Whether every element of vec occurs in this vector (false when this is
  // empty).
  virtual bool isSubset(const BaseVector& vec, bool asc) const;
  // Whether no value occurs twice; then the smallest and the largest
  // element go to the non-null outputs. An unsorted vector is tested on a
  // sorted copy.
  virtual bool areElemUnique(T* minOut, T* maxOut) const;

  // Every element := defFill.
  virtual void fill();
  // Length m, every element v (a view must already have length m).
  virtual void fill(int m, T v);
  virtual void fill(int m);

  // Container-file record "@BaseVector" (see BaseVectorFile.tcc). save
  // writes version 1, without the tag when nested. load also reads
  // version 0 and "@OpenVector" records; nested: the tag has been read.
  virtual void save(std::ofstream& os, bool nested) const;
  virtual void load(std::ifstream& is, bool nested);

  // Text output (BaseVectorAlgo.tcc): the elements separated by one blank,
  // without a line end; matlabPrint writes to the host's command window.
  virtual bool canPrint() const { return true; }
  virtual void print(std::ostream& os) const;
  virtual void matlabPrint() const;
  // Scatter-accumulation. map = (s0, d0, s1, d1, ..., s(k-1)): with p
  // starting at 0, element p += vec[s(e)], then p += d(e). Every source
  // must lie in vec and every destination reached in this vector.
  virtual void accuMap(const BaseVector& vec, const ArrayHandle<int>& map);
  // this := f(vec[i]) element by element (double vectors, F a unary
  // function object of double).
  template <class F, class S>
  void apply1(const BaseVector<S>& vec, const F& f);
  // Every element x := f(x) in place, through the step or position list (a
  // position listed twice gets f twice), for double vectors. A class that
  // tests its elements has the results tested; a rejected one leaves the
  // elements as they were.
  template <class F>
  void apply(const F& f);

  void assignVirtual(const TempMatMethods* src) override;
  void assignVirtual(const TempMatMethods_AssignElement_Generic* e) override;
  // Copies the packed buffer h back into the elements, in order.
  void writeBackBuff(const ArrayHandle<T>& h) override;
  // Takes over the whole state of the heap vector held by w, which is then
  // destroyed; w is cleared. The previous association is released first.
  virtual void convertWrapped(BaseVecWrapper<T>& w);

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
  // New heap views (of the class newEmpty makes) of the positions rng; the
  // caller owns them. subrvalInt is for reading: rng must fit. sublvalInt
  // is for writing: an owner first grows so that rng fits.
  virtual BaseVector* subrvalInt(const Range& rng) const;
  virtual BaseVector* sublvalInt(const Range& rng);
  // The record body from the element count on, with or without the byte
  // size field. A failed loadInt leaves the elements as they were (or the
  // vector empty); it never leaves rejected values in place.
  virtual void saveInt(std::ofstream& os, bool withByteSize) const;
  virtual void loadInt(std::ifstream& is, bool withByteSize);
  // loadInt after the element count len (>= 0) has been read.
  void loadElems(std::ifstream& is, int len, bool withByteSize);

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
  // The container view worker, without precondition, range or element
  // checks. vec may be this vector itself.
  virtual void reassignInt(const BaseVector& vec, const Range& rng);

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
  // Lowest and one past the highest address of the elements.
  std::pair<const T*, const T*> addressSpan() const;
  // Whether vec lies in this vector's storage in another layout, so that a
  // copy into this vector could overwrite elements before they are read.
  bool readsOwnStorage(const BaseVector& vec) const;
  // Only a view, or an owner that never held elements, may become a view.
  bool mayBecomeView() const
  {
    return isMask() || (buffSize == 0 && getTS() == 0);
  }

private:
  // Appends defFill elements up to length m within the capacity.
  void growTo(int m);
  // Opens a gap of m elements at pos of an owner (insert).
  void makeRoom(int pos, int m);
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
