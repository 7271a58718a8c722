#ifndef CORVASH_SPECFUN_INVLOGCDFNORMAL_H
#define CORVASH_SPECFUN_INVLOGCDFNORMAL_H

#include "specfun/FuncOneDim.h"

// x -> log Phi(z) - target with z = -x when negArg, else z = x; the
// derivative is taken with respect to x.
class InvLogCdfNormal_Func : public FuncOneDim
{
public:
  explicit InvLogCdfNormal_Func(double y = 0.0, bool neg = false)
    : target(y), negArg(neg)
  {
  }

  bool hasDerivative() const override { return true; }
  void eval(double x, double* f, double* df) override;

  double target;
  bool negArg;
};

// The inverse of log Phi, by the Newton solver.
class InvLogCdfNormal
{
public:
  // The function object every solve works on (one call at a time).
  static InvLogCdfNormal_Func func;

  // x with log Phi(x) = y, to within acc. mode 0: the root lies in [l, r]
  // (l < r, else InvalidParameterException); mode 1: searched to the right
  // of l; mode 2: searched to the left of r. A NaN y is refused like an
  // empty bracket. The solver's failures pass through (see
  // OneDimSolver::newton).
  static double solve(double y, double l, double r, double acc, int mode);
};

#endif
