#include "specfun/FuncOneDim.h"
#include "specfun/InvLogCdfNormal.h"
#include "specfun/OneDimSolver.h"
#include "specfun/Specfun.h"
#include "support/StandardException.h"
#include "tests/support/TestUtil.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using testutil::failure;

namespace {

const int regular = OneDimSolver::brackRightRegular;
const int bounded = OneDimSolver::brackRightBound;
const int infinite = OneDimSolver::brackRightInfinite;

// A function given by f and f', recording every point it is evaluated at.
// throwAt: eval raises (after recording) where it returns true.
class Probe : public FuncOneDim
{
public:
  Probe(std::function<double(double)> f, std::function<double(double)> df)
    : fn(std::move(f)), dfn(std::move(df))
  {
  }

  bool hasDerivative() const override { return withDerivative; }
  void eval(double x, double* f, double* df) override
  {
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

} // namespace
