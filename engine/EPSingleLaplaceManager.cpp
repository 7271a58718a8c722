/*
 * Serves a block of sites that share one potential object, chosen at construction, while each site
 * has its own pair of parameters in the caller's vectors. Moment requests go through potential(),
 * which checks the index and hands out the shared object, whose result is returned unchanged. The
 * setters write only through the parameter views, so a moment call depends on its arguments and
 * the rate, not on the stored parameters.
 */
#include "engine/EPSingleLaplaceManager.h"

#include "support/Range.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteCtorArgs{SrcName::EPSingleLaplaceManager, 117};
constexpr ThrowSite siteSetBLength{SrcName::EPSingleLaplaceManager, 139};
constexpr ThrowSite siteSetPiLength{SrcName::EPSingleLaplaceManager, 148};
constexpr ThrowSite siteSetBIndex{SrcName::EPSingleLaplaceManager, 157};
constexpr ThrowSite siteSetPiIndex{SrcName::EPSingleLaplaceManager, 162};
constexpr ThrowSite siteMomentsIndex{SrcName::EPSingleLaplaceManager, 189};

} // namespace

EPSingleLaplaceManager::EPSingleLaplaceManager(const StVector& b,
                                               const StVector& pi, double tau,
                                               bool exponential)
  : numSites(b.n), tau(tau)
{
  // These checks run before the potential is created or the views are set, so the other methods
  // can rely on numSites >= 1 and on both vectors having that length.
  if (numSites < 1 || pi.n != numSites || tau <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteCtorArgs);
  // Only one handle is filled. No flag is stored: potential() later tells the choice from whether
  // expSite is null.
  if (exponential)
    expSite.changeRep(new EPExponentialSite(tau), true);
  else
    lapSite.changeRep(new EPLaplaceSite(tau), true);
  // Binds a view instead of copying, so the setters below write into the caller's elements
  // although b is passed as const.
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
  // Checked before the write, so a refused vector leaves the parameters as they were.
  if (v.n != numSites)
    CORVASH_THROW_AT(WrongDimensionException, nullptr, siteSetBLength);
  siteB.assignInt(v);
}

void EPSingleLaplaceManager::setSitePi(const StVector& v)
{
  if (v.n != numSites)
    CORVASH_THROW_AT(WrongDimensionException, nullptr, siteSetPiLength);
  sitePi.assignInt(v);
}

void EPSingleLaplaceManager::setSiteB(double x)
{
  // Passing numSites keeps the length the view already has.
  siteB.fill(numSites, x);
}

void EPSingleLaplaceManager::setSitePi(double x)
{
  sitePi.fill(numSites, x);
}

void EPSingleLaplaceManager::setSiteB(int i, double x)
{
  if (i < 0 || i >= numSites)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteSetBIndex);
  siteB[i] = x;
}

void EPSingleLaplaceManager::setSitePi(int i, double x)
{
  if (i < 0 || i >= numSites)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteSetPiIndex);
  sitePi[i] = x;
}

bool EPSingleLaplaceManager::suppFractional(int) const
{
  return true;
}

const EPSingleSite& EPSingleLaplaceManager::potential(int i) const
{
  // Both moment methods fail here with the same site. With numSites 3, indices 0 to 2 pass, and -1
  // and 3 throw.
  if (i < 0 || i >= numSites)
    CORVASH_THROW_AT(OutOfRangeException, nullptr, siteMomentsIndex);
  if (expSite.p() != nullptr)
    return *expSite.operator->();
  return *lapSite.operator->();
}

double EPSingleLaplaceManager::compMoments(int i, double sigsq, double mean,
                                           double var, double* alpha,
                                           double* nu, double frac,
                                           StVector* grad) const
{
  return potential(i).compCondMoments(sigsq, mean, var, alpha, nu, frac, grad);
}

EPTiltedMoments EPSingleLaplaceManager::compTiltedMoments(int i, double sigsq,
                                                          double mean,
                                                          double var,
                                                          double frac) const
{
  return potential(i).compTiltedMoments(sigsq, mean, var, frac);
}
