#include "engine/EPExponentialSite.h"

#include "matrix/StVector.h"
#include "specfun/Specfun.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>

EPExponentialSite::EPExponentialSite(double tau) : EPGaussLaguerreSite(tau) {}

double EPExponentialSite::compLogPartStatic(double mean, double var,
                                            double tau, double* d1,
                                            double* d2, double frac)
{
  if (frac <= 0.0)
    throw InvalidParameterException("frac", SrcName::EPExponentialSite, 135);
  if (tau <= 0.0)
    throw InvalidParameterException("tau", SrcName::EPExponentialSite, 136);

  const double t = frac * tau;
  const double s = std::sqrt(var) * t;
  const double o = s - (mean * t) / s;
  // r = log Phi(-o)
  double r;
  if (o >= seriesFrom)
    r = std::log1p(Specfun::millsSeriesCorr(o)) + (-0.5 * o * o - std::log(o)) -
        halfLog2Pi;
  else
    r = std::log1p(-Specfun::cdfNormal(o));
  const double logZ = 0.5 * (var * t * t) - mean * t + r;
  if (d1 == nullptr)
    return logZ;
  if (d2 == nullptr)
    throw InvalidParameterException(nullptr, SrcName::EPExponentialSite, 150);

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
    throw InvalidParameterException(nullptr, SrcName::EPExponentialSite, 91);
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
