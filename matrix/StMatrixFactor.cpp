// Dense factorisations through LAPACK, the symmetric eigen-decomposition
// and the rank-one Cholesky update and downdate of StMatrix.

#include "matrix/StMatrix.h"

#include "matrix/AddressSpan.h"

#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/CholRk1.h"
#include "matrix/EntryChecks.h"
#include "matrix/LapackDecl.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cblas.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr const char* src = SrcName::StMatrix;

// The sites of the entry checks that eigenVals and eigenDecomp share, in
// the order the checks run.
struct EigenSites
{
  ThrowSite mask, shape, stale, pattern;
};

// The sites of the entry checks that the rank-one update and downdate
// share, in the order the checks run.
struct Rk1Sites
{
  ThrowSite shape;
  ThrowSite staleMain; // the factor, x and wk
  ThrowSite staleRot;  // c and s
  ThrowSite pattern;
  ThrowSite xLength;
  ThrowSite deps;
  ThrowSite staleDeps;
};

bool isSquare(const StMatrix& a)
{
  return a.rows == a.cols && a.cols > 0;
}

bool isIndexView(const StMatrix& a)
{
  return a.maskStat == StMatrix::statMaskIndex;
}

// LAPACK's triangle option for a pattern, null for the others.
const char* triangleOption(unsigned char p)
{
  if (p == MatStrct::upper)
    return "U";
  if (p == MatStrct::lower)
    return "L";
  return nullptr;
}

// The main diagonal as a view; the empty handle for an empty matrix.
Handle<StVector> mainDiagonal(const StMatrix& a)
{
  if (a.rows == 0 || a.cols == 0)
    return Handle<StVector>();
  return Handle<StVector>(
    static_cast<StVector*>(a.diagInt(0, RangeFull::defR)));
}

// LAPACK passes over a pivot that is not a number (OpenBLAS's dpotrf
// returns 0 for a NaN on the diagonal): the 1-based index of the first
// diagonal element of the n x n factor at a that fails `ok`, 0 when none.
template <class Ok>
int firstBadPivot(const double* a, int n, int ld, Ok ok)
{
  for (int k = 0; k < n; ++k)
    if (!ok(a[k + std::ptrdiff_t(k) * ld]))
      return k + 1;
  return 0;
}

bool positiveFinite(double p)
{
  return p > 0.0 && std::isfinite(p);
}

bool nonZeroFinite(double p)
{
  return p != 0.0 && std::isfinite(p);
}

// Pivots as dgetrf leaves them (1-based), contiguous. Values outside
// 1 .. n would make LAPACK's row interchanges address memory outside the
// matrix, so they are refused.
void readPivots(const BaseVector<int>& piv, int n, BaseLinVec<int>& lin)
{
  piv.getLinVec(lin, false, false, true);
  for (int i = 0; i < n; ++i)
    if (lin.buff.rep[i] < 1 || lin.buff.rep[i] > n)
      throw InvalidParameterException("piv", CORVASH_HERE(src));
}

// ------------------------------------------------ rank-one modifications

// The operands of a rank-one modification, checked and in the form the
// kernel takes: the factor and every contiguous vector in place, a
// strided or indexed x, z, c or s as a packed copy (c and s written back),
// the dependents through their linear layout.
class Rk1Operands
{
public:
  // flipped: the downdate's list, null for the update.
  Rk1Operands(StMatrix& f, const StVector& x, StVector& c, StVector& s,
              StVector& wk, StMatrix* Z, const StVector* z,
              const BaseVector<int>* flipped, const Rk1Sites& at);

  CholRk1::Factor factor;
  const double* x;
  double* c;
  double* s;
  double* wk;
  // Null without dependents (also for a block of 0 rows).
  const CholRk1::Dependents* deps() const
  {
    return hasDeps ? &dependents : nullptr;
  }

  // Hands packed copies of c, s and the dependents back.
  void writeBack();

private:
  static void check(const StMatrix& f, const StVector& x, const StVector& c,
                    const StVector& s, const StVector& wk, const StMatrix* Z,
                    const StVector* z, const BaseVector<int>* flipped,
                    const Rk1Sites& at);
  // The in-place buffers the kernel writes (the dependents' empty when
  // there are none).
  std::array<AddressSpan, 5> writtenSpans() const;
  // v's elements contiguous in rec, or in copy when they are in place and
  // overlap a buffer of `avoid` (their content would change under the
  // kernel, or break its rule that only x may be the workspace itself);
  // elements starting at `same` are taken in place all the same.
  template <std::size_t m>
  static const double* readOnly(const StVector& v, BaseLinVec<double>& rec,
                                ArrayHandle<double>& copy,
                                const std::array<AddressSpan, m>& avoid,
                                const double* same);

  int n;
  BaseLinVec<double> xRec, cRec, sRec, wkRec, zRec;
  ArrayHandle<double> xCopy, zCopy, wkScratch;
  BaseLinMat<double> depRec;
  CholRk1::Dependents dependents;
  bool hasDeps;
};

void Rk1Operands::check(const StMatrix& f, const StVector& x,
                        const StVector& c, const StVector& s,
                        const StVector& wk, const StMatrix* Z,
                        const StVector* z, const BaseVector<int>* flipped,
                        const Rk1Sites& at)
{
  if (!isSquare(f))
    CORVASH_THROW_AT(WrongDimensionException, "", at.shape);
  requireCurrent(at.staleMain, f, x, wk);
  requireCurrent(at.staleRot, c, s);
  if (flipped != nullptr)
    requireCurrent(at.staleRot, *flipped);
  const unsigned char p = f.getStrctPatt();
  if (p != MatStrct::lower && p != MatStrct::upper)
    CORVASH_THROW_AT(WrongStatusException, "Need triangular matrix",
                     at.pattern);
  const int n = f.cols;
  if (x.n != n)
    CORVASH_THROW_AT(WrongDimensionException, "", at.xLength);
  if (isIndexView(f))
    throw MaskObjectException("Not implemented for indexed masks!");
  int d = 0;
  if (Z != nullptr) {
    if (Z->cols != n || z == nullptr || z->n != Z->rows)
      CORVASH_THROW_AT(WrongDimensionException, "", at.deps);
    requireCurrent(at.staleDeps, *Z, *z);
    d = Z->rows;
  }
  // The workspace is a prefix of the caller's vector; an owner that is
  // too short grows, a view cannot.
  if (wk.isMask() &&
      static_cast<std::size_t>(wk.n) < CholRk1::workLength(n, d))
    throw WrongDimensionException("wk", CORVASH_HERE(src));
  // The list takes a new length on success, which a view cannot do; found
  // out then, the factor would already be changed.
  if (flipped != nullptr && flipped->isMask())
    throw MaskObjectException("flipped", CORVASH_HERE(src));
}

Rk1Operands::Rk1Operands(StMatrix& f, const StVector& xv, StVector& cv,
                         StVector& sv, StVector& wkv, StMatrix* Z,
                         const StVector* z, const BaseVector<int>* flipped,
                         const Rk1Sites& at)
  : x(nullptr), c(nullptr), s(nullptr), wk(nullptr),
    n(f.cols), dependents{nullptr, 0, 0, nullptr, 1}, hasDeps(false)
{
  check(f, xv, cv, sv, wkv, Z, z, flipped, at);
  factor = {f.buff, n, f.ld, f.getStrctPatt() == MatStrct::upper};
  const int d = Z != nullptr ? Z->rows : 0;
  const int need = static_cast<int>(CholRk1::workLength(n, d));
  if (wkv.n < need) {
    // Keeps the elements: wk may be x itself. A view of its block (as x or
    // z) goes stale and fails here, before anything is written.
    wkv.resizeSave(need);
    requireCurrent(at.staleMain, xv);
    if (z != nullptr)
      requireCurrent(at.staleDeps, *z);
  }

  // c and s get the order's length; the kernel writes all of them.
  if (cv.n != n)
    cv.zeros(n);
  if (sv.n != n)
    sv.zeros(n);
  cv.getLinVec(cRec, true, false, true);
  sv.getLinVec(sRec, true, false, true);
  c = cRec.buff.rep;
  s = sRec.buff.rep;

  // Scratch only: a workspace that is not contiguous is not used at all.
  if (wkv.isFlat()) {
    wkv.getLinVec(wkRec, false, false, true);
    wk = wkRec.buff.rep;
  } else {
    wkScratch.changeRep(static_cast<int>(CholRk1::workLength(n, d)));
    wk = wkScratch.rep;
  }

  if (d > 0) {
    Z->getLinMat(depRec, true, MatStrct::normal);
    dependents.mat = depRec.buff.rep;
    dependents.rows = d;
    dependents.ld = depRec.ld;
    hasDeps = true;
  }

  // x may be the workspace itself (same elements, same order); any other
  // overlap with it is resolved by a copy.
  x = readOnly(xv, xRec, xCopy,
               std::array<AddressSpan, 1>{
                 AddressSpan(wk, CholRk1::workLength(n, d))},
               wk);
  if (hasDeps)
    dependents.z = readOnly(*z, zRec, zCopy, writtenSpans(), nullptr);
}

std::array<AddressSpan, 5> Rk1Operands::writtenSpans() const
{
  const std::size_t d = static_cast<std::size_t>(dependents.rows);
  const std::size_t depLen =
    hasDeps ? static_cast<std::size_t>(n - 1) * dependents.ld + d : 0;
  return {AddressSpan(factor.a,
                      static_cast<std::size_t>(n - 1) * factor.ld + n),
          AddressSpan(c, n), AddressSpan(s, n),
          AddressSpan(wk, CholRk1::workLength(n, dependents.rows)),
          AddressSpan(dependents.mat, depLen)};
}

template <std::size_t m>
const double* Rk1Operands::readOnly(const StVector& v, BaseLinVec<double>& rec,
                                    ArrayHandle<double>& copy,
                                    const std::array<AddressSpan, m>& avoid,
                                    const double* same)
{
  v.getLinVec(rec, false, false, true);
  if (rec.buff.rep == same)
    return same;
  const AddressSpan own(rec.buff.rep, static_cast<std::size_t>(v.n));
  for (const AddressSpan& a : avoid)
    if (own.meets(a)) {
      copy.changeRep(v.n);
      std::memcpy(copy.rep, rec.buff.rep,
                  static_cast<std::size_t>(v.n) * sizeof(double));
      return copy.rep;
    }
  return rec.buff.rep;
}

void Rk1Operands::writeBack()
{
  cRec.writeBack();
  sRec.writeBack();
  depRec.writeBack();
}

} // namespace

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteCholDecompMask{SrcName::StMatrix, 1784};
constexpr ThrowSite siteCholDecompShape{SrcName::StMatrix, 1785};
constexpr ThrowSite siteCholDecompStale{SrcName::StMatrix, 1786};
constexpr ThrowSite siteCholDecompPattern{SrcName::StMatrix, 1790};
constexpr ThrowSite siteInvCholShape{SrcName::StMatrix, 1807};
constexpr ThrowSite siteInvCholMask{SrcName::StMatrix, 1809};
constexpr ThrowSite siteInvCholStale{SrcName::StMatrix, 1810};
constexpr ThrowSite siteInvCholPattern{SrcName::StMatrix, 1813};
constexpr ThrowSite siteDiagInvCholShape{SrcName::StMatrix, 1838};
constexpr ThrowSite siteDiagInvCholDiag{SrcName::StMatrix, 1839};
constexpr ThrowSite siteDiagInvCholMask{SrcName::StMatrix, 1841};
constexpr ThrowSite siteDiagInvCholStale{SrcName::StMatrix, 1842};
constexpr ThrowSite siteDiagInvCholUpper{SrcName::StMatrix, 1285};
constexpr ThrowSite siteDiagInvCholPattern{SrcName::StMatrix, 1287};
constexpr ThrowSite siteLuDecompMask{SrcName::StMatrix, 1866};
constexpr ThrowSite siteLuDecompShape{SrcName::StMatrix, 1867};
constexpr ThrowSite siteLuDecompStale{SrcName::StMatrix, 1868};
constexpr ThrowSite siteLuSolveMask{SrcName::StMatrix, 1884};
constexpr ThrowSite siteLuSolveShape{SrcName::StMatrix, 1886};
constexpr ThrowSite siteLuSolveStale{SrcName::StMatrix, 1887};
constexpr ThrowSite siteLogDetShape{SrcName::StMatrix, 1905};
constexpr ThrowSite siteLogDetStale{SrcName::StMatrix, 1906};
constexpr ThrowSite siteDiagInvLUShape{SrcName::StMatrix, 1939};
constexpr ThrowSite siteDiagInvLUStale{SrcName::StMatrix, 1940};
constexpr ThrowSite siteDiagInvLUPiv{SrcName::StMatrix, 1942};
constexpr ThrowSite siteEigenValsQuery{SrcName::StMatrix, 1986};
constexpr ThrowSite siteEigenDecompQuery{SrcName::StMatrix, 2033};
// The entry checks of eigenVals and eigenDecomp.
constexpr ThrowSite siteEigenValsMask{SrcName::StMatrix, 1965};
constexpr ThrowSite siteEigenValsShape{SrcName::StMatrix, 1966};
constexpr ThrowSite siteEigenValsStale{SrcName::StMatrix, 1967};
constexpr ThrowSite siteEigenValsPattern{SrcName::StMatrix, 1971};
constexpr ThrowSite siteEigenDecompMask{SrcName::StMatrix, 2006};
constexpr ThrowSite siteEigenDecompShape{SrcName::StMatrix, 2007};
constexpr ThrowSite siteEigenDecompStale{SrcName::StMatrix, 2008};
constexpr ThrowSite siteEigenDecompPattern{SrcName::StMatrix, 2012};
// The entry checks of the rank-one update and downdate.
constexpr ThrowSite siteUpdateShape{SrcName::StMatrix, 2413};
constexpr ThrowSite siteUpdateStaleMain{SrcName::StMatrix, 2414};
constexpr ThrowSite siteUpdateStaleRot{SrcName::StMatrix, 2415};
constexpr ThrowSite siteUpdatePattern{SrcName::StMatrix, 2417};
constexpr ThrowSite siteUpdateXLength{SrcName::StMatrix, 2419};
constexpr ThrowSite siteUpdateDeps{SrcName::StMatrix, 2425};
constexpr ThrowSite siteUpdateStaleDeps{SrcName::StMatrix, 2426};
constexpr ThrowSite siteDowndateShape{SrcName::StMatrix, 2473};
constexpr ThrowSite siteDowndateStaleMain{SrcName::StMatrix, 2474};
constexpr ThrowSite siteDowndateStaleRot{SrcName::StMatrix, 2475};
constexpr ThrowSite siteDowndatePattern{SrcName::StMatrix, 2477};
constexpr ThrowSite siteDowndateXLength{SrcName::StMatrix, 2479};
constexpr ThrowSite siteDowndateDeps{SrcName::StMatrix, 2485};
constexpr ThrowSite siteDowndateStaleDeps{SrcName::StMatrix, 2486};

// The sites of the checks that two members share.
constexpr EigenSites siteEigenVals{siteEigenValsMask, siteEigenValsShape,
                                   siteEigenValsStale, siteEigenValsPattern};
constexpr EigenSites siteEigenDecomp{siteEigenDecompMask, siteEigenDecompShape,
                                     siteEigenDecompStale,
                                     siteEigenDecompPattern};
constexpr Rk1Sites siteUpdate{siteUpdateShape,    siteUpdateStaleMain,
                              siteUpdateStaleRot, siteUpdatePattern,
                              siteUpdateXLength,  siteUpdateDeps,
                              siteUpdateStaleDeps};
constexpr Rk1Sites siteDowndate{siteDowndateShape,    siteDowndateStaleMain,
                                siteDowndateStaleRot, siteDowndatePattern,
                                siteDowndateXLength,  siteDowndateDeps,
                                siteDowndateStaleDeps};

} // namespace

// ------------------------------------------------------------- Cholesky

int StMatrix::cholDecomp(bool zeroOther)
{
  if (isIndexView(*this))
    CORVASH_THROW_AT(MaskNotImplException, "", siteCholDecompMask);
  if (!isSquare(*this))
    CORVASH_THROW_AT(WrongDimensionException, "", siteCholDecompShape);
  requireCurrent(siteCholDecompStale, *this);
  const unsigned char p = getStrctPatt();
  const char* uplo = triangleOption(p);
  if (uplo == nullptr)
    CORVASH_THROW_AT(WrongStatusException, "", siteCholDecompPattern);
  const int n = cols;
  if (zeroOther) {
    // The strict triangle opposite the data.
    strctPatt = p == MatStrct::upper ? MatStrct::lowNDg : MatStrct::uppNDg;
    fillStrct(n, n, 0.0);
    strctPatt = p;
  }
  const int info = lapackDpotrf(uplo, n, buff, ld);
  return info != 0 ? info : firstBadPivot(buff, n, ld, positiveFinite);
}

int StMatrix::invCholInPlace()
{
  if (!isSquare(*this))
    CORVASH_THROW_AT(WrongDimensionException, "", siteInvCholShape);
  if (isIndexView(*this))
    CORVASH_THROW_AT(MaskNotImplException, "", siteInvCholMask);
  requireCurrent(siteInvCholStale, *this);
  const char* uplo = triangleOption(getStrctPatt());
  if (uplo == nullptr)
    CORVASH_THROW_AT(WrongStatusException, "strpatt", siteInvCholPattern);
  // A factor's diagonal element that is not finite fails like a zero one,
  // before the factor is replaced.
  const int bad = firstBadPivot(buff, cols, ld, nonZeroFinite);
  if (bad != 0)
    return bad;
  return lapackDpotri(uplo, cols, buff, ld);
}

void StMatrix::diagInvChol(const StVector& dg, StVector& out) const
{
  if (!isSquare(*this))
    CORVASH_THROW_AT(WrongDimensionException, "", siteDiagInvCholShape);
  const int n = cols;
  if (dg.n != n)
    CORVASH_THROW_AT(DimMismatchException, "", siteDiagInvCholDiag);
  if (isIndexView(*this))
    CORVASH_THROW_AT(MaskNotImplException, "", siteDiagInvCholMask);
  requireCurrent(siteDiagInvCholStale, *this, dg, out);

  BaseLinVec<double> dgRec;
  dg.getLinVec(dgRec, false, false, true);
  const double* d = dgRec.buff.rep;
  out.zeros(n);
  BaseLinVec<double> outRec;
  out.getLinVec(outRec, true, false, true);
  double* x = outRec.buff.rep;
  // out[h] = |L^-1 e_h|^2. Column h of L^-1 is found by forward
  // substitution column by column: x[k], k > h, accumulates the products
  // with the solved components until it is solved itself. Elements h .. n-1
  // of out are the scratch; out[h] receives the result last.
  for (int h = 0; h < n; ++h) {
    std::fill(x + h + 1, x + n, 0.0);
    double acc = 0.0;
    for (int k = h; k < n; ++k) {
      const double xk = (k == h ? 1.0 : -x[k]) / d[k];
      x[k] = xk;
      acc += xk * xk;
      if (k + 1 < n)
        cblas_daxpy(n - 1 - k, xk, buff + (k + 1) + std::ptrdiff_t(k) * ld, 1,
                    x + k + 1, 1);
    }
    x[h] = acc;
  }
  outRec.writeBack();
}

void StMatrix::diagInvChol(StVector& out) const
{
  if (strctPatt == MatStrct::upper)
    CORVASH_THROW_AT(NotImplemException,
                     "StMatrix::diagInvChol implemented only for "
                     "lower-triangular factors!",
                     siteDiagInvCholUpper);
  if (strctPatt != MatStrct::lower)
    CORVASH_THROW_AT(WrongStatusException, "strpatt", siteDiagInvCholPattern);
  const Handle<StVector> dg = mainDiagonal(*this);
  diagInvChol(*dg, out);
}

// ------------------------------------------------------------------- LU

int StMatrix::luDecomp(BaseVector<int>& piv)
{
  if (isIndexView(*this))
    CORVASH_THROW_AT(MaskNotImplException, "", siteLuDecompMask);
  if (!isSquare(*this))
    CORVASH_THROW_AT(WrongDimensionException, "", siteLuDecompShape);
  requireCurrent(siteLuDecompStale, *this, piv);
  const int n = cols;
  piv.fill(n, 0);
  BaseLinVec<int> pivRec;
  piv.getLinVec(pivRec, true, false, true);
  const int info = lapackDgetrf(n, n, buff, ld, pivRec.buff.rep);
  pivRec.writeBack();
  return info != 0 ? info : firstBadPivot(buff, n, ld, nonZeroFinite);
}

void StMatrix::luSolve(const BaseVector<int>& piv, const StMatrix& B,
                       StMatrix& X, bool trans) const
{
  if (isIndexView(*this))
    CORVASH_THROW_AT(MaskNotImplException, "", siteLuSolveMask);
  if (!isSquare(*this) || B.rows != cols || piv.n != cols)
    CORVASH_THROW_AT(WrongDimensionException, "", siteLuSolveShape);
  requireCurrent(siteLuSolveStale, *this, piv, B, X);
  // The solution is written while the factors are still read.
  if (&X == this)
    throw EqualArgsException("X", CORVASH_HERE(src));
  const int n = cols;
  BaseLinVec<int> pivRec;
  readPivots(piv, n, pivRec);

  X.assignInt(B, MatStrct::normal);
  // A solution has no structure, whatever B's pattern.
  X.strctPatt = MatStrct::normal;
  BaseLinMat<double> xRec;
  X.getLinMat(xRec, true, MatStrct::normal);
  lapackDgetrs(trans ? "T" : "N", n, B.cols, buff, ld, pivRec.buff.rep,
               xRec.buff.rep, xRec.ld);
  xRec.writeBack();
}

double StMatrix::logDetLU(const BaseVector<int>& piv, double& sign) const
{
  if (!isSquare(*this) || piv.n != cols)
    CORVASH_THROW_AT(WrongDimensionException, "", siteLogDetShape);
  requireCurrent(siteLogDetStale, *this, piv);
  const int n = cols;
  // Each interchange of P, each negative diagonal element of U changes the
  // sign of det A = det P * prod U(i, i).
  bool negative = false;
  for (int i = 0; i < n; ++i)
    if (piv[i] != i + 1)
      negative = !negative;
  const Handle<StVector> dg = mainDiagonal(*this);
  const StVector& u = *dg;
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    const double ui = u[i];
    if (ui <= 0.0) {
      negative = !negative;
      total += std::log(-ui);
    } else {
      total += std::log(ui); // a NaN lands here and spreads
    }
  }
  sign = negative ? -1.0 : 1.0;
  return total;
}

void StMatrix::diagInvLU(const BaseVector<int>& piv, StVector& out)
{
  if (!isSquare(*this))
    CORVASH_THROW_AT(WrongDimensionException, "", siteDiagInvLUShape);
  requireCurrent(siteDiagInvLUStale, *this, piv);
  const int n = cols;
  if (piv.n != n)
    CORVASH_THROW_AT(WrongDimensionException, "", siteDiagInvLUPiv);
  BaseLinVec<int> pivRec;
  readPivots(piv, n, pivRec);
  const int* p = pivRec.buff.rep;

  // The triangular solves go straight to BLAS on the factors' linear
  // layout, so the pattern is never switched.
  BaseLinMat<double> lu;
  getLinMat(lu, false, MatStrct::normal);
  std::vector<double> u(n), v(n);
  out.ensureCapacity(n);
  // (A^-1)(l, l) = e_l' U^-1 L^-1 P' e_l = (U^-T e_l)' (L^-1 P' e_l).
  for (int l = 0; l < n; ++l) {
    std::fill(u.begin(), u.end(), 0.0);
    u[l] = 1.0;
    cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, n,
                lu.buff.rep, lu.ld, u.data(), 1);
    std::fill(v.begin(), v.end(), 0.0);
    v[l] = 1.0;
    for (int w = 0; w < n; ++w)
      std::swap(v[w], v[p[w] - 1]);
    cblas_dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasUnit, n,
                lu.buff.rep, lu.ld, v.data(), 1);
    out[l] = cblas_ddot(n, u.data(), 1, v.data(), 1);
  }
}

// ----------------------------------------------------------------- eigen

namespace {

// The entry checks of the eigen-decompositions: the matrix, the outputs
// (evecs null for eigenvalues only), the stored triangle. Returns LAPACK's
// triangle option for it.
const char* checkEigenEntry(const StMatrix& a, const StVector& evals,
                            const StMatrix* evecs, const EigenSites& at)
{
  if (isIndexView(a))
    CORVASH_THROW_AT(MaskNotImplException, "", at.mask);
  if (!isSquare(a))
    CORVASH_THROW_AT(WrongDimensionException, "", at.shape);
  requireCurrent(at.stale, a);
  evals.checkTS(nullptr, 0);
  if (evecs != nullptr)
    evecs->checkTS(nullptr, 0);
  const char* uplo = triangleOption(a.getStrctPatt());
  if (uplo == nullptr)
    CORVASH_THROW_AT(WrongStatusException, "strpatt", at.pattern);
  return uplo;
}

// dsyevr on the whole spectrum after its workspace query; w the
// eigenvalues, z/ldz/isuppz the eigenvectors or placeholders. A failed
// query throws InternalException "WS query failed" at the given line.
int runDsyevr(const char* jobz, const char* uplo, StMatrix& a, double* w,
              double* z, int ldz, int* isuppz, const ThrowSite& querySite)
{
  const int n = a.cols;
  int found = 0;
  double wkSize = 0.0;
  int iwkSize = 0;
  if (lapackDsyevr(jobz, "A", uplo, n, a.buff, a.ld, 0.0, 0.0, 1, 1, 0.0,
                   &found, w, z, ldz, isuppz, &wkSize, -1, &iwkSize, -1) != 0)
    CORVASH_THROW_AT(InternalException, "WS query failed", querySite);
  const int lwork = static_cast<int>(wkSize);
  ArrayHandle<double> work(lwork);
  ArrayHandle<int> iwork(iwkSize);
  return lapackDsyevr(jobz, "A", uplo, n, a.buff, a.ld, 0.0, 0.0, 1, 1, 0.0,
                      &found, w, z, ldz, isuppz, work.rep, lwork, iwork.rep,
                      iwkSize);
}

// dsyevr returns 0 and finite eigenvalues for a matrix holding NaN
// (measured: zeros): the 1-based index of the first column whose stored
// part (uplo) holds a value that is not finite, 0 when none.
int firstBadColumn(const StMatrix& a, const char* uplo)
{
  const bool upper = uplo[0] == 'U';
  const int n = a.cols;
  for (int j = 0; j < n; ++j) {
    const double* col = a.buff + std::ptrdiff_t(j) * a.ld;
    const int lo = upper ? 0 : j;
    const int hi = upper ? j + 1 : n;
    for (int i = lo; i < hi; ++i)
      if (!std::isfinite(col[i]))
        return j + 1;
  }
  return 0;
}

} // namespace

int StMatrix::eigenVals(StVector& evals)
{
  const char* uplo = checkEigenEntry(*this, evals, nullptr, siteEigenVals);
  const int bad = firstBadColumn(*this, uplo);
  if (bad != 0)
    return bad;
  const int n = cols;
  evals.ensureCapacity(n);
  BaseLinVec<double> wRec;
  evals.getLinVec(wRec, true, false, true);
  double zDummy = 0.0;
  int isuppzDummy = 0;
  const int info = runDsyevr("N", uplo, *this, wRec.buff.rep, &zDummy, 1,
                             &isuppzDummy, siteEigenValsQuery);
  wRec.writeBack();
  return info;
}

int StMatrix::eigenDecomp(StVector& evals, StMatrix& evecs)
{
  const char* uplo = checkEigenEntry(*this, evals, &evecs, siteEigenDecomp);
  // LAPACK reads the matrix while it writes the eigenvectors.
  if (&evecs == this)
    throw EqualArgsException("evecs", CORVASH_HERE(src));
  const int bad = firstBadColumn(*this, uplo);
  if (bad != 0)
    return bad;
  const int n = cols;
  evals.ensureCapacity(n);
  BaseLinVec<double> wRec;
  evals.getLinVec(wRec, true, false, true);
  evecs.ensureSize(n, n);
  evecs.setStrctPatt(MatStrct::normal);
  BaseLinMat<double> zRec;
  evecs.getLinMat(zRec, true, MatStrct::normal);
  ArrayHandle<int> isuppz(2 * n);
  const int info = runDsyevr("V", uplo, *this, wRec.buff.rep, zRec.buff.rep,
                             zRec.ld, isuppz.rep, siteEigenDecompQuery);
  // Unique eigenvectors: the first entry of each column that is not 0.0
  // (a NaN counts as such) made non-negative.
  for (int j = 0; j < n; ++j) {
    double* col = zRec.buff.rep + std::ptrdiff_t(j) * zRec.ld;
    const double* first =
      std::find_if(col, col + n, [](double e) { return !(e == 0.0); });
    if (first != col + n && *first < 0.0)
      cblas_dscal(n, -1.0, col, 1);
  }
  zRec.writeBack();
  wRec.writeBack();
  return info;
}

// ------------------------------------------------ rank-one modifications

void StMatrix::cholUpdRk1(const StVector& x, StVector& c, StVector& s,
                          StVector& wk, StMatrix* Z, const StVector* z)
{
  Rk1Operands op(*this, x, c, s, wk, Z, z, nullptr, siteUpdate);
  const int res =
    CholRk1::update(op.factor, op.x, 1, op.c, op.s, op.wk, op.deps());
  op.writeBack();
  if (res != 0)
    throw NumericalException("Update vector or dependents' coefficients "
                             "not finite",
                             CORVASH_HERE(src));
}

int StMatrix::cholDndRk1(const StVector& x, StVector& c, StVector& s,
                         BaseVector<int>& flipped, StVector& wk, bool isSolved,
                         StMatrix* Z, const StVector* z)
{
  Rk1Operands op(*this, x, c, s, wk, Z, z, &flipped, siteDowndate);
  std::vector<int> flips;
  const int res = CholRk1::downdate(op.factor, op.x, 1, isSolved, op.c, op.s,
                                    flips, op.wk, op.deps());
  op.writeBack();
  if (res != 0)
    return res;
  const int m = static_cast<int>(flips.size());
  flipped.fill(m, 0);
  for (int k = 0; k < m; ++k)
    flipped[k] = flips[k];
  return 0;
}
