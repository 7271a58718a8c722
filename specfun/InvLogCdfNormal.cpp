#include "specfun/InvLogCdfNormal.h"

#include "specfun/OneDimSolver.h"
#include "specfun/Specfun.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>

namespace {

// Callers rely on the line of this failure.
constexpr ThrowSite siteArguments{SrcName::InvLogCdfNormal, 43};

} // namespace

InvLogCdfNormal_Func InvLogCdfNormal::func;

void InvLogCdfNormal_Func::eval(double x, double* f, double* df)
{
  const double z = negArg ? -x : x;
  *f = Specfun::logCdfNormal(z) - target;
  const double d = Specfun::derivLogCdfNormal(z);
  *df = negArg ? -d : d;
}

double InvLogCdfNormal::solve(double y, double l, double r, double acc,
                              int mode)
{
  func.negArg = mode == 2;
  // A NaN target has no root; every test of the solver is false on it, so
  // it would return some point as if it had converged.
  if ((mode == 0 && l >= r) || std::isnan(y))
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteArguments);
  func.target = y;
  // Mode 2 solves log Phi(-x) = y by a search to the right of -r, which is
  // a search to the left of r in the result.
  const double x =
    OneDimSolver::newton(&func, func.negArg ? -r : l, r, acc,
                         mode == 0 ? OneDimSolver::brackRightRegular
                                   : OneDimSolver::brackRightInfinite,
                         0.0);
  return func.negArg ? -x : x;
}
