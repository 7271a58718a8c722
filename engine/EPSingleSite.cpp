#include "engine/EPSingleSite.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"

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
  const double logZ =
    compCondMoments(sigsq, mean, var, &alpha, &nu, frac, nullptr);
  return EPTiltedMoments::fromDerivs(sigsq, mean, var, logZ, alpha, nu);
}

double EPSingleSite::compJointMoments(double, double, double, double,
                                      double&, double&, double&, double&,
                                      double, StVector*) const
{
  throw NotImplemException(nullptr, SrcName::EPSingleSite, 172);
}

double EPSingleSite::compMeanSigsq(double, double, double, double,
                                   double) const
{
  throw NotImplemException(nullptr, SrcName::EPSingleSite, 188);
}
