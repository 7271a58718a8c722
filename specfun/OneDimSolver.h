#ifndef CORVASH_SPECFUN_ONEDIMSOLVER_H
#define CORVASH_SPECFUN_ONEDIMSOLVER_H

class FuncOneDim;

// Root finding in one dimension for functions that supply their derivative.
class OneDimSolver
{
public:
  // Bracket modes of newton.
  static const int brackRightRegular = 0;  // the caller gives [l, r]
  static const int brackRightBound = 1;    // search r in (l, boundR)
  static const int brackRightInfinite = 2; // search r in (l, inf)

  // A root of func, to within acc on x.
  //
  // Regular mode: f(l) and f(r) must not have the same sign. The search
  // modes first look for the right end r of a bracket, moving right from l
  // (r is not read): each probe steps by the root of a quadratic fitted to
  // the last two points, by Newton, or by a growing step where f is flat;
  // no step is smaller than acc. Then a safeguarded Newton iteration
  // closes the bracket, bisecting whenever a Newton step would leave it or
  // be more than half the step before the last one. It ends when the
  // bracket is narrower than acc or a step of at most acc crosses the root
  // (Newton steps shorter than acc are lengthened to acc for this). The
  // result is a point where f was evaluated, within acc of a sign change.
  //
  // Failures: InvalidParameterException (no derivative, acc not a positive
  // finite number, no bracket, no room left of boundR) and
  // NumericalException (no right end found, more than 100 passes in either
  // phase); none carries a source location. An exception from func during
  // a search probe is answered once by a retry with the step acc; all
  // other exceptions of func pass through.
  static double newton(FuncOneDim* func, double l, double r, double acc,
                       int brack, double boundR);

private:
  // Searches the right end of a bracket from l. On return [*xLeft, *r] is
  // a bracket with fr = f(*r).
  static void searchRight(FuncOneDim* func, double l, double fl, double acc,
                          bool bounded, double boundR, double* xLeft,
                          double* r, double* fr);
  // The bracketed phase on [xLeft, r]; fl orients it (f(l), whose sign
  // f(xLeft) shares).
  static double closeBracket(FuncOneDim* func, double xLeft, double r,
                             double fl, double fr, double acc);
};

#endif
