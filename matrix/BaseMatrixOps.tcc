// Whole-matrix operations of BaseMatrix: assignments (also part to part by
// structure pattern), symmetry, transposition, permutation, selection,
// accumulation through maps, bounds tests, comparison, extrema, filling
// from a generator and printing. They work line by line (rows, columns,
// strips of a triangle) through the kernels of ArrayUtils, so that owners,
// block views and index views share one code path.
// Included by BaseMatrix.cpp before the explicit instantiation.

#include "matrix/BaseVecWrapper.h"
#include "matrix/TransInPlace.h"
#include "support/MexIface.h"

#include <ostream>
#include <vector>

namespace {

bool isTransposingPair(unsigned char sp, unsigned char dp)
{
  return (sp == MatStrct::upper && dp == MatStrct::lower) ||
         (sp == MatStrct::lower && dp == MatStrct::upper) ||
         (sp == MatStrct::uppNDg && dp == MatStrct::lowNDg) ||
         (sp == MatStrct::lowNDg && dp == MatStrct::uppNDg);
}

// Every position an accumulation map addresses: its source positions
// below srcLen, the destination positions reached by its advances below
// dstLen. The kernel trusts the map, and a failure halfway would leave part
// of the sums added.
void checkAccuMap(const ArrayHandle<int>& map, int srcLen, int dstLen,
                  const char* what)
{
  const int k = (map.size + 1) / 2;
  long long dst = 0;
  for (int e = 0; e < k; ++e) {
    const int src = map.rep[2 * e];
    if (src < 0 || src >= srcLen || dst < 0 || dst >= dstLen)
      throw OutOfRangeException(what, CORVASH_HERE(SrcName::BaseMatrix));
    if (e < k - 1)
      dst += map.rep[2 * e + 1];
  }
}

} // namespace

// ------------------------------------------------------------ assignment

template <class T>
bool BaseMatrix<T>::sharesBlock(const MatTimeStamp& src) const
{
  return buffWatch != nullptr && src.buffWatch == buffWatch;
}

template <class T>
void BaseMatrix<T>::assignInt(const BaseMatrix& mat, unsigned char sp,
                              unsigned char dp)
{
  if (&mat == this && sp == dp)
    return;
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  mat.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (sp > MatStrct::last || dp > MatStrct::last)
    throw InvalidParameterException("", CORVASH_HERE(SrcName::BaseMatrix));
  if (sp != MatStrct::normal && mat.rows != mat.cols)
    throw WrongDimensionException("'mat' must be square",
                                  CORVASH_HERE(SrcName::BaseMatrix));
  if (sp != dp && !isTransposingPair(sp, dp))
    throw InvalidParameterException("str. patt. incompat.",
                                    CORVASH_HERE(SrcName::BaseMatrix));
  // A transposing copy within one matrix touches each element once; any
  // other source on this matrix's block goes through a copy.
  if (&mat != this && sharesBlock(mat)) {
    Handle<BaseMatrix> tmp(new BaseMatrix<T>(mat));
    assignInt(*tmp, sp, dp);
    return;
  }
  if (doCheckValid() && !isValidMat(mat, false, sp))
    throw WrongTypeException("", CORVASH_HERE(SrcName::BaseMatrix));
  if (!isMask() || rows < mat.rows || cols < mat.cols) {
    // A full copy overwrites every element, so only a triangle needs the
    // default value in the rest.
    if (sp == MatStrct::normal)
      ensureCapacity(mat.rows, mat.cols, false);
    else
      ensureSize(mat.rows, mat.cols);
  }
  if (sp == MatStrct::normal)
    copyElems(mat);
  else
    copyStrips(mat, sp, dp);
}

// Strip i of a pattern: row i over columns i + s .. n - 1 (upper patterns)
// or column i over rows i + s .. n - 1 (lower patterns), s = 1 for the
// strict ones. Copying row strips into column strips transposes.
template <class T>
void BaseMatrix<T>::copyStrips(const BaseMatrix& mat, unsigned char sp,
                               unsigned char dp)
{
  const int n = mat.rows;
  const int s = sp == MatStrct::uppNDg || sp == MatStrct::lowNDg ? 1 : 0;
  const bool srcRows = sp == MatStrct::upper || sp == MatStrct::uppNDg;
  const bool dstRows = dp == MatStrct::upper || dp == MatStrct::uppNDg;
  for (int i = 0; i + s < n; ++i) {
    const int cnt = n - i - s;
    const Line dst = dstRows ? rowPart(i, i + s, cnt) : colPart(i, i + s, cnt);
    dst.copyFrom(srcRows ? mat.rowPart(i, i + s, cnt)
                         : mat.colPart(i, i + s, cnt));
  }
}

template <class T>
void BaseMatrix<T>::assignInt(const BaseMatrix& mat, unsigned char p)
{
  assignInt(mat, p, p);
}

template <class T>
void BaseMatrix<T>::assignStrct(const BaseMatrix& mat, unsigned char sp,
                                unsigned char dp)
{
  assignInt(mat, sp, dp);
}

template <class T>
void BaseMatrix<T>::assignStrct(const BaseMatrix& mat, unsigned char p)
{
  assignInt(mat, p);
}

template <class T>
void BaseMatrix<T>::assignInt(const BaseVector<T>& vec)
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  vec.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (doCheckValid() && !isValidVec(vec, false))
    throw WrongTypeException("", CORVASH_HERE(SrcName::BaseMatrix));
  // Resizing this matrix would wipe a source on its block.
  if (sharesBlock(vec)) {
    Handle<BaseVector<T>> tmp(new BaseVector<T>(vec));
    assignInt(*tmp);
    return;
  }
  const int n = vec.n;
  if (!isMask() || cols > 1 || rows < n)
    ensureSize(n, 1);
  if (n == 0)
    return;
  const int* vecInd =
    vec.maskStat == BaseVector<T>::statMaskIndex ? vec.index.rep : nullptr;
  ArrayUtils<T>::copy(colBase(0), vec.buff, n, 1, vec.step, rowIndex.rep,
                      vecInd);
}

template <class T>
void BaseMatrix<T>::assignInt(T x, unsigned char p)
{
  if (!isValidElement(x))
    throw WrongTypeException("", CORVASH_HERE(SrcName::BaseMatrix));
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (p > MatStrct::last)
    throw InvalidParameterException("", CORVASH_HERE(SrcName::BaseMatrix));
  if (p != MatStrct::normal && rows != cols)
    throw WrongDimensionException("Matrix must be square",
                                  CORVASH_HERE(SrcName::BaseMatrix));
  // The element that a strict pattern leaves out holds the default value.
  if (rows == 0)
    fill(1, 1, this->defFill);
  if (p == MatStrct::normal) {
    fill(rows, cols, x);
    return;
  }
  for (int j = 0; j < cols; ++j) {
    int first, count;
    patternRows(p, j, rows, &first, &count);
    fillRect(first, count, j, 1, x);
  }
}

template <class T>
void BaseMatrix<T>::assignVirtual(const TempMatMethods* src)
{
  if (src == nullptr)
    throw InternalException("", CORVASH_HERE(SrcName::BaseMatrix));
  if (const BaseMatrix* mat = dynamic_cast<const BaseMatrix*>(src)) {
    assignInt(*mat, MatStrct::normal);
    return;
  }
  if (const BaseVector<T>* vec = dynamic_cast<const BaseVector<T>*>(src)) {
    assignInt(*vec);
    return;
  }
  throw InternalException("", CORVASH_HERE(SrcName::BaseMatrix));
}

template <class T>
void BaseMatrix<T>::assignVirtual(
  const TempMatMethods_AssignElement_Generic* e)
{
  const TempMatMethods_AssignElement<T>* carrier =
    dynamic_cast<const TempMatMethods_AssignElement<T>*>(e);
  if (carrier == nullptr)
    throw InternalException("", CORVASH_HERE(SrcName::BaseMatrix));
  assignInt(carrier->value, MatStrct::normal);
}

// ------------------------------------------- symmetry and transposition

template <class T>
void BaseMatrix<T>::makeSymm(bool lowerToUpper)
{
  if (rows != cols)
    throw WrongDimensionException("Matrix must be square",
                                  CORVASH_HERE(SrcName::BaseMatrix));
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (lowerToUpper)
    copyStrips(*this, MatStrct::lowNDg, MatStrct::uppNDg);
  else
    copyStrips(*this, MatStrct::uppNDg, MatStrct::lowNDg);
}

template <class T>
void BaseMatrix<T>::trans(const BaseMatrix& mat)
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (&mat == this) {
    trans(false);
    return;
  }
  // Writing this matrix column by column would overwrite a source on its
  // block before it is read.
  if (sharesBlock(mat)) {
    Handle<BaseMatrix> tmp(new BaseMatrix<T>(mat));
    trans(*tmp);
    return;
  }
  ensureCapacity(mat.cols, mat.rows, false);
  mat.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  for (int j = 0; j < cols; ++j)
    colPart(j, 0, rows).copyFrom(mat.rowPart(j, 0, mat.cols));
}

template <class T>
void BaseMatrix<T>::trans(bool useCopy)
{
  if (rows == 0 || cols == 0)
    return;
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (rows == cols) {
    for (int i = 0; i + 1 < rows; ++i)
      rowPart(i, i + 1, rows - i - 1)
        .swapWith(colPart(i, i + 1, rows - i - 1));
    return;
  }
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseMatrix));
  if (useCopy) {
    Handle<BaseMatrix> tmp(new BaseMatrix<T>(*this));
    trans(*tmp);
    return;
  }
  transOwnBlock();
}

// The elements are packed, transposed as one array, and spread to the
// leading dimension that the capacity gives the transposed shape.
template <class T>
void BaseMatrix<T>::transOwnBlock()
{
  const int m = rows;
  const int n = cols;
  // Columns the block holds at the present ld; never fewer than the new
  // row count, so that no element is cut off.
  const int k = std::max(buffSize / ld, n);
  reshapeSave(m, n, true);
  TransInPlace<T>::trans(buff, m, n, 1);
  rows = n;
  cols = m;
  ld = n;
  reshapeSave(k, m, true);
  rows = n;
}

template <class T>
void BaseMatrix<T>::permute(const BaseVector<int>& perm, bool rowsFlag)
{
  if (rows == 0 || cols == 0)
    return;
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  perm.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  const int d = rowsFlag ? rows : cols;
  const Interval<int> inside(0, d - 1, IntVal::ivClosed, IntVal::ivClosed);
  if (perm.n != d || !perm.checkBounds(inside, nullptr, nullptr))
    throw InvalidParameterException("perm", CORVASH_HERE(SrcName::BaseMatrix));
  const ArrayHandle<int> p = perm.getFlatBuff();
  // The whole list is tested before anything moves, so that a rejected
  // list leaves the matrix as it was.
  std::vector<char> done(d, 0);
  for (int k = 0; k < d; ++k) {
    if (done[p.rep[k]])
      throw InvalidParameterException("'perm' not a permutation",
                                      CORVASH_HERE(SrcName::BaseMatrix));
    done[p.rep[k]] = 1;
  }
  const int len = rowsFlag ? cols : rows;
  auto line = [&](int i) {
    return rowsFlag ? rowPart(i, 0, len) : colPart(i, 0, len);
  };
  ArrayHandle<T> spareBuff(len);
  const Line spare{spareBuff.rep, len, Range(0, len - 1, 1)};
  std::fill(done.begin(), done.end(), 0);
  // Cycle following: the spare carries the line displaced at each step.
  for (int i = 0; i < d; ++i) {
    if (done[i])
      continue;
    done[i] = 1;
    if (p.rep[i] == i)
      continue;
    const Line first = line(i);
    spare.copyFrom(first);
    for (int h = p.rep[i]; h != i; h = p.rep[h]) {
      line(h).swapWith(spare);
      done[h] = 1;
    }
    first.copyFrom(spare);
  }
}

// ---------------------------------------------- selection, maps, tests

template <class T>
void BaseMatrix<T>::select(BaseVector<T>& out, const BaseVector<int>& idx,
                           bool perColumn, const Range& rng) const
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  out.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  idx.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  const int a = perColumn ? cols : rows;
  if (rng.checkRange(a) || rng.getMaxPos(a) >= idx.n)
    throw OutOfRangeException("", CORVASH_HERE(SrcName::BaseMatrix));
  const int cnt = rng.isOpen() ? a - rng.getStart() : rng.getSize();
  out.fill(cnt);
  for (int k = 0; k < cnt; ++k) {
    const int q = rng[k];
    out.set(k, perColumn ? get(idx[q], q) : get(q, idx[q]));
  }
}

template <class T>
BaseVector<T> BaseMatrix<T>::select(const BaseVector<int>& idx, bool perColumn,
                                    const Range& rng) const
{
  Handle<BaseVector<T>> picked(newEmptyVector());
  select(*picked, idx, perColumn, rng);
  BaseVector<T> res;
  BaseVecWrapper<T> w(handOver(picked));
  res.convertWrapped(w);
  return res;
}

template <class T>
void BaseMatrix<T>::accuMap(const BaseMatrix& src,
                            const ArrayHandle<int>& rowMap,
                            const ArrayHandle<int>& colMap)
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  src.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (rowMap.size == 0 || colMap.size == 0)
    return;
  if (colMap.size % 2 == 0 || rowMap.size % 2 == 0)
    throw InvalidParameterException("", CORVASH_HERE(SrcName::BaseMatrix));
  checkAccuMap(colMap, src.cols, cols, "rngC");
  checkAccuMap(rowMap, src.rows, rows, "rngR");
  const int kRows = (rowMap.size + 1) / 2;
  const int kCols = (colMap.size + 1) / 2;
  int d = 0;
  for (int e = 0; e < kCols; ++e) {
    const Line dst = colPart(d, 0, rows);
    const Line from = src.colPart(colMap.rep[2 * e], 0, src.rows);
    ArrayUtils<T>::accuMap(dst.ptr(), from.ptr(), rowMap.rep, kRows,
                           dst.step(), from.step(), dst.ind(), from.ind());
    if (e < kCols - 1)
      d += colMap.rep[2 * e + 1];
  }
}

template <class T>
bool BaseMatrix<T>::checkBounds(const Interval<T>& iv, int* pos,
                                int* code) const
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) {
      const int c = iv.check(*elemPtr(i, j));
      if (c != 0) {
        if (pos != nullptr)
          *pos = i + j * rows;
        if (code != nullptr)
          *code = c;
        return false;
      }
    }
  return true;
}

template <class T>
bool BaseMatrix<T>::operator==(const BaseMatrix& mat) const
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  mat.checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (rows != mat.rows || cols != mat.cols)
    return false;
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i)
      if (!(*elemPtr(i, j) == *mat.elemPtr(i, j)))
        return false;
  return true;
}

// --------------------------------------------------------------- extrema

template <class T>
template <class R>
void BaseMatrix<T>::accumulate(const AccumulFunc<T, R>& f, BaseVector<R>& out,
                               bool perRow) const
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (rows == 0 || cols == 0)
    throw WrongDimensionException("Matrix must not be empty",
                                  CORVASH_HERE(SrcName::BaseMatrix));
  const int lines = perRow ? rows : cols;
  out.fill(lines);
  for (int l = 0; l < lines; ++l) {
    const Line line = perRow ? rowPart(l, 0, cols) : colPart(l, 0, rows);
    f.reset();
    ArrayUtils<T>::applyAcc(line.ptr(), line.count(), f, line.step(),
                            line.ind());
    out.set(l, f.get());
  }
}

template <class T>
void BaseMatrix<T>::max(BaseVector<T>& out, bool perRow) const
{
  accumulate(AccumMaxVal<T>(), out, perRow);
}

template <class T>
void BaseMatrix<T>::maxPos(BaseVector<int>& out, bool perRow) const
{
  accumulate(AccumMaxPos<T>(), out, perRow);
}

template <class T>
BaseVector<int> BaseMatrix<T>::maxPos(bool perRow) const
{
  BaseVector<int> res;
  maxPos(res, perRow);
  return res;
}

template <class T>
void BaseMatrix<T>::minPos(BaseVector<int>& out, bool perRow) const
{
  accumulate(AccumMinPos<T>(), out, perRow);
}

template <class T>
BaseVector<int> BaseMatrix<T>::minPos(bool perRow) const
{
  BaseVector<int> res;
  minPos(res, perRow);
  return res;
}

// --------------------------------------------------------------- apply0

template <class T>
template <class S>
void BaseMatrix<T>::apply0(const NullaryFunc<S>& f, int m, int n)
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (m == -1) {
    m = rows;
    n = cols;
  } else {
    if (m < 1)
      throw InvalidParameterException("rows",
                                      CORVASH_HERE(SrcName::BaseMatrix));
    if (n == -1)
      n = m;
    if (n < 1)
      throw InvalidParameterException("cols",
                                      CORVASH_HERE(SrcName::BaseMatrix));
  }
  // With element checks the values are drawn into a temporary first, so
  // that a rejected value leaves this matrix as it was.
  if (doCheckValid()) {
    Handle<BaseMatrix> tmp(new BaseMatrix<T>());
    tmp->ensureCapacity(m, n, false);
    tmp->apply0(f, -1, -1);
    assignInt(*tmp, MatStrct::normal);
    return;
  }
  ensureCapacity(m, n, false);
  if (rows == 0)
    return;
  for (int j = 0; j < cols; ++j) {
    const Line col = colPart(j, 0, rows);
    ArrayUtils<T>::applyNulFunc(col.ptr(), col.count(), f, col.step(),
                                col.ind());
  }
}

// -------------------------------------------------------------- printing

template <class T>
void BaseMatrix<T>::print(std::ostream& os) const
{
  if (rows == 0 || cols == 0)
    return;
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  for (int i = 0; i < rows; ++i) {
    if (i > 0)
      os << std::endl;
    for (int j = 0; j < cols; ++j) {
      if (j > 0)
        os << ' ';
      os << *elemPtr(i, j);
    }
  }
}

template <class T>
void BaseMatrix<T>::matlabPrint() const
{
  if (rows == 0 || cols == 0)
    return;
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const char* format =
        j + 1 < cols ? "%f " : (i + 1 < rows ? "%f\n" : "%f");
      mexPrintf(format, static_cast<double>(*elemPtr(i, j)));
    }
}
