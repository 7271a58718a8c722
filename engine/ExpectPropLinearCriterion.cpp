// The log partition functions, the criterion with its gradients and the
// prior change of ExpectPropLinear.

#include "engine/ExpectPropLinear.h"

#include "engine/ExpectPropLinearInternal.h"
#include "engine/EPSingleLaplaceManager.h"
#include "support/ArrayHandle.h"
#include "support/Handle.h"
#include "support/Range.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>
#include <initializer_list>

using namespace epl;

namespace {

// ln 2, ln(π/2)
constexpr double logTwo = 0.6931471805599453;
constexpr double logHalfPi = 0.4515827052894549;

// The caller's vector, or a temporary of length n held by hold.
StVector& orTemporary(StVector* given, Handle<StVector>& hold, int n)
{
  if (given != nullptr)
    return *given;
  hold.changeRep(new StVector(n));
  return *hold;
}

} // namespace

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteLogZDims{SrcName::ExpectPropLinear, 442};
constexpr ThrowSite siteLogZSites{SrcName::ExpectPropLinear, 445};
constexpr ThrowSite siteLogZCavity{SrcName::ExpectPropLinear, 457};
constexpr ThrowSite siteCritMeth{SrcName::ExpectPropLinear, 492};
constexpr ThrowSite siteCritLaplace{SrcName::ExpectPropLinear, 496};
constexpr ThrowSite siteCritDegen{SrcName::ExpectPropLinear, 523};
constexpr ThrowSite sitePriorSites{SrcName::ExpectPropLinear, 692};
constexpr ThrowSite sitePriorExtension{SrcName::ExpectPropLinear, 714};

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
