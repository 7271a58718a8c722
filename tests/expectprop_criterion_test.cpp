// Log partition functions of the sites and the criterion with its
// gradients: per-site values against numerical integration, gradients
// against central differences with the sites re-converged, agreement of the
// two forms, and the checks that come before any buffer is written.

#include "tests/support/EngineFixtures.h"

#include "support/Range.h"
#include "support/StandardException.h"

#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// Natural logarithm of 2 pi, used in the Gaussian log density below.
const double log2Pi = 1.8378770664093453;

// Location suffix of an engine exception. The numbers passed in are lines of the engine source, so
// moving code there means updating the expectations here.
std::string engineAt(int line)
{
  return "\nFile: src/mirefold/ExpectPropLinear (line " +
         std::to_string(line) + ")";
}

// Sweeps every site with the update of meth (fraction 1, a negligible
// threshold) until the largest change of a marginal is below 1e-11.
void converge(ExpectPropLinear& eng, int n, int meth)
{
  // The cap turns a run that never settles into a reported failure instead of an endless loop.
  // That failure is not fatal, so the caller goes on with the sites of the last sweep.
  for (int sweep = 0; sweep < 5000; ++sweep) {
    double largest = 0.0;
    for (int i = 0; i < n; ++i) {
      // Reset for each site, so a change reported for the previous site cannot be counted again.
      double delta = 0.0;
      eng.updateSite(i, 1e-15, 1.0, &delta, meth);
      largest = std::max(largest, delta);
    }
    if (largest < 1e-11)
      return;
  }
  ADD_FAILURE() << "sweeps did not converge";
}

// The converged sites of md (started from md's b and pi) in the chosen
// form, and the criterion there.
struct Converged
{
  Converged(const Model& start, bool degen, int meth) : s(start, degen)
  {
    // Convergence has to come before the copies below: md takes the data of start, but the b and
    // pi that the engine's updates left in s. It can then seed further runs.
    converge(*s.eng, start.n, meth);
    md = start;
    md.b = vals(s.b);
    md.pi = vals(s.pi);
  }
  double criterion(int meth)
  {
    // Level 0 asks for the value alone, so the three gradient arguments are mere placeholders.
    StMatrix gx;
    double gs = 0.0, gt = 0.0;
    return s.eng->compCritGrad(gx, gs, gt, meth, nullptr, nullptr, 0);
  }
  EngineSetup s;
  Model md;
};

// The criterion of meth with the sites re-converged for model md, started
// from the sites of `from`.
double reconverged(Model md, const Model& from, bool degen, int meth)
{
  // Starting from sites that are already converged for a nearby model keeps the number of sweeps
  // small and both shifted runs close to the same fixed point.
  md.b = from.b;
  md.pi = from.pi;
  // meth 1 is evaluated at the fixed point of the meth 0 updates; the other values converge with
  // their own update.
  Converged c(md, degen, meth == 1 ? 0 : meth);
  return c.criterion(meth);
}

// One combination of meth and form. The degenerate form appears with meth 0 and 1, as the engine
// refuses 2 and 3 there.
struct GradCase
{
  int meth;
  bool degen;
};

// Declared ahead because the test body that wraps it in a try block comes before the definition.
void runGradientCase(const GradCase gc);

class CriterionGradient : public ::testing::TestWithParam<GradCase>
{};

void expectClose(double fd, double g, const std::string& what)
{
  // The tolerance is relative for gradients above 1 in size and absolute below: g = 200 allows a
  // difference of 2e-3, g = 0.01 still allows 1e-5.
  EXPECT_LE(std::fabs(fd - g), 1e-5 * std::max(1.0, std::fabs(g)))
    << what << ": difference quotient " << fd << ", gradient " << g;
}

TEST_P(CriterionGradient, MatchesCentralDifferencesAtAFixedPoint)
{
  // Reports class name and text of an engine exception as a failure of this one case.
  try {
    runGradientCase(GetParam());
  } catch (const StandardException& e) {
    ADD_FAILURE() << StandardException::name << ": " << e.msg();
  }
}

void runGradientCase(const GradCase gc)
{
  // The degenerate case has fewer rows than columns (4 by 6), the other more (7 by 4).
  Model start = gc.degen ? makeModel(4, 6, 21) : makeModel(7, 4, 21);
  if (gc.meth >= 2)
    start.b.assign(start.n, 0.0);
  Converged at(start, gc.degen, gc.meth == 1 ? 0 : gc.meth);
  StMatrix gradX;
  double gSig = 0.0, gTau = 0.0;
  // Level 2 is needed to get the gradient for X as well as the two scalars.
  at.s.eng->compCritGrad(gradX, gSig, gTau, gc.meth, nullptr, nullptr, 2);
  const Model& md = at.md;
  const int meth = gc.meth;
  // A balance of two errors: the truncation error shrinks with h squared, while noise in the
  // criterion is divided by 2h. A noise of 1e-11 moves the quotient by 5e-7, still well under the
  // tolerance of 1e-5.
  const double h = 1e-5;

  // Both shifted models are converged again from the sites of md, so the quotient includes the
  // response of the sites to the shift. The engine's gradient has to agree with this total
  // derivative at the fixed point.
  auto central = [&](const std::function<void(Model&, double)>& shift) {
    Model up = md, down = md;
    shift(up, h);
    shift(down, -h);
    return (reconverged(up, md, gc.degen, meth) -
            reconverged(down, md, gc.degen, meth)) /
           (2.0 * h);
  };
  // The gradient is taken with respect to the precision 1/sigma^2, so the step is added there and
  // converted back: sigma^2 = 0.5 becomes 1 / (2 + d).
  expectClose(central([](Model& m, double d) {
                m.sigsq = 1.0 / (1.0 / m.sigsq + d);
              }),
              gSig, "1/sigma^2");
  expectClose(central([](Model& m, double d) { m.tau += d; }), gTau, "tau");
  // Fatal checks, because the loops below index gradX by the sizes of md.
  ASSERT_EQ(md.m, gradX.rows);
  ASSERT_EQ(md.n, gradX.cols);
  for (int j = 0; j < md.n; ++j)
    for (int i = 0; i < md.m; ++i)
      expectClose(central([&](Model& m, double d) {
                    // x is stored column by column: with M = 7, entry (2, 3) is element 3 * 7 + 2
                    // = 23.
                    m.x[std::size_t(j) * m.m + i] += d;
                  }),
                  gradX.get(i, j),
                  "X(" + std::to_string(i) + "," + std::to_string(j) + ")");
}

INSTANTIATE_TEST_SUITE_P(
  Meths, CriterionGradient,
  ::testing::Values(GradCase{0, false}, GradCase{1, false}, GradCase{2, false},
                    GradCase{3, false}, GradCase{0, true}, GradCase{1, true}),
  [](const auto& i) {
    return "meth" + std::to_string(i.param.meth) +
           (i.param.degen ? "_degenerate" : "_nonDegenerate");
  });

TEST(Criterion, SameInBothForms)
{
  const Model start = makeModel(4, 6, 33);
  Converged degen(start, true, 0);
  // Built on the sites converged in the degenerate form and not swept again, so a difference can
  // come only from how the two forms evaluate the same posterior.
  EngineSetup plain(degen.md, false);
  StMatrix gx;
  double gs = 0.0, gt = 0.0;
  for (int meth : {0, 1})
    EXPECT_NEAR(degen.criterion(meth),
                plain.eng->compCritGrad(gx, gs, gt, meth, nullptr, nullptr, 0),
                1e-10 * std::fabs(degen.criterion(meth)));
}

// --------------------------------------------------------- site log Z

// log of the tilted partition function of a Laplace site with cavity
// N(mu, sigma^2 rho), and -E|a| under the tilted distribution, by
// integration split at the kink.
struct TiltedLaplace
{
  TiltedLaplace(double sigsq, double mu, double rho, double tau)
  {
    // The cavity variance is v = sigma^2 rho, and the Laplace site is (r/2) exp(-r |a|) with r =
    // tau / sigma.
    const double sigma = std::sqrt(sigsq), r = tau / sigma, v = sigsq * rho;
    // GSL passes parameters through a void pointer and needs a plain function, so the lambda
    // captures nothing. It sees later changes of w because f keeps the address of p.
    struct P
    {
      double mu, v, r;
      int w;
    } p{mu, v, r, 0};
    gsl_function f{[](double a, void* q) {
                     const P& k = *static_cast<P*>(q);
                     const double e =
                       std::exp(-0.5 * ((a - k.mu) * (a - k.mu) / k.v +
                                        log2Pi + std::log(k.v)) -
                                k.r * std::fabs(a));
                     // w = 0 integrates the unnormalised tilted density, w = 1 the same density
                     // times |a|.
                     return (k.w == 1 ? std::fabs(a) : 1.0) * e;
                   },
                   &p};
    // The limit of 1000 given to the integrators must not exceed the size allocated here.
    gsl_integration_workspace* ws = gsl_integration_workspace_alloc(1000);
    double z[2];
    for (int w = 0; w < 2; ++w) {
      p.w = w;
      double lo = 0.0, hi = 0.0, err = 0.0;
      EXPECT_EQ(0, gsl_integration_qagil(&f, 0.0, 1e-15, 1e-12, 1000, ws, &lo,
                                         &err));
      EXPECT_EQ(0, gsl_integration_qagiu(&f, 0.0, 1e-15, 1e-12, 1000, ws, &hi,
                                         &err));
      z[w] = lo + hi;
    }
    gsl_integration_workspace_free(ws);
    // The factor r/2 was left out of the integrand and enters here. In the ratio on the next line
    // it would cancel, so it is not needed there.
    logZ = std::log(0.5 * r * z[0]);
    minusMeanAbs = -z[1] / z[0];
  }
  double logZ, minusMeanAbs;
};

TEST(SiteLogZ, MatchesIntegrationOfTheTiltedDistribution)
{
  const Model md = makeModel(6, 5, 8);
  EngineSetup s(md, false);
  StVector mean, var, logZ, exabs;
  s.eng->getMargMoments(mean, var);
  s.eng->compLogZ(mean, var, logZ, &exabs);
  for (int i = 0; i < md.n; ++i) {
    // Takes site i out of the marginal to get its cavity. In units of sigma^2 the marginal
    // precision 1/t loses pi, which gives rho = t/k with k = 1 - t pi. For t = 0.5, pi = 1, b =
    // 0.2 and mean 0.6, k is 0.5, rho is 1 and the cavity mean is (0.6 - 0.1) / 0.5 = 1.
    const double t = var[i] / md.sigsq, k = 1.0 - t * md.pi[i];
    const TiltedLaplace ref(md.sigsq, (mean[i] - t * md.b[i]) / k, t / k,
                            md.tau);
    EXPECT_NEAR(ref.logZ, logZ[i], 1e-10) << i;
    EXPECT_NEAR(ref.minusMeanAbs, exabs[i], 1e-10) << i;
  }
  StVector again;
  s.eng->compLogZ(mean, var, again, nullptr);
  // Leaving out the optional output must not change log Z, not even in the last bit.
  EXPECT_EQ(vals(logZ), vals(again));
}

// A cavity that is not a distribution (k = 1 - t pi at or below 0, or not
// a number) stops at that site; the sites before it are set.
TEST(SiteLogZ, InvalidCavityStopsAtItsSite)
{
  const Model md = makeModel(6, 5, 8);
  // k = 1 - 0.5 t with t = 2, 3 and NaN: exactly 0, below 0, not a number.
  for (double t : {2.0, 3.0, std::nan("")}) {
    EngineSetup s(md, false);
    StVector mean, var, logZ;
    s.eng->getMargMoments(mean, var);
    // Changed after the moments were computed, so the other sites keep valid cavities and site 2
    // alone fails.
    s.pi[2] = 0.5;
    var[2] = t * md.sigsq;
    try {
      s.eng->compLogZ(mean, var, logZ, nullptr);
      ADD_FAILURE() << "no exception for t = " << t;
    } catch (const NumericalException& e) {
      EXPECT_EQ("NumericalException: unspecified" + engineAt(457), e.msg());
    }
    ASSERT_EQ(md.n, logZ.n);
    // Site 1 was computed before the stop; the zeros at sites 3 and 4 show that the loop did not
    // go on past site 2.
    EXPECT_NE(0.0, logZ[1]);
    EXPECT_EQ(0.0, logZ[3]);
    EXPECT_EQ(0.0, logZ[4]);
  }
}

TEST(SiteLogZ, LengthsAreChecked)
{
  const Model md = makeModel(6, 5, 8);
  EngineSetup s(md, false);
  // Each call below gets one vector that is too short and one of the right length, so both
  // arguments are checked separately.
  StVector ok(md.n), shortV(md.n - 1), out;
  for (const auto& call : std::vector<std::function<void()>>{
         [&] { s.eng->compLogZ(shortV, ok, out, nullptr); },
         [&] { s.eng->compLogZ(ok, shortV, out, nullptr); }}) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const WrongDimensionException& e) {
      EXPECT_EQ("WrongDimensionException: unspecified" + engineAt(442),
                e.msg());
    }
  }
  EXPECT_FALSE(s.eng->valid()) << "checked before the refresh";
}

// --------------------------------------------------- buffers and checks

// A site manager of another kind than the Laplace one, with the same sites.
class OtherSites : public EPSingleSiteManager
{
public:
  // Keeps a reference and does not own the wrapped manager, which must outlive this object.
  explicit OtherSites(EPSingleSiteManager& inner) : in(inner) {}
  int size() const override { return in.size(); }
  const StVector& getSiteB() const override { return in.getSiteB(); }
  const StVector& getSitePi() const override { return in.getSitePi(); }
  void setSiteB(const StVector& v) override { in.setSiteB(v); }
  void setSiteB(double x) override { in.setSiteB(x); }
  void setSitePi(const StVector& v) override { in.setSitePi(v); }
  void setSitePi(double x) override { in.setSitePi(x); }
  void setSiteB(int i, double x) override { in.setSiteB(i, x); }
  void setSitePi(int i, double x) override { in.setSitePi(i, x); }
  bool suppFractional(int i) const override { return in.suppFractional(i); }
  double compMoments(int i, double sigsq, double mean, double var,
                     double* alpha, double* nu, double frac,
                     StVector* grad) const override
  {
    return in.compMoments(i, sigsq, mean, var, alpha, nu, frac, grad);
  }

private:
  EPSingleSiteManager& in;
};

// Caller buffers, poisoned so that any write shows.
struct Buffers
{
  Buffers(int m, int n) : resid(m), exabs(n)
  {
    // 7.0 is exactly representable, so untouched() can compare without a tolerance.
    gradX.fill(m, n, 7.0);
    resid.fill(m, 7.0);
    exabs.fill(n, 7.0);
  }
  bool untouched() const
  {
    for (const Vals& v : {vals(resid), vals(exabs)})
      for (double e : v)
        if (e != 7.0)
          return false;
    for (int j = 0; j < gradX.cols; ++j)
      for (int i = 0; i < gradX.rows; ++i)
        if (gradX.get(i, j) != 7.0)
          return false;
    return gSig == 7.0 && gTau == 7.0;
  }
  StMatrix gradX;
  StVector resid, exabs;
  double gSig = 7.0, gTau = 7.0;
};

struct Refusal
{
  const char* name;
  int meth;
  bool degen;
  bool otherSites;
  std::string cls, text;
};

// Found by GoogleTest through argument-dependent lookup, so that a failing case is printed by its
// name.
void PrintTo(const Refusal& r, std::ostream* os)
{
  *os << r.name;
}

class CriterionRefusal : public ::testing::TestWithParam<Refusal>
{};

TEST_P(CriterionRefusal, ComesBeforeAnyBufferIsWritten)
{
  const Refusal& r = GetParam();
  const Model md = makeModel(4, 6, 3);
  EngineSetup s(md, r.degen);
  // Lives on the stack, so the handle given to the engine below must not own it; hence the false.
  OtherSites other(*s.sites);
  if (r.otherSites)
    s.eng->setSites(Handle<EPSingleSiteManager>(&other, false));
  // The buffers already have the right sizes, so the refusal can come only from the case itself.
  Buffers buf(md.m, md.n);
  try {
    // Asks for the highest level with both optional buffers, which gives a premature write the
    // most places to show.
    s.eng->compCritGrad(buf.gradX, buf.gSig, buf.gTau, r.meth, &buf.resid,
                        &buf.exabs, 2);
    ADD_FAILURE() << "no exception";
  } catch (const StandardException& e) {
    // Read before another exception of the family is constructed, since that would overwrite the
    // shared name.
    EXPECT_EQ(r.cls, StandardException::name);
    EXPECT_EQ(r.text, e.msg());
  }
  EXPECT_TRUE(buf.untouched());
}

// The cases also fix the order of the checks: MethNegative has a foreign site manager too, yet the
// complaint must be about meth.
INSTANTIATE_TEST_SUITE_P(
  Cases, CriterionRefusal,
  ::testing::Values(
    Refusal{"MethTooLarge", 4, false, false, "InvalidParameterException",
            "meth" + engineAt(492)},
    Refusal{"MethNegative", -1, false, true, "InvalidParameterException",
            "meth" + engineAt(492)},
    Refusal{"OtherManager", 0, false, true, "WrongStatusException",
            "Need Laplace sites!" + engineAt(496)},
    Refusal{"ClosedFormDegenerate", 2, true, false, "NotImplemException",
            "NOT IMPLEMENTED FOR DEGEN." + engineAt(523)},
    Refusal{"ClosedForm3Degenerate", 3, true, false, "NotImplemException",
            "NOT IMPLEMENTED FOR DEGEN." + engineAt(523)}),
  [](const auto& i) { return std::string(i.param.name); });

// A caller buffer that cannot take its length (a view of another length)
// is refused before anything is written, not half-way by its resize.
TEST(Criterion, BufferViewsOfTheWrongLengthAreRefusedFirst)
{
  const Model md = makeModel(7, 4, 9);
  EngineSetup s(md, false);
  Buffers buf(md.m, md.n);
  StVector longRoot(md.m + 3), residView;
  longRoot.fill(md.m + 3, 7.0);
  // The range runs up to index M, one beyond the last index of a vector of length M, so the view
  // does not have the length that the residual needs.
  residView.reassign(longRoot, Range(0, md.m, 1));
  try {
    s.eng->compCritGrad(buf.gradX, buf.gSig, buf.gTau, 0, &residView,
                        &buf.exabs, 2);
    ADD_FAILURE() << "no exception";
  } catch (const WrongDimensionException& e) {
    // rfind with position 0 tests for a prefix, which leaves the location after the message open.
    EXPECT_EQ(0u, e.msg().rfind("View of the wrong length", 0)) << e.msg();
  }
  EXPECT_TRUE(buf.untouched());
  // A write through the view would land in the vector behind it, so that is checked too.
  for (int i = 0; i < longRoot.n; ++i)
    EXPECT_EQ(7.0, longRoot[i]);
}

// What each gradient level writes, and that own temporaries stand in for
// null buffers.
TEST(Criterion, GradientLevelsAndBuffers)
{
  const Model md = makeModel(7, 4, 9);
  for (int meth = 0; meth < 4; ++meth) {
    EngineSetup s(md, false);
    StVector u = s.u;
    // The value at level 0 without buffers is the baseline for this meth.
    const double ref = [&] {
      StMatrix gx;
      double a = 0.0, b = 0.0;
      return s.eng->compCritGrad(gx, a, b, meth, nullptr, nullptr, 0);
    }();
    for (int level = 0; level < 3; ++level) {
      // Fresh buffers for each level, so that a write from the level before cannot be mistaken for
      // one of this level.
      Buffers buf(md.m, md.n);
      // Exact equality: neither the level nor the buffers may affect the criterion.
      EXPECT_EQ(ref, s.eng->compCritGrad(buf.gradX, buf.gSig, buf.gTau, meth,
                                         &buf.resid, &buf.exabs, level));
      EXPECT_EQ(vals(u), vals(buf.resid)) << "resid ends holding u";
      // Comparing two truth values checks both directions: the scalars must change from level 1 on
      // and must keep 7.0 at level 0. X follows at level 2, and exabs is filled from level 1 on
      // for meth 0 and 1.
      EXPECT_EQ(level > 0, buf.gSig != 7.0);
      EXPECT_EQ(level > 0, buf.gTau != 7.0);
      EXPECT_EQ(level > 1, buf.gradX.get(0, 0) != 7.0);
      EXPECT_EQ(level > 0 && meth <= 1, buf.exabs[0] != 7.0);
      // The same without caller buffers.
      StMatrix gx;
      double a = 0.0, b = 0.0;
      EXPECT_EQ(ref,
                s.eng->compCritGrad(gx, a, b, meth, nullptr, nullptr, level));
      // At level 0 nothing is written, so a and b are still 0 while the buffers hold 7.0.
      if (level > 0) {
        EXPECT_EQ(buf.gSig, a);
        EXPECT_EQ(buf.gTau, b);
      }
    }
  }
}

} // namespace
