#ifndef CORVASH_ENGINE_EPEXPONENTIALSITE_H
#define CORVASH_ENGINE_EPEXPONENTIALSITE_H

#include "engine/EPGaussLaguerreSite.h"

// The one-sided exponential potential t(a) = (tau/sigma) exp(-tau a / sigma)
// on a >= 0, 0 for a < 0.
class EPExponentialSite : public EPGaussLaguerreSite
{
public:
  explicit EPExponentialSite(double tau);

  // log Z, Z = E[exp(-t x) 1{x >= 0}] under x ~ N(mean, var), t = frac*tau
  // (frac > 0, tau > 0). If d1 is given, *d1 := d log Z / d mean and *d2
  // (then required) := -d^2 log Z / d mean^2; nothing is written when an
  // exception leaves. Z = exp(t^2 var/2 - mean t) Phi(-o) with
  // o = t sqrt(var) - mean/sqrt(var); from o = 5 on, log Z and the
  // derivatives come from the moments of the truncated normal
  // (Specfun::upperTruncMoments), so that far in the tail log Z stays
  // finite and accurate to a few eps relative. There the tilted variance
  // var (1 - var d2) keeps about eps o^2 relative and the tilted mean
  // mean + var d1 about eps o |mean|/sqrt(var), the cancellation of its
  // two terms (2e-11 at o = 40 with t sqrt(var) = 1e4).
  static double compLogPartStatic(double mean, double var, double tau,
                                  double* d1, double* d2, double frac);

  // grad receives -E[a] under the tilted distribution; it needs alpha.
  double compCondMoments(double sigsq, double mean, double var, double* alpha,
                         double* nu, double frac,
                         StVector* grad) const override;
  // log E[exp(-y) 1{y >= 0}].
  double compLogI0(double mean, double var, double* d1,
                   double* d2) const override;
  // log 1.
  double logLeadConst() const override;
  // The tilted E[a/sigma], which is 1/tau - (1/frac) d log M0 / d tau.
  void compAddVec(StVector& grad, double h, double rho, double alpha,
                  double zeta, double hp, double rhop, double alphap,
                  double zetap, double frac, double logM0, double w,
                  double delta, const double* ell, const double* lx,
                  const double* lambda, const double* x, const double* d1,
                  const double* d2) const override;
};

#endif
