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
