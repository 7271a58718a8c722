/*
 * Computes the moments of a Gaussian tilted by a one-sided exponential, for EP updates with the
 * noise variance fixed or integrated out by quadrature. One closed-form log partition function
 * with its derivatives carries both cases. With fixed variance the rate is scaled by it first; in
 * the quadrature case the base class calls the unit-rate form at each node, then passes the node
 * values on for the gradient sum.
 */
#include "engine/EPExponentialSite.h"

#include "matrix/StVector.h"
#include "specfun/Specfun.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>

namespace {

// From this argument on Phi(-o) is taken from its series.
constexpr double seriesFrom = 5.0;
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

double EPExponentialSite::compLogPartStatic(double mean, double var,
                                            double tau, double* d1, double* d2,
                                            double frac)
{
  if (frac <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, "frac", siteFrac);
  if (tau <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, "tau", siteTau);

  const double t = frac * tau;
  // s divides here and again in q, so var must be positive. With mean 0 and var = t = 1, s and o
  // are 1, logZ is about -1.341, *d1 0.525 and *d2 0.801.
  const double s = std::sqrt(var) * t;
  const double o = s - (mean * t) / s;
  // r = log Phi(-o)
  double r;
  // For large o the cdf rounds to 1 and log1p(-1) would be minus infinity; a NaN takes the other
  // branch.
  if (o >= seriesFrom)
    r = std::log1p(Specfun::millsSeriesCorr(o)) +
        (-0.5 * o * o - std::log(o)) - halfLog2Pi;
  else
    r = std::log1p(-Specfun::cdfNormal(o));
  const double logZ = 0.5 * (var * t * t) - mean * t + r;
  if (d1 == nullptr)
    return logZ;
  // Checked before the first write, so a failure leaves *d1 untouched.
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
