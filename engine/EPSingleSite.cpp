/*
 * Supplies the defaults for a potential that implements little beyond compCondMoments. Fractional
 * updates and joint moments are reported as unsupported, and the two joint-moment routines throw
 * to match, so a class that offers them must override the query together with the routines.
 */
#include "engine/EPSingleSite.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteNoJointMoments{SrcName::EPSingleSite, 172};
constexpr ThrowSite siteNoMeanSigsq{SrcName::EPSingleSite, 188};

} // namespace

bool EPSingleSite::suppFractional() const
{
  return false;
}

bool EPSingleSite::suppJointMoments() const
{
  return false;
}

EPTiltedMoments EPSingleSite::compTiltedMoments(double sigsq, double mean,
                                                double var, double frac) const
{
  double alpha = 0.0, nu = 0.0;
  // Gets log Z and its derivative terms in one call, from which fromDerivs forms the tilted
  // moments. The null grad skips the parameter derivative, which is not needed here.
  const double logZ =
    compCondMoments(sigsq, mean, var, &alpha, &nu, frac, nullptr);
  return EPTiltedMoments::fromDerivs(sigsq, mean, var, logZ, alpha, nu);
}

double EPSingleSite::compJointMoments(double, double, double, double, double&,
                                      double&, double&, double&, double,
                                      StVector*) const
{
  CORVASH_THROW_AT(NotImplemException, nullptr, siteNoJointMoments);
}

double EPSingleSite::compMeanSigsq(double, double, double, double,
                                   double) const
{
  CORVASH_THROW_AT(NotImplemException, nullptr, siteNoMeanSigsq);
}
