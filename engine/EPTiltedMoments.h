#ifndef CORVASH_ENGINE_EPTILTEDMOMENTS_H
#define CORVASH_ENGINE_EPTILTEDMOMENTS_H

// What an EP update needs of one tilted distribution, t(a)^frac times the
// cavity N(mean, sigsq * var): log Z, alpha = d log Z / d mean,
// nu = -d^2 log Z / d mean^2, and the tilted mean and variance, the
// variance in units of sigsq as the cavity's.
struct EPTiltedMoments
{
  double logZ;
  double alpha, nu;
  double mean, var;

  // The moments from the derivatives alone: mean + sigsq var alpha and
  // var (1 - sigsq var nu). The variance loses about eps times cavity over
  // tilted variance: for potentials that can do better, a fallback only.
  static EPTiltedMoments fromDerivs(double sigsq, double mean, double var,
                                    double logZ, double alpha, double nu)
  {
    return EPTiltedMoments{logZ, alpha, nu, mean + sigsq * var * alpha,
                           var * (1.0 - sigsq * var * nu)};
  }
};

#endif
