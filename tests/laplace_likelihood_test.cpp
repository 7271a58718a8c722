/*
 * Tests the log partition function of the factor exp(-t|x|), with t = frac * tau, under a
 * Gaussian, together with its derivatives, and then the defaults of SingleLikehoodFactor and the
 * quadratic DebugLaplaceLikehood. compute gathers the outputs of compLogPartStatic in a Result,
 * and QuadOracle and quadraticOracle obtain the same quantities by GSL quadrature without using
 * the tested formulas. The table of cases is shared by the tests for accuracy, choice of branch
 * and sign symmetry. Refused calls are checked with preset outputs that must keep their values.
 */
#include "matrix/StVector.h"
#include "quad/DebugLaplaceLikehood.h"
#include "quad/LaplaceSingleLikehood.h"
#include "quad/SingleLikehoodFactor.h"
#include "specfun/Specfun.h"
#include "support/StandardException.h"

#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// d1 is the derivative of logZ with respect to the mean, d2 the negated second derivative, and dt
// the derivative with respect to the effective rate t.
struct Result
{
  double logZ, d1, d2, dt;
};

Result compute(double mean, double var, double tau, double frac,
               bool verbose = false)
{
  Result r{};
  r.logZ =
    LaplaceSingleLikehood::compLogPartStatic(mean, var, tau, &r.d1, &r.d2,
                                             frac, &r.dt, verbose);
  return r;
}

// Oracle: E[w(x) exp(-t|x|)] under N(mean, var) by adaptive quadrature,
// with w = 1, d/dm, d^2/dm^2 of the Gaussian density and -|x|. The
// integrand is scaled by its peak value so that large exponents stay
// representable, and the line is split at 0 and at the peaks of the two
// halves so that no narrow peak can be missed.
class QuadOracle
{
public:
  QuadOracle(double mean, double var, double t)
    : m(mean), v(var), t(t), ws(gsl_integration_workspace_alloc(limit))
  {
    // Peak of the exponent -t|x| - (x-m)^2/(2v).
    if (std::fabs(m) > v * t)
      shift = -t * std::fabs(m) + 0.5 * v * t * t;
    else
      shift = -0.5 * m * m / v;
    // By now shift holds the largest value of the exponent. For |m| > v * t the peak lies at
    // distance |m| - v * t from 0: m = 4, v = 1, t = 2 puts it at x = 2, where the exponent is -4
    // - 2 = -6, equal to -8 + 2 in the formula. Otherwise the peak is at 0. This integral comes
    // first because its size sets the absolute tolerance of the other three.
    const double i0 = integrate(0, 0.0);
    const double i1 = integrate(1, i0);
    const double i2 = integrate(2, i0);
    const double i3 = integrate(3, i0);
    // Adds back the shift that was taken out of the integrand, and the log of the Gaussian's
    // normalising factor, which the integrand omits. Both cancel in the ratios below, so the
    // derivatives need no such correction.
    res.logZ = std::log(i0) + shift - 0.5 * (1.8378770664093453 + std::log(v));
    res.d1 = i1 / i0;
    // The second derivative of log Z is Z''/Z - (Z'/Z)^2, and d2 is its negative.
    res.d2 = -(i2 / i0 - res.d1 * res.d1);
    res.dt = i3 / i0;
  }
  ~QuadOracle() { gsl_integration_workspace_free(ws); }

  const Result& result() const { return res; }

private:
  // Serves both as the workspace size and as the limit on subintervals. GSL requires that the
  // second does not exceed the first.
  static constexpr std::size_t limit = 2000;
  double m, v, t, shift = 0.0;
  // Selects the factor w(x) in integrand. integrate sets it before it calls GSL, which hands this
  // object back to the static callback as a plain pointer.
  int weight = 0;
  gsl_integration_workspace* ws;
  Result res{};

  static double integrand(double x, void* p)
  {
    const QuadOracle& o = *static_cast<QuadOracle*>(p);
    const double e = std::exp(-o.t * std::fabs(x) -
                              (x - o.m) * (x - o.m) / (2 * o.v) - o.shift);
    // The derivative of the Gaussian density with respect to m is z times the density, and the
    // second derivative is z * z - 1 / v times it. This gives the weights of cases 1 and 2.
    const double z = (x - o.m) / o.v;
    switch (o.weight) {
    case 1: return z * e;
    case 2: return (z * z - 1.0 / o.v) * e;
    case 3: return -std::fabs(x) * e;
    default: return e;
    }
  }

  // scale: magnitude of the result's reference, for an absolute tolerance
  // where the halves cancel.
  double integrate(int w, double scale)
  {
    weight = w;
    gsl_function f{&QuadOracle::integrand, this};
    const double epsabs = 1e-14 * scale;
    const double epsrel = 1e-12;
    // For x > 0 the exponent peaks at m - v * t, and for x < 0 at m + v * t. A peak on the wrong
    // side of 0 is replaced by 0 itself. At most one of the two bounds differs from 0: m = 4, v =
    // 1, t = 2 gives right = 2 and left = 0.
    const double right = std::max(0.0, m - v * t);
    const double left = std::min(0.0, m + v * t);
    double sum = 0.0, r = 0.0, err = 0.0;
    // GSL returns 0 on success, so an integral that misses its tolerance fails the test instead of
    // giving a bad reference. This piece runs from right to infinity and the next from minus
    // infinity to left.
    EXPECT_EQ(0, gsl_integration_qagiu(&f, right, epsabs, epsrel, limit, ws,
                                       &r, &err));
    sum += r;
    EXPECT_EQ(0, gsl_integration_qagil(&f, left, epsabs, epsrel, limit, ws, &r,
                                       &err));
    sum += r;
    // Closes the gap between 0 and the peak of the right half. With right equal to 0 there is no
    // gap, and the outer pieces already meet there.
    if (right > 0.0) {
      EXPECT_EQ(0, gsl_integration_qag(&f, 0.0, right, epsabs, epsrel, limit,
                                       GSL_INTEG_GAUSS61, ws, &r, &err));
      sum += r;
    }
    if (left < 0.0) {
      EXPECT_EQ(0, gsl_integration_qag(&f, left, 0.0, epsabs, epsrel, limit,
                                       GSL_INTEG_GAUSS61, ws, &r, &err));
      sum += r;
    }
    return sum;
  }
};

std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream is(text);
  // getline does not return an extra empty line after a final newline, so the size of the result
  // is the number of printed lines.
  for (std::string l; std::getline(is, l);)
    out.push_back(l);
  return out;
}

struct Case
{
  double mean, var, tau, frac;
  bool tailM, tailP; // which tails take the series
};

// With h = mean * t and a = var * t * t, argm is (a - |h|) / sqrt(a) and argp is (a + |h|) /
// sqrt(a). Mean 3, variance 1 and rate 2 give h = 6 and a = 4, so argp = 10 / 2 = 5. Mean 3,
// variance 9 and rate 2 give a = 36, so argm = 30 / 6 = 5. Since argp is never below argm, no row
// has tailM without tailP.
const Case cases[] = {
  {0.3, 0.5, 2.0, 1.0, false, false},
  {-1.2, 2.0, 0.7, 1.0, false, false},
  {0.0, 1.0, 3.0, 1.0, false, false},
  {-0.5, 30.0, 1.0, 0.25, false, false},
  {2.999999, 1.0, 2.0, 1.0, false, false}, // argp just below 5
  {3.0, 1.0, 2.0, 1.0, false, true},       // argp exactly 5
  {4.0, 1.0, 2.0, 1.0, false, true},
  {-7.0, 0.25, 3.0, 0.5, false, true},
  {50.0, 1.0, 2.0, 1.0, false, true},
  {1000.0, 1.0, 1.0, 1.0, false, true},   // e^(|h|) would overflow
  {3.000003, 9.0, 1.0, 2.0, false, true}, // argm just below 5
  {3.0, 9.0, 1.0, 2.0, true, true},       // argm exactly 5
  {0.3, 100.0, 2.0, 1.0, true, true},
  {-2.0, 50.0, 4.0, 0.5, true, true},
  {0.3, 1e4, 10.0, 1.0, true, true}, // e^(a/2) would overflow
};

std::string describe(const Case& c)
{
  std::ostringstream os;
  os << "mean=" << c.mean << " var=" << c.var << " tau=" << c.tau
     << " frac=" << c.frac;
  return os.str();
}

TEST(LaplaceLogPart, ExampleValues)
{
  const Result r = compute(0.3, 0.5, 2.0, 1.0);
  EXPECT_NEAR(-0.9069285380, r.logZ, 1e-10);
  EXPECT_NEAR(-0.3809253271, r.d1, 1e-10);
  EXPECT_NEAR(1.2533596033, r.d2, 1e-10);
  EXPECT_NEAR(-0.3342026737, r.dt, 1e-10);
}

TEST(LaplaceLogPart, AgreesWithQuadratureOnEveryBranch)
{
  // Every branch is accurate to rounding (the tail regions through the
  // truncated-normal moments), the derivatives as ratios of the tails too.
  const double eps = 1e-11;
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    // The oracle knows only the effective rate, so the product is formed here, while compute
    // receives its two factors.
    const double t = c.frac * c.tau;
    const Result r = compute(c.mean, c.var, c.tau, c.frac);
    const Result q = QuadOracle(c.mean, c.var, t).result();
    // Each tolerance follows the scale of its quantity. The slope d1 cannot exceed t in magnitude,
    // d2 scales with t * t, and dt is the negated mean of |x|, whose size is bounded through the
    // mean and var * t.
    EXPECT_NEAR(q.logZ, r.logZ, eps * std::max(1.0, std::fabs(q.logZ)));
    EXPECT_NEAR(q.d1, r.d1, 2 * eps * t);
    EXPECT_NEAR(q.d2, r.d2, 4 * eps * t * t);
    EXPECT_NEAR(q.dt, r.dt, 4 * eps * (std::fabs(c.mean) + c.var * t + 1.0));
  }
}

TEST(LaplaceLogPart, TakesTheSeriesFromArgumentFiveOn)
{
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    testing::internal::CaptureStdout();
    compute(c.mean, c.var, c.tau, c.frac, true);
    const std::vector<std::string> trace =
      lines(testing::internal::GetCapturedStdout());
    // The trace has one more line when the plus tail takes the series, because that tail then
    // prints a line of its own.
    ASSERT_EQ(c.tailP ? 5u : 4u, trace.size());
    EXPECT_EQ("-----", trace[0]);
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(0u, trace[1].rfind("h=", 0));
    EXPECT_EQ(0u, trace[2].rfind("part1=", 0));
    // The minus tail reports its branch on the part1 line, [TA] for the series and [EX] otherwise.
    // Both marks are tested, so a line with neither or both fails.
    EXPECT_EQ(c.tailM, trace[2].find("[TA], tailm=") != std::string::npos);
    EXPECT_EQ(!c.tailM, trace[2].find("[EX]") != std::string::npos);
    if (c.tailP) {
      EXPECT_EQ(0u, trace[3].rfind("tailp=", 0));
      EXPECT_NE(std::string::npos, trace[3].find("[TA]"));
    }
    EXPECT_EQ(0u, trace.back().rfind("ratio=", 0));
  }
}

TEST(LaplaceLogPart, ThresholdCasesAreContinuous)
{
  // On both sides of each threshold log Z is accurate to rounding, so the
  // two sides meet.
  const Result belowM = compute(3.000003, 9.0, 1.0, 2.0);
  const Result atM = compute(3.0, 9.0, 1.0, 2.0);
  // The means differ by 3e-6 and the slope of log Z is at most t = 2, so the true values differ by
  // at most 6e-6. A jump between the branches would have to fit in the small rest of the
  // tolerance.
  EXPECT_NEAR(belowM.logZ, atM.logZ, 1e-5);
  const Result belowP = compute(2.999999, 1.0, 2.0, 1.0);
  const Result atP = compute(3.0, 1.0, 2.0, 1.0);
  EXPECT_NEAR(belowP.logZ, atP.logZ, 1e-5);
}

TEST(LaplaceLogPart, TraceFormat)
{
  testing::internal::CaptureStdout();
  compute(0.3, 0.5, 2.0, 1.0, true);
  const std::vector<std::string> trace =
    lines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(4u, trace.size());
  // The rate is 2, so h = 0.3 * 2 = 0.6 and a = 0.5 * 4 = 2. Then argm = 1.4 / sqrt(2) = 0.989949
  // and argp = 2.6 / sqrt(2) = 1.83848.
  EXPECT_EQ("h=0.6,a=2,|h|=0.6,argm=0.989949,argp=1.83848", trace[1]);
  EXPECT_EQ("[EX]", trace[2].substr(trace[2].size() - 4));

  testing::internal::CaptureStdout();
  compute(0.3, 0.5, 2.0, 1.0, false);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(LaplaceLogPart, SignOfTheMeanOnlyFlipsD1)
{
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c));
    const Result p = compute(c.mean, c.var, c.tau, c.frac);
    const Result n = compute(-c.mean, c.var, c.tau, c.frac);
    // Exact equality is intended here: the result may depend on the mean only through its absolute
    // value, apart from the sign of d1, so both calls must go through identical arithmetic.
    EXPECT_EQ(p.logZ, n.logZ);
    EXPECT_EQ(p.d1, -n.d1);
    EXPECT_EQ(p.d2, n.d2);
    EXPECT_EQ(p.dt, n.dt);
  }
}

TEST(LaplaceLogPart, ZeroMean)
{
  const double var = 0.8, t = 1.5;
  const double s = std::sqrt(var) * t;
  const Result r = compute(0.0, var, t, 1.0);
  EXPECT_EQ(0.0, r.d1);
  // At mean 0 the two halves of the line contribute equally, so Z = 2 * exp(s * s / 2) * Phi(-s),
  // where Phi is the normal distribution function. The symmetry also makes d1 exactly zero.
  EXPECT_NEAR(std::log(2.0) + 0.5 * s * s + Specfun::logCdfNormal(-s), r.logZ,
              1e-15);
}

TEST(LaplaceLogPart, EffectiveRateIsFracTimesTau)
{
  // 0.5 * 4.0 and 1.0 * 2.0 are both exactly 2, so the results can be compared without a
  // tolerance.
  const Result a = compute(-0.4, 1.7, 4.0, 0.5);
  const Result b = compute(-0.4, 1.7, 2.0, 1.0);
  EXPECT_EQ(b.logZ, a.logZ);
  EXPECT_EQ(b.d1, a.d1);
  EXPECT_EQ(b.d2, a.d2);
  EXPECT_EQ(b.dt, a.dt);
}

TEST(LaplaceLogPart, OptionalOutputs)
{
  const Result full = compute(0.3, 0.5, 2.0, 1.0);
  double dt = 7.0;
  // Without d1 only log Z is computed; dt stays as it was.
  EXPECT_EQ(full.logZ, LaplaceSingleLikehood::compLogPartStatic(
                         0.3, 0.5, 2.0, nullptr, nullptr, 1.0, &dt, false));
  EXPECT_EQ(7.0, dt);
  double d1 = 0.0, d2 = 0.0;
  // A null dt leaves out that output alone; the value and the other two derivatives must not
  // change by a single bit.
  EXPECT_EQ(full.logZ, LaplaceSingleLikehood::compLogPartStatic(
                         0.3, 0.5, 2.0, &d1, &d2, 1.0, nullptr, false));
  EXPECT_EQ(full.d1, d1);
  EXPECT_EQ(full.d2, d2);
}

struct BadArgs
{
  double tau, frac;
  const char* msg;
};

TEST(LaplaceLogPart, ArgumentErrorsWriteNothing)
{
  // The second row has both arguments at zero and reports frac, which fixes the order of the
  // checks. In the third row the product is positive, 0.5, but the call is refused all the same:
  // each factor must be positive on its own.
  const BadArgs bad[] = {
    {1.0, 0.0, "frac\nFile: quarn/quad/LaplaceSingleLikehood (line 227)"},
    {0.0, 0.0, "frac\nFile: quarn/quad/LaplaceSingleLikehood (line 227)"},
    {-1.0, -0.5, "frac\nFile: quarn/quad/LaplaceSingleLikehood (line 227)"},
    {0.0, 1.0, "tau\nFile: quarn/quad/LaplaceSingleLikehood (line 228)"},
    {-2.0, 1.0, "tau\nFile: quarn/quad/LaplaceSingleLikehood (line 228)"},
  };
  for (const BadArgs& b : bad) {
    SCOPED_TRACE(b.msg);
    // Values that no correct result would produce here, so any write before the exception is
    // noticed.
    double d1 = 11.0, d2 = 12.0, dt = 13.0;
    try {
      LaplaceSingleLikehood::compLogPartStatic(0.3, 0.5, b.tau, &d1, &d2,
                                               b.frac, &dt, false);
      ADD_FAILURE() << "no exception";
    } catch (const InvalidParameterException& e) {
      EXPECT_EQ(b.msg, e.msg());
    }
    EXPECT_EQ(11.0, d1);
    EXPECT_EQ(12.0, d2);
    EXPECT_EQ(13.0, dt);
  }
}

TEST(LaplaceLogPart, D1WithoutD2IsRejectedBeforeWriting)
{
  // Asking for d1 obliges the caller to take d2 as well. The error must come before d1 or dt is
  // stored.
  double d1 = 11.0, dt = 13.0;
  try {
    LaplaceSingleLikehood::compLogPartStatic(0.3, 0.5, 2.0, &d1, nullptr, 1.0,
                                             &dt, false);
    FAIL() << "no exception";
  } catch (const InvalidParameterException& e) {
    EXPECT_EQ("InvalidParameterException: unspecified\n"
              "File: quarn/quad/LaplaceSingleLikehood (line 273)",
              e.msg());
  }
  EXPECT_EQ(11.0, d1);
  EXPECT_EQ(13.0, dt);
}

// A likelihood that supplies only what it must: the optional services keep
// their defaults.
class MinimalLikelihood : public SingleLikehoodFactor
{
public:
  int size() const override { return 1; }
  double compLogPart(int, double, double, double*, double*,
                     double) const override
  {
    return 0.0;
  }
  int checkDataset(const DataIndex&) const override { return 0; }
};

// Passes only if call throws NotImplemException with exactly this text. Another exception type is
// not caught here and fails the surrounding test.
template <class F>
void expectNotImplemented(F call, const std::string& msg)
{
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const NotImplemException& e) {
    EXPECT_EQ(msg, e.msg());
  }
}

TEST(SingleLikehoodFactorDefaults, OptionalServicesAreAbsent)
{
  const MinimalLikelihood lik;
  // The calls go through a base class reference, as they would in code that knows only the
  // interface.
  const SingleLikehoodFactor& f = lik;
  EXPECT_FALSE(f.suppFracSites());
  EXPECT_EQ(0, f.getNumHyperpars());
  EXPECT_FALSE(f.canPrint());
}

TEST(SingleLikehoodFactorDefaults, OptionalOperationsRefuse)
{
  const MinimalLikelihood lik;
  const SingleLikehoodFactor& f = lik;
  double d1 = 0.0, d2 = 0.0;
  expectNotImplemented(
    [&] { f.compExpectLog(0, 0.1, 1.0, &d1, &d2); },
    "Not implemented\nFile: quarn/quad/SingleLikehoodFactor (line 131)");
  expectNotImplemented([&] { f.compExpDeriv(0, 0, 0.1, 1.0); },
                       "Likelihood has no hyperparameters\n"
                       "File: quarn/quad/SingleLikehoodFactor (line 183)");
  std::ostringstream os;
  expectNotImplemented([&] { f.print(os); },
                       "Not implemented for this likelihood function\n"
                       "File: quarn/quad/SingleLikehoodFactor (line 196)");
  // The refusal must come before anything reaches the stream.
  EXPECT_EQ("", os.str());
}

TEST(SingleLikehoodFactorDefaults, NoHyperparameters)
{
  const MinimalLikelihood minimal;
  // DebugLaplaceLikehood is included because its coefficients do not count as hyperparameters: it
  // must answer like the minimal class.
  const DebugLaplaceLikehood debug(1, StVector(1));
  for (const SingleLikehoodFactor* f :
       {static_cast<const SingleLikehoodFactor*>(&minimal),
        static_cast<const SingleLikehoodFactor*>(&debug)}) {
    EXPECT_EQ(0, f->getNumHyperpars());
    StVector hpars(2);
    hpars[0] = 5.0;
    expectNotImplemented([&] { f->getHyperpars(hpars); },
                         "Likelihood has no hyperparameters");
    // The loop holds pointers to const, and setHyperpars is not a const method, hence the cast.
    expectNotImplemented(
      [&] { const_cast<SingleLikehoodFactor*>(f)->setHyperpars(hpars); },
      "Likelihood has no hyperparameters");
    // Neither call may have resized or overwritten the caller's vector, although the likelihood
    // has zero hyperparameters.
    EXPECT_EQ(2, hpars.n);
    EXPECT_EQ(5.0, hpars[0]);
  }
}

// --- quadratic test likelihood
// -----------------------------------------------

StVector vectorOf(const std::vector<double>& v)
{
  StVector out(static_cast<int>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i)
    out[static_cast<int>(i)] = v[i];
  return out;
}

// E[w(x) exp(-e x^2)] under N(mean, var) for w = 1, d/dm and d^2/dm^2 of
// the Gaussian density, by adaptive quadrature: log Z and its derivatives.
Result quadraticOracle(double mean, double var, double e)
{
  struct Params
  {
    double m, v, e;
    int weight;
  } p{mean, var, e, 0};
  const auto integrand = [](double x, void* vp) {
    const Params& q = *static_cast<Params*>(vp);
    const double z = (x - q.m) / q.v;
    // Since z already contains the division by v, (x - m) * z / 2 is the usual (x - m)^2 / (2v).
    const double f = std::exp(-q.e * x * x - (x - q.m) * z / 2.0);
    return q.weight == 0 ? f : q.weight == 1 ? z * f : (z * z - 1.0 / q.v) * f;
  };
  gsl_integration_workspace* ws = gsl_integration_workspace_alloc(1000);
  double i[3], err;
  // The integrand reads the weight through the pointer to p, so the loop variable itself selects
  // which of the three integrals is computed.
  for (p.weight = 0; p.weight < 3; ++p.weight) {
    // The lambda captures nothing, so it converts to the plain function pointer that GSL expects.
    // Its data travels through the second member.
    gsl_function f{integrand, &p};
    EXPECT_EQ(0, gsl_integration_qagi(&f, 1e-14, 1e-12, 1000, ws, &i[p.weight],
                                      &err));
  }
  gsl_integration_workspace_free(ws);
  Result r{};
  r.logZ = std::log(i[0]) - 0.5 * (1.8378770664093453 + std::log(var));
  r.d1 = i[1] / i[0];
  r.d2 = -(i[2] / i[0] - r.d1 * r.d1);
  return r;
}

struct QuadCase
{
  int site;
  double mean, var, frac;
};

TEST(DebugLaplaceLikehood, AgreesWithQuadrature)
{
  // The likelihood takes logarithms of its coefficients. Site 1 has log coefficient 0, hence
  // coefficient 1, and with frac 0.5 the oracle must use e = 0.5.
  const std::vector<double> logCoeffs{-1.0, 0.0, 0.7};
  const DebugLaplaceLikehood lik(3, vectorOf(logCoeffs));
  EXPECT_EQ(3, lik.size());
  EXPECT_TRUE(lik.suppFracSites());
  // clang-format off
  const QuadCase cases[] = {
    {0, 0.3, 0.5, 1.0}, {1, -1.2, 2.0, 0.5}, {2, 0.0, 1.0, 1.0},
    {2, 2.5, 0.1, 0.25}, {1, -0.4, 10.0, 1.0},
  };
  // clang-format on
  for (const QuadCase& c : cases) {
    SCOPED_TRACE(c.site);
    const Result q =
      quadraticOracle(c.mean, c.var, c.frac * std::exp(logCoeffs[c.site]));
    double d1 = 0.0, d2 = 0.0;
    EXPECT_NEAR(q.logZ,
                lik.compLogPart(c.site, c.mean, c.var, &d1, &d2, c.frac),
                1e-10);
    EXPECT_NEAR(q.d1, d1, 1e-9);
    EXPECT_NEAR(q.d2, d2, 1e-9);
    // Leaving out the derivatives must not alter the value, so this comparison is exact.
    EXPECT_EQ(lik.compLogPart(c.site, c.mean, c.var, &d1, &d2, c.frac),
              lik.compLogPart(c.site, c.mean, c.var, nullptr, nullptr,
                              c.frac));
  }
}

TEST(DebugLaplaceLikehood, OneCoefficientServesEverySite)
{
  const DebugLaplaceLikehood shared(4, vectorOf({0.3}));
  const DebugLaplaceLikehood perSite(4, vectorOf({0.3, 0.3, 0.3, 0.3}));
  // A vector of length one is shared by all sites, so each site must give exactly the result of
  // the vector that repeats the coefficient.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(perSite.compLogPart(i, 0.4, 0.9, nullptr, nullptr, 0.5),
              shared.compLogPart(i, 0.4, 0.9, nullptr, nullptr, 0.5));
  }
}

TEST(DebugLaplaceLikehood, CoefficientsAreCopied)
{
  StVector coeffs = vectorOf({0.3, -0.2});
  const DebugLaplaceLikehood lik(2, coeffs);
  const double before = lik.compLogPart(1, 0.4, 0.9, nullptr, nullptr, 1.0);
  // Changing the caller's vector after construction must not reach the likelihood, which would
  // happen if it kept a reference or a view.
  coeffs[1] = 5.0;
  EXPECT_EQ(before, lik.compLogPart(1, 0.4, 0.9, nullptr, nullptr, 1.0));
}

TEST(DebugLaplaceLikehood, RefusedCallsWriteNothing)
{
  const DebugLaplaceLikehood lik(3, vectorOf({0.1}));
  const std::string src = "\nFile: quarn/quad/LaplaceSingleLikehood (line ";
  double d1 = 11.0, d2 = 12.0;
  // Three sites make 0 to 2 valid, so these are the nearest indices outside on either side.
  for (int i : {-1, 3}) {
    SCOPED_TRACE(i);
    try {
      lik.compLogPart(i, 0.3, 0.5, &d1, &d2, 1.0);
      ADD_FAILURE() << "no exception";
    } catch (const OutOfRangeException& e) {
      EXPECT_EQ("OutOfRangeException: unspecified" + src + "343)", e.msg());
    }
  }
  for (double frac : {0.0, -1.0}) {
    SCOPED_TRACE(frac);
    try {
      lik.compLogPart(0, 0.3, 0.5, &d1, &d2, frac);
      ADD_FAILURE() << "no exception";
    } catch (const InvalidParameterException& e) {
      EXPECT_EQ("frac" + src + "344)", e.msg());
    }
  }
  // d2 is needed with d1.
  EXPECT_THROW(lik.compLogPart(0, 0.3, 0.5, &d1, nullptr, 1.0),
               InvalidParameterException);
  // Checked once for all the refused calls above: one early write in any of them would show here.
  EXPECT_EQ(11.0, d1);
  EXPECT_EQ(12.0, d2);
}

TEST(DebugLaplaceLikehood, ConstructionNeedsOneCoefficientOrOnePerSite)
{
  EXPECT_THROW(DebugLaplaceLikehood(0, vectorOf({0.1})),
               InvalidParameterException);
  EXPECT_THROW(DebugLaplaceLikehood(2, StVector()), InvalidParameterException);
  // Two coefficients for three sites are neither one for all nor one per site. With a single site
  // the two permitted lengths coincide, so the two coefficients in the last case are refused as
  // well.
  EXPECT_THROW(DebugLaplaceLikehood(3, vectorOf({0.1, 0.2})),
               InvalidParameterException);
  EXPECT_THROW(DebugLaplaceLikehood(1, vectorOf({0.1, 0.2})),
               InvalidParameterException);
}

} // namespace
