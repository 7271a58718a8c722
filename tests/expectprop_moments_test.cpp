// Marginal moments, variance ranking, scores and posterior covariance of
// the EP engine, in both forms of one posterior, against a dense inverse
// and log-determinant of A formed here and numerical integration.

#include "tests/support/EngineFixtures.h"

#include "support/StandardException.h"

#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace testutil;

const double log2Pi = 1.8378770664093453;

Vals scaled(Vals v, double f)
{
  for (double& e : v)
    e *= f;
  return v;
}

// Tests compare the whole message for equality, so the number passed in must match the one the
// engine puts in its exception text.
std::string engineAt(int line)
{
  return "\nFile: src/mirefold/ExpectPropLinear (line " +
         std::to_string(line) + ")";
}

// One posterior: (M, N) = (5, 8) seen in the degenerate form or not.
class Moments : public BothForms
{
protected:
  Moments() : BothForms(11) {}
};

TEST_P(Moments, MeansAndVariancesMatchDenseInverse)
{
  // Nothing refreshes the engine before this first call, so valid() afterwards shows that asking
  // for the means rebuilt the representation.
  StVector m1, m2, v;
  s.eng->getMargMoments(m1);
  EXPECT_TRUE(s.eng->valid()) << "refreshed on demand";
  s.eng->getMargMoments(m2, v);
  Vals var(md.n);
  // The posterior covariance is sigsq * A^-1, so each marginal variance is sigsq times a diagonal
  // entry of the dense inverse.
  for (int i = 0; i < md.n; ++i)
    var[i] = md.sigsq * ref.Ainv[ref.at(i, i)];
  EXPECT_LT(scaledErr(vals(m1), ref.mean), 1e-12);
  EXPECT_LT(scaledErr(vals(m2), ref.mean), 1e-12);
  EXPECT_LT(scaledErr(vals(v), var), 1e-12);
}

TEST_P(Moments, PosteriorCovarianceMatchesDenseInverse)
{
  StMatrix cov;
  s.eng->debugGetPostCov(cov, false);
  ASSERT_EQ(md.n, cov.rows);
  ASSERT_EQ(md.n, cov.cols);
  // The comparison below covers every entry, so both triangles have to be filled and not just the
  // one a symmetric pattern would store.
  EXPECT_EQ(MatStrct::normal, cov.strctPatt);
  EXPECT_LT(scaledErr(vals(cov), scaled(ref.Ainv, md.sigsq)), 1e-12);
}

TEST_P(Moments, SkippedInverseIsScaledAWithoutRefresh)
{
  StMatrix cov;
  // With true the result is sigsq * A itself, not its inverse. That needs no factor, so the engine
  // must still be not valid afterwards.
  s.eng->debugGetPostCov(cov, true);
  EXPECT_FALSE(s.eng->valid());
  EXPECT_LT(scaledErr(vals(cov), scaled(ref.A, md.sigsq)), 1e-13);
}

// E|a - c| under N(m, v) by integration over the real line.
double expAbsByQuadrature(double m, double v, double c)
{
  struct P
  {
    double m, v, c;
  } p{m, v, c};
  // GSL takes a plain function pointer, so the lambda captures nothing and m, v and c reach it
  // through the void pointer. The normalising constant of the Gaussian sits inside the exponent.
  gsl_function f{[](double a, void* q) {
                   const P& r = *static_cast<P*>(q);
                   return std::fabs(a - r.c) *
                          std::exp(-0.5 * ((a - r.m) * (a - r.m) / r.v +
                                           log2Pi + std::log(r.v)));
                 },
                 &p};
  gsl_integration_workspace* ws = gsl_integration_workspace_alloc(1000);
  double res = 0.0, err = 0.0, lo = 0.0, hi = 0.0;
  // Split at the kink, where the integrand is not smooth.
  EXPECT_EQ(0,
            gsl_integration_qagil(&f, c, 1e-14, 1e-12, 1000, ws, &lo, &err));
  EXPECT_EQ(0,
            gsl_integration_qagiu(&f, c, 1e-14, 1e-12, 1000, ws, &hi, &err));
  res = lo + hi;
  gsl_integration_workspace_free(ws);
  return res;
}

TEST_P(Moments, ScoresMatchTheGaussianAndIntegration)
{
  // Shift 0 puts coef on the posterior mean, so q is 0 and the log density is just -T/2. The other
  // shifts move the coefficients by unequal amounts of both signs: cos(1) is about 0.54, cos(2)
  // about -0.42.
  for (double shift : {0.0, 0.4, -1.3}) {
    Vals coef(md.n);
    for (int i = 0; i < md.n; ++i)
      coef[i] = ref.mean[i] + shift * std::cos(1.0 + i);
    StVector cv;
    setAll(cv, coef);
    double entropy = 0.0, logDens = 0.0, expAbs = 0.0;
    s.eng->compScores(cv, entropy, logDens, expAbs);

    // T is log det(2 pi sigsq A^-1). Inverting A turns its log-determinant negative, and sigsq and
    // 2 pi each count once per dimension.
    const double T = md.n * (std::log(md.sigsq) + log2Pi) - ref.logDetA;
    double q = 0.0, wantAbs = 0.0;
    for (int i = 0; i < md.n; ++i) {
      for (int k = 0; k < md.n; ++k)
        q += (coef[i] - ref.mean[i]) * ref.A[ref.at(i, k)] *
             (coef[k] - ref.mean[k]);
      // The expected absolute error is a sum over coefficients, so only the marginal mean and
      // variance of each one are needed.
      wantAbs +=
        expAbsByQuadrature(ref.mean[i], md.sigsq * ref.Ainv[ref.at(i, i)],
                           coef[i]);
    }
    EXPECT_NEAR(0.5 * (md.n + T), entropy, 1e-11);
    EXPECT_NEAR(-0.5 * q / md.sigsq - 0.5 * T, logDens, 1e-11);
    EXPECT_NEAR(wantAbs, expAbs, 1e-9 * wantAbs);
  }
}

TEST_P(Moments, ScoresCheckTheCoefficientLength)
{
  StVector cv(md.n + 1);
  double x = 0.0, y = 0.0, z = 0.0;
  try {
    s.eng->compScores(cv, x, y, z);
    // Without this the test would pass when compScores accepts the wrong length.
    ADD_FAILURE() << "no exception";
  } catch (const WrongDimensionException& e) {
    EXPECT_EQ("WrongDimensionException: unspecified" + engineAt(914), e.msg());
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Moments, ::testing::Bool(), [](const auto& i) {
  return i.param ? "degenerate" : "nonDegenerate";
});

// The degenerate forms solve in vectors of their own: the shared work
// vector wkVec1 keeps what it held, and it may be an output itself (the
// degenerate draws take the means into it).
TEST(MargMomentsDegenerate, WorkVectorIsKeptAndMayBeTheOutput)
{
  const Model md = makeModel(5, 8, 11);
  const Dense ref(md);
  EngineSetup s(md, true);
  Handle<StVector> wk(new StVector());
  // wk is passed as the engine's first work vector, so the test can see what the engine does to
  // it.
  TestEngine eng(0.1, s.prior, s.sites, md.n, 1, HandleZero<StMatrix>::zeroH,
                 HandleZero<StMatrix>::zeroH, HandleZero<StMatrix>::zeroH, wk);
  ASSERT_TRUE(eng.isDegenerate());
  eng.refresh(); // the rebuild works in wkVec1
  // The fill has to come after refresh(): on a representation that is not valid, getMargMoments
  // would rebuild first and overwrite these values.
  const Vals held(md.n, 7.5);
  setAll(*wk, held);
  StVector m, v;
  eng.getMargMoments(m, v);
  EXPECT_EQ(held, vals(*wk));
  eng.getMargMoments(m);
  EXPECT_EQ(held, vals(*wk));

  Vals var(md.n);
  for (int i = 0; i < md.n; ++i)
    var[i] = md.sigsq * ref.Ainv[ref.at(i, i)];
  // From here wk is itself the output: as means beside variances, as variances, then as means
  // alone. Refilling between calls keeps an earlier result from being mistaken for a new one.
  eng.getMargMoments(*wk, v);
  EXPECT_LT(scaledErr(vals(*wk), ref.mean), 1e-12);
  setAll(*wk, held);
  eng.getMargMoments(m, *wk);
  EXPECT_LT(scaledErr(vals(*wk), var), 1e-12);
  setAll(*wk, held);
  eng.getMargMoments(*wk);
  EXPECT_LT(scaledErr(vals(*wk), ref.mean), 1e-12);
}

// ------------------------------------------------------------- ranking

TEST(MargVarRank, AddsTheSiteIndexAtEachRankPosition)
{
  const Model md = makeModel(9, 6, 5);
  const Dense ref(md);
  EngineSetup s(md, false);
  std::vector<int> order(md.n);
  std::iota(order.begin(), order.end(), 0);
  // Descending variance; the common factor sigsq is left out because it cannot change the order.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return ref.Ainv[ref.at(a, a)] > ref.Ainv[ref.at(b, b)];
  });
  // A nonzero start tells adding from overwriting. If order began 2, 0, 1, acc would begin 102,
  // 100, 101, and 104, 100, 102 after the second call.
  BaseVector<int> acc;
  acc.init(md.n, 100);
  s.eng->addMargVarRank(acc);
  for (int k = 0; k < md.n; ++k)
    EXPECT_EQ(100 + order[k], acc[k]) << k;
  s.eng->addMargVarRank(acc);
  for (int k = 0; k < md.n; ++k)
    EXPECT_EQ(100 + 2 * order[k], acc[k]) << k;
}

TEST(MargVarRank, RefusalsLeaveTheAccumulatorAlone)
{
  const Model md = makeModel(3, 6, 5);
  EngineSetup degen(md, true);
  BaseVector<int> acc;
  acc.init(md.n, 7);
  try {
    degen.eng->addMargVarRank(acc);
    ADD_FAILURE() << "no exception";
  } catch (const NotImplemException& e) {
    EXPECT_EQ("Not implemented" + engineAt(849), e.msg());
  }
  // One element too short, on an engine in the form that does support ranking, so the length check
  // is what refuses.
  BaseVector<int> shortAcc;
  shortAcc.init(md.n - 1, 7);
  EngineSetup plain(md, false);
  try {
    plain.eng->addMargVarRank(shortAcc);
    ADD_FAILURE() << "no exception";
  } catch (const WrongDimensionException& e) {
    EXPECT_EQ("WrongDimensionException: unspecified" + engineAt(845), e.msg());
  }
  // Both accumulators must still hold their initial 7s, so each refusal has to come before the
  // first addition.
  for (int k = 0; k < md.n; ++k)
    EXPECT_EQ(7, acc[k]);
  for (int k = 0; k < md.n - 1; ++k)
    EXPECT_EQ(7, shortAcc[k]);
}

} // namespace
