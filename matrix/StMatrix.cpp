/*
 * Carries the pattern byte of a structured matrix through copying, assignment, view making,
 * filling, symmetrising and loading, while the base class moves the elements. Operations that
 * follow the pattern first force it to normal on a non-square matrix, then work on the region it
 * names. Those that replace the contents read the source's pattern first, move the elements, and
 * store the byte last. Where an operand may share this matrix's block, it is copied before the
 * first write. The diagonal, symmetrising and trace members go through temporary vector views of
 * the matrix's own storage.
 */
#include "matrix/StMatrix.h"

#include "matrix/BaseMatWrapper.h"
#include "matrix/EntryChecks.h"
#include "matrix/FileRecord.h"
#include "matrix/MatlabMatrix.h"
#include "support/FileUtils.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"
#include "support/TypeCode.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>
#include <string>

namespace {

// A flat range with an open end, closed at the last of n positions. For
// n = 0 it stays open, and the view refuses it.
Range explicitRange(const Range& rng, int n)
{
  // With n = 5, an open range from 2 becomes 2..4. With n = 0 the computed end is -1, which is
  // itself the mark of an open end.
  if (rng.getStatus() == Range::statFlat && rng.isOpen())
    return Range(rng.getStart(), n - 1, 1);
  return rng;
}

// Relative difference of two corresponding elements: the larger of
// |(b - a)/a| and |(a - b)/b|, a zero denominator contributing 0. Unequal
// values that give no number (a NaN, or infinities of opposite sign) count
// as infinitely far apart, so that a NaN never hides.
double relDiff(double a, double b)
{
  // Equality is settled first because two equal infinities would give inf - inf, a NaN, and so
  // count as different.
  if (a == b)
    return 0.0;
  const double e1 = a != 0.0 ? std::fabs((b - a) / a) : 0.0;
  const double e2 = b != 0.0 ? std::fabs((a - b) / b) : 0.0;
  // Comparisons with a NaN are false, so without this test a = NaN, b = 0 would give e1 = NaN, e2
  // = 0 and return 0, as if the two agreed.
  if (std::isnan(e1) || std::isnan(e2))
    return std::numeric_limits<double>::infinity();
  return e1 > e2 ? e1 : e2;
}

// The numeric vector behind a view that a structured matrix hands out:
// its vector factory makes every row, column and diagonal view an StVector.
StVector* asStVector(BaseVector<double>* v)
{
  // The cast is unchecked and holds only while newEmptyVector() returns an StVector; another
  // vector type there would make each use of the result undefined.
  return static_cast<StVector*>(v);
}

} // namespace

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteAssignNullSource{SrcName::StMatrix, 328};
constexpr ThrowSite siteAssignNullElement{SrcName::StMatrix, 338};
constexpr ThrowSite siteBadPattern{SrcName::StMatrix, 396};
constexpr ThrowSite siteNeedSquare{SrcName::StMatrix, 398};
constexpr ThrowSite siteCopyStale{SrcName::StMatrix, 168};
constexpr ThrowSite siteAddsmulSizes{SrcName::StMatrix, 796};
constexpr ThrowSite siteAddsmulPatterns{SrcName::StMatrix, 799};
constexpr ThrowSite siteDiagPattern{SrcName::StMatrix, 928};
constexpr ThrowSite siteSymmAutoDiag{SrcName::StMatrix, 1048};
constexpr ThrowSite siteMaxRelDiffSize{SrcName::StMatrix, 1082};
constexpr ThrowSite siteSymmAutoPattern{SrcName::StMatrix, 1742};
constexpr ThrowSite siteSymmAutoStale{SrcName::StMatrix, 1743};
constexpr ThrowSite siteSymStale{SrcName::StMatrix, 1767};
constexpr ThrowSite siteSymSquare{SrcName::StMatrix, 1769};

} // namespace

// ------------------------------------------------------------ construction

StMatrix::StMatrix() : strctPatt(MatStrct::normal)
{
  setDefValues();
}

StMatrix::StMatrix(const StMatrix& a)
  : BaseMatrix<double>(a), strctPatt(a.getStrctPatt())
{
}

StMatrix::~StMatrix() {}

void StMatrix::setDefValues()
{
  // The constructor calls this too, and there the call binds to this version even for a derived
  // class, whose own defaults are not yet reachable.
  buffIncr = defBuffIncr;
  growDouble = true;
  setDefFillValue(0.0);
}

StMatrix* StMatrix::copy() const
{
  // Refused before anything is allocated.
  requireCurrent(siteCopyStale, *this);
  return new StMatrix(*this);
}

StMatrix* StMatrix::newEmpty() const
{
  return new StMatrix();
}

StVector* StMatrix::newEmptyVector() const
{
  return new StVector();
}

// ---------------------------------------------------------------- pattern

void StMatrix::resetIfNotSquare() const
{
  // The reset is permanent: a lower matrix that is read while 3 x 2 stays normal even if it later
  // becomes square again.
  if (rows != cols)
    strctPatt = MatStrct::normal;
}

unsigned char StMatrix::getStrctPatt() const
{
  resetIfNotSquare();
  return strctPatt;
}

void StMatrix::setStrctPatt(unsigned char p) const
{
  // Both tests come before the store, so a refused call leaves the old pattern. Normal is accepted
  // for every shape.
  if (p > MatStrct::last)
    CORVASH_THROW_AT(InvalidParameterException, "spatt", siteBadPattern);
  if (p != MatStrct::normal && rows != cols)
    CORVASH_THROW_AT(InvalidParameterException, "Need square matrix",
                     siteNeedSquare);
  strctPatt = p;
}

// ------------------------------------------------------------- assignment

void StMatrix::assignVirtual(const TempMatMethods* src)
{
  if (src == nullptr)
    CORVASH_THROW_AT(InternalException, "", siteAssignNullSource);
  if (const BaseMatrix<double>* mat =
        dynamic_cast<const BaseMatrix<double>*>(src)) {
    // The pattern is read before the copy and stored after it, so a copy that throws leaves the
    // old byte. The copy itself asks for the whole matrix, not just the pattern's region.
    const unsigned char p = mat->getStrctPatt();
    assignInt(*mat, MatStrct::normal);
    strctPatt = p;
    return;
  }
  if (const BaseVector<double>* vec =
        dynamic_cast<const BaseVector<double>*>(src)) {
    assignInt(*vec);
    strctPatt = MatStrct::normal;
    return;
  }
  throw InternalException("", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::assignVirtual(const TempMatMethods_AssignElement_Generic* e)
{
  if (e == nullptr)
    CORVASH_THROW_AT(InternalException, "", siteAssignNullElement);
  // The cast succeeds only for a carrier of exactly double; one holding an int, for example, ends
  // in the exception below.
  const TempMatMethods_AssignElement<double>* carrier =
    dynamic_cast<const TempMatMethods_AssignElement<double>*>(e);
  if (carrier == nullptr)
    throw InternalException("", CORVASH_HERE(SrcName::StMatrix));
  assignInt(carrier->value, MatStrct::normal);
  strctPatt = MatStrct::normal;
}

void StMatrix::assignStrct(const StMatrix& a)
{
  const unsigned char pa = a.getStrctPatt();
  const unsigned char p = getStrctPatt();
  // The pattern here is already reset, so a non-square destination with a leftover triangular byte
  // takes the second path and adopts the source's pattern.
  if (p != MatStrct::normal) {
    assignInt(a, pa, p);
    return;
  }
  assignInt(a, pa);
  strctPatt = pa;
}

void StMatrix::convertWrapped(BaseMatWrapper<double>& w)
{
  // Read before the base call, which takes over the wrapped matrix; afterwards w need not still
  // lead to it.
  const unsigned char p =
    w.mat != nullptr ? w.mat->getStrctPatt() : MatStrct::normal;
  BaseMatrix<double>::convertWrapped(w);
  strctPatt = p;
}

// ------------------------------------------------------------------ views

void StMatrix::maskMatlab(MatlabMatrix& a, const Range& rngR,
                          const Range& rngC)
{
  HostShape host;
  if (!MatlabMatrix::intShape(a.arr, MatlabMatrix::Addressing::block, host))
    throw WrongDimensionException("", CORVASH_HERE(SrcName::StMatrix));
  const int m = host.rows, n = host.cols;
  // checkRange returns true for a range that does not fit. Both ranges are tested against the
  // host's shape before the view is changed.
  if (rngR.checkRange(m) || rngC.checkRange(n))
    throw OutOfRangeException("", CORVASH_HERE(SrcName::StMatrix));
  // m is passed as the leading dimension, so the step between columns is the host's full height
  // even when rngR selects fewer rows. The null argument is the absent watcher.
  reassign(host.data, m, explicitRange(rngR, m), explicitRange(rngC, n),
           nullptr);
}

Handle<StVector> StMatrix::diag() const
{
  // Without the reset, a 3 x 2 matrix with a leftover unit-diagonal byte would be refused although
  // its diagonal is stored.
  resetIfNotSquare();
  if (MatStrct::isUnitDiagonal(strctPatt))
    CORVASH_THROW_AT(WrongStatusException, "Wrong strpatt", siteDiagPattern);
  if (rows == 0 || cols == 0)
    return Handle<StVector>();
  return Handle<StVector>(asStVector(diagInt(0, RangeFull::defR)));
}

// ------------------------------------------------------------------ fills

void StMatrix::fillStrct()
{
  fillStrct(rows, cols, defFill);
}

void StMatrix::fillStrct(int m, int n)
{
  fillStrct(m, n == -1 ? m : n, defFill);
}

void StMatrix::fillStrct(int m, int n, double v)
{
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  resetIfNotSquare();
  // After the reset, a pattern other than normal implies a square matrix, so m equals n in this
  // branch. For lower and n = 4, column 1 sets rows 1 to 3 and leaves row 0 alone.
  if (m == rows && n == cols && strctPatt != MatStrct::normal) {
    for (int j = 0; j < n; ++j) {
      int first, count;
      patternRows(strctPatt, j, n, &first, &count);
      fillRect(first, count, j, 1, v);
    }
    return;
  }
  // This sets every element, also when a square matrix with a triangular pattern changes size. The
  // new shape may not be square, hence the second reset.
  fill(m, n, v);
  resetIfNotSquare();
}

// --------------------------------------------------------------- symmetry

void StMatrix::makeSymm(bool lowerToUpper)
{
  BaseMatrix<double>::makeSymm(lowerToUpper);
  setStrctPatt(MatStrct::normal);
}

void StMatrix::makeSymmAuto()
{
  // Kept in a local because makeSymm() sets the byte to normal, while the direction of the
  // mirroring depends on the old value.
  const unsigned char p = getStrctPatt();
  if (p == MatStrct::normal)
    CORVASH_THROW_AT(WrongStatusException, "strpatt", siteSymmAutoPattern);
  requireCurrent(siteSymmAutoStale, *this);
  // A unit diagonal is implied, not stored, so its ones must be written before the matrix counts
  // as full. The rows test avoids a diagonal view of an empty matrix, which would be refused.
  if (MatStrct::isUnitDiagonal(p) && rows > 0) {
    Handle<BaseVector<double>> d(diagInt(0, RangeFull::defR));
    d->fill(d->n, 1.0);
  }
  makeSymm(p == MatStrct::lower || p == MatStrct::lowNDg);
}

void StMatrix::makeSymmAuto(const StVector& d)
{
  if (d.n != rows)
    CORVASH_THROW_AT(DimMismatchException, "dvec", siteSymmAutoDiag);
  // Read without the reset: a non-square matrix with a leftover unit-diagonal byte gets past this
  // test, but makeSymmAuto() below refuses it before any element is written. For upper and lower
  // the stored diagonal stays, and d serves only for the length check.
  const unsigned char p = strctPatt;
  if (!MatStrct::isUnitDiagonal(p)) {
    makeSymmAuto();
    return;
  }
  // d may view this very matrix (its diagonal, say), which the
  // symmetrisation overwrites.
  Handle<const StVector> src(&d, false);
  // A shared watcher means a shared block, so the values of d are saved in a separate vector
  // first.
  if (d.buffWatch != nullptr && d.buffWatch == buffWatch)
    src.changeRep(new StVector(d));
  makeSymmAuto();
  if (rows > 0) {
    Handle<BaseVector<double>> dg(diagInt(0, RangeFull::defR));
    // This must follow makeSymmAuto(), which has just put 1.0 on the diagonal.
    dg->assignInt(*src);
  }
}

void StMatrix::sym()
{
  requireCurrent(siteSymStale, *this);
  // This return precedes the square test, so a 0 x 3 matrix is accepted and left as it is.
  if (rows == 0)
    return;
  if (rows != cols)
    CORVASH_THROW_AT(WrongDimensionException, "Must be square", siteSymSquare);
  // Each step averages the part of row j right of the diagonal with the part of column j below it.
  // With A(0,1) = 2 and A(1,0) = 4, the row element becomes 6, then 3, and is copied to the
  // column. The last column has nothing beyond its diagonal, so the loop stops before it.
  for (int j = 0; j + 1 < cols; ++j) {
    const Range rest(j + 1, -1, 1);
    Handle<StVector> rowPart(asStVector(subrvalInt(j, rest)));
    Handle<StVector> colPart(asStVector(subrvalInt(rest, j)));
    rowPart->addprod(1.0, *colPart);
    rowPart->prod(0.5);
    colPart->assignInt(*rowPart);
  }
}

// --------------------------------------------- forwarding and reductions

void StMatrix::mul(const StMatrix& A, const StMatrix& B, double a, double b)
{
  mul(A, false, B, false, a, b);
}

void StMatrix::addsmul(const StMatrix& P, const StMatrix& Q, double a)
{
  if (P.rows != Q.rows || P.cols != Q.cols)
    CORVASH_THROW_AT(DimMismatchException, "", siteAddsmulSizes);
  const unsigned char p = P.getStrctPatt();
  if (p != Q.getStrctPatt())
    CORVASH_THROW_AT(WrongStatusException, "amat/bmat.strpatt",
                     siteAddsmulPatterns);
  // Copying P first would overwrite a Q that lies in this matrix's block.
  Handle<const StMatrix> q(&Q, false);
  // The copy constructor keeps Q's pattern, so the final addsmul still sees two equal patterns.
  if (Q.buffWatch != nullptr && Q.buffWatch == buffWatch)
    q.changeRep(new StMatrix(Q));
  assignInt(P, p);
  strctPatt = p;
  addsmul(*q, a);
}

void StMatrix::addsmul(const StMatrix& B, double a, double b)
{
  const unsigned char p = B.getStrctPatt();
  assignInt(B, p);
  // The byte must be set before the next call, which adds only over the region of this matrix's
  // current pattern.
  strctPatt = p;
  addsmul(a, b);
}

double StMatrix::trace() const
{
  resetIfNotSquare();
  // The implied ones add up to the order, so a 4 x 4 matrix gives 4.0 without its stored diagonal
  // being read.
  if (MatStrct::isUnitDiagonal(strctPatt))
    return static_cast<double>(cols);
  // A matrix without elements is refused by the diagonal view itself.
  const Handle<StVector> dg(asStVector(diagInt(0, RangeFull::defR)));
  return dg->sum();
}

StVector StMatrix::sum(bool perColumn) const
{
  StVector out;
  sum(out, perColumn, false);
  return out;
}

double StMatrix::maxRelDiff(const BaseMatrix<double>& B, int* pos) const
{
  if (B.rows != rows || B.cols != cols)
    CORVASH_THROW_AT(WrongDimensionException, "", siteMaxRelDiffSize);
  resetIfNotSquare();
  double best = 0.0;
  int bestPos = -1;
  for (int j = 0; j < cols; ++j) {
    int first, count;
    // Only this matrix's pattern selects the elements; B's pattern is not consulted.
    patternRows(strctPatt, j, rows, &first, &count);
    for (int r = first; r < first + count; ++r) {
      const double e = relDiff(get(r, j), B.get(r, j));
      // The strict comparison keeps the first position, in column-major order, among equal maxima,
      // and never records a difference of 0. With 4 rows, element (2, 1) is position 6.
      if (e > best) {
        best = e;
        bestPos = r + j * rows;
      }
    }
  }
  if (pos != nullptr)
    *pos = bestPos;
  return best;
}

// ------------------------------------------------------------ file records

void StMatrix::load(std::ifstream& is, bool nested)
{
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  // A nested record starts behind its tag, so it goes straight to the base reader, as does a
  // "@BaseMatrix" record once its tag has been read below.
  if (nested) {
    BaseMatrix<double>::load(is, true);
    return;
  }
  ArrayHandle<std::string> tags(2);
  tags.rep[0] = "@BaseMatrix";
  tags.rep[1] = "@StMatrix";
  int which = -1;
  FileUtils::loadHeaderMulti(is, tags, which, true);
  if (which == 0)
    BaseMatrix<double>::load(is, true);
  else
    loadStMatrixRecord(is);
}

// Version 1 is the "@BaseMatrix" body behind its own type-code check;
// version 0 holds rows, cols and the elements row by row, without a byte
// size.
void StMatrix::loadStMatrixRecord(std::ifstream& is)
{
  const int version = FileRecord::loadInt32(is);
  if (version == 1) {
    // The type code is consumed here, so loadInt starts at the matrix body that follows it.
    if (FileRecord::loadInt32(is) != getTypeCode(double()))
      throw FileFormatException("StMatrix: Type code must be double");
    loadInt(is, true);
    return;
  }
  if (version != 0)
    throw FileFormatException("Unknown FF version number");
  const int m = FileRecord::loadInt32(is);
  const int n = FileRecord::loadInt32(is);
  // Sizes from a file are untrusted: they must describe an int-sized block
  // before anything is allocated for them.
  if (m < 0 || n < 0 ||
      static_cast<long long>(m) * n > static_cast<long long>(INT_MAX))
    throw FileFormatException("Error in file format");
  // A view is asked for the size before any element is read; an owner is resized only afterwards,
  // so it keeps its old contents if the reading throws.
  if (isMask())
    ensureCapacity(m, n, false);
  // The product fits an int because of the test above, which multiplies in long long: 50000 x
  // 50000 is refused there instead of overflowing.
  const int count = m * n;
  ArrayHandle<double> elems;
  if (count > 0)
    elems = FileRecord::loadElems<double>(is, count, 8);
  // The file runs row by row, so with n = 3 element (1, 2) comes from index 1 * 3 + 2 = 5. For an
  // empty matrix nothing was read and the loops do not run.
  ensureCapacity(m, n, false);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j)
      set(i, j, elems.rep[static_cast<std::size_t>(i) * n + j]);
}

// The empty handle and the empty list of structured matrices, which stand
// for "none" in parameters, are constructed with the library's statics.
template class HandleZero<StMatrix>;
template class ArrayHandleZero<StMatrix*>;
