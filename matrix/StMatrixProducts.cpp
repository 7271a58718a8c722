// Matrix-vector and matrix-matrix products, triangular solves and rank
// updates of StMatrix through BLAS.
//
// Every member first checks patterns, stale views and sizes, then takes the
// linear records of its operands (owners and block views in place, index
// views as packed copies) and hands them to BLAS or to the FastUtils
// kernels.
//
// A written operand may share memory with one that is read: BLAS gives no
// result for overlapping arguments, and sizing the result (zero fill,
// resize) would destroy the input before it is read. Such calls run on a
// private copy instead: of the written vector, which then receives the
// result, on the matrix-vector paths (so that these never copy a matrix);
// of the read operand on the matrix-matrix paths. The test compares address
// ranges, so a view of a distinct part of the same block may be copied
// needlessly, which costs time but never changes a result.

#include "matrix/StMatrix.h"

#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/BlasOptions.h"
#include "matrix/FastUtils.h"
#include "support/Handle.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cblas.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

typedef BaseVector<double> BVec;
typedef BaseMatrix<double> BMat;
typedef BaseLinVec<double> VecRec;
typedef BaseLinMat<double> MatRec;

// ------------------------------------------------------ shared memory

// The byte range [lo, hi) spanned by a container's elements.
class Footprint
{
public:
  explicit Footprint(const BVec& v) : lo(0), hi(0)
  {
    if (v.n == 0)
      return;
    if (v.maskStat == BVec::statMaskIndex) {
      const std::pair<int, int> e = extremes(v.index.rep, v.n);
      cover(v.buff + e.first, v.buff + e.second);
      return;
    }
    const double* last = v.buff + static_cast<std::ptrdiff_t>(v.n - 1) * v.step;
    cover(v.buff, last);
  }

  explicit Footprint(const BMat& a) : lo(0), hi(0)
  {
    if (a.rows == 0 || a.cols == 0)
      return;
    const std::pair<int, int> r = extremes(a.rowIndex.rep, a.rows);
    const std::pair<int, int> c = extremes(a.colIndex.rep, a.cols);
    const std::ptrdiff_t ld = a.ld;
    cover(a.buff + r.first + c.first * ld, a.buff + r.second + c.second * ld);
  }

  bool meets(const Footprint& o) const
  {
    return lo < hi && o.lo < o.hi && lo < o.hi && o.lo < hi;
  }

private:
  // Smallest and largest of n positions: of the list, or 0 and n - 1.
  static std::pair<int, int> extremes(const int* list, int n)
  {
    if (list == nullptr)
      return std::make_pair(0, n - 1);
    const auto mm = std::minmax_element(list, list + n);
    return std::make_pair(*mm.first, *mm.second);
  }

  void cover(const double* a, const double* b)
  {
    const std::uintptr_t pa = reinterpret_cast<std::uintptr_t>(a);
    const std::uintptr_t pb = reinterpret_cast<std::uintptr_t>(b);
    lo = std::min(pa, pb);
    hi = std::max(pa, pb) + sizeof(double);
  }

  std::uintptr_t lo, hi;
};

template <class P, class Q>
bool shareMemory(const P& p, const Q& q)
{
  return Footprint(p).meets(Footprint(q));
}

// For a written vector y that shares memory with a read operand: compute
// runs on a private owner that starts as a copy of y (keep) or empty, and
// y then receives its elements, taking its length as the operation would
// (an owner is sized, a view of another length refused).
template <class F>
void computeAside(StVector& y, bool keep, const F& compute)
{
  StVector t;
  if (keep)
    t.assignInt(y);
  compute(t);
  if (y.n != t.n)
    y.fill(t.n, 0.0);
  y.assignInt(t);
}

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

// x := op(T)*x or op(T)^-1*x, T given by its record's pattern.
void triangularVec(TriVecRoutine routine, const MatRec& t, VecRec& x,
                   bool trans)
{
  routine(CblasColMajor, BlasOptions::uplo(t.strpatt),
          BlasOptions::trans(trans), BlasOptions::diag(t.strpatt), t.cols,
          t.buff.rep, t.ld, x.buff.rep, x.step);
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

// The pattern checks of the triangular operations with a matrix operand.
void checkTriangularPair(const StMatrix& t, const StMatrix& b)
{
  if (t.getStrctPatt() == MatStrct::normal)
    throw WrongStatusException("strpatt", CORVASH_HERE(SrcName::StMatrix));
  if (b.getStrctPatt() != MatStrct::normal)
    throw WrongStatusException("amat.strpatt",
                               CORVASH_HERE(SrcName::StMatrix));
}

// A result that keeps its elements (b != 0) in a symmetric product must
// hold a stored triangle.
void checkSymmetricTarget(const StMatrix& c, bool keep)
{
  if (keep && !MatStrct::isTriangle(c.getStrctPatt()))
    throw WrongStatusException("strpatt", CORVASH_HERE(SrcName::StMatrix));
}

// A result of a symmetric product with b = 0: size n x n, pattern upper
// when it was upper (read before the resize), else lower. A matrix of
// another size is refilled with the default fill value, so that also the
// triangle the product leaves alone holds defined values; the stored
// triangle needs no fill, as the product overwrites all of it.
void takeSymmetricShape(StMatrix& c, int n)
{
  const unsigned char p =
    c.getStrctPatt() == MatStrct::upper ? MatStrct::upper : MatStrct::lower;
  c.ensureSize(n, n);
  c.strctPatt = p;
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

// x := op(T)*x or op(T)^-1*x (routine) once the caller's checks passed; an x
// that shares memory with T receives the result of a private copy.
void applyTriangularVec(TriVecRoutine routine, const StMatrix& t, StVector& x,
                        bool trans)
{
  if (shareMemory(x, t)) {
    computeAside(x, true, [&](StVector& c) {
      applyTriangularVec(routine, t, c, trans);
    });
    return;
  }
  MatRec tr;
  t.getLinMat(tr, false, t.strctPatt);
  VecRec xr;
  x.getLinVec(xr, true, true, false);
  triangularVec(routine, tr, xr, trans);
  xr.writeBack();
}

// B := a*op(T)*B, a*B*op(T) or the same with op(T)^-1 (routine), with the
// checks product and solve share; dimMsg is the text of a size mismatch.
void applyTriangularMat(TriMatRoutine routine, const StMatrix& t, StMatrix& B,
                        bool left, bool trans, double a, const char* dimMsg)
{
  checkTriangularPair(t, B);
  t.checkTS(CORVASH_HERE(SrcName::StMatrix));
  B.checkTS(CORVASH_HERE(SrcName::StMatrix));
  if ((left ? B.rows : B.cols) != t.cols)
    throw DimMismatchException(dimMsg, CORVASH_HERE(SrcName::StMatrix));
  if (shareMemory(B, t)) {
    const StMatrix ct(t);
    applyTriangularMat(routine, ct, B, left, trans, a, dimMsg);
    return;
  }
  MatRec tr, br;
  t.getLinMat(tr, false, t.strctPatt);
  B.getLinMat(br, true, MatStrct::normal);
  triangularMat(routine, tr, br, left, trans, a);
  br.writeBack();
}

} // namespace

// ===================================================== matrix and vector

void StMatrix::mulVec(StVector& y, const StVector& x, bool trans, double a,
                      double b) const
{
  resetIfNotSquare();
  if (MatStrct::isUnitDiagonal(strctPatt))
    throw WrongStatusException("strpatt", CORVASH_HERE(SrcName::StMatrix));
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  y.checkTS(CORVASH_HERE(SrcName::StMatrix));
  x.checkTS(CORVASH_HERE(SrcName::StMatrix));
  const int inLen = trans ? rows : cols;
  const int outLen = trans ? cols : rows;
  if (x.n != inLen)
    throw DimMismatchException("bvec", CORVASH_HERE(SrcName::StMatrix));
  // A NaN counts as not 0: it must reach y.
  const bool keepY = b != 0.0;
  if (keepY && y.n != outLen)
    throw DimMismatchException("avec", CORVASH_HERE(SrcName::StMatrix));
  if (shareMemory(y, x) || shareMemory(y, *this)) {
    computeAside(y, keepY,
                 [&](StVector& t) { mulVec(t, x, trans, a, b); });
    return;
  }
  const bool listed =
    maskStat == statMaskIndex && strctPatt == MatStrct::normal;
  // With b = 0 BLAS overwrites y without reading it, so y needs zeros only
  // for the own loops; a y of another length is sized here in any case.
  if (!keepY && (listed || y.n != outLen))
    y.fill(outLen, 0.0);
  VecRec yr, xr;
  y.getLinVec(yr, true, true, false);
  x.getLinVec(xr, false, true, false);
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
        FastUtils::addsmul(yr.buff.rep, colBase(j), a * xr[j], rows,
                           yr.step, 1, nullptr, rowList);
    }
  } else {
    MatRec ar;
    getLinMat(ar, false, strctPatt);
    if (MatStrct::isTriangle(ar.strpatt))
      cblas_dsymv(CblasColMajor, BlasOptions::uplo(ar.strpatt), ar.cols, a,
                  ar.buff.rep, ar.ld, xr.buff.rep, xr.step, b, yr.buff.rep,
                  yr.step);
    else
      cblas_dgemv(CblasColMajor, BlasOptions::trans(trans), ar.rows, ar.cols,
                  a, ar.buff.rep, ar.ld, xr.buff.rep, xr.step, b, yr.buff.rep,
                  yr.step);
  }
  yr.writeBack();
}

void StMatrix::triMulVec(StVector& x, bool trans) const
{
  resetIfNotSquare();
  if (strctPatt == MatStrct::normal)
    throw WrongStatusException("Need triangular matrix pattern",
                               CORVASH_HERE(SrcName::StMatrix));
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  x.checkTS(CORVASH_HERE(SrcName::StMatrix));
  if (x.n != cols)
    throw DimMismatchException("avec", CORVASH_HERE(SrcName::StMatrix));
  applyTriangularVec(cblas_dtrmv, *this, x, trans);
}

void StMatrix::backsubst(StVector& x, bool trans) const
{
  resetIfNotSquare();
  if (strctPatt == MatStrct::normal)
    throw WrongStatusException("strpatt", SrcName::StMatrix,
                               lineBacksubstPattern);
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  x.checkTS(CORVASH_HERE(SrcName::StMatrix));
  if (x.n != cols)
    throw DimMismatchException("avec", SrcName::StMatrix, lineBacksubstLength);
  applyTriangularVec(cblas_dtrsv, *this, x, trans);
}

void StMatrix::backsubst(StVector& x, const StVector& d, bool trans) const
{
  resetIfNotSquare();
  if (strctPatt == MatStrct::normal)
    throw WrongStatusException("strpatt", CORVASH_HERE(SrcName::StMatrix));
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  x.checkTS(CORVASH_HERE(SrcName::StMatrix));
  if (x.n != cols || d.n != cols)
    throw DimMismatchException("avec,dvec", CORVASH_HERE(SrcName::StMatrix));
  if (shareMemory(x, *this) || shareMemory(x, d)) {
    computeAside(x, true, [&](StVector& t) { backsubst(t, d, trans); });
    return;
  }
  MatRec ar;
  getLinMat(ar, false, strctPatt);
  VecRec xr;
  x.getLinVec(xr, true, true, false);
  const StVector::Operand dv(d, false);
  // (D*T)^-1 = T^-1 * D^-1, and its transpose D^-1 * T'^-1.
  if (!trans)
    FastUtils::div(xr.buff.rep, dv.ptr, cols, xr.step, dv.inc, nullptr,
                   dv.list);
  triangularVec(cblas_dtrsv, ar, xr, trans);
  if (trans)
    FastUtils::div(xr.buff.rep, dv.ptr, cols, xr.step, dv.inc, nullptr,
                   dv.list);
  xr.writeBack();
}

void StMatrix::rankOne(const StVector& x, double a)
{
  resetIfNotSquare();
  if (MatStrct::isUnitDiagonal(strctPatt))
    throw WrongStatusException("strpatt", CORVASH_HERE(SrcName::StMatrix));
  if (rows != cols)
    throw WrongDimensionException("Must be square",
                                  CORVASH_HERE(SrcName::StMatrix));
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  x.checkTS(CORVASH_HERE(SrcName::StMatrix));
  if (x.n != cols)
    throw DimMismatchException("bvec", CORVASH_HERE(SrcName::StMatrix));
  if (shareMemory(*this, x)) {
    const StVector cx(x);
    rankOne(cx, a);
    return;
  }
  MatRec ar;
  getLinMat(ar, true, strctPatt);
  VecRec xr;
  x.getLinVec(xr, false, true, false);
  if (MatStrct::isTriangle(ar.strpatt))
    cblas_dsyr(CblasColMajor, BlasOptions::uplo(ar.strpatt), ar.cols, a,
               xr.buff.rep, xr.step, ar.buff.rep, ar.ld);
  else
    cblas_dger(CblasColMajor, ar.rows, ar.cols, a, xr.buff.rep, xr.step,
               xr.buff.rep, xr.step, ar.buff.rep, ar.ld);
  ar.writeBack();
}

void StMatrix::rankOne(const StVector& x, double a, const StVector& y)
{
  resetIfNotSquare();
  if (strctPatt != MatStrct::normal)
    throw WrongStatusException("strpatt", CORVASH_HERE(SrcName::StMatrix));
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  x.checkTS(CORVASH_HERE(SrcName::StMatrix));
  y.checkTS(CORVASH_HERE(SrcName::StMatrix));
  if (x.n != rows || y.n != cols)
    throw DimMismatchException("bvec,cvec", CORVASH_HERE(SrcName::StMatrix));
  if (shareMemory(*this, x) || shareMemory(*this, y)) {
    const StVector cx(x), cy(y);
    rankOne(cx, a, cy);
    return;
  }
  MatRec ar;
  getLinMat(ar, true, MatStrct::normal);
  VecRec xr, yr;
  x.getLinVec(xr, false, true, false);
  y.getLinVec(yr, false, true, false);
  cblas_dger(CblasColMajor, ar.rows, ar.cols, a, xr.buff.rep, xr.step,
             yr.buff.rep, yr.step, ar.buff.rep, ar.ld);
  ar.writeBack();
}

void StMatrix::addVec(const StVector& v, double a, bool toCols)
{
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  v.checkTS(CORVASH_HERE(SrcName::StMatrix));
  resetIfNotSquare();
  if (strctPatt != MatStrct::normal)
    throw WrongStatusException("strpatt", CORVASH_HERE(SrcName::StMatrix));
  if (v.n != (toCols ? rows : cols))
    throw WrongDimensionException("", CORVASH_HERE(SrcName::StMatrix));
  if (rows == 0 || cols == 0)
    return;
  // A v within this matrix (one of its rows, say) would change while it
  // is added.
  if (shareMemory(*this, v)) {
    const StVector cv(v);
    addVec(cv, a, toCols);
    return;
  }
  const int count = toCols ? cols : rows;
  for (int k = 0; k < count; ++k) {
    Handle<BVec> line(toCols ? sublvalInt(RangeFull::defR, k)
                             : sublvalInt(k, RangeFull::defR));
    static_cast<StVector&>(*line).addprod(a, v);
  }
}

void StMatrix::symRankTwo(const StVector& x, const StVector& y, double a)
{
  resetIfNotSquare();
  if (!MatStrct::isTriangle(strctPatt))
    throw WrongStatusException("strpatt", CORVASH_HERE(SrcName::StMatrix));
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  x.checkTS(CORVASH_HERE(SrcName::StMatrix));
  y.checkTS(CORVASH_HERE(SrcName::StMatrix));
  if (x.n != cols || y.n != cols)
    throw DimMismatchException("bvec,cvec", CORVASH_HERE(SrcName::StMatrix));
  if (shareMemory(*this, x) || shareMemory(*this, y)) {
    const StVector cx(x), cy(y);
    symRankTwo(cx, cy, a);
    return;
  }
  MatRec ar;
  getLinMat(ar, true, strctPatt);
  VecRec xr, yr;
  x.getLinVec(xr, false, true, false);
  y.getLinVec(yr, false, true, false);
  cblas_dsyr2(CblasColMajor, BlasOptions::uplo(ar.strpatt), ar.cols, a,
              xr.buff.rep, xr.step, yr.buff.rep, yr.step, ar.buff.rep, ar.ld);
  ar.writeBack();
}

// ===================================================== matrix and matrix

void StMatrix::backsubst(StMatrix& B, bool left, bool trans, double a) const
{
  applyTriangularMat(cblas_dtrsm, *this, B, left, trans, a, "amat");
}

void StMatrix::backsubst(StMatrix& B, const StVector& d, bool left,
                         bool trans) const
{
  checkTriangularPair(*this, B);
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  B.checkTS(CORVASH_HERE(SrcName::StMatrix));
  d.checkTS(CORVASH_HERE(SrcName::StMatrix));
  if ((left ? B.rows : B.cols) != cols)
    throw DimMismatchException("amat");
  if (d.n != cols)
    throw DimMismatchException("dvec");
  if (shareMemory(B, *this)) {
    const StMatrix ct(*this);
    ct.backsubst(B, d, left, trans);
    return;
  }
  if (shareMemory(B, d)) {
    const StVector cd(d);
    backsubst(B, cd, left, trans);
    return;
  }
  MatRec tr, br;
  getLinMat(tr, false, strctPatt);
  B.getLinMat(br, true, MatStrct::normal);
  VecRec dr;
  d.getLinVec(dr, false, true, false);
  // (D*T)^-1 = T^-1 * D^-1 and ((D*T)')^-1 = D^-1 * T'^-1: D^-1 acts next
  // to B first exactly when it stands on B's side of op(T)^-1.
  const bool solveFirst = left == trans;
  if (!solveFirst)
    FastUtils::mulDiag(br, dr, br, true, left, false);
  triangularMat(cblas_dtrsm, tr, br, left, trans, 1.0);
  if (solveFirst)
    FastUtils::mulDiag(br, dr, br, true, left, false);
  br.writeBack();
}

void StMatrix::mul(const StMatrix& A, bool tA, const StMatrix& B, bool tB,
                   double a, double b)
{
  if (this == &A || this == &B)
    throw EqualArgsException("", CORVASH_HERE(SrcName::StMatrix));
  resetIfNotSquare();
  const unsigned char pa = A.getStrctPatt();
  const unsigned char pb = B.getStrctPatt();
  const bool keepC = b != 0.0;
  if (keepC && strctPatt != MatStrct::normal)
    throw WrongStatusException("strpatt", CORVASH_HERE(SrcName::StMatrix));
  if (MatStrct::isUnitDiagonal(pa))
    throw WrongStatusException("amat.strpatt",
                               CORVASH_HERE(SrcName::StMatrix));
  if (MatStrct::isUnitDiagonal(pb))
    throw WrongStatusException("bmat.strpatt",
                               CORVASH_HERE(SrcName::StMatrix));
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  A.checkTS(CORVASH_HERE(SrcName::StMatrix));
  B.checkTS(CORVASH_HERE(SrcName::StMatrix));
  const int m = tA ? A.cols : A.rows;
  const int k = tA ? A.rows : A.cols;
  const int n = tB ? B.rows : B.cols;
  if ((tB ? B.cols : B.rows) != k)
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  if (keepC && (rows != m || cols != n))
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  if (shareMemory(*this, A)) {
    const StMatrix ca(A);
    mul(ca, tA, B, tB, a, b);
    return;
  }
  if (shareMemory(*this, B)) {
    const StMatrix cb(B);
    mul(A, tA, cb, tB, a, b);
    return;
  }
  // With b = 0 BLAS overwrites C without reading it: only a C of another
  // size needs the fill, which sizes it.
  if (!keepC) {
    if (rows != m || cols != n)
      fill(m, n, 0.0);
    strctPatt = MatStrct::normal;
  }
  MatRec cr;
  getLinMat(cr, true, MatStrct::normal);
  Handle<StMatrix> hold;
  if (MatStrct::isTriangle(pa)) {
    MatRec ar, fr;
    A.getLinMat(ar, false, pa);
    generalFactor(B, pb, tB, hold).getLinMat(fr, false, MatStrct::normal);
    cblas_dsymm(CblasColMajor, CblasLeft, BlasOptions::uplo(ar.strpatt),
                cr.rows, cr.cols, a, ar.buff.rep, ar.ld, fr.buff.rep, fr.ld,
                b, cr.buff.rep, cr.ld);
  } else if (MatStrct::isTriangle(pb)) {
    MatRec br, gr;
    B.getLinMat(br, false, pb);
    generalFactor(A, pa, tA, hold).getLinMat(gr, false, MatStrct::normal);
    cblas_dsymm(CblasColMajor, CblasRight, BlasOptions::uplo(br.strpatt),
                cr.rows, cr.cols, a, br.buff.rep, br.ld, gr.buff.rep, gr.ld,
                b, cr.buff.rep, cr.ld);
  } else {
    MatRec ar, br;
    A.getLinMat(ar, false, MatStrct::normal);
    B.getLinMat(br, false, MatStrct::normal);
    cblas_dgemm(CblasColMajor, BlasOptions::trans(tA), BlasOptions::trans(tB),
                cr.rows, cr.cols, k, a, ar.buff.rep, ar.ld, br.buff.rep,
                br.ld, b, cr.buff.rep, cr.ld);
  }
  cr.writeBack();
  strctPatt = MatStrct::normal;
}

void StMatrix::symMul(const StMatrix& A, bool trans, double a, double b)
{
  const unsigned char pa = A.getStrctPatt();
  const bool keepC = b != 0.0;
  checkSymmetricTarget(*this, keepC);
  if (pa != MatStrct::normal)
    throw WrongStatusException("amat.strpatt",
                               CORVASH_HERE(SrcName::StMatrix));
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  A.checkTS(CORVASH_HERE(SrcName::StMatrix));
  const int n = trans ? A.cols : A.rows;
  const int k = trans ? A.rows : A.cols;
  if (keepC && cols != n)
    throw WrongDimensionException("amat", CORVASH_HERE(SrcName::StMatrix));
  if (shareMemory(*this, A)) {
    const StMatrix ca(A);
    symMul(ca, trans, a, b);
    return;
  }
  if (!keepC)
    takeSymmetricShape(*this, n);
  MatRec cr, ar;
  getLinMat(cr, true, strctPatt);
  A.getLinMat(ar, false, MatStrct::normal);
  cblas_dsyrk(CblasColMajor, BlasOptions::uplo(cr.strpatt),
              BlasOptions::trans(trans), cr.cols, k, a, ar.buff.rep, ar.ld, b,
              cr.buff.rep, cr.ld);
  cr.writeBack();
}

void StMatrix::symMulDiag(const StMatrix& A, bool trans, const StVector& d,
                          double a, double b)
{
  const unsigned char pa = A.getStrctPatt();
  const bool keepC = b != 0.0;
  checkSymmetricTarget(*this, keepC);
  if (pa != MatStrct::normal)
    throw WrongStatusException("amat.strpatt",
                               CORVASH_HERE(SrcName::StMatrix));
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  A.checkTS(CORVASH_HERE(SrcName::StMatrix));
  const int n = trans ? A.cols : A.rows;
  const int k = trans ? A.rows : A.cols;
  if (d.n != k)
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  if (keepC && cols != n)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::StMatrix));
  if (shareMemory(*this, A)) {
    const StMatrix ca(A);
    symMulDiag(ca, trans, d, a, b);
    return;
  }
  if (shareMemory(*this, d)) {
    const StVector cd(d);
    symMulDiag(A, trans, cd, a, b);
    return;
  }
  if (!keepC)
    takeSymmetricShape(*this, n);
  MatRec ar;
  A.getLinMat(ar, false, MatStrct::normal);
  const StVector::Operand dv(d, false);
  MatRec cr;
  getLinMat(cr, true, strctPatt);
  const std::ptrdiff_t lda = ar.ld, ldc = cr.ld;
  const bool upperC = cr.strpatt == MatStrct::upper;
  std::vector<double> w(static_cast<std::size_t>(k));
  // Column c of C, over its stored rows r, receives the weighted product
  // of rows r and c of op(A); w holds row c weighted by a and d.
  for (int c = 0; c < n; ++c) {
    const double* rowC = trans ? ar.buff.rep + c * lda : ar.buff.rep + c;
    FastUtils::prod(w.data(), rowC, dv.ptr, k, 1, trans ? 1 : ar.ld, dv.inc,
                    nullptr, nullptr, dv.list);
    cblas_dscal(k, a, w.data(), 1);
    const int first = upperC ? 0 : c;
    const int count = upperC ? c + 1 : n - c;
    double* target = cr.buff.rep + first + c * ldc;
    if (trans) {
      // Rows of op(A) are columns of A: one inner product each.
      for (int r = 0; r < count; ++r) {
        const double s = FastUtils::inner(
          w.data(), ar.buff.rep + (first + r) * lda, k, 1, 1, nullptr,
          nullptr);
        target[r] = keepC ? s + b * target[r] : s;
      }
    } else {
      // Rows of op(A) are rows of A: the sums are accumulated down the
      // columns of A, which are contiguous, instead of along its rows.
      if (keepC)
        FastUtils::smul(target, target, b, count, 1, 1);
      else
        std::fill(target, target + count, 0.0);
      for (int l = 0; l < k; ++l)
        FastUtils::addsmul(target, ar.buff.rep + first + l * lda,
                           w[static_cast<std::size_t>(l)], count, 1, 1,
                           nullptr, nullptr);
    }
  }
  cr.writeBack();
}

void StMatrix::symMul(const StMatrix& A, bool trans, const StMatrix& B,
                      double a, double b)
{
  const unsigned char pa = A.getStrctPatt();
  const unsigned char pb = B.getStrctPatt();
  const bool keepC = b != 0.0;
  checkSymmetricTarget(*this, keepC);
  if (pa != MatStrct::normal || pb != MatStrct::normal)
    throw WrongStatusException("amat/bmat.strpatt",
                               CORVASH_HERE(SrcName::StMatrix));
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  A.checkTS(CORVASH_HERE(SrcName::StMatrix));
  B.checkTS(CORVASH_HERE(SrcName::StMatrix));
  if (A.rows != B.rows || A.cols != B.cols)
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  const int n = trans ? A.cols : A.rows;
  const int k = trans ? A.rows : A.cols;
  if (keepC && cols != n)
    throw WrongDimensionException("amat", CORVASH_HERE(SrcName::StMatrix));
  if (shareMemory(*this, A)) {
    const StMatrix ca(A);
    symMul(ca, trans, B, a, b);
    return;
  }
  if (shareMemory(*this, B)) {
    const StMatrix cb(B);
    symMul(A, trans, cb, a, b);
    return;
  }
  if (!keepC)
    takeSymmetricShape(*this, n);
  MatRec cr, ar, br;
  getLinMat(cr, true, strctPatt);
  A.getLinMat(ar, false, MatStrct::normal);
  B.getLinMat(br, false, MatStrct::normal);
  cblas_dsyr2k(CblasColMajor, BlasOptions::uplo(cr.strpatt),
               BlasOptions::trans(trans), cr.cols, k, a, ar.buff.rep, ar.ld,
               br.buff.rep, br.ld, b, cr.buff.rep, cr.ld);
  cr.writeBack();
}

void StMatrix::triMul(StMatrix& B, bool trans, bool left, double a) const
{
  applyTriangularMat(cblas_dtrmm, *this, B, left, trans, a, "");
}
