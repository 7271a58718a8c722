// The older rank-one forms L L' + α x x' of a lower Cholesky factor: the
// product form for α > 0 and the explicit rotations for α < 0, each with
// first-kind (Z' = L⁻¹R) and second-kind (W = P L) dependents, checked
// against dense products and solves; the 1 x 1 cases by hand; the refusal
// of a non-finite x; the entry checks; and the exchange slot that always
// fails.

#include "tests/support/StMatrixFixtures.h"

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/ArrayHandle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// A well-conditioned lower factor: diagonal in [1, 2], small entries below.
Dense randomLower(int n, std::mt19937& rng)
{
  Dense g(n, n);
  const Vals u = uniform(std::size_t(n) * n, rng);
  for (int j = 0; j < n; ++j) {
    g(j, j) = 1.5 + 0.5 * u[at2(j, j, n)];
    for (int i = j + 1; i < n; ++i)
      g(i, j) = u[at2(i, j, n)] / std::sqrt(double(n));
  }
  return g;
}

// L⁻¹B by forward substitution.
Dense lowerSolve(const Dense& L, const Dense& B)
{
  Dense X = B;
  for (int k = 0; k < B.n; ++k)
    for (int i = 0; i < L.m; ++i) {
      double v = X(i, k);
      for (int l = 0; l < i; ++l)
        v -= L(i, l) * X(l, k);
      X(i, k) = v / L(i, i);
    }
  return X;
}

// The lower triangle of a (zeros above).
Dense lowerPart(const StMatrix& a)
{
  Dense g(a.rows, a.cols);
  for (int j = 0; j < a.cols; ++j)
    for (int i = j; i < a.rows; ++i)
      g(i, j) = a.get(i, j);
  return g;
}

struct Call
{
  StMatrix L;
  StVector x, c;
  ArrayHandle<StMatrix*> zMats, wMats;
  ArrayHandle<double> wk, s;
  bool isSolved = false;
  int run(double alpha)
  {
    return L.cholUpdRk1_old(x, alpha, isSolved, zMats, wMats, &c, wk, s);
  }
};

ArrayHandle<StMatrix*> listOf(std::vector<StMatrix*> v)
{
  ArrayHandle<StMatrix*> h(int(v.size()));
  for (int k = 0; k < h.size; ++k)
    h[k] = v[std::size_t(k)];
  return h;
}

// --------------------------------------------------------- 1 x 1 cases

TEST(LegacyRk1Small, AlphaZeroReturnsAtOnceEvenForNonSquare)
{
  Call c;
  setTo(c.L, Dense(2, 3, 1.0));
  c.x.zeros(5);
  EXPECT_EQ(0, c.run(0.0));
  EXPECT_EQ(Vals(6, 1.0), elems(c.L));
}

TEST(LegacyRk1Small, OneByOne)
{
  struct Case
  {
    double a, x, alpha;
    int result;
    double factor;
  };
  const Case cases[] = {
    {2.0, 1.0, 0.5, 0, std::sqrt(4.0 + 0.5)},
    {3.0, 4.0, 1.0, 0, 5.0},
    {2.0, 1.0, -3.0, 0, 1.0},
    {2.0, 1.0, -4.0, 1, 2.0}, // 1 + α x²/a² = 0
    {2.0, 1.0, -9.0, 1, 2.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.alpha);
    Call c;
    setTo(c.L, Dense(1, 1, k.a), lower);
    setTo(c.x, {k.x});
    EXPECT_EQ(k.result, c.run(k.alpha));
    EXPECT_DOUBLE_EQ(k.factor, c.L.get(0, 0));
    if (k.alpha > 0) { // the scale factor r_0 = √(1 + α x²/a²)
      EXPECT_DOUBLE_EQ(std::sqrt(1.0 + k.alpha * k.x * k.x / (k.a * k.a)),
                       c.c[0]);
    }
    if (k.result == 1) {
      EXPECT_EQ(Vals{0.0}, elems(c.c));
    }
  }
}

// ------------------------------------------------------------- random

TEST(LegacyRk1Random, FactorAndBothKindsOfDependents)
{
  std::mt19937 rng(31);
  for (int n : {1, 2, 5, 9})
    for (double alpha : {0.8, -0.6})
      for (bool solved : {false, true}) {
        SCOPED_TRACE("n=" + std::to_string(n) + " alpha=" +
                     std::to_string(alpha) + (solved ? " solved" : ""));
        const Dense L = randomLower(n, rng);
        Dense xv(n, 1, uniform(std::size_t(n), rng));
        if (alpha < 0) // keep L L' + α x x' well inside the cone
          for (double& e : xv.e)
            e *= 0.5;
        const Dense Rr = randomDense(n, 3, rng); // right-hand sides
        const Dense P = randomDense(2, n, rng);
        Call c;
        setTo(c.L, L, lower);
        setTo(c.x, solved ? lowerSolve(L, xv).e : xv.e);
        c.isSolved = solved;
        // Z as an index view (packed and written back), W as an owner.
        MatOperand Z(MatLayout::listed, transposed(lowerSolve(L, Rr)), normal);
        StMatrix W;
        setTo(W, product(P, L));
        c.zMats = listOf({&Z.mat()});
        c.wMats = listOf({&W});
        ASSERT_EQ(0, c.run(alpha));

        const Dense Lt = lowerPart(c.L);
        const Dense want = combine(1.0, product(L, transposed(L)), alpha,
                                   product(xv, transposed(xv)));
        EXPECT_LT(relErr(product(Lt, transposed(Lt)).e, want.e), 1e-12);
        EXPECT_LT(relErr(Z.values().e, transposed(lowerSolve(Lt, Rr)).e),
                  1e-12);
        EXPECT_TRUE(Z.outsideIntact());
        EXPECT_LT(relErr(valuesOf(W).e, product(P, Lt).e), 1e-12);
        for (int j = 0; j < n; ++j)
          EXPECT_GT(c.L.get(j, j), 0.0);
      }
}

// x may be cVec itself, which is zeroed before x is read: the result is
// that of a private copy.
TEST(LegacyRk1Random, XAsTheScaleVector)
{
  std::mt19937 rng(23);
  for (double alpha : {0.5, -0.5}) {
    SCOPED_TRACE(alpha);
    const Dense L = randomLower(4, rng);
    const Vals xv = uniform(4, rng);
    Call a, b;
    setTo(a.L, L, lower);
    setTo(b.L, L, lower);
    setTo(a.x, xv);
    setTo(b.c, xv);
    ASSERT_EQ(0, a.run(alpha));
    ASSERT_EQ(0, b.L.cholUpdRk1_old(b.c, alpha, false, b.zMats, b.wMats, &b.c,
                                    b.wk, b.s));
    EXPECT_EQ(elems(a.L), elems(b.L));
    EXPECT_EQ(elems(a.c), elems(b.c));
  }
}

// Failures return 1 with the factor and the dependents as they were.
TEST(LegacyRk1Random, FailuresChangeNothing)
{
  std::mt19937 rng(2);
  struct Case
  {
    const char* name;
    double alpha;
    double scale; // of x
    bool nan;
  };
  const Case cases[] = {{"too strong a downdate", -1.0, 10.0, false},
                        {"NaN in x, update", 1.0, 1.0, true},
                        {"NaN in x, downdate", -1.0, 0.1, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const int n = 4;
    Call c;
    setTo(c.L, randomLower(n, rng), lower);
    Vals xv = uniform(n, rng);
    for (double& e : xv)
      e *= k.scale;
    if (k.nan)
      xv[2] = kNaN;
    setTo(c.x, xv);
    StMatrix Z, W;
    setTo(Z, randomDense(2, n, rng));
    setTo(W, randomDense(3, n, rng));
    c.zMats = listOf({&Z});
    c.wMats = listOf({&W});
    const Vals before = elems(c.L), zb = elems(Z), wb = elems(W);
    EXPECT_EQ(1, c.run(k.alpha));
    EXPECT_EQ(before, elems(c.L));
    EXPECT_EQ(zb, elems(Z));
    EXPECT_EQ(wb, elems(W));
  }
}

ArrayHandle<double> filled(int n, double v)
{
  ArrayHandle<double> h(n);
  for (int i = 0; i < n; ++i)
    h[i] = v;
  return h;
}

// A value that is not finite in x is refused before anything is written:
// the factor, both kinds of dependents, cVec, the work and sine arrays and
// x are as they were.
TEST(LegacyRk1Random, NonFiniteXChangesNothing)
{
  std::mt19937 rng(17);
  const int n = 4;
  const Dense L = randomLower(n, rng);
  const Dense Z0 = randomDense(2, n, rng), W0 = randomDense(3, n, rng);
  const Vals x0 = uniform(n, rng);
  for (double bad : {kNaN, kInf, -kInf})
    for (int at : {0, 2, n - 1})
      for (double alpha : {0.8, -0.6})
        for (bool solved : {false, true}) {
          SCOPED_TRACE(std::to_string(bad) + " at " + std::to_string(at) +
                       " alpha=" + std::to_string(alpha) +
                       (solved ? " solved" : ""));
          Call c;
          setTo(c.L, L, lower);
          Vals xv = x0;
          xv[std::size_t(at)] = bad;
          setTo(c.x, xv);
          c.isSolved = solved;
          setTo(c.c, Vals(n, 9.0));
          c.wk = filled(n, 5.0);
          c.s = filled(n, 6.0);
          StMatrix Z, W;
          setTo(Z, Z0);
          setTo(W, W0);
          c.zMats = listOf({&Z});
          c.wMats = listOf({&W});
          EXPECT_EQ(1, c.run(alpha));
          expectUnchanged(elems(c.L), L.e);
          expectUnchanged(elems(Z), Z0.e);
          expectUnchanged(elems(W), W0.e);
          expectUnchanged(elems(c.x), xv);
          expectUnchanged(elems(c.c), Vals(n, 9.0));
          expectUnchanged(Vals(c.wk.rep, c.wk.rep + c.wk.size), Vals(n, 5.0));
          expectUnchanged(Vals(c.s.rep, c.s.rep + c.s.size), Vals(n, 6.0));
        }
}

// A finite x whose update overflows the coefficients (g = 1 + α p² beyond
// DBL_MAX; at the last element no later coefficient turns NaN) leaves the
// factor and the dependents as they were.
TEST(LegacyRk1Random, OverflowingUpdateKeepsTheFactor)
{
  std::mt19937 rng(19);
  const int n = 4;
  const Dense L = randomLower(n, rng);
  const Dense Z0 = randomDense(2, n, rng);
  for (int at : {0, n - 1}) {
    SCOPED_TRACE(at);
    Call c;
    setTo(c.L, L, lower);
    Vals xv = uniform(n, rng);
    xv[std::size_t(at)] = 1e200;
    setTo(c.x, xv);
    c.isSolved = true;
    StMatrix Z;
    setTo(Z, Z0);
    c.zMats = listOf({&Z});
    EXPECT_EQ(1, c.run(0.8));
    expectUnchanged(elems(c.L), L.e);
    expectUnchanged(elems(Z), Z0.e);
  }
}

// The caller's work array serves the dependents, grown to their rows; an
// empty sine array stays empty.
TEST(LegacyRk1Random, WorkArrayGrowsForDependents)
{
  std::mt19937 rng(6);
  Call c;
  setTo(c.L, randomLower(3, rng), lower);
  setTo(c.x, uniform(3, rng));
  StMatrix W;
  setTo(W, randomDense(7, 3, rng));
  c.wMats = listOf({&W});
  ASSERT_EQ(0, c.run(0.5));
  EXPECT_EQ(7, c.wk.size);
  EXPECT_EQ(0, c.s.size);
}

// ------------------------------------------------------------ failures

struct Bad
{
  Bad()
  {
    setTo(c.L, Dense(3, 3, Vals{2, 0.1, 0.2, 0, 2, 0.3, 0, 0, 2}), lower);
    setTo(c.x, {0.1, 0.2, 0.3});
    setTo(Z, Dense(2, 3, 1.0));
  }
  // Stand-ins for the operands of c, where a view must take their place.
  int run(double alpha)
  {
    StMatrix& L = LAlt != nullptr ? *LAlt : c.L;
    return L.cholUpdRk1_old(xAlt != nullptr ? *xAlt : c.x, alpha, false,
                            c.zMats, c.wMats, cAlt != nullptr ? cAlt : &c.c,
                            c.wk, c.s);
  }
  Call c;
  StMatrix* LAlt = nullptr;
  StVector* xAlt = nullptr;
  StVector* cAlt = nullptr;
  StMatrix Z, parentM, viewM;
  StVector root, view;
  StVector& staleVec()
  {
    root.resize(4);
    view.reassign(root, Range(0, 2, 1));
    root.shrink(3);
    return view;
  }
};

TEST(LegacyRk1Failures, TableOfEntryChecks)
{
  struct Case
  {
    const char* name;
    std::function<void(Bad&)> prepare;
    std::string want; // class and text; a prefix for the unfixed sites
  };
  const Case cases[] = {
    {"not square", [](Bad& b) { setTo(b.c.L, Dense(3, 2, 1.0)); },
     emptyDimText(2842)},
    {"upper", [](Bad& b) { b.c.L.strctPatt = upper; },
     "WrongStatusException: Need lower triangular matrix" + at(2845)},
    {"x stale", [](Bad& b) { b.xAlt = &b.staleVec(); }, sizeStaleText(2846)},
    {"x length", [](Bad& b) { b.c.x.resize(2); }, emptyDimText(2848)},
    {"index view",
     [](Bad& b) {
       b.parentM.fill(5, 5, 1.0);
       b.viewM.reassign(b.parentM, listRange({0, 2, 4}), listRange({1, 2, 3}));
       b.viewM.strctPatt = lower;
       b.LAlt = &b.viewM;
     },
     "MaskObjectException: Not implemented for indexed masks!"},
    {"Z columns",
     [](Bad& b) {
       setTo(b.Z, Dense(2, 2, 1.0));
       b.c.zMats = listOf({&b.Z});
     },
     emptyDimText(2852)},
    {"W columns",
     [](Bad& b) {
       setTo(b.Z, Dense(2, 4, 1.0));
       b.c.wMats = listOf({&b.Z});
     },
     emptyDimText(2853)},
    {"wk short", [](Bad& b) { b.c.wk.changeRep(2); }, emptyDimText(2864)},
    {"s short", [](Bad& b) { b.c.s.changeRep(1); }, emptyDimText(2869)},
    {"cVec strided",
     [](Bad& b) {
       b.root.fill(7, 0.0);
       b.view.reassign(b.root, Range(0, 4, 2));
       b.cAlt = &b.view;
     },
     "MaskObjectException: cVec must be contiguous"},
    {"cVec view of another length",
     [](Bad& b) {
       b.root.fill(7, 0.0);
       b.view.reassign(b.root, Range(0, 3, 1));
       b.cAlt = &b.view;
     },
     "WrongDimensionException: cVec"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Bad b;
    k.prepare(b);
    const Vals before = elems(b.c.L), zb = elems(b.Z);
    for (double alpha : {1.0, -0.5}) {
      const std::string got = outcome([&] { b.run(alpha); });
      EXPECT_EQ(k.want, got.substr(0, k.want.size())) << got;
      EXPECT_EQ(before, elems(b.c.L));
      EXPECT_EQ(zb, elems(b.Z));
    }
  }
}

TEST(LegacyRk1Failures, ExchangeIsNotAvailable)
{
  StMatrix L;
  EXPECT_EQ("NotImplemException: NO EXTERNAL FORTRAN CODE" + at(3318),
            outcome([&] { L.cholUpdExch(0, 1, 2, nullptr); }));
}

} // namespace
