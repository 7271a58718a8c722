#include "engine/EPExponentialSite.h"
#include "engine/EPLaplaceSite.h"
#include "matrix/StVector.h"
#include "quad/GaussQuad.h"
#include "support/Handle.h"
#include "support/StandardException.h"
#include "tests/support/TestGenerators.h"
#include "tests/support/TestUtil.h"

#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace testutil;

const double nan = std::numeric_limits<double>::quiet_NaN();
typedef std::vector<std::pair<double, int>> Entries;

enum class Pot { laplace, exponential };

// A Normal-inverse-Gamma cavity (a | s ~ N(h, s rho), zeta/s ~ Gamma(alpha))
// and the site's rate and power.
struct JointCase
{
  Pot pot;
  double tau, frac, h, rho, alpha, zeta;
  // Only with the lowered rule: for small shapes the moments in s = zeta/x
  // put x^-1 and x^-2 into the integrand, which a rule for x^e converges
  // on slowly (measured at n = 40, alpha 6: E[s^2] off by 2e-5).
  bool lowerOnly = false;
};

std::unique_ptr<EPGaussLaguerreSite> makeSite(Pot pot, double tau)
{
  if (pot == Pot::laplace)
    return std::unique_ptr<EPGaussLaguerreSite>(new EPLaplaceSite(tau));
  return std::unique_ptr<EPGaussLaguerreSite>(new EPExponentialSite(tau));
}

// Tilted moments by two-dimensional integration: over x = zeta/s by GSL's
// adaptive rules (split at the mode of the Gamma factor, qags below it and
// qagiu above), over a in closed form: the potential exp(-c psi(a)),
// c = frac tau / sigma, restricted to a half-line and multiplied by the
// Gaussian is a shifted Gaussian on that half-line, whose truncated
// moments are Phi and phi expressions.
class JointOracle
{
public:
  explicit JointOracle(const JointCase& c)
    : c(c), ws(gsl_integration_workspace_alloc(limit))
  {
    mode = std::max(c.alpha - 1.0 + 0.5 * c.frac, 1.0);
    logScale = logGammaPart(mode);
    const double i0 = integrate(0);
    logM0 = std::log(i0) + logScale;
    m1 = integrate(1) / i0;
    m2 = integrate(2) / i0;
    invS = integrate(3) / i0;
    m3 = integrate(4) / i0;
    m4 = integrate(5) / i0;
  }
  ~JointOracle() { gsl_integration_workspace_free(ws); }
  JointOracle(const JointOracle&) = delete;
  JointOracle& operator=(const JointOracle&) = delete;

  // log E[t^frac], E[s], E[s^2], E[1/s], E[a/s], E[a^2/s] (tilted).
  double logM0, m1, m2, invS, m3, m4;

private:
  static constexpr std::size_t limit = 1000;
  JointCase c;
  gsl_integration_workspace* ws;
  double mode, logScale;
  int which = 0;

  // log of the Gamma density of x times the potential's constant factor
  // (lead tau / sigma)^frac, sigma = sqrt(zeta/x).
  double logGammaPart(double x) const
  {
    const double lead = c.pot == Pot::laplace ? 0.5 : 1.0;
    return (c.alpha - 1.0) * std::log(x) - x - std::lgamma(c.alpha) +
           c.frac * (std::log(lead) + std::log(c.tau)) +
           0.5 * c.frac * (std::log(x) - std::log(c.zeta));
  }

  // int_{b >= 0} b^k exp(-cc b) N(b; m, v) db, k = 0, 1, 2.
  static void halfLine(double cc, double m, double v, double out[3])
  {
    const double mp = m - cc * v;
    const double sd = std::sqrt(v);
    const double z = mp / sd;
    const double bigP = 0.5 * std::erfc(-z / std::sqrt(2.0));
    const double p = std::exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI);
    const double f = std::exp(-cc * m + 0.5 * cc * cc * v);
    out[0] = f * bigP;
    out[1] = f * (mp * bigP + sd * p);
    out[2] = f * ((mp * mp + v) * bigP + mp * sd * p);
  }

  double integrand(double x) const
  {
    const double s = c.zeta / x;
    const double cc = c.frac * c.tau / std::sqrt(s);
    const double v = s * c.rho;
    double a[3];
    halfLine(cc, c.h, v, a);
    if (c.pot == Pot::laplace) {
      double neg[3];
      halfLine(cc, -c.h, v, neg);
      a[0] += neg[0];
      a[1] -= neg[1];
      a[2] += neg[2];
    }
    const double g = std::exp(logGammaPart(x) - logScale);
    switch (which) {
    case 0: return g * a[0];
    case 1: return g * s * a[0];
    case 2: return g * s * s * a[0];
    case 3: return g / s * a[0];
    case 4: return g / s * a[1];
    default: return g / s * a[2];
    }
  }

  static double callback(double x, void* self)
  {
    return static_cast<const JointOracle*>(self)->integrand(x);
  }

  double integrate(int what)
  {
    which = what;
    gsl_function f{&JointOracle::callback, this};
    double below = 0.0, above = 0.0, err = 0.0;
    EXPECT_EQ(0, gsl_integration_qags(&f, 0.0, mode, 0.0, 1e-13, limit, ws,
                                      &below, &err));
    EXPECT_EQ(0, gsl_integration_qagiu(&f, mode, 0.0, 1e-13, limit, ws, &above,
                                       &err));
    return below + above;
  }
};

void expectRel(double expected, double actual, double tol, const char* what)
{
  EXPECT_NEAR(expected, actual, tol * std::fabs(expected)) << what;
}

constexpr int order = 40;
constexpr double momentTol = 1e-8;

// Cavities of both potentials, ordinary and fractional, with large shapes
// (beyond 171, where Gamma(alpha) overflows) and far tails among them.
const std::vector<JointCase> jointCases = {
  {Pot::laplace, 1.0, 1.0, 0.3, 1.0, 6.0, 2.0, true},
  {Pot::laplace, 2.0, 0.5, -0.8, 0.5, 12.0, 8.0},
  {Pot::laplace, 0.7, 1.0, 1.5, 2.0, 250.0, 200.0},
  {Pot::laplace, 1.5, 0.5, 0.2, 0.3, 400.5, 50.0},
  {Pot::exponential, 1.0, 1.0, 0.6, 1.0, 8.0, 3.0, true},
  {Pot::exponential, 2.0, 0.5, -0.4, 0.5, 15.0, 10.0},
  {Pot::exponential, 0.8, 1.0, 0.9, 1.5, 220.0, 150.0},
  {Pot::exponential, 1.2, 0.5, 0.1, 0.8, 500.0, 400.0},
  // The Gaussian tail of the exponential potential: o = 7 and 10 at every
  // node, and o from 5.3 to 6.1 across the nodes that carry the mass.
  {Pot::exponential, 7.0, 1.0, 0.0, 1.0, 12.0, 12.0},
  {Pot::exponential, 10.0, 1.0, 0.0, 1.0, 15.0, 15.0},
  {Pot::exponential, 12.0, 0.5, -1.0, 0.5, 30.0, 30.0},
};

std::string describe(const JointCase& c)
{
  std::ostringstream os;
  os << (c.pot == Pot::laplace ? "laplace" : "exponential") << " tau " << c.tau
     << " frac " << c.frac << " h " << c.h << " rho " << c.rho << " alpha "
     << c.alpha << " zeta " << c.zeta;
  return os.str();
}

// The matched distribution gives back the moments it matched: E[s] =
// zeta'/(alpha' - 1), E[s^2] = zeta'^2/((alpha' - 1)(alpha' - 2)),
// E[a/s] = h' alpha'/zeta', E[a^2/s] = rho' + 2 h' E[a/s] - h'^2 E[1/s].
void expectMatchedMoments(const JointOracle& o, double logM0, double hp,
                          double rhop, double alphap, double zetap)
{
  EXPECT_NEAR(o.logM0, logM0, momentTol);
  expectRel(o.m1, zetap / (alphap - 1.0), momentTol, "E[s]");
  expectRel(o.m2, zetap * zetap / ((alphap - 1.0) * (alphap - 2.0)), momentTol,
            "E[s^2]");
  const double m3 = hp * alphap / zetap;
  expectRel(o.m3, m3, momentTol, "E[a/s]");
  expectRel(o.m4, rhop + 2.0 * hp * m3 - hp * hp * o.invS, momentTol,
            "E[a^2/s]");
}

TEST(JointMoments, MatchTwoDimensionalIntegration)
{
  for (bool lower : {false, true}) {
    for (const JointCase& c : jointCases) {
      if (c.lowerOnly && !lower)
        continue;
      SCOPED_TRACE(describe(c) + (lower ? " lowered rule" : ""));
      const JointOracle o(c);
      const auto site = makeSite(c.pot, c.tau);
      site->setJointQuadrature(order, 2, 0.0, Handle<Generator>(), 0, lower);
      ASSERT_TRUE(site->suppJointMoments());
      double hp = 0.0, rhop = 0.0, alphap = 0.0, zetap = 0.0;
      const double logM0 =
        site->compJointMoments(c.h, c.rho, c.alpha, c.zeta, hp, rhop, alphap,
                               zetap, c.frac, nullptr);
      expectMatchedMoments(o, logM0, hp, rhop, alphap, zetap);
      expectRel(o.m1, site->compMeanSigsq(c.h, c.rho, c.alpha, c.zeta, c.frac),
                momentTol, "compMeanSigsq");
    }
  }
}

// A cached rule of a nearby exponent is reused through the factor x^delta:
// the moments stay those of the requested exponent.
TEST(JointMoments, NearbyRuleGivesTheSameMoments)
{
  const JointCase c = jointCases[1];
  const JointOracle o(c);
  const auto site = makeSite(c.pot, c.tau);
  site->setJointQuadrature(order, 1, 0.5, Handle<Generator>(), 0, false);
  double eUsed = 0.0;
  int slot = -1;
  const double e = c.alpha + 0.5 * c.frac - 1.0;
  site->updateWgtsAbsc(e + 0.3, eUsed, slot);
  double hp = 0.0, rhop = 0.0, alphap = 0.0, zetap = 0.0;
  const double logM0 =
    site->compJointMoments(c.h, c.rho, c.alpha, c.zeta, hp, rhop, alphap,
                           zetap, c.frac, nullptr);
  EXPECT_EQ(Entries({{e + 0.3, 0}}), site->cachedRules());
  // A shifted weight costs the rule some of its exactness.
  EXPECT_NEAR(o.logM0, logM0, 1e-6);
  expectRel(o.m1, zetap / (alphap - 1.0), 1e-6, "E[s]");
  expectRel(o.m3, hp * alphap / zetap, 1e-6, "E[a/s]");
}

// grad[0] = 1/tau - (1/frac) d log M0 / d tau: the tilted E[|a|/sigma]
// (Laplace) or E[a/sigma] (exponential).
TEST(JointMoments, GradientIsTheRateDerivative)
{
  for (const JointCase& c : jointCases) {
    SCOPED_TRACE(describe(c));
    const auto site = makeSite(c.pot, c.tau);
    site->setJointQuadrature(order, 1, 0.0, Handle<Generator>(), 0, false);
    double hp = 0.0, rhop = 0.0, alphap = 0.0, zetap = 0.0;
    StVector grad;
    site->compJointMoments(c.h, c.rho, c.alpha, c.zeta, hp, rhop, alphap,
                           zetap, c.frac, &grad);
    ASSERT_EQ(1, grad.n);

    const double step = 1e-5 * c.tau;
    double logM0[2];
    for (int k = 0; k < 2; ++k) {
      const auto shifted = makeSite(c.pot, c.tau + (k == 0 ? -step : step));
      shifted->setJointQuadrature(order, 1, 0.0, Handle<Generator>(), 0,
                                  false);
      logM0[k] =
        shifted->compJointMoments(c.h, c.rho, c.alpha, c.zeta, hp, rhop,
                                  alphap, zetap, c.frac, nullptr);
    }
    const double derivative = (logM0[1] - logM0[0]) / (2.0 * step);
    const double expected = 1.0 / c.tau - derivative / c.frac;
    EXPECT_NEAR(expected, grad[0], 1e-6 * std::fabs(expected));
  }
}

const std::string siteSrc = "\nFile: src/mirefold/EPGaussLaguerreSite (line ";

TEST(JointMoments, NonPositiveVarianceWritesNothing)
{
  for (Pot pot : {Pot::laplace, Pot::exponential}) {
    const auto site = makeSite(pot, 1.0);
    // One node gives E[s]^2 = E[s^2]; with the node x = 1 (exponent 0)
    // and zeta = 1 every log in the sums is exactly 0, so the variance is
    // exactly 0. A NaN mean makes every sum NaN.
    for (const std::pair<int, double>& c :
         {std::make_pair(1, 0.3), std::make_pair(order, nan)}) {
      SCOPED_TRACE(c.second);
      site->setJointQuadrature(c.first, 1, 0.0, Handle<Generator>(), 0, false);
      double hp = 1.0, rhop = 2.0, alphap = 3.0, zetap = 4.0;
      StVector grad;
      expectThrowMsg<NumericalException>(
        [&] {
          site->compJointMoments(c.second, 1.0, 0.5, 1.0, hp, rhop, alphap,
                                 zetap, 1.0, &grad);
        },
        "Variance must be positive" + siteSrc + "321)");
      EXPECT_EQ(1.0, hp);
      EXPECT_EQ(2.0, rhop);
      EXPECT_EQ(3.0, alphap);
      EXPECT_EQ(4.0, zetap);
      EXPECT_EQ(0, grad.n);
    }
  }
}

// The rule cache: a potential with small rules, so that its entries can be
// followed exactly, and a fixed sequence for its evictions.
class RuleCache : public ::testing::Test
{
protected:
  static constexpr int n = 3;

  void configure(int maxRules, double ruleTol, std::vector<double> draws,
                 bool lowerRule = false)
  {
    gen.values = std::move(draws);
    gen.draws = 0;
    site.setJointQuadrature(n, maxRules, ruleTol,
                            Handle<Generator>(&gen, false), 0, lowerRule);
  }
  // The cache {1.0 -> slot 0, 2.0 -> slot 1}, full at capacity 2.
  void fillTwo(double ruleTol, std::vector<double> draws)
  {
    configure(2, ruleTol, std::move(draws));
    lookup(1.0);
    lookup(2.0);
  }
  std::pair<double, int> lookup(double e)
  {
    double eUsed = nan;
    int slot = -1;
    site.updateWgtsAbsc(e, eUsed, slot);
    return {eUsed, slot};
  }
  // compMeanSigsq for the exponent alpha - 1/2 (frac 1).
  double meanSigsq(double alpha) const
  {
    return site.compMeanSigsq(0.4, 1.0, alpha, 2.0, 1.0);
  }

  SequenceGenerator gen{{}};
  EPLaplaceSite site{1.5};
};

TEST_F(RuleCache, FillsSlotsInOrderAndReusesOnlyExactExponents)
{
  configure(3, 0.1, {});
  EXPECT_EQ(std::make_pair(1.0, 0), lookup(1.0));
  // Within the tolerance, but there is room: a rule of its own.
  EXPECT_EQ(std::make_pair(1.04, 1), lookup(1.04));
  EXPECT_EQ(std::make_pair(1.0, 0), lookup(1.0));
  EXPECT_EQ(Entries({{1.0, 0}, {1.04, 1}}), site.cachedRules());
  // A NaN exponent matches nothing and has no rule.
  expectThrowMsg<InvalidParameterException>(
    [&] { lookup(nan); }, "InvalidParameterException: unspecified\n"
                          "File: quarn/quad/GaussQuad (line 82)");
  EXPECT_EQ(Entries({{1.0, 0}, {1.04, 1}}), site.cachedRules());
  EXPECT_EQ(0u, gen.draws);
}

struct FullLookup
{
  double e, ruleTol;
  std::vector<double> draws;
  std::pair<double, int> used;
  Entries after;
};

TEST_F(RuleCache, FullCacheReusesTheNearestOrEvicts)
{
  const Entries start{{1.0, 0}, {2.0, 1}};
  const std::vector<FullLookup> cases = {
    // within the tolerance of the nearest exponent: nothing computed
    {1.04, 0.1, {}, {1.0, 0}, start},
    {2.0, 0.1, {}, {2.0, 1}, start},
    {1.96, 0.1, {}, {2.0, 1}, start},
    {0.5, 0.6, {}, {1.0, 0}, start},
    {2.5, 0.6, {}, {2.0, 1}, start},
    // a tie goes to the larger exponent; just below it to the smaller
    {1.5, 0.6, {}, {2.0, 1}, start},
    {1.45, 0.6, {}, {1.0, 0}, start},
    // a NaN distance counts as within the tolerance
    {nan, 0.1, {}, {2.0, 1}, start},
    // too far: the entry at position floor(2u) is evicted, its slot reused
    {1.5, 0.1, {0.7}, {1.5, 1}, {{1.0, 0}, {1.5, 1}}},
    {1.5, 0.1, {0.2}, {1.5, 0}, {{1.5, 0}, {2.0, 1}}},
    {5.0, 0.1, {0.0}, {5.0, 0}, {{2.0, 1}, {5.0, 0}}},
    {-0.5, 0.1, {1.0}, {-0.5, 1}, {{-0.5, 1}, {1.0, 0}}},
  };
  for (const FullLookup& c : cases) {
    SCOPED_TRACE(testing::Message() << "e " << c.e << " tol " << c.ruleTol);
    fillTwo(c.ruleTol, c.draws);
    const std::pair<double, int> used = lookup(c.e);
    EXPECT_EQ(c.used, used);
    EXPECT_EQ(c.after, site.cachedRules());
    EXPECT_EQ(c.draws.size(), gen.draws);
  }
}

// A rule computed into an evicted slot is the rule of its exponent: the
// moments equal those of a potential that computed only that rule.
TEST_F(RuleCache, EvictedSlotHoldsTheNewRule)
{
  fillTwo(0.1, {0.7});
  const double alpha = 3.0; // exponent 2.5
  EXPECT_EQ(std::make_pair(2.5, 1), lookup(2.5));
  EPLaplaceSite fresh(1.5);
  fresh.setJointQuadrature(n, 1, 0.0, Handle<Generator>(), 0, false);
  EXPECT_EQ(fresh.compMeanSigsq(0.4, 1.0, alpha, 2.0, 1.0), meanSigsq(alpha));
}

// After an eviction whose rule failed, a new exponent takes the freed slot,
// not the one of the surviving entry.
TEST_F(RuleCache, NewRuleAfterFailedOneTakesTheFreeSlot)
{
  fillTwo(0.1, {0.2});
  const double before = meanSigsq(2.5); // exponent 2.0, slot 1
  expectThrowMsg<InvalidParameterException>(
    [&] { lookup(-1.5); }, "InvalidParameterException: unspecified\n"
                           "File: quarn/quad/GaussQuad (line 82)");
  EXPECT_EQ(Entries({{2.0, 1}}), site.cachedRules());
  EXPECT_EQ(std::make_pair(3.0, 0), lookup(3.0));
  EXPECT_EQ(Entries({{2.0, 1}, {3.0, 0}}), site.cachedRules());
  EXPECT_EQ(before, meanSigsq(2.5));
}

TEST_F(RuleCache, EvictionNeedsCapacityAndGenerator)
{
  // Capacity 0: every rule needs an eviction, and there is nothing to draw.
  configure(0, 0.1, {0.5});
  expectThrowMsg<InvalidParameterException>(
    [&] { meanSigsq(2.0); },
    "Invalid range\nFile: quarn/rando/Random (line 447)");
  EXPECT_EQ(Entries(), site.cachedRules());

  site.setJointQuadrature(n, 1, 0.1, Handle<Generator>(), 0, false);
  meanSigsq(2.0);
  expectThrowMsg<NoGeneratorException>([&] { meanSigsq(4.0); },
                                       "NoGeneratorException: unspecified");
  EXPECT_EQ(Entries({{1.5, 0}}), site.cachedRules());
}

TEST_F(RuleCache, LoweredRuleIsRequested)
{
  struct Case
  {
    bool lower;
    double alpha, frac;
    Entries after;
  };
  for (const Case& c :
       {Case{false, 2.0, 1.0, {{1.5, 0}}}, Case{true, 2.0, 1.0, {{-0.5, 0}}},
        Case{true, 2.25, 0.5, {{-0.5, 0}}}}) {
    configure(2, 0.0, {}, c.lower);
    site.compMeanSigsq(0.4, 1.0, c.alpha, 2.0, c.frac);
    EXPECT_EQ(c.after, site.cachedRules());
  }
  // alpha + frac/2 <= 2 lowers the exponent to -1 or below: no such rule.
  configure(2, 0.0, {}, true);
  expectThrowMsg<InvalidParameterException>(
    [&] { site.compMeanSigsq(0.4, 1.0, 1.5, 2.0, 1.0); },
    "InvalidParameterException: unspecified\n"
    "File: quarn/quad/GaussQuad (line 82)");
  EXPECT_EQ(Entries(), site.cachedRules());
}

TEST_F(RuleCache, SettingUpAgainEmptiesTheCacheAndOrderZeroRefuses)
{
  configure(2, 0.1, {});
  meanSigsq(2.0);
  configure(2, 0.1, {});
  EXPECT_EQ(Entries(), site.cachedRules());

  site.setJointQuadrature(0, 2, 0.1, Handle<Generator>(), 0, false);
  EXPECT_FALSE(site.suppJointMoments());
  expectThrowMsg<WrongStatusException>(
    [&] { meanSigsq(2.0); }, "Joint moments not supported" + siteSrc + "381)");
  double hp = 0.0, rhop = 0.0, alphap = 0.0, zetap = 0.0;
  expectThrowMsg<WrongStatusException>(
    [&] {
      site.compJointMoments(0.4, 1.0, 2.0, 2.0, hp, rhop, alphap, zetap, 1.0,
                            nullptr);
    },
    "Joint moments not supported" + siteSrc + "254)");
}

TEST_F(RuleCache, BadSettingsChangeNothing)
{
  configure(2, 0.1, {});
  meanSigsq(2.0);
  struct Bad
  {
    int n, maxRules;
    double ruleTol;
  };
  for (const Bad& b : {Bad{-1, 2, 0.1}, Bad{3, -1, 0.1}, Bad{3, 2, -0.1},
                       Bad{3, 2, nan}, Bad{1 << 20, 1 << 12, 0.1}}) {
    EXPECT_THROW(site.setJointQuadrature(b.n, b.maxRules, b.ruleTol,
                                         Handle<Generator>(), 0, false),
                 InvalidParameterException);
  }
  EXPECT_TRUE(site.suppJointMoments());
  EXPECT_EQ(Entries({{1.5, 0}}), site.cachedRules());
}

// Captures what std::cout receives while alive.
class CoutCapture
{
public:
  CoutCapture() : old(std::cout.rdbuf(buf.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::vector<std::string> lines() const
  {
    std::vector<std::string> out;
    std::istringstream in(buf.str());
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }

private:
  std::ostringstream buf;
  std::streambuf* old;
};

std::vector<std::string> labels(const std::vector<std::string>& lines)
{
  std::vector<std::string> out;
  for (const std::string& l : lines)
    out.push_back(l.substr(0, l.find('=') + 1));
  return out;
}

TEST(JointMoments, TracesAboveLevelOne)
{
  for (Pot pot : {Pot::laplace, Pot::exponential}) {
    for (int verbose : {1, 2}) {
      SCOPED_TRACE(verbose);
      const auto site = makeSite(pot, 1.0);
      site->setJointQuadrature(order, 1, 0.0, Handle<Generator>(), verbose,
                               false);
      double hp = 0.0, rhop = 0.0, alphap = 0.0, zetap = 0.0, logM0 = 0.0,
             m1 = 0.0;
      StVector grad;
      std::vector<std::string> lines;
      {
        const CoutCapture capture;
        logM0 = site->compJointMoments(0.3, 1.0, 12.0, 2.0, hp, rhop, alphap,
                                       zetap, 1.0, &grad);
        m1 = site->compMeanSigsq(0.3, 1.0, 12.0, 2.0, 1.0);
        lines = capture.lines();
      }
      if (verbose == 1) {
        EXPECT_TRUE(lines.empty());
        continue;
      }
      const std::vector<std::string> expected = {
        "compJointMoments: log M_0=", "compJointMoments: M_1=",
        "compJointMoments: M_2=",     "compJointMoments: alphap=",
        "compJointMoments: M_3=",     "compJointMoments: M_4=",
        "compJointMoments: M_5=",     "compMeanSigsq: log M_0=",
        "compMeanSigsq: M_1="};
      ASSERT_EQ(expected, labels(lines));
      std::ostringstream first, pair, last;
      first << "compJointMoments: log M_0=" << logM0;
      pair << "compJointMoments: alphap=" << alphap << ",zetap=" << zetap;
      last << "compMeanSigsq: M_1=" << m1;
      EXPECT_EQ(first.str(), lines[0]);
      EXPECT_EQ(pair.str(), lines[3]);
      EXPECT_EQ(last.str(), lines[8]);
    }
  }
}

} // namespace
