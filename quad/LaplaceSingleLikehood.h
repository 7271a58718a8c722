#ifndef CORVASH_QUAD_LAPLACESINGLELIKEHOOD_H
#define CORVASH_QUAD_LAPLACESINGLELIKEHOOD_H

// The Laplace site likelihood exp(-tau |x|) and its Gaussian expectations.
class LaplaceSingleLikehood
{
public:
  // The tilted distribution exp(-t |x|) N(x | mean, var) / Z: log Z, its
  // derivatives as compLogPartStatic gives them, and its own mean and
  // variance. They satisfy mean = m + v d1, var = v (1 - v d2) and
  // dt = -E|x|; where the variance is far below v, var itself is the
  // accurate one (v (1 - v d2) loses about eps v/var to rounding).
  struct Tilted
  {
    double logZ;
    double d1, d2, dt;
    double mean, var;
  };

  // log Z, Z = E[exp(-t |x|)] under x ~ N(mean, var), t = frac * tau
  // (frac > 0, tau > 0). If d1 is given, it receives d log Z / d mean and
  // d2 (then required) -d^2 log Z / d mean^2; dt, if given as well,
  // receives d log Z / dt. Nothing is written when an exception leaves.
  // verbose traces the evaluation to the standard output stream.
  //
  // Z is the sum of two Gaussian tail terms; the one of larger argument
  // enters only through its ratio to the other, so that large rates, means
  // or variances do not overflow. Where both tail arguments are below 5
  // each tail comes from log Phi; from 5 on from the moments of the
  // truncated normal (Specfun::upperTruncMoments). log Z, the moments and
  // the derivatives are accurate to 1e-10 relative or better in every
  // region (the means near 0 to 1e-13/t absolute), as measured against
  // quadrature.
  static double compLogPartStatic(double mean, double var, double tau,
                                  double* d1, double* d2, double frac,
                                  double* dt = nullptr, bool verbose = false);

  // The same evaluation with the tilted mean and variance, same checks.
  static Tilted compTiltedStatic(double mean, double var, double tau,
                                 double frac);
};

#endif
