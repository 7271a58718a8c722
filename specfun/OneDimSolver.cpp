#include "specfun/OneDimSolver.h"

#include "specfun/FuncOneDim.h"
#include "support/StandardException.h"

#include <cmath>
#include <iostream>
#include <limits>

namespace {

// Each phase stops after this many passes: a search that has not
// bracketed the root by then is not going to (its steps grow at least
// geometrically once f is flat), and the bracketed phase shrinks its steps
// at least as fast as bisection over every two passes, and Newton's steps
// far faster near the root.
const int maxPasses = 100;

// Below this slope a Newton step of the search is not trusted: the step
// would be of order |f|/1e-8 or more.
const double flatSlope = 1e-8;
// Below this slope the bracketed phase bisects instead.
const double tinySlope = 1e-15;
// A Newton point within this many times its step of a bracket end counts as
// on the end: the rounding of f and f' puts it on either side.
const double roundingMargin = 16.0 * std::numeric_limits<double>::epsilon();

const char* const msgNoDerivative = "'func' must return derivatives!";
const char* const msgBadAcc = "'acc' must be positive and finite";
const char* const msgNotBracketed = "Root must be bracketed in [l,r]";
const char* const msgNoRoom = "Cannot do any step left of 'boundR'";
const char* const msgNoRightEnd =
  "Newton failed: Cannot find right bracket end!";
const char* const msgMaxIter =
  "Maximum number of iterations exceeded in OneDimSolver::newton";

// The search's next step from xr, where f = fr and f' = d, the previous
// point being (xl, gl) and the previous step hPrev.
//
// 1. The root of the quadratic through (xl, gl) with value and slope
//    matched at xr, when its curvature points towards a root (A*fr < 0).
// 2. Where that is not a number (negative discriminant: the fit over a
//    tiny step is mostly rounding noise) or not asked for: Newton, unless
//    f is flat.
// 3. Where f is flat: twice the previous step, so that a start in a flat
//    tail reaches the root in a number of probes logarithmic in its
//    distance.
double searchStep(double xl, double gl, double xr, double fr, double d,
                  double hPrev)
{
  const double A = (gl - fr) / (xl - xr) - d;
  const double q = A / (xl - xr);
  double h = std::numeric_limits<double>::quiet_NaN();
  if (A * fr < 0.0)
    h = (std::sqrt(d * d - 4.0 * q * fr) - d) / (2.0 * q);
  if (!std::isfinite(h) && std::fabs(d) > flatSlope)
    h = -fr / d;
  if (!std::isfinite(h))
    h = 2.0 * hPrev;
  return h;
}

bool sameSign(double a, double b)
{
  return (a > 0.0 && b > 0.0) || (a < 0.0 && b < 0.0);
}

// The next point of the bracketed phase from x, where f and f' = df, in the
// bracket (neg, pos), the step before the last one being stepBefore.
//
// Newton's point where it may be trusted: the tangent has its root inside
// the bracket, by more than the rounding of the step (a point within that
// of an end lies on either side of it and gains nothing; on cbrt-like roots
// Newton lands on an end every other pass), and the step is at most half
// the step before the last, so that Newton shrinks the steps at least as
// fast as bisection over two passes. Else the midpoint.
//
// A Newton step shorter than acc is lengthened to acc: Newton converges
// from one side, and only a step across the root shows that it lies
// within acc.
double nextPoint(double x, double f, double df, double neg, double pos,
                 double stepBefore, double acc)
{
  const double midpoint = neg + (pos - neg) * 0.5;
  const bool tangentInside =
    (f + df * (pos - x)) * (f + df * (neg - x)) < 0.0 &&
    std::fabs(df) >= tinySlope;
  if (!tangentInside || std::fabs(f / df) > 0.5 * stepBefore)
    return midpoint;
  const double xNew =
    std::fabs(f / df) < acc ? x - std::copysign(acc, f / df) : x - f / df;
  const double margin = roundingMargin * std::fabs(xNew - x);
  const bool inside = (xNew - neg) * (xNew - pos) < 0.0 &&
                      std::fabs(xNew - neg) > margin &&
                      std::fabs(xNew - pos) > margin;
  return inside ? xNew : midpoint;
}

} // namespace

double OneDimSolver::newton(FuncOneDim* func, double l, double r, double acc,
                            int brack, double boundR)
{
  if (!func->hasDerivative())
    throw InvalidParameterException(msgNoDerivative);
  // acc is the smallest step of the search and the width that ends the
  // bracketed phase: neither can do without it (a NaN never equals the
  // search's retry step, so a failing probe would be retried forever).
  if (!(acc > 0.0 && acc <= std::numeric_limits<double>::max()))
    throw InvalidParameterException(msgBadAcc);
  double fl, df;
  func->eval(l, &fl, &df);
  if (fl == 0.0)
    return l;
  double xLeft = l, fr;
  if (brack == brackRightRegular) {
    func->eval(r, &fr, &df);
    if (sameSign(fl, fr)) {
      std::cout << "l=" << l << ": fl=" << fl << std::endl;
      std::cout << "r=" << r << ": fr=" << fr << std::endl;
      throw InvalidParameterException(msgNotBracketed);
    }
  } else {
    searchRight(func, l, fl, acc, brack == brackRightBound, boundR, &xLeft, &r,
                &fr);
  }
  return closeBracket(func, xLeft, r, fl, fr, acc);
}

void OneDimSolver::searchRight(FuncOneDim* func, double l, double fl,
                               double acc, bool bounded, double boundR,
                               double* xLeft, double* r, double* fr)
{
  if (bounded && l + acc >= boundR - acc)
    throw InvalidParameterException(msgNoRoom);
  double xl = l, gl = fl, h = acc;
  for (int pass = 0;; ++pass) {
    if (pass > maxPasses)
      throw NumericalException(msgMaxIter);
    // probe xl + h; a failed evaluation is retried once with the step acc
    double xr, f, d;
    for (;;) {
      xr = xl + h;
      try {
        func->eval(xr, &f, &d);
        break;
      } catch (...) {
        if (h == acc)
          throw NumericalException(msgNoRightEnd);
        h = acc;
      }
    }
    if (f * fl < 0.0) {
      *xLeft = xl;
      *r = xr;
      *fr = f;
      return;
    }
    // next step, kept left of boundR and not below acc
    h = searchStep(xl, gl, xr, f, d, h);
    if (bounded && xr + h > boundR - acc)
      h = boundR - acc - xr;
    if (h < acc) {
      h = acc;
      if (bounded && xr + acc > boundR - acc)
        throw NumericalException(msgNoRightEnd);
    }
    xl = xr;
    gl = f;
  }
}

double OneDimSolver::closeBracket(FuncOneDim* func, double xLeft, double r,
                                  double fl, double fr, double acc)
{
  if (fr == 0.0)
    return r;
  if (acc > std::fabs(xLeft - r))
    return xLeft;
  // ends by the sign of f there
  double neg = xLeft, pos = r;
  if (!(fl < 0.0)) {
    neg = r;
    pos = xLeft;
  }
  double x = (xLeft + r) * 0.5, f, df;
  func->eval(x, &f, &df);
  (f < 0.0 ? neg : pos) = x;
  double w = neg - pos;
  if (acc > std::fabs(w))
    return x;
  // The last step and the one before it: the half and the whole bracket
  // before the first pass.
  double step = 0.5 * std::fabs(xLeft - r), stepBefore = 2.0 * step;
  // a point where f vanished
  double zero = f == 0.0 ? x : std::numeric_limits<double>::quiet_NaN();
  int count = 1;
  for (;;) {
    const double xNew = nextPoint(x, f, df, neg, pos, stepBefore, acc);
    const double fOld = f;
    stepBefore = step;
    step = std::fabs(xNew - x);
    func->eval(xNew, &f, &df);
    (f < 0.0 ? neg : pos) = xNew;
    w = neg - pos;
    if (acc > std::fabs(w))
      return xNew;
    // a step of at most acc across the root (or onto it)
    if (step <= acc && !sameSign(f, fOld))
      return xNew;
    if (f == 0.0)
      zero = xNew;
    // Where f vanishes exactly, its tangent test fails and bisection closes
    // the bracket from the far side; should that need more passes than are
    // left, the zero itself is the answer.
    if (++count > maxPasses) {
      if (!std::isnan(zero))
        return zero;
      throw NumericalException(msgMaxIter);
    }
    x = xNew;
  }
}
