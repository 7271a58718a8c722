#include "rando/Random.h"

#include "matrix/BaseVector.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/Handle.h"
#include "tests/support/SampleStats.h"
#include "tests/support/StMatrixFixtures.h"
#include "tests/support/TestGenerators.h"
#include "tests/support/TestUtil.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testutil::kInf;
using testutil::kNaN;
using testutil::MtGenerator;
using testutil::SequenceGenerator;

// Samples of at least this size tell a distribution from a neighbour at a
// KS distance of 0.016 (p = 1e-4); 20000 draws of any deviate here take a
// few milliseconds.
const int sampleSize = 20000;
// A correct deviate fails at this level once in 10^4 seeds; the seeds are
// fixed, so the verdicts never change between runs.
const double minPValue = 1e-4;

std::string at(int line)
{
  return "\nFile: quarn/rando/Random (line " + std::to_string(line) + ")";
}

// The cached partner of devNormal, if any, is consumed.
void drainNormalCache()
{
  MtGenerator g(1);
  Random::devNormal(&g);
  if (g.draws > 0)
    Random::devNormal(&g);
}

std::vector<double> sample(int n, const std::function<double()>& draw)
{
  std::vector<double> x(static_cast<std::size_t>(n));
  for (double& v : x)
    v = draw();
  return x;
}

// x = (w - 0.5) sqrt(8/e) / u: the ratio-of-uniforms normal of the pair
// (u, w), accepted without a logarithm for u = 0.9 and |w - 0.5| <= 0.3.
double ratUnifNormal(double u, double w)
{
  return (w - 0.5) * 1.7155277699214135 / u;
}

// --------------------------------------------------------- argument checks

// What a call raises: class and text, "drew" when it consumed a uniform
// first (the empty sequence throws on the first draw), or "ok".
testutil::Failure outcome(const std::function<void()>& call)
{
  try {
    return testutil::failure(call);
  } catch (const std::out_of_range&) {
    return {"drew", ""};
  }
}

struct ArgCase
{
  const char* what;
  std::function<void(Generator*)> call;
  bool withGenerator;
  const char* cls;
  std::string text;
};

const std::string noGen = "NoGeneratorException: unspecified";
const std::string invalid = "InvalidParameterException: unspecified";
const std::string wrongDim = "WrongDimensionException: unspecified";

// randomPerm / randomSet on an index vector of ivSize entries.
std::function<void(Generator*)> perm(int n, int ivSize, bool useGiven)
{
  return [=](Generator* g) {
    BaseVector<int> iv(ivSize);
    Random::randomPerm(n, iv, g, useGiven);
  };
}

std::function<void(Generator*)> subset(int n, int k, int ivSize, bool useGiven)
{
  return [=](Generator* g) {
    BaseVector<int> iv(ivSize);
    Random::randomSet(n, k, iv, g, useGiven);
  };
}

const ArgCase argCases[] = {
  {"normal, no generator", [](Generator* g) { Random::devNormal(g); }, false,
   "NoGeneratorException", noGen},
  {"ratio normal, no generator",
   [](Generator* g) { Random::devNormalRatUnif(g); }, false,
   "NoGeneratorException", noGen},
  {"gamma shape 0", [](Generator* g) { Random::devGamma(0.0, g); }, true,
   "InvalidParameterException", invalid + at(118)},
  {"gamma shape NaN", [](Generator* g) { Random::devGamma(kNaN, g); }, true,
   "InvalidParameterException", invalid + at(118)},
  {"gamma shape +inf", [](Generator* g) { Random::devGamma(kInf, g); }, true,
   "InvalidParameterException", invalid + at(118)},
  {"gamma: generator before shape",
   [](Generator* g) { Random::devGamma(0.0, g); }, false,
   "NoGeneratorException", noGen},
  {"gamma 2, no generator", [](Generator* g) { Random::devGamma(2.0, g); },
   false, "NoGeneratorException", noGen},
  {"beta b = 0", [](Generator* g) { Random::devBeta(0.5, 0.0, g); }, true,
   "InvalidParameterException", invalid + at(169)},
  {"beta a < 0", [](Generator* g) { Random::devBeta(-1.0, 2.0, g); }, true,
   "InvalidParameterException", invalid + at(169)},
  {"beta a = +inf", [](Generator* g) { Random::devBeta(kInf, 2.0, g); }, true,
   "InvalidParameterException", invalid + at(169)},
  {"beta b = +inf", [](Generator* g) { Random::devBeta(0.5, kInf, g); }, true,
   "InvalidParameterException", invalid + at(169)},
  {"beta: generator before shapes",
   [](Generator* g) { Random::devBeta(-1.0, 1.0, g); }, false,
   "NoGeneratorException", noGen},
  {"t nu = 0", [](Generator* g) { Random::devT(0.0, g); }, true,
   "InvalidParameterException", invalid + at(206)},
  {"t: generator before nu", [](Generator* g) { Random::devT(0.0, g); }, false,
   "NoGeneratorException", noGen},
  {"perm n = 0: size before generator", perm(0, 0, false), false,
   "WrongDimensionException", wrongDim + at(244)},
  {"perm, no generator", perm(3, 0, false), false, "NoGeneratorException",
   noGen},
  {"perm n = 1, no generator", perm(1, 0, false), false,
   "NoGeneratorException", noGen},
  {"perm of given entries of the wrong count", perm(3, 2, true), true,
   "WrongDimensionException", "'iv' must be of size 'n'"},
  {"set k > n: sizes before generator", subset(5, 6, 0, false), false,
   "InvalidParameterException", invalid + at(267)},
  {"set k = 0", subset(5, 0, 0, false), true, "InvalidParameterException",
   invalid + at(267)},
  {"set n = 0", subset(0, 1, 0, false), true, "InvalidParameterException",
   invalid + at(267)},
  {"set, no generator", subset(5, 2, 0, false), false, "NoGeneratorException",
   noGen},
  {"set of given entries of the wrong count", subset(5, 2, 4, true), true,
   "WrongDimensionException", "iv"},
  {"normals into an empty vector",
   [](Generator* g) {
     StVector v;
     Random::devMultiNormal(v, g);
   },
   true, "WrongDimensionException", wrongDim + at(290)},
  {"normals: generator before size",
   [](Generator* g) {
     StVector v;
     Random::devMultiNormal(v, g);
   },
   false, "NoGeneratorException", noGen},
  {"normals with a mean of another size",
   [](Generator* g) {
     StVector v(3), mu(2);
     Random::devMultiNormal(v, mu, g);
   },
   true, "WrongDimensionException", wrongDim + at(301)},
  {"normals with a mean into an empty vector",
   [](Generator* g) {
     StVector v, mu;
     Random::devMultiNormal(v, mu, g);
   },
   true, "WrongDimensionException", wrongDim + at(301)},
  {"dirichlet of no shapes",
   [](Generator* g) {
     StVector alpha, x;
     Random::devDirichlet(alpha, x, g);
   },
   true, "InvalidParameterException", invalid + at(356)},
  {"dirichlet with an infinite shape",
   [](Generator* g) {
     StVector alpha = testutil::ownerOf<StVector>({kInf, 0.5}), x;
     Random::devDirichlet(alpha, x, g);
   },
   true, "InvalidParameterException", invalid + at(118)},
  {"index below 0: range before generator",
   [](Generator* g) { Random::devIndex(-1, g); }, false,
   "InvalidParameterException", "Invalid range" + at(447)},
  {"index, no generator", [](Generator* g) { Random::devIndex(0, g); }, false,
   "NoGeneratorException", noGen},
  {"inverse Gaussian mean 0: mean before generator",
   [](Generator* g) { Random::devInvGauss(0.0, g); }, false,
   "InvalidParameterException", invalid + at(484)},
  {"inverse Gaussian mean NaN",
   [](Generator* g) { Random::devInvGauss(kNaN, g); }, true,
   "InvalidParameterException", invalid + at(484)},
  {"inverse Gaussian mean +inf",
   [](Generator* g) { Random::devInvGauss(kInf, g); }, true,
   "InvalidParameterException", invalid + at(484)},
  {"inverse Gaussian, no generator",
   [](Generator* g) { Random::devInvGauss(1.0, g); }, false,
   "NoGeneratorException", noGen},
};

TEST(RandomArguments, CheckedInOrderBeforeAnyDraw)
{
  drainNormalCache();
  for (const ArgCase& c : argCases) {
    SequenceGenerator empty({});
    Generator* g = c.withGenerator ? &empty : nullptr;
    const testutil::Failure f = outcome([&] { c.call(g); });
    EXPECT_EQ(f.cls, c.cls) << c.what;
    EXPECT_EQ(f.text, c.text) << c.what;
  }
}

TEST(RandomDefaultGenerator, IsNullSoDrawsFail)
{
  EXPECT_EQ(Random::defGen, nullptr);
  EXPECT_EQ(outcome([] { Random::devGamma(2.0, Random::defGen); }).cls,
            "NoGeneratorException");
}

// ------------------------------------------------------------- generator

class DestructionCounter : public Generator
{
public:
  explicit DestructionCounter(int& count) : count(count) {}
  ~DestructionCounter() override { ++count; }
  double devUniform() override { return 0.5; }

private:
  int& count;
};

TEST(Generator, HandleDeletesThroughVirtualDestructor)
{
  int destroyed = 0;
  {
    Handle<Generator> h(new DestructionCounter(destroyed));
    Handle<Generator> copy(h);
    h->reset(); // the default does nothing
    EXPECT_EQ(copy->devUniform(), 0.5);
  }
  EXPECT_EQ(destroyed, 1);
}

// ------------------------------------------------------ normal deviates

TEST(RandomNormalPolar, SecondCallReturnsCachedPartnerWithoutDrawing)
{
  drainNormalCache();
  // (0.99, 0.99) lies outside the unit disc: rejected. (0.75, 0.25) gives
  // w = (0.5, -0.5), r = 0.5.
  SequenceGenerator g({0.99, 0.99, 0.75, 0.25, 0.6, 0.5});
  const double f = std::sqrt(-2.0 * std::log(0.5) / 0.5);
  EXPECT_DOUBLE_EQ(Random::devNormal(&g), 0.5 * f);
  EXPECT_EQ(g.draws, 4u);

  // A null generator is refused before the cache, which stays.
  EXPECT_EQ(outcome([] { Random::devNormal(nullptr); }).cls,
            "NoGeneratorException");
  // Another generator receives the partner without being touched.
  SequenceGenerator other({});
  EXPECT_DOUBLE_EQ(Random::devNormal(&other), -0.5 * f);
  EXPECT_EQ(other.draws, 0u);

  // The third call draws a new pair: w = (0.2, 0), r = 0.04.
  EXPECT_DOUBLE_EQ(Random::devNormal(&g),
                   0.2 * std::sqrt(-2.0 * std::log(0.04) / 0.04));
  EXPECT_EQ(g.draws, 6u);
  EXPECT_EQ(Random::devNormal(&other), 0.0);
}

TEST(RandomNormalPolar, CentreOfTheDiscGivesTwoZeros)
{
  drainNormalCache();
  SequenceGenerator g({0.5, 0.5});
  EXPECT_EQ(Random::devNormal(&g), 0.0);
  EXPECT_EQ(Random::devNormal(&g), 0.0);
  EXPECT_EQ(g.draws, 2u);
}

TEST(RandomNormalRatUnif, DrawsPairsUntilAccepted)
{
  // u = 0.05, w = 0.99: x = 16.8 falls in the quick reject; then
  // (0.9, 0.7) is a quick accept.
  SequenceGenerator g({0.05, 0.99, 0.9, 0.7});
  EXPECT_DOUBLE_EQ(Random::devNormalRatUnif(&g), ratUnifNormal(0.9, 0.7));
  EXPECT_EQ(g.draws, 4u);
}

TEST(RandomNormal, BothMethodsFollowTheStandardNormal)
{
  drainNormalCache();
  MtGenerator g(11);
  const auto polar = sample(sampleSize, [&] { return Random::devNormal(&g); });
  const auto ratio =
    sample(sampleSize, [&] { return Random::devNormalRatUnif(&g); });
  EXPECT_GT(testutil::ksPValue(polar, gsl_cdf_ugaussian_P), minPValue);
  EXPECT_GT(testutil::ksPValue(ratio, gsl_cdf_ugaussian_P), minPValue);
  drainNormalCache();
}

// ------------------------------------------------------- gamma deviates

TEST(RandomGamma, BestsMethodRedrawsNegativeCandidateWithoutSecondUniform)
{
  // a = 2 (b = 1, k = 5.25): u = 0.1 gives x < 0 and is redrawn at once;
  // u = 0.7 gives y = 1, x = 2, accepted by the log test with v = 0.5.
  SequenceGenerator g({0.1, 0.7, 0.5});
  EXPECT_NEAR(Random::devGamma(2.0, &g), 2.0, 1e-14);
  EXPECT_EQ(g.draws, 3u);
}

TEST(RandomGamma, ShapeOneRejectsByTheLimitOfTheLogTest)
{
  // a = 1: (u, v) = (0.9, 0.9) gives x = 2, log z = -3.28 > 2 (0 - y) = -4:
  // rejected (an undefined 0 log 0 would accept it and every other such
  // candidate, biasing the mean to 1.5). (0.7, 0.5) is accepted.
  SequenceGenerator g({0.9, 0.9, 0.7, 0.5});
  EXPECT_NEAR(Random::devGamma(1.0, &g), std::sqrt(2.25 / 0.21) * 0.2, 1e-14);
  EXPECT_EQ(g.draws, 4u);
}

TEST(RandomGamma, SmallShapeUsesThePowerEnvelopeFirst)
{
  // a = 0.5: u1 = 0.3 <= 1 - a gives x = 0.3^2 = 0.09 <= -log 0.5.
  SequenceGenerator g({0.3, 0.5});
  EXPECT_NEAR(Random::devGamma(0.5, &g), 0.09, 1e-15);
  EXPECT_EQ(g.draws, 2u);
}

class RandomGammaShape : public ::testing::TestWithParam<double>
{};

TEST_P(RandomGammaShape, FollowsTheGammaDistribution)
{
  const double a = GetParam();
  MtGenerator g(static_cast<unsigned long>(1000 * a) + 7);
  const auto x = sample(sampleSize, [&] { return Random::devGamma(a, &g); });
  EXPECT_GT(testutil::ksPValue(
              x, [a](double t) { return gsl_cdf_gamma_P(t, a, 1.0); }),
            minPValue);
  // mean and variance a, within five standard errors
  const double n = sampleSize;
  EXPECT_NEAR(testutil::mean(x), a, 5.0 * std::sqrt(a / n));
  EXPECT_NEAR(testutil::variance(x), a,
              5.0 * std::sqrt((2.0 * a * a + 6.0 * a) / n));
}

INSTANTIATE_TEST_SUITE_P(Shapes, RandomGammaShape,
                         ::testing::Values(0.3, 0.5, 1.0, 1.5, 5.0));

// -------------------------------------------------------- beta deviates

TEST(RandomBeta, JoehnkRejectsSumAboveOne)
{
  // (0.9, 0.9): 0.9^2.5 + 0.9^2 > 1, rejected; (0.5, 0.5) gives
  // X = 0.5^2.5, Y = 0.25.
  SequenceGenerator g({0.9, 0.9, 0.5, 0.5});
  const double x = std::pow(0.5, 2.5);
  EXPECT_NEAR(Random::devBeta(0.4, 0.5, &g), x / (x + 0.25), 1e-15);
  EXPECT_EQ(g.draws, 4u);
}

TEST(RandomBeta, JoehnkWithUnderflowingPowersStaysDefined)
{
  // At a = b = 0.002, 0.1^500 and 0.2^500 are below the smallest double;
  // the quotient X/(X + Y) = exp(log X - log(X + Y)) is not.
  SequenceGenerator g({0.1, 0.2});
  const double want = std::exp((std::log(0.1) - std::log(0.2)) / 0.002);
  EXPECT_NEAR(Random::devBeta(0.002, 0.002, &g), want, 1e-12 * want);

  MtGenerator mt(5);
  const auto x =
    sample(sampleSize, [&] { return Random::devBeta(0.002, 0.002, &mt); });
  long above = 0;
  for (double v : x) {
    ASSERT_TRUE(v >= 0.0 && v <= 1.0) << v;
    above += v > 0.5;
  }
  // symmetric: half of the mass above 1/2
  EXPECT_NEAR(above / double(sampleSize), 0.5,
              5.0 * 0.5 / std::sqrt(double(sampleSize)));
}

struct BetaShape
{
  double a, b;
};

// Joehnk for the first three, Cheng for the others: min <= 1 with a sum
// above 1.5, a maximum of at least 1, and both shapes above 1.
const BetaShape betaShapes[] = {{0.4, 0.5}, {0.2, 0.3}, {0.5, 0.9},
                                {0.9, 0.7}, {1.2, 0.2}, {2.0, 3.0}};

TEST(RandomBeta, EachMethodFollowsTheBetaDistributionWithShapesInterleaved)
{
  // Each shape pair twice in a row, then the next: the first draw renews
  // Cheng's set-up (a stale one would draw from the previous shapes), the
  // second reuses it.
  MtGenerator g(17);
  std::vector<std::vector<double>> x(std::size(betaShapes));
  for (int k = 0; k < sampleSize; k += 2)
    for (std::size_t s = 0; s < std::size(betaShapes); ++s)
      for (int twice = 0; twice < 2; ++twice)
        x[s].push_back(Random::devBeta(betaShapes[s].a, betaShapes[s].b, &g));
  for (std::size_t s = 0; s < std::size(betaShapes); ++s) {
    const BetaShape p = betaShapes[s];
    EXPECT_GT(testutil::ksPValue(
                x[s], [p](double t) { return gsl_cdf_beta_P(t, p.a, p.b); }),
              minPValue)
      << "Beta(" << p.a << ", " << p.b << ")";
  }
}

// ----------------------------------------------------------- t deviates

TEST(RandomT, OneDegreeOfFreedomIsDefined)
{
  // nu = 1: the set-up's 0 log 0 is taken as its limit 0 (width 2), so
  // (u, w) = (0.5, 0.75) gives x = 1, a quick accept.
  SequenceGenerator g({0.5, 0.75});
  EXPECT_NEAR(Random::devT(1.0, &g), 1.0, 1e-15);
  EXPECT_EQ(g.draws, 2u);
}

TEST(RandomT, BelowOneDegreeNormalIsDrawnBeforeGamma)
{
  // nu = 0.5: z from (0.9, 0.6), then Gamma(0.25) = 0.3^4 from (0.3, 0.5).
  SequenceGenerator g({0.9, 0.6, 0.3, 0.5});
  const double z = ratUnifNormal(0.9, 0.6);
  const double gam = std::pow(0.3, 4.0);
  EXPECT_NEAR(Random::devT(0.5, &g), z * std::sqrt(0.5 / (2.0 * gam)), 1e-13);
  EXPECT_EQ(g.draws, 4u);
}

TEST(RandomT, FollowsStudentsTWithDegreesInterleaved)
{
  // As for Beta: each nu twice in a row renews, then reuses, the set-up;
  // 2.5 lies between the two squeeze regimes (nu < 3 has one squeeze).
  const double nus[] = {0.5, 1.0, 3.0, 10.0, 2.5};
  MtGenerator g(23);
  std::vector<std::vector<double>> x(std::size(nus));
  for (int k = 0; k < sampleSize; k += 2)
    for (std::size_t s = 0; s < std::size(nus); ++s)
      for (int twice = 0; twice < 2; ++twice)
        x[s].push_back(Random::devT(nus[s], &g));
  for (std::size_t s = 0; s < std::size(nus); ++s) {
    const double nu = nus[s];
    EXPECT_GT(testutil::ksPValue(
                x[s], [nu](double t) { return gsl_cdf_tdist_P(t, nu); }),
              minPValue)
      << "nu = " << nu;
  }
}

TEST(RandomT, InfiniteDegreesDrawTheRatioOfUniformsNormal)
{
  // (0.9, 0.7) is a quick accept of the normal's ratio of uniforms.
  SequenceGenerator g({0.9, 0.7});
  EXPECT_EQ(Random::devT(kInf, &g), ratUnifNormal(0.9, 0.7));
  EXPECT_EQ(g.draws, 2u);
}

// ------------------------------------------------- extreme parameters

// Samples of 1e5 draws: a KS distance of 0.007 or a moment 5 standard
// errors off is a fault. The small Beta shapes take 4e5: their moments
// have tails 20 times their mean (1 - X for Beta(3, 0.002)).
const int extremeSampleSize = 100000;
const int heavyTailSampleSize = 400000;

testutil::LawMoments gammaLaw(double a)
{
  return {a, a, 3.0 * a * a + 6.0 * a};
}

// (G - a)/sqrt(a) for G ~ Gamma(a): mean 0, variance 1, excess kurtosis 6/a.
testutil::LawMoments standardGammaLaw(double a)
{
  return {0.0, 1.0, 3.0 + 6.0 / a};
}

testutil::LawMoments betaLaw(double a, double b)
{
  const double s = a + b, var = a * b / (s * s * (s + 1.0));
  const double excess = 6.0 *
                        ((a - b) * (a - b) * (s + 1.0) - a * b * (s + 2.0)) /
                        (a * b * (s + 2.0) * (s + 3.0));
  return {a / s, var, (excess + 3.0) * var * var};
}

testutil::LawMoments tLaw(double nu)
{
  if (nu > 1e15) // the normal's to within 1e-15
    return {0.0, 1.0, 3.0};
  return {0.0, nu / (nu - 2.0), 3.0 * nu * nu / ((nu - 2.0) * (nu - 4.0))};
}

struct ExtremeCase
{
  const char* what;
  int draws;
  std::function<double(Generator*)> draw;
  testutil::LawMoments law;
  // the exact cdf, where draws do not pile up on rounded values (the
  // small Beta shapes put most of their mass within 1e-16 of 1)
  std::function<double(double)> cdf;
};

const double betaSd16 = std::sqrt(0.25 / (2e16 + 1.0));
const double betaSd24 = std::sqrt(0.25 / (2e24 + 1.0));
const double betaSd28 = std::sqrt(0.25 / (2e28 + 1.0));

const ExtremeCase extremeCases[] = {
  // Cheng's method with one small shape: a e^v overflows for most v > 0.
  {"Beta(1, 0.001)", heavyTailSampleSize,
   [](Generator* g) { return Random::devBeta(1, 1e-3, g); },
   betaLaw(1.0, 1e-3), nullptr},
  {"Beta(3, 0.002)", heavyTailSampleSize,
   [](Generator* g) { return Random::devBeta(3, 2e-3, g); },
   betaLaw(3.0, 2e-3), nullptr},
  {"Beta(0.001, 1)", heavyTailSampleSize,
   [](Generator* g) { return Random::devBeta(1e-3, 1, g); },
   betaLaw(1e-3, 1.0), nullptr},
  // A tiny shape beside an ordinary one: v far below 0, where the bound
  // is formed from q + p e^v (all but a 1e-300 of the mass sits at 1).
  {"Beta(2, 1e-300)", extremeSampleSize,
   [](Generator* g) { return Random::devBeta(2, 1e-300, g); },
   betaLaw(2.0, 1e-300), nullptr},
  // Huge shapes, standardised: N(0, 1) to within 1e-16.
  {"Beta(1e16, 1e16)",
   extremeSampleSize,
   [](Generator* g) {
     return (Random::devBeta(1e16, 1e16, g) - 0.5) / betaSd16;
   },
   {0.0, 1.0, 3.0},
   gsl_cdf_ugaussian_P},
  {"Beta(1e24, 1e24)",
   extremeSampleSize,
   [](Generator* g) {
     return (Random::devBeta(1e24, 1e24, g) - 0.5) / betaSd24;
   },
   {0.0, 1.0, 3.0},
   gsl_cdf_ugaussian_P},
  // v below 1e-3: the bound from its series (the draws are 30 ulps to
  // the standard deviation, too coarse for the cdf)
  {"Beta(1e28, 1e28)",
   extremeSampleSize,
   [](Generator* g) {
     return (Random::devBeta(1e28, 1e28, g) - 0.5) / betaSd28;
   },
   {0.0, 1.0, 3.0},
   nullptr},
  {"Gamma(1e16)", extremeSampleSize,
   [](Generator* g) { return (Random::devGamma(1e16, g) - 1e16) / 1e8; },
   standardGammaLaw(1e16), gsl_cdf_ugaussian_P},
  {"Gamma(1e20)", extremeSampleSize,
   [](Generator* g) { return (Random::devGamma(1e20, g) - 1e20) / 1e10; },
   standardGammaLaw(1e20), gsl_cdf_ugaussian_P},
  {"Gamma(1e28)", extremeSampleSize,
   [](Generator* g) { return (Random::devGamma(1e28, g) - 1e28) / 1e14; },
   standardGammaLaw(1e28), gsl_cdf_ugaussian_P},
  {"Gamma(0.001)", extremeSampleSize,
   [](Generator* g) { return Random::devGamma(1e-3, g); }, gammaLaw(1e-3),
   nullptr},
  // Student t on either side of the change of the rectangle's set-up at
  // 1e6, and towards the normal.
  {"t, nu = 1e6", extremeSampleSize,
   [](Generator* g) { return Random::devT(1e6, g); }, tLaw(1e6),
   [](double x) { return gsl_cdf_tdist_P(x, 1e6); }},
  {"t, nu = 2e6", extremeSampleSize,
   [](Generator* g) { return Random::devT(2e6, g); }, tLaw(2e6),
   [](double x) { return gsl_cdf_tdist_P(x, 2e6); }},
  {"t, nu = 1e10", extremeSampleSize,
   [](Generator* g) { return Random::devT(1e10, g); }, tLaw(1e10),
   gsl_cdf_ugaussian_P},
  {"t, nu = 1e15", extremeSampleSize,
   [](Generator* g) { return Random::devT(1e15, g); }, tLaw(1e15),
   gsl_cdf_ugaussian_P},
  {"t, nu = 1e16", extremeSampleSize,
   [](Generator* g) { return Random::devT(1e16, g); }, tLaw(1e16),
   gsl_cdf_ugaussian_P},
  {"t, nu = 1e17", extremeSampleSize,
   [](Generator* g) { return Random::devT(1e17, g); }, tLaw(1e17),
   gsl_cdf_ugaussian_P},
  {"t, nu = 1e300", extremeSampleSize,
   [](Generator* g) { return Random::devT(1e300, g); }, tLaw(1e300),
   gsl_cdf_ugaussian_P},
  {"t, nu = max double", extremeSampleSize,
   [](Generator* g) {
     return Random::devT(std::numeric_limits<double>::max(), g);
   },
   tLaw(1e300), gsl_cdf_ugaussian_P},
  {"t, nu = inf", extremeSampleSize,
   [](Generator* g) { return Random::devT(kInf, g); }, tLaw(kInf),
   gsl_cdf_ugaussian_P},
};

// Shapes whose sum overflows: the law is the point a/(a + b) to double
// precision (a NaN was drawn before).
TEST(RandomBeta, OverflowingSumDrawsThePoint)
{
  const double big = std::numeric_limits<double>::max();
  MtGenerator g(31);
  EXPECT_EQ(0.5, Random::devBeta(big, big, &g));
  EXPECT_DOUBLE_EQ(2.0 / 3.0, Random::devBeta(big, big / 2.0, &g));
  EXPECT_DOUBLE_EQ(0.25, Random::devBeta(big / 3.0, big, &g));
}

// Beyond 1e32 the Gamma's spread is below half an ulp of its shape: every
// draw is the shape to double precision. Beyond DBL_MAX/3 the envelope's
// scale overflowed and every draw was +Inf.
TEST(RandomGamma, HugeShapesDrawTheShapeToDoublePrecision)
{
  for (double a : {1e34, 1e300, 1e308, std::numeric_limits<double>::max()}) {
    MtGenerator g(29);
    for (int i = 0; i < 1000; ++i) {
      const double x = Random::devGamma(a, &g);
      ASSERT_TRUE(std::isfinite(x)) << a;
      EXPECT_LE(std::fabs(x - a), 4e-16 * a) << a;
    }
  }
}

TEST(RandomExtremeParameters, EachLawKeepsItsMomentsAndCdf)
{
  for (const ExtremeCase& c : extremeCases) {
    MtGenerator g(71);
    // A correct deviate takes a few uniforms: a loop that never accepts
    // fails here instead of hanging.
    g.drawLimit = 100 * static_cast<std::size_t>(c.draws);
    std::vector<double> x;
    try {
      x = sample(c.draws, [&] { return c.draw(&g); });
    } catch (const std::length_error&) {
      ADD_FAILURE() << c.what << ": no deviate within the draw limit";
      continue;
    }
    const testutil::MomentZ z = testutil::momentZScores(x, c.law);
    EXPECT_LT(std::fabs(z.mean), 5.0) << c.what;
    EXPECT_LT(std::fabs(z.var), 5.0) << c.what;
    if (c.cdf) {
      EXPECT_GT(testutil::ksPValue(x, c.cdf), minPValue) << c.what;
    }
  }
}

// ------------------------------------------- permutations and subsets

int permCode(const BaseVector<int>& iv)
{
  int code = 0;
  for (int i = 0; i < iv.n; ++i)
    code = code * iv.n + iv[i];
  return code;
}

TEST(RandomPerm, AllPermutationsEquallyLikely)
{
  MtGenerator g(29);
  std::map<int, long> freq;
  BaseVector<int> iv;
  const int draws = 24000;
  for (int k = 0; k < draws; ++k) {
    Random::randomPerm(4, iv, &g, false);
    ASSERT_EQ(iv.n, 4);
    ++freq[permCode(iv)];
  }
  EXPECT_EQ(g.draws, 3u * draws);
  ASSERT_EQ(freq.size(), 24u);
  EXPECT_GT(testutil::chiSquareUniformPValue(freq), minPValue);
}

TEST(RandomPerm, PermutesTheGivenEntries)
{
  MtGenerator g(31);
  std::map<std::vector<int>, long> freq;
  BaseVector<int> iv = testutil::ints({10, 20, 30});
  for (int k = 0; k < 6000; ++k) {
    Random::randomPerm(3, iv, &g, true);
    ++freq[testutil::elems(iv)];
  }
  ASSERT_EQ(freq.size(), 6u);
  for (const auto& kv : freq) {
    std::vector<int> sorted = kv.first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{10, 20, 30}));
  }
  EXPECT_GT(testutil::chiSquareUniformPValue(freq), minPValue);
}

TEST(RandomPerm, SingleEntryDrawsNothing)
{
  SequenceGenerator g({});
  BaseVector<int> iv = testutil::ints({7, 8});
  Random::randomPerm(1, iv, &g, false);
  EXPECT_EQ(testutil::elems(iv), (std::vector<int>{0}));
  EXPECT_EQ(g.draws, 0u);
}

TEST(RandomPerm, UniformOfOneStaysInRange)
{
  SequenceGenerator g({1.0, 1.0});
  BaseVector<int> iv;
  Random::randomPerm(3, iv, &g, false);
  EXPECT_EQ(testutil::elems(iv), (std::vector<int>{0, 1, 2}));
}

class RandomSetMode : public ::testing::TestWithParam<bool>
{};

TEST_P(RandomSetMode, OrderedSubsetsEquallyLikely)
{
  const bool useGiven = GetParam();
  MtGenerator g(useGiven ? 37 : 41);
  std::map<std::vector<int>, long> freq;
  const int draws = 20000;
  for (int k = 0; k < draws; ++k) {
    BaseVector<int> iv = testutil::ints({0, 1, 2, 3, 4});
    Random::randomSet(5, 2, iv, &g, useGiven);
    std::vector<int> all = testutil::elems(iv);
    ASSERT_EQ(all.size(), useGiven ? 5u : 2u);
    if (useGiven) {
      std::vector<int> sorted = all;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4}));
    }
    ++freq[std::vector<int>(all.begin(), all.begin() + 2)];
  }
  EXPECT_EQ(g.draws, 2u * draws);
  ASSERT_EQ(freq.size(), 20u);
  EXPECT_GT(testutil::chiSquareUniformPValue(freq), minPValue);
}

INSTANTIATE_TEST_SUITE_P(Modes, RandomSetMode, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Given" : "Fresh";
                         });

TEST(RandomSet, FullSubsetIsAPermutation)
{
  MtGenerator g(43);
  BaseVector<int> iv;
  Random::randomSet(5, 5, iv, &g, false);
  std::vector<int> all = testutil::elems(iv);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RandomSet, UniformOfOneStaysInRange)
{
  // j = 0: e = 3 -> 2; j = 1: e = 1 + 2 = 3 -> 2.
  SequenceGenerator g({1.0, 1.0});
  BaseVector<int> iv;
  Random::randomSet(3, 2, iv, &g, false);
  EXPECT_EQ(testutil::elems(iv), (std::vector<int>{2, 0}));
}

// ----------------------------------------------------------- index

TEST(RandomIndex, UniformOverTheRangeAndCappedAtHi)
{
  MtGenerator g(47);
  std::vector<long> counts(5, 0);
  for (int k = 0; k < 10000; ++k) {
    const int i = Random::devIndex(4, &g);
    ASSERT_TRUE(i >= 0 && i <= 4) << i;
    ++counts[static_cast<std::size_t>(i)];
  }
  EXPECT_GT(testutil::chiSquareUniformPValue(counts), minPValue);

  SequenceGenerator one({1.0, 0.999});
  EXPECT_EQ(Random::devIndex(4, &one), 4);
  EXPECT_EQ(Random::devIndex(0, &one), 0);
}

// ----------------------------------------------- inverse Gaussian

// P(X <= x) of the inverse Gaussian with mean mu and shape lambda; the
// second term in logs, since exp(2 lambda / mu) alone overflows for small
// means.
double invGaussCdf(double x, double mu, double lambda)
{
  if (x <= 0.0)
    return 0.0;
  const double r = std::sqrt(lambda / x);
  const double tail = gsl_cdf_ugaussian_P(-r * (x / mu + 1.0));
  return gsl_cdf_ugaussian_P(r * (x / mu - 1.0)) +
         (tail > 0.0 ? std::exp(2.0 * lambda / mu + std::log(tail)) : 0.0);
}

TEST(RandomInvGauss, GammaIsDrawnBeforeTheUniformThatPicksTheRoot)
{
  // Gamma(0.5) = 0.09 from (0.3, 0.5); mu = 2 gives z = 0.09 and the roots
  // mu/l and mu*l, the smaller one taken when u < l/(l + 1) = 0.574.
  const double l = (std::sqrt(4.09 * 0.09) + 0.09) / 2.0 + 1.0;
  SequenceGenerator low({0.3, 0.5, 0.5});
  EXPECT_NEAR(Random::devInvGauss(2.0, &low), 2.0 / l, 1e-14);
  SequenceGenerator high({0.3, 0.5, 0.9});
  EXPECT_NEAR(Random::devInvGauss(2.0, &high), 2.0 * l, 1e-14);
  EXPECT_EQ(high.draws, 3u);
}

class RandomInvGaussMean : public ::testing::TestWithParam<double>
{};

TEST_P(RandomInvGaussMean, FollowsTheInverseGaussianWithShapeFour)
{
  const double mu = GetParam();
  MtGenerator g(static_cast<unsigned long>(100 * mu) + 53);
  const auto x =
    sample(sampleSize, [&] { return Random::devInvGauss(mu, &g); });
  EXPECT_GT(
    testutil::ksPValue(x, [mu](double t) { return invGaussCdf(t, mu, 4.0); }),
    minPValue);
}

INSTANTIATE_TEST_SUITE_P(Means, RandomInvGaussMean,
                         ::testing::Values(0.3, 1.0, 5.0));

// Means whose z = G mu/2 passes sqrt(DBL_MAX) (where (4 + z) z overflowed
// and every draw was 0), down to one where few draws do.
TEST(RandomInvGauss, HugeMeansFollowTheirLaw)
{
  for (double mu : {1e150, 1e160, 1e300, std::numeric_limits<double>::max()}) {
    MtGenerator g(83);
    const auto x =
      sample(sampleSize, [&] { return Random::devInvGauss(mu, &g); });
    EXPECT_GT(testutil::ksPValue(
                x, [mu](double t) { return invGaussCdf(t, mu, 4.0); }),
              minPValue)
      << mu;
  }
}

// ---------------------------------------------- multivariate normals

typedef std::vector<double> Vals;

// Three quick-accept ratio-of-uniform normals and their pairs.
const Vals zPairs = {0.9, 0.6, 0.9, 0.7, 0.9, 0.4};
const Vals zs = {ratUnifNormal(0.9, 0.6), ratUnifNormal(0.9, 0.7),
                 ratUnifNormal(0.9, 0.4)};

// A lower triangular factor with NaN above the diagonal: nothing may
// read there.
const Vals factorL = {2.0, 0.5, -1.0, kNaN, 1.5, 0.25, kNaN, kNaN, 0.8};
const Vals mu3 = {1.0, -2.0, 0.5};

double lAt(int i, int j)
{
  return i >= j ? factorL[std::size_t(i + 3 * j)] : 0.0;
}

Vals lTimes(const Vals& z)
{
  Vals out(3, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j)
      out[i] += lAt(i, j) * z[j];
  return out;
}

// L^-1 x by forward, L^-T x by backward substitution.
Vals lSolve(Vals x, bool trans)
{
  if (!trans) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < i; ++j)
        x[i] -= lAt(i, j) * x[j];
      x[i] /= lAt(i, i);
    }
  } else {
    for (int i = 2; i >= 0; --i) {
      for (int j = i + 1; j < 3; ++j)
        x[i] -= lAt(j, i) * x[j];
      x[i] /= lAt(i, i);
    }
  }
  return x;
}

StMatrix factorWithPattern(unsigned char p)
{
  StMatrix L;
  testutil::setTo(L, 3, 3, factorL, p);
  return L;
}

TEST(RandomMultiNormal, IndependentNormalsInOrder)
{
  SequenceGenerator g(zPairs);
  StVector v(3);
  Random::devMultiNormal(v, &g);
  testutil::expectNear(testutil::elems(v), zs, 1e-15);

  g.reset();
  StVector w(3);
  const StVector mu = testutil::ownerOf<StVector>(mu3);
  Random::devMultiNormal(w, mu, &g);
  testutil::expectNear(testutil::elems(w),
                       {zs[0] + mu3[0], zs[1] + mu3[1], zs[2] + mu3[2]},
                       1e-15);
}

TEST(RandomMultiNormal, ThroughFactorReadsLowerTriangleAndKeepsPattern)
{
  for (unsigned char p :
       {testutil::normal, testutil::upper, testutil::uppNDg}) {
    SequenceGenerator g(zPairs);
    const StMatrix L = factorWithPattern(p);
    const StVector mu = testutil::ownerOf<StVector>(mu3);
    StVector v(3);
    Random::devMultiNormal(v, mu, L, &g);
    Vals want = lTimes(zs);
    for (int i = 0; i < 3; ++i)
      want[i] += mu3[i];
    testutil::expectNear(testutil::elems(v), want, 1e-14);
    EXPECT_EQ(L.strctPatt, p);
  }
}

TEST(RandomMultiNormalInv, SolvesWithFactorAndKeepsPattern)
{
  SequenceGenerator g(zPairs);
  const StMatrix L = factorWithPattern(testutil::upper);
  const StVector b = testutil::ownerOf<StVector>(mu3);
  StVector v;
  Random::devMultiNormalInv(v, b, L, &g);
  Vals inner = lSolve(mu3, false);
  for (int i = 0; i < 3; ++i)
    inner[i] += zs[i];
  testutil::expectNear(testutil::elems(v), lSolve(inner, true), 1e-14);
  EXPECT_EQ(L.strctPatt, testutil::upper);
}

// Mean and covariance of n draws, each entry within five standard errors
// of the Gaussian's.
void expectGaussianMoments(const std::vector<Vals>& xs, const Vals& mean,
                           const Vals& cov)
{
  const testutil::Moments m = testutil::moments(xs);
  const double n = static_cast<double>(xs.size());
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(m.mean[i], mean[i], 5.0 * std::sqrt(cov[i + 3 * i] / n))
      << "mean " << i;
    for (int j = 0; j < 3; ++j) {
      const double se = std::sqrt(
        (cov[i + 3 * i] * cov[j + 3 * j] + cov[i + 3 * j] * cov[i + 3 * j]) /
        n);
      EXPECT_NEAR(m.cov[i + 3 * j], cov[i + 3 * j], 5.0 * se)
        << "cov (" << i << ", " << j << ")";
    }
  }
}

std::vector<Vals> vectorSample(const std::function<void(StVector&)>& draw)
{
  std::vector<Vals> xs;
  StVector v(3);
  for (int k = 0; k < sampleSize; ++k) {
    draw(v);
    xs.push_back(testutil::elems(v));
  }
  return xs;
}

// The covariance, column by column: P^-1 (inverse) or L L'.
Vals expectedCovariance(bool inverse)
{
  Vals cov;
  for (int j = 0; j < 3; ++j) {
    Vals e(3, 0.0);
    e[j] = 1.0;
    // P^-1 e_j = L^-T L^-1 e_j
    Vals col = inverse ? lSolve(lSolve(e, false), true) : Vals(3, 0.0);
    if (!inverse)
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
          col[i] += lAt(i, k) * lAt(j, k);
    cov.insert(cov.end(), col.begin(), col.end());
  }
  return cov;
}

class RandomMultiNormalForm : public ::testing::TestWithParam<bool>
{};

// With L: N(mu, L L'); inverse: N(P^-1 b, P^-1) for P = L L'.
TEST_P(RandomMultiNormalForm, DrawsHaveTheGaussiansMeanAndCovariance)
{
  const bool inverse = GetParam();
  MtGenerator g(inverse ? 61 : 59);
  const StMatrix L = factorWithPattern(testutil::lower);
  const StVector mu = testutil::ownerOf<StVector>(mu3);
  const std::vector<Vals> xs = vectorSample([&](StVector& v) {
    if (inverse)
      Random::devMultiNormalInv(v, mu, L, &g);
    else
      Random::devMultiNormal(v, mu, L, &g);
  });
  expectGaussianMoments(xs, inverse ? lSolve(lSolve(mu3, false), true) : mu3,
                        expectedCovariance(inverse));
}

INSTANTIATE_TEST_SUITE_P(Forms, RandomMultiNormalForm, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Precision" : "Factor";
                         });

// A draw through the factor that fails: v and mu (or b) of the given
// lengths, with or without a generator.
struct PatternFailure
{
  const char* what;
  bool inverse;
  int vLen, muLen;
  bool withGenerator;
  const char* cls;
};

const PatternFailure patternFailures[] = {
  {"product with a short vector", false, 2, 2, true, "DimMismatchException"},
  {"mean of the wrong length after the product", false, 3, 2, true,
   "DimMismatchException"},
  {"solve with a short vector", true, 0, 2, true, "DimMismatchException"},
  {"no generator after the first solve", true, 0, 3, false,
   "NoGeneratorException"},
};

void drawThrough(const PatternFailure& c, const StMatrix& L)
{
  MtGenerator g(1);
  Generator* gen = c.withGenerator ? &g : nullptr;
  StVector v(c.vLen), mu(c.muLen);
  if (c.inverse)
    Random::devMultiNormalInv(v, mu, L, gen);
  else
    Random::devMultiNormal(v, mu, L, gen);
}

TEST(RandomMultiNormal, FailureLeavesTheFactorsPatternAsItWas)
{
  for (const PatternFailure& c : patternFailures)
    for (unsigned char p :
         {testutil::normal, testutil::upper, testutil::lowNDg}) {
      const StMatrix L = factorWithPattern(p);
      EXPECT_EQ(outcome([&] { drawThrough(c, L); }).cls, c.cls) << c.what;
      EXPECT_EQ(L.strctPatt, p) << c.what << ", pattern " << int(p);
    }
}

// ---------------------------------------------------------- Dirichlet

TEST(RandomDirichlet, SingleShapeGivesOneWithoutDrawing)
{
  StVector alpha = testutil::ownerOf<StVector>({2.5});
  StVector x(4);
  Random::devDirichlet(alpha, x, nullptr);
  EXPECT_EQ(testutil::elems(x), (Vals{1.0}));
}

TEST(RandomDirichlet, ComponentsSumToOneWithBetaMarginals)
{
  MtGenerator g(67);
  const Vals a = {0.5, 2.0, 3.5};
  const StVector alpha = testutil::ownerOf<StVector>(a);
  std::vector<Vals> margins(3);
  StVector x;
  for (int k = 0; k < sampleSize; ++k) {
    Random::devDirichlet(alpha, x, &g);
    ASSERT_EQ(x.n, 3);
    EXPECT_NEAR(x[0] + x[1] + x[2], 1.0, 1e-14);
    for (int i = 0; i < 3; ++i)
      margins[i].push_back(x[i]);
  }
  for (int i = 0; i < 3; ++i) {
    const double ai = a[i], rest = 6.0 - a[i];
    EXPECT_GT(testutil::ksPValue(margins[i],
                                 [ai, rest](double t) {
                                   return gsl_cdf_beta_P(t, ai, rest);
                                 }),
              minPValue)
      << "component " << i;
  }
}

TEST(RandomDirichlet, SmallShapesGiveVectorsWithBetaMarginals)
{
  // Every Gamma deviate may underflow to 0 here; the vector is formed in
  // logs then.
  const std::vector<Vals> shapes = {
    {0.002, 0.002}, {0.001, 0.001}, {0.001, 0.002, 0.003}, {0.001, 0.5}};
  for (const Vals& a : shapes) {
    MtGenerator g(73);
    const StVector alpha = testutil::ownerOf<StVector>(a);
    double total = 0.0;
    for (double ai : a)
      total += ai;
    std::vector<Vals> margins(a.size());
    StVector x;
    for (int k = 0; k < extremeSampleSize; ++k) {
      Random::devDirichlet(alpha, x, &g);
      double sum = 0.0;
      for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_TRUE(x[int(i)] >= 0.0 && x[int(i)] <= 1.0) << x[int(i)];
        sum += x[int(i)];
        margins[i].push_back(x[int(i)]);
      }
      ASSERT_NEAR(sum, 1.0, 1e-15);
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      const testutil::MomentZ z =
        testutil::momentZScores(margins[i], betaLaw(a[i], total - a[i]));
      EXPECT_LT(std::fabs(z.mean), 5.0) << "alpha_" << i << " = " << a[i];
      EXPECT_LT(std::fabs(z.var), 5.0) << "alpha_" << i << " = " << a[i];
    }
  }
}

} // namespace
