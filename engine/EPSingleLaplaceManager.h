#ifndef CORVASH_ENGINE_EPSINGLELAPLACEMANAGER_H
#define CORVASH_ENGINE_EPSINGLELAPLACEMANAGER_H

#include "engine/EPExponentialSite.h"
#include "engine/EPLaplaceSite.h"
#include "engine/EPSingleSiteManager.h"
#include "matrix/StVector.h"
#include "support/Handle.h"

// N sites sharing one potential with one rate tau: the Laplace potential,
// or the one-sided exponential potential on request. The site parameters
// are views on the caller's vectors, so every write lands there at once;
// the caller's vectors must outlive the manager and keep their size.
class EPSingleLaplaceManager : public EPSingleSiteManager
{
public:
  // b and pi of one length N >= 1, tau > 0 (else InvalidParameterException;
  // a NaN tau passes).
  EPSingleLaplaceManager(const StVector& b, const StVector& pi, double tau,
                         bool exponential);

  // Copies would not be views on the caller's vectors.
  EPSingleLaplaceManager(const EPSingleLaplaceManager&) = delete;
  EPSingleLaplaceManager& operator=(const EPSingleLaplaceManager&) = delete;

  int size() const override;
  const StVector& getSiteB() const override;
  const StVector& getSitePi() const override;
  void setSiteB(const StVector& v) override;
  void setSiteB(double x) override;
  void setSitePi(const StVector& v) override;
  void setSitePi(double x) override;
  void setSiteB(int i, double x) override;
  void setSitePi(int i, double x) override;
  // Every site supports them, whatever i.
  bool suppFractional(int i) const override;
  // The site index is only range-checked: every site has the same
  // potential.
  double compMoments(int i, double sigsq, double mean, double var,
                     double* alpha, double* nu, double frac,
                     StVector* grad) const override;
  EPTiltedMoments compTiltedMoments(int i, double sigsq, double mean,
                                    double var, double frac) const override;

private:
  // The potential of site i (range-checked).
  const EPSingleSite& potential(int i) const;

  int numSites;
  StVector siteB;
  StVector sitePi;
  // Exactly one of the two holds the (owned) potential.
  Handle<EPLaplaceSite> lapSite;
  Handle<EPExponentialSite> expSite;

public:
  // The rate of every site; the closed-form updates read it directly.
  const double tau;
};

#endif
