#ifndef CORVASH_MATRIX_BASEMATRIX_H
#define CORVASH_MATRIX_BASEMATRIX_H

#include "matrix/BaseVector.h"
#include "matrix/MatDefMembers.h"
#include "matrix/MatTimeStamp.h"
#include "matrix/Matrix.h"
#include "matrix/TempMatMethods.h"
#include "matrix/WriteBackMat.h"
#include "support/ArrayHandle.h"
#include "support/Range.h"

#include <cstddef>

// Dense column-major matrix with a leading dimension (instantiated for
// double). It owns a growable block held through a MemWatcher, or it is a
// view ("mask") on storage that belongs to someone else: a block view
// (rows contiguous, columns ld apart) or an index view, whose row and/or
// column positions come from index arrays. Element (i, j) lies at
// buff[r(i) + c(j) * ld], with r(i) = rowIndex[i] when rowIndex is
// non-empty (else i) and c(j) likewise through colIndex.
//
// An owner keeps (cols - 1) * ld + rows <= buffSize, and in practice
// cols * ld <= buffSize: the sizing operations below re-derive ld from the
// capacity whenever a new shape would break that.
//
// Views never change their size; every size change of an owner advances
// its time stamp, so that rooted views notice it in their stale-view check.
template <class T>
class BaseMatrix : public Matrix,
                   public MatTimeStamp,
                   public TempMatMethods,
                   public MatDefMembers<T>,
                   public WriteBackMat<T>
{
public:
  // View status (maskStat).
  static constexpr unsigned char statNoMask = 0;    // owner of its block
  static constexpr unsigned char statMaskBlock = 1; // view: buff and ld
  static constexpr unsigned char statMaskIndex = 2; // view: index arrays

  // An empty owner without storage, time stamp 0.
  BaseMatrix();
  // A new owner of src's size holding src's elements (a view is copied as
  // an owner), with src's default fill value and growth settings.
  BaseMatrix(const BaseMatrix& src);
  // Copying state between containers would duplicate block references.
  BaseMatrix& operator=(const BaseMatrix&) = delete;

  ~BaseMatrix() override;

  bool isMask() const override { return maskStat != statNoMask; }
  // Not an index view and rows == ld: the elements form one run.
  virtual bool isFlat() const
  {
    return maskStat != statMaskIndex && rows == ld;
  }

  // Sizing. An owner's time stamp advances with every successful change.

  // m x n, every element defFill, in a new block (even for the present
  // size). A zero dimension empties the matrix. Refused on any view.
  virtual void resize(int m, int n);
  // Grows to m x n keeping the elements, in a block of exactly m * n with
  // ld m; -1 keeps a dimension. New elements are defFill.
  virtual void resizeSave(int m, int n);
  // Grows to m x n keeping the elements; a new block grows geometrically
  // (MatDefMembers::getNewBuffSize). New elements are defFill. Allowed on a
  // view when the size stays.
  virtual void expand(int m, int n);
  // m x n filled with v unless the size is m x n already.
  virtual void ensureSize(int m, int n, T v);
  // The same with v = defFill; n = -1 means n = m.
  virtual void ensureSize(int m, int n);
  // Shrinks to m x n keeping the block, ld and the top-left elements.
  virtual void shrink(int m, int n);

  // Fills: the size becomes m x n (without keeping the elements), then
  // every element is v. fill() keeps the size; in fill(m, n), n = -1 means
  // n = m; both use defFill. The value is not checked.
  virtual void fill();
  virtual void fill(int m, int n, T v);
  virtual void fill(int m, int n);

  // Assignment from the numeric temporaries and the write-back of a packed
  // copy handed to a kernel.
  void assignVirtual(const TempMatMethods* src) override;
  void assignVirtual(const TempMatMethods_AssignElement_Generic* e) override;
  void writeBackBuff(const ArrayHandle<T>& h, unsigned char strPatt) override;

  // Pattern of the stored numbers; always normal here.
  virtual unsigned char getStrctPatt() const { return MatStrct::normal; }

  // Heap factories; the caller owns the result. newEmpty and
  // newEmptyVector give empty owners with the default settings; derived
  // classes answer with their own kind, so views made through them are of
  // that kind too.
  virtual BaseMatrix* copy() const;
  virtual BaseMatrix* newEmpty() const;
  virtual BaseVector<T>* newEmptyVector() const;

  // Element-validity hooks, open here; derived classes constrain their
  // elements by overriding them.
  virtual bool doCheckValid() const { return false; }
  bool isValidElement(const T&) const override { return true; }
  // Whether the class of a source already guarantees admissible elements.
  virtual bool isValidMatType(const BaseMatrix*) const { return true; }
  virtual bool isValidVecType(const BaseVector<T>*) const { return true; }
  // Whether every p[i + j * pLd], i < m, j < n, is admissible.
  virtual bool isValidMat(const T* p, int m, int n, int pLd) const;
  // Whether every p[rngR[i] + pLd * rngC[j]] is admissible; the ranges must
  // be closed.
  virtual bool isValidMat(const T* p, int pLd, const Range& rngR,
                          const Range& rngC) const;
  // Whether the strct part of mat is admissible (unless force, true at
  // once when mat's class guarantees it).
  virtual bool isValidMat(const BaseMatrix& mat, bool force,
                          unsigned char strct) const;
  virtual bool isValidVec(const BaseVector<T>& v, bool force) const;

  const MatTimeStamp* getBaseObj() const override
  {
    return isMask() ? baseObj : nullptr;
  }

  // Storage management. init, alloc and dealloc leave the time stamp
  // alone; their callers advance it.

  // A new block of m x n elements, all v (a zero dimension: empty).
  virtual void init(int m, int n, unsigned char tag, T v);
  virtual void init(int m, int n, unsigned char tag = 0);
  // A new block of m x n uninitialised elements with ld m, the old one
  // released first; a zero dimension leaves the matrix empty (0 x 0).
  virtual void alloc(int m, int n, unsigned char tag = 0);
  // Size m x n without keeping the elements: the block stays when it is
  // large enough, and ld is re-derived (m when tightLd).
  virtual void ensureCapacity(int m, int n, bool tightLd);
  // Releases the storage association (an owner flags its block given up
  // first); unless keepState, the matrix becomes an empty owner.
  virtual void dealloc(bool keepState);

  // Reinterprets the capacity as m x n (-1: derived from the capacity and
  // the other dimension), keeping the common top-left block; ld becomes m
  // when tightLd, else buffSize / n. Never replaces the block.
  void reshapeSave(int m, int n, bool tightLd);

  // Element (i, j), after the stale-view check and the bounds check.
  T get(int i, int j) const;
  void set(int i, int j, T v);

  // Fields are public: containers of all classes (vectors, matrices and
  // their derived classes) make views of each other's storage.

  // Element (0, 0) of the matrix or view; for an index view the base to
  // which the positions are added.
  T* buff;
  unsigned char maskStat;
  int ld;
  // Capacity of an owner's block in elements (0 for a view).
  int buffSize;
  // Root owner of a view; null for an owner and for a view without root.
  const MatTimeStamp* baseObj;
  // Row and column positions of an index view; empty means in order.
  ArrayHandle<int> rowIndex;
  ArrayHandle<int> colIndex;

protected:
  // Replaces the block by one of capacity m x n with ld m holding the
  // present elements; the size stays. On a failed allocation nothing
  // changes.
  void reallocBuff(int m, int n, unsigned char tag = 0);
  // Copies n columns of m elements, column k from src + k * srcLd to
  // dst + k * dstLd, first to last when forward, else last to first, so
  // that a move within one block reads every column before overwriting it.
  void moveFrame(const T* src, int m, int n, int srcLd, T* dst, int dstLd,
                 bool forward) const;

  // Rows [first, first + count) of column j of a square matrix of order m
  // that the pattern strct covers (count may be 0).
  static void patternRows(unsigned char strct, int j, int m, int* first,
                          int* count);

  // Column j's element 0, before row positions are applied.
  T* colBase(int j) const
  {
    const std::ptrdiff_t c = colIndex.rep != nullptr ? colIndex.rep[j] : j;
    return buff + c * ld;
  }
  T* elemPtr(int i, int j) const
  {
    return colBase(j) + (rowIndex.rep != nullptr ? rowIndex.rep[i] : i);
  }

  // Every element of rows [i0, i0 + m) of columns [j0, j0 + n) := v, in
  // the present layout.
  void fillRect(int i0, int m, int j0, int n, const T& v);
  // The elements of src into the top-left src.rows x src.cols block of
  // this matrix, which must be at least that large.
  void copyElems(const BaseMatrix& src);

private:
  void checkIndex(int i, int j) const;
};

extern template class BaseMatrix<double>;

#endif
