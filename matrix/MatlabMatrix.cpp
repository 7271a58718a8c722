/*
 * Wraps a host array and builds new ones from the library's containers. Each copying constructor
 * checks its source, makes the array through create and then fills it, the record forms with one
 * or more plain copies. The switch persFlag is used up in takePersFlag, which create calls; the
 * local PersFlagReset covers the paths that throw before that. The static tests work on a raw host
 * array and need no wrapper.
 */
#include "matrix/MatlabMatrix.h"

#include "matrix/ArrayUtils.h"
#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/FastUtils.h"
#include "matrix/StVector.h"
#include "support/Range.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace {

// Clears the one-shot switch however a constructor ends, also when it
// fails before it got to make its array.
class PersFlagReset
{
public:
  PersFlagReset() = default;
  PersFlagReset(const PersFlagReset&) = delete;
  PersFlagReset& operator=(const PersFlagReset&) = delete;
  ~PersFlagReset() { MatlabMatrix::persFlag = false; }
};

} // namespace

bool MatlabMatrix::persFlag = false;

MatlabMatrix::MatlabMatrix(const mxArray* a, bool owned)
  : arr(const_cast<mxArray*>(a)), owned(owned)
{
  // Persistence goes by the switch alone, not by owned; for a null array the switch is merely
  // cleared.
  takePersFlag();
}

MatlabMatrix::MatlabMatrix(const BaseVector<int>& v, bool owned, bool plusOne,
                           bool column)
  : arr(nullptr), owned(owned)
{
  const PersFlagReset reset;
  // The conversion below cannot fail on a source that passes this.
  v.checkTS(CORVASH_HERE(SrcName::MatlabMatrix));
  create(column ? v.n : 1, column ? 1 : v.n);
  if (v.n == 0)
    return;
  // A view without watcher or root: it never frees the host's data.
  StVector dst;
  dst.reassign(mxGetPr(arr), v.n, RangeFull::defR, nullptr, false);
  dst.convert(v);
  // Added after the conversion, in double: an element INT_MAX becomes 2147483648.0, which an int
  // could not hold.
  if (plusOne)
    FastUtils::addscal(mxGetPr(arr), 1.0, v.n, 1, nullptr);
}

MatlabMatrix::MatlabMatrix(const BaseMatrix<double>& A, bool owned)
  : arr(nullptr), owned(owned)
{
  const PersFlagReset reset;
  A.checkTS(CORVASH_HERE(SrcName::MatlabMatrix));
  // Taken before the array exists: packing an index view may fail.
  BaseLinMat<double> rec;
  if (A.rows > 0 && A.cols > 0)
    A.getLinMat(rec, false, MatStrct::normal);
  create(A.rows, A.cols);
  // For an empty matrix rec was never filled, so it must not reach the shape comparison in
  // copyContent.
  if (A.rows > 0 && A.cols > 0)
    copyContent(rec);
}

MatlabMatrix::MatlabMatrix(const BaseLinMat<double>& m, bool owned)
  : arr(nullptr), owned(owned)
{
  const PersFlagReset reset;
  // With ld < rows the columns would overlap: for 3 rows and ld = 2, column 1 would start inside
  // column 0. Without elements ld is not looked at.
  if (m.rows < 0 || m.cols < 0 || (m.rows > 0 && m.cols > 0 && m.ld < m.rows))
    throw WrongDimensionException("", CORVASH_HERE(SrcName::MatlabMatrix));
  create(m.rows, m.cols);
  copyContent(m);
}

MatlabMatrix::MatlabMatrix(const BaseLinVec<double>& v, bool column,
                           bool owned)
  : arr(nullptr), owned(owned)
{
  const PersFlagReset reset;
  if (v.n < 0)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::MatlabMatrix));
  // BLAS gives a zero stride no meaning, nor do the array kernels.
  if (v.n > 0 && v.step == 0)
    throw InvalidParameterException("step",
                                    CORVASH_HERE(SrcName::MatlabMatrix));
  create(column ? v.n : 1, column ? 1 : v.n);
  if (v.n == 0)
    return;
  // The record holds a negative-step run by its lowest address; element 0
  // is at its far end.
  const double* elem0 =
    v.step < 0 ? v.buff.rep + static_cast<std::ptrdiff_t>(1 - v.n) * v.step
               : v.buff.rep;
  // For n = 4 and step = -2, elem0 is buff.rep + 6, and the elements are taken from offsets 6, 4,
  // 2, 0.
  ArrayUtils<double>::copy(mxGetPr(arr), elem0, v.n, 1, v.step, nullptr,
                           nullptr);
}

MatlabMatrix::~MatlabMatrix()
{
  // Being persistent does not spare an owned array: it is destroyed here all the same.
  if (owned && arr != nullptr)
    mxDestroyArray(arr);
}

void* MatlabMatrix::operator new(std::size_t size)
{
  return mxMalloc(size);
}

void MatlabMatrix::operator delete(void* p) noexcept
{
  // Memory from mxMalloc has to go back through mxFree, so the two operators can only be changed
  // together.
  mxFree(p);
}

bool MatlabMatrix::isFullRealDouble(const mxArray* a)
{
  return a != nullptr && mxIsDouble(a) && !mxIsSparse(a) && !mxIsComplex(a);
}

bool MatlabMatrix::intShape(const mxArray* a, Addressing how, HostShape& shape)
{
  const std::size_t rows = mxGetM(a), cols = mxGetN(a);
  const std::size_t intMax = static_cast<std::size_t>(INT_MAX);
  // Only each dimension is bounded here, not the product: 50000 x 50000 passes, so an element
  // count must be formed in a wider type than int.
  if (how == Addressing::block) {
    if (rows > intMax || cols > intMax)
      return false;
    shape = {mxGetPr(a), static_cast<int>(rows), static_cast<int>(cols)};
    return true;
  }
  // Dividing avoids overflow in the product, and the test for zero rows keeps the division
  // defined. With 65536 rows the quotient is 32767, so 32768 columns are refused.
  if (rows != 0 && cols > intMax / rows)
    return false;
  shape = {mxGetPr(a), static_cast<int>(rows * cols), 1};
  return true;
}

void MatlabMatrix::copyContent(const BaseLinMat<double>& m)
{
  if (!isFullRealDouble(arr))
    throw MatIFException("Need a full real double array",
                         CORVASH_HERE(SrcName::MatlabMatrix));
  // mxGetN folds all dimensions after the first, so a 2 x 3 x 4 array would pass as 2 x 12 without
  // the dimension count. A negative size in the record becomes huge in the cast and matches
  // nothing.
  if (mxGetNumberOfDimensions(arr) != 2 ||
      mxGetM(arr) != static_cast<std::size_t>(m.rows) ||
      mxGetN(arr) != static_cast<std::size_t>(m.cols))
    throw WrongDimensionException("", CORVASH_HERE(SrcName::MatlabMatrix));
  if (m.rows == 0 || m.cols == 0)
    return;
  const double* src = m.buff.rep;
  double* dst = mxGetPr(arr);
  if (m.ld == m.rows) {
    std::copy_n(src, static_cast<std::size_t>(m.rows) * m.cols, dst);
    return;
  }
  // Source columns lie ld apart, target columns rows apart: with ld = 5 and 3 rows, column 2 goes
  // from offset 10 to offset 6.
  for (int j = 0; j < m.cols; ++j)
    std::copy_n(src + static_cast<std::ptrdiff_t>(j) * m.ld, m.rows,
                dst + static_cast<std::ptrdiff_t>(j) * m.rows);
}

void MatlabMatrix::create(int m, int n)
{
  // Needs m and n >= 0, since the cast to the unsigned mwSize would turn -1 into a huge dimension.
  arr = mxCreateDoubleMatrix(static_cast<mwSize>(m), static_cast<mwSize>(n),
                             mxREAL);
  takePersFlag();
}

void MatlabMatrix::takePersFlag()
{
  if (persFlag && arr != nullptr)
    mexMakeArrayPersistent(arr);
  persFlag = false;
}
