// Posterior draws and the Gibbs steps of ExpectPropLinear.

#include "engine/ExpectPropLinear.h"

#include "engine/ExpectPropLinearInternal.h"
#include "engine/EPSingleLaplaceManager.h"
#include "matrix/MatStrct.h"
#include "rando/Random.h"
#include "support/FuncObjects.h"
#include "support/Handle.h"
#include "support/Interval.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace epl;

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

namespace {

// Callers rely on the lines of these failures.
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
  w.assignInt(pi);
  w.apply(RealFunc(&std::sqrt));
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
  wkVec2.assignInt(coef);
  wkVec2.apply(RealFunc(&std::fabs));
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
