#include "specfun/FuncOneDim.h"
#include "specfun/InvLogCdfNormal.h"
#include "specfun/OneDimSolver.h"
#include "specfun/Specfun.h"
#include "support/StandardException.h"
#include "tests/support/TestUtil.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using testutil::failure;

namespace {

const int regular = OneDimSolver::brackRightRegular;
const int bounded = OneDimSolver::brackRightBound;
const int infinite = OneDimSolver::brackRightInfinite;

using testutil::kInf;
using testutil::kNaN;

// A function given by f and f', recording every point it is evaluated at.
// throwAt: eval raises (after recording) where it returns true.
//
// A solver that never ends is stopped at evalBound evaluations, far more
// than any run of its passes takes. It has to abort: the search swallows
// whatever a probe raises.
class Probe : public FuncOneDim
{
public:
  static const std::size_t evalBound = 10000;

  Probe(std::function<double(double)> f, std::function<double(double)> df)
    : fn(std::move(f)), dfn(std::move(df))
  {
  }

  bool hasDerivative() const override { return withDerivative; }
  void eval(double x, double* f, double* df) override
  {
    if (xs.size() >= evalBound) {
      std::fprintf(stderr, "Probe: %zu evaluations, the solver hangs\n",
                   xs.size());
      std::abort();
    }
    xs.push_back(x);
    if (throwAt && throwAt(x))
      throw WrongStatusException("probe refused");
    *f = fn(x);
    *df = dfn(x);
  }

  std::function<double(double)> fn, dfn;
  std::function<bool(double)> throwAt;
  bool withDerivative = true;
  std::vector<double> xs;
};

Probe linear(double root)
{
  return Probe([root](double x) { return x - root; },
               [](double) { return 1.0; });
}

double solve(Probe& p, double l, double r, double acc, int brack,
             double boundR = 0.0)
{
  return OneDimSolver::newton(&p, l, r, acc, brack, boundR);
}

const char* const maxIter =
  "Maximum number of iterations exceeded in OneDimSolver::newton";
const char* const noRightEnd = "Newton failed: Cannot find right bracket end!";

// ------------------------------------------------------------ regular

TEST(OneDimSolverRegular, LinearRootByMidpointOneNewtonStepAndBisection)
{
  Probe p = linear(3.0);
  const double x = solve(p, 0.0, 10.0, 1e-9, regular);
  EXPECT_LE(x, 3.0);
  EXPECT_GT(x, 3.0 - 1e-9);
  // f(l), f(r), the midpoint, the Newton step onto the root (where the
  // tangent test fails), then bisection from below.
  ASSERT_EQ(36u, p.xs.size());
  EXPECT_EQ(0.0, p.xs[0]);
  EXPECT_EQ(10.0, p.xs[1]);
  EXPECT_EQ(5.0, p.xs[2]);
  EXPECT_EQ(3.0, p.xs[3]);
  for (std::size_t k = 4; k < p.xs.size(); ++k)
    EXPECT_LT(p.xs[k], 3.0) << k;
  EXPECT_EQ(x, p.xs.back());
}

TEST(OneDimSolverRegular, EndsThatAreRootsOrTooCloseReturnAtOnce)
{
  struct Case
  {
    double l, r, acc, expect;
    std::size_t evals;
  };
  const Case cases[] = {
    {3.0, 10.0, 1e-9, 3.0, 1u},                        // f(l) = 0
    {0.0, 3.0, 1e-9, 3.0, 2u},                         // f(r) = 0
    {3.0 - 4e-10, 3.0 + 4e-10, 1e-9, 3.0 - 4e-10, 2u}, // narrower than acc
  };
  for (const Case& c : cases) {
    Probe p = linear(3.0);
    EXPECT_EQ(c.expect, solve(p, c.l, c.r, c.acc, regular)) << c.l;
    EXPECT_EQ(c.evals, p.xs.size()) << c.l;
  }
}

TEST(OneDimSolverRegular, SameSignAtBothEndsIsTracedAndRefused)
{
  Probe p = linear(3.0);
  testing::internal::CaptureStdout();
  const testutil::Failure f =
    failure([&] { solve(p, 0.0, 2.0, 1e-9, regular); });
  EXPECT_EQ("l=0: fl=-3\nr=2: fr=-1\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("InvalidParameterException", f.cls);
  EXPECT_EQ("Root must be bracketed in [l,r]", f.text);
}

TEST(OneDimSolverRegular, FunctionWithoutDerivativeIsRefused)
{
  Probe p = linear(3.0);
  p.withDerivative = false;
  const testutil::Failure f =
    failure([&] { solve(p, 0.0, 10.0, 1e-9, regular); });
  EXPECT_EQ("InvalidParameterException", f.cls);
  EXPECT_EQ("'func' must return derivatives!", f.text);
  EXPECT_TRUE(p.xs.empty());
}

TEST(OneDimSolverArguments,
     AccNotPositiveAndFiniteIsRefusedBeforeAnyEvaluation)
{
  // Every probe right of l fails, and so does one at NaN: with a NaN acc
  // the search's retry by the step acc never recognised itself and
  // retried forever.
  for (double acc : {kNaN, 0.0, -1e-9, kInf, -kInf})
    for (int brack : {regular, bounded, infinite}) {
      Probe p = linear(3.0);
      p.throwAt = [](double x) { return !(x <= 0.0); };
      const testutil::Failure f =
        failure([&] { solve(p, 0.0, 10.0, acc, brack, 10.0); });
      EXPECT_EQ("InvalidParameterException", f.cls) << acc << ", " << brack;
      EXPECT_EQ("'acc' must be positive and finite", f.text)
        << acc << ", " << brack;
      EXPECT_TRUE(p.xs.empty()) << acc << ", " << brack;
    }
}

TEST(OneDimSolverRegular, FailingEvaluationPassesThrough)
{
  Probe p = linear(3.0);
  p.throwAt = [](double x) { return x == 5.0; };
  EXPECT_EQ("WrongStatusException",
            failure([&] { solve(p, 0.0, 10.0, 1e-9, regular); }).cls);
}

// ------------------------------------------------------------- search

TEST(OneDimSolverSearch, LinearRootFromTheLeft)
{
  // The first fit, over a step of acc, is rounding noise; the Newton step
  // replaces it.
  for (int brack : {infinite, bounded}) {
    Probe p = linear(3.0);
    const double x = solve(p, 0.0, 0.0, 1e-9, brack, 100.0);
    EXPECT_NEAR(3.0, x, 1e-9) << brack;
    EXPECT_LT(p.xs.size(), 10u) << brack;
  }
}

// Easy searches of every mode and shape: a linear, a cubic that is flat at
// the start, an exponential, and log Phi with starts in its flat tail.
TEST(OneDimSolverSearch, EasySearchesConverge)
{
  struct Case
  {
    const char* name;
    std::function<double(double)> f, df;
    double root, l;
    int brack;
    double boundR;
  };
  auto logPhi = [](double y) {
    return std::function<double(double)>(
      [y](double x) { return Specfun::logCdfNormal(x) - y; });
  };
  auto logPhiNeg = [](double y) {
    return std::function<double(double)>(
      [y](double x) { return Specfun::logCdfNormal(-x) - y; });
  };
  const std::function<double(double)> dLogPhi = Specfun::derivLogCdfNormal;
  const std::function<double(double)> dLogPhiNeg = [](double x) {
    return -Specfun::derivLogCdfNormal(-x);
  };
  auto lin = [](double x) { return x - 3.0; };
  auto one = [](double) { return 1.0; };
  auto cub = [](double x) { return x * x * x - 8.0; };
  auto dcub = [](double x) { return 3.0 * x * x; };
  auto ex = [](double x) { return std::exp(x) - 5.0; };
  auto dex = [](double x) { return std::exp(x); };
  const double ln5 = std::log(5.0);
  const double q1 = gsl_cdf_ugaussian_Pinv(0.01);
  const double q9 = gsl_cdf_ugaussian_Pinv(0.99);
  const Case cases[] = {
    {"x-3 from 0", lin, one, 3.0, 0.0, infinite, 0.0},
    {"x-3 from -50", lin, one, 3.0, -50.0, infinite, 0.0},
    {"x-3 from 2.99", lin, one, 3.0, 2.99, bounded, 4.0},
    {"x^3-8 from 0.5", cub, dcub, 2.0, 0.5, infinite, 0.0},
    {"x^3-8 from 1", cub, dcub, 2.0, 1.0, infinite, 0.0},
    {"x^3-8 from -3", cub, dcub, 2.0, -3.0, infinite, 0.0},
    {"x^3-8 from 0 below 2.5", cub, dcub, 2.0, 0.0, bounded, 2.5},
    {"e^x-5 from -20", ex, dex, ln5, -20.0, infinite, 0.0},
    {"e^x-5 from 0", ex, dex, ln5, 0.0, infinite, 0.0},
    {"e^x-5 from 1.5", ex, dex, ln5, 1.5, bounded, 10.0},
    {"logPhi=log 0.5 from -12", logPhi(std::log(0.5)), dLogPhi, 0.0, -12.0,
     infinite, 0.0},
    {"logPhi=log 0.01 from -30", logPhi(std::log(0.01)), dLogPhi, q1, -30.0,
     infinite, 0.0},
    {"logPhi=log 0.99 from -12", logPhi(std::log(0.99)), dLogPhi, q9, -12.0,
     infinite, 0.0},
    {"logPhi=log 0.99 from -5", logPhi(std::log(0.99)), dLogPhi, q9, -5.0,
     bounded, 10.0},
    {"logPhi(-x)=log 0.5 from -12", logPhiNeg(std::log(0.5)), dLogPhiNeg, 0.0,
     -12.0, infinite, 0.0},
    {"logPhi(-x)=log 0.01 from -12", logPhiNeg(std::log(0.01)), dLogPhiNeg,
     -q1, -12.0, infinite, 0.0},
    {"logPhi(-x)=log 0.99 from -30", logPhiNeg(std::log(0.99)), dLogPhiNeg,
     -q9, -30.0, infinite, 0.0},
    {"logPhi(-x)=log 0.99 from -8", logPhiNeg(std::log(0.99)), dLogPhiNeg, -q9,
     -8.0, bounded, 0.0},
  };
  const double acc = 1e-9;
  for (const Case& c : cases) {
    Probe p(c.f, c.df);
    double x = 0.0;
    EXPECT_EQ("ok", testutil::outcome(
                      [&] { x = solve(p, c.l, 0.0, acc, c.brack, c.boundR); }))
      << c.name;
    EXPECT_NEAR(c.root, x, 2 * acc) << c.name;
    EXPECT_LE(p.xs.size(), 150u) << c.name;
  }
}

TEST(OneDimSolverSearch, NoRoomLeftOfBoundIsRefusedBeforeAnyProbe)
{
  Probe p = linear(3.0);
  const testutil::Failure f =
    failure([&] { solve(p, 1.0, 0.0, 0.5, bounded, 2.0); });
  EXPECT_EQ("InvalidParameterException", f.cls);
  EXPECT_EQ("Cannot do any step left of 'boundR'", f.text);
  EXPECT_EQ(1u, p.xs.size());
}

TEST(OneDimSolverSearch, RootBeyondTheBoundIsNotFound)
{
  Probe p = linear(3.0);
  const testutil::Failure f =
    failure([&] { solve(p, 0.0, 0.0, 1e-3, bounded, 2.0); });
  EXPECT_EQ("NumericalException", f.cls);
  EXPECT_EQ(noRightEnd, f.text);
  for (double x : p.xs)
    EXPECT_LE(x, 2.0 - 1e-3);
}

TEST(OneDimSolverSearch, ProbeThatFailsAtTheSmallestStepEndsTheSearch)
{
  Probe p = linear(3.0);
  p.throwAt = [](double x) { return x > 0.0; };
  const testutil::Failure f =
    failure([&] { solve(p, 0.0, 0.0, 1e-9, infinite); });
  EXPECT_EQ("NumericalException", f.cls);
  EXPECT_EQ(noRightEnd, f.text);
  EXPECT_EQ(2u, p.xs.size());
}

TEST(OneDimSolverSearch, FailedProbeIsRetriedWithTheSmallestStep)
{
  // The Newton step onto the root fails once; the retry by acc does not
  // count as a pass, and the next Newton step brackets the root.
  Probe p = linear(3.0);
  bool refused = false;
  p.throwAt = [&refused](double x) {
    if (refused || x < 1.0)
      return false;
    return refused = true;
  };
  EXPECT_NEAR(3.0, solve(p, 0.0, 0.0, 1e-9, infinite), 1e-9);
  EXPECT_TRUE(refused);
}

TEST(OneDimSolverSearch, NoRootEndsAfterTheLastPass)
{
  // f > 0 and flat: the steps double 100 times without a sign change.
  Probe p([](double x) { return 1.0 + std::exp(-x); },
          [](double x) { return -std::exp(-x); });
  const testutil::Failure f =
    failure([&] { solve(p, 30.0, 0.0, 1e-9, infinite); });
  EXPECT_EQ("NumericalException", f.cls);
  EXPECT_EQ(maxIter, f.text);
  EXPECT_EQ(102u, p.xs.size()); // f(l) and 101 probes
}

// ------------------------------------------------- well-posed problems

// Increasing functions with a simple root, of the shapes that defeat the
// safeguards of a Newton iteration: steps that shrink by a constant factor
// far from the root (powers), Newton landing on the far end of the bracket
// (the cube root, where a Newton step overshoots by exactly twice the
// distance), convergence from one side (convex ones), flat tails (atan,
// tanh, exp to the left).
struct Shape
{
  const char* name;
  double root;
  double (*f)(double);
  double (*df)(double);
  // the right end of the brackets, at most root + 10^maxUp
  int maxUp;
};

const Shape shapes[] = {
  {"x - 3", 3.0, [](double x) { return x - 3.0; }, [](double) { return 1.0; },
   9},
  {"x^3 - 8", 2.0, [](double x) { return x * x * x - 8.0; },
   [](double x) { return 3.0 * x * x; }, 9},
  {"x^5 - 32", 2.0, [](double x) { return std::pow(x, 5) - 32.0; },
   [](double x) { return 5.0 * std::pow(x, 4); }, 9},
  {"cbrt(x - 2)", 2.0, [](double x) { return std::cbrt(x - 2.0); },
   [](double x) { return 1.0 / (3.0 * std::cbrt((x - 2.0) * (x - 2.0))); }, 9},
  {"e^x - 5", std::log(5.0), [](double x) { return std::exp(x) - 5.0; },
   [](double x) { return std::exp(x); }, 2},
  {"atan(x - 1)", 1.0, [](double x) { return std::atan(x - 1.0); },
   [](double x) { return 1.0 / (1.0 + (x - 1.0) * (x - 1.0)); }, 9},
  {"tanh(x - 0.5)", 0.5, [](double x) { return std::tanh(x - 0.5); },
   [](double x) { return 1.0 / std::pow(std::cosh(x - 0.5), 2); }, 9},
};

// x lies within acc of the sign change of the increasing s.f.
void expectWithinAcc(const Shape& s, double x, double acc,
                     const std::string& what)
{
  EXPECT_LE(s.f(x - acc), 0.0) << what << ": x = " << x;
  EXPECT_GE(s.f(x + acc), 0.0) << what << ": x = " << x;
}

std::string runName(const Shape& s, const char* mode, double l, double r,
                    double acc)
{
  return std::string(s.name) + " " + mode + " l = " + std::to_string(l) +
         ", r = " + std::to_string(r) + ", acc = " + std::to_string(acc);
}

TEST(OneDimSolverWellPosed, EveryBracketFromNarrowToVeryWideEndsWithinAcc)
{
  // x^3 - 8 on [1, 1e9] among them: Newton from the right converges from
  // one side and never moves the left end.
  for (const Shape& s : shapes)
    for (double acc : {1e-9, 1e-12, 1e-13})
      for (int down = -1; down <= 9; ++down)
        for (int up = -1; up <= s.maxUp; ++up) {
          const double l = s.root - 0.987 * std::pow(10.0, down);
          const double r = s.root + 1.013 * std::pow(10.0, up);
          const std::string what = runName(s, "bracket", l, r, acc);
          Probe p(s.f, s.df);
          double x = kNaN;
          ASSERT_EQ("ok", testutil::outcome(
                            [&] { x = solve(p, l, r, acc, regular); }))
            << what;
          expectWithinAcc(s, x, acc, what);
        }
  Probe p(shapes[1].f, shapes[1].df);
  expectWithinAcc(shapes[1], solve(p, 1.0, 1e9, 1e-12, regular), 1e-12,
                  "x^3 - 8 on [1, 1e9]");
}

TEST(OneDimSolverWellPosed, EverySearchFromNearOrFarEndsWithinAcc)
{
  // cbrt(x - 2) from 1e5 away among them: the first Newton step jumps
  // past the root by twice the distance, leaving a wide bracket.
  for (const Shape& s : shapes)
    for (double acc : {1e-9, 1e-12, 1e-13})
      for (int down = -1; down <= 9; ++down) {
        const double l = s.root - 0.987 * std::pow(10.0, down);
        const std::string what = runName(s, "search", l, 0.0, acc);
        Probe p(s.f, s.df);
        double x = kNaN;
        ASSERT_EQ("ok", testutil::outcome(
                          [&] { x = solve(p, l, 0.0, acc, infinite); }))
          << what;
        expectWithinAcc(s, x, acc, what);
      }
  for (double acc : {1e-12, 1e-13}) {
    Probe p(shapes[3].f, shapes[3].df);
    expectWithinAcc(shapes[3], solve(p, 2.0 - 1e5, 0.0, acc, infinite), acc,
                    "cbrt(x - 2) from 2 - 1e5");
  }
}

TEST(OneDimSolverWellPosed, ExactZeroInsideTheBracketIsKeptWhenPassesRunOut)
{
  // Newton lands on the root 2 of x^5 - 32 exactly, where the tangent test
  // fails; bisecting the rest of [1, 1e9] down to 1e-13 from the left
  // takes more passes than are left, so the zero is the answer.
  Probe p(shapes[2].f, shapes[2].df);
  EXPECT_EQ(2.0, solve(p, 1.013, 1013000001.9999999, 1e-13, regular));
}

// ------------------------------------------------------ inverse log Phi

TEST(InvLogCdfNormal, MedianAndEmptyBracket)
{
  EXPECT_NEAR(0.0, InvLogCdfNormal::solve(std::log(0.5), -1.0, 1.0, 1e-12, 0),
              1e-12);
  const testutil::Failure f =
    failure([] { InvLogCdfNormal::solve(-1.0, 1.0, 1.0, 1e-9, 0); });
  EXPECT_EQ("InvalidParameterException", f.cls);
  EXPECT_EQ("InvalidParameterException: unspecified\n"
            "File: quarn/specfun/InvLogCdfNormal (line 43)",
            f.text);
}

TEST(InvLogCdfNormal, NaNTargetIsRefusedLikeAnEmptyBracket)
{
  for (int mode : {0, 1, 2}) {
    const testutil::Failure f =
      failure([=] { InvLogCdfNormal::solve(kNaN, -5.0, 5.0, 1e-12, mode); });
    EXPECT_EQ("InvalidParameterException", f.cls) << mode;
    EXPECT_EQ("InvalidParameterException: unspecified\n"
              "File: quarn/specfun/InvLogCdfNormal (line 43)",
              f.text)
      << mode;
  }
}

TEST(InvLogCdfNormal, FunctionObjectNegatesArgumentAndSlope)
{
  InvLogCdfNormal_Func fn(-1.0, true);
  double f, df;
  fn.eval(0.5, &f, &df);
  EXPECT_DOUBLE_EQ(Specfun::logCdfNormal(-0.5) + 1.0, f);
  EXPECT_DOUBLE_EQ(-Specfun::derivLogCdfNormal(-0.5), df);
}

// Every mode against the quantile function of GSL, over y = log P from
// log 1e-10 to log(1 - 1e-10).
TEST(InvLogCdfNormal, MatchesNormalQuantileInEveryMode)
{
  std::vector<double> probs;
  for (int e = -10; e <= -1; ++e) {
    probs.push_back(std::pow(10.0, e));
    probs.push_back(1.0 - std::pow(10.0, e));
  }
  for (double p : {0.2, 0.35, 0.5, 0.65, 0.8})
    probs.push_back(p);
  const double acc = 1e-12;
  for (double p : probs) {
    const double y = std::log(p);
    const double ref = gsl_cdf_ugaussian_Pinv(p);
    // Error budget in x: the bracket width acc, and the error of log Phi:
    // log Phi is accurate to about eps absolute, and relative
    // eps |y|; the error in x is that over the slope phi/Phi; below -6 the
    // truncation of the log Phi series, 945/x^10, over the slope (about
    // |x|), adds to it.
    double tol = 2.0 * acc + 4.0 * 2.2e-16 * (1.0 + std::fabs(y)) /
                               Specfun::derivLogCdfNormal(ref);
    if (ref < -6.0)
      tol += 945.0 / std::pow(ref, 10) / std::fabs(ref);
    EXPECT_NEAR(ref, InvLogCdfNormal::solve(y, -20.0, 20.0, acc, 0), tol) << p;
    EXPECT_NEAR(ref, InvLogCdfNormal::solve(y, -12.0, 0.0, acc, 1), tol) << p;
    EXPECT_NEAR(ref, InvLogCdfNormal::solve(y, 0.0, 12.0, acc, 2), tol) << p;
  }
}

// x lies within acc of the sign change of log Phi - y.
void expectLogPhiRootWithinAcc(double y, double x, double acc,
                               const std::string& what)
{
  EXPECT_LE(Specfun::logCdfNormal(x - acc), y) << what << ": x = " << x;
  EXPECT_GE(Specfun::logCdfNormal(x + acc), y) << what << ": x = " << x;
}

// Targets y = -10^k from the flat upper tail (k = -15) to x near -33
// (k = 2.75, beyond which GSL's quantile of e^y underflows), searched from
// starts every 0.4 from -40 to 40 on the root's side of the mode, and
// bracketed by [start, root + 1]: a start where log Phi is nearly flat makes
// the search's first Newton step jump far past the root.
TEST(InvLogCdfNormal, EveryTargetFromEveryStartEndsWithinAcc)
{
  const double acc = 1e-12;
  const double y = -12.31550603292821;
  expectLogPhiRootWithinAcc(y, InvLogCdfNormal::solve(y, 0.0, 5.6, acc, 2),
                            acc, "y = -12.3155..., mode 2 from 5.6");
  for (int k4 = -60; k4 <= 11; ++k4) {
    const double y = -std::pow(10.0, k4 / 4.0);
    const double root = gsl_cdf_ugaussian_Pinv(std::exp(y));
    for (int s5 = -100; s5 <= 100; ++s5) {
      const double start = s5 * 0.4;
      const int mode = start < root - 1e-3 ? 1 : start > root + 1e-3 ? 2 : -1;
      if (mode < 0)
        continue;
      const std::string what =
        "y = " + std::to_string(y) + ", start = " + std::to_string(start);
      double x = kNaN;
      ASSERT_EQ("ok", testutil::outcome([&] {
                  x = InvLogCdfNormal::solve(y, start, start, acc, mode);
                }))
        << what << ", mode " << mode;
      expectLogPhiRootWithinAcc(y, x, acc,
                                what + ", mode " + std::to_string(mode));
      const double l = std::min(start, root - 1.0);
      const double r = std::max(start, root + 1.0);
      ASSERT_EQ("ok", testutil::outcome(
                        [&] { x = InvLogCdfNormal::solve(y, l, r, acc, 0); }))
        << what << ", mode 0";
      expectLogPhiRootWithinAcc(y, x, acc, what + ", mode 0");
    }
  }
}

// Problems without a root in reach end, each with its text.
TEST(InvLogCdfNormal, ProblemsWithoutARootEndWithTheirText)
{
  struct Case
  {
    double y, l, r, acc;
    int mode;
    const char* text;
  };
  const char* const noBracket = "Root must be bracketed in [l,r]";
  const Case cases[] = {
    {0.1, -5.0, 5.0, 1e-12, 0, noBracket}, // log Phi < 0 everywhere
    {0.1, -5.0, 5.0, 1e-12, 1, maxIter},
    {0.1, -5.0, 5.0, 1e-12, 2, maxIter},
    {0.0, -5.0, 5.0, 1e-12, 1, maxIter}, // the root is +inf
    {0.0, -5.0, 5.0, 1e-12, 2, maxIter},
    {-kInf, -5.0, 5.0, 1e-12, 0, noBracket}, // the root is -inf
    {-kInf, -5.0, 5.0, 1e-12, 1, maxIter},
    {-kInf, -5.0, 5.0, 1e-12, 2, maxIter},
    {-1.0, kNaN, 5.0, 1e-12, 0, maxIter},
    {-1.0, -5.0, kNaN, 1e-12, 0, maxIter},
    {-1.0, kNaN, 5.0, 1e-12, 1, maxIter},
    {-1.0, -5.0, kNaN, 1e-12, 2, maxIter},
    {-1.0, -kInf, 5.0, 1e-12, 0, maxIter},
    {-1.0, -kInf, 5.0, 1e-12, 1, maxIter},
    {-1.0, -5.0, kInf, 1e-12, 2, maxIter},
    {-1.0, -5.0, 5.0, kNaN, 1, "'acc' must be positive and finite"},
    {-1.0, -5.0, 5.0, 0.0, 0, "'acc' must be positive and finite"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout(); // the trace of a missing bracket
    const testutil::Failure f =
      failure([&] { InvLogCdfNormal::solve(c.y, c.l, c.r, c.acc, c.mode); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.text, f.text)
      << "y = " << c.y << ", l = " << c.l << ", r = " << c.r
      << ", acc = " << c.acc << ", mode " << c.mode;
  }
}

} // namespace
