#include "engine/EPExponentialSite.h"

#include "matrix/StVector.h"
#include "specfun/Specfun.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>
#include <limits>

namespace {

// From this argument on the truncated-normal moments come from their
// continued fraction, whose terms are chosen for arguments of 5 and more;
// below it from Phi(-o) and the hazard phi(o)/Phi(-o), which keep their
// accuracy there.
constexpr double tailFrom = 5.0;
constexpr double halfLog2Pi = 0.9189385332046727;

// Callers rely on the lines of these failures.
constexpr ThrowSite siteFrac{SrcName::EPExponentialSite, 135};
constexpr ThrowSite siteTau{SrcName::EPExponentialSite, 136};
constexpr ThrowSite siteNoD2{SrcName::EPExponentialSite, 150};
constexpr ThrowSite siteGradNoAlpha{SrcName::EPExponentialSite, 91};

} // namespace

EPExponentialSite::EPExponentialSite(double tau) : EPGaussLaguerreSite(tau) {}

double EPExponentialSite::compLogPartStatic(double mean, double var,
                                            double tau, double* d1, double* d2,
                                            double frac)
{
  if (frac <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, "frac", siteFrac);
  if (tau <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, "tau", siteTau);

  // The tilted distribution is the cavity shifted by -t var and truncated
  // at 0: sqrt(var) times a standard normal truncated to (o, inf). Its
  // excess mean lambda - o (lambda = phi(o)/Phi(-o)) and its variance
  // reduction lambda (lambda - o) give d1 and d2 without the large terms
  // of log Z.
  const double t = frac * tau;
  const double s = std::sqrt(var) * t;
  const double o = s - (mean * t) / s;
  double logZ, excess, shrink;
  // An infinite o (a point cavity below 0) has no truncated moments; there
  // log Phi(-o) = -inf is exact.
  if (o >= tailFrom && o <= std::numeric_limits<double>::max()) {
    double varFactor;
    Specfun::upperTruncMoments(o, excess, varFactor);
    shrink = 1.0 - varFactor;
    // log Phi(-o) = -o^2/2 - log(lambda) - log(2 pi)/2 with lambda =
    // o + excess; with it the large exponents of log Z, t^2 var/2 -
    // mean t - o^2/2, cancel exactly into -mean^2/(2 var), so they are
    // never formed.
    logZ = -(0.5 * mean * mean) / var - std::log(o + excess) - halfLog2Pi;
  } else {
    // log Phi(-o) from log erfc for o > 0, else as log1p(-Phi(o)) with
    // Phi(o) <= 1/2 in the lower tail, where exp(log Phi) keeps its
    // relative accuracy (1 - Q would lose it): both to a few ulps.
    const double logPhi = o > 0.0
                            ? Specfun::logCdfNormal(-o)
                            : std::log1p(-std::exp(Specfun::logCdfNormal(o)));
    logZ = 0.5 * (var * t * t) - mean * t + logPhi;
    const double lambda = Specfun::derivLogCdfNormal(-o);
    excess = lambda - o;
    shrink = lambda * excess;
  }
  if (d1 == nullptr)
    return logZ;
  if (d2 == nullptr)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteNoD2);
  // The tilted mean sqrt(var) excess = mean + var d1 and variance
  // var (1 - shrink) = var (1 - var d2).
  *d1 = (std::sqrt(var) * excess - mean) / var;
  *d2 = shrink / var;
  return logZ;
}

double EPExponentialSite::compCondMoments(double sigsq, double mean,
                                          double var, double* alpha,
                                          double* nu, double frac,
                                          StVector* grad) const
{
  const double l = tau / std::sqrt(sigsq);
  // The gradient below reads *alpha, which is filled only when the pointer is given.
  if (grad != nullptr && alpha == nullptr)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteGradNoAlpha);
  // var is relative to sigsq: sigsq = 4, var = 0.5 and tau = 2 give v = 2 and l = 1.
  const double v = sigsq * var;
  const double lz = compLogPartStatic(mean, v, l, alpha, nu, frac);
  const double result = frac * std::log(l) + lz;
  if (grad != nullptr)
    grad->fill(1, -mean - v * (*alpha));
  return result;
}

double EPExponentialSite::compLogI0(double mean, double var, double* d1,
                                    double* d2) const
{
  // Rate 1 because the caller's mean and variance already contain frac * tau.
  return compLogPartStatic(mean, var, 1.0, d1, d2, 1.0);
}

double EPExponentialSite::logLeadConst() const
{
  return 0.0;
}

void EPExponentialSite::compAddVec(StVector& grad, double h, double rho,
                                   double, double zeta, double, double, double,
                                   double, double frac, double, double w,
                                   double delta, const double* ell,
                                   const double* lx, const double*,
                                   const double* x, const double* d1,
                                   const double*) const
{
  // Per node the tilted mean of a is h + r rho sqrt(zeta/x) d1 (the shift
  // of a Gaussian tilted by exp(-r a/sigma)), and 1/sigma = sqrt(x/zeta).
  const double k = frac * tau * rho * std::sqrt(zeta);
  // ell already includes the log quadrature weight and w the normalisation by M0; these two shifts
  // add only the factor sqrt(x/zeta).
  const double wz = w - 0.5 * std::log(zeta);
  const double deltaHalf = delta + 0.5;
  double total = 0.0;
  for (int i = 0; i < quadOrder(); ++i)
    total += (h + k * d1[i] / std::sqrt(x[i])) *
             std::exp(wz + ell[i] + deltaHalf * lx[i]);
  grad.zeros(1);
  grad[0] = total;
  trace("compJointMoments: M_5=", total);
}
