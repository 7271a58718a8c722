#ifndef CORVASH_ENGINE_EPSINGLESITEMANAGER_H
#define CORVASH_ENGINE_EPSINGLESITEMANAGER_H

#include "engine/EPSiteManager.h"
#include "engine/EPTiltedMoments.h"

class StVector;

// Independent sites on single coefficients: site i has the linear parameter
// b_i and the precision pi_i (both without sigma^2) and a potential t_i.
class EPSingleSiteManager : public EPSiteManager
{
public:
  // b and pi, of length size().
  virtual const StVector& getSiteB() const = 0;
  virtual const StVector& getSitePi() const = 0;

  virtual void setSiteB(const StVector& v) = 0;
  // Every b_i := x.
  virtual void setSiteB(double x) = 0;
  virtual void setSitePi(const StVector& v) = 0;
  // Every pi_i := x.
  virtual void setSitePi(double x) = 0;
  virtual void setSiteB(int i, double x) = 0;
  virtual void setSitePi(int i, double x) = 0;

  // Whether site i supports fractional (power) updates.
  virtual bool suppFractional(int i) const = 0;

  // Tilted moments of site i: log Z_i, Z_i = E[t_i(a)^frac] under the
  // cavity a ~ N(mean, sigsq * var), with var in units of sigsq = sigma^2
  // and frac in (0, 1]. If alpha is given, *alpha := d log Z_i / d mean and
  // *nu (then required) := -d^2 log Z_i / d mean^2; grad, if given,
  // receives the potential's parameter derivative.
  virtual double compMoments(int i, double sigsq, double mean, double var,
                             double* alpha, double* nu, double frac,
                             StVector* grad) const = 0;
  // The same evaluation with the tilted mean and variance, which an EP
  // update needs (variance in units of sigsq). By default they are derived
  // from alpha and nu, which loses the variance where it is far below the
  // cavity's; managers whose potentials form them directly override this.
  virtual EPTiltedMoments compTiltedMoments(int i, double sigsq, double mean,
                                            double var, double frac) const
  {
    double alpha = 0.0, nu = 0.0;
    const double logZ =
      compMoments(i, sigsq, mean, var, &alpha, &nu, frac, nullptr);
    return EPTiltedMoments::fromDerivs(sigsq, mean, var, logZ, alpha, nu);
  }
};

#endif
