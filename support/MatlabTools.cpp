/*
 * Validates the host arrays handed to a command before containers or raw pointers use them. The
 * matrix, vector and scalar readers all go through checkDoubleArray, which settles the element
 * class and an int-sized shape; the vector readers then reduce that shape to a length and test it.
 * A failed check leaves through fail as a MatIFException, so the code after a check may rely on
 * its result. checkDisjoint belongs after the readers, because it takes for granted that both
 * arrays have passed one.
 */
#include "support/MatlabTools.h"

#include "support/StandardException.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

void MatlabTools::fail(const char* fmt, ...)
{
  char buf[msgSize];
  va_list ap;
  va_start(ap, fmt);
  // Writes at most msgSize - 1 characters and the terminator, so a long argument name shortens the
  // message but cannot overrun buf.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  throw MatIFException(buf);
}

int MatlabTools::truncToInt(double x)
{
  // Both bounds are exact doubles; the comparisons fail for NaN.
  if (!(x > static_cast<double>(INT_MIN) - 1.0 &&
        x < static_cast<double>(INT_MAX) + 1.0))
    return INT_MIN;
  // The cast is defined only when the truncated value fits an int. With 32 bits, 2147483647.9
  // passes the bounds and gives 2147483647, while 2147483648.0 has been turned away.
  return static_cast<int>(x);
}

HostShape MatlabTools::checkDoubleArray(const char* name, const mxArray* a,
                                        const char* classMsg)
{
  // A sparse array's real data are not a column-major block, a complex
  // one's would be taken without its imaginary part, and the columns of an
  // N-d array are all its trailing dimensions.
  if (!MatlabMatrix::isFullRealDouble(a) || mxGetNumberOfDimensions(a) > 2)
    fail(classMsg, name);
  HostShape shape;
  // shape is read only after intShape succeeds, since fail does not return.
  if (!MatlabMatrix::intShape(a, MatlabMatrix::Addressing::block, shape))
    fail("Expect at most %d rows and columns for %s", INT_MAX, name);
  return shape;
}

MatlabMatrix* MatlabTools::readMatrix(const char* name, const mxArray* a,
                                      int m, int n)
{
  const HostShape shape =
    checkDoubleArray(name, a, "Expect double matrix for %s");
  if (m != 0 && shape.rows != m)
    fail("Expect %d rows for %s", m, name);
  if (n != 0 && shape.cols != n)
    fail("Expect %d columns for %s", n, name);
  return new MatlabMatrix(a, false);
}

int MatlabTools::vectorLength(const char* name, const HostShape& shape,
                              int kind)
{
  const int rows = shape.rows, cols = shape.cols;
  // Tested before kind, so a 0 x 5 array passes as a column vector of length 0 despite its five
  // columns.
  if (rows == 0 || cols == 0)
    return 0;
  if (kind == 1) {
    if (cols != 1)
      fail("Expect column vector for %s", name);
    return rows;
  }
  if (kind == 2) {
    if (rows != 1)
      fail("Expect row vector for %s", name);
    return cols;
  }
  // A 1 x 1 array is taken here and gives 1, as the column test would.
  if (rows == 1)
    return cols;
  if (cols == 1)
    return rows;
  fail("Expect vector for %s", name);
}

int MatlabTools::checkVector(const char* name, const mxArray* a, int n,
                             int kind)
{
  const HostShape shape =
    checkDoubleArray(name, a, "Expect double vector for %s");
  const int len = vectorLength(name, shape, kind);
  // An empty array has len 0 and so fails here whenever the caller asks for a non-zero n.
  if (n != 0 && len != n)
    fail("Expect vector of size %d for %s", n, name);
  return len;
}

MatlabMatrix* MatlabTools::readVector(const char* name, const mxArray* a,
                                      int n, int kind)
{
  checkVector(name, a, n, kind);
  return new MatlabMatrix(a, false);
}

MatlabMatrix* MatlabTools::readIntVector(const char* name, const mxArray* a,
                                         int n, int kind,
                                         const Interval<double>* range)
{
  const int len = checkVector(name, a, n, kind);
  const double* x = mxGetPr(a);
  for (int i = 0; i < len; ++i)
    if (std::isnan(x[i]) || x[i] != std::floor(x[i]))
      fail("Components of %s must be integer", name);
  if (range != nullptr && range->check(x, len, nullptr) != 0)
    fail("Components of %s violate range", name);
  return new MatlabMatrix(a, false);
}

double MatlabTools::readScalar(const char* name, const mxArray* a,
                               const Interval<double>* range)
{
  const HostShape shape =
    checkDoubleArray(name, a, "Expect double scalar for %s");
  if (shape.rows != 1 || shape.cols != 1)
    fail("Expect double scalar for %s", name);
  // The shape test has refused empty arrays, so element 0 exists.
  const double x = shape.data[0];
  if (range != nullptr && range->check(x) != 0)
    fail("Value of %s out of range", name);
  return x;
}

bool MatlabTools::readBoolScalar(const char* name, const mxArray* a)
{
  const double x = readScalar(name, a, nullptr);
  // NaN and huge values become INT_MIN, which is neither 0 nor 1. A value such as 0.5 truncates to
  // 0 and is caught by the floor comparison instead.
  const int k = truncToInt(x);
  if (std::isnan(x) || x != std::floor(x) || (k != 0 && k != 1))
    fail("Expect boolean scalar for %s", name);
  return k == 1;
}

void MatlabTools::checkDisjoint(const char* nameA, const mxArray* a,
                                const char* nameB, const mxArray* b)
{
  // Both arrays passed the readers: their elements are rows * cols
  // doubles from mxGetPr, which fits the address space.
  const std::size_t countA = mxGetM(a) * mxGetN(a);
  const std::size_t countB = mxGetM(b) * mxGetN(b);
  if (countA == 0 || countB == 0)
    return;
  // Addresses are compared as integers because the language leaves the order of pointers into
  // unrelated arrays unspecified.
  const std::uintptr_t beginA = reinterpret_cast<std::uintptr_t>(mxGetPr(a));
  const std::uintptr_t beginB = reinterpret_cast<std::uintptr_t>(mxGetPr(b));
  const std::uintptr_t endA = beginA + countA * sizeof(double);
  const std::uintptr_t endB = beginB + countB * sizeof(double);
  // The byte intervals are half-open. Three doubles at 1000 end at 1024, so a block starting at
  // 1024 passes, while one starting at 1016 satisfies both comparisons and fails.
  if (beginA < endB && beginB < endA)
    fail("%s and %s must not share memory", nameA, nameB);
}
