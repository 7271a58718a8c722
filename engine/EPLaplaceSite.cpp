#include "engine/EPLaplaceSite.h"

#include "matrix/StVector.h"
#include "quad/LaplaceSingleLikehood.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>

EPLaplaceSite::EPLaplaceSite(double tau) : EPGaussLaguerreSite(tau) {}

double EPLaplaceSite::compCondMoments(double sigsq, double mean, double var,
                                      double* alpha, double* nu, double frac,
                                      StVector* grad) const
{
  const double l = tau / std::sqrt(sigsq);
  if (grad != nullptr) {
    if (alpha == nullptr)
      throw InvalidParameterException(nullptr, SrcName::EPLaplaceSite, 95);
    if (!(frac == 1.0))
      throw NotImplemException("Not implemented for fractional",
                               SrcName::EPLaplaceSite, 97);
  }
  // The power enters as a rate factor; it must keep the potential's sign.
  if (frac <= 0.0)
    throw InvalidParameterException("frac",
                                    CORVASH_HERE(SrcName::EPLaplaceSite));
  if (grad != nullptr)
    grad->zeros(1);

  // Work with y = frac * l * a, which has mean frac * l * mean and variance
  // (frac * tau)^2 * var: sigma^2 cancels from the variance.
  const double fracTau = frac * tau;
  const double lz = LaplaceSingleLikehood::compLogPartStatic(
    frac * (mean * l), var * fracTau * fracTau, 1.0, alpha, nu, 1.0,
    grad != nullptr ? &(*grad)[0] : nullptr, false);
  if (alpha != nullptr) {
    // Derivatives in the mean of y become derivatives in the mean of a.
    const double r = frac * l;
    *alpha = r * (*alpha);
    *nu = r * (r * (*nu));
    if (grad != nullptr)
      (*grad)[0] = (*grad)[0] / l;
  }
  return frac * std::log(0.5 * l) + lz;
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
