// The EP engine on views of caller memory, as the command drives it: the
// representation against rebuilds computed here with raw loops and LAPACK,
// the single-site update in both forms and all four rank-one branches, its
// checks, thresholds, floor and failure paths.

#include "engine/EPSingleLaplaceManager.h"
#include "engine/ExpectPropLinear.h"
#include "engine/MaskEPPrior.h"
#include "host/StandInHost.h"
#include "matrix/LapackDecl.h"
#include "matrix/MatStrct.h"
#include "support/Handle.h"
#include "support/Range.h"
#include "support/StandardException.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace testutil;

using Vec = std::vector<double>;

// ------------------------------------------------------------ test data

struct Problem
{
  int m;
  int n;
  Vec x; // column-major m x n
  Vec u;
  double sigsq;
  double tau;
  Vec b;
  Vec pi;

  double X(int i, int j) const { return x[std::size_t(j) * m + i]; }
};

// u = X a + noise with a few clearly non-zero coefficients, so that the
// tilted distributions are of every kind: near zero, and far from it.
Problem makeProblem(int m, int n, std::uint64_t seed)
{
  Problem p{m,           n,          Vec(std::size_t(m) * n), Vec(m), 0.5, 1.5,
            Vec(n, 0.0), Vec(n, 1.0)};
  Deviates dev(seed);
  for (double& v : p.x)
    v = dev.next();
  Vec a(n, 0.0);
  for (int j = 0; j < n; j += 3)
    a[j] = 2.0 * dev.next() + (j % 2 == 0 ? 1.0 : -1.0);
  for (int i = 0; i < m; ++i) {
    double s = 0.3 * dev.next();
    for (int j = 0; j < n; ++j)
      s += p.X(i, j) * a[j];
    p.u[i] = s;
  }
  return p;
}

// ---------------------------------------------- reference computations

// A = X'X + diag(pi), c = X'u + b (full, column-major).
void normalEquations(const Problem& p, const Vec& b, const Vec& pi, Vec& A,
                     Vec& c)
{
  const int n = p.n;
  A.assign(std::size_t(n) * n, 0.0);
  c.assign(n, 0.0);
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n; ++k) {
      double s = 0.0;
      for (int i = 0; i < p.m; ++i)
        s += p.X(i, j) * p.X(i, k);
      A[std::size_t(k) * n + j] = s;
    }
    A[std::size_t(j) * n + j] += pi[j];
    double s = 0.0;
    for (int i = 0; i < p.m; ++i)
      s += p.X(i, j) * p.u[i];
    c[j] = s + b[j];
  }
}

// Lower Cholesky factor of S (order d) with the upper triangle zero.
Vec cholLower(Vec S, int d)
{
  EXPECT_EQ(0, lapackDpotrf("L", d, S.data(), d));
  for (int j = 1; j < d; ++j)
    for (int i = 0; i < j; ++i)
      S[std::size_t(j) * d + i] = 0.0;
  return S;
}

// x := L^-1 x
void forwardSolve(const Vec& L, int d, Vec& x)
{
  for (int i = 0; i < d; ++i) {
    double s = x[i];
    for (int k = 0; k < i; ++k)
      s -= L[std::size_t(k) * d + i] * x[k];
    x[i] = s / L[std::size_t(i) * d + i];
  }
}

struct Repres
{
  int d;
  Vec L;
  Vec gamma;
};

// L and gamma rebuilt from the site parameters.
Repres rebuild(const Problem& p, const Vec& b, const Vec& pi, bool degen)
{
  Vec A, c;
  normalEquations(p, b, pi, A, c);
  if (!degen) {
    Repres r{p.n, cholLower(A, p.n), c};
    forwardSolve(r.L, r.d, r.gamma);
    return r;
  }
  const int m = p.m;
  Vec S(std::size_t(m) * m, 0.0);
  Vec g(m, 0.0);
  for (int i = 0; i < m; ++i) {
    for (int k = 0; k < m; ++k) {
      double s = i == k ? 1.0 : 0.0;
      for (int j = 0; j < p.n; ++j)
        s += p.X(i, j) * p.X(k, j) / pi[j];
      S[std::size_t(k) * m + i] = s;
    }
    for (int j = 0; j < p.n; ++j)
      g[i] += p.X(i, j) * c[j] / pi[j];
  }
  Repres r{m, cholLower(S, m), g};
  forwardSolve(r.L, m, r.gamma);
  return r;
}

// Marginal means and scaled variances of every coefficient, straight from
// A and c (no use of either representation).
struct Marginals
{
  Vec mean;
  Vec var;
};

Marginals marginals(const Problem& p, const Vec& b, const Vec& pi)
{
  Vec A, c;
  normalEquations(p, b, pi, A, c);
  const int n = p.n;
  const Vec L = cholLower(A, n);
  Marginals mg{c, Vec(n, 0.0)};
  forwardSolve(L, n, mg.mean);
  // mean := L^-T mean
  for (int i = n - 1; i >= 0; --i) {
    double s = mg.mean[i];
    for (int k = i + 1; k < n; ++k)
      s -= L[std::size_t(i) * n + k] * mg.mean[k];
    mg.mean[i] = s / L[std::size_t(i) * n + i];
  }
  for (int i = 0; i < n; ++i) {
    Vec e(n, 0.0);
    e[i] = 1.0;
    forwardSolve(L, n, e);
    for (double v : e)
      mg.var[i] += v * v;
  }
  return mg;
}

double relChange(double now, double before)
{
  return std::fabs(now - before) /
         std::max(std::fabs(now), std::max(std::fabs(before), 0.001));
}

// The change measure of site i from the marginals before and after.
double changeMeasure(const Marginals& before, const Marginals& after, int i,
                     double sigsq)
{
  return std::max(relChange(after.mean[i], before.mean[i]),
                  relChange(std::sqrt(sigsq * after.var[i]),
                            std::sqrt(sigsq * before.var[i])));
}

double maxAbsDiff(const Vec& a, const Vec& b)
{
  EXPECT_EQ(a.size(), b.size());
  double r = 0.0;
  for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
    r = std::max(r, std::fabs(a[k] - b[k]));
  return r;
}

// The scale of a vector for relative comparisons: at least 1.
double maxAbs(const Vec& a)
{
  double r = 1.0;
  for (double v : a)
    r = std::max(r, std::fabs(v));
  return r;
}

// -------------------------------------------------- the engine's setting

// Exposes the trace level, which nothing in the command changes.
class TracingEngine : public ExpectPropLinear
{
public:
  using ExpectPropLinear::ExpectPropLinear;
  void setVerbosity(int v) { verbosity = v; }
};

// Sites that report scripted tilted moments, for the failure paths of the
// moment computation; they view the same site vectors as a Laplace
// manager would.
class ScriptedSites : public EPSingleSiteManager
{
public:
  ScriptedSites(const StVector& bv, const StVector& piv, bool fractional)
    : fractional(fractional)
  {
    b.reassign(bv, RangeFull::defR);
    pi.reassign(piv, RangeFull::defR);
  }
  int size() const override { return b.n; }
  const StVector& getSiteB() const override { return b; }
  const StVector& getSitePi() const override { return pi; }
  void setSiteB(const StVector& v) override { b.assignInt(v); }
  void setSiteB(double x) override { b.fill(b.n, x); }
  void setSitePi(const StVector& v) override { pi.assignInt(v); }
  void setSitePi(double x) override { pi.fill(pi.n, x); }
  void setSiteB(int i, double x) override { b[i] = x; }
  void setSitePi(int i, double x) override { pi[i] = x; }
  bool suppFractional(int) const override { return fractional; }
  double compMoments(int, double, double, double, double* alpha, double* nu,
                     double, StVector*) const override
  {
    *alpha = alphaOut;
    *nu = nuOut;
    return 0.0;
  }

  double alphaOut = 0.0;
  double nuOut = 0.5;

private:
  bool fractional;
  StVector b;
  StVector pi;
};

enum class Sites { laplace, scripted, scriptedNoFrac };

// The command's arrangement: X, u, the site vectors, L, gamma and the three
// work vectors are caller arrays viewed in place; the engine gets views on
// L, gamma and the work vectors and adopts or rebuilds.
class Session
{
public:
  Session(const Problem& prob, bool degen, Sites kind = Sites::laplace)
    : p(prob), degen(degen), d(degen ? prob.m : prob.n), xData(prob.x),
      uData(prob.u), bData(prob.b), piData(prob.pi),
      lData(std::size_t(d) * d, 0.0), gData(d, 0.0), wk1Data(prob.n, 0.0),
      wk2Data(prob.n, 0.0), wk3Data(prob.n, 0.0)
  {
    X.reassign(xData.data(), p.m, p.n, p.m, nullptr);
    u.reassign(uData.data(), p.m, RangeFull::defR, nullptr, false);
    b.reassign(bData.data(), p.n, RangeFull::defR, nullptr, false);
    pi.reassign(piData.data(), p.n, RangeFull::defR, nullptr, false);
    L.reassign(lData.data(), d, d, d, nullptr);
    L.strctPatt = MatStrct::lower;
    gam.reassign(gData.data(), d, RangeFull::defR, nullptr, false);
    wk1.reassign(wk1Data.data(), p.n, RangeFull::defR, nullptr, false);
    wk2.reassign(wk2Data.data(), p.n, RangeFull::defR, nullptr, false);
    wk3.reassign(wk3Data.data(), p.n, RangeFull::defR, nullptr, false);
    prior = Handle<EPPrior>(new MaskEPPrior(X, u, p.sigsq, false));
    if (kind == Sites::laplace) {
      laplace = Handle<EPSingleLaplaceManager>(
        new EPSingleLaplaceManager(b, pi, p.tau, false));
      sites = laplace;
    } else {
      scripted = new ScriptedSites(b, pi, kind == Sites::scripted);
      sites = Handle<EPSingleSiteManager>(scripted);
    }
    eng = makeEngine(degen ? p.n : 0, 0.1, 1);
    eng->provideBuffers(L, gam, wk2, wk3);
  }

  std::unique_ptr<TracingEngine> makeEngine(int nonDegM, double initPi,
                                            int keepSites)
  {
    Handle<StVector> wk1H(&wk1, false);
    return std::make_unique<TracingEngine>(
      initPi, prior, sites, nonDegM, keepSites, HandleZero<StMatrix>::zeroH,
      HandleZero<StMatrix>::zeroH, HandleZero<StMatrix>::zeroH, wk1H);
  }

  // L, gamma, b and pi as they stand.
  struct State
  {
    Vec L, gamma, b, pi;
  };
  State state() const { return State{lData, gData, bData, piData}; }

  // Bit for bit, so that a NaN left in place counts as unchanged.
  void expectUnchanged(const State& s) const
  {
    EXPECT_TRUE(sameBits(s.L, lData));
    EXPECT_TRUE(sameBits(s.gamma, gData));
    EXPECT_TRUE(sameBits(s.b, bData));
    EXPECT_TRUE(sameBits(s.pi, piData));
  }

  // L and gamma equal a rebuild from the present site parameters, relative
  // to the largest element of each.
  void expectMatchesRebuild(double tol = 1e-10) const
  {
    const Repres r = rebuild(p, bData, piData, degen);
    EXPECT_LE(maxAbsDiff(r.L, lData), tol * maxAbs(r.L));
    EXPECT_LE(maxAbsDiff(r.gamma, gData), tol * maxAbs(r.gamma));
  }

  Marginals currentMarginals() const { return marginals(p, bData, piData); }

  Problem p;
  bool degen;
  int d;
  Vec xData, uData, bData, piData, lData, gData, wk1Data, wk2Data, wk3Data;
  StMatrix X, L;
  StVector u, b, pi, gam, wk1, wk2, wk3;
  Handle<EPPrior> prior;
  Handle<EPSingleLaplaceManager> laplace;
  ScriptedSites* scripted = nullptr;
  Handle<EPSingleSiteManager> sites;
  std::unique_ptr<TracingEngine> eng;
};

// ------------------------------------------------------ failure checks

std::string engineText(const std::string& msg, int line)
{
  return msg + "\nFile: src/mirefold/ExpectPropLinear (line " +
         std::to_string(line) + ")";
}

std::string unspecified(const std::string& cls, int line)
{
  return engineText(cls + ": unspecified", line);
}

// The call fails with an exception of class cls and exactly this text.
void expectFailure(const std::function<void()>& call, const std::string& cls,
                   const std::string& text)
{
  try {
    call();
    ADD_FAILURE() << "no exception, expected " << cls;
  } catch (const StandardException& e) {
    EXPECT_EQ(cls, StandardException::name);
    EXPECT_EQ(text, e.msg());
  }
}

// A NumericalException of the engine whose message starts with msg.
void expectNumerical(const std::function<void()>& call, const std::string& msg)
{
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const NumericalException& e) {
    EXPECT_EQ(0u,
              e.msg().rfind(msg + "\nFile: src/mirefold/ExpectPropLinear", 0))
      << e.msg();
  }
}

// ================================================================ tests

// ----------------------------------------------------------- construction

struct CtorCase
{
  int m, n, nonDegM;
  double initPi;
  int line;   // 0: accepted
  bool degen; // when accepted
};

TEST(ExpectPropConstruction, NonDegMAndInitialPrecision)
{
  // clang-format off
  const CtorCase cases[] = {
    {1, 5, -1, 0.1, 0, true},   // -1: N/2 = 2
    {2, 5, -1, 0.1, 0, false},
    {3, 5, 6, 0.1, 86, false},  // N + 1
    {3, 5, -2, 0.1, 86, false},
    {4, 4, 4, 0.1, 0, false},   // nonDegM = N = M
    {3, 5, 5, 5e-9, 89, false}, // M < N needs initPi >= 1e-8
    {3, 5, 5, 1e-8, 0, true},
    {5, 3, 0, 0.0, 0, false},
    {5, 3, 0, -0.1, 89, false},
    {3, 5, 5, -0.1, 89, false},
  };
  // clang-format on
  for (const CtorCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " nonDegM="
                                    << c.nonDegM << " initPi=" << c.initPi);
    Session s(makeProblem(c.m, c.n, 7), false);
    if (c.line == 0) {
      EXPECT_EQ(c.degen, s.makeEngine(c.nonDegM, c.initPi, 1)->isDegenerate());
    } else {
      const std::string text =
        c.line == 86 ? engineText("nonDegM", 86)
                     : unspecified("InvalidParameterException", 89);
      expectFailure([&] { s.makeEngine(c.nonDegM, c.initPi, 1); },
                    "InvalidParameterException", text);
    }
  }
}

TEST(ExpectPropConstruction, KeepSitesOrInitialSites)
{
  Problem p = makeProblem(4, 6, 3);
  p.b.assign(6, 0.4);
  p.pi.assign(6, 2.0);
  Session s(p, true);
  EXPECT_EQ(Vec(6, 0.4), s.bData); // the session's engine keeps them
  s.makeEngine(6, 0.1, 0);
  EXPECT_EQ(Vec(6, 0.0), s.bData);
  EXPECT_EQ(Vec(6, 0.1), s.piData);
}

TEST(ExpectPropConstruction, ManagerOfAnotherSizeIsRefused)
{
  Session s(makeProblem(4, 6, 3), false);
  StVector b7(7), pi7(7);
  Handle<EPSingleSiteManager> other(
    new EPSingleLaplaceManager(b7, pi7, 1.0, false));
  Handle<StVector> none;
  expectFailure(
    [&] {
      ExpectPropLinear e(0.1, s.prior, other, 0, 1,
                         HandleZero<StMatrix>::zeroH,
                         HandleZero<StMatrix>::zeroH,
                         HandleZero<StMatrix>::zeroH, none);
    },
    "InvalidParameterException", unspecified("InvalidParameterException", 83));
}

// ------------------------------------------------------- caller buffers

TEST(ExpectPropBuffers, ViewsCanBeRepointedButOwnStorageIsKept)
{
  const Problem p = makeProblem(5, 8, 11);
  Session s(p, false);
  // The session's engine already views its buffers; point them elsewhere.
  Vec L2(64, 0.0), g2(8, 0.0), w2(8, 0.0), w3(8, 0.0);
  StMatrix Lv;
  StVector gv, w2v, w3v;
  Lv.reassign(L2.data(), 8, 8, 8, nullptr);
  gv.reassign(g2.data(), 8, RangeFull::defR, nullptr, false);
  w2v.reassign(w2.data(), 8, RangeFull::defR, nullptr, false);
  w3v.reassign(w3.data(), 8, RangeFull::defR, nullptr, false);
  s.eng->provideBuffers(Lv, gv, w2v, w3v);
  s.eng->refresh();
  EXPECT_EQ(Vec(64, 0.0), s.lData);
  const Repres r = rebuild(p, p.b, p.pi, false);
  EXPECT_LE(maxAbsDiff(r.L, L2), 1e-12);
  EXPECT_LE(maxAbsDiff(r.gamma, g2), 1e-12);

  // A fresh engine that built its own factor refuses to drop it.
  auto own = s.makeEngine(0, 0.1, 1);
  own->refresh();
  expectFailure([&] { own->provideBuffers(Lv, gv, w2v, w3v); },
                "WrongStatusException",
                unspecified("WrongStatusException", 252));
}

TEST(ExpectPropBuffers, SizesFollowTheForm)
{
  const Problem p = makeProblem(3, 6, 5);
  Session s(p, true);
  Vec big(7 * 7, 0.0);
  StMatrix wrongL;
  wrongL.reassign(big.data(), 4, 3, 4, nullptr); // (d+1) x d
  StVector shortWk;
  shortWk.reassign(big.data(), 5, RangeFull::defR, nullptr, false);
  const std::string text = unspecified("WrongDimensionException", 255);
  auto fresh = s.makeEngine(6, 0.1, 1);
  expectFailure([&] { fresh->provideBuffers(wrongL, s.gam, s.wk2, s.wk3); },
                "WrongDimensionException", text);
  expectFailure([&] { fresh->provideBuffers(s.L, s.wk1, s.wk2, s.wk3); },
                "WrongDimensionException", text); // gamma of length N
  expectFailure([&] { fresh->provideBuffers(s.L, s.gam, shortWk, s.wk3); },
                "WrongDimensionException", text);
}

// --------------------------------------------------------- representation

TEST(ExpectPropRepresentation, RefreshMatchesRebuildInBothForms)
{
  Problem p = makeProblem(5, 9, 21);
  for (int j = 0; j < p.n; ++j) {
    p.pi[j] = 0.2 + 0.3 * j;
    p.b[j] = 0.1 * (j % 3) - 0.1;
  }
  for (bool degen : {false, true}) {
    SCOPED_TRACE(degen ? "degenerate" : "non-degenerate");
    Session s(p, degen);
    std::fill(s.lData.begin(), s.lData.end(), 7.0); // upper triangle too
    s.eng->refresh();
    s.expectMatchesRebuild(1e-12);
    EXPECT_EQ(MatStrct::lower, s.eng->getFactL().strctPatt);
    EXPECT_EQ(s.lData.data(), s.eng->getFactL().buff); // the caller's L
  }
}

TEST(ExpectPropRepresentation, RefreshFailures)
{
  // Non-degenerate: a zero column with pi_i = 0 makes A singular.
  Problem p = makeProblem(6, 4, 2);
  for (int i = 0; i < p.m; ++i)
    p.x[std::size_t(2) * p.m + i] = 0.0;
  p.pi[2] = 0.0;
  Session s(p, false);
  const Session::State was = s.state();
  expectFailure([&] { s.eng->refresh(); }, "NumericalException",
                unspecified("NumericalException", 121));
  // The factor is formed aside: a failed rebuild leaves L and gamma.
  s.expectUnchanged(was);

  // Degenerate: 1/pi must be finite and so must pi.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    Problem q = makeProblem(3, 6, 2);
    q.pi[4] = bad;
    Session t(q, true);
    const Session::State before = t.state();
    try {
      t.eng->refresh();
      ADD_FAILURE() << "no exception";
    } catch (const InvalidParameterException& e) {
      EXPECT_EQ(0u, e.msg().rfind("newpi\nFile: src/mirefold/ExpectPropLinear",
                                  0));
    }
    t.expectUnchanged(before);
  }
}

TEST(ExpectPropRepresentation, AdoptionAndItsChecks)
{
  const Problem p = makeProblem(4, 7, 9);
  Session s(p, true);
  Vec b(7, 0.2), pi(7, 0.5);
  StVector bv, piv;
  bv.reassign(b.data(), 7, RangeFull::defR, nullptr, false);
  piv.reassign(pi.data(), 7, RangeFull::defR, nullptr, false);

  // Both null: the sites are taken over and the representation rebuilt.
  s.eng->initRepres(bv, piv, nullptr, nullptr);
  EXPECT_EQ(b, s.bData);
  EXPECT_EQ(pi, s.piData);
  s.expectMatchesRebuild(1e-12);

  // Both given: copied as they are, consistent or not.
  Vec Ld(16, 0.0), gd{1.0, 2.0, 3.0, 4.0};
  for (int k = 0; k < 4; ++k)
    Ld[k * 5] = 2.0;
  StMatrix Lv;
  StVector gv;
  Lv.reassign(Ld.data(), 4, 4, 4, nullptr);
  gv.reassign(gd.data(), 4, RangeFull::defR, nullptr, false);
  s.eng->initRepres(bv, piv, &Lv, &gv);
  EXPECT_EQ(Ld, s.lData);
  EXPECT_EQ(gd, s.gData);
  EXPECT_EQ(MatStrct::lower, s.eng->getFactL().strctPatt);

  expectFailure([&] { s.eng->initRepres(bv, piv, &Lv, nullptr); },
                "WrongDimensionException",
                unspecified("WrongDimensionException", 755));
  expectFailure([&] { s.eng->initRepres(bv, piv, &s.L, &s.wk1); },
                "WrongDimensionException",
                unspecified("WrongDimensionException", 755));
  expectFailure([&] { s.eng->initRepres(bv, piv, nullptr, &gv); },
                "InvalidParameterException",
                unspecified("InvalidParameterException", 759));
  expectFailure([&] { s.eng->initRepres(s.gam, piv, nullptr, nullptr); },
                "WrongDimensionException",
                unspecified("WrongDimensionException", 746));
}

TEST(ExpectPropRepresentation, AdmissiblePrecisionsOnAdoption)
{
  struct Case
  {
    int m, n;
    double pi0;
    bool accepted;
  };
  // clang-format off
  const Case cases[] = {
    {3, 6, 0.0, false},  // M < N: at least 1e-8
    {3, 6, 1e-8, true},
    {6, 3, 0.0, true},   // M >= N: zero is fine
    {6, 3, -1e-3, false},
    {3, 6, -1e-3, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " pi0=" << c.pi0);
    Problem p = makeProblem(c.m, c.n, 4);
    Session s(p, false);
    Vec pi(c.n, 1.0);
    pi[1] = c.pi0;
    StVector piv;
    piv.reassign(pi.data(), c.n, RangeFull::defR, nullptr, false);
    if (c.accepted) {
      s.eng->initRepres(s.b, piv, nullptr, nullptr);
      EXPECT_EQ(pi, s.piData);
    } else {
      const Session::State before = s.state();
      expectFailure([&] { s.eng->initRepres(s.b, piv, nullptr, nullptr); },
                    "InvalidParameterException", engineText("newpi", 750));
      s.expectUnchanged(before);
    }
  }
}

TEST(ExpectPropRepresentation, PriorAndSitesOfAnotherSizeAreRefused)
{
  const Problem p = makeProblem(4, 6, 12);
  Session s(p, false);
  s.eng->refresh();
  StMatrix X5;
  X5.reassign(s.xData.data(), 4, 5, 4, nullptr);
  Handle<EPPrior> prior5(new MaskEPPrior(X5, s.u, 1.0, false));
  expectFailure([&] { s.eng->setPrior(prior5); }, "InvalidParameterException",
                unspecified("InvalidParameterException", 289));
  EXPECT_EQ(s.prior.p(), s.eng->getPrior().p());

  StVector b5(5), pi5(5);
  Handle<EPSingleSiteManager> sites5(
    new EPSingleLaplaceManager(b5, pi5, 1.0, false));
  expectFailure([&] { s.eng->setSites(sites5); }, "InvalidParameterException",
                unspecified("InvalidParameterException", 309));
  EXPECT_EQ(s.sites.p(), s.eng->getSites().p());

  // An accepted prior invalidates the representation; the next access
  // rebuilds it.
  std::fill(s.lData.begin(), s.lData.end(), 0.0);
  s.eng->setPrior(s.prior);
  s.eng->getGamma();
  s.expectMatchesRebuild(1e-12);
}

TEST(ExpectPropRepresentation, ResetRestoresTheInitialSites)
{
  const Problem p = makeProblem(5, 8, 13);
  for (bool degen : {false, true}) {
    Session s(p, degen);
    s.eng->refresh();
    for (int i = 0; i < p.n; ++i)
      s.eng->updateSite(i, 1e-10, 1.0, nullptr, 0);
    s.eng->reset();
    EXPECT_EQ(Vec(p.n, 0.0), s.bData);
    EXPECT_EQ(Vec(p.n, 0.1), s.piData);
    s.expectMatchesRebuild(1e-12);
  }
}

// ------------------------------------------------------------ site update

struct CheckCase
{
  const char* what;
  int i;
  double piThres, frac;
  int meth;
  double bSite; // b_i before the call
  Sites kind;
  const char* cls;
  std::string text;
};

TEST(ExpectPropUpdate, ArgumentChecksChangeNothing)
{
  const std::string ipe = "InvalidParameterException";
  const CheckCase cases[] = {
    {"i = N", 8, 1e-6, 1.0, 0, 0.0, Sites::laplace, "OutOfRangeException",
     unspecified("OutOfRangeException", 142)},
    {"i = -1", -1, 1e-6, 1.0, 0, 0.0, Sites::laplace, "OutOfRangeException",
     unspecified("OutOfRangeException", 142)},
    {"piThres 0", 2, 0.0, 1.0, 0, 0.0, Sites::laplace, ipe.c_str(),
     unspecified(ipe, 143)},
    {"frac 0", 2, 1e-6, 0.0, 0, 0.0, Sites::laplace, ipe.c_str(),
     engineText("frac", 145)},
    {"frac 1.5", 2, 1e-6, 1.5, 0, 0.0, Sites::laplace, ipe.c_str(),
     engineText("frac", 145)},
    {"no fractional sites", 2, 1e-6, 0.5, 0, 0.0, Sites::scriptedNoFrac,
     ipe.c_str(),
     engineText("LH factor does not support fractional updates", 147)},
    {"meth 4", 2, 1e-6, 1.0, 4, 0.0, Sites::laplace, ipe.c_str(),
     unspecified(ipe, 149)},
    {"meth -1", 2, 1e-6, 1.0, -1, 0.0, Sites::laplace, ipe.c_str(),
     unspecified(ipe, 149)},
    {"fractional closed form", 2, 1e-6, 0.5, 2, 0.0, Sites::laplace,
     "NotImplemException", unspecified("NotImplemException", 151)},
    {"closed form without Laplace sites", 2, 1e-6, 1.0, 3, 0.0,
     Sites::scripted, "WrongStatusException",
     engineText("Need Laplace sites!", 156)},
    {"meth 1 with b", 2, 1e-6, 1.0, 1, 0.3, Sites::laplace,
     "InternalException", unspecified("InternalException", 170)},
    {"meth 2 with b", 2, 1e-6, 1.0, 2, 0.3, Sites::laplace,
     "InternalException", unspecified("InternalException", 170)},
    {"meth 3 with b", 2, 1e-6, 1.0, 3, -0.3, Sites::laplace,
     "InternalException", unspecified("InternalException", 170)},
  };
  for (bool degen : {false, true}) {
    for (const CheckCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (degen ? " (degen)" : ""));
      Problem p = makeProblem(5, 8, 17);
      p.b[2] = c.bSite;
      Session s(p, degen, c.kind);
      s.eng->refresh();
      const Session::State before = s.state();
      double delta = -1.0;
      expectFailure(
        [&] { s.eng->updateSite(c.i, c.piThres, c.frac, &delta, c.meth); },
        c.cls, c.text);
      EXPECT_EQ(-1.0, delta);
      s.expectUnchanged(before);
    }
  }
}

struct BranchCase
{
  const char* what;
  bool degen;
  int meth;
  double pi0; // precision of every site before
  double tau;
  bool factorUp; // rank-one update (else downdate) of L
};

// Every changed update leaves L and gamma equal to a rebuild from the new
// sites; the change value is that of the marginals before and after.
TEST(ExpectPropUpdate, RankOneBranchesMatchRebuild)
{
  const BranchCase cases[] = {
    // Non-degenerate: L gains (pn - pi) e_i e_i'.
    {"nondeg up, closed form", false, 3, 0.01, 50.0, true},
    {"nondeg down, closed form", false, 2, 100.0, 0.5, false},
    {"nondeg up, EP", false, 0, 1e-3, 1.5, true},
    {"nondeg down, EP", false, 0, 1e3, 1.5, false},
    // Degenerate: L gains (1/pn - 1/pi) x_i x_i'.
    {"degen up, closed form", true, 3, 100.0, 0.5, true},
    {"degen down, closed form", true, 2, 0.01, 50.0, false},
    {"degen up, EP", true, 0, 1e3, 1.5, true},
    {"degen down, EP", true, 0, 1e-3, 1.5, false},
  };
  for (const BranchCase& c : cases) {
    SCOPED_TRACE(c.what);
    Problem p = makeProblem(6, 10, 31);
    p.pi.assign(p.n, c.pi0);
    p.tau = c.tau;
    Session s(p, c.degen);
    s.eng->refresh();
    for (int i = 0; i < p.n; ++i) {
      SCOPED_TRACE(i);
      const Marginals before = s.currentMarginals();
      const double pi = s.piData[i];
      double delta = -1.0;
      ASSERT_TRUE(s.eng->updateSite(i, 1e-12, 1.0, &delta, c.meth));
      const double pn = s.piData[i];
      // Which way the factor moved.
      EXPECT_EQ(c.factorUp, c.degen ? pn < pi : pn > pi);
      s.expectMatchesRebuild(1e-9);
      // EP matches the tilted moments, the closed forms report the new
      // marginal: either way the change is that of the marginal.
      const Marginals after = s.currentMarginals();
      EXPECT_NEAR(changeMeasure(before, after, i, p.sigsq), delta, 1e-9);
      if (c.meth != 0) {
        EXPECT_EQ(0.0, s.bData[i]);
      }
    }
  }
}

TEST(ExpectPropUpdate, FractionalAndAlternativeUpdatesKeepTheRepresentation)
{
  for (bool degen : {false, true}) {
    for (int meth : {0, 1}) {
      SCOPED_TRACE(testing::Message()
                   << (degen ? "degen" : "nondeg") << " meth " << meth);
      Session s(makeProblem(6, 10, 41), degen);
      s.eng->refresh();
      int changed = 0;
      for (int sweep = 0; sweep < 2; ++sweep)
        for (int i = 0; i < 10; ++i) {
          double delta = -1.0;
          if (s.eng->updateSite(i, 1e-9, 0.6, &delta, meth)) {
            ++changed;
            EXPECT_GE(delta, 0.0);
            s.expectMatchesRebuild(1e-9);
          } else {
            EXPECT_EQ(0.0, delta);
          }
        }
      EXPECT_GT(changed, 10);
    }
  }
}

// The same problem in both forms gives the same updates.
TEST(ExpectPropUpdate, BothFormsAgree)
{
  const Problem p = makeProblem(6, 10, 43);
  Session nondeg(p, false);
  Session degen(p, true);
  nondeg.eng->refresh();
  degen.eng->refresh();
  struct Step
  {
    double frac;
    int meth;
  };
  const Step steps[] = {{1.0, 0}, {1.0, 0}, {0.7, 0}, {1.0, 3}, {1.0, 2}};
  for (const Step& st : steps) {
    for (int i = 0; i < p.n; ++i) {
      SCOPED_TRACE(testing::Message() << "meth " << st.meth << " frac "
                                      << st.frac << " site " << i);
      // Methods 2 and 3 need sites without linear part.
      if (st.meth >= 2) {
        nondeg.bData[i] = degen.bData[i] = 0.0;
        nondeg.eng->refresh();
        degen.eng->refresh();
      }
      double d1 = -1.0, d2 = -2.0;
      const bool r1 = nondeg.eng->updateSite(i, 1e-8, st.frac, &d1, st.meth);
      const bool r2 = degen.eng->updateSite(i, 1e-8, st.frac, &d2, st.meth);
      EXPECT_EQ(r1, r2);
      EXPECT_NEAR(d1, d2, 1e-9);
      EXPECT_NEAR(nondeg.piData[i], degen.piData[i],
                  1e-9 * std::max(1.0, std::fabs(nondeg.piData[i])));
      EXPECT_NEAR(nondeg.bData[i], degen.bData[i],
                  1e-9 * std::max(1.0, std::fabs(nondeg.bData[i])));
    }
  }
}

TEST(ExpectPropUpdate, ThresholdBoundaryProceeds)
{
  const Problem p = makeProblem(5, 8, 47);
  for (bool degen : {false, true}) {
    SCOPED_TRACE(degen ? "degenerate" : "non-degenerate");
    const int i = 3;
    Session probe(p, degen);
    probe.eng->refresh();
    const double pi = probe.piData[i];
    ASSERT_TRUE(probe.eng->updateSite(i, 1e-300, 1.0, nullptr, 3));
    const double pn = probe.piData[i];
    // The largest threshold at which the change still counts: equal to |T|
    // (non-degenerate), or at |T| = threshold * scale (degenerate).
    double T, scale;
    if (!degen) {
      T = pn - pi;
      scale = 1.0;
    } else if (pi > pn) {
      T = 1.0 - pn / pi;
      scale = pn;
    } else {
      T = pi / pn - 1.0;
      scale = pi;
    }
    double thr = std::fabs(T) / scale;
    while (std::fabs(T) < thr * scale)
      thr = std::nextafter(thr, 0.0);
    while (!(std::fabs(T) < std::nextafter(thr, 1.0) * scale))
      thr = std::nextafter(thr, 1.0);
    if (!degen) {
      EXPECT_EQ(std::fabs(T), thr);
    }

    Session at(p, degen);
    at.eng->refresh();
    double delta = -1.0;
    EXPECT_TRUE(at.eng->updateSite(i, thr, 1.0, &delta, 3));
    EXPECT_EQ(pn, at.piData[i]);
    EXPECT_GT(delta, 0.0);

    Session above(p, degen);
    above.eng->refresh();
    const Session::State before = above.state();
    delta = -1.0;
    EXPECT_FALSE(
      above.eng->updateSite(i, std::nextafter(thr, 1.0), 1.0, &delta, 3));
    EXPECT_EQ(0.0, delta);
    above.expectUnchanged(before);
  }
}

TEST(ExpectPropUpdate, NullDeltaGivesTheSameUpdate)
{
  const Problem p = makeProblem(5, 8, 53);
  Session with(p, true), without(p, true);
  with.eng->refresh();
  without.eng->refresh();
  for (int i = 0; i < p.n; ++i) {
    double delta;
    EXPECT_EQ(with.eng->updateSite(i, 1e-9, 1.0, &delta, 0),
              without.eng->updateSite(i, 1e-9, 1.0, nullptr, 0));
  }
  without.expectUnchanged(with.state());
}

TEST(ExpectPropUpdate, ClosedFormsOnAUnitMarginal)
{
  // One coefficient with a zero column: m0 = 0, w0 = 1 when pi = 1.
  Problem p{1, 1, {0.0}, {1.0}, 1.0, 3.0, {0.0}, {1.0}};
  struct Case
  {
    int meth;
    double pn;
  };
  for (const Case& c : {Case{3, 3.0}, Case{2, (std::sqrt(45.0) - 3.0) / 2}}) {
    Session s(p, false);
    s.eng->refresh();
    double delta = -1.0;
    ASSERT_TRUE(s.eng->updateSite(0, 1e-9, 1.0, &delta, c.meth));
    EXPECT_NEAR(c.pn, s.piData[0], 1e-15);
    // Only the standard deviation moves: sqrt(1/pn) against 1.
    EXPECT_NEAR(1.0 - std::sqrt(1.0 / c.pn), delta, 1e-15);
  }
}

// The non-degenerate marginal of site i comes from the trailing block of L
// from index i on: the closed forms turn its m0 and w0 straight into the
// new precision, which must be that of the marginal from the whole system,
// at every index (the first, with the whole triangle, and the last, with
// one element, included), after updates and downdates of L at every index.
TEST(ExpectPropUpdate, MarginalFromTheTrailingBlockAtEveryIndex)
{
  struct Case
  {
    int meth;
    double pi0;
    double tau;
  };
  for (const Case& c : {Case{3, 0.01, 50.0}, Case{2, 100.0, 0.5}}) {
    SCOPED_TRACE(c.meth);
    Problem p = makeProblem(7, 13, 57);
    p.pi.assign(p.n, c.pi0);
    p.tau = c.tau;
    Session s(p, false);
    s.eng->refresh();
    for (int i : {12, 0, 6, 1, 11, 5}) {
      SCOPED_TRACE(i);
      const Marginals mg = s.currentMarginals();
      const double t = mg.mean[i] * mg.mean[i] / p.sigsq + mg.var[i];
      const double want =
        c.meth == 3
          ? c.tau / std::sqrt(t)
          : (std::sqrt(4.0 * t * c.tau * c.tau + 9.0) - 3.0) * 0.5 / t;
      ASSERT_TRUE(s.eng->updateSite(i, 1e-12, 1.0, nullptr, c.meth));
      EXPECT_NEAR(want, s.piData[i], 1e-11 * want);
      s.expectMatchesRebuild(1e-9);
    }
  }
}

// --------------------------------------------------------------- floor

TEST(ExpectPropUpdate, FloorClampsAndUsesTheRankOneMarginal)
{
  // A coefficient far from zero with little noise: its tilted distribution
  // is Gaussian, nu vanishes and so does the new precision.
  Problem p = makeProblem(6, 10, 59);
  p.sigsq = 1e-4;
  for (int k = 0; k < p.m; ++k)
    p.u[k] += 40.0 * p.X(k, 0);
  for (bool degen : {false, true}) {
    SCOPED_TRACE(degen ? "degenerate" : "non-degenerate");
    Session s(p, degen);
    s.eng->refresh();
    s.eng->setVerbosity(1);
    standin::takeOutput();
    const Marginals before = s.currentMarginals();
    double delta = -1.0;
    ASSERT_TRUE(s.eng->updateSite(0, 1e-12, 1.0, &delta, 0));
    EXPECT_EQ(1e-8, s.piData[0]);
    EXPECT_EQ("i=0: pinew fix to 0.000000\n", standin::takeOutput());
    s.expectMatchesRebuild(1e-9);
    const Marginals after = s.currentMarginals();
    EXPECT_NEAR(changeMeasure(before, after, 0, p.sigsq), delta, 1e-9);
  }
}

TEST(ExpectPropUpdate, NoFloorWhereXtXCanBeDefinite)
{
  Problem p = makeProblem(9, 4, 61);
  p.tau = 1e-12;
  Session s(p, false);
  s.eng->refresh();
  s.eng->setVerbosity(1);
  standin::takeOutput();
  ASSERT_TRUE(s.eng->updateSite(1, 1e-9, 1.0, nullptr, 3));
  EXPECT_GT(s.piData[1], 0.0);
  EXPECT_LT(s.piData[1], 1e-10);
  EXPECT_EQ("", standin::takeOutput());
  s.expectMatchesRebuild(1e-9);
}

// ------------------------------------------------------ failure paths

TEST(ExpectPropUpdate, InvalidCavityIsReportedAtEveryVerbosity)
{
  // Non-degenerate: a zero column with pi_i = 0.25 gives pi_i * w0 = 1.
  Problem p = makeProblem(6, 5, 67);
  for (int k = 0; k < p.m; ++k)
    p.x[std::size_t(2) * p.m + k] = 0.0;
  p.pi[2] = 0.25;
  Session s(p, false);
  s.eng->refresh();
  const Session::State before = s.state();
  standin::takeOutput();
  double delta = -1.0;
  EXPECT_FALSE(s.eng->updateSite(2, 1e-9, 1.0, &delta, 0));
  EXPECT_EQ("i=2: Cavity variance not positive!\n"
            "temp=0.000000,frac=1.000000,pi=0.250000,rho=4.000000\n",
            standin::takeOutput());
  EXPECT_EQ(0.0, delta);
  s.expectUnchanged(before);

  // Degenerate: an adopted factor that does not fit the sites (L = I, so
  // v'v = |x_i|^2 exceeds pi_i) gives a negative cavity variance.
  Problem q = makeProblem(3, 6, 67);
  q.pi.assign(6, 0.01);
  Session t(q, true);
  Vec I3{1, 0, 0, 0, 1, 0, 0, 0, 1}, zero3(3, 0.0);
  StMatrix Lv;
  StVector gv;
  Lv.reassign(I3.data(), 3, 3, 3, nullptr);
  gv.reassign(zero3.data(), 3, RangeFull::defR, nullptr, false);
  t.eng->initRepres(t.b, t.pi, &Lv, &gv);
  const Session::State tBefore = t.state();
  delta = -1.0;
  EXPECT_FALSE(t.eng->updateSite(1, 1e-9, 1.0, &delta, 0));
  EXPECT_EQ("i=1: Cavity variance not positive!\n", standin::takeOutput());
  EXPECT_EQ(0.0, delta);
  t.expectUnchanged(tBefore);
}

// A downdate that would leave the factored matrix indefinite (possible only
// with an adopted representation that does not fit the sites) fails before
// anything changes.
TEST(ExpectPropUpdate, FailedDowndateChangesNothing)
{
  // Non-degenerate: L is that of pi_i = 0.01 while the site says 50.
  {
    Problem p = makeProblem(6, 8, 71);
    p.tau = 0.1;
    Session s(p, false);
    Vec pi = p.pi;
    pi[4] = 0.01;
    const Repres r = rebuild(p, p.b, pi, false);
    p.pi[4] = 50.0;
    s.piData[4] = 50.0;
    Vec Ld = r.L, gd = r.gamma;
    StMatrix Lv;
    StVector gv;
    Lv.reassign(Ld.data(), 8, 8, 8, nullptr);
    gv.reassign(gd.data(), 8, RangeFull::defR, nullptr, false);
    s.eng->initRepres(s.b, s.pi, &Lv, &gv);
    const Session::State before = s.state();
    expectFailure([&] { s.eng->updateSite(4, 1e-9, 1.0, nullptr, 3); },
                  "NumericalException",
                  unspecified("NumericalException", 375));
    s.expectUnchanged(before);
    // Asked for, the change value comes first: the marginal variance after
    // the change, w0 / (1 + (pn - pi) w0), is negative exactly when the
    // downdate fails.
    double delta = -1.0;
    expectNumerical([&] { s.eng->updateSite(4, 1e-9, 1.0, &delta, 3); },
                    "Site update: non-finite value");
    EXPECT_EQ(-1.0, delta);
    s.expectUnchanged(before);
  }
  // Degenerate: L = I while pi_i = 0.01 (so v'v/pi_i is large) and a large
  // rate raises the precision.
  {
    Problem p = makeProblem(3, 6, 73);
    p.pi.assign(6, 0.01);
    p.tau = 1e3;
    for (int k = 0; k < p.m; ++k)
      p.u[k] = 3.0 * p.X(k, 1);
    Session s(p, true);
    Vec I3{1, 0, 0, 0, 1, 0, 0, 0, 1}, zero3(3, 0.0);
    StMatrix Lv;
    StVector gv;
    Lv.reassign(I3.data(), 3, 3, 3, nullptr);
    gv.reassign(zero3.data(), 3, RangeFull::defR, nullptr, false);
    s.eng->initRepres(s.b, s.pi, &Lv, &gv);
    const Session::State before = s.state();
    // Asked for, the change value comes first: with a negative marginal
    // variance it is not a number.
    double delta = -1.0;
    expectNumerical([&] { s.eng->updateSite(1, 1e-9, 1.0, &delta, 3); },
                    "Site update: non-finite value");
    EXPECT_EQ(-1.0, delta);
    s.expectUnchanged(before);
    expectFailure([&] { s.eng->updateSite(1, 1e-9, 1.0, nullptr, 3); },
                  "NumericalException",
                  unspecified("NumericalException", 334));
    s.expectUnchanged(before);
  }
}

// Unusable tilted moments or new parameters fail before anything changes,
// so that no NaN or infinity reaches L, gamma or the sites.
TEST(ExpectPropUpdate, UnusableMomentsChangeNothing)
{
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string nonFinite = "Site update: non-finite value";
  const std::string tilted = "Site update: tilted variance not positive";
  struct Case
  {
    double alpha, nu;
    const std::string& msg;
  };
  const Case cases[] = {
    {nan, 0.5, nonFinite},
    {0.1, nan, nonFinite},
    {inf, 0.5, nonFinite},
    {0.1, -inf, nonFinite},
    {DBL_MAX, 0.0, nonFinite}, // the new linear
                               // parameter overflows
    {0.1, 1e300, tilted},      // 1 - rho*nu*sigma^2 < 0
  };
  for (bool degen : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << (degen ? "degen" : "nondeg") << " alpha=" << c.alpha
                   << " nu=" << c.nu);
      Problem p = makeProblem(5, 8, 79);
      p.sigsq = 4.0;
      Session s(p, degen, Sites::scripted);
      s.eng->refresh();
      s.scripted->alphaOut = c.alpha;
      s.scripted->nuOut = c.nu;
      const Session::State before = s.state();
      double delta = -1.0;
      expectNumerical([&] { s.eng->updateSite(3, 1e-9, 1.0, &delta, 0); },
                      c.msg);
      EXPECT_EQ(-1.0, delta);
      s.expectUnchanged(before);
    }
  }
  // A closed form with an infinite rate gives an infinite precision.
  Problem p = makeProblem(5, 8, 79);
  p.tau = inf;
  Session s(p, false);
  s.eng->refresh();
  const Session::State before = s.state();
  expectNumerical([&] { s.eng->updateSite(3, 1e-9, 1.0, nullptr, 3); },
                  nonFinite);
  s.expectUnchanged(before);
}

// ------------------------------------------------------------ adoption

// Adopting the caller's own L and gamma (the engine's buffers view them)
// behaves as adopting copies of them.
TEST(ExpectPropAdoption, SelfAdoptionEqualsAdoptingACopy)
{
  const Problem p = makeProblem(6, 10, 83);
  for (bool degen : {false, true}) {
    SCOPED_TRACE(degen ? "degenerate" : "non-degenerate");
    Session self(p, degen), copy(p, degen);
    for (Session* s : {&self, &copy}) {
      s->eng->refresh();
      for (int i = 0; i < p.n; i += 2)
        s->eng->updateSite(i, 1e-9, 1.0, nullptr, 0);
    }
    // Fresh engines on the same caller arrays, as the next command call.
    self.eng = self.makeEngine(degen ? p.n : 0, 0.1, 1);
    self.eng->provideBuffers(self.L, self.gam, self.wk2, self.wk3);
    self.eng->initRepres(self.b, self.pi, &self.L, &self.gam);

    Vec Ld = copy.lData, gd = copy.gData, bd = copy.bData, pd = copy.piData;
    StMatrix Lv;
    StVector gv, bv, pv;
    Lv.reassign(Ld.data(), copy.d, copy.d, copy.d, nullptr);
    gv.reassign(gd.data(), copy.d, RangeFull::defR, nullptr, false);
    bv.reassign(bd.data(), p.n, RangeFull::defR, nullptr, false);
    pv.reassign(pd.data(), p.n, RangeFull::defR, nullptr, false);
    copy.eng = copy.makeEngine(degen ? p.n : 0, 0.1, 1);
    copy.eng->provideBuffers(copy.L, copy.gam, copy.wk2, copy.wk3);
    copy.eng->initRepres(bv, pv, &Lv, &gv);
    self.expectUnchanged(copy.state());

    for (int i = 0; i < p.n; ++i) {
      double d1 = -1.0, d2 = -2.0;
      EXPECT_EQ(self.eng->updateSite(i, 1e-9, 1.0, &d1, 0),
                copy.eng->updateSite(i, 1e-9, 1.0, &d2, 0));
      EXPECT_EQ(d1, d2);
    }
    self.expectUnchanged(copy.state());
    self.expectMatchesRebuild(1e-9);
  }
}

// ------------------------------------------------------------- traces

TEST(ExpectPropTraces, DetailedTraceOfOneUpdate)
{
  Session s(makeProblem(5, 8, 89), false);
  s.eng->refresh();
  s.eng->setVerbosity(2);
  standin::takeOutput();
  ASSERT_TRUE(s.eng->updateSite(3, 1e-9, 1.0, nullptr, 0));
  const std::string out = standin::takeOutput();
  const char* starts[] = {"i=3: pi=1.000000,b=0.000000\n",
                          "marg: mean=",
                          "cav:  mean=",
                          "beta=",
                          "pinew=",
                          "tilt: mean="};
  std::size_t pos = 0;
  for (const char* st : starts) {
    SCOPED_TRACE(st);
    ASSERT_EQ(pos, out.find(st, pos));
    pos = out.find('\n', pos) + 1;
  }
  EXPECT_EQ(out.size(), pos);
}

} // namespace
