#ifndef CORVASH_QUAD_LAPLACESINGLELIKEHOOD_H
#define CORVASH_QUAD_LAPLACESINGLELIKEHOOD_H

// The Laplace site likelihood exp(-tau |x|) and its Gaussian expectations.
class LaplaceSingleLikehood
{
public:
  // log Z, Z = E[exp(-t |x|)] under x ~ N(mean, var), t = frac * tau
  // (frac > 0, tau > 0). If d1 is given, it receives d log Z / d mean and
  // d2 (then required) -d^2 log Z / d mean^2; dt, if given as well,
  // receives d log Z / dt. Nothing is written when an exception leaves.
  // verbose traces the evaluation to the standard output stream.
  //
  // Z is the sum of two Gaussian tail terms; the one of larger argument
  // enters only through its ratio to the other, and each tail switches
  // from log Phi to its asymptotic series at argument 5, so that large
  // rates, means or variances do not overflow.
  static double compLogPartStatic(double mean, double var, double tau,
                                  double* d1, double* d2, double frac,
                                  double* dt = nullptr, bool verbose = false);
};

#endif
