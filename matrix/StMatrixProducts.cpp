// Matrix-vector and matrix-matrix products, triangular solves and rank
// updates of StMatrix through BLAS.
//
// Every member checks patterns, binds its operands (OperandBinder: stale
// views, memory shared with the written operand, linear records, write
// back), checks sizes and hands the records to BLAS or to the FastUtils
// kernels. Owners and block views are used in place, index views as packed
// copies.
//
// A read operand that shares memory with the written one is copied first:
// BLAS gives no result for overlapping arguments, and sizing the result
// (zero fill, resize) would destroy the input before it is read. The
// matrix-vector paths put the written vector aside instead, so that they
// never copy a matrix. The test compares address ranges, so a view of a
// distinct part of the same block may be copied needlessly, which costs
// time but never changes a result.

#include "matrix/StMatrix.h"

#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/BlasOptions.h"
#include "matrix/EntryChecks.h"
#include "matrix/FastUtils.h"
#include "matrix/OperandBinder.h"
#include "matrix/TriangularSolve.h"
#include "support/Handle.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteBacksubstPattern{SrcName::StMatrix, 257};
constexpr ThrowSite siteBacksubstLength{SrcName::StMatrix, 260};

typedef BaseLinVec<double> VecRec;
typedef BaseLinMat<double> MatRec;

// ------------------------------------------------------------ kernels

// cblas_dscal does nothing for a negative stride. Scaling does not depend
// on the order of the elements, so the run (given, as the records hold it,
// by its lowest address) is passed with the magnitude of its stride.
void scaleRun(double* lowest, int n, int stride, double s)
{
  cblas_dscal(n, s, lowest, stride < 0 ? -stride : stride);
}

// cblas_dtrmv and cblas_dtrsv, resp. cblas_dtrmm and cblas_dtrsm, take the
// same arguments: one call site serves product and solve.
typedef decltype(&cblas_dtrsv) TriVecRoutine;
typedef decltype(&cblas_dtrsm) TriMatRoutine;
// x := op(T)*x or op(T)^-1*x on the records.
typedef void (*TriVecApply)(const MatRec& t, VecRec& x, bool trans);

// x := op(T)*x or op(T)^-1*x, T given by its record's pattern.
void triangularVec(TriVecRoutine routine, const MatRec& t, VecRec& x,
                   bool trans)
{
  routine(CblasColMajor, BlasOptions::uplo(t.strpatt),
          BlasOptions::trans(trans), BlasOptions::diag(t.strpatt), t.cols,
          t.buff.rep, t.ld, x.buff.rep, x.step);
}

// x := op(T)*x.
void multiplyVec(const MatRec& t, VecRec& x, bool trans)
{
  triangularVec(cblas_dtrmv, t, x, trans);
}

// x := op(T)^-1*x: TriangularSolve for a lower T, not transposed, and a
// contiguous x (the EP engine's solves), where it takes 0.6–0.95× dtrsv's
// time at orders 100 to 2000 and 0.3–0.7× below; BLAS for the rest.
void solveVec(const MatRec& t, VecRec& x, bool trans)
{
  const bool lower =
    t.strpatt == MatStrct::lower || t.strpatt == MatStrct::lowNDg;
  if (lower && !trans && x.step == 1)
    return TriangularSolve::lower(t.buff.rep, t.cols, t.ld,
                                  MatStrct::isUnitDiagonal(t.strpatt),
                                  x.buff.rep);
  triangularVec(cblas_dtrsv, t, x, trans);
}

// B := a*op(T)*B, a*B*op(T) or the same with op(T)^-1.
void triangularMat(TriMatRoutine routine, const MatRec& t, MatRec& b,
                   bool left, bool trans, double a)
{
  routine(CblasColMajor, BlasOptions::side(left), BlasOptions::uplo(t.strpatt),
          BlasOptions::trans(trans), BlasOptions::diag(t.strpatt), b.rows,
          b.cols, a, t.buff.rep, t.ld, b.buff.rep, b.ld);
}

// ----------------------------------------------------- operand checks

#define HERE CORVASH_SITE(SrcName::StMatrix)

// The pattern checks of the triangular operations with a matrix operand.
void checkTriangularPair(const StMatrix& t, const StMatrix& b)
{
  requirePattern(t.getStrctPatt(), PatternNeed::triangular, "strpatt", HERE);
  requirePattern(b.getStrctPatt(), PatternNeed::normal, "amat.strpatt", HERE);
}

// A result that keeps its elements (b != 0) in a symmetric product must
// hold a stored triangle.
void checkSymmetricTarget(const StMatrix& c, bool keep)
{
  if (keep)
    requirePattern(c.getStrctPatt(), PatternNeed::stored, "strpatt", HERE);
}

// The entry of C := a*op(A)*(...)' + b*C with one normal operand A: C's
// pattern (keep: b != 0), A's, then the binding of C and A.
const StMatrix& bindSymmetric(OperandBinder& op, StMatrix& c,
                              const StMatrix& A, bool keep)
{
  checkSymmetricTarget(c, keep);
  requirePattern(A.getStrctPatt(), PatternNeed::normal, "amat.strpatt", HERE);
  op.writes(c);
  return op.reads(A);
}

// The inner dimension of C := a*op(A)*op(A)' + b*C (or of a product of
// that shape), once C has its order n, op(A)'s row count. A C that keeps its
// elements (keep) must have n columns, else WrongDimensionException(msg).
// Otherwise C becomes n x n with pattern upper when it was upper (read
// before the resize), else lower; a matrix of another size is refilled
// with the default fill value, so that also the triangle the product
// leaves alone holds defined values (the stored triangle needs no fill, as
// the product overwrites all of it).
int takeSymmetricShape(StMatrix& c, const StMatrix& A, bool trans, bool keep,
                       const char* msg)
{
  const int n = trans ? A.cols : A.rows;
  if (keep && c.cols != n)
    throw WrongDimensionException(msg, CORVASH_HERE(SrcName::StMatrix));
  if (!keep) {
    const unsigned char p =
      c.getStrctPatt() == MatStrct::upper ? MatStrct::upper : MatStrct::lower;
    c.ensureSize(n, n);
    c.strctPatt = p;
  }
  return trans ? A.rows : A.cols;
}

// A factor as cblas_dsymm takes its general operand: m itself, or, held by
// hold, the full matrix of its stored triangle (pattern p symmetric) or
// its transpose (t).
const StMatrix& generalFactor(const StMatrix& m, unsigned char p, bool t,
                              Handle<StMatrix>& hold)
{
  if (!MatStrct::isTriangle(p) && !t)
    return m;
  hold.changeRep(new StMatrix());
  if (MatStrct::isTriangle(p)) {
    hold->assignStrct(m);
    hold->makeSymm(p == MatStrct::lower);
  } else {
    hold->trans(m);
  }
  return *hold;
}

// ------------------------------------------- triangular product or solve

// x := op(T)*x or op(T)^-1*x (apply): the pattern check (text and site
// given), the binding (x aside when it shares T's memory) and the length
// check at lenAt.
void applyTriangularVec(TriVecApply apply, const StMatrix& t, StVector& x0,
                        bool trans, const char* pattMsg,
                        const ThrowSite& pattAt, const ThrowSite& lenAt)
{
  requirePattern(t.getStrctPatt(), PatternNeed::triangular, pattMsg, pattAt);
  OperandBinder op(HERE);
  op.reads(t);
  StVector& x = op.writesAside(x0, true);
  if (x.n != t.cols)
    CORVASH_THROW_AT(DimMismatchException, "avec", lenAt);
  const MatRec& tr = op.record(t, t.strctPatt);
  apply(tr, op.recordWritten(x), trans);
  op.commit();
}

// B := a*op(T)*B, a*B*op(T) or the same with op(T)^-1 (routine), with the
// checks product and solve share; dimMsg is the text of a size mismatch.
void applyTriangularMat(TriMatRoutine routine, const StMatrix& t0, StMatrix& B,
                        bool left, bool trans, double a, const char* dimMsg)
{
  checkTriangularPair(t0, B);
  OperandBinder op(HERE);
  op.writes(B);
  const StMatrix& t = op.reads(t0);
  if ((left ? B.rows : B.cols) != t.cols)
    throw DimMismatchException(dimMsg, CORVASH_HERE(SrcName::StMatrix));
  const MatRec& tr = op.record(t, t.strctPatt);
  triangularMat(routine, tr, op.recordWritten(B, MatStrct::normal), left,
                trans, a);
  op.commit();
}

// A := A + (update by x and y) through kernel(A, x, y) on the records of
// the pattern's region, once x has xLen elements and y A's column count.
template <class K>
void rankUpdate(StMatrix& A, const StVector& x0, const StVector& y0, int xLen,
                const K& kernel)
{
  OperandBinder op(HERE);
  op.writes(A);
  const StVector& x = op.reads(x0);
  const StVector& y = op.reads(y0);
  if (x.n != xLen || y.n != A.cols)
    throw DimMismatchException("bvec,cvec", CORVASH_HERE(SrcName::StMatrix));
  MatRec& ar = op.recordWritten(A, A.strctPatt);
  const VecRec& xr = op.record(x);
  kernel(ar, xr, op.record(y));
  op.commit();
}

} // namespace

// ===================================================== matrix and vector

void StMatrix::mulVec(StVector& y0, const StVector& x0, bool trans, double a,
                      double b) const
{
  resetIfNotSquare();
  requirePattern(strctPatt, PatternNeed::diagonal, "strpatt", HERE);
  // A NaN counts as not 0: it must reach y.
  const bool keepY = b != 0.0;
  OperandBinder op(HERE);
  op.reads(*this);
  const StVector& x = op.reads(x0);
  StVector& y = op.writesAside(y0, keepY);
  const int inLen = trans ? rows : cols;
  const int outLen = trans ? cols : rows;
  if (x.n != inLen)
    throw DimMismatchException("bvec", CORVASH_HERE(SrcName::StMatrix));
  if (keepY && y.n != outLen)
    throw DimMismatchException("avec", CORVASH_HERE(SrcName::StMatrix));
  const bool listed =
    maskStat == statMaskIndex && strctPatt == MatStrct::normal;
  // With b = 0 BLAS overwrites y without reading it, so y needs zeros only
  // for the own loops; a y of another length is sized here in any case.
  if (!keepY && (listed || y.n != outLen))
    y.fill(outLen, 0.0);
  VecRec& yr = op.recordWritten(y);
  const VecRec& xr = op.record(x);
  if (listed) {
    // Used where it lies: each column is a run picked through the row
    // list, which the kernels take directly.
    const int* rowList = rowIndex.rep;
    if (keepY)
      scaleRun(yr.buff.rep, outLen, yr.step, b);
    for (int j = 0; j < cols; ++j) {
      if (trans)
        yr[j] += a * FastUtils::inner(colBase(j), xr.buff.rep, rows, 1,
                                      xr.step, rowList, nullptr);
      else
        FastUtils::addsmul(yr.buff.rep, colBase(j), a * xr[j], rows, yr.step,
                           1, nullptr, rowList);
    }
  } else {
    const MatRec& ar = op.record(*this, strctPatt);
    if (MatStrct::isTriangle(ar.strpatt))
      cblas_dsymv(CblasColMajor, BlasOptions::uplo(ar.strpatt), ar.cols, a,
                  ar.buff.rep, ar.ld, xr.buff.rep, xr.step, b, yr.buff.rep,
                  yr.step);
    else
      cblas_dgemv(CblasColMajor, BlasOptions::trans(trans), ar.rows, ar.cols,
                  a, ar.buff.rep, ar.ld, xr.buff.rep, xr.step, b, yr.buff.rep,
                  yr.step);
  }
  op.commit();
}

void StMatrix::triMulVec(StVector& x, bool trans) const
{
  applyTriangularVec(multiplyVec, *this, x, trans,
                     "Need triangular matrix pattern", HERE, HERE);
}

void StMatrix::backsubst(StVector& x, bool trans) const
{
  applyTriangularVec(solveVec, *this, x, trans, "strpatt",
                     siteBacksubstPattern, siteBacksubstLength);
}

void StMatrix::backsubst(StVector& x0, const StVector& d0, bool trans) const
{
  resetIfNotSquare();
  requirePattern(strctPatt, PatternNeed::triangular, "strpatt", HERE);
  OperandBinder op(HERE);
  op.reads(*this);
  const StVector& d = op.reads(d0);
  StVector& x = op.writesAside(x0, true);
  if (x.n != cols || d.n != cols)
    throw DimMismatchException("avec,dvec", CORVASH_HERE(SrcName::StMatrix));
  const MatRec& ar = op.record(*this, strctPatt);
  VecRec& xr = op.recordWritten(x);
  const StVector::Operand dv(d, false);
  // (D*T)^-1 = T^-1 * D^-1, and its transpose D^-1 * T'^-1.
  if (!trans)
    FastUtils::div(xr.buff.rep, dv.ptr, cols, xr.step, dv.inc, nullptr,
                   dv.list);
  solveVec(ar, xr, trans);
  if (trans)
    FastUtils::div(xr.buff.rep, dv.ptr, cols, xr.step, dv.inc, nullptr,
                   dv.list);
  op.commit();
}

void StMatrix::rankOne(const StVector& x0, double a)
{
  resetIfNotSquare();
  requirePattern(strctPatt, PatternNeed::diagonal, "strpatt", HERE);
  requireSquare(*this, "Must be square", HERE);
  OperandBinder op(HERE);
  op.writes(*this);
  const StVector& x = op.reads(x0);
  if (x.n != cols)
    throw DimMismatchException("bvec", CORVASH_HERE(SrcName::StMatrix));
  MatRec& ar = op.recordWritten(*this, strctPatt);
  const VecRec& xr = op.record(x);
  if (MatStrct::isTriangle(ar.strpatt))
    cblas_dsyr(CblasColMajor, BlasOptions::uplo(ar.strpatt), ar.cols, a,
               xr.buff.rep, xr.step, ar.buff.rep, ar.ld);
  else
    cblas_dger(CblasColMajor, ar.rows, ar.cols, a, xr.buff.rep, xr.step,
               xr.buff.rep, xr.step, ar.buff.rep, ar.ld);
  op.commit();
}

void StMatrix::rankOne(const StVector& x, double a, const StVector& y)
{
  resetIfNotSquare();
  requirePattern(strctPatt, PatternNeed::normal, "strpatt", HERE);
  rankUpdate(*this, x, y, rows,
             [a](MatRec& ar, const VecRec& xr, const VecRec& yr) {
               cblas_dger(CblasColMajor, ar.rows, ar.cols, a, xr.buff.rep,
                          xr.step, yr.buff.rep, yr.step, ar.buff.rep, ar.ld);
             });
}

void StMatrix::addVec(const StVector& v0, double a, bool toCols)
{
  OperandBinder op(HERE);
  op.writes(*this);
  // A v within this matrix (one of its rows, say) would change while it
  // is added.
  const StVector& v = op.reads(v0);
  resetIfNotSquare();
  requirePattern(strctPatt, PatternNeed::normal, "strpatt", HERE);
  if (v.n != (toCols ? rows : cols))
    throw WrongDimensionException("", CORVASH_HERE(SrcName::StMatrix));
  if (rows == 0 || cols == 0)
    return;
  const int count = toCols ? cols : rows;
  for (int k = 0; k < count; ++k) {
    Handle<BaseVector<double>> line(toCols ? sublvalInt(RangeFull::defR, k)
                                           : sublvalInt(k, RangeFull::defR));
    static_cast<StVector&>(*line).addprod(a, v);
  }
}

void StMatrix::symRankTwo(const StVector& x, const StVector& y, double a)
{
  resetIfNotSquare();
  requirePattern(strctPatt, PatternNeed::stored, "strpatt", HERE);
  rankUpdate(*this, x, y, cols,
             [a](MatRec& ar, const VecRec& xr, const VecRec& yr) {
               cblas_dsyr2(CblasColMajor, BlasOptions::uplo(ar.strpatt),
                           ar.cols, a, xr.buff.rep, xr.step, yr.buff.rep,
                           yr.step, ar.buff.rep, ar.ld);
             });
}

// ===================================================== matrix and matrix

void StMatrix::backsubst(StMatrix& B, bool left, bool trans, double a) const
{
  applyTriangularMat(cblas_dtrsm, *this, B, left, trans, a, "amat");
}

void StMatrix::backsubst(StMatrix& B, const StVector& d0, bool left,
                         bool trans) const
{
  checkTriangularPair(*this, B);
  OperandBinder op(HERE);
  op.writes(B);
  const StMatrix& t = op.reads(*this);
  const StVector& d = op.reads(d0);
  if ((left ? B.rows : B.cols) != cols)
    throw DimMismatchException("amat");
  if (d.n != cols)
    throw DimMismatchException("dvec");
  const MatRec& tr = op.record(t, t.strctPatt);
  MatRec& br = op.recordWritten(B, MatStrct::normal);
  const VecRec& dr = op.record(d);
  // (D*T)^-1 = T^-1 * D^-1 and ((D*T)')^-1 = D^-1 * T'^-1: D^-1 acts next
  // to B first exactly when it stands on B's side of op(T)^-1.
  const bool solveFirst = left == trans;
  if (!solveFirst)
    FastUtils::mulDiag(br, dr, br, true, left, false);
  triangularMat(cblas_dtrsm, tr, br, left, trans, 1.0);
  if (solveFirst)
    FastUtils::mulDiag(br, dr, br, true, left, false);
  op.commit();
}

void StMatrix::mul(const StMatrix& A0, bool tA, const StMatrix& B0, bool tB,
                   double a, double b)
{
  if (this == &A0 || this == &B0)
    throw EqualArgsException("", CORVASH_HERE(SrcName::StMatrix));
  resetIfNotSquare();
  const unsigned char pa = A0.getStrctPatt();
  const unsigned char pb = B0.getStrctPatt();
  const bool keepC = b != 0.0;
  if (keepC)
    requirePattern(strctPatt, PatternNeed::normal, "strpatt", HERE);
  requirePattern(pa, PatternNeed::diagonal, "amat.strpatt", HERE);
  requirePattern(pb, PatternNeed::diagonal, "bmat.strpatt", HERE);
  Handle<StMatrix> hold;
  OperandBinder op(HERE);
  op.writes(*this);
  const StMatrix& A = op.reads(A0);
  const StMatrix& B = op.reads(B0);
  const int m = tA ? A.cols : A.rows;
  const int k = tA ? A.rows : A.cols;
  const int n = tB ? B.rows : B.cols;
  if ((tB ? B.cols : B.rows) != k)
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  if (keepC && (rows != m || cols != n))
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  // With b = 0 BLAS overwrites C without reading it: only a C of another
  // size needs the fill, which sizes it.
  if (!keepC) {
    if (rows != m || cols != n)
      fill(m, n, 0.0);
    strctPatt = MatStrct::normal;
  }
  MatRec& cr = op.recordWritten(*this, MatStrct::normal);
  if (MatStrct::isTriangle(pa) || MatStrct::isTriangle(pb)) {
    // One symmetric factor (A's when both are), stored triangle and side;
    // the other as a general matrix.
    const bool left = MatStrct::isTriangle(pa);
    const MatRec& sr = op.record(left ? A : B, left ? pa : pb);
    const MatRec& gr = op.record(left ? generalFactor(B, pb, tB, hold)
                                      : generalFactor(A, pa, tA, hold),
                                 MatStrct::normal);
    cblas_dsymm(CblasColMajor, BlasOptions::side(left),
                BlasOptions::uplo(sr.strpatt), cr.rows, cr.cols, a,
                sr.buff.rep, sr.ld, gr.buff.rep, gr.ld, b, cr.buff.rep, cr.ld);
  } else {
    const MatRec& ar = op.record(A, MatStrct::normal);
    const MatRec& br = op.record(B, MatStrct::normal);
    cblas_dgemm(CblasColMajor, BlasOptions::trans(tA), BlasOptions::trans(tB),
                cr.rows, cr.cols, k, a, ar.buff.rep, ar.ld, br.buff.rep, br.ld,
                b, cr.buff.rep, cr.ld);
  }
  op.commit();
  strctPatt = MatStrct::normal;
}

void StMatrix::symMul(const StMatrix& A0, bool trans, double a, double b)
{
  const bool keepC = b != 0.0;
  OperandBinder op(HERE);
  const StMatrix& A = bindSymmetric(op, *this, A0, keepC);
  const int k = takeSymmetricShape(*this, A, trans, keepC, "amat");
  MatRec& cr = op.recordWritten(*this, strctPatt);
  const MatRec& ar = op.record(A, MatStrct::normal);
  cblas_dsyrk(CblasColMajor, BlasOptions::uplo(cr.strpatt),
              BlasOptions::trans(trans), cr.cols, k, a, ar.buff.rep, ar.ld, b,
              cr.buff.rep, cr.ld);
  op.commit();
}

void StMatrix::symMulDiag(const StMatrix& A0, bool trans, const StVector& d0,
                          double a, double b)
{
  const bool keepC = b != 0.0;
  OperandBinder op(HERE);
  const StMatrix& A = bindSymmetric(op, *this, A0, keepC);
  const StVector& d = op.reads(d0);
  if (d.n != (trans ? A.rows : A.cols))
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  const int k = takeSymmetricShape(*this, A, trans, keepC, "");
  const int n = cols;
  const MatRec& ar = op.record(A, MatStrct::normal);
  MatRec& cr = op.recordWritten(*this, strctPatt);
  // op(A) diag(d) op(A)' = P+ P+' − P− P−', with P± op(A) whose column l
  // is scaled by sqrt|d_l| where d_l has that sign (and zeroed elsewhere;
  // a NaN weight counts as positive, so that it reaches C): one dsyrk for
  // each sign present. Measured against the loop of inner products this
  // replaces: 0.43–0.63× the time for 64 × n panels (n = 250 to 2000), and
  // the engine's degenerate rebuild (order 200, k = 2000) went from 19 to 4
  // ms with it and faster checks of its inputs (see bench/README.md). The
  // price is one more rounding of each weight (relative 2^-53 in
  // sqrt|d_l|). P holds op(A)'s storage shape:
  // A's rows (trans) or columns (not trans) scaled.
  const int pRows = trans ? k : n;
  std::vector<double> P(static_cast<std::size_t>(n) * k);
  std::vector<double> w(static_cast<std::size_t>(k));
  bool anyNegative = false;
  for (int l = 0; l < k; ++l)
    anyNegative = anyNegative || d[l] < 0.0;
  const std::ptrdiff_t lda = ar.ld;
  bool first = true;
  for (const bool negative : {false, true}) {
    if (negative && !anyNegative)
      break;
    for (int l = 0; l < k; ++l)
      w[static_cast<std::size_t>(l)] =
        (d[l] < 0.0) == negative ? std::sqrt(std::fabs(d[l])) : 0.0;
    const int pCols = trans ? n : k;
    for (int c = 0; c < pCols; ++c) {
      const double* from = ar.buff.rep + c * lda;
      double* to = P.data() + std::ptrdiff_t(c) * pRows;
      if (trans)
        for (int l = 0; l < k; ++l)
          to[l] = from[l] * w[static_cast<std::size_t>(l)];
      else
        FastUtils::smul(to, from, w[static_cast<std::size_t>(c)], pRows, 1, 1);
    }
    cblas_dsyrk(CblasColMajor, BlasOptions::uplo(cr.strpatt),
                BlasOptions::trans(trans), n, k, negative ? -a : a, P.data(),
                std::max(pRows, 1), first ? b : 1.0, cr.buff.rep, cr.ld);
    first = false;
  }
  op.commit();
}

void StMatrix::symMul(const StMatrix& A0, bool trans, const StMatrix& B0,
                      double a, double b)
{
  const bool keepC = b != 0.0;
  checkSymmetricTarget(*this, keepC);
  if (A0.getStrctPatt() != MatStrct::normal ||
      B0.getStrctPatt() != MatStrct::normal)
    throw WrongStatusException("amat/bmat.strpatt",
                               CORVASH_HERE(SrcName::StMatrix));
  OperandBinder op(HERE);
  op.writes(*this);
  const StMatrix& A = op.reads(A0);
  const StMatrix& B = op.reads(B0);
  if (A.rows != B.rows || A.cols != B.cols)
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  const int k = takeSymmetricShape(*this, A, trans, keepC, "amat");
  MatRec& cr = op.recordWritten(*this, strctPatt);
  const MatRec& ar = op.record(A, MatStrct::normal);
  const MatRec& br = op.record(B, MatStrct::normal);
  cblas_dsyr2k(CblasColMajor, BlasOptions::uplo(cr.strpatt),
               BlasOptions::trans(trans), cr.cols, k, a, ar.buff.rep, ar.ld,
               br.buff.rep, br.ld, b, cr.buff.rep, cr.ld);
  op.commit();
}

void StMatrix::triMul(StMatrix& B, bool trans, bool left, double a) const
{
  applyTriangularMat(cblas_dtrmm, *this, B, left, trans, a, "");
}
