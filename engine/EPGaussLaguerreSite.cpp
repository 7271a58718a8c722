#include "engine/EPGaussLaguerreSite.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"

namespace {

// The cavity's scale parameters must be positive and frac in (0, 1]; a NaN
// passes.
void checkJointArgs(double rho, double alpha, double zeta, double frac,
                    int line)
{
  if (rho <= 0.0 || alpha <= 0.0 || zeta <= 0.0 || frac <= 0.0 || frac > 1.0)
    throw InvalidParameterException(nullptr, SrcName::EPGaussLaguerreSite,
                                    line);
}

[[noreturn]] void throwNoRules(int line)
{
  throw WrongStatusException("Joint moments not supported",
                             SrcName::EPGaussLaguerreSite, line);
}

} // namespace

EPGaussLaguerreSite::EPGaussLaguerreSite(double tau)
  : tau(tau), numQuad(0), maxRules(0), ruleTol(0.0), verbose(0),
    lowerRule(false)
{
  if (tau <= 0.0)
    throw InvalidParameterException(nullptr, SrcName::EPGaussLaguerreSite,
                                    100);
}

bool EPGaussLaguerreSite::suppFractional() const
{
  return true;
}

bool EPGaussLaguerreSite::suppJointMoments() const
{
  return numQuad > 0;
}

// No rule order can be set yet, so after the checks joint moments are
// always refused.
double EPGaussLaguerreSite::compJointMoments(double, double rho, double alpha,
                                             double zeta, double&, double&,
                                             double&, double&, double frac,
                                             StVector*) const
{
  checkJointArgs(rho, alpha, zeta, frac, 252);
  throwNoRules(254);
}

double EPGaussLaguerreSite::compMeanSigsq(double, double rho, double alpha,
                                          double zeta, double frac) const
{
  checkJointArgs(rho, alpha, zeta, frac, 379);
  throwNoRules(381);
}

void EPGaussLaguerreSite::compAddVec(StVector&, double, double, double,
                                     double, double, double, double, double,
                                     double, double, double, double,
                                     const double*, const double*,
                                     const double*, const double*,
                                     const double*, const double*) const
{
  throw NotImplemException(nullptr, SrcName::EPGaussLaguerreSite, 223);
}
