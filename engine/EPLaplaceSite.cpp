#include "engine/EPLaplaceSite.h"

#include "matrix/StVector.h"
#include "quad/LaplaceSingleLikehood.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteGradNoAlpha{SrcName::EPLaplaceSite, 95};
constexpr ThrowSite siteGradFractional{SrcName::EPLaplaceSite, 97};

} // namespace

EPLaplaceSite::EPLaplaceSite(double tau) : EPGaussLaguerreSite(tau) {}

EPLaplaceSite::Scaled EPLaplaceSite::scale(double sigsq, double mean,
                                           double var, double frac) const
{
  // The power enters as a rate factor; it must keep the potential's sign.
  if (frac <= 0.0)
    throw InvalidParameterException("frac",
                                    CORVASH_HERE(SrcName::EPLaplaceSite));
  const double l = tau / std::sqrt(sigsq);
  const double fracTau = frac * tau;
  return Scaled{l, frac * l, frac * (mean * l), var * fracTau * fracTau};
}

double EPLaplaceSite::compCondMoments(double sigsq, double mean, double var,
                                      double* alpha, double* nu, double frac,
                                      StVector* grad) const
{
  if (grad != nullptr) {
    if (alpha == nullptr)
      CORVASH_THROW_AT(InvalidParameterException, nullptr, siteGradNoAlpha);
    if (!(frac == 1.0))
      CORVASH_THROW_AT(NotImplemException, "Not implemented for fractional",
                       siteGradFractional);
  }
  const Scaled y = scale(sigsq, mean, var, frac);
  if (grad != nullptr)
    grad->zeros(1);
  const double lz = LaplaceSingleLikehood::compLogPartStatic(
    y.mean, y.var, 1.0, alpha, nu, 1.0,
    grad != nullptr ? &(*grad)[0] : nullptr, false);
  if (alpha != nullptr) {
    // Derivatives in the mean of y become derivatives in the mean of a.
    *alpha = y.r * (*alpha);
    *nu = y.r * (y.r * (*nu));
    if (grad != nullptr)
      (*grad)[0] = (*grad)[0] / y.l;
  }
  return frac * std::log(0.5 * y.l) + lz;
}

EPTiltedMoments EPLaplaceSite::compTiltedMoments(double sigsq, double mean,
                                                 double var, double frac) const
{
  const Scaled y = scale(sigsq, mean, var, frac);
  const LaplaceSingleLikehood::Tilted t =
    LaplaceSingleLikehood::compTiltedStatic(y.mean, y.var, 1.0, 1.0);
  // Back from y to a, the variance in units of sigma^2: (r sigma)^2 =
  // (frac tau)^2.
  const double fracTau = frac * tau;
  return EPTiltedMoments{frac * std::log(0.5 * y.l) + t.logZ, y.r * t.d1,
                         y.r * (y.r * t.d2), t.mean / y.r,
                         t.var / fracTau / fracTau};
}

double EPLaplaceSite::compLogI0(double mean, double var, double* d1,
                                double* d2) const
{
  return LaplaceSingleLikehood::compLogPartStatic(mean, var, 1.0, d1, d2, 1.0,
                                                  nullptr, false);
}

double EPLaplaceSite::logLeadConst() const
{
  return std::log(0.5);
}

void EPLaplaceSite::compAddVec(StVector& grad, double h, double rho, double,
                               double zeta, double, double, double, double,
                               double frac, double, double w, double delta,
                               const double* ell, const double* lx,
                               const double* lambda, const double* x,
                               const double* d1, const double*) const
{
  // Per node, y = r a / sigma ~ N(mu, B) tilted by exp(-|y|) has, by
  // Stein's identity, E[|y|] = 2 B phi(0; mu, B)/I0 - B - mu d1, and
  // |a|/sigma = |y|/r. The phi term is weighted without I0, so it is formed
  // from the log-weight lambda alone: sqrt(2 rho/pi) exp(-mu^2/(2B)).
  const double q = h * h / rho / zeta;
  const double k = std::sqrt(rho * twoOverPi);
  const double hs = h / std::sqrt(zeta);
  const double rr = frac * tau * rho;
  double total = 0.0;
  for (int i = 0; i < quadOrder(); ++i) {
    const double t = delta * lx[i] + w;
    total += k * std::exp((t + lambda[i]) - 0.5 * q * x[i]) -
             (std::sqrt(x[i]) * hs * d1[i] + rr) * std::exp(t + ell[i]);
  }
  grad.zeros(1);
  grad[0] = total;
  trace("compJointMoments: M_5=", total);
}
