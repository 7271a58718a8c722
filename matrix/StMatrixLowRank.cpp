// The older rank-one update forms, the product-form L*D*L' update and the
// low-rank Cholesky representations of StMatrix.

#include "matrix/StMatrix.h"

#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/EntryChecks.h"
#include "matrix/ExplicitRotations.h"
#include "matrix/LowRankChol.h"
#include "matrix/OperandBinder.h"
#include "matrix/ProductFactor.h"
#include "support/FuncObjects.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

// ------------------------------------------------ older rank-one forms

namespace {

// Callers rely on the lines of these failures.
// older rank-one forms
constexpr ThrowSite siteLegacyShape{SrcName::StMatrix, 2842};
constexpr ThrowSite siteLegacyStaleFactor{SrcName::StMatrix, 2843};
constexpr ThrowSite siteLegacyPattern{SrcName::StMatrix, 2845};
constexpr ThrowSite siteLegacyStaleX{SrcName::StMatrix, 2846};
constexpr ThrowSite siteLegacyXLength{SrcName::StMatrix, 2848};
constexpr ThrowSite siteLegacyZDeps{SrcName::StMatrix, 2852};
constexpr ThrowSite siteLegacyWDeps{SrcName::StMatrix, 2853};
constexpr ThrowSite siteLegacyWkShort{SrcName::StMatrix, 2864};
constexpr ThrowSite siteLegacySShort{SrcName::StMatrix, 2869};
constexpr ThrowSite siteExchange{SrcName::StMatrix, 3318};
// product-form update of L D L'
constexpr ThrowSite siteSpecStale{SrcName::StMatrix, 3782};
constexpr ThrowSite siteSpecShape{SrcName::StMatrix, 3783};
constexpr ThrowSite siteSpecLengths{SrcName::StMatrix, 3784};
constexpr ThrowSite siteSpecNeedP{SrcName::StMatrix, 3788};
constexpr ThrowSite siteSpecStaleZ{SrcName::StMatrix, 3790};
constexpr ThrowSite siteSpecZColumns{SrcName::StMatrix, 3791};
constexpr ThrowSite siteSpecAlphaZero{SrcName::StMatrix, 3793};
constexpr ThrowSite siteCompleteStale{SrcName::StMatrix, 3866};
constexpr ThrowSite siteCompleteShape{SrcName::StMatrix, 3867};
constexpr ThrowSite siteCompleteLengths{SrcName::StMatrix, 3871};
constexpr ThrowSite siteDragStale{SrcName::StMatrix, 3897};
constexpr ThrowSite siteDragLengths{SrcName::StMatrix, 3900};
// low-rank representations
constexpr ThrowSite siteLowRankDims{SrcName::StMatrix, 2095};
constexpr ThrowSite siteLowRankStale{SrcName::StMatrix, 2096};
constexpr ThrowSite siteLowRankMinusDims{SrcName::StMatrix, 2140};
constexpr ThrowSite siteLowRankMinusStale{SrcName::StMatrix, 2141};
constexpr ThrowSite siteSolveVecDims{SrcName::StMatrix, 2195};
constexpr ThrowSite siteSolveVecStale{SrcName::StMatrix, 2196};
constexpr ThrowSite siteSolveMatDims{SrcName::StMatrix, 2225};
constexpr ThrowSite siteSolveMatStale{SrcName::StMatrix, 2226};
constexpr ThrowSite siteSolveTVecDims{SrcName::StMatrix, 2277};
constexpr ThrowSite siteSolveTVecStale{SrcName::StMatrix, 2278};
constexpr ThrowSite siteSolveTMatDims{SrcName::StMatrix, 2306};
constexpr ThrowSite siteSolveTMatStale{SrcName::StMatrix, 2307};
constexpr ThrowSite siteCombineLengths{SrcName::StMatrix, 2358};
constexpr ThrowSite siteCombineShape{SrcName::StMatrix, 2360};
constexpr ThrowSite siteCombineStale{SrcName::StMatrix, 2361};

constexpr const char* src = SrcName::StMatrix;

// The product-form coefficients g_j are the diagonal of 1 + α p p' in
// L̄ D̃ L̄' form: all of them are positive exactly when that matrix is
// positive definite. Values below 1e-30 are treated as lost: their square
// roots (about 1e-15 and less) would scale columns of the factor to the
// rounding level of its other columns.
constexpr double legacyFloor = 1e-30;

bool isIndexView(const BaseMatrix<double>& a)
{
  return a.maskStat == BaseMatrix<double>::statMaskIndex;
}

// A bound vector's elements contiguously, as the kernels take them: in
// place when they are, else a packed copy that commit() hands back to a
// written vector.
class Contiguous
{
public:
  Contiguous(const StVector& v, bool written)
  {
    v.getLinVec(rec, written, true, true);
  }
  double* data() const { return rec.buff.rep; }
  void commit() { rec.writeBack(); }

private:
  BaseLinVec<double> rec;
};

bool allFinite(const double* v, std::size_t n)
{
  return std::all_of(v, v + n, [](double e) { return std::isfinite(e); });
}

bool allFinite(const StVector& v)
{
  const Contiguous c(v, false);
  return allFinite(c.data(), static_cast<std::size_t>(v.n));
}

// A vector the member writes through its contiguous storage: a strided or
// listed view is refused, and so is a view of another length than n (an
// owner takes n).
void requireContiguousOutput(const StVector* v, int n, const char* what)
{
  if (v == nullptr)
    return;
  if (!v->isFlat())
    throw MaskObjectException(
      (std::string(what) + " must be contiguous").c_str(), CORVASH_HERE(src));
  if (v->isMask() && v->n != n)
    throw WrongDimensionException(what, CORVASH_HERE(src));
}

// Each dependent of a list: not null, current (its stale-view check at
// `at`) and of n columns.
void checkDependents(const ArrayHandle<StMatrix*>& list, int n,
                     const ThrowSite& at)
{
  for (int k = 0; k < list.size; ++k) {
    const StMatrix* a = list.rep[k];
    if (a == nullptr)
      throw InvalidParameterException("null dependent", CORVASH_HERE(src));
    requireCurrent(at, *a);
    if (a->cols != n)
      CORVASH_THROW_AT(WrongDimensionException, "", at);
  }
}

int largestRows(const ArrayHandle<StMatrix*>& list)
{
  int d = 0;
  for (int k = 0; k < list.size; ++k)
    d = std::max(d, list.rep[k]->rows);
  return d;
}

// The handle, grown to d elements when it is shorter (old contents lost).
double* scratch(ArrayHandle<double>& h, int d)
{
  if (h.size < d)
    h.changeRep(d);
  return h.rep;
}

// f(elements, ld, rows) on a dependent through its linear layout with
// pattern normal; an index view is packed and written back.
template <class F>
void withLinearLayout(StMatrix& a, const F& f)
{
  a.setStrctPatt(MatStrct::normal);
  if (a.rows == 0)
    return;
  BaseLinMat<double> rec;
  a.getLinMat(rec, true, MatStrct::normal);
  f(rec.buff.rep, std::ptrdiff_t(rec.ld), rec.rows);
  rec.writeBack();
}

template <class F>
void forEachDependent(const ArrayHandle<StMatrix*>& list, const F& f)
{
  for (int k = 0; k < list.size; ++k)
    withLinearLayout(*list.rep[k], f);
}

// First-kind dependents Z' = L⁻¹R of a factor that becomes L L̄ follow it:
// Z := Z L̄'⁻¹, i.e. every row of Z, as a vector along the factor's index,
// solved with L̄ (backward: Z := Z L̄⁻¹, solved with L̄'). u: scratch of Z's
// rows.
void dragFirstKind(double* z, std::ptrdiff_t ld, int d,
                   const ProductFactor::Coeffs& f, bool backward, double* u)
{
  const ProductFactor::Lines rowsOfZ{z, d, ld, 1};
  if (backward)
    ProductFactor::solveTransposed(f, rowsOfZ, u);
  else
    ProductFactor::solve(f, rowsOfZ, u);
}

// Column j of the d x n block scaled by r_j (inverse: divided).
void scaleColumns(double* a, std::ptrdiff_t ld, int d, int n, const double* r,
                  bool inverse)
{
  for (int j = 0; j < n; ++j) {
    double* col = a + j * ld;
    for (int i = 0; i < d; ++i)
      col[i] = inverse ? col[i] / r[j] : col[i] * r[j];
  }
}

// p = L⁻¹x with the factor's triangle (x itself when solved), contiguous.
StVector solvedVector(const StMatrix& L, const StVector& x, bool isSolved)
{
  StVector p(x);
  if (!isSolved)
    L.backsubst(p, false);
  return p;
}

} // namespace

int StMatrix::cholUpdRk1_old(const StVector& x0, double alpha, bool isSolved,
                             const ArrayHandle<StMatrix*>& zMats,
                             const ArrayHandle<StMatrix*>& wMats,
                             StVector* cVec, ArrayHandle<double>& wkArr,
                             ArrayHandle<double>& sArr)
{
  if (alpha == 0.0)
    return 0;
  if (rows != cols || cols == 0)
    CORVASH_THROW_AT(WrongDimensionException, "", siteLegacyShape);
  requireCurrent(siteLegacyStaleFactor, *this);
  if (getStrctPatt() != MatStrct::lower)
    CORVASH_THROW_AT(WrongStatusException, "Need lower triangular matrix",
                     siteLegacyPattern);
  requireCurrent(siteLegacyStaleX, x0);
  const int n = cols;
  if (x0.n != n)
    CORVASH_THROW_AT(WrongDimensionException, "", siteLegacyXLength);
  if (isIndexView(*this))
    throw MaskObjectException("Not implemented for indexed masks!");
  checkDependents(zMats, n, siteLegacyZDeps);
  checkDependents(wMats, n, siteLegacyWDeps);
  if (wkArr.size != 0 && wkArr.size < n)
    CORVASH_THROW_AT(WrongDimensionException, "", siteLegacyWkShort);
  if (sArr.size != 0 && sArr.size < n)
    CORVASH_THROW_AT(WrongDimensionException, "", siteLegacySShort);
  requireContiguousOutput(cVec, n, "cVec");

  // x is read after cVec is zeroed.
  OperandBinder op(siteLegacyStaleFactor);
  op.writes(*this);
  if (cVec != nullptr)
    op.writes(*cVec);
  const StVector& x = op.reads(x0);
  // A non-finite x passes the floor test of the coefficients (an infinite
  // g_j is not below it) and would reach the factor: it fails, as in the
  // rotation-based forms, before anything is written.
  if (!allFinite(x))
    return 1;
  StVector cTemp;
  StVector& c = cVec != nullptr ? *cVec : cTemp;
  c.zeros(n);
  ArrayHandle<double> wk = wkArr.size == 0 ? ArrayHandle<double>(n) : wkArr;
  ArrayHandle<double> s = sArr.size == 0 ? ArrayHandle<double>(n) : sArr;
  if (alpha < 0.0)
    return cholUpdRk1Negative_old(x, alpha, isSolved, zMats, wMats, &c, wk, s);

  // coefficients: L L' + α x x' = L L̄ diag(g) L̄' L', r = √g
  const StVector p = solvedVector(*this, x, isSolved);
  const double one = 1.0;
  // A finite x can still overflow g (α p_j² beyond DBL_MAX): that fails
  // before the factor is touched, as a g below the floor does.
  if (ProductFactor::rankOneDiagonal(&one, 0, c.buff, 1, p.buff, n,
                                     1.0 / alpha, s.rep, legacyFloor) != 0 ||
      !allFinite(c.buff, static_cast<std::size_t>(n)))
    return 1;
  double* r = c.buff;
  for (int j = 0; j < n; ++j)
    r[j] = std::sqrt(r[j]);

  // the factor: L̃ = L L̄ diag(r)
  const ProductFactor::Coeffs f{p.buff, s.rep, n};
  const ProductFactor::Diagonal diag{buff, ld + 1};
  ProductFactor::mulRight(f, buff, ld, n, &diag, wk.rep);
  for (int j = 0; j < n; ++j)
    scaleColumns(buff + j + std::ptrdiff_t(j) * ld, ld, n - j, 1, r + j,
                 false);

  // first kind: Z' = L̃⁻¹R = diag(r)⁻¹ L̄⁻¹ Z'
  double* u = scratch(wkArr, largestRows(zMats));
  forEachDependent(zMats, [&](double* a, std::ptrdiff_t ldA, int d) {
    dragFirstKind(a, ldA, d, f, false, u);
    scaleColumns(a, ldA, d, n, r, true);
  });
  // second kind: W = P L̃ = W L̄ diag(r)
  u = scratch(wkArr, largestRows(wMats));
  forEachDependent(wMats, [&](double* a, std::ptrdiff_t ldA, int d) {
    ProductFactor::mulRight(f, a, ldA, d, nullptr, u);
    scaleColumns(a, ldA, d, n, r, false);
  });
  op.commit();
  return 0;
}

int StMatrix::cholUpdRk1Negative_old(
  const StVector& x, double alpha, bool isSolved,
  const ArrayHandle<StMatrix*>& zMats, const ArrayHandle<StMatrix*>& wMats,
  StVector* cVec, ArrayHandle<double>& wkArr, ArrayHandle<double>& sArr)
{
  // No checks of its own (the caller has made them); arrays too short for
  // the order are replaced by temporaries rather than overrun.
  const int n = cols;
  const StVector p = solvedVector(*this, x, isSolved);
  StVector cTemp;
  StVector& cv = cVec != nullptr ? *cVec : cTemp;
  if (cv.n != n)
    cv.zeros(n);
  Contiguous c(cv, true);
  ArrayHandle<double> s = sArr.size >= n ? sArr : ArrayHandle<double>(n);
  ArrayHandle<double> w = wkArr.size >= n ? wkArr : ArrayHandle<double>(n);
  if (ExplicitRotations::downdate(buff, ld, n, p.buff, alpha, c.data(), s.rep,
                                  w.rep) != 0)
    return 1;
  c.commit();
  double* u = scratch(wkArr, std::max(largestRows(zMats), largestRows(wMats)));
  forEachDependent(zMats, [&](double* a, std::ptrdiff_t ldA, int d) {
    ExplicitRotations::dragFirst(a, ldA, d, n, c.data(), s.rep, u);
  });
  forEachDependent(wMats, [&](double* a, std::ptrdiff_t ldA, int d) {
    ExplicitRotations::dragSecond(a, ldA, d, n, c.data(), s.rep, u);
  });
  return 0;
}

void StMatrix::cholUpdExch(int, int, int, StMatrix*)
{
  // Its kernel is an external Fortran routine that no build links.
  CORVASH_THROW_AT(NotImplemException, "NO EXTERNAL FORTRAN CODE",
                   siteExchange);
}

// ------------------------------------- product-form update of L D L'

namespace {

// 1 + α p'D⁻¹p is det(A + α x x')/det(A). Below 1e-5 the update is refused
// as too close to singular: the downdated matrix would have lost five of
// the sixteen digits of its smallest eigenvalue relative to A.
constexpr double specPDFloor = 1e-5;

// The pattern a matrix has on entry, given back on every exit.
class PatternScope
{
public:
  PatternScope(const StMatrix& a, unsigned char during)
    : a(a), entry(a.getStrctPatt())
  {
    a.strctPatt = during;
  }
  ~PatternScope() { a.strctPatt = entry; }
  PatternScope(const PatternScope&) = delete;
  PatternScope& operator=(const PatternScope&) = delete;

private:
  const StMatrix& a;
  unsigned char entry;
};

// p holds at least n values and beta at least n − 1, else
// WrongDimensionException at `at`.
ProductFactor::Coeffs coefficients(const ArrayHandle<double>& p,
                                   const ArrayHandle<double>& beta, int n,
                                   const ThrowSite& at)
{
  if (p.size < n || beta.size < n - 1)
    CORVASH_THROW_AT(WrongDimensionException, "", at);
  return {p.rep, beta.rep, n};
}

// L := L L̄ on the strict lower part of the factor (unit diagonal implied).
void completeFactor(StMatrix& L, const ProductFactor::Coeffs& f)
{
  const double one = 1.0;
  const ProductFactor::Diagonal unit{&one, 0};
  std::vector<double> u(static_cast<std::size_t>(f.m));
  ProductFactor::mulRight(f, L.buff, L.ld, f.m, &unit, u.data());
}

void dragMatrix(StMatrix& Z, const ProductFactor::Coeffs& f, bool backward)
{
  std::vector<double> u(static_cast<std::size_t>(Z.rows));
  withLinearLayout(Z, [&](double* z, std::ptrdiff_t ld, int d) {
    dragFirstKind(z, ld, d, f, backward, u.data());
  });
}

} // namespace

int StMatrix::cholDecUpdateSpec(StVector& diagVec, const StVector& x0,
                                double alpha, bool isSolved, bool checkPD,
                                StVector* pVec, StVector* betaVec, StMatrix* Z)
{
  requireCurrent(siteSpecStale, *this, diagVec, x0);
  if (rows != cols || cols == 0)
    CORVASH_THROW_AT(WrongDimensionException, "", siteSpecShape);
  const int n = cols;
  if (diagVec.n != n || x0.n != n)
    CORVASH_THROW_AT(WrongDimensionException, "", siteSpecLengths);
  if (isIndexView(*this))
    throw MaskObjectException(
      "StMatrix::cholDecUpdateSpec not implemented for indexed masks!");
  if (betaVec != nullptr && !isSolved && pVec == nullptr)
    CORVASH_THROW_AT(InvalidParameterException, "Need 'pVec' for return",
                     siteSpecNeedP);
  if (Z != nullptr) {
    requireCurrent(siteSpecStaleZ, *Z);
    if (Z->cols != n)
      CORVASH_THROW_AT(WrongDimensionException, "", siteSpecZColumns);
  }
  if (alpha == 0.0)
    CORVASH_THROW_AT(InvalidParameterException, "", siteSpecAlphaZero);
  requireContiguousOutput(pVec, n, "pVec");
  requireContiguousOutput(betaVec, n, "betaVec");

  // x, which may serve as p itself, is read while D, L, Z, p and beta are
  // written (beta is zeroed before x is read as p).
  OperandBinder op(siteSpecStale);
  op.writes(*this);
  op.writes(diagVec);
  if (Z != nullptr)
    op.writes(*Z);
  if (pVec != nullptr)
    op.writes(*pVec);
  if (betaVec != nullptr)
    op.writes(*betaVec);
  const StVector& x = op.reads(x0);
  // A non-finite x meets no test on its way into D and L (the positivity
  // test is made for alpha < 0 with checkPD only): it fails, as in the
  // rotation-based forms, before anything is written.
  if (!allFinite(x))
    return 1;

  const PatternScope unitLower(*this, MatStrct::lowNDg);
  // p = L⁻¹x, in pVec when given
  StVector pTemp;
  StVector& p = pVec != nullptr ? *pVec : pTemp;
  const bool pIsX = isSolved && pVec == nullptr;
  if (!pIsX) {
    p.assignInt(x);
    if (!isSolved)
      backsubst(p, false);
  }
  const Contiguous pc(pIsX ? x : p, false);
  StVector betaTemp;
  StVector& beta = betaVec != nullptr ? *betaVec : betaTemp;
  beta.zeros(n);

  // check positive definiteness: 1 + α p'D⁻¹p
  if (checkPD && alpha < 0.0) {
    beta.div(pIsX ? x : p, diagVec);
    const double q = (pIsX ? x : p).inner(beta);
    if (!(1.0 + alpha * q >= specPDFloor))
      return 1;
  }

  // D + α p p' = L̄ D̃ L̄', so L D L' + α x x' = (L L̄) D̃ (L L̄)'. D̃ is
  // formed aside: a finite x can still overflow it (α p_j² beyond
  // DBL_MAX), and that fails as a refused downdate does, with D, L and Z
  // unchanged.
  std::vector<double> dNew(static_cast<std::size_t>(n));
  ProductFactor::rankOneDiagonal(Contiguous(diagVec, false).data(), 1,
                                 dNew.data(), 1, pc.data(), n, 1.0 / alpha,
                                 beta.buff, std::nullopt);
  if (!allFinite(dNew.data(), dNew.size()) ||
      !allFinite(beta.buff, static_cast<std::size_t>(n - 1)))
    return 1;
  Contiguous d(diagVec, true);
  std::copy(dNew.begin(), dNew.end(), d.data());
  d.commit();
  const ProductFactor::Coeffs f{pc.data(), beta.buff, n};
  if (betaVec == nullptr)
    completeFactor(*this, f);
  if (Z != nullptr)
    dragMatrix(*Z, f, false);
  return 0;
}

void StMatrix::cholDecUpdateSpecComplete(const ArrayHandle<double>& p,
                                         const ArrayHandle<double>& beta)
{
  requireCurrent(siteCompleteStale, *this);
  if (rows != cols || cols == 0)
    CORVASH_THROW_AT(WrongDimensionException, "", siteCompleteShape);
  if (isIndexView(*this))
    throw MaskObjectException(
      "StMatrix::cholDecUpdateSpecComplete not implemented for indexed mask");
  completeFactor(*this, coefficients(p, beta, cols, siteCompleteLengths));
}

void StMatrix::cholDecUpdateSpecDrag(StMatrix& Z, const ArrayHandle<double>& p,
                                     const ArrayHandle<double>& beta,
                                     bool backward)
{
  requireCurrent(siteDragStale, Z);
  dragMatrix(Z, coefficients(p, beta, Z.cols, siteDragLengths), backward);
}

// ------------------------------------------------- low-rank representations

namespace {

// The sites and index-view texts of the low-rank members that share a
// body.
struct BuildSites
{
  ThrowSite dims;
  ThrowSite stale;
  const char* mask;
};

constexpr BuildSites lowRankSites{
  siteLowRankDims, siteLowRankStale,
  "StMatrix::cholDecLowRank not implemented for indexed masks!"};
constexpr BuildSites lowRankMinusSites{
  siteLowRankMinusDims, siteLowRankMinusStale,
  "StMatrix::cholDecLowRankMinus not implemented for indexed masks!"};
constexpr const char* notPosDef =
  "StMatrix::cholDecLowRankMinus: Matrix not pos. definite!";

struct SolveSites
{
  ThrowSite vecDims;
  ThrowSite vecStale;
  ThrowSite matDims;
  ThrowSite matStale;
  const char* mask;
};

constexpr SolveSites solveSites{
  siteSolveVecDims, siteSolveVecStale, siteSolveMatDims, siteSolveMatStale,
  "StMatrix::cholLRBacksubst not implemented for indexed masks!"};
constexpr SolveSites solveTSites{
  siteSolveTVecDims, siteSolveTVecStale, siteSolveTMatDims, siteSolveTMatStale,
  "StMatrix::cholLRBacksubsT not implemented for indexed masks!"};

constexpr const char* combineMask =
  "StMatrix::cholLRUpdateFact not implemented for indexed masks!";

// The representation held by the bound R (no index view) of order m. Order
// 1 has no unit factor: R is empty and L = Δ.
LowRankChol::Repr representation(OperandBinder& op, const StMatrix& R, int m)
{
  if (R.rows == 0)
    return {nullptr, 0, m, 0};
  const BaseLinMat<double>& r = op.record(R, MatStrct::normal);
  return {r.buff.rep, r.ld, m, r.cols};
}

// R must hold the representation of order m: 2m − 2 rows.
bool fitsOrder(const StMatrix& R, int m)
{
  return R.rows == 2 * m - 2;
}

void buildLowRank(const StMatrix& V0, StVector& d, StMatrix& R, bool minus,
                  const BuildSites& at)
{
  const int m = V0.rows;
  if (d.n != m)
    CORVASH_THROW_AT(WrongDimensionException, "", at.dims);
  OperandBinder op(at.stale);
  op.writes(d);
  op.writes(R);
  const StMatrix& V = op.reads(V0);
  if (isIndexView(V0) || isIndexView(R))
    throw MaskObjectException(at.mask);
  // A single row has no unit factor to hold (and R no rows for it).
  if (m < 2)
    throw WrongDimensionException("V needs at least 2 rows",
                                  CORVASH_HERE(src));
  const int n = V.cols;
  const int rows = 2 * m - 2;
  if (R.isMask() && (R.rows != rows || R.cols != n))
    throw WrongDimensionException("R", CORVASH_HERE(src));

  // The recurrences divide by the diagonal and would carry a non-finite
  // value into every later element unnoticed.
  std::vector<double> dv(static_cast<std::size_t>(m));
  {
    const Contiguous in(d, false);
    std::copy(in.data(), in.data() + m, dv.begin());
  }
  for (double e : dv)
    if (!(e > 0.0 && std::isfinite(e)))
      throw InvalidParameterException("d must be positive and finite",
                                      CORVASH_HERE(src));
  const BaseLinMat<double>& vr = op.record(V, MatStrct::normal);
  for (int j = 0; j < n; ++j)
    if (!allFinite(vr.buff.rep + std::ptrdiff_t(j) * vr.ld,
                   static_cast<std::size_t>(m)))
      throw InvalidParameterException("V must be finite", CORVASH_HERE(src));

  // Built aside and committed on success: a failure leaves d and R as
  // they were, and V may share memory with either.
  std::vector<double> rv(static_cast<std::size_t>(rows) * n);
  if (LowRankChol::build(vr.buff.rep, vr.ld, m, n, dv.data(), rv.data(), rows,
                         minus) != 0)
    throw NumericalException(notPosDef);

  if (R.rows != rows || R.cols != n)
    R.ensureCapacity(rows, n, false);
  BaseLinMat<double>& rr = op.recordWritten(R, MatStrct::normal);
  for (int j = 0; j < n; ++j)
    std::copy(rv.begin() + std::ptrdiff_t(j) * rows,
              rv.begin() + std::ptrdiff_t(j + 1) * rows,
              rr.buff.rep + std::ptrdiff_t(j) * rr.ld);
  Contiguous out(d, true);
  std::copy(dv.begin(), dv.end(), out.data());
  out.commit();
  // δ = √δ², the diagonal of the factor.
  d.apply(PointerToUnaryFunction<double, double>(&std::sqrt));
  op.commit();
}

typedef void (*LowRankSolve)(const LowRankChol::Repr&, const double*,
                             const ProductFactor::Lines&, double*);

// x := L⁻¹b or L'⁻¹b (solve) for the representation R0 with δ.
void solveVector(const StMatrix& R0, const StVector& delta0,
                 const StVector& b0, StVector& x0, LowRankSolve solve,
                 const SolveSites& at)
{
  const int m = delta0.n;
  if (b0.n != m || !fitsOrder(R0, m))
    CORVASH_THROW_AT(WrongDimensionException, "", at.vecDims);
  OperandBinder op(at.vecStale);
  const StMatrix& R = op.reads(R0);
  const StVector& delta = op.reads(delta0);
  const StVector& b = op.reads(b0);
  if (isIndexView(R0))
    throw MaskObjectException(at.mask);
  // x takes b's length; a view cannot.
  if (x0.isMask() && x0.n != m)
    throw WrongDimensionException("x", CORVASH_HERE(src));
  StVector& x = op.writesAside(x0, false);
  x.assignInt(b);
  const LowRankChol::Repr repr = representation(op, R, m);
  const Contiguous dl(delta, false);
  Contiguous xl(x, true);
  double w;
  solve(repr, dl.data(), ProductFactor::Lines{xl.data(), 1, 1, 0}, &w);
  xl.commit();
  op.commit();
}

// X := L⁻¹B or L'⁻¹B (solve); with trans the rows of B are the
// right-hand sides: X := B L^-T, resp. B L⁻¹.
void solveMatrix(const StMatrix& R0, const StVector& delta0,
                 const StMatrix& B0, StMatrix& X, bool trans,
                 LowRankSolve solve, const SolveSites& at)
{
  const int m = delta0.n;
  if ((trans ? B0.cols : B0.rows) != m || !fitsOrder(R0, m))
    CORVASH_THROW_AT(WrongDimensionException, "", at.matDims);
  OperandBinder op(at.matStale);
  op.writes(X);
  const StMatrix& R = op.reads(R0);
  const StVector& delta = op.reads(delta0);
  const StMatrix& B = op.reads(B0);
  if (isIndexView(R0) || isIndexView(B0) || isIndexView(X))
    throw MaskObjectException(at.mask);
  // X takes B's size; a view cannot.
  if (X.isMask() && (X.rows != B.rows || X.cols != B.cols))
    throw WrongDimensionException("X", CORVASH_HERE(src));
  X.assignInt(B, MatStrct::normal);
  X.setStrctPatt(MatStrct::normal);
  BaseLinMat<double>& xr = op.recordWritten(X, MatStrct::normal);
  const LowRankChol::Repr repr = representation(op, R, m);
  const Contiguous dl(delta, false);
  const int count = trans ? xr.rows : xr.cols;
  const ProductFactor::Lines lines =
    trans ? ProductFactor::Lines{xr.buff.rep, count, xr.ld, 1}
          : ProductFactor::Lines{xr.buff.rep, count, 1, xr.ld};
  std::vector<double> w(static_cast<std::size_t>(count));
  solve(repr, dl.data(), lines, w.data());
  op.commit();
}

} // namespace

void StMatrix::cholDecLowRank(StVector& d, StMatrix& R) const
{
  buildLowRank(*this, d, R, false, lowRankSites);
}

void StMatrix::cholDecLowRankMinus(StVector& d, StMatrix& R) const
{
  buildLowRank(*this, d, R, true, lowRankMinusSites);
}

void StMatrix::cholLRBacksubst(const StVector& delta, const StVector& b,
                               StVector& x) const
{
  solveVector(*this, delta, b, x, LowRankChol::solve, solveSites);
}

void StMatrix::cholLRBacksubst(const StVector& delta, const StMatrix& B,
                               StMatrix& X, bool trans) const
{
  solveMatrix(*this, delta, B, X, trans, LowRankChol::solve, solveSites);
}

void StMatrix::cholLRBacksubsT(const StVector& delta, const StVector& b,
                               StVector& x) const
{
  solveVector(*this, delta, b, x, LowRankChol::solveTransposed, solveTSites);
}

void StMatrix::cholLRBacksubsT(const StVector& delta, const StMatrix& B,
                               StMatrix& X, bool trans) const
{
  solveMatrix(*this, delta, B, X, trans, LowRankChol::solveTransposed,
              solveTSites);
}

void StMatrix::cholLRUpdateFact(const StVector& delta0, StMatrix& F,
                                StVector& dg) const
{
  const int m = delta0.n;
  if (dg.n != m || !fitsOrder(*this, m))
    CORVASH_THROW_AT(WrongDimensionException, "", siteCombineLengths);
  if (F.rows != m || F.cols != m)
    CORVASH_THROW_AT(WrongDimensionException, "", siteCombineShape);
  OperandBinder op(siteCombineStale);
  op.writes(F);
  op.writes(dg);
  const StMatrix& R = op.reads(*this);
  const StVector& delta = op.reads(delta0);
  if (isIndexView(*this) || isIndexView(F))
    throw MaskObjectException(combineMask);
  BaseLinMat<double>& fr = op.recordWritten(F, MatStrct::normal);
  const LowRankChol::Repr repr = representation(op, R, m);
  const Contiguous dl(delta, false);
  Contiguous gl(dg, true);
  std::vector<double> u(static_cast<std::size_t>(m));
  LowRankChol::combine(repr, dl.data(), fr.buff.rep, fr.ld, gl.data(),
                       u.data());
  gl.commit();
  op.commit();
}
