#include "engine/EPExponentialSite.h"

#include "matrix/StVector.h"
#include "specfun/Specfun.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>
#include <limits>

namespace {

// From this argument on Phi(-o) is taken from the truncated-normal moments.
// Below it Phi(-o) = 1 - Phi(o) is at least 3e-7 and keeps about 4e-10 of
// its accuracy; above it the asymptotic series of Phi(-o) would be off by
// 1e-5 relative at 6, and the derivatives of log Z formed from the large
// terms of log Z would cancel.
constexpr double tailFrom = 5.0;
constexpr double halfLog2Pi = 0.9189385332046727;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrtPi = 1.772453850905516;

// Callers rely on the lines of these failures.
constexpr ThrowSite siteFrac{SrcName::EPExponentialSite, 135};
constexpr ThrowSite siteTau{SrcName::EPExponentialSite, 136};
constexpr ThrowSite siteNoD2{SrcName::EPExponentialSite, 150};
constexpr ThrowSite siteGradNoAlpha{SrcName::EPExponentialSite, 91};

} // namespace

EPExponentialSite::EPExponentialSite(double tau) : EPGaussLaguerreSite(tau) {}

double EPExponentialSite::farTail(double mean, double var, double o,
                                  double* d1, double* d2)
{
  // The tilted distribution is the cavity shifted by -t var and truncated
  // at 0: sqrt(var) times a standard normal truncated to (o, inf), whose
  // excess mean and variance come without cancellation.
  double excess = 0.0, varFactor = 0.0;
  Specfun::upperTruncMoments(o, excess, varFactor);
  // log Phi(-o) = -o^2/2 - log(lambda) - log(2 pi)/2 with lambda =
  // phi(o)/Phi(-o) = o + excess; with it the large exponents of log Z,
  // t^2 var/2 - mean t - o^2/2, cancel exactly into -mean^2/(2 var), so
  // they are never formed.
  const double logZ =
    -(0.5 * mean * mean) / var - std::log(o + excess) - halfLog2Pi;
  if (d1 == nullptr)
    return logZ;
  if (d2 == nullptr)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteNoD2);
  // The tilted mean sqrt(var) excess = mean + var d1 and variance
  // var varFactor = var (1 - var d2).
  *d1 = (std::sqrt(var) * excess - mean) / var;
  *d2 = (1.0 - varFactor) / var;
  return logZ;
}

double EPExponentialSite::compLogPartStatic(double mean, double var,
                                            double tau, double* d1, double* d2,
                                            double frac)
{
  if (frac <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, "frac", siteFrac);
  if (tau <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, "tau", siteTau);

  const double t = frac * tau;
  const double s = std::sqrt(var) * t;
  const double o = s - (mean * t) / s;
  // An infinite o (a point cavity below 0) has no truncated moments; there
  // log1p(-Phi(o)) = -inf is exact.
  if (o >= tailFrom && o <= std::numeric_limits<double>::max())
    return farTail(mean, var, o, d1, d2);
  const double r = std::log1p(-Specfun::cdfNormal(o));
  const double logZ = 0.5 * (var * t * t) - mean * t + r;
  if (d1 == nullptr)
    return logZ;
  if (d2 == nullptr)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteNoD2);

  // phi(o) / (sqrt(var) Phi(-o)) - t, with the Gaussian factor formed
  // relative to Z.
  const double q =
    std::exp(-0.5 * mean * mean / var - logZ) / sqrt2 / sqrtPi / s - 1.0;
  *d1 = t * q;
  *d2 = (t + *d1) * (*d1 + mean / var);
  return logZ;
}

double EPExponentialSite::compCondMoments(double sigsq, double mean,
                                          double var, double* alpha,
                                          double* nu, double frac,
                                          StVector* grad) const
{
  const double l = tau / std::sqrt(sigsq);
  if (grad != nullptr && alpha == nullptr)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteGradNoAlpha);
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
