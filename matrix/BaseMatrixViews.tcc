// Views of BaseMatrix: the reassign family and its workers, the vector views
// of columns, rows and diagonals, contiguous and BLAS-style access with the
// write-back of packed copies, and the take-over of heap temporaries.
// Included by BaseMatrix.cpp before the explicit instantiation.

#include "matrix/BaseLinMat.h"
#include "matrix/BaseMatWrapper.h"
#include "support/Handle.h"

#include <algorithm>
#include <climits>

namespace {

// An open flat range closed at the end of a dimension of size n.
Range closedRange(const Range& rng, int n)
{
  return rng.isOpen() ? Range(rng.getStart(), n - 1, 1) : rng;
}

// A flat range from 0 over all n positions.
bool isFullRange(const Range& rng, int n)
{
  return rng.getStatus() == Range::statFlat && rng.getStart() == 0 &&
         (rng.isOpen() || rng.getSize() == n);
}

int checkedPos(long long p)
{
  if (p < 0 || p > INT_MAX)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseMatrix));
  return static_cast<int>(p);
}

// Position k of the result is mul * (map ? map[rng[k]] : rng[k]) + off,
// over the closed range rng.
ArrayHandle<int> mapPositions(const Range& rng, const int* map, long long mul,
                              long long off)
{
  const int cnt = rng.getSize();
  ArrayHandle<int> pos(cnt);
  for (int k = 0; k < cnt; ++k) {
    const int q = rng[k];
    pos.rep[k] = checkedPos(mul * (map != nullptr ? map[q] : q) + off);
  }
  return pos;
}

// An array on len elements from p that shares the block of watcher w.
template <class T>
ArrayHandle<T> sharedArray(T* p, int len, MemWatchBase* w)
{
  ArrayHandle<T> h;
  h.rep = p;
  h.size = len;
  // Every watcher of a block of T is a MemWatcher<T>.
  h.watcher = static_cast<MemWatcher<T>*>(w);
  if (h.watcher != nullptr)
    ++h.watcher->refCount;
  return h;
}

// The object of the sole holder h, which lets it go without deleting it.
template <class C>
C* handOver(Handle<C>& h)
{
  C* p = h.p();
  h.deassoc();
  return p;
}

// Size of a dimension that the range needs to fit (growth of sublvalInt).
int neededSize(const Range& rng, int present)
{
  if (rng.isOpen())
    return std::max(rng.getStart() + 1, present);
  return rng.getMaxPos(present) + 1;
}

} // namespace

// ---------------------------------------------------------- public forms

template <class T>
void BaseMatrix<T>::checkRawBlock(const T* p, int m, int n, int pLd) const
{
  if (!mayBecomeView())
    throw MaskObjectException("Needs to be mask or empty!",
                              CORVASH_HERE(SrcName::BaseMatrix));
  if (m < 1 || n < 1 || pLd < m || p == nullptr)
    throw InvalidParameterException("", CORVASH_HERE(SrcName::BaseMatrix));
}

template <class T>
void BaseMatrix<T>::reassign(const T* p, int m, int n, int pLd,
                             MemWatchBase* watch)
{
  checkRawBlock(p, m, n, pLd);
  if (doCheckValid() && !isValidMat(p, m, n, pLd))
    throw WrongTypeException("Invalid matrix elements",
                             CORVASH_HERE(SrcName::BaseMatrix));
  reassignInt(p, m, n, pLd, watch);
}

template <class T>
void BaseMatrix<T>::reassign(const ArrayHandle<T>& a, int m, int n, int aLd)
{
  checkRawBlock(a.rep, m, n, aLd);
  if (static_cast<long long>(n - 1) * aLd + m > a.size)
    throw InvalidParameterException("", CORVASH_HERE(SrcName::BaseMatrix));
  reassign(a.rep, m, n, aLd, a.watcher);
}

template <class T>
Range BaseMatrix<T>::checkRawRanges(const T* p, int pLd, const Range& rngR,
                                    const Range& rngC) const
{
  if (!mayBecomeView())
    throw MaskObjectException("Needs to be mask or empty!",
                              CORVASH_HERE(SrcName::BaseMatrix));
  if (rngC.isOpen())
    throw InvalidParameterException("'rngC' must not be open",
                                    CORVASH_HERE(SrcName::BaseMatrix));
  if (pLd < 1 || rngR.checkRange(pLd))
    throw InvalidParameterException("'strid','rngR' not compatible",
                                    CORVASH_HERE(SrcName::BaseMatrix));
  if (!rngR.isUniqueMap() || !rngC.isUniqueMap())
    throw InvalidParameterException("Ranges must be 1-1",
                                    CORVASH_HERE(SrcName::BaseMatrix));
  if (p == nullptr)
    throw InvalidParameterException("", CORVASH_HERE(SrcName::BaseMatrix));
  return closedRange(rngR, pLd);
}

template <class T>
void BaseMatrix<T>::reassign(const T* p, int pLd, const Range& rngR,
                             const Range& rngC, MemWatchBase* watch)
{
  const Range rowRng = checkRawRanges(p, pLd, rngR, rngC);
  if (doCheckValid() && !isValidMat(p, pLd, rowRng, rngC))
    throw WrongTypeException("Invalid matrix elements",
                             CORVASH_HERE(SrcName::BaseMatrix));
  reassignInt(p, pLd, rowRng, rngC, watch);
}

template <class T>
void BaseMatrix<T>::reassign(const ArrayHandle<T>& a, int aLd,
                             const Range& rngR, const Range& rngC)
{
  if (aLd < 1)
    throw InvalidParameterException("'strid','rngR' not compatible",
                                    CORVASH_HERE(SrcName::BaseMatrix));
  Range colRng = rngC;
  if (rngC.isOpen()) {
    if (a.size % aLd != 0)
      throw InvalidParameterException("'rngC' is open",
                                      CORVASH_HERE(SrcName::BaseMatrix));
    const int k = a.size / aLd;
    if (rngC.getStart() >= k)
      throw InvalidParameterException("rngC",
                                      CORVASH_HERE(SrcName::BaseMatrix));
    colRng = Range(rngC.getStart(), k - 1, 1);
  }
  // The view must stay inside the array. Ranges that do not fit ld are
  // reported by the raw form.
  if (!rngR.checkRange(aLd)) {
    const long long extent =
      static_cast<long long>(colRng.getMaxPos(0)) * aLd + rngR.getMaxPos(aLd) +
      1;
    if (extent > a.size)
      throw InvalidParameterException("", CORVASH_HERE(SrcName::BaseMatrix));
  }
  reassign(a.rep, aLd, rngR, colRng, a.watcher);
}

template <class T>
void BaseMatrix<T>::reassign(const BaseMatrix& mat, const Range& rngR,
                             const Range& rngC)
{
  if (!mayBecomeView())
    throw MaskObjectException("Has to be mask or empty",
                              CORVASH_HERE(SrcName::BaseMatrix));
  if (rngR.checkRange(mat.rows) || rngC.checkRange(mat.cols))
    throw OutOfRangeException("", CORVASH_HERE(SrcName::BaseMatrix));
  if (!rngR.isUniqueMap() || !rngC.isUniqueMap())
    throw InvalidParameterException("Ranges must be 1-1",
                                    CORVASH_HERE(SrcName::BaseMatrix));
  mat.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (mat.rows == 0 || mat.cols == 0) {
    dealloc(false);
    return;
  }
  if (!doCheckValid() || isValidMatType(&mat)) {
    reassignInt(mat, rngR, rngC);
    return;
  }
  Handle<BaseMatrix> tmp(new BaseMatrix<T>());
  tmp->reassignInt(mat, rngR, rngC);
  adoptCheckedView(tmp, false, "'mat' contains invalid elements");
}

template <class T>
void BaseMatrix<T>::reassign(const BaseVector<T>& vec, bool asColumn)
{
  if (!mayBecomeView())
    throw MaskObjectException("Has to be mask or empty");
  vec.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (vec.n == 0) {
    dealloc(false);
    return;
  }
  if (!doCheckValid()) {
    reassignInt(vec, asColumn);
    return;
  }
  Handle<BaseMatrix> tmp(new BaseMatrix<T>());
  tmp->reassignInt(vec, asColumn);
  adoptCheckedView(tmp, true, "'vec' contains invalid elements");
}

// The temporary is a plain matrix; this matrix keeps its own defaults, so
// that a class with constrained elements keeps an admissible fill value.
template <class T>
void BaseMatrix<T>::adoptCheckedView(Handle<BaseMatrix>& tmp, bool force,
                                     const char* msg)
{
  if (!isValidMat(*tmp, force, MatStrct::normal))
    throw WrongTypeException(msg, CORVASH_HERE(SrcName::BaseMatrix));
  tmp->defFill = this->defFill;
  tmp->buffIncr = this->buffIncr;
  tmp->growDouble = this->growDouble;
  dealloc(false);
  BaseMatWrapper<T> w(handOver(tmp));
  convertWrapped(w);
}

// --------------------------------------------------------------- workers

template <class T>
void BaseMatrix<T>::reassignInt(const T* p, int m, int n, int pLd,
                                MemWatchBase* watch)
{
  // The reference is taken before the old association goes: watch may be
  // the watcher of the block this matrix lets go.
  if (watch != nullptr)
    ++watch->refCount;
  dealloc(false);
  buff = const_cast<T*>(p);
  rows = m;
  cols = n;
  ld = pLd;
  maskStat = statMaskBlock;
  buffWatch = watch;
}

template <class T>
void BaseMatrix<T>::reassignInt(const T* p, int pLd, const Range& rngR,
                                const Range& rngC, MemWatchBase* watch)
{
  if (watch != nullptr)
    ++watch->refCount;
  dealloc(false);
  T* base = const_cast<T*>(p);
  rows = rngR.getSize();
  cols = rngC.getSize();
  maskStat = statMaskIndex;
  ld = pLd;
  if (rngR.getStatus() == Range::statFlat)
    base += rngR.getStart();
  else
    rowIndex = mapPositions(rngR, nullptr, 1, 0);
  if (rngC.getStatus() == Range::statIndex || rngC.getStep() < 1) {
    colIndex = mapPositions(rngC, nullptr, 1, 0);
  } else {
    // A positive column step folds into the leading dimension.
    base += static_cast<std::ptrdiff_t>(pLd) * rngC.getStart();
    ld = checkedPos(static_cast<long long>(pLd) * rngC.getStep());
    if (rowIndex.rep == nullptr)
      maskStat = statMaskBlock;
  }
  buff = base;
  buffWatch = watch;
}

template <class T>
void BaseMatrix<T>::reassignInt(const BaseMatrix& mat, const Range& rngR,
                                const Range& rngC)
{
  // mat may be this matrix: everything needed is read before the old
  // association is released.
  const int mRows = mat.rows;
  const int mCols = mat.cols;
  if (mRows == 0 || mCols == 0) {
    dealloc(false);
    return;
  }
  const MatTimeStamp* root = mat.isMask() ? mat.getBaseObj() : &mat;
  const int stamp = mat.getTS();
  const Range rowRng = closedRange(rngR, mRows);
  const Range colRng = closedRange(rngC, mCols);
  if (mat.maskStat != statMaskIndex) {
    reassignInt(mat.buff, mat.ld, rowRng, colRng, mat.buffWatch);
  } else {
    const ArrayHandle<int> mRowIdx(mat.rowIndex);
    const ArrayHandle<int> mColIdx(mat.colIndex);
    T* base = mat.buff;
    const int mLd = mat.ld;
    MemWatchBase* watch = mat.buffWatch;
    if (watch != nullptr)
      ++watch->refCount;
    dealloc(false);
    maskStat = statMaskIndex;
    rows = rowRng.getSize();
    cols = colRng.getSize();
    ld = mLd;
    if (mRowIdx.rep != nullptr) {
      if (isFullRange(rowRng, mRows))
        rowIndex = mRowIdx;
      else
        rowIndex = mapPositions(rowRng, mRowIdx.rep, 1, 0);
    } else if (rowRng.getStatus() == Range::statFlat) {
      base += rowRng.getStart();
    } else {
      rowIndex = mapPositions(rowRng, nullptr, 1, 0);
    }
    if (isFullRange(colRng, mCols)) {
      colIndex = mColIdx;
    } else if (mColIdx.rep != nullptr) {
      colIndex = mapPositions(colRng, mColIdx.rep, 1, 0);
    } else if (colRng.getStatus() != Range::statIndex &&
               colRng.getStep() > 0) {
      base += static_cast<std::ptrdiff_t>(mLd) * colRng.getStart();
      ld = checkedPos(static_cast<long long>(mLd) * colRng.getStep());
    } else {
      colIndex = mapPositions(colRng, nullptr, 1, 0);
    }
    buff = base;
    buffWatch = watch;
  }
  baseObj = root;
  ts = stamp;
}

template <class T>
void BaseMatrix<T>::reassignInt(const BaseVector<T>& vec, bool asColumn)
{
  const int n = vec.n;
  if (n <= 0) {
    dealloc(false);
    return;
  }
  const MatTimeStamp* root = vec.isMask() ? vec.getBaseObj() : &vec;
  const int stamp = vec.getTS();
  T* base = vec.buff;
  const int s = vec.step;
  const bool indexed = vec.maskStat == BaseVector<T>::statMaskIndex;
  MemWatchBase* watch = vec.buffWatch;
  if (!indexed && s == 1 && asColumn) {
    reassignInt(base, n, 1, n, watch);
  } else if (!indexed && s > 0 && !asColumn) {
    reassignInt(base, 1, n, s, watch);
  } else {
    ArrayHandle<int> pos;
    int extent;
    if (indexed) {
      pos = vec.index;
      extent = *std::max_element(pos.rep, pos.rep + n) + 1;
    } else {
      // Element 0 of a negative step is the highest address; the positions
      // are counted from the lowest.
      const int a = s > 0 ? s : -s;
      if (s < 0)
        base += static_cast<std::ptrdiff_t>(n - 1) * s;
      pos.changeRep(n);
      for (int i = 0; i < n; ++i)
        pos.rep[i] = (s > 0 ? i : n - 1 - i) * a;
      extent = (n - 1) * a + 1;
    }
    if (watch != nullptr)
      ++watch->refCount;
    dealloc(false);
    maskStat = statMaskIndex;
    if (asColumn) {
      rows = n;
      cols = 1;
      rowIndex = pos;
      ld = extent;
    } else {
      rows = 1;
      cols = n;
      colIndex = pos;
      ld = 1;
    }
    buff = base;
    buffWatch = watch;
  }
  baseObj = root;
  ts = stamp;
}

template <class T>
void BaseMatrix<T>::convertWrapped(BaseMatWrapper<T>& w)
{
  BaseMatrix* p = w.mat;
  if (p == nullptr || p == this)
    throw InternalException("", CORVASH_HERE(SrcName::BaseMatrix));
  dealloc(false);
  rows = p->rows;
  cols = p->cols;
  ts = p->ts;
  // The watcher reference moves over; the source then releases nothing.
  buffWatch = p->buffWatch;
  p->buffWatch = nullptr;
  buff = p->buff;
  maskStat = p->maskStat;
  ld = p->ld;
  buffSize = p->buffSize;
  baseObj = p->baseObj;
  rowIndex = p->rowIndex;
  colIndex = p->colIndex;
  this->defFill = p->defFill;
  this->buffIncr = p->buffIncr;
  this->growDouble = p->growDouble;
  p->dealloc(false);
  delete p;
  w.mat = nullptr;
}

// ----------------------------------------------------------------- lines

template <class T>
typename BaseMatrix<T>::Line BaseMatrix<T>::colLine(int j,
                                                    const Range& rngR) const
{
  const Range r = closedRange(rngR, rows);
  T* base = colBase(j);
  if (rowIndex.rep != nullptr) {
    if (isFullRange(r, rows))
      return Line{base, ld, Range(rowIndex)};
    return Line{base, ld, Range(mapPositions(r, rowIndex.rep, 1, 0))};
  }
  // An index range is copied: the caller's list may change later.
  if (r.getStatus() == Range::statIndex)
    return Line{base, rows, Range(mapPositions(r, nullptr, 1, 0))};
  return Line{base, rows, r};
}

template <class T>
typename BaseMatrix<T>::Line BaseMatrix<T>::rowLine(int i,
                                                    const Range& rngC) const
{
  const Range c = closedRange(rngC, cols);
  T* base = buff + (rowIndex.rep != nullptr ? rowIndex.rep[i] : i);
  if (colIndex.rep != nullptr || c.getStatus() == Range::statIndex) {
    const Range pos(mapPositions(c, colIndex.rep, ld, 0));
    return Line{base, pos.getMaxPos(0) + 1, pos};
  }
  const int extent = checkedPos(static_cast<long long>(cols - 1) * ld + 1);
  return Line{base, extent,
              Range(checkedPos(static_cast<long long>(c.getStart()) * ld),
                    checkedPos(static_cast<long long>(c.getLast(cols)) * ld),
                    c.getStep() * ld)};
}

template <class T>
typename BaseMatrix<T>::Line BaseMatrix<T>::diagLine(int k, int len,
                                                     const Range& rng) const
{
  const Range d = closedRange(rng, len);
  const int cnt = d.getSize();
  if (maskStat == statMaskIndex) {
    ArrayHandle<int> pos(cnt);
    for (int q = 0; q < cnt; ++q) {
      const int t = d[q];
      const int i = k >= 0 ? t : t - k;
      const int j = k >= 0 ? t + k : t;
      const long long r = rowIndex.rep != nullptr ? rowIndex.rep[i] : i;
      const long long c = colIndex.rep != nullptr ? colIndex.rep[j] : j;
      pos.rep[q] = checkedPos(r + c * ld);
    }
    const Range posRng(pos);
    return Line{buff, posRng.getMaxPos(0) + 1, posRng};
  }
  const long long off = k >= 0 ? static_cast<long long>(k) * ld : -k;
  const long long dstep = static_cast<long long>(ld) + 1;
  const int extent = checkedPos(static_cast<long long>(cols - 1) * ld + rows);
  if (d.getStatus() == Range::statIndex)
    return Line{buff, extent, Range(mapPositions(d, nullptr, dstep, off))};
  return Line{buff, extent,
              Range(checkedPos(off + d.getStart() * dstep),
                    checkedPos(off + d.getLast(len) * dstep),
                    static_cast<int>(d.getStep() * dstep))};
}

template <class T>
typename BaseMatrix<T>::Line BaseMatrix<T>::colPart(int j, int first,
                                                    int count) const
{
  return colLine(j, Range(first, first + count - 1, 1));
}

template <class T>
typename BaseMatrix<T>::Line BaseMatrix<T>::rowPart(int i, int first,
                                                    int count) const
{
  return rowLine(i, Range(first, first + count - 1, 1));
}

template <class T>
BaseVector<T>* BaseMatrix<T>::lineView(const Line& line) const
{
  Handle<BaseVector<T>> v(newEmptyVector());
  v->reassignInt(line.base, line.extent, line.rng, buffWatch, true);
  return handOver(v);
}

template <class T>
void BaseMatrix<T>::Line::copyFrom(const Line& src) const
{
  ArrayUtils<T>::copy(ptr(), src.ptr(), count(), step(), src.step(), ind(),
                      src.ind());
}

template <class T>
void BaseMatrix<T>::Line::swapWith(const Line& other) const
{
  ArrayUtils<T>::swap(ptr(), other.ptr(), count(), step(), other.step(), ind(),
                      other.ind());
}

// -------------------------------------------------------------- sub-views

template <class T>
void BaseMatrix<T>::checkColView(const Range& rngR, int j) const
{
  if (j < 0 || j >= cols)
    throw OutOfRangeException("rngC", CORVASH_HERE(SrcName::BaseMatrix));
  if (rngR.checkRange(rows))
    throw OutOfRangeException("rngR", CORVASH_HERE(SrcName::BaseMatrix));
  if (!rngR.isUniqueMap())
    throw InvalidParameterException("Ranges must be 1-1",
                                    CORVASH_HERE(SrcName::BaseMatrix));
}

template <class T>
void BaseMatrix<T>::checkRowView(int i, const Range& rngC) const
{
  if (i < 0 || i >= rows)
    throw OutOfRangeException("rngR", CORVASH_HERE(SrcName::BaseMatrix));
  if (rngC.checkRange(cols))
    throw OutOfRangeException("rngC", CORVASH_HERE(SrcName::BaseMatrix));
  if (!rngC.isUniqueMap())
    throw InvalidParameterException("Ranges must be 1-1",
                                    CORVASH_HERE(SrcName::BaseMatrix));
}

template <class T>
BaseMatrix<T>* BaseMatrix<T>::subrvalInt(const Range& rngR,
                                         const Range& rngC) const
{
  Handle<BaseMatrix> v(newEmpty());
  v->reassign(*this, rngR, rngC);
  return handOver(v);
}

template <class T>
BaseVector<T>* BaseMatrix<T>::subrvalInt(const Range& rngR, int j) const
{
  checkColView(rngR, j);
  return lineView(colLine(j, rngR));
}

template <class T>
BaseVector<T>* BaseMatrix<T>::subrvalInt(int i, const Range& rngC) const
{
  checkRowView(i, rngC);
  return lineView(rowLine(i, rngC));
}

template <class T>
void BaseMatrix<T>::growToFit(int needRows, int needCols)
{
  if (rows < needRows || cols < needCols)
    expand(std::max(rows, needRows), std::max(cols, needCols));
}

template <class T>
BaseMatrix<T>* BaseMatrix<T>::sublvalInt(const Range& rngR, const Range& rngC)
{
  growToFit(neededSize(rngR, rows), neededSize(rngC, cols));
  Handle<BaseMatrix> v(newEmpty());
  v->reassignInt(*this, rngR, rngC);
  return handOver(v);
}

template <class T>
BaseVector<T>* BaseMatrix<T>::sublvalInt(const Range& rngR, int j)
{
  if (j < 0)
    throw OutOfRangeException("rngC", CORVASH_HERE(SrcName::BaseMatrix));
  if (!rngR.isUniqueMap())
    throw InvalidParameterException("Ranges must be 1-1",
                                    CORVASH_HERE(SrcName::BaseMatrix));
  growToFit(neededSize(rngR, rows), j + 1);
  return subrvalInt(rngR, j);
}

template <class T>
BaseVector<T>* BaseMatrix<T>::sublvalInt(int i, const Range& rngC)
{
  if (i < 0)
    throw OutOfRangeException("rngR", CORVASH_HERE(SrcName::BaseMatrix));
  if (!rngC.isUniqueMap())
    throw InvalidParameterException("Ranges must be 1-1",
                                    CORVASH_HERE(SrcName::BaseMatrix));
  growToFit(i + 1, neededSize(rngC, cols));
  return subrvalInt(i, rngC);
}

template <class T>
BaseVector<T>* BaseMatrix<T>::diagInt(int k, const Range& rng) const
{
  const long long len = k >= 0 ? std::min<long long>(cols - k, rows)
                               : std::min<long long>(cols, rows + k);
  if (len <= 0)
    throw InvalidParameterException("Diagonal empty",
                                    CORVASH_HERE(SrcName::BaseMatrix));
  if (rng.checkRange(static_cast<int>(len)))
    throw OutOfRangeException("rng", CORVASH_HERE(SrcName::BaseMatrix));
  return lineView(diagLine(k, static_cast<int>(len), rng));
}

// ---------------------------------------------------- contiguous access

template <class T>
ArrayHandle<T> BaseMatrix<T>::getFlatBuff() const
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (rows == 0 || cols == 0)
    return ArrayHandleZero<T>::zeroH;
  const int len = blockLen(rows, cols);
  if (isFlat())
    return sharedArray(buff, len, buffWatch);
  ArrayHandle<T> packed(len);
  for (int j = 0; j < cols; ++j)
    ArrayUtils<T>::copy(packed.rep + static_cast<std::ptrdiff_t>(j) * rows,
                        colBase(j), rows, 1, 1, nullptr, rowIndex.rep);
  return packed;
}

template <class T>
void BaseMatrix<T>::getLinMat(BaseLinMat<T>& lm, bool writeBack,
                              unsigned char strPatt) const
{
  if (rows == 0 || cols == 0)
    throw WrongDimensionException("Matrix must not be empty",
                                  CORVASH_HERE(SrcName::BaseMatrix));
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  const bool packed = maskStat == statMaskIndex;
  if (packed && writeBack) {
    if (strPatt > MatStrct::last)
      throw InvalidParameterException("'strpatt'");
    if (strPatt != MatStrct::normal && rows != cols)
      throw InvalidParameterException(
        "Matrix must be square for this 'strpatt'",
        CORVASH_HERE(SrcName::BaseMatrix));
  }
  // A record that is used again first delivers its pending copy.
  lm.writeBack();
  if (packed) {
    lm.buff = getFlatBuff();
    lm.ld = rows;
    lm.target = writeBack ? const_cast<BaseMatrix*>(this) : nullptr;
  } else {
    const int len = checkedPos(static_cast<long long>(cols - 1) * ld + rows);
    lm.buff = sharedArray(buff, len, buffWatch);
    lm.ld = ld;
    lm.target = nullptr;
  }
  lm.rows = rows;
  lm.cols = cols;
  lm.strpatt = strPatt;
}

template <class T>
void BaseMatrix<T>::writeBackBuff(const ArrayHandle<T>& h,
                                  unsigned char strPatt)
{
  Handle<BaseMatrix> packed(newEmpty());
  packed->reassign(h, rows, cols, rows);
  assignInt(*packed, strPatt);
}
