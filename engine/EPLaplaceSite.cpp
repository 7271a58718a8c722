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
                                                 double var,
                                                 double frac) const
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
