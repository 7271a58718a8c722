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
  // The tilted mean and variance come from the truncated-normal mixture,
  // accurate also where the variance is far below the cavity's.
  EPTiltedMoments compTiltedMoments(double sigsq, double mean, double var,
                                    double frac) const override;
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
  // y = r a with r = frac tau / sigma: the cavity of y has the mean
  // r mean and the variance (frac tau)^2 var, free of sigma^2.
  struct Scaled
  {
    double l, r, mean, var;
  };
  Scaled scale(double sigsq, double mean, double var, double frac) const;
};

#endif
