#include "engine/EPSingleLaplaceManager.h"

#include "support/Range.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

EPSingleLaplaceManager::EPSingleLaplaceManager(const StVector& b,
                                               const StVector& pi, double tau,
                                               bool exponential)
  : numSites(b.n), tau(tau)
{
  if (numSites < 1 || pi.n != numSites || tau <= 0.0)
    throw InvalidParameterException(nullptr, SrcName::EPSingleLaplaceManager,
                                    117);
  if (exponential)
    expSite.changeRep(new EPExponentialSite(tau), true);
  else
    lapSite.changeRep(new EPLaplaceSite(tau), true);
  siteB.reassign(b, RangeFull::defR);
  sitePi.reassign(pi, RangeFull::defR);
}

int EPSingleLaplaceManager::size() const
{
  return numSites;
}

const StVector& EPSingleLaplaceManager::getSiteB() const
{
  return siteB;
}

const StVector& EPSingleLaplaceManager::getSitePi() const
{
  return sitePi;
}

void EPSingleLaplaceManager::setSiteB(const StVector& v)
{
  if (v.n != numSites)
    throw WrongDimensionException(nullptr, SrcName::EPSingleLaplaceManager,
                                  139);
  siteB.assignInt(v);
}

void EPSingleLaplaceManager::setSitePi(const StVector& v)
{
  if (v.n != numSites)
    throw WrongDimensionException(nullptr, SrcName::EPSingleLaplaceManager,
                                  148);
  sitePi.assignInt(v);
}

void EPSingleLaplaceManager::setSiteB(double x)
{
  siteB.fill(numSites, x);
}

void EPSingleLaplaceManager::setSitePi(double x)
{
  sitePi.fill(numSites, x);
}

void EPSingleLaplaceManager::setSiteB(int i, double x)
{
  if (i < 0 || i >= numSites)
    throw InvalidParameterException(nullptr, SrcName::EPSingleLaplaceManager,
                                    157);
  siteB[i] = x;
}

void EPSingleLaplaceManager::setSitePi(int i, double x)
{
  if (i < 0 || i >= numSites)
    throw InvalidParameterException(nullptr, SrcName::EPSingleLaplaceManager,
                                    162);
  sitePi[i] = x;
}

bool EPSingleLaplaceManager::suppFractional(int) const
{
  return true;
}

const EPSingleSite& EPSingleLaplaceManager::potential(int i) const
{
  if (i < 0 || i >= numSites)
    throw OutOfRangeException(nullptr, SrcName::EPSingleLaplaceManager, 189);
  if (expSite.p() != nullptr)
    return *expSite.operator->();
  return *lapSite.operator->();
}

double EPSingleLaplaceManager::compMoments(int i, double sigsq, double mean,
                                           double var, double* alpha,
                                           double* nu, double frac,
                                           StVector* grad) const
{
  return potential(i).compCondMoments(sigsq, mean, var, alpha, nu, frac,
                                      grad);
}

EPTiltedMoments EPSingleLaplaceManager::compTiltedMoments(int i, double sigsq,
                                                          double mean,
                                                          double var,
                                                          double frac) const
{
  return potential(i).compTiltedMoments(sigsq, mean, var, frac);
}
