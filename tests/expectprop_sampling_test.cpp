// Posterior draws and the Gibbs steps of the EP engine: exact draws from
// their deviates against a dense square root of the posterior covariance,
// sample moments within their standard errors, the full conditional of the
// site precisions against the inverse Gaussian and Gamma cdfs, a Gibbs
// chain against numerical integration, and the refusals that come before
// any draw.

#include "tests/support/EngineFixtures.h"
#include "tests/support/SampleStats.h"
#include "tests/support/TestGenerators.h"

#include "rando/Random.h"
#include "support/StandardException.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace testutil;

const double log2Pi = 1.8378770664093453;

std::string engineAt(const std::string& msg, int line)
{
  return msg + "\nFile: src/mirefold/ExpectPropLinear (line " +
         std::to_string(line) + ")";
}

// Runs f, which must raise an exception of the family with this class name
// and a text that starts with `text` (the whole text for a fixed line).
void expectFailure(const std::function<void()>& f, const std::string& cls,
                   const std::string& text)
{
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const StandardException& e) {
    EXPECT_EQ(cls, StandardException::name);
    EXPECT_EQ(0u, e.msg().rfind(text, 0)) << e.msg();
  }
}

// A site manager that is not the Laplace one, owning its sites.
class OtherSites : public EPSingleSiteManager
{
public:
  explicit OtherSites(int n) : b(n), pi(n) { pi.fill(n, 1.0); }
  int size() const override { return b.n; }
  const StVector& getSiteB() const override { return b; }
  const StVector& getSitePi() const override { return pi; }
  void setSiteB(const StVector& v) override { b.assignInt(v); }
  void setSiteB(double x) override { b.fill(x); }
  void setSitePi(const StVector& v) override { pi.assignInt(v); }
  void setSitePi(double x) override { pi.fill(x); }
  void setSiteB(int i, double x) override { b[i] = x; }
  void setSitePi(int i, double x) override { pi[i] = x; }
  bool suppFractional(int) const override { return false; }
  double compMoments(int, double, double, double, double*, double*, double,
                     StVector*) const override
  {
    return 0.0;
  }

private:
  StVector b, pi;
};

// z_0, z_1, ...: standard normals from the deviate the engine uses.
Vals normals(unsigned long seed, int count)
{
  MtGenerator g(seed);
  Vals z(count);
  for (double& v : z)
    v = Random::devNormalRatUnif(&g);
  return z;
}

// S with S S' = A^-1 as each form draws: L'^-1 (non-degenerate) or
// diag(pi)^-1/2 (I + Y'Y)^-1/2 with Y = X diag(pi)^-1/2 (degenerate).
Vals drawRoot(const Model& md, const Dense& ref, bool degen)
{
  const int n = md.n;
  Vals S(std::size_t(n) * n, 0.0);
  if (!degen) {
    // column j of L'^-1 solves L' s = e_j, by back substitution
    for (int j = 0; j < n; ++j)
      for (int i = n - 1; i >= 0; --i) {
        double v = i == j ? 1.0 : 0.0;
        for (int l = i + 1; l < n; ++l)
          v -= ref.G[ref.at(l, i)] * S[ref.at(l, j)];
        S[ref.at(i, j)] = v / ref.G[ref.at(i, i)];
      }
    return S;
  }
  // I + Y'Y = D A D, D = diag(pi)^-1/2; its inverse root by eigenvectors.
  gsl_matrix* B = gsl_matrix_alloc(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      gsl_matrix_set(B, i, j,
                     ref.A[ref.at(i, j)] / std::sqrt(md.pi[i] * md.pi[j]));
  gsl_vector* e = gsl_vector_alloc(n);
  gsl_matrix* V = gsl_matrix_alloc(n, n);
  gsl_eigen_symmv_workspace* ws = gsl_eigen_symmv_alloc(n);
  gsl_eigen_symmv(B, e, V, ws);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double v = 0.0;
      for (int k = 0; k < n; ++k)
        v += gsl_matrix_get(V, i, k) * gsl_matrix_get(V, j, k) /
             std::sqrt(gsl_vector_get(e, k));
      S[ref.at(i, j)] = v / std::sqrt(md.pi[i]);
    }
  gsl_eigen_symmv_free(ws);
  gsl_matrix_free(V);
  gsl_vector_free(e);
  gsl_matrix_free(B);
  return S;
}

// Columns mu + sigma S z_c, z_c the deviates N c ... N c + N - 1 of a
// generator seeded with seed.
Vals expectedDraws(const Model& md, const Dense& ref, bool degen,
                   unsigned long seed, int k)
{
  const int n = md.n;
  const Vals z = normals(seed, n * k);
  const Vals S = drawRoot(md, ref, degen);
  const double sigma = std::sqrt(md.sigsq);
  Vals want(std::size_t(n) * k);
  for (int c = 0; c < k; ++c)
    for (int i = 0; i < n; ++i) {
      double v = ref.mean[i];
      for (int l = 0; l < n; ++l)
        v += sigma * S[ref.at(i, l)] * z[std::size_t(c) * n + l];
      want[std::size_t(c) * n + i] = v;
    }
  return want;
}

class Sampling : public BothForms
{
protected:
  Sampling() : BothForms(21) {}
};

// Column c is mu + sigma S z_c with z_c the deviates N c ... N c + N - 1,
// whatever the output held before (here a square lower-pattern matrix).
TEST_P(Sampling, ColumnsAreTheMeanPlusTheRootTimesConsecutiveDeviates)
{
  const int n = md.n, k = n;
  Handle<Generator> gen(new MtGenerator(5));
  StMatrix out;
  out.fill(n, n, 9.0);
  out.setStrctPatt(MatStrct::lower);
  s.eng->sample(k, out, gen);
  ASSERT_EQ(n, out.rows);
  ASSERT_EQ(k, out.cols);
  EXPECT_EQ(MatStrct::normal, out.getStrctPatt());

  EXPECT_LT(scaledErr(vals(out), expectedDraws(md, ref, GetParam(), 5, k)),
            1e-12);
}

// After site updates (L and gamma carried along by rank-one changes) the
// draws follow the updated sites.
TEST_P(Sampling, DrawsFollowTheSitesAfterUpdates)
{
  for (int i : {2, 5, 0})
    ASSERT_TRUE(s.eng->updateSite(i, 1e-12, 1.0, nullptr, 0));
  Model now = md;
  now.pi = vals(s.pi);
  now.b = vals(s.b);
  Handle<Generator> gen(new MtGenerator(12));
  StMatrix out;
  s.eng->sample(md.n, out, gen);
  EXPECT_LT(scaledErr(vals(out),
                      expectedDraws(now, Dense(now), GetParam(), 12, md.n)),
            1e-12);
}

// Sample mean and covariance of 20000 draws within 4.5 standard errors of
// mu and sigma^2 A^-1, element by element.
TEST_P(Sampling, MomentsApproachTheMeanAndCovariance)
{
  const int n = md.n, k = 20000;
  Handle<Generator> gen(new MtGenerator(17));
  StMatrix out;
  s.eng->sample(k, out, gen);
  std::vector<Vals> xs(k, Vals(n));
  for (int c = 0; c < k; ++c)
    for (int i = 0; i < n; ++i)
      xs[c][i] = out.get(i, c);
  const testutil::Moments got = moments(xs);
  auto cov = [&](int i, int j) { return md.sigsq * ref.Ainv[ref.at(i, j)]; };
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    worst = std::max(worst, std::fabs(got.mean[i] - ref.mean[i]) /
                              std::sqrt(cov(i, i) / k));
    for (int j = 0; j < n; ++j) {
      const double se =
        std::sqrt((cov(i, i) * cov(j, j) + cov(i, j) * cov(i, j)) / k);
      worst =
        std::max(worst, std::fabs(got.cov[ref.at(i, j)] - cov(i, j)) / se);
    }
  }
  EXPECT_LT(worst, 4.5);
}

// A Gibbs step draws the same as one column of sample, into an owner of
// any length.
TEST_P(Sampling, CoefficientDrawIsOneSampleColumn)
{
  Handle<Generator> g1(new MtGenerator(3)), g2(new MtGenerator(3));
  StMatrix col;
  s.eng->sample(1, col, g1);
  StVector coef(3);
  s.eng->mcmcSampleA(coef, g2);
  ASSERT_EQ(md.n, coef.n);
  for (int i = 0; i < md.n; ++i)
    EXPECT_EQ(col.get(i, 0), coef[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Forms, Sampling, ::testing::Bool(),
                         [](const auto& i) {
                           return i.param ? "Degenerate" : "NonDegenerate";
                         });

// The degenerate draws keep their M eigenvalues out of wkVec1, which may
// be a caller's view of length N.
TEST(SamplingBuffers, DegenerateDrawsWithAViewAsFirstWorkVector)
{
  const Model md = makeModel(5, 8, 21);
  EngineSetup own(md, true);
  StVector storage(md.n), view;
  view.reassign(storage, RangeFull::defR);
  Handle<StVector> wk(&view, false);
  TestEngine eng(0.1, own.prior, own.sites, md.n, 1,
                 HandleZero<StMatrix>::zeroH, HandleZero<StMatrix>::zeroH,
                 HandleZero<StMatrix>::zeroH, wk);
  Handle<Generator> g1(new MtGenerator(8)), g2(new MtGenerator(8));
  StMatrix a, b;
  own.eng->sample(6, a, g1);
  eng.sample(6, b, g2);
  EXPECT_EQ(vals(a), vals(b));
  EXPECT_EQ(md.n, view.n);
}

// ------------------------------------------------- refusals of the draws

struct DrawRefusal
{
  const char* name;
  bool degen;
  std::function<void(EngineSetup&, StMatrix&, Handle<Generator>&)> call;
  const char* cls;
  std::string text;
};

class SampleRefusal : public ::testing::TestWithParam<DrawRefusal>
{};

// Nothing is drawn and the output is left as it was.
TEST_P(SampleRefusal, ComesBeforeAnyDraw)
{
  const DrawRefusal& r = GetParam();
  EngineSetup s(makeModel(4, 6, 2), r.degen);
  auto* mt = new MtGenerator(1);
  Handle<Generator> gen(mt);
  StMatrix out;
  out.fill(2, 3, 7.0);
  expectFailure([&] { r.call(s, out, gen); }, r.cls, r.text);
  EXPECT_EQ(0u, mt->draws);
  EXPECT_EQ(Vals(6, 7.0), vals(out));
}

// A manager with one site more than the likelihood term has columns.
void widerSites(EngineSetup& s)
{
  s.eng->getSites() = Handle<EPSingleSiteManager>(new OtherSites(s.md.n + 1));
}

INSTANTIATE_TEST_SUITE_P(
  Cases, SampleRefusal,
  ::testing::Values(
    DrawRefusal{"NoSamples", false,
                [](EngineSetup& s, StMatrix& o, Handle<Generator>& g) {
                  s.eng->sample(0, o, g);
                },
                "InvalidParameterException",
                engineAt("InvalidParameterException: unspecified", 865)},
    DrawRefusal{"NegativeCountDegenerate", true,
                [](EngineSetup& s, StMatrix& o, Handle<Generator>& g) {
                  s.eng->sample(-2, o, g);
                },
                "InvalidParameterException",
                engineAt("InvalidParameterException: unspecified", 865)},
    DrawRefusal{"SitesOfAnotherCount", false,
                [](EngineSetup& s, StMatrix& o, Handle<Generator>& g) {
                  widerSites(s);
                  s.eng->sample(2, o, g);
                },
                "InvalidParameterException",
                engineAt("InvalidParameterException: unspecified", 864)},
    DrawRefusal{"ViewOfTheWrongSize", true,
                [](EngineSetup& s, StMatrix& o, Handle<Generator>& g) {
                  StMatrix v;
                  v.reassign(o, RangeFull::defR, RangeFull::defR);
                  s.eng->sample(2, v, g);
                },
                "WrongDimensionException", "View of the wrong size"},
    DrawRefusal{"IntoTheFactor", false,
                [](EngineSetup& s, StMatrix&, Handle<Generator>& g) {
                  StMatrix& L = s.eng->getFactL();
                  const Vals before = vals(L);
                  try {
                    s.eng->sample(L.cols, L, g);
                  } catch (...) {
                    EXPECT_EQ(before, vals(L));
                    throw;
                  }
                },
                "EqualArgsException", "Output is a container of the engine"}),
  [](const auto& i) { return std::string(i.param.name); });

TEST(SamplingGenerator, EmptyGeneratorFailsAtTheFirstDeviate)
{
  EngineSetup s(makeModel(4, 6, 2), false);
  Handle<Generator> none;
  StMatrix out;
  StVector coef;
  EXPECT_THROW(s.eng->sample(2, out, none), NoGeneratorException);
  EXPECT_THROW(s.eng->mcmcSampleA(coef, none), NoGeneratorException);
}

TEST(SamplingCoefficients, OutputsTheEngineReadsAreRefused)
{
  EngineSetup s(makeModel(4, 6, 2), false);
  Handle<Generator> gen(new MtGenerator(1));
  StVector& gam = s.eng->getGamma();
  const Vals before = vals(gam);
  EXPECT_THROW(s.eng->mcmcSampleA(gam, gen), EqualArgsException);
  EXPECT_EQ(before, vals(gam));
}

TEST(SamplingCoefficients, ViewOfTheWrongLengthFailsInTheZeroing)
{
  EngineSetup s(makeModel(4, 6, 2), false);
  auto* mt = new MtGenerator(1);
  Handle<Generator> gen(mt);
  StVector storage(5), view;
  view.reassign(storage, RangeFull::defR);
  EXPECT_THROW(s.eng->mcmcSampleA(view, gen), StandardException);
  EXPECT_EQ(0u, mt->draws);
}

// --------------------------------------------- the site precisions given a

// The inverse Gaussian cdf of mean mu and shape lambda.
double invGaussCdf(double x, double mu, double lambda)
{
  const double r = std::sqrt(lambda / x);
  return gsl_cdf_ugaussian_P(r * (x / mu - 1.0)) +
         std::exp(2.0 * lambda / mu) *
           gsl_cdf_ugaussian_P(-r * (x / mu + 1.0));
}

// (M, N) = (2, 3000) degenerate: three blocks of 1000 sites with a = 0.7,
// -2.5 and 0, drawn in one call.
TEST(SitePrecisionDraws, FollowTheFullConditional)
{
  Model md = makeModel(2, 3000, 4);
  EngineSetup s(md, true);
  const double tau = md.tau, sigma = std::sqrt(md.sigsq);
  const double as[] = {0.7, -2.5, 0.0};
  StVector coef(md.n);
  for (int i = 0; i < md.n; ++i)
    coef[i] = as[i / 1000];
  Handle<Generator> gen(new MtGenerator(23));
  s.eng->mcmcSamplePi(coef, gen);

  const StVector& pi = s.sites->getSitePi();
  for (int blk = 0; blk < 3; ++blk) {
    SCOPED_TRACE(as[blk]);
    Vals x;
    for (int i = 1000 * blk; i < 1000 * (blk + 1); ++i)
      x.push_back(as[blk] == 0.0 ? 1.0 / pi[i] : pi[i]);
    const double a = std::fabs(as[blk]);
    const double p =
      a == 0.0 ? ksPValue(x,
                          [&](double v) {
                            return gsl_cdf_gamma_P(v, 0.5, 2.0 / (tau * tau));
                          })
               : ksPValue(x, [&](double v) {
                   return invGaussCdf(v, tau * sigma / a, tau * tau);
                 });
    EXPECT_GT(p, 1e-3);
  }
  EXPECT_EQ(0.0, s.sites->getSiteB().normInf());
  EXPECT_TRUE(s.eng->valid());
}

// Site by site in order: the Gamma limit where tau |a| / sigma < 1e-30
// (strictly), the inverse Gaussian elsewhere, from one sequence.
TEST(SitePrecisionDraws, BranchAndOrderPerSite)
{
  Model md = makeModel(6, 5, 4);
  EngineSetup s(md, false);
  const double tau = md.tau, sigma = std::sqrt(md.sigsq);
  const double r = sigma / tau; // |a| of x = 1
  const Vals a = {0.0, 0.8, 0.5e-30 * r, 2e-30 * r, -1.7};
  StVector coef;
  setAll(coef, a);
  std::vector<double> seq(400);
  {
    MtGenerator mt(9);
    for (double& v : seq)
      v = mt.devUniform();
  }
  Handle<Generator> gen(new SequenceGenerator(seq));
  s.eng->mcmcSamplePi(coef, gen);

  SequenceGenerator twin(seq);
  for (int i = 0; i < md.n; ++i) {
    const double x = tau * std::fabs(a[i]) / sigma;
    const double want =
      x < 1e-30 ? tau * tau / (2.0 * Random::devGamma(0.5, &twin))
                : tau * tau / 4.0 * Random::devInvGauss(4.0 / x, &twin);
    EXPECT_NEAR(want, s.sites->getSitePi()[i], 1e-13 * want) << i;
  }
  EXPECT_EQ(twin.draws, static_cast<SequenceGenerator*>(gen.p())->draws);
}

struct PiRefusal
{
  const char* name;
  std::function<void(EngineSetup&, StVector& coef)> prepare;
  const char* cls;
  std::string text;
};

class SitePrecisionRefusal : public ::testing::TestWithParam<PiRefusal>
{};

// Before any draw; the sites and the caller's second work vector (a view,
// poisoned) stay as they were.
TEST_P(SitePrecisionRefusal, ComesBeforeAnyDraw)
{
  const PiRefusal& r = GetParam();
  Model md = makeModel(4, 6, 2);
  EngineSetup s(md, false);
  StMatrix L;
  L.fill(md.n, md.n, 0.0);
  StVector gam(md.n), wk2(md.n), wk3(md.n);
  wk2.fill(md.n, 7.0);
  s.eng->provideBuffers(L, gam, wk2, wk3);
  StVector coef;
  coef.fill(md.n, 0.4);
  r.prepare(s, coef);
  auto* mt = new MtGenerator(1);
  Handle<Generator> gen(mt);
  expectFailure([&] { s.eng->mcmcSamplePi(coef, gen); }, r.cls, r.text);
  EXPECT_EQ(0u, mt->draws);
  EXPECT_EQ(Vals(md.n, 7.0), vals(wk2));
  EXPECT_EQ(md.pi, vals(s.pi));
  EXPECT_EQ(md.b, vals(s.b));
}

INSTANTIATE_TEST_SUITE_P(
  Cases, SitePrecisionRefusal,
  ::testing::Values(
    PiRefusal{"OtherManager",
              [](EngineSetup& s, StVector&) {
                s.eng->getSites() =
                  Handle<EPSingleSiteManager>(new OtherSites(s.md.n));
              },
              "WrongStatusException", engineAt("Need Laplace sites!", 975)},
    PiRefusal{"NoManager",
              [](EngineSetup& s, StVector&) {
                s.eng->getSites() = Handle<EPSingleSiteManager>();
              },
              "WrongStatusException", engineAt("Need Laplace sites!", 975)},
    PiRefusal{"ShortCoefficients",
              [](EngineSetup&, StVector& coef) { coef.remove(0, 1); },
              "WrongDimensionException", "coef"}),
  [](const auto& i) { return std::string(i.param.name); });

TEST(SitePrecisionDraws, FailedDeviateLeavesTheSites)
{
  Model md = makeModel(4, 6, 2);
  EngineSetup s(md, false);
  StVector coef;
  coef.fill(md.n, 0.4);
  Handle<Generator> none;
  EXPECT_THROW(s.eng->mcmcSamplePi(coef, none), NoGeneratorException);
  // An infinite coefficient gives the inverse Gaussian the mean 0.
  coef[3] = HUGE_VAL;
  Handle<Generator> gen(new MtGenerator(1));
  EXPECT_THROW(s.eng->mcmcSamplePi(coef, gen), InvalidParameterException);
  EXPECT_EQ(md.pi, vals(s.pi));
  EXPECT_EQ(md.b, vals(s.b));
}

// ----------------------------------------------------------- Gibbs chain

// The posterior of a single coefficient: N(u | x a, sigma^2 I) times the
// Laplace density (tau/(2 sigma)) exp(-tau |a| / sigma).
struct OneCoefficient
{
  Vals x, u;
  double sigsq, tau;
  double logDens(double a) const
  {
    double q = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
      q += (u[i] - x[i] * a) * (u[i] - x[i] * a);
    return -0.5 * q / sigsq - tau * std::fabs(a) / std::sqrt(sigsq);
  }
  // The integral of a^k times the density over the real line.
  double moment(int k) const
  {
    struct P
    {
      const OneCoefficient* m;
      int k;
    } p{this, k};
    gsl_function f{[](double a, void* q) {
                     const P& r = *static_cast<P*>(q);
                     return std::pow(a, r.k) * std::exp(r.m->logDens(a));
                   },
                   &p};
    gsl_integration_workspace* ws = gsl_integration_workspace_alloc(1000);
    double lo = 0.0, hi = 0.0, err = 0.0;
    // Split at the kink of the Laplace density.
    EXPECT_EQ(0, gsl_integration_qagil(&f, 0.0, 1e-14, 1e-12, 1000, ws, &lo,
                                       &err));
    EXPECT_EQ(0, gsl_integration_qagiu(&f, 0.0, 1e-14, 1e-12, 1000, ws, &hi,
                                       &err));
    gsl_integration_workspace_free(ws);
    return lo + hi;
  }
};

// Alternating mcmcSampleA and mcmcSamplePi on N = 1 reproduces the mean
// and variance of a, within 4 standard errors from batch means (the chain
// is correlated). The likelihood is weak, so the prior's shape matters.
TEST(GibbsChain, ReproducesThePosteriorOfOneCoefficient)
{
  const OneCoefficient oc{{0.5, 0.3}, {0.4, 0.1}, 0.7, 1.3};
  Model md{2, 1, oc.x, oc.u, oc.sigsq, oc.tau, {0.0}, {1.0}};
  EngineSetup s(md, false);
  const double z = oc.moment(0);
  const double mean = oc.moment(1) / z;
  const double var = oc.moment(2) / z - mean * mean;

  Handle<Generator> gen(new MtGenerator(31));
  StVector coef;
  const int burnIn = 100, batches = 50, perBatch = 1000;
  for (int t = 0; t < burnIn; ++t) {
    s.eng->mcmcSampleA(coef, gen);
    s.eng->mcmcSamplePi(coef, gen);
  }
  Vals bm, bv;
  for (int k = 0; k < batches; ++k) {
    double s1 = 0.0, s2 = 0.0;
    for (int t = 0; t < perBatch; ++t) {
      s.eng->mcmcSampleA(coef, gen);
      s.eng->mcmcSamplePi(coef, gen);
      s1 += coef[0];
      s2 += (coef[0] - mean) * (coef[0] - mean);
    }
    bm.push_back(s1 / perBatch);
    bv.push_back(s2 / perBatch);
  }
  EXPECT_LT(std::fabs(testutil::mean(bm) - mean),
            4.0 * std::sqrt(variance(bm) / batches));
  EXPECT_LT(std::fabs(testutil::mean(bv) - var),
            4.0 * std::sqrt(variance(bv) / batches));
}

// ------------------------------------------- adoption of given precisions

TEST(AdoptPrecisions, SetsThemWithZeroLinearPartsAndRebuilds)
{
  Model md = makeModel(4, 6, 2);
  EngineSetup s(md, true);
  Vals newpi = {0.3, 1.7, 2.2, 0.9, 4.0, 1e-3};
  StVector np;
  setAll(np, newpi);
  s.eng->mcmcInitRepres(np);
  EXPECT_EQ(newpi, vals(s.pi));
  EXPECT_EQ(Vals(md.n, 0.0), vals(s.b));
  EXPECT_TRUE(s.eng->valid());
  md.pi = newpi;
  md.b = Vals(md.n, 0.0);
  StVector m;
  s.eng->getMargMoments(m);
  EXPECT_LT(scaledErr(vals(m), Dense(md).mean), 1e-12);
}

class AdoptRefusal : public ::testing::TestWithParam<Vals>
{};

TEST_P(AdoptRefusal, NewPiAndNothingChanged)
{
  Model md = makeModel(4, 6, 2);
  EngineSetup s(md, false);
  s.eng->refresh();
  const Vals L = vals(s.eng->getFactL());
  StVector np;
  setAll(np, GetParam());
  expectFailure([&] { s.eng->mcmcInitRepres(np); },
                "InvalidParameterException", engineAt("newpi", 508));
  EXPECT_EQ(md.pi, vals(s.pi));
  EXPECT_EQ(md.b, vals(s.b));
  EXPECT_EQ(L, vals(s.eng->getFactL()));
}

INSTANTIATE_TEST_SUITE_P(Cases, AdoptRefusal,
                         ::testing::Values(Vals{1, 1, 0.0, 1, 1, 1},
                                           Vals{1, 1, 1, 1, 1, -0.5},
                                           Vals{1, NAN, 1, 1, 1, 1},
                                           Vals{1, 1, 1, INFINITY, 1, 1},
                                           Vals{1, 1, 1, 1, 1}));

// ------------------------------------------------ full conditional density

TEST(FullConditional, EqualsTheScoresLogDensity)
{
  const Model md = makeModel(7, 5, 12);
  EngineSetup s(md, false);
  const Dense ref(md);
  // At posterior draws, and at the mean below.
  StMatrix draws;
  Handle<Generator> gen(new MtGenerator(6));
  s.eng->sample(3, draws, gen);
  for (int c = 0; c < draws.cols; ++c) {
    SCOPED_TRACE(c);
    StVector coef(md.n);
    for (int i = 0; i < md.n; ++i)
      coef[i] = draws.get(i, c);
    double entropy = 0.0, logDens = 0.0, expAbs = 0.0;
    s.eng->compScores(coef, entropy, logDens, expAbs);
    EXPECT_NEAR(logDens, s.eng->mcmcEvalFullCond(coef),
                1e-12 * std::max(1.0, std::fabs(logDens)));
  }
  // At the mean: log|A|/2 - N (log sigma^2 + log 2 pi) / 2.
  StVector mu;
  setAll(mu, ref.mean);
  EXPECT_NEAR(0.5 * ref.logDetA - 0.5 * md.n * (std::log(md.sigsq) + log2Pi),
              s.eng->mcmcEvalFullCond(mu), 1e-12);
}

TEST(FullConditional, Refusals)
{
  const Model md = makeModel(4, 6, 2);
  EngineSetup nd(md, false), dg(md, true);
  StVector coef(md.n), shortCoef(md.n - 1);
  expectFailure([&] { nd.eng->mcmcEvalFullCond(shortCoef); },
                "InvalidParameterException",
                engineAt("InvalidParameterException: unspecified", 995));
  expectFailure([&] { dg.eng->mcmcEvalFullCond(coef); }, "NotImplemException",
                engineAt("NotImplemException: unspecified", 997));
  widerSites(nd);
  expectFailure([&] { nd.eng->mcmcEvalFullCond(coef); },
                "InvalidParameterException",
                engineAt("InvalidParameterException: unspecified", 994));
}

} // namespace
