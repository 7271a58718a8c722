#include "quad/GaussQuad.h"

#include "host/StandInHost.h"
#include "support/StandardException.h"
#include "tests/support/TestUtil.h"

#include <gsl/gsl_integration.h>
#include <gsl/gsl_sf_gamma.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using testutil::kInf;
using testutil::kNaN;
typedef std::vector<double> Vals;

const double sqrtPi = 1.7724538509055160;

struct Rule
{
  Vals nodes;
  Vals logWeights;
};

Rule laguerre(int n, double alpha)
{
  Rule r{Vals(n), Vals(n)};
  Vals work(n);
  GaussQuad::gaussLaguerre(n, alpha, r.logWeights.data(), r.nodes.data(),
                           work.data());
  return r;
}

Rule hermiteLogs(int n)
{
  Rule r{Vals(n), Vals(n)};
  GaussQuad::mygaussq(GaussQuad::kindHermite, n, 0.0, r.nodes.data(),
                      r.logWeights.data(), nullptr);
  return r;
}

// log sum_i w_i x_i^k from log-weights, shifted by the largest term; for
// Hermite the odd powers keep their sign, so only even k are asked for.
double logMoment(const Rule& r, int k)
{
  Vals t;
  for (std::size_t i = 0; i < r.nodes.size(); ++i)
    t.push_back(r.logWeights[i] +
                (k == 0 ? 0.0 : k * std::log(std::fabs(r.nodes[i]))));
  const double m = *std::max_element(t.begin(), t.end());
  double s = 0.0;
  for (double v : t)
    s += std::exp(v - m);
  return m + std::log(s);
}

// --------------------------------------------------- closed-form moments

struct LaguerreCase
{
  double alpha;
  int n;
};

class LaguerreMoments : public ::testing::TestWithParam<LaguerreCase>
{};

// An n-point rule is exact for degree 2n - 1: sum w x^k = Gamma(alpha + k
// + 1). Compared in logs, so that alpha far beyond the overflow of Gamma
// (about 171) is checked as well. The error is rounding in log Gamma
// (about eps |log Gamma|, 4e-12 at alpha = 5000) plus that of the rule,
// which grows with n (measured: 6e-14 at n = 300).
TEST_P(LaguerreMoments, SumOfWeightedPowersIsGamma)
{
  const LaguerreCase c = GetParam();
  const Rule r = laguerre(c.n, c.alpha);
  for (int i = 0; i < c.n; ++i) {
    EXPECT_GT(r.nodes[i], 0.0);
    if (i > 0) {
      EXPECT_GT(r.nodes[i], r.nodes[i - 1]) << "nodes ascending";
    }
  }
  for (int k = 0; k <= std::min(2 * c.n - 1, 6); ++k) {
    const double want = gsl_sf_lngamma(c.alpha + k + 1.0);
    EXPECT_NEAR(logMoment(r, k), want,
                (1e-14 + 4e-16 * c.n) * (1.0 + std::fabs(want)))
      << "k = " << k;
  }
}

std::vector<LaguerreCase> laguerreCases()
{
  std::vector<LaguerreCase> cases;
  for (double alpha :
       {-0.9, -0.5, 0.0, 0.5, 3.0, 30.0, 169.5, 171.5, 500.0, 5000.0})
    for (int n : {1, 2, 3, 10, 40, 100, 300})
      cases.push_back({alpha, n});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
  Rules, LaguerreMoments, ::testing::ValuesIn(laguerreCases()),
  [](const ::testing::TestParamInfo<LaguerreCase>& info) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", info.param.alpha);
    std::string a = buf;
    std::replace(a.begin(), a.end(), '-', 'm');
    std::replace(a.begin(), a.end(), '.', 'p');
    return "alpha_" + a + "_n" + std::to_string(info.param.n);
  });

class HermiteMoments : public ::testing::TestWithParam<int>
{};

// sum w x^(2k) = Gamma(k + 1/2) for 2k <= 2n - 1; the odd moments vanish
// by symmetry, up to rounding of the largest terms.
TEST_P(HermiteMoments, EvenMomentsAreGammaOddOnesVanish)
{
  const int n = GetParam();
  const Rule r = hermiteLogs(n);
  for (int k = 0; 2 * k <= std::min(2 * n - 1, 6); ++k) {
    const double want = gsl_sf_lngamma(k + 0.5);
    EXPECT_NEAR(logMoment(r, 2 * k), want, 2e-14) << "x^" << 2 * k;
  }
  for (int k = 1; k <= std::min(2 * n - 1, 5); k += 2) {
    double odd = 0.0, scale = 0.0;
    for (int i = 0; i < n; ++i) {
      const double t = std::exp(r.logWeights[i]) * std::pow(r.nodes[i], k);
      odd += t;
      scale += std::fabs(t);
    }
    EXPECT_NEAR(odd, 0.0, 1e-14 * scale) << "x^" << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, HermiteMoments,
                         ::testing::Values(1, 2, 3, 4, 10, 41, 100, 150, 300));

TEST(GaussQuadRules, TwoPointRulesInClosedForm)
{
  // Laguerre alpha = 0: nodes 2 -+ sqrt 2, weights (2 +- sqrt 2)/4; the
  // log-weights come first in gaussLaguerre's arguments.
  const Rule l = laguerre(2, 0.0);
  const double s2 = std::sqrt(2.0);
  EXPECT_NEAR(l.nodes[0], 2.0 - s2, 1e-15);
  EXPECT_NEAR(l.nodes[1], 2.0 + s2, 1e-15);
  EXPECT_NEAR(l.logWeights[0], std::log((2.0 + s2) / 4.0), 1e-15);
  EXPECT_NEAR(l.logWeights[1], std::log((2.0 - s2) / 4.0), 1e-15);

  // Hermite: nodes -+ 1/sqrt 2, weights sqrt(pi)/2.
  Vals w(2), x(2);
  GaussQuad::gaussHermite(2, w.data(), x.data(), nullptr);
  EXPECT_NEAR(x[0], -1.0 / s2, 1e-15);
  EXPECT_NEAR(x[1], 1.0 / s2, 1e-15);
  EXPECT_NEAR(w[0], sqrtPi / 2.0, 1e-15);
  EXPECT_NEAR(w[1], sqrtPi / 2.0, 1e-15);
}

// Single nodes and log-weights against 50-digit references (roots of the
// Laguerre and Hermite polynomials by Newton's method, weights from the
// classical formulas), the extreme nodes included: their weights, tiny
// beside the largest, keep their relative accuracy.
struct RefNode
{
  int kind, n;
  double alpha;
  int index;
  double node, logWeight;
};

const RefNode refNodes[] = {
  {6, 100, 50.0, 0, 6.5712645908268825411, 87.960726023338017709},
  {6, 100, 50.0, 99, 467.82000566507523568, -157.19489691868803523},
  {6, 40, 5000.0, 0, 4257.7176994221078276, 37528.98891717818355},
  {6, 40, 5000.0, 39, 5883.7402795705831163, 37520.478938250852908},
  {6, 100, -0.9, 0, 0.001048687867859396888, 1.8884707323747572483},
  {6, 100, -0.9, 99, 373.2236062085733105, -375.41222219843300933},
  // the smallest node of a nearly singular weight
  {6, 100, -0.999999999999, 0, 9.9997787828037347e-15, 27.631043237889089},
  {4, 100, 0.0, 0, -13.406487338144910138, -180.12790349495434366},
  {4, 100, 0.0, 49, -0.11079587242243948289, -1.5191739452465833419},
};

TEST(GaussQuadRules, NodesAndLogWeightsMatchHighPrecisionReferences)
{
  for (const RefNode& r : refNodes) {
    Vals x(r.n), lw(r.n);
    GaussQuad::mygaussq(r.kind, r.n, r.alpha, x.data(), lw.data(), nullptr);
    const std::size_t i = static_cast<std::size_t>(r.index);
    // measured: 1e-13 relative for the nodes, 5e-13 for the log-weights
    // (4e-12 at alpha = 5000, the rounding of log Gamma(5001))
    EXPECT_NEAR(x[i], r.node, 3e-13 * std::fabs(r.node))
      << r.kind << ", n " << r.n << ", alpha " << r.alpha << ", " << i;
    EXPECT_NEAR(lw[i], r.logWeight, 2e-12 + 4e-16 * std::fabs(r.logWeight))
      << r.kind << ", n " << r.n << ", alpha " << r.alpha << ", " << i;
  }
}

// ------------------------------------------------------- against GSL

// GSL's fixed-point rules for the same weight functions (GSL forms
// Gamma(alpha + 1) itself, so only below alpha = 170).
Rule gslRule(const gsl_integration_fixed_type* type, int n, double alpha)
{
  gsl_integration_fixed_workspace* w =
    gsl_integration_fixed_alloc(type, n, 0.0, 1.0, alpha, 0.0);
  const double* x = gsl_integration_fixed_nodes(w);
  const double* wt = gsl_integration_fixed_weights(w);
  Rule r{Vals(x, x + n), Vals(n)};
  for (int i = 0; i < n; ++i)
    r.logWeights[i] = std::log(wt[i]);
  gsl_integration_fixed_free(w);
  return r;
}

// GSL takes the weights from the eigenvectors, to an absolute accuracy of
// a few eps of the largest weight: its smallest weights are far less
// accurate than ours (at alpha = 50, n = 100 the first log-weight differs
// from a 50-digit reference by 1.6e-5 in GSL's rule, 5e-13 in ours). So
// the weights are compared relative to the largest one, the nodes
// relative to the largest magnitude. Measured: 4e-15 for the nodes, 2e-13
// for the weights (GSL's Gamma(alpha + 1) near alpha = 170 and the
// weights of 100-point rules).
void expectSameRule(const Rule& got, const Rule& want)
{
  const double nodeTol = 1e-14;
  const double weightTol = 5e-13;
  double xmax = 0.0;
  for (double v : want.nodes)
    xmax = std::max(xmax, std::fabs(v));
  const double lmax =
    *std::max_element(want.logWeights.begin(), want.logWeights.end());
  double dx = 0.0, dw = 0.0;
  for (std::size_t i = 0; i < want.nodes.size(); ++i) {
    dx = std::max(dx, std::fabs(got.nodes[i] - want.nodes[i]) / xmax);
    dw = std::max(dw, std::fabs(std::exp(got.logWeights[i] - lmax) -
                                std::exp(want.logWeights[i] - lmax)));
  }
  EXPECT_LE(dx, nodeTol);
  EXPECT_LE(dw, weightTol);
}

TEST(GaussQuadRules, LaguerreAgreesWithGsl)
{
  for (double alpha : {-0.9, 0.0, 2.5, 50.0, 169.5})
    for (int n : {1, 5, 30, 100}) {
      SCOPED_TRACE("alpha " + std::to_string(alpha) + ", n " +
                   std::to_string(n));
      expectSameRule(laguerre(n, alpha),
                     gslRule(gsl_integration_fixed_laguerre, n, alpha));
    }
}

TEST(GaussQuadRules, HermiteAgreesWithGsl)
{
  for (int n : {1, 2, 7, 30, 64, 100}) {
    SCOPED_TRACE("n " + std::to_string(n));
    expectSameRule(hermiteLogs(n),
                   gslRule(gsl_integration_fixed_hermite, n, 0.0));
  }
}

TEST(GaussQuadRules, HermiteEqualsNewtonRuleTimesRootPi)
{
  for (int n = 1; n <= 100; ++n) {
    Vals w(n), x(n), wOld(n), xOld(n);
    GaussQuad::gaussHermite(n, w.data(), x.data(), nullptr);
    GaussQuad::gaussHermiteOld(n, wOld.data(), xOld.data(), true);
    // the Newton rule runs from the largest node down
    std::reverse(xOld.begin(), xOld.end());
    std::reverse(wOld.begin(), wOld.end());
    double dx = 0.0, dw = 0.0;
    for (int i = 0; i < n; ++i) {
      dx = std::max(dx, std::fabs(x[i] - xOld[i]));
      dw = std::max(dw, std::fabs(w[i] - sqrtPi * wOld[i]) / w[i]);
    }
    // measured: 7e-14 and 2e-12 at most
    EXPECT_LE(dx, 2e-13) << "n = " << n;
    EXPECT_LE(dw, 1e-11) << "n = " << n;
  }
}

// --------------------------------------------------- the Newton rule

TEST(GaussHermiteOld, SmallRulesInClosedForm)
{
  Vals w(3, kNaN), x(3, kNaN);
  GaussQuad::gaussHermiteOld(1, w.data(), x.data(), true);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(w[0], 1.0);

  GaussQuad::gaussHermiteOld(2, w.data(), x.data(), true);
  EXPECT_NEAR(x[0], 1.0 / std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(x[1], -1.0 / std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(w[0], 0.5, 1e-15);
  EXPECT_NEAR(w[1], 0.5, 1e-15);

  GaussQuad::gaussHermiteOld(3, w.data(), x.data(), true);
  EXPECT_NEAR(x[0], std::sqrt(1.5), 1e-15);
  EXPECT_EQ(x[1], 0.0);
  EXPECT_NEAR(x[2], -std::sqrt(1.5), 1e-15);
  EXPECT_NEAR(w[0], 1.0 / 6.0, 1e-15);
  EXPECT_NEAR(w[1], 2.0 / 3.0, 1e-15);
  EXPECT_NEAR(w[2], 1.0 / 6.0, 1e-15);
}

TEST(GaussHermiteOld, TenPointRuleIntegratesNormalisedMoments)
{
  Vals w(10), x(10);
  GaussQuad::gaussHermiteOld(10, w.data(), x.data(), true);
  double m2 = 0.0, m4 = 0.0;
  for (int i = 0; i < 10; ++i) {
    m2 += w[i] * x[i] * x[i];
    m4 += w[i] * std::pow(x[i], 4);
  }
  EXPECT_NEAR(m2, 0.5, 3e-15);
  EXPECT_NEAR(m4, 0.75, 3e-15);
}

TEST(GaussHermiteOld, WithoutFullSecondHalfIsUntouched)
{
  for (int n : {6, 7}) {
    Vals w(n, kNaN), x(n, kNaN);
    GaussQuad::gaussHermiteOld(n, w.data(), x.data(), false);
    const int half = (n + 1) / 2;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(std::isnan(w[i]), i >= half) << "n " << n << ", i " << i;
      EXPECT_EQ(std::isnan(x[i]), i >= half) << "n " << n << ", i " << i;
    }
    for (int i = 1; i < half; ++i)
      EXPECT_LT(x[i], x[i - 1]) << "decreasing";
    EXPECT_GE(x[half - 1], 0.0);
  }
}

TEST(GaussHermiteOld, UnconvergedOrRepeatedRootIsReported)
{
  // Up to n = 176 every root converges; from 177 on the initial guesses
  // are too poor for 10 Newton steps, and at n = 200 they converge to
  // roots found before (the weights would sum to 2.5e-161).
  for (int n : {150, 176}) {
    Vals w(n), x(n);
    EXPECT_NO_THROW(GaussQuad::gaussHermiteOld(n, w.data(), x.data(), true))
      << n;
  }
  const struct
  {
    int n;
    const char* text;
  } failing[] = {
    {177, "Gauss-Hermite: Newton iteration for a node did not converge"},
    {200, "Gauss-Hermite: Newton iteration found a node twice"},
  };
  for (const auto& c : failing) {
    Vals w(c.n), x(c.n);
    const testutil::Failure f = testutil::failure(
      [&] { GaussQuad::gaussHermiteOld(c.n, w.data(), x.data(), true); });
    EXPECT_EQ(f.cls, "NumericalException") << c.n;
    EXPECT_EQ(testutil::firstLine(f.text), c.text) << c.n;
  }
}

// --------------------------------------------------- argument errors

std::string at(int line)
{
  return "\nFile: quarn/quad/GaussQuad (line " + std::to_string(line) + ")";
}

struct ArgCase
{
  const char* what;
  std::function<void(double*, double*)> call;
  const char* cls;
  std::string text; // empty: not compared (no fixed site)
};

const std::string invalid = "InvalidParameterException: unspecified";

const ArgCase argCases[] = {
  {"hermite n = 0",
   [](double* a, double* b) { GaussQuad::gaussHermite(0, a, b, nullptr); },
   "InvalidParameterException", invalid + at(69)},
  {"laguerre n = 0",
   [](double* a, double* b) {
     GaussQuad::gaussLaguerre(0, 1.0, a, b, nullptr);
   },
   "InvalidParameterException", invalid + at(82)},
  {"laguerre alpha = -1",
   [](double* a, double* b) {
     GaussQuad::gaussLaguerre(5, -1.0, a, b, nullptr);
   },
   "InvalidParameterException", invalid + at(82)},
  {"laguerre alpha NaN",
   [](double* a, double* b) {
     GaussQuad::gaussLaguerre(5, kNaN, a, b, nullptr);
   },
   "InvalidParameterException", invalid + at(82)},
  {"newton rule n = 0",
   [](double* a, double* b) { GaussQuad::gaussHermiteOld(0, a, b, true); },
   "InvalidParameterException", invalid + at(105)},
  {"generator kind 1",
   [](double* a, double* b) { GaussQuad::mygaussq(1, 5, 0.0, a, b, nullptr); },
   "NotImplemException", "NO EXTERNAL FORTRAN CODE" + at(46)},
  {"generator kind 5 with n = 0",
   [](double* a, double* b) { GaussQuad::mygaussq(5, 0, 0.0, a, b, nullptr); },
   "NotImplemException", "NO EXTERNAL FORTRAN CODE" + at(46)},
  {"generator n = 0",
   [](double* a, double* b) { GaussQuad::mygaussq(4, 0, 0.0, a, b, nullptr); },
   "InvalidParameterException", ""},
  {"generator laguerre alpha = -2",
   [](double* a, double* b) {
     GaussQuad::mygaussq(6, 5, -2.0, a, b, nullptr);
   },
   "InvalidParameterException", ""},
  // past the argument checks: the temporary exists when the rule fails
  {"laguerre alpha infinite",
   [](double* a, double* b) {
     GaussQuad::gaussLaguerre(5, kInf, a, b, nullptr);
   },
   "NumericalException", ""},
};

TEST(GaussQuadArguments, RefusedWithTheWorkTemporaryFreed)
{
  for (const ArgCase& c : argCases) {
    Vals a(5, -7.0), b(5, -7.0);
    // Counted around the bare call: the exception's text is a host block
    // too, released with the exception at the end of the handler.
    const long before = standin::liveBlocks();
    try {
      c.call(a.data(), b.data());
    } catch (const StandardException&) {
    }
    EXPECT_EQ(standin::liveBlocks(), before) << c.what;

    const testutil::Failure f =
      testutil::failure([&] { c.call(a.data(), b.data()); });
    EXPECT_EQ(f.cls, c.cls) << c.what;
    if (!c.text.empty()) {
      EXPECT_EQ(f.text, c.text) << c.what;
      // the fixed checks come before anything is written
      EXPECT_EQ(a, Vals(5, -7.0)) << c.what;
      EXPECT_EQ(b, Vals(5, -7.0)) << c.what;
    }
  }
}

TEST(GaussQuadArguments, MissingWorkIsATemporaryReleasedOnReturn)
{
  const Rule given = laguerre(20, 1.5);
  Rule temp{Vals(20), Vals(20)};
  const long before = standin::liveBlocks();
  GaussQuad::gaussLaguerre(20, 1.5, temp.logWeights.data(), temp.nodes.data(),
                           nullptr);
  EXPECT_EQ(standin::liveBlocks(), before);
  EXPECT_EQ(temp.nodes, given.nodes);
  EXPECT_EQ(temp.logWeights, given.logWeights);
}

} // namespace
