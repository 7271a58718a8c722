#ifndef CORVASH_ENGINE_EPSINGLESITE_H
#define CORVASH_ENGINE_EPSINGLESITE_H

#include "engine/EPTiltedMoments.h"

class StVector;

// A non-Gaussian potential t(a) on one coefficient, as EP needs it: the log
// partition function of the tilted distribution t(a)^frac times a Gaussian
// cavity, and its derivatives in the cavity mean. frac in (0, 1] is the
// power of a fractional update (1 for ordinary EP).
class EPSingleSite
{
public:
  virtual ~EPSingleSite() {}

  // Whether compCondMoments honours frac.
  virtual bool suppFractional() const;
  // Whether compJointMoments and compMeanSigsq can be used.
  virtual bool suppJointMoments() const;

  // log Z, Z = E[t(a)^frac] under the cavity a ~ N(mean, sigsq * var)
  // (sigsq = sigma^2 > 0: the cavity variance comes in units of sigma^2).
  // If alpha is given, *alpha := d log Z / d mean and *nu (then required)
  // := -d^2 log Z / d mean^2. If grad is given, it receives a derivative of
  // log Z with respect to the potential's parameter.
  virtual double compCondMoments(double sigsq, double mean, double var,
                                 double* alpha, double* nu, double frac,
                                 StVector* grad) const = 0;
  // The same evaluation with the tilted mean and variance (variance in
  // units of sigsq). By default they are derived from alpha and nu.
  virtual EPTiltedMoments compTiltedMoments(double sigsq, double mean,
                                            double var, double frac) const;

  // Tilted moments when sigma^2 = s is uncertain as well: the cavity is
  // a | s ~ N(h, s * rho) with s inverse-Gamma of shape alpha and scale
  // zeta. Returns the log normaliser and the parameters of the matching
  // Normal-inverse-Gamma distribution.
  virtual double compJointMoments(double h, double rho, double alpha,
                                  double zeta, double& hp, double& rhop,
                                  double& alphap, double& zetap, double frac,
                                  StVector* grad) const;
  // The tilted mean of s under the same cavity.
  virtual double compMeanSigsq(double h, double rho, double alpha, double zeta,
                               double frac) const;
};

#endif
