#ifndef CORVASH_ENGINE_EPLAPLACESITE_H
#define CORVASH_ENGINE_EPLAPLACESITE_H

#include "engine/EPGaussLaguerreSite.h"

// The Laplace potential t(a) = (tau/(2 sigma)) exp(-tau |a| / sigma).
class EPLaplaceSite : public EPGaussLaguerreSite
{
public:
  explicit EPLaplaceSite(double tau);

  // frac must be positive. grad receives -E[|a|] under the tilted
  // distribution, the derivative of log E[exp(-l |a|)] in the rate
  // l = tau/sigma; it needs alpha and is refused for fractional updates.
  double compCondMoments(double sigsq, double mean, double var, double* alpha,
                         double* nu, double frac,
                         StVector* grad) const override;
  // log E[exp(-|y|)].
  double compLogI0(double mean, double var, double* d1,
                   double* d2) const override;
  // log 1/2.
  double logLeadConst() const override;
  // The tilted E[|a|/sigma], which is 1/tau - (1/frac) d log M0 / d tau.
  void compAddVec(StVector& grad, double h, double rho, double alpha,
                  double zeta, double hp, double rhop, double alphap,
                  double zetap, double frac, double logM0, double w,
                  double delta, const double* ell, const double* lx,
                  const double* lambda, const double* x, const double* d1,
                  const double* d2) const override;

private:
  static constexpr double twoOverPi = 0.6366197723675814;
};

#endif
