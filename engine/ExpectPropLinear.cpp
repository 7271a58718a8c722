// Construction, the buffers and accessors, and the representation of
// ExpectPropLinear: its rebuild from the site parameters and the adoption
// of a given one.

#include "engine/ExpectPropLinear.h"

#include "engine/ExpectPropLinearInternal.h"
#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/MatStrct.h"
#include "support/Interval.h"
#include "support/IntVal.h"
#include "support/Range.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <vector>

using namespace epl;

namespace {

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

} // namespace

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteCtorSizes{SrcName::ExpectPropLinear, 83};
constexpr ThrowSite siteCtorNonDegM{SrcName::ExpectPropLinear, 86};
constexpr ThrowSite siteCtorInitPi{SrcName::ExpectPropLinear, 89};
constexpr ThrowSite siteRefreshSizes{SrcName::ExpectPropLinear, 101};
constexpr ThrowSite siteRefreshCholDegen{SrcName::ExpectPropLinear, 109};
constexpr ThrowSite siteRefreshChol{SrcName::ExpectPropLinear, 121};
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
