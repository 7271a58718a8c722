#ifndef CORVASH_MATRIX_BASEMATRIX_H
#define CORVASH_MATRIX_BASEMATRIX_H

#include "matrix/AccumulFunc.h"
#include "matrix/BaseVector.h"
#include "matrix/MatDefMembers.h"
#include "matrix/MatTimeStamp.h"
#include "matrix/Matrix.h"
#include "matrix/TempMatMethods.h"
#include "matrix/WriteBackMat.h"
#include "support/ArrayHandle.h"
#include "support/FuncObjects.h"
#include "support/Handle.h"
#include "support/Interval.h"
#include "support/Range.h"

#include <cstddef>
#include <iosfwd>

template <class T>
class BaseLinMat;
template <class T>
class BaseMatWrapper;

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
// The declaration order of the virtual operations fixes their slots in the
// table of virtual functions; derived classes rely on it.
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

  // ------------------------------------------------------------- views
  //
  // Only a view, or an owner that never held a block and whose time stamp
  // is 0, may become a view. A view writes through to the viewed storage
  // and holds a reference on its watcher (when there is one).

  // Block view of m x n elements at p with leading dimension pLd.
  virtual void reassign(const T* p, int m, int n, int pLd,
                        MemWatchBase* watch);
  // The same on the elements of a, which the view must not leave.
  virtual void reassign(const ArrayHandle<T>& a, int m, int n, int aLd);
  // View of the rows rngR and columns rngC of the column-major array at p
  // with leading dimension pLd (how host arrays are viewed, watch null).
  // rngC must be closed: a raw block does not tell its column count.
  virtual void reassign(const T* p, int pLd, const Range& rngR,
                        const Range& rngC, MemWatchBase* watch);
  // The same on the elements of a; an open rngC ends at a's last column.
  virtual void reassign(const ArrayHandle<T>& a, int aLd, const Range& rngR,
                        const Range& rngC);
  // View of the rows rngR and columns rngC of mat, rooted at mat's root.
  virtual void reassign(const BaseMatrix& mat, const Range& rngR,
                        const Range& rngC);
  // vec seen as an n x 1 (asColumn) or 1 x n matrix.
  virtual void reassign(const BaseVector<T>& vec, bool asColumn);
  // The elements contiguously in column-major order: the block itself when
  // the matrix is flat, else a packed copy.
  virtual ArrayHandle<T> getFlatBuff() const;
  // Fills lm for a BLAS-style kernel (see BaseLinMat.h). An index view
  // gives a packed copy, with this matrix as write-back target of the
  // strPatt part when writeBack is set.
  virtual void getLinMat(BaseLinMat<T>& lm, bool writeBack,
                         unsigned char strPatt) const;

  // ------------------------------------------------------------ sizing
  //
  // An owner's time stamp advances with every successful change.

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

  // ---------------------------------------------- whole-matrix operations

  // The sp part of mat into the dp part of this matrix (assignInt).
  virtual void assignStrct(const BaseMatrix& mat, unsigned char sp,
                           unsigned char dp);
  virtual void assignStrct(const BaseMatrix& mat, unsigned char p);
  // One element per column (perColumn: out[k] = (idx[q], q), q = rng[k],
  // rng over the columns) or per row (out[k] = (r, idx[r]), r = rng[k]).
  virtual void select(BaseVector<T>& out, const BaseVector<int>& idx,
                      bool perColumn, const Range& rng) const;
  virtual BaseVector<T> select(const BaseVector<int>& idx, bool perColumn,
                               const Range& rng) const;
  // Adds elements of src through a row and a column map, each of odd
  // length 2K - 1: source position, advance of the destination position,
  // source position, ..., source position. Every position is tested
  // before anything is added.
  virtual void accuMap(const BaseMatrix& src, const ArrayHandle<int>& rowMap,
                       const ArrayHandle<int>& colMap);
  // This matrix := the transpose of mat.
  virtual void trans(const BaseMatrix& mat);
  // Transposes in place. A non-square owner keeps its block (useCopy
  // false), whose capacity shape is transposed too; views must be square.
  virtual void trans(bool useCopy);
  // The new row (rowsFlag) or column perm[k] is the old one k. perm is
  // tested completely before anything moves.
  virtual void permute(const BaseVector<int>& perm, bool rowsFlag);
  // Copies the strict lower triangle onto the strict upper one
  // (lowerToUpper) or the reverse; the diagonal stays.
  virtual void makeSymm(bool lowerToUpper);
  // True when every element lies in iv; else the column-major position
  // (counted in rows) and the check code of the first offender.
  virtual bool checkBounds(const Interval<T>& iv, int* pos, int* code) const;
  // Same size and equal elements (a NaN makes the matrices unequal).
  virtual bool operator==(const BaseMatrix& mat) const;
  // Largest element of each row (perRow) or column.
  virtual void max(BaseVector<T>& out, bool perRow) const;
  // Position of the largest (smallest) element of each row (a column
  // index) or column (a row index); the first of equal extremes wins.
  virtual BaseVector<int> maxPos(bool perRow) const;
  virtual void maxPos(BaseVector<int>& out, bool perRow) const;
  virtual BaseVector<int> minPos(bool perRow) const;
  virtual void minPos(BaseVector<int>& out, bool perRow) const;

  // ------------------------------------------------------------- fills
  //
  // The size becomes m x n (without keeping the elements), then every
  // element is v. fill() keeps the size; in fill(m, n), n = -1 means
  // n = m; both use defFill. The value is not checked.
  virtual void fill();
  virtual void fill(int m, int n, T v);
  virtual void fill(int m, int n);

  // ---------------------------------------------------------- printing
  //
  // Row by row, elements separated by one blank, no line break after the
  // last row; matlabPrint writes to the host's command window.
  virtual bool canPrint() const { return true; }
  virtual void print(std::ostream& os) const;
  virtual void matlabPrint() const;

  // Container-file record "@BaseMatrix" (see BaseMatrixFile.tcc), written
  // as version 1 column by column whatever the layout, without the tag
  // when nested. load also reads version 0; nested: the tag has been read.
  virtual void save(std::ofstream& os, bool nested) const;
  virtual void load(std::ifstream& is, bool nested);

  // Assignment from the numeric temporaries: a matrix source is copied, a
  // vector source becomes the single column, a scalar fills the matrix.
  void assignVirtual(const TempMatMethods* src) override;
  void assignVirtual(const TempMatMethods_AssignElement_Generic* e) override;
  // Copies the strPatt part of a packed rows x cols copy (as getLinMat
  // hands out) back into the elements.
  void writeBackBuff(const ArrayHandle<T>& h, unsigned char strPatt) override;

  // Pattern of the stored numbers; always normal here.
  virtual unsigned char getStrctPatt() const { return MatStrct::normal; }

  // Takes over the whole state of the heap matrix held by w, which is then
  // destroyed; w is cleared. The previous association is released first.
  virtual void convertWrapped(BaseMatWrapper<T>& w);

  // Heap factories; the caller owns the result. newEmpty and
  // newEmptyVector give empty owners with the default settings; derived
  // classes answer with their own kind, so views made through them are of
  // that kind too.
  virtual BaseMatrix* copy() const;
  virtual BaseMatrix* newEmpty() const;
  virtual BaseVector<T>* newEmptyVector() const;

  // ------------------------------------------------------- assignments

  // The sp part of mat into the dp part of this matrix: equal patterns, or
  // the transposing pairs upper/lower and uppNDg/lowNDg. An owner takes
  // mat's size first (filled with defFill for a triangle); a view at least
  // as large as mat receives it in its top-left block.
  virtual void assignInt(const BaseMatrix& mat, unsigned char sp,
                         unsigned char dp);
  virtual void assignInt(const BaseMatrix& mat, unsigned char p);
  // This matrix becomes (an owner) or receives (a one-column view) vec as
  // its column; an empty vec leaves an owner empty.
  virtual void assignInt(const BaseVector<T>& vec);
  // Every element of the p part := x; an empty matrix becomes 1 x 1.
  virtual void assignInt(T x, unsigned char p);

  // ------------------------------------------------- element validity
  //
  // Open here; derived classes constrain their elements by overriding.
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

  // ---------------------------------------------------- view workers
  //
  // Without checks; each first releases this matrix's association.

  // Block view, without root.
  virtual void reassignInt(const T* p, int m, int n, int pLd,
                           MemWatchBase* watch);
  // View through closed ranges, without root.
  virtual void reassignInt(const T* p, int pLd, const Range& rngR,
                           const Range& rngC, MemWatchBase* watch);
  // View of mat, rooted; mat may be this matrix itself.
  virtual void reassignInt(const BaseMatrix& mat, const Range& rngR,
                           const Range& rngC);
  virtual void reassignInt(const BaseVector<T>& vec, bool asColumn);

  // Sub-views as new heap objects that the caller owns. The matrix forms
  // are rooted views; the vector views of a part of a column, of a row or
  // of a diagonal hold the block's watcher but have no root, so they are
  // meant for immediate use while the matrix keeps its size and block.
  virtual BaseMatrix* subrvalInt(const Range& rngR, const Range& rngC) const;
  virtual BaseVector<T>* subrvalInt(int i, const Range& rngC) const;
  virtual BaseVector<T>* subrvalInt(const Range& rngR, int j) const;
  // For writing: an owner first grows so that the ranges fit.
  virtual BaseMatrix* sublvalInt(const Range& rngR, const Range& rngC);
  virtual BaseVector<T>* sublvalInt(int i, const Range& rngC);
  virtual BaseVector<T>* sublvalInt(const Range& rngR, int j);
  // Positions rng of the k-th diagonal: element t is (t, t + k) for k >= 0
  // and (t - k, t) for k < 0.
  virtual BaseVector<T>* diagInt(int k, const Range& rng) const;

  // The record body from rows on, with or without the byte size field. A
  // failed loadInt leaves the elements as they were (or the matrix empty);
  // it never leaves rejected values in place.
  virtual void saveInt(std::ofstream& os, bool withByteSize) const;
  virtual void loadInt(std::ifstream& is, bool withByteSize);

  // -------------------------------------------------------- storage
  //
  // init, alloc and dealloc leave the time stamp alone; their callers
  // advance it.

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

  // Per row (perRow) or column: f reset, fed the elements in order, its
  // result stored in out, which takes the number of rows (columns).
  template <class R>
  void accumulate(const AccumulFunc<T, R>& f, BaseVector<R>& out,
                  bool perRow) const;
  // Size m x n (m = -1: the present size; n = -1: n = m), every element a
  // fresh f(), in column-major order.
  template <class S>
  void apply0(const NullaryFunc<S>& f, int m, int n);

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
  // A row, column or diagonal segment: element k at base[rng[k]], rng
  // closed, every position below extent. As kernel operand (ArrayUtils
  // convention) it is ptr() with step() or, for an index range, base with
  // ind().
  struct Line
  {
    T* base;
    int extent;
    Range rng;

    bool isIndex() const { return rng.getStatus() == Range::statIndex; }
    int count() const { return rng.getSize(); }
    T* ptr() const { return isIndex() ? base : base + rng.getStart(); }
    int step() const { return isIndex() ? 1 : rng.getStep(); }
    const int* ind() const { return isIndex() ? rng.getIndex().rep : nullptr; }
    // Element-wise copy from, and exchange with, a line of equal count.
    void copyFrom(const Line& src) const;
    void swapWith(const Line& other) const;
  };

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

  // Lines over the present layout; the ranges must fit (an open one is
  // closed at the end of the dimension).
  Line colLine(int j, const Range& rngR) const;
  Line rowLine(int i, const Range& rngC) const;
  // Positions rng of the k-th diagonal, whose length is len.
  Line diagLine(int k, int len, const Range& rng) const;
  // count >= 1 elements from position first of column j (row i).
  Line colPart(int j, int first, int count) const;
  Line rowPart(int i, int first, int count) const;
  // A new vector view (from newEmptyVector) of the line, without root.
  BaseVector<T>* lineView(const Line& line) const;

  // Only a view, or an owner that never held a block and whose time stamp
  // is 0, may become a view.
  bool mayBecomeView() const
  {
    return isMask() || (buffWatch == nullptr && buffSize == 0 && getTS() == 0);
  }

private:
  void checkIndex(int i, int j) const;
  // The shape m x n on leading dimension newLd, keeping the top-left p x q
  // elements (at most the present ones) and filling the rest with the
  // default fill value, then a new stamp. Column 0 stays where it is; the
  // others move when the leading dimension changes.
  void takeShape(int m, int n, int p, int q, int newLd);
  // The checks of the public raw-block forms (the raw form with ranges
  // returns rngR closed).
  void checkRawBlock(const T* p, int m, int n, int pLd) const;
  Range checkRawRanges(const T* p, int pLd, const Range& rngR,
                       const Range& rngC) const;
  // This matrix takes the temporary view tmp over when its elements pass,
  // else throws WrongTypeException with msg.
  void adoptCheckedView(Handle<BaseMatrix>& tmp, bool force, const char* msg);
  // The checks of the vector sub-views and the range fit of the growth of
  // sublvalInt.
  void checkColView(const Range& rngR, int j) const;
  void checkRowView(int i, const Range& rngC) const;
  void growToFit(int needRows, int needCols);
  // Copies the sp strips of mat to the dp strips of this matrix.
  void copyStrips(const BaseMatrix& mat, unsigned char sp, unsigned char dp);
  // True when src shares this matrix's block: copying through a temporary
  // keeps a resize of this matrix or overlapping runs from corrupting it.
  bool sharesBlock(const MatTimeStamp& src) const;
  // Non-square in-place transpose of an owner within its block.
  void transOwnBlock();
};

extern template class BaseMatrix<double>;

#endif
