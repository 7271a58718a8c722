/*
 * Evaluates the Gaussian expectation of a quadratic-exponential factor in closed form, with
 * derivatives in the mean on request. The constructor fixes the number of sites and the
 * coefficients, and compLogPart only reads them.
 */
#include "quad/DebugLaplaceLikehood.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteLogPartIndex{SrcName::LaplaceSingleLikehood, 343};
constexpr ThrowSite siteLogPartFrac{SrcName::LaplaceSingleLikehood, 344};

} // namespace

DebugLaplaceLikehood::DebugLaplaceLikehood(int numSites,
                                           const StVector& logCoeffs)
  : numSites(numSites), logCoeffs(logCoeffs)
{
  if (numSites < 1 || (logCoeffs.n != 1 && logCoeffs.n != numSites))
    throw InvalidParameterException(
      nullptr, CORVASH_HERE(SrcName::LaplaceSingleLikehood));
}

int DebugLaplaceLikehood::size() const
{
  return numSites;
}

double DebugLaplaceLikehood::compLogPart(int i, double mean, double var,
                                         double* d1, double* d2,
                                         double frac) const
{
  if (i < 0 || i >= numSites)
    CORVASH_THROW_AT(OutOfRangeException, nullptr, siteLogPartIndex);
  if (frac <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, "frac", siteLogPartFrac);
  // The two derivatives are written together, so d1 needs d2; a d2 passed without d1 is left
  // unwritten.
  if (d1 != nullptr && d2 == nullptr)
    throw InvalidParameterException(
      nullptr, CORVASH_HERE(SrcName::LaplaceSingleLikehood));

  const double lambda = logCoeffs[logCoeffs.n < 2 ? 0 : i];
  const double e = frac * std::exp(lambda);
  // With lambda = 0, frac = 1, mean = 1 and var = 0.5, e = 1 and g = 1, so the result is -0.5 log
  // 2 - 0.5, about -0.847, with *d1 = -1 and *d2 = 1. Note that *d2 is the negated second
  // derivative in the mean.
  const double g = 2.0 * e * var;
  if (d1 != nullptr) {
    *d1 = -2.0 * e * mean / (1.0 + g);
    *d2 = 2.0 * e / (1.0 + g);
  }
  return -0.5 * std::log1p(g) - e * mean * mean / (1.0 + g);
}

bool DebugLaplaceLikehood::suppFracSites() const
{
  return true;
}

int DebugLaplaceLikehood::checkDataset(const DataIndex&) const
{
  return 0;
}
