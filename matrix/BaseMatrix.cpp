/*
 * Keeps a column-major matrix's block, leading dimension, capacity and shape consistent while it
 * is sized, filled, validated or accessed by element. Sizing that discards contents goes through
 * init or ensureCapacity to alloc. Sizing that keeps them goes through takeShape, which moves the
 * kept columns to the new leading dimension and fills what is newly exposed, after reallocBuff if
 * the block must change. The low-level steps alloc, dealloc and reallocBuff leave the time stamp
 * alone, so the sizing methods advance it after a change. fillRect and copyElems carry out bulk
 * writes through the ArrayUtils kernels and cope with index views.
 */
#include "matrix/BaseMatrix.h"

#include "matrix/ArrayUtils.h"
#include "support/MemWatcher.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <climits>

namespace {

// Callers rely on the line of this failure.
constexpr ThrowSite siteExpandSmaller{SrcName::BaseMatrix, 2888};

// The product is formed in long long because two int dimensions can overflow an int: 50000 x 50000
// is 2500000000, above INT_MAX.
long long area(int m, int n)
{
  return static_cast<long long>(m) * n;
}

// Length of an m x n block; the capacity is an int, so a block beyond the
// int range cannot be described.
int blockLen(int m, int n)
{
  const long long len = area(m, n);
  if (len > INT_MAX)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseMatrix));
  return static_cast<int>(len);
}

} // namespace

template <class T>
BaseMatrix<T>::BaseMatrix()
  : buff(nullptr), maskStat(statNoMask), ld(0), buffSize(0), baseObj(nullptr)
{
}

// The copy starts out empty and not a mask, whatever src is. The fill value and growth settings
// are taken over before assignInt brings in the contents.
template <class T>
BaseMatrix<T>::BaseMatrix(const BaseMatrix& src)
  : Matrix(), MatTimeStamp(),
    TempMatMethods(), MatDefMembers<T>(), WriteBackMat<T>(), buff(nullptr),
    maskStat(statNoMask), ld(0), buffSize(0), baseObj(nullptr)
{
  src.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  this->defFill = src.defFill;
  this->buffIncr = src.buffIncr;
  this->growDouble = src.growDouble;
  assignInt(src, MatStrct::normal, MatStrct::normal);
}

template <class T>
BaseMatrix<T>::~BaseMatrix()
{
  dealloc(false);
}

// ---------------------------------------------------------------- sizing

template <class T>
void BaseMatrix<T>::resize(int m, int n)
{
  if (isMask())
    throw MaskObjectException();
  if (m < 0 || n < 0)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseMatrix));
  // The old contents are not kept. A zero in either dimension frees the block, so resize(0, 5)
  // ends as 0 x 0, not 0 x 5.
  if (m != 0 && n != 0)
    init(m, n);
  else
    dealloc(false);
  // Needed here because neither init nor dealloc advances the stamp.
  incrTS();
}

template <class T>
void BaseMatrix<T>::resizeSave(int m, int n)
{
  if (isMask())
    throw MaskObjectException();
  // -1 keeps the present dimension. It has to be replaced before the size check below, which would
  // otherwise reject it as smaller.
  if (m == -1)
    m = rows;
  if (n == -1)
    n = cols;
  if (m < rows || n < cols)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseMatrix));
  // The capacity is made exactly m x n with ld = m, unlike expand, which may reserve more. If the
  // block already has that form, as after a shrink, it is kept and takeShape only fills the
  // re-exposed part.
  if (ld != m || buffSize != area(m, n))
    reallocBuff(m, n);
  takeShape(m, n, rows, cols, ld);
}

template <class T>
void BaseMatrix<T>::expand(int m, int n)
{
  if (m < rows || n < cols)
    CORVASH_THROW_AT(WrongDimensionException, "", siteExpandSmaller);
  // An unchanged shape returns before the mask test, so a mask may be expanded to the size it
  // already has, and the stamp stays as it is.
  if (m == rows && n == cols)
    return;
  if (isMask())
    throw MaskObjectException();
  const long long need = area(m, n);
  if (need > buffSize) {
    // need > 0 here, so m > 0.
    const int len = blockLen(m, n);
    // The capacity is rounded down to whole columns of m elements: a proposed size of 100 with m =
    // 8 gives 12 columns, a capacity of 96.
    reallocBuff(m, this->getNewBuffSize(len, buffSize) / m);
  }
  // The present leading dimension is kept where it holds the new shape
  // (after a reallocation it is m).
  const bool ldFits = ld >= m && area(n, ld) <= buffSize;
  // With ld = 8 and capacity 40, growing to 6 x 5 keeps ld, since 5 * 8 = 40 fits. Growing to 6 x
  // 6 would need 48, so ld drops to 6 and takeShape closes the columns up.
  takeShape(m, n, rows, cols, ldFits ? ld : m);
}

template <class T>
void BaseMatrix<T>::ensureSize(int m, int n, T v)
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  // A matrix that already has this shape keeps its elements; v is used only when the shape
  // changes, and then for the whole matrix.
  if (m == rows && n == cols)
    return;
  fill(m, n, v);
}

template <class T>
void BaseMatrix<T>::ensureSize(int m, int n)
{
  // n = -1 asks for a square m x m matrix.
  ensureSize(m, n == -1 ? m : n, this->defFill);
}

template <class T>
void BaseMatrix<T>::shrink(int m, int n)
{
  // Elements cut off are not cleared but stay in the block. takeShape refills such places if a
  // later call exposes them again. A zero in either dimension gives 0 x 0.
  if (m > rows || n > cols)
    throw InvalidParameterException("", CORVASH_HERE(SrcName::BaseMatrix));
  // The smaller shape fits the present ld and capacity, so the block, ld
  // and the top-left elements stay where they are.
  ensureCapacity(m, n, false);
}

template <class T>
void BaseMatrix<T>::reshapeSave(int m, int n, bool tightLd)
{
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseMatrix));
  // The open dimension comes from the capacity, not from rows * cols, and is rounded down:
  // capacity 12 with n = 5 gives m = 2 and leaves two elements unused. Since n must be at least 1,
  // passing -1 for both is refused.
  if (m == -1) {
    if (n < 1)
      throw InvalidParameterException("rows,cols",
                                      CORVASH_HERE(SrcName::BaseMatrix));
    m = buffSize / n;
  } else if (n == -1) {
    if (m < 1)
      throw InvalidParameterException("rows,cols",
                                      CORVASH_HERE(SrcName::BaseMatrix));
    n = buffSize / m;
  } else {
    if (m < 0 || n < 0)
      throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseMatrix));
    if (buffSize < area(m, n))
      throw InvalidParameterException("Buffer too small",
                                      CORVASH_HERE(SrcName::BaseMatrix));
  }
  // A shape without elements has no leading dimension to derive (it would
  // divide by a zero column count): it becomes 0 x 0 and keeps ld.
  if (m == 0 || n == 0)
    m = n = 0;
  // Without tightLd the columns are spread as far as the capacity allows: capacity 12 for a 2 x 3
  // shape gives ld = 4, against 2 when tight. The quotient is at least m because m * n fits the
  // capacity.
  const int newLd = m == 0 ? ld : tightLd ? m : buffSize / n;
  // The common top-left part keeps its (i, j) positions; elements are not renumbered in column
  // order as in a classic reshape.
  takeShape(m, n, std::min(m, rows), std::min(n, cols), newLd);
}

// Gives the matrix the shape m x n with leading dimension newLd, keeping the top-left p x q part.
// The caller guarantees that the block holds the new layout and that p x q lies within both the
// old and the new shape.
template <class T>
void BaseMatrix<T>::takeShape(int m, int n, int p, int q, int newLd)
{
  if (newLd != ld) {
    // Column 0 starts at the same address under either ld, so only the later columns move. A
    // growing ld needs the last column moved first: for two rows and ld 2 to 3, column 1 lands on
    // offsets 3 and 4, and offset 4 still holds the start of column 2. A shrinking ld needs the
    // opposite order.
    if (p > 0 && q > 1)
      moveFrame(buff + ld, p, q - 1, ld, buff + newLd, newLd, ld > newLd);
    ld = newLd;
  }
  // Runs after ld is updated, because fillRect reads it. Going from 2 x 2 to 3 x 4, the first call
  // fills row 2 of columns 0 and 1, the second fills columns 2 and 3 in full.
  fillRect(p, m - p, 0, q, this->defFill);
  fillRect(0, m, q, n - q, this->defFill);
  rows = m;
  cols = n;
  incrTS();
}

// ----------------------------------------------------------------- fills

template <class T>
void BaseMatrix<T>::fill()
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  fillRect(0, rows, 0, cols, this->defFill);
}

template <class T>
void BaseMatrix<T>::fill(int m, int n, T v)
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  // May change ld or replace the block without moving any element, which is harmless here because
  // the whole matrix is overwritten next.
  ensureCapacity(m, n, false);
  fillRect(0, rows, 0, cols, v);
}

template <class T>
void BaseMatrix<T>::fill(int m, int n)
{
  fill(m, n == -1 ? m : n, this->defFill);
}

// ------------------------------------------------------------- factories

template <class T>
BaseMatrix<T>* BaseMatrix<T>::copy() const
{
  // The caller owns the returned object.
  return new BaseMatrix(*this);
}

// Unlike copy, the result has default settings: this matrix's fill value and growth settings are
// not passed on. The caller owns it.
template <class T>
BaseMatrix<T>* BaseMatrix<T>::newEmpty() const
{
  return new BaseMatrix();
}

template <class T>
BaseVector<T>* BaseMatrix<T>::newEmptyVector() const
{
  return new BaseVector<T>();
}

// ------------------------------------------------------- validity hooks

template <class T>
bool BaseMatrix<T>::isValidMat(const T* p, int m, int n, int pLd) const
{
  for (int j = 0; j < n; ++j) {
    const T* col = p + static_cast<std::ptrdiff_t>(j) * pLd;
    for (int i = 0; i < m; ++i)
      if (!isValidElement(col[i]))
        return false;
  }
  return true;
}

template <class T>
bool BaseMatrix<T>::isValidMat(const T* p, int pLd, const Range& rngR,
                               const Range& rngC) const
{
  // A bare pointer carries no dimensions from which an open range could get its end.
  if (rngR.isOpen() || rngC.isOpen())
    throw InvalidParameterException("rngR, rngC must not be open");
  for (int j = 0; j < rngC.getSize(); ++j) {
    const T* col = p + static_cast<std::ptrdiff_t>(rngC[j]) * pLd;
    for (int i = 0; i < rngR.getSize(); ++i)
      if (!isValidElement(col[rngR[i]]))
        return false;
  }
  return true;
}

template <class T>
bool BaseMatrix<T>::isValidMat(const BaseMatrix& mat, bool force,
                               unsigned char strct) const
{
  if (strct > MatStrct::last)
    throw InvalidParameterException("strct",
                                    CORVASH_HERE(SrcName::BaseMatrix));
  if (strct != MatStrct::normal && mat.rows != mat.cols)
    throw InvalidParameterException("Matrix must be square",
                                    CORVASH_HERE(SrcName::BaseMatrix));
  // Without force, a matrix whose type already vouches for its elements passes without being read.
  // The argument checks above apply even then.
  if ((!force && isValidMatType(&mat)) || mat.rows == 0)
    return true;
  mat.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  for (int j = 0; j < mat.cols; ++j) {
    // Only elements inside the pattern are tested, so an invalid value elsewhere does not fail the
    // matrix.
    int first, count;
    patternRows(strct, j, mat.rows, &first, &count);
    for (int i = first; i < first + count; ++i)
      if (!isValidElement(*mat.elemPtr(i, j)))
        return false;
  }
  return true;
}

template <class T>
bool BaseMatrix<T>::isValidVec(const BaseVector<T>& v, bool force) const
{
  if (!force && isValidVecType(&v))
    return true;
  for (int i = 0; i < v.n; ++i)
    if (!isValidElement(v[i]))
      return false;
  return true;
}

// ------------------------------------------------------------- elements

template <class T>
void BaseMatrix<T>::checkIndex(int i, int j) const
{
  // The stamp is checked first, since the bounds of an outdated view mean nothing.
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (i < 0 || i >= rows || j < 0 || j >= cols)
    throw OutOfRangeException("", CORVASH_HERE(SrcName::BaseMatrix));
}

template <class T>
T BaseMatrix<T>::get(int i, int j) const
{
  checkIndex(i, j);
  return *elemPtr(i, j);
}

template <class T>
void BaseMatrix<T>::set(int i, int j, T v)
{
  checkIndex(i, j);
  if (!isValidElement(v))
    throw WrongTypeException("Invalid matrix element");
  *elemPtr(i, j) = v;
}

// ------------------------------------------------------------- storage

template <class T>
void BaseMatrix<T>::init(int m, int n, unsigned char tag, T v)
{
  // Tested before alloc, which frees the old block, so a refused fill value leaves the matrix
  // unchanged.
  if (!isValidElement(v))
    throw WrongTypeException("'a' invalid element");
  alloc(m, n, tag);
  fillRect(0, rows, 0, cols, v);
}

template <class T>
void BaseMatrix<T>::init(int m, int n, unsigned char tag)
{
  init(m, n, tag, this->defFill);
}

template <class T>
void BaseMatrix<T>::alloc(int m, int n, unsigned char tag)
{
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseMatrix));
  if (m < 0 || n < 0)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseMatrix));
  // The length is worked out before dealloc, so a size beyond the int range throws while the old
  // contents are still there.
  const int len = m > 0 && n > 0 ? blockLen(m, n) : 0;
  // The old block goes first, so that both never exist together. A failed
  // allocation leaves the matrix empty.
  dealloc(false);
  if (len == 0)
    return;
  buff = assocNewBuff<T>(len, tag);
  buffSize = len;
  ld = m;
  rows = m;
  cols = n;
}

// Gives the matrix the shape m x n, reusing the block where it is large enough. Elements are not
// moved when ld changes, so the old contents survive only if both block and ld stay.
template <class T>
void BaseMatrix<T>::ensureCapacity(int m, int n, bool tightLd)
{
  if (m < 0 || n < 0)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseMatrix));
  if (m == 0 || n == 0)
    m = n = 0;
  // An unchanged shape returns before the mask test, and also leaves ld alone when tightLd is set.
  if (m == rows && n == cols)
    return;
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseMatrix));
  if (m > 0) {
    // In the last case ld is too wide for the new column count: with ld = 8 and capacity 40, a 4 x
    // 6 shape would need 48, so ld becomes 40 / 6 = 6, still at least m.
    if (area(m, n) > buffSize)
      alloc(m, n);
    else if (ld < m || tightLd)
      ld = m;
    else if (area(n, ld) > buffSize)
      ld = buffSize / n;
  }
  rows = m;
  cols = n;
  incrTS();
}

template <class T>
void BaseMatrix<T>::dealloc(bool keepState)
{
  deassocBuff();
  // With keepState only the block is let go; the caller must then set the remaining fields itself.
  if (keepState)
    return;
  rows = cols = 0;
  buff = nullptr;
  maskStat = statNoMask;
  ld = 0;
  buffSize = 0;
  baseObj = nullptr;
  rowIndex.deassoc();
  colIndex.deassoc();
}

// Moves the present elements to a new block of m x n with ld = m. The shape is not changed and the
// added part is not filled; takeShape must follow for both.
template <class T>
void BaseMatrix<T>::reallocBuff(int m, int n, unsigned char tag)
{
  if (m < rows || n < cols)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseMatrix));
  if (buffWatch != nullptr && buff == nullptr)
    throw InternalException("", CORVASH_HERE(SrcName::BaseMatrix));
  // The new block is made while the old one is still held, so that a
  // failed allocation leaves the matrix as it was.
  MemWatcher<T>* w =
    m > 0 && n > 0 ? new MemWatcher<T>(blockLen(m, n), nullptr, tag) : nullptr;
  if (w != nullptr)
    moveFrame(buff, rows, cols, ld, w->buff, m, true);
  deassocBuff();
  buffWatch = w;
  buff = w != nullptr ? w->buff : nullptr;
  // The int product cannot overflow, because blockLen has already accepted it.
  buffSize = w != nullptr ? m * n : 0;
  ld = m;
}

template <class T>
void BaseMatrix<T>::moveFrame(const T* src, int m, int n, int srcLd, T* dst,
                              int dstLd, bool forward) const
{
  if (m <= 0 || n <= 0)
    return;
  for (int t = 0; t < n; ++t) {
    // As ptrdiff_t, k also makes the offsets k * dstLd and k * srcLd wider than int where pointers
    // are. Overlap within one column is handled by the copy kernel; the order of the columns is
    // the caller's choice through forward.
    const std::ptrdiff_t k = forward ? t : n - 1 - t;
    ArrayUtils<T>::copy(dst + k * dstLd, src + k * srcLd, m, 1, 1, nullptr,
                        nullptr);
  }
}

// Finds the rows of column j that belong to the pattern. For j = 1 and m = 4, upper gives rows 0
// to 1, lower 1 to 3, uppNDg row 0 and lowNDg rows 2 to 3. A count of 0 is possible, as for uppNDg
// in column 0.
template <class T>
void BaseMatrix<T>::patternRows(unsigned char strct, int j, int m, int* first,
                                int* count)
{
  switch (strct) {
  case MatStrct::upper:
    *first = 0;
    *count = j + 1;
    break;
  case MatStrct::lower:
    *first = j;
    *count = m - j;
    break;
  case MatStrct::uppNDg:
    *first = 0;
    *count = j;
    break;
  case MatStrct::lowNDg:
    *first = j + 1;
    *count = m - j - 1;
    break;
  default:
    *first = 0;
    *count = m;
    break;
  }
}

template <class T>
void BaseMatrix<T>::fillRect(int i0, int m, int j0, int n, const T& v)
{
  if (m <= 0 || n <= 0)
    return;
  const int* ri = rowIndex.rep;
  // Full-height columns with no gap between them form one run, so a single kernel call fills them
  // all. The kernel's count is an int, hence the limit on the area.
  if (i0 == 0 && m == ld && ri == nullptr && colIndex.rep == nullptr &&
      area(m, n) <= INT_MAX) {
    ArrayUtils<T>::fill(colBase(j0), v, m * n, 1, nullptr);
    return;
  }
  for (int j = j0; j < j0 + n; ++j) {
    // With a row list the list is advanced by i0, not the pointer, because its positions count
    // from the column's base.
    if (ri != nullptr)
      ArrayUtils<T>::fill(colBase(j), v, m, 1, ri + i0);
    else
      ArrayUtils<T>::fill(colBase(j) + i0, v, m, 1, nullptr);
  }
}

// Copies src position by position; this matrix must already have src's shape, which is not
// checked.
template <class T>
void BaseMatrix<T>::copyElems(const BaseMatrix& src)
{
  const int m = src.rows;
  const int n = src.cols;
  if (m <= 0 || n <= 0)
    return;
  const bool plain = rowIndex.rep == nullptr && colIndex.rep == nullptr &&
                     src.rowIndex.rep == nullptr &&
                     src.colIndex.rep == nullptr;
  // Both sides must be gap-free for the single run; a gap on either side would shift the columns
  // after the first.
  if (plain && ld == m && src.ld == m && area(m, n) <= INT_MAX) {
    ArrayUtils<T>::copy(buff, src.buff, m * n, 1, 1, nullptr, nullptr);
    return;
  }
  // Each side uses its own row list or, without one, step 1, so views and plain blocks can be
  // mixed.
  for (int j = 0; j < n; ++j)
    ArrayUtils<T>::copy(colBase(j), src.colBase(j), m, 1, 1, rowIndex.rep,
                        src.rowIndex.rep);
}

#include "matrix/BaseMatrixViews.tcc"
#include "matrix/BaseMatrixOps.tcc"
#include "matrix/BaseMatrixFile.tcc"

// Has to follow the .tcc files, so that the member definitions in them are visible when the class
// is instantiated.
template class BaseMatrix<double>;

// Instantiating the class does not instantiate its member templates, so each needed combination of
// types is named separately.
template void
BaseMatrix<double>::accumulate<double>(const AccumulFunc<double, double>&,
                                       BaseVector<double>&, bool) const;
template void
BaseMatrix<double>::accumulate<int>(const AccumulFunc<double, int>&,
                                    BaseVector<int>&, bool) const;
template void BaseMatrix<double>::apply0<double>(const NullaryFunc<double>&,
                                                 int, int);
