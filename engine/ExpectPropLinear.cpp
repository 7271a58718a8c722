#include "engine/ExpectPropLinear.h"

#include "engine/EPSingleLaplaceManager.h"
#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/MatStrct.h"
#include "rando/Random.h"
#include "support/FuncObjects.h"
#include "support/Interval.h"
#include "support/IntVal.h"
#include "support/PrintToStdout.h"
#include "support/Range.h"
#include "support/SourceNames.h"
#include "specfun/Specfun.h"
#include "support/StandardException.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace {

const char* const src = SrcName::ExpectPropLinear;

// A container may become a view on caller memory when it is one already or
// has never held storage: own storage is never dropped silently.
bool mayBecomeView(const StMatrix& a)
{
  return a.isMask() || (a.buff == nullptr && a.getTS() == 0);
}

bool mayBecomeView(const StVector& v)
{
  return v.isMask() || (v.getBufferSize() == 0 && v.getTS() == 0);
}

// Relative change, turning into an absolute one (scaled by 1000) near 0.
double relChange(double now, double before)
{
  return std::fabs(now - before) /
         std::max(std::fabs(now), std::max(std::fabs(before), 0.001));
}

// Whether a precision change pi -> pn passes the threshold. T receives the
// change in the form's measure: pn - pi (non-degenerate); 1 - pn/pi or
// pi/pn - 1 (degenerate), i.e. 1/pn - 1/pi times pn or pi. T > 0 means a
// rank-one update of the factor, T < 0 a downdate, in both forms. An equal
// value passes.
bool passesThreshold(bool degen, double pi, double pn, double piThres,
                     double& T)
{
  if (!degen) {
    T = pn - pi;
    return !(std::fabs(T) < piThres);
  }
  if (pi > pn) {
    T = 1.0 - pn / pi;
    return !(std::fabs(T) < piThres * pn);
  }
  T = pi / pn - 1.0;
  return !(std::fabs(T) < piThres * pi);
}

// A failed numerical step of a site update, raised before anything changes.
void requireFinite(double x)
{
  if (!std::isfinite(x))
    throw NumericalException("Site update: non-finite value",
                             CORVASH_HERE(src));
}

// Largest magnitude of v's elements; +Inf when one of them is not finite.
// One pass over the contiguous elements: it runs in every site update.
double maxAbs(const StVector& v)
{
  BaseLinVec<double> lin;
  v.getLinVec(lin, false, false, true);
  const double* p = lin.buff.rep;
  double m = 0.0;
  bool finite = true;
  for (int k = 0; k < lin.n; ++k) {
    const double a = std::fabs(p[k]);
    finite = finite && a <= DBL_MAX;
    m = std::max(m, a);
  }
  return finite ? m : HUGE_VAL;
}

bool allFinite(const StVector& v)
{
  return maxAbs(v) <= DBL_MAX;
}

// Largest magnitude of L's elements, +Inf when one of them is not finite.
// The whole array counts: the caller's L is what a call leaves behind.
double maxAbs(const StMatrix& L)
{
  BaseLinMat<double> lin;
  L.getLinMat(lin, false, MatStrct::normal);
  double m = 0.0;
  bool finite = true;
  for (int j = 0; j < lin.cols; ++j) {
    const double* col = lin.buff.rep + std::ptrdiff_t(j) * lin.ld;
    for (int k = 0; k < lin.rows; ++k) {
      const double a = std::fabs(col[k]);
      finite = finite && a <= DBL_MAX;
      m = std::max(m, a);
    }
  }
  return finite ? m : HUGE_VAL;
}

// Magnitude limits that keep a rebuild and the rank-one changes finite.
// Every value that a rotation of the rank-one change produces in a row of
// [L, x] (or of [gamma, y]) is bounded by that row's Euclidean norm, which
// the rotations keep. The rotation generator squares two such values, and
// unscaled where they stand below 2^500 (as the OpenBLAS drotg it replaced
// did everywhere: drotg(1e300, 0.5) gave r = Inf), so row norms stay below
// sqrt(DBL_MAX). The factor 16
// covers the rounding growth of the bounds (about d eps per change) over
// far more changes than a call makes.
const double rowNormLimit = std::sqrt(DBL_MAX) / 16.0;
const double valueLimit = DBL_MAX / 16.0;

} // namespace

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteCtorSizes{SrcName::ExpectPropLinear, 83};
constexpr ThrowSite siteCtorNonDegM{SrcName::ExpectPropLinear, 86};
constexpr ThrowSite siteCtorInitPi{SrcName::ExpectPropLinear, 89};
constexpr ThrowSite siteRefreshSizes{SrcName::ExpectPropLinear, 101};
constexpr ThrowSite siteRefreshCholDegen{SrcName::ExpectPropLinear, 109};
constexpr ThrowSite siteRefreshChol{SrcName::ExpectPropLinear, 121};
constexpr ThrowSite siteUpdSizes{SrcName::ExpectPropLinear, 141};
constexpr ThrowSite siteUpdIndex{SrcName::ExpectPropLinear, 142};
constexpr ThrowSite siteUpdThres{SrcName::ExpectPropLinear, 143};
constexpr ThrowSite siteUpdFrac{SrcName::ExpectPropLinear, 145};
constexpr ThrowSite siteUpdFracSupport{SrcName::ExpectPropLinear, 147};
constexpr ThrowSite siteUpdMeth{SrcName::ExpectPropLinear, 149};
constexpr ThrowSite siteUpdFracMeth{SrcName::ExpectPropLinear, 151};
constexpr ThrowSite siteUpdLaplace{SrcName::ExpectPropLinear, 156};
constexpr ThrowSite siteUpdLinear{SrcName::ExpectPropLinear, 170};
constexpr ThrowSite siteUpdDndDegen{SrcName::ExpectPropLinear, 334};
constexpr ThrowSite siteUpdDnd{SrcName::ExpectPropLinear, 375};
constexpr ThrowSite siteBuffOwned{SrcName::ExpectPropLinear, 252};
constexpr ThrowSite siteBuffSizes{SrcName::ExpectPropLinear, 255};
constexpr ThrowSite siteDegenSizes{SrcName::ExpectPropLinear, 268};
constexpr ThrowSite siteSetPrior{SrcName::ExpectPropLinear, 289};
constexpr ThrowSite siteSetSites{SrcName::ExpectPropLinear, 309};
constexpr ThrowSite siteFactL{SrcName::ExpectPropLinear, 429};
constexpr ThrowSite siteGamma{SrcName::ExpectPropLinear, 441};
constexpr ThrowSite siteReset{SrcName::ExpectPropLinear, 732};
constexpr ThrowSite siteInitSizes{SrcName::ExpectPropLinear, 744};
constexpr ThrowSite siteInitSiteDims{SrcName::ExpectPropLinear, 746};
constexpr ThrowSite siteInitNewPi{SrcName::ExpectPropLinear, 750};
constexpr ThrowSite siteInitReprDims{SrcName::ExpectPropLinear, 755};
constexpr ThrowSite siteInitGammaOnly{SrcName::ExpectPropLinear, 759};
// The further interface: log partition functions, criterion, prior
// change, marginals, scores and covariance.
constexpr ThrowSite siteLogZDims{SrcName::ExpectPropLinear, 442};
constexpr ThrowSite siteLogZSites{SrcName::ExpectPropLinear, 445};
constexpr ThrowSite siteLogZCavity{SrcName::ExpectPropLinear, 457};
constexpr ThrowSite siteCritMeth{SrcName::ExpectPropLinear, 492};
constexpr ThrowSite siteCritLaplace{SrcName::ExpectPropLinear, 496};
constexpr ThrowSite siteCritDegen{SrcName::ExpectPropLinear, 523};
constexpr ThrowSite sitePriorSites{SrcName::ExpectPropLinear, 692};
constexpr ThrowSite sitePriorExtension{SrcName::ExpectPropLinear, 714};
constexpr ThrowSite siteMeanSites{SrcName::ExpectPropLinear, 767};
constexpr ThrowSite siteMomentSites{SrcName::ExpectPropLinear, 805};
constexpr ThrowSite siteRankSites{SrcName::ExpectPropLinear, 844};
constexpr ThrowSite siteRankLength{SrcName::ExpectPropLinear, 845};
constexpr ThrowSite siteRankDegen{SrcName::ExpectPropLinear, 849};
constexpr ThrowSite siteScoreSites{SrcName::ExpectPropLinear, 913};
constexpr ThrowSite siteScoreCoef{SrcName::ExpectPropLinear, 914};
constexpr ThrowSite siteCovChol{SrcName::ExpectPropLinear, 950};
constexpr ThrowSite siteSampleSites{SrcName::ExpectPropLinear, 864};
constexpr ThrowSite siteSampleCount{SrcName::ExpectPropLinear, 865};
constexpr ThrowSite siteSampleEigen{SrcName::ExpectPropLinear, 881};
constexpr ThrowSite sitePiLaplace{SrcName::ExpectPropLinear, 975};
constexpr ThrowSite siteCondSites{SrcName::ExpectPropLinear, 994};
constexpr ThrowSite siteCondCoef{SrcName::ExpectPropLinear, 995};
constexpr ThrowSite siteCondDegen{SrcName::ExpectPropLinear, 997};
// mcmcInitRepres reports the line of its definition in the class header.
constexpr ThrowSite siteMcmcNewPi{SrcName::ExpectPropLinear, 508};

} // namespace

// ------------------------------------------------------------ construction

ExpectPropLinear::ExpectPropLinear(double initPi, const Handle<EPPrior>& prior,
                                   const Handle<EPSingleSiteManager>& sites,
                                   int nonDegM, int keepSites,
                                   const Handle<StMatrix>& wkMat1,
                                   const Handle<StMatrix>& wkMat2,
                                   const Handle<StMatrix>& wkMat3,
                                   const Handle<StVector>& wkVec1)
  : initPi(initPi), sites(sites), reprValid(false), prior(prior),
    nonDegM(nonDegM), verbosity(0), wkVec1(wkVec1), wkMat1(wkMat1),
    wkMat2(wkMat2), wkMat3(wkMat3), rowBound(HUGE_VAL)
{
  checkConsistency(siteCtorSizes);
  const int m = this->prior->rows();
  const int n = this->prior->cols();
  if (nonDegM == -1)
    this->nonDegM = n / 2;
  else if (nonDegM < 0 || nonDegM > n)
    CORVASH_THROW_AT(InvalidParameterException, "nonDegM", siteCtorNonDegM);
  if (initPi < 0.0 || (m < n && initPi < minSitePi))
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteCtorInitPi);
  for (Handle<StMatrix>* h : {&this->wkMat1, &this->wkMat2, &this->wkMat3})
    if (h->p() == nullptr)
      h->changeRep(new StMatrix());
  if (this->wkVec1.p() == nullptr)
    this->wkVec1.changeRep(new StVector());
  if (keepSites == 0) {
    this->sites->setSiteB(0.0);
    this->sites->setSitePi(initPi);
  }
}

ExpectPropLinear::~ExpectPropLinear() {}

// ---------------------------------------------------- buffers and accessors

void ExpectPropLinear::provideBuffers(const StMatrix& L, const StVector& gam,
                                      const StVector& wk2, const StVector& wk3)
{
  const int n = prior->cols();
  const int d = reprOrder();
  if (!mayBecomeView(factL) || !mayBecomeView(gamma) ||
      !mayBecomeView(wkVec2) || !mayBecomeView(wkVec3))
    CORVASH_THROW_AT(WrongStatusException, nullptr, siteBuffOwned);
  if (L.rows != d || L.cols != d || gam.n != d || wk2.n != n || wk3.n != n)
    CORVASH_THROW_AT(WrongDimensionException, nullptr, siteBuffSizes);
  factL.reassign(L, RangeFull::defR, RangeFull::defR);
  gamma.reassign(gam, RangeFull::defR);
  wkVec2.reassign(wk2, RangeFull::defR);
  wkVec3.reassign(wk3, RangeFull::defR);
}

bool ExpectPropLinear::isDegenerate() const
{
  checkConsistency(siteDegenSizes);
  return prior->rows() < nonDegM;
}

Handle<EPPrior>& ExpectPropLinear::getPrior()
{
  return prior;
}

void ExpectPropLinear::setPrior(const Handle<EPPrior>& p)
{
  if (p->cols() != sites->size())
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteSetPrior);
  prior = p;
  reprValid = false;
}

Handle<EPSingleSiteManager>& ExpectPropLinear::getSites()
{
  return sites;
}

void ExpectPropLinear::setSites(const Handle<EPSingleSiteManager>& s)
{
  if (s->size() != prior->cols())
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteSetSites);
  sites = s;
  reprValid = false;
}

StMatrix& ExpectPropLinear::getFactL()
{
  checkConsistency(siteFactL);
  if (!reprValid)
    refresh();
  return factL;
}

StVector& ExpectPropLinear::getGamma()
{
  checkConsistency(siteGamma);
  if (!reprValid)
    refresh();
  return gamma;
}

// ---------------------------------------------------------- representation

void ExpectPropLinear::refresh()
{
  checkConsistency(siteRefreshSizes);
  const StVector& pi = sites->getSitePi();
  const StVector& b = sites->getSiteB();
  const StVector& xu = prior->getBVec();
  const bool degen = isDegenerate();
  const ThrowSite& at = degen ? siteRefreshCholDegen : siteRefreshChol;
  const double maxDiag = checkRebuildInputs(degen);
  // L and gamma are formed aside and taken only when both are done, so that
  // a failed rebuild leaves the representation as it was.
  StMatrix& a = *wkMat1;
  StVector g;
  if (!degen) {
    // L L' = X'X + diag(pi), gamma = L^-1 (X'u + b)
    prior->outerTProd(a);
    a.diag()->addprod(1.0, pi);
    factorise(a, at);
    g.addprod(b, 1.0, xu);
  } else {
    // L L' = I + X diag(1/pi) X', gamma = L^-1 X diag(1/pi) (X'u + b)
    wkVec1->div(1.0, pi);
    prior->outerProd(*wkVec1, a);
    a.diag()->addscal(1.0);
    factorise(a, at);
    wkVec1->addprod(b, 1.0, xu);
    wkVec1->div(pi);
    prior->mult(*wkVec1, g);
  }
  a.backsubst(g, false);
  if (!allFinite(g))
    CORVASH_THROW_AT(NumericalException, nullptr, at);
  factL.assignInt(a, MatStrct::normal);
  factL.setStrctPatt(MatStrct::lower);
  gamma.assignInt(g);
  rowBound = std::sqrt(maxDiag);
  reprValid = true;
}

double ExpectPropLinear::checkRebuildInputs(bool degen) const
{
  const StVector& pi = sites->getSitePi();
  const int m = prior->rows();
  const int n = prior->cols();
  // Non-finite sites and data: the factorisation need not notice them. The
  // site precisions keep the bounds that an adoption checks, and 1/pi of
  // the degenerate form must be finite as well.
  const double lb = m < n ? minSitePi : 0.0;
  for (int i = 0; i < n; ++i)
    if (!(pi[i] >= lb && pi[i] <= DBL_MAX) ||
        (degen && !std::isfinite(1.0 / pi[i])))
      throw InvalidParameterException("newpi", CORVASH_HERE(src));
  if (!allFinite(sites->getSiteB()))
    throw InvalidParameterException("b", CORVASH_HERE(src));
  StVector u;
  prior->getVVec(u, false);
  if (!allFinite(u))
    throw InvalidParameterException("u", CORVASH_HERE(src));
  // The diagonal of the factored matrix, from the columns of X: X'X +
  // diag(pi) or I + X diag(1/pi) X'. Both are Gram matrices plus a
  // diagonal, so no element exceeds the largest diagonal one in magnitude
  // (Cauchy-Schwarz); below valueLimit, forming and factorising them stays
  // finite, and every row of L has the norm sqrt(diagonal).
  // One pass over each column's contiguous elements: a rebuild runs this
  // over all of X. A value that is not finite leaves its sum of squares
  // (acc, or sq) not finite; so does a finite one whose square overflows,
  // which the bound below refuses. Only then are the columns checked one
  // by one, to tell the two apart.
  StVector col;
  std::vector<double> acc(degen ? m : 0, 0.0);
  double maxDiag = degen ? 1.0 : 0.0;
  bool sumsFinite = true;
  for (int j = 0; j < n; ++j) {
    prior->getCol(j, col);
    BaseLinVec<double> lin;
    col.getLinVec(lin, false, false, true);
    const double* x = lin.buff.rep;
    if (degen) {
      const double w = 1.0 / pi[j];
      double* a = acc.data();
      for (int k = 0; k < m; ++k)
        a[k] += x[k] * x[k] * w;
    } else {
      double sq = 0.0;
      for (int k = 0; k < m; ++k)
        sq += x[k] * x[k];
      sumsFinite = sumsFinite && std::isfinite(sq);
      maxDiag = std::max(maxDiag, sq + pi[j]);
    }
  }
  if (!acc.empty()) {
    const double big = *std::max_element(acc.begin(), acc.end());
    sumsFinite = std::all_of(acc.begin(), acc.end(),
                             [](double a) { return std::isfinite(a); });
    maxDiag += big;
  }
  if (!sumsFinite)
    for (int j = 0; j < n; ++j) {
      prior->getCol(j, col);
      if (!allFinite(col))
        throw InvalidParameterException("X", CORVASH_HERE(src));
    }
  const ThrowSite& at = degen ? siteRefreshCholDegen : siteRefreshChol;
  if (!(maxDiag <= valueLimit))
    CORVASH_THROW_AT(NumericalException, nullptr, at);
  // The right-hand side of gamma: X'u + b, over pi when degenerate.
  StVector rhs;
  rhs.addprod(sites->getSiteB(), 1.0, prior->getBVec());
  if (degen)
    rhs.div(pi);
  if (!allFinite(rhs))
    CORVASH_THROW_AT(NumericalException, nullptr, at);
  return maxDiag;
}

void ExpectPropLinear::factorise(StMatrix& a, const ThrowSite& at)
{
  a.setStrctPatt(MatStrct::lower);
  if (a.cholDecomp(true) != 0)
    CORVASH_THROW_AT(NumericalException, nullptr, at);
}

void ExpectPropLinear::reset()
{
  checkConsistency(siteReset);
  sites->setSiteB(0.0);
  sites->setSitePi(initPi);
  refresh();
}

void ExpectPropLinear::initRepres(const StVector& b, const StVector& pi,
                                  const StMatrix* L, const StVector* gam)
{
  const int d = reprOrder();
  checkConsistency(siteInitSizes);
  const int m = prior->rows();
  const int n = prior->cols();
  if (b.n != n || pi.n != n)
    CORVASH_THROW_AT(WrongDimensionException, nullptr, siteInitSiteDims);
  // A site precision of +Inf is refused with the others: no form can use
  // it.
  const Interval<double> admissible(m < n ? minSitePi : 0.0, DBL_MAX,
                                    IntVal::ivClosed, IntVal::ivClosed);
  if (!pi.checkBounds(admissible, nullptr, nullptr))
    CORVASH_THROW_AT(InvalidParameterException, "newpi", siteInitNewPi);
  if (!allFinite(b))
    throw InvalidParameterException("b", CORVASH_HERE(src));
  if (L == nullptr) {
    if (gam != nullptr)
      CORVASH_THROW_AT(InvalidParameterException, nullptr, siteInitGammaOnly);
    sites->setSiteB(b);
    sites->setSitePi(pi);
    refresh();
  } else {
    if (gam == nullptr || L->rows != d || L->cols != d || gam->n != d)
      CORVASH_THROW_AT(WrongDimensionException, nullptr, siteInitReprDims);
    // Adopted as given: nothing checks that they match the sites, but a
    // value that is not finite would spread into every later result.
    const double maxL = maxAbs(*L);
    if (!(maxL <= DBL_MAX))
      throw InvalidParameterException("L", CORVASH_HERE(src));
    if (!allFinite(*gam))
      throw InvalidParameterException("gamma", CORVASH_HERE(src));
    sites->setSiteB(b);
    sites->setSitePi(pi);
    factL.assignInt(*L, MatStrct::normal);
    factL.strctPatt = L->getStrctPatt();
    factL.setStrctPatt(MatStrct::lower);
    gamma.assignInt(*gam);
    // A row of d elements has at most sqrt(d) times the largest one.
    rowBound = std::sqrt(static_cast<double>(d)) * maxL;
  }
  reprValid = true;
}

// --------------------------------------------------------- helpers

void ExpectPropLinear::checkConsistency(const ThrowSite& at) const
{
  if (prior->cols() != sites->size())
    CORVASH_THROW_AT(InvalidParameterException, nullptr, at);
}

int ExpectPropLinear::reprOrder() const
{
  return isDegenerate() ? prior->rows() : prior->cols();
}

void ExpectPropLinear::sizeWorkVectors(int n)
{
  for (StVector* v : {&*wkVec1, &wkVec2, &wkVec3})
    if (v->n != n)
      v->zeros(n);
}

void ExpectPropLinear::compMarginal(int i, double pi, double b, SiteWork& wk,
                                    Marginal& mg) const
{
  mg.xu = prior->getBVec()[i];
  if (!isDegenerate()) {
    // v = L^-1 e_i: m0 = v'gamma, w0 = v'v. v has i leading zeros and its
    // rest solves the trailing block, L(i:, i:) v(i:) = e_1: a third of the
    // triangle on average over a sweep instead of all of it.
    const int n = prior->cols();
    wk.v.zeros(n);
    wk.v[i] = 1.0;
    const Range tail(i, n - 1, 1);
    StMatrix trail;
    trail.reassign(factL, tail, tail);
    trail.setStrctPatt(MatStrct::lower);
    StVector vTail, gTail;
    vTail.reassign(wk.v, tail);
    gTail.reassign(gamma, tail);
    trail.backsubst(vTail, false);
    mg.w0 = vTail.inner(vTail);
    mg.m0 = vTail.inner(gTail);
    mg.J = mg.g = 0.0;
  } else {
    // v = L^-1 x_i; Woodbury: m0 = (c_i - v'gamma)/pi, w0 = (1 - v'v/pi)/pi
    prior->getCol(i, wk.v);
    factL.backsubst(wk.v, false);
    mg.J = wk.v.inner(wk.v);
    mg.g = wk.v.inner(gamma);
    mg.m0 = (mg.xu + b - mg.g) / pi;
    mg.w0 = (1.0 - mg.J / pi) / pi;
  }
  if (verbosity > 1)
    mycout << "marg: mean=" << mg.m0 << ",rho=" << mg.w0 << "\n";
}

bool ExpectPropLinear::compCavity(int i, double pi, double b, double frac,
                                  const Marginal& mg, Cavity& cav) const
{
  if (!isDegenerate()) {
    const double k = 1.0 - frac * pi * mg.w0;
    if (k <= 0.0) {
      mycout << "i=" << i << ": Cavity variance not positive!\n";
      mycout << "temp=" << k << ",frac=" << frac << ",pi=" << pi
             << ",rho=" << mg.w0 << "\n";
      return false;
    }
    cav.mu = (mg.m0 - frac * mg.w0 * b) / k;
    cav.rho = mg.w0 / k;
    if (verbosity > 1)
      mycout << "cav:  mean=" << cav.mu << ",rho=" << cav.rho << "\n";
    return true;
  }
  // The same cavity, written without the cancellation in 1 - pi*w0.
  if (frac == 1.0) {
    cav.rho = 1.0 / mg.J - 1.0 / pi;
    cav.mu = (mg.xu - mg.g) / mg.J + b / pi;
  } else {
    const double k = 1.0 - frac * (1.0 - mg.J / pi);
    cav.rho = ((1.0 - mg.J / pi) / pi) / k;
    cav.mu = ((mg.xu - mg.g) / k + b) / pi;
  }
  if (verbosity > 1)
    mycout << "cav:  mean=" << cav.mu << ",rho=" << cav.rho << "\n";
  if (cav.rho <= 0.0) {
    mycout << "i=" << i << ": Cavity variance not positive!\n";
    return false;
  }
  return true;
}

void ExpectPropLinear::changeRankOne(int i, double pi, double b, double pn,
                                     double bn, double T, const Marginal& mg,
                                     SiteWork& wk)
{
  // gamma rides along as the dependent Z' = L^-1 B (one row), z = (y).
  double y = 0.0;
  StVector z;
  z.reassign(&y, 1, RangeFull::defR, nullptr, false);
  StMatrix Z;
  Z.reassign(gamma, false);
  const bool degen = isDegenerate();
  const bool up = T > 0.0;
  const double r = std::sqrt(std::fabs(T));
  if (!degen) {
    // A += (pn - pi) e_i e_i', c += (bn - b) e_i
    if (up) {
      wk.v.zeros(prior->cols());
      wk.v[i] = r;
      y = (bn - b) / r;
    } else {
      wk.v.prod(r); // v = L^-1 e_i, already solved
      y = (b - bn) / r;
    }
  } else {
    // I + X diag(1/pi) X' gains (1/pn - 1/pi) x_i x_i', and the term
    // x_i (xu_i + b)/pi of X diag(1/pi) c becomes x_i (xu_i + bn)/pn. For
    // bn = b, b T / r is taken as b r, without the rounding of T / r.
    if (up) {
      // 1/pn - 1/pi = T/pn
      const double sp = std::sqrt(pn);
      prior->getCol(i, wk.v);
      wk.v.prod(r / sp);
      y = bn == b ? r * (mg.xu + b) / sp
                  : ((bn - b * pn / pi) / r + mg.xu * r) / sp;
    } else {
      // 1/pi - 1/pn = -T/pi; v = L^-1 x_i, already solved
      const double sp = std::sqrt(pi);
      wk.v.prod(r / sp);
      y = bn == b ? r * (mg.xu + b) / sp
                  : ((b - bn * pi / pn) / r + mg.xu * r) / sp;
    }
  }
  requireFinite(y);
  const double bound = checkRankOneBound(up, wk.v, y);
  if (up) {
    factL.cholUpdRk1(wk.v, wk.c, wk.s, wk.v, &Z, &z);
  } else if (factL.cholDndRk1(wk.v, wk.c, wk.s, wkIndex, wk.v, true, &Z, &z) !=
             0) {
    CORVASH_THROW_AT(NumericalException, nullptr,
                     degen ? siteUpdDndDegen : siteUpdDnd);
  }
  rowBound = bound;
}

double ExpectPropLinear::checkRankOneBound(bool up, const StVector& x,
                                           double y) const
{
  // An update adds x_k^2 to the squared norm of row k of L; a downdate
  // takes it away and keeps every value within the old row norms, and the
  // downdate itself refuses dependents that would overflow.
  const double bound = up ? std::hypot(rowBound, maxAbs(x)) : rowBound;
  if (!(bound <= rowNormLimit))
    throw NumericalException("Site update: factor would overflow",
                             CORVASH_HERE(src));
  // The update's rotations keep the norm of [gamma, y].
  const double d1 = std::sqrt(static_cast<double>(gamma.n + 1));
  if (up && !(d1 * std::max(maxAbs(gamma), std::fabs(y)) <= valueLimit))
    throw NumericalException("Site update: gamma would overflow",
                             CORVASH_HERE(src));
  return bound;
}

// ----------------------------------------------------------- site update

double ExpectPropLinear::checkUpdateArgs(int i, double piThres, double frac,
                                         int meth) const
{
  checkConsistency(siteUpdSizes);
  if (i < 0 || i >= prior->cols())
    CORVASH_THROW_AT(OutOfRangeException, nullptr, siteUpdIndex);
  if (piThres <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteUpdThres);
  if (frac <= 0.0 || frac > 1.0)
    CORVASH_THROW_AT(InvalidParameterException, "frac", siteUpdFrac);
  if (frac != 1.0 && !sites->suppFractional(i))
    CORVASH_THROW_AT(InvalidParameterException,
                     "LH factor does not support fractional updates",
                     siteUpdFracSupport);
  if (meth < 0 || meth > 3)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteUpdMeth);
  if (frac != 1.0 && meth >= 2)
    CORVASH_THROW_AT(NotImplemException, nullptr, siteUpdFracMeth);
  if (meth < 2)
    return 0.0;
  const auto* lap =
    dynamic_cast<const EPSingleLaplaceManager*>(sites.operator->());
  if (lap == nullptr)
    CORVASH_THROW_AT(WrongStatusException, "Need Laplace sites!",
                     siteUpdLaplace);
  return lap->tau;
}

ExpectPropLinear::NewSite
ExpectPropLinear::compTiltedSite(int i, double pi, double b, double frac,
                                 int meth, const Marginal& mg,
                                 const Cavity& cav) const
{
  const double sigsq = prior->getSigSq();
  const EPTiltedMoments tm =
    sites->compTiltedMoments(i, sigsq, cav.mu, cav.rho, frac);
  requireFinite(tm.alpha);
  requireFinite(tm.nu);
  requireFinite(tm.mean);
  requireFinite(tm.var);
  NewSite ns{0.0, 0.0, tm.mean, tm.var};
  if (meth == 0) {
    if (verbosity > 1)
      mycout << "beta=" << tm.alpha << ",nu=" << tm.nu << "\n";
    if (!(tm.var > 0.0))
      throw NumericalException("Site update: tilted variance not positive",
                               CORVASH_HERE(src));
    // The new site is the tilted distribution's natural parameters less
    // the cavity's. Formed from the tilted moments themselves, not from
    // d = 1 - rho nu sigma^2 = var/rho: where the cavity is far wider than
    // the tilted distribution (a vague coefficient) d is all rounding, and
    // beta + nu mu cancels to the same degree.
    ns.pn = (1.0 - frac) * pi + sigsq * tm.nu * (cav.rho / tm.var);
    ns.bn = (1.0 - frac) * b + (tm.mean / tm.var - cav.mu / cav.rho);
  } else {
    // t is the positive root of E t^2 - rho t - mu^2/sigma^2 = 0, with E
    // the tilted second moment over sigma^2.
    const double e2 = ns.m1 * ns.m1 / sigsq + ns.w1;
    const double disc = cav.rho * cav.rho + 4.0 * cav.mu * cav.mu * e2 / sigsq;
    const double t = (std::sqrt(disc) + cav.rho) * 0.5 / e2;
    ns.m1 = cav.mu / t;
    ns.w1 = cav.rho / t;
    ns.pn = (t - 1.0) / mg.w0 / frac;
  }
  return ns;
}

ExpectPropLinear::NewSite
ExpectPropLinear::compClosedFormSite(int meth, double tau,
                                     const Marginal& mg) const
{
  // s: the current second moment of a_i over sigma^2.
  const double s = mg.m0 * mg.m0 / prior->getSigSq() + mg.w0;
  const double pn = meth == 2
                      ? (std::sqrt(4.0 * s * tau * tau + 9.0) - 3.0) * 0.5 / s
                      : tau / std::sqrt(s);
  return NewSite{pn, 0.0, 0.0, 0.0};
}

double ExpectPropLinear::compChange(double pi, double b, const NewSite& ns,
                                    bool fromRankOne, const Marginal& mg) const
{
  double m1 = ns.m1;
  double w1 = ns.w1;
  if (fromRankOne) {
    // The marginal after the rank-one change (Sherman-Morrison).
    const double e = (ns.pn - pi) * mg.w0 + 1.0;
    m1 = ((ns.bn - b) * mg.w0 + mg.m0) / e;
    w1 = mg.w0 / e;
  }
  const double sigsq = prior->getSigSq();
  const double r1 = relChange(m1, mg.m0);
  const double r2 = relChange(std::sqrt(sigsq * w1), std::sqrt(sigsq * mg.w0));
  // Each on its own: std::max would pass over a NaN second argument.
  requireFinite(r1);
  requireFinite(r2);
  return std::max(r1, r2);
}

bool ExpectPropLinear::updateSite(int i, double piThres, double frac,
                                  double* delta, int meth)
{
  const double tau = checkUpdateArgs(i, piThres, frac, meth);
  if (!reprValid)
    refresh();
  const int m = prior->rows();
  const int n = prior->cols();
  const double pi = sites->getSitePi()[i];
  const double b = sites->getSiteB()[i];
  // Methods 1 to 3 presuppose sites without a linear part.
  if (meth != 0 && !(b == 0.0))
    CORVASH_THROW_AT(InternalException, nullptr, siteUpdLinear);
  if (verbosity > 1)
    mycout << "i=" << i << ": pi=" << pi << ",b=" << b << "\n";

  // The degenerate form works at order M, on the leading parts of the work
  // vectors; the non-degenerate one on the whole of them.
  const bool degen = isDegenerate();
  StVector vPart, cPart, sPart;
  if (degen) {
    sizeWorkVectors(n);
    const Range lead(0, m - 1, 1);
    vPart.reassign(*wkVec1, lead);
    cPart.reassign(wkVec2, lead);
    sPart.reassign(wkVec3, lead);
  }
  SiteWork wk{degen ? vPart : *wkVec1, degen ? cPart : wkVec2,
              degen ? sPart : wkVec3};

  Marginal mg;
  compMarginal(i, pi, b, wk, mg);
  Cavity cav{0.0, 0.0};
  if (meth <= 1 && !compCavity(i, pi, b, frac, mg, cav)) {
    if (delta != nullptr)
      *delta = 0.0;
    return false;
  }
  NewSite ns = meth <= 1 ? compTiltedSite(i, pi, b, frac, meth, mg, cav)
                         : compClosedFormSite(meth, tau, mg);
  requireFinite(ns.pn);
  requireFinite(ns.bn);
  if (verbosity > 1) {
    mycout << "pinew=" << ns.pn << ",bnew=" << ns.bn << "\n";
    if (meth <= 1)
      mycout << "tilt: mean=" << ns.m1 << ",rho=" << ns.w1 << "\n";
  }

  // pi >= 1e-8 except where X'X can be positive definite.
  const double floor = (degen || n >= m) ? minSitePi : 0.0;
  const bool clamped = ns.pn < floor;
  if (clamped) {
    ns.pn = floor;
    if (verbosity > 0)
      mycout << "i=" << i << ": pinew fix to " << floor << "\n";
  }
  double T = 0.0;
  if (!passesThreshold(degen, pi, ns.pn, piThres, T)) {
    if (delta != nullptr)
      *delta = 0.0;
    return false;
  }

  // Everything that can fail comes before L, gamma and the site change.
  const double change =
    delta != nullptr ? compChange(pi, b, ns, clamped || meth >= 2, mg) : 0.0;
  changeRankOne(i, pi, b, ns.pn, ns.bn, T, mg, wk);
  if (delta != nullptr)
    *delta = change;
  sites->setSitePi(i, ns.pn);
  if (meth == 0)
    sites->setSiteB(i, ns.bn);
  return true;
}

// ------------------------------------ log partition function, gradients

namespace {

// ln 2π, ln 2, ln(π/2)
constexpr double logTwoPi = 1.8378770664093453;
constexpr double logTwo = 0.6931471805599453;
constexpr double logHalfPi = 0.4515827052894549;

// A buffer that a member sizes must be able to take the size: a view of
// another size is refused before anything is written.
void requireSizable(const BaseVector<double>& v, int n)
{
  if (v.isMask() && v.n != n)
    throw WrongDimensionException("View of the wrong length",
                                  CORVASH_HERE(src));
}

void requireSizable(const BaseMatrix<double>& a, int m, int n)
{
  if (a.isMask() && (a.rows != m || a.cols != n))
    throw WrongDimensionException("View of the wrong size", CORVASH_HERE(src));
}

// The caller's vector, or a temporary of length n held by hold.
StVector& orTemporary(StVector* given, Handle<StVector>& hold, int n)
{
  if (given != nullptr)
    return *given;
  hold.changeRep(new StVector(n));
  return *hold;
}

} // namespace

void ExpectPropLinear::compLogZ(const StVector& margMean,
                                const StVector& margVar, StVector& siteLogZ,
                                StVector* exabs)
{
  const int n = prior->cols();
  const double sigsq = prior->getSigSq();
  if (margMean.n != n || margVar.n != n)
    CORVASH_THROW_AT(WrongDimensionException, nullptr, siteLogZDims);
  if (exabs != nullptr && sites.p() == nullptr)
    CORVASH_THROW_AT(InvalidParameterException,
                     "Need Laplace sites for 'exabs'", siteLogZSites);
  requireSizable(siteLogZ, n);
  if (exabs != nullptr)
    requireSizable(*exabs, n);
  if (!reprValid)
    refresh();
  siteLogZ.zeros(n);
  if (exabs != nullptr)
    exabs->zeros(n);
  const StVector& pi = sites->getSitePi();
  const StVector& b = sites->getSiteB();
  double alpha = 0.0, nu = 0.0;
  StVector grad;
  for (int i = 0; i < n; ++i) {
    // The cavity of an EP update with fraction 1, from the given marginal
    // N(mean, sigma^2 t): precision 1/t - pi, i.e. variance t/k.
    const double t = margVar[i] / sigsq;
    const double k = 1.0 - t * pi[i];
    if (!(k > 0.0))
      CORVASH_THROW_AT(NumericalException, nullptr, siteLogZCavity);
    const double rho = t / k;
    const double mu = (margMean[i] - t * b[i]) / k;
    if (exabs != nullptr) {
      grad.reassign(*exabs, Range(i, i, 1));
      siteLogZ[i] =
        sites->compMoments(i, sigsq, mu, rho, &alpha, &nu, 1.0, &grad);
    } else {
      siteLogZ[i] =
        sites->compMoments(i, sigsq, mu, rho, nullptr, nullptr, 1.0, nullptr);
    }
  }
}

// ------------------------------------------- marginals, scores, covariance

void ExpectPropLinear::requireSites(const ThrowSite& at)
{
  if (sites->size() != prior->cols())
    CORVASH_THROW_AT(InvalidParameterException, nullptr, at);
  if (!reprValid)
    refresh();
}

void ExpectPropLinear::getMargMoments(StVector& margMean)
{
  requireSites(siteMeanSites);
  if (!isDegenerate()) {
    // L' m = gamma
    margMean.assignInt(gamma);
    factL.backsubst(margMean, true);
    return;
  }
  // m = diag(1/pi) (X'u + b - X' L'^-1 gamma)
  StVector y;
  y.assignInt(gamma);
  factL.backsubst(y, true);
  prior->multT(y, margMean);
  degenerateMeans(margMean);
}

void ExpectPropLinear::degenerateMeans(StVector& margMean) const
{
  margMean.addprod(prior->getBVec(), -1.0, margMean);
  margMean.addprod(1.0, sites->getSiteB());
  margMean.div(sites->getSitePi());
}

void ExpectPropLinear::getMargMoments(StVector& margMean, StVector& margVar)
{
  const double sigsq = prior->getSigSq();
  requireSites(siteMomentSites);
  if (!isDegenerate()) {
    margMean.assignInt(gamma);
    factL.backsubst(margMean, true);
    factL.diagInvChol(margVar);
    margVar.prod(sigsq);
    return;
  }
  // Column j of X'L'^-1 adds gamma_j times itself to X'L'^-1 gamma and its
  // squares to J_i = |L^-1 x_i|^2; then var_i = sigma^2 (1 - J_i/pi_i)/pi_i.
  const int n = prior->cols();
  const int m = prior->rows();
  const StVector& pi = sites->getSitePi();
  margMean.zeros(n);
  margVar.zeros(n);
  StVector e, col;
  for (int j = 0; j < m; ++j) {
    e.zeros(m);
    e[j] = 1.0;
    factL.backsubst(e, true);
    prior->multT(e, col);
    margMean.addprod(gamma[j], col);
    margVar.addprod(col, col);
  }
  degenerateMeans(margMean);
  margVar.div(pi);
  margVar.addscal(-1.0);
  margVar.div(pi);
  margVar.prod(-sigsq);
}

// ------------------------------------------------- sampling and Gibbs steps

namespace {

// sigma^2 of the likelihood term for a draw: a term without a positive
// noise variance reports -1, which would scale the draws silently wrong.
double drawSigSq(const EPPrior& p)
{
  const double sigsq = p.getSigSq();
  if (!(sigsq > 0.0))
    throw InvalidParameterException("Noise variance not positive",
                                    CORVASH_HERE(src));
  return sigsq;
}

// An output that is one of the engine's own containers would be
// overwritten while it is still read.
void requireDistinct(const void* out, std::initializer_list<const void*> own)
{
  for (const void* p : own)
    if (p == out)
      throw EqualArgsException("Output is a container of the engine",
                               CORVASH_HERE(src));
}

typedef PointerToUnaryFunction<Generator*, double> GenDeviate;
typedef PointerToUnaryFunction<double, double> RealFunc;

} // namespace

void ExpectPropLinear::sample(int numSamp, StMatrix& samples,
                              Handle<Generator>& gen)
{
  const int n = prior->cols();
  const int m = prior->rows();
  if (sites->size() != n)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteSampleSites);
  if (numSamp < 1)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteSampleCount);
  const double sigsq = drawSigSq(*prior);
  const bool degen = isDegenerate();
  // Refused before the first draw: buffers that cannot take their sizes
  // (the degenerate work matrices take M x M, M x numSamp and N x numSamp
  // in turn) and an output that the computation reads.
  requireSizable(samples, n, numSamp);
  requireDistinct(&samples, {&factL});
  if (degen) {
    requireDistinct(&samples, {wkMat1.p(), wkMat2.p(), wkMat3.p()});
    requireSizable(*wkVec1, n);
    requireSizable(*wkMat1, m, m);
    requireSizable(*wkMat2, m, m);
    requireSizable(*wkMat2, m, numSamp);
    requireSizable(*wkMat3, m, numSamp);
    requireSizable(*wkMat3, n, numSamp);
  }
  if (!reprValid)
    refresh();

  // sigma z, z standard normal, drawn column by column.
  samples.apply0(BinderOnly<GenDeviate>(ptrFun(&Random::devNormalRatUnif),
                                        gen.p()),
                 n, numSamp);
  samples.setStrctPatt(MatStrct::normal);
  samples.smul(std::sqrt(sigsq));
  if (degen) {
    sampleDegenerate(samples);
    return;
  }
  // mu + sigma L'^-1 z = L'^-1 (gamma + sigma z)
  samples.addVec(gamma, 1.0, true);
  factL.backsubst(samples, true, true, 1.0);
}

void ExpectPropLinear::sampleDegenerate(StMatrix& samples)
{
  // samples holds sigma z. With D = diag(pi)^-1/2 and Y = X D the draw is
  // mu + D (I + Y'Y)^-1/2 sigma z, covariance sigma^2 A^-1. With
  // B = I + Y Y' = U diag(e) U' and s = sqrt(e),
  //   (I + Y'Y)^-1/2 = I - Y' U diag(1/((s + 1) s)) U' Y,
  // which needs M x M matrices and products with X and X' only.
  const int m = prior->rows();
  const StVector& pi = sites->getSitePi();
  StVector& w = *wkVec1;
  StMatrix& U = *wkMat1;
  StMatrix& P = *wkMat2;
  StMatrix& Q = *wkMat3;
  // B is what the representation holds, L L' (a triangular product of
  // M^3/3 operations), rather than X diag(1/pi) X' + I formed anew from X
  // (M^2 N/2): at (M, N) = (200, 2000) that took 13 ms, more than the
  // eigen-decomposition and both products with X together (bench/).
  P.fill(m, m, 0.0);
  P.setStrctPatt(MatStrct::lower);
  P.assignStrct(factL);
  P.setStrctPatt(MatStrct::normal);
  factL.triMul(P, true, false, 1.0);
  P.setStrctPatt(MatStrct::lower);
  // samples := D sigma z
  w.apply1(pi, RealFunc(&std::sqrt));
  samples.mulDiag(w, samples, true, false);
  // The eigenvalues, then the scale factors, in an owner of length M:
  // wkVec1 may be a caller's view of length N.
  StVector f;
  if (P.eigenDecomp(f, U) != 0)
    CORVASH_THROW_AT(NumericalException, nullptr, siteSampleEigen);
  for (int i = 0; i < m; ++i) {
    // Every eigenvalue of B is at least 1. One computed below 1 is
    // rounding (of the order M eps |B|, dsyevr being backward stable) and
    // taken as 1, which keeps the factor finite at its limit 1/2.
    const double s = std::sqrt(std::max(f[i], 1.0));
    f[i] = 1.0 / ((s + 1.0) * s);
  }
  // Y D^-1 samples = X samples, then D Y' = diag(1/pi) X'.
  P.setStrctPatt(MatStrct::normal);
  prior->mult(samples, P);
  Q.mul(U, true, P, false, 1.0, 0.0);
  Q.mulDiag(f, Q, false, false);
  P.mul(U, false, Q, false, 1.0, 0.0);
  prior->multT(P, Q);
  Q.mulDiag(pi, Q, true, false);
  samples.addsmul(Q, -1.0);
  getMargMoments(w);
  samples.addVec(w, 1.0, true);
}

void ExpectPropLinear::mcmcInitRepres(const StVector& newpi)
{
  DefIVal<double>::init();
  // The positive half-line is unbounded above, so +Inf is refused apart.
  if (newpi.n != prior->cols() ||
      !newpi.checkBounds(*DefIVal<double>::ivPos, nullptr, nullptr) ||
      !allFinite(newpi))
    CORVASH_THROW_AT(InvalidParameterException, "newpi", siteMcmcNewPi);
  StVector b;
  b.zeros(newpi.n);
  initRepres(b, newpi, nullptr, nullptr);
}

void ExpectPropLinear::mcmcSampleA(StVector& coef, Handle<Generator>& gen)
{
  // The draw is formed in coef's storage, which the degenerate form's
  // work vector and gamma must not be.
  requireDistinct(&coef, {wkVec1.p(), &gamma});
  coef.zeros(prior->cols());
  StMatrix column;
  column.reassign(coef, true);
  sample(1, column, gen);
}

void ExpectPropLinear::mcmcSamplePi(const StVector& coef,
                                    Handle<Generator>& gen)
{
  const int n = prior->cols();
  const double sigsq = drawSigSq(*prior);
  const EPSingleLaplaceManager* laplace =
    dynamic_cast<const EPSingleLaplaceManager*>(sites.p());
  if (laplace == nullptr)
    CORVASH_THROW_AT(WrongStatusException, "Need Laplace sites!",
                     sitePiLaplace);
  // Before any draw: a short coef would leave stale elements in a view
  // wkVec2.
  if (coef.n != n)
    throw WrongDimensionException("coef", CORVASH_HERE(src));
  const double tau = laplace->tau;
  // The Laplace site is a Gaussian scale mixture, and pi_i | a_i is the
  // inverse Gaussian IG(tau sigma/|a_i|, tau^2) = (tau^2/4) IG(4/x, 4),
  // x = tau |a_i|/sigma. As x -> 0 it tends to tau^2/(2G), G ~ Gamma(1/2):
  // 1/pi_i ~ Gamma(1/2, scale 2/tau^2).
  wkVec2.apply1(coef, RealFunc(&std::fabs));
  wkVec2.prod(tau / std::sqrt(sigsq));
  Generator* g = gen.p();
  for (int i = 0; i < n; ++i) {
    // Below x = 1e-30 the draw differs from its limit by a relative O(x),
    // far below rounding, and its mean 4/x would overflow as x -> 0.
    const double x = wkVec2[i];
    wkVec2[i] = x < 1e-30 ? 0.5 / Random::devGamma(0.5, g)
                          : 0.25 * Random::devInvGauss(4.0 / x, g);
  }
  wkVec2.prod(tau * tau);
  mcmcInitRepres(wkVec2);
}

double ExpectPropLinear::mcmcEvalFullCond(const StVector& coef)
{
  const int n = prior->cols();
  const double sigsq = prior->getSigSq();
  if (sites->size() != n)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteCondSites);
  if (coef.n != n)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteCondCoef);
  if (isDegenerate())
    CORVASH_THROW_AT(NotImplemException, nullptr, siteCondDegen);
  if (!reprValid)
    refresh();
  // w = L'(coef - mu) = L' coef - gamma; log|A|/2 = sum_j log L_jj.
  StVector& w = *wkVec1;
  w.assignInt(coef);
  factL.triMulVec(w, true);
  w.addprod(-1.0, gamma);
  return factL.diag()->logDet() - 0.5 * n * (std::log(sigsq) + logTwoPi) -
         0.5 * w.inner(w) / sigsq;
}

void ExpectPropLinear::compScores(const StVector& coef, double& entropy,
                                  double& logDens, double& expAbsErr)
{
  const int n = prior->cols();
  const double sigsq = prior->getSigSq();
  if (sites->size() != n)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteScoreSites);
  if (coef.n != n)
    CORVASH_THROW_AT(WrongDimensionException, nullptr, siteScoreCoef);
  StVector m, v;
  getMargMoments(m, v);

  // E|a_i - coef_i| under N(m_i, v_i): s (2 phi(z) + z (2 Phi(z) - 1)).
  expAbsErr = 0.0;
  for (int i = 0; i < n; ++i) {
    const double s = std::sqrt(v[i]);
    const double z = (coef[i] - m[i]) / s;
    const double phi = std::exp(-0.5 * (z * z + logTwoPi));
    expAbsErr += s * (2.0 * phi + z * (2.0 * Specfun::cdfNormal(z) - 1.0));
  }

  // r = coef - m; q = r'A r
  m.addprod(coef, -1.0, m);
  double logDetA = 2.0 * factL.diag()->logDet();
  double q;
  if (!isDegenerate()) {
    factL.triMulVec(m, true);
    q = m.inner(m);
  } else {
    // A = X'X + diag(pi): |A| = |diag(pi)| |I + X diag(1/pi) X'|.
    const StVector& pi = sites->getSitePi();
    logDetA += pi.logDet();
    StVector xr;
    prior->mult(m, xr);
    q = xr.inner(xr) + m.inner(m, &pi);
  }
  const double T = n * (std::log(sigsq) + logTwoPi) - logDetA;
  entropy = 0.5 * (n + T);
  logDens = -0.5 * q / sigsq - 0.5 * T;
}

void ExpectPropLinear::debugGetPostCov(StMatrix& cov, bool skipInverse)
{
  const double sigsq = prior->getSigSq();
  const bool degen = isDegenerate();
  if (skipInverse || degen) {
    // cov := A = X'X + diag(pi)
    prior->outerTProd(cov);
    cov.diag()->addprod(1.0, sites->getSitePi());
    if (skipInverse) {
      cov.smul(sigsq);
      return;
    }
    cov.setStrctPatt(MatStrct::lower);
    if (cov.cholDecomp(true) != 0)
      CORVASH_THROW_AT(NumericalException, nullptr, siteCovChol);
  } else {
    if (!reprValid)
      refresh();
    cov.assignInt(factL, MatStrct::normal);
    cov.strctPatt = factL.getStrctPatt();
    cov.setStrctPatt(MatStrct::lower);
  }
  // (L L')^-1 into the lower triangle, mirrored.
  cov.invCholInPlace();
  cov.makeSymmAuto();
  cov.strctPatt = MatStrct::normal;
  cov.smul(sigsq);
}

void ExpectPropLinear::addMargVarRank(BaseVector<int>& rankAcc)
{
  const int n = prior->cols();
  StVector d;
  BaseVector<int> idx;
  idx.init(n, 0);
  if (sites->size() != n)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteRankSites);
  if (rankAcc.n != n)
    CORVASH_THROW_AT(WrongDimensionException, nullptr, siteRankLength);
  if (!reprValid)
    refresh();
  if (isDegenerate())
    CORVASH_THROW_AT(NotImplemException, "Not implemented", siteRankDegen);
  // d = diag(A^-1), sorted descending with the former positions in idx.
  factL.diagInvChol(d);
  if (d.n > 0)
    d.sort(false, &idx);
  for (int k = 0; k < n; ++k)
    rankAcc[k] += idx[k];
}

double ExpectPropLinear::compCritGrad(StMatrix& gradX, double& gradInvSigSq,
                                      double& gradTau, int meth,
                                      StVector* residBuf, StVector* exabs,
                                      int gradLevel)
{
  const int m = prior->rows();
  const int n = prior->cols();
  const double sigsq = prior->getSigSq();
  const double sigma = std::sqrt(sigsq);
  Handle<StVector> residHold, exabsHold;

  // Every refusal comes before any buffer is written.
  if (meth < 0 || meth > 3)
    CORVASH_THROW_AT(InvalidParameterException, "meth", siteCritMeth);
  const EPSingleLaplaceManager* laplace =
    dynamic_cast<const EPSingleLaplaceManager*>(sites.p());
  if (laplace == nullptr)
    CORVASH_THROW_AT(WrongStatusException, "Need Laplace sites!",
                     siteCritLaplace);
  const double tau = laplace->tau;
  const bool degen = isDegenerate();
  if (degen && meth > 1)
    CORVASH_THROW_AT(NotImplemException, "NOT IMPLEMENTED FOR DEGEN.",
                     siteCritDegen);
  const bool tilted = meth <= 1;
  const bool useExabs = gradLevel > 0 && tilted;
  for (StVector* v : {&*wkVec1, &wkVec2, &wkVec3})
    requireSizable(*v, n);
  if (residBuf != nullptr)
    requireSizable(*residBuf, m);
  if (useExabs && exabs != nullptr)
    requireSizable(*exabs, n);
  if (gradLevel > 1) {
    requireSizable(gradX, m, n);
    requireSizable(*wkMat1, m, n);
  }

  wkVec1->zeros(n);
  wkVec2.fill(n, 0.0);
  wkVec3.fill(n, 0.0);
  StVector& resid = orTemporary(residBuf, residHold, m);
  resid.zeros(m);
  StVector* g = nullptr;
  if (useExabs) {
    g = &orTemporary(exabs, exabsHold, n);
    g->zeros(n);
  }
  double result = 0.0;
  if (gradLevel > 0) {
    gradInvSigSq = 0.0;
    gradTau = 0.0;
    if (gradLevel > 1)
      gradX.fill(m, n, 0.0);
  }

  // Marginal means and variances (sigma^2 (A^-1)_ii).
  StVector& mean = wkVec2;
  StVector& var = wkVec3;
  getMargMoments(mean, var);
  const StVector& pi = sites->getSitePi();
  const StVector& b = sites->getSiteB();

  if (gradLevel > 0) {
    if (tilted) {
      // Derivative in the sites' rate r = tau/sigma for now (see below).
      compLogZ(mean, var, *wkVec1, g);
      gradTau -= n * sigma / tau + g->sum();
    } else {
      wkVec1->div(1.0, pi);
      gradTau += wkVec1->sum() * tau - (meth == 2 ? 2 : 1) * n / tau;
    }
    // r = u - X m
    prior->mult(mean, resid);
    resid.prod(-1.0);
    prior->getVVec(resid, true);
    if (gradLevel > 1) {
      // -(1/sigma^2) r m' + X A^-1
      gradX.rankOne(resid, -1.0 / sigsq, mean);
      StMatrix& xa = *wkMat1;
      prior->getXMat(xa);
      if (!degen) {
        factL.backsubst(xa, false, true, 1.0);
        factL.backsubst(xa, false, false, 1.0);
      } else {
        // L'^-1 L^-1 X diag(1/pi) = X A^-1 by the Woodbury identity.
        factL.backsubst(xa, true, false, 1.0);
        factL.backsubst(xa, true, true, 1.0);
        xa.mulDiag(xa, pi, true, false);
      }
      gradX.addsmul(xa, 1.0);
    }
    if (tilted) {
      gradInvSigSq +=
        0.5 * (resid.inner(resid) + (n - m) * sigsq - pi.inner(var));
    } else {
      prior->getVVec(resid, false);
      gradInvSigSq +=
        0.5 * (resid.inner(resid) - gamma.inner(gamma) - m * sigsq);
    }
  }

  // The criterion: the sites' and the likelihood's terms ...
  prior->getVVec(resid, false);
  const double uu = resid.inner(resid);
  const double logSig = std::log(sigsq) + logTwoPi;
  if (tilted) {
    if (gradLevel == 0)
      compLogZ(mean, var, *wkVec1, nullptr);
    result += 0.5 * uu / sigsq - wkVec1->sum() - 0.5 * (n - m) * logSig;
    for (int i = 0; i < n; ++i) {
      const double t = var[i] / sigsq;
      result +=
        0.5 *
        (std::log1p(-pi[i] * t) -
         (pi[i] * mean[i] * mean[i] - 2.0 * mean[i] * b[i] + t * b[i] * b[i]) /
           (sigsq - pi[i] * var[i]));
    }
  } else {
    wkVec1->div(1.0, pi);
    result += 0.5 * (uu / sigsq + tau * tau * wkVec1->sum() + m * logSig);
    if (meth == 2)
      result += 1.5 * pi.logDet() - n * (2.0 * std::log(tau) - logTwo);
    else
      result -= 0.5 * n * (2.0 * std::log(tau) + logHalfPi);
  }
  // ... and the Gaussian part, -c'A^-1 c / (2 sigma^2) + ln|A| / 2.
  const double logDetL = factL.diag()->logDet();
  if (!degen) {
    result -= 0.5 * gamma.inner(gamma) / sigsq;
    result += logDetL;
  } else {
    result += 0.5 * (2.0 * logDetL + pi.logDet());
    wkVec1->addprod(prior->getBVec(), 1.0, b);
    result -= 0.5 * wkVec1->inner(mean) / sigsq;
  }

  // Chain rule: r = tau/sigma depends on both parameters.
  if (gradLevel > 0 && tilted) {
    gradInvSigSq += 0.5 * gradTau * tau * sigma;
    gradTau /= sigma;
  }
  return result;
}

void ExpectPropLinear::priorChange()
{
  const int m = prior->rows();
  const int n = prior->cols();
  if (sites->size() != n)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, sitePriorSites);
  // A rebuild reads the extended likelihood term: it already holds the new
  // row, which the steps below would add a second time.
  if (!reprValid) {
    refresh();
    return;
  }
  const bool degen = isDegenerate();
  // The degenerate extension grows L and gamma, which views cannot do;
  // found out half-way, gamma would already be changed.
  if (degen && (factL.isMask() || gamma.isMask()))
    throw MaskObjectException("Extension needs own storage of L and gamma",
                              CORVASH_HERE(src));
  if (!degen && m == nonDegM) {
    // The first M - 1 rows were held in the degenerate form.
    refresh();
    return;
  }

  // u_M and the new row x of X.
  StVector uv;
  prior->getVVec(uv, false);
  const double uM = uv[m - 1];
  StVector& v = *wkVec1;
  prior->getRow(m - 1, v);
  if (!degen) {
    // L L' += x x', gamma = L^-1 (c + u_M x) through the same rotations.
    StVector z(1);
    z[0] = uM;
    StMatrix gRow;
    gRow.reassign(gamma, false);
    factL.cholUpdRk1(v, wkVec2, wkVec3, v, &gRow, &z);
    return;
  }

  // Degenerate: L L' = I + X diag(1/pi) X' gains the border
  // [X_old diag(1/pi) x; 1 + x' diag(1/pi) x].
  const StVector& pi = sites->getSitePi();
  v.div(pi);
  StVector cross;
  prior->mult(v, cross);
  const double d = 1.0 + cross[m - 1];
  cross.remove(m - 1, 1);
  factL.backsubst(cross, false);
  // gamma = L^-1 X_old diag(1/pi) (c + u_M x) for the old rows; the new
  // element follows gamma as a first-kind dependent with the new right-hand
  // side x' diag(1/pi) c. Both are formed aside, so that a failed
  // extension leaves gamma as it was.
  StVector oldRows(gamma);
  oldRows.addprod(uM, cross);
  StMatrix rowView;
  rowView.reassign(oldRows, false);
  StMatrix grown(rowView);
  StVector w(1);
  w[0] = v.inner(prior->getBVec()) + v.inner(sites->getSiteB());
  ArrayHandle<StMatrix*> zMats(1);
  ArrayHandle<StVector*> zVecs(1);
  zMats[0] = &grown;
  zVecs[0] = &w;
  if (factL.cholext(cross, d, true, zMats, zVecs,
                    ArrayHandleZero<StMatrix*>::zeroH,
                    ArrayHandleZero<StVector*>::zeroH) != 0)
    CORVASH_THROW_AT(NumericalException, nullptr, sitePriorExtension);
  Handle<BaseVector<double>> row(grown.sublvalInt(0, RangeFull::defR));
  gamma.assignInt(*row);
}
