// Marginal moments, variance ranking, scores and the posterior covariance
// of ExpectPropLinear.

#include "engine/ExpectPropLinear.h"

#include "engine/ExpectPropLinearInternal.h"
#include "matrix/MatStrct.h"
#include "specfun/Specfun.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>

using namespace epl;

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteMeanSites{SrcName::ExpectPropLinear, 767};
constexpr ThrowSite siteMomentSites{SrcName::ExpectPropLinear, 805};
constexpr ThrowSite siteRankSites{SrcName::ExpectPropLinear, 844};
constexpr ThrowSite siteRankLength{SrcName::ExpectPropLinear, 845};
constexpr ThrowSite siteRankDegen{SrcName::ExpectPropLinear, 849};
constexpr ThrowSite siteScoreSites{SrcName::ExpectPropLinear, 913};
constexpr ThrowSite siteScoreCoef{SrcName::ExpectPropLinear, 914};
constexpr ThrowSite siteCovChol{SrcName::ExpectPropLinear, 950};

} // namespace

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
  // m = diag(1/pi) (X'u + b - X' L'^-1 gamma). The solves run in vectors
  // of their own, here and in the two-output form: wkVec1 may be an output
  // (the degenerate draws take the means into it) and keeps its contents.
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

void ExpectPropLinear::compScores(const StVector& coef, double& entropy,
                                  double& logDens, double& expAbsErr)
{
  const int n = prior->cols();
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
  const double sigsq = prior->getSigSq();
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
