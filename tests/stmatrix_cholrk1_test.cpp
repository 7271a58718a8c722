// Rank-one Cholesky update and downdate through the StMatrix members: the
// container checks and their texts, every operand layout, the dependents,
// and the numerical edge cases as the members present them.

#include "tests/support/StMatrixFixtures.h"

#include "matrix/CholRk1.h"
#include "matrix/IndexVector.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/ArrayHandle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace testutil;

// ------------------------------------------------------------ test data

// A random lower factor G of order n: diagonal in [1, 2], small entries
// below, so that G G' is well conditioned.
Vals randomLower(int n, std::mt19937& rng)
{
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vals g(std::size_t(n) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    g[at2(j, j, n)] = 1.5 + 0.5 * u(rng);
    for (int i = j + 1; i < n; ++i)
      g[at2(i, j, n)] = u(rng) / std::sqrt(double(n));
  }
  return g;
}

// A factor holding G in its stored triangle, as a block view of a larger
// owner (ld > n) whose other elements are NaN, so that reading or writing
// outside the triangle shows. The owner lives in `root`.
void viewFactor(StMatrix& root, StMatrix& f, const Vals& g, int n,
                unsigned char p)
{
  root.fill(n + 2, n + 1, kNaN);
  f.reassign(root, Range(0, n - 1, 1), Range(0, n - 1, 1));
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      if (p == lower)
        f.set(i, j, g[at2(i, j, n)]);
      else
        f.set(j, i, g[at2(i, j, n)]);
    }
  f.strctPatt = p;
}

// The elements of the owner outside the stored triangle of the view.
bool outsideStillNaN(const StMatrix& root, int n, unsigned char p)
{
  for (int j = 0; j < root.cols; ++j)
    for (int i = 0; i < root.rows; ++i) {
      const bool stored = i < n && j < n && (p == lower ? i >= j : i <= j);
      if (!stored && !std::isnan(root.get(i, j)))
        return false;
    }
  return true;
}

// A + a x y' for n x n A, x and y of length n.
Vals plusOuter(Vals a, const Vals& x, const Vals& y, double sign, int n, int m)
{
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < n; ++i)
      a[at2(i, j, n)] += sign * x[i] * y[j];
  return a;
}

bool diagonalPositive(const Vals& g, int n)
{
  for (int i = 0; i < n; ++i)
    if (!(g[at2(i, i, n)] > 0.0))
      return false;
  return true;
}

// --------------------------------------------------- random factors

// Order, stored triangle.
class CholRk1Random
  : public ::testing::TestWithParam<std::tuple<int, unsigned char>>
{
protected:
  static constexpr int d = 3;

  void SetUp() override
  {
    n = std::get<0>(GetParam());
    p = std::get<1>(GetParam());
    std::mt19937 rng(97 + 13 * n + p);
    g0 = randomLower(n, rng);
    viewFactor(root, f, g0, n, p);
    zMat0 = uniform(std::size_t(d) * n, rng);
    setTo(zMat, d, n, zMat0);
    zCoef = uniform(d, rng);
    setTo(z, zCoef);
    xVals = uniform(n, rng);
    wk.resize(int(CholRk1::workLength(n, d)));
  }

  // A = G G' and B = G Z' of the factor on entry.
  Vals a0() const { return mul(g0, false, g0, true, n, n, n); }
  Vals b0() const { return mul(g0, false, zMat0, true, n, n, d); }

  // The new factor reproduces `a`, its dependents solve G~ Z~' = b; the
  // diagonal is positive and nothing outside the triangle is touched.
  void expectFactorOf(const Vals& a, const Vals& b) const
  {
    const Vals g = lowerFactor(f);
    EXPECT_LT(relErr(mul(g, false, g, true, n, n, n), a), 1e-12);
    EXPECT_LT(relErr(mul(g, false, elems(zMat), true, n, n, d), b), 1e-12);
    EXPECT_TRUE(diagonalPositive(g, n));
    EXPECT_TRUE(outsideStillNaN(root, n, p));
  }

  int n = 0;
  unsigned char p = lower;
  Vals g0, zMat0, zCoef, xVals;
  StMatrix root, f, zMat;
  StVector z, c, s, wk;
};

TEST_P(CholRk1Random, UpdateAddsOuterProductAndCarriesDependents)
{
  StVector x;
  setTo(x, xVals);
  f.cholUpdRk1(x, c, s, wk, &zMat, &z);
  expectFactorOf(plusOuter(a0(), xVals, xVals, 1.0, n, n),
                 plusOuter(b0(), xVals, zCoef, 1.0, n, d));
  EXPECT_EQ(c.n, n);
  EXPECT_EQ(s.n, n);
}

TEST_P(CholRk1Random, DowndateRemovesOuterProductSolvedOrNot)
{
  // x_o = G w with |w| = 0.8: the downdated matrix stays definite.
  Vals w = xVals;
  const double norm = std::sqrt(mul(w, true, w, false, 1, n, 1)[0]);
  for (double& e : w)
    e *= 0.8 / norm;
  const Vals xo = mul(g0, false, w, false, n, n, 1);
  for (bool isSolved : {false, true}) {
    SCOPED_TRACE(isSolved ? "solved" : "unsolved");
    viewFactor(root, f, g0, n, p);
    setTo(zMat, d, n, zMat0);
    StVector x;
    setTo(x, isSolved ? w : xo);
    IndexVector flipped;
    ASSERT_EQ(f.cholDndRk1(x, c, s, flipped, wk, isSolved, &zMat, &z), 0);
    expectFactorOf(plusOuter(a0(), xo, xo, -1.0, n, n),
                   plusOuter(b0(), xo, zCoef, -1.0, n, d));
    EXPECT_EQ(flipped.n, 0);
  }
}

// Negative diagonal elements on entry (G G' is the same) come out flipped:
// listed in ascending order, made positive, the dependents following.
TEST_P(CholRk1Random, DowndateFlipsNegativeDiagonalAndListsIt)
{
  const std::vector<int> flips =
    n >= 3 ? std::vector<int>{1, n - 1} : std::vector<int>{n - 1};
  Vals g = g0;
  for (int j : flips)
    for (int i = j; i < n; ++i)
      g[at2(i, j, n)] = -g[at2(i, j, n)];
  viewFactor(root, f, g, n, p);
  setTo(zMat, d, n, zMat0);
  // B = G Z' with this G, so that Z solves the same system.
  const Vals b = mul(g, false, zMat0, true, n, n, d);
  Vals x = xVals;
  for (double& e : x)
    e *= 0.3 / std::sqrt(double(n));
  StVector xv;
  setTo(xv, x);
  IndexVector flipped;
  flipped.fill(2, 9);
  ASSERT_EQ(f.cholDndRk1(xv, c, s, flipped, wk, true, &zMat, &z), 0);
  EXPECT_EQ(elems(flipped), flips);
  const Vals xo = mul(g, false, x, false, n, n, 1);
  expectFactorOf(plusOuter(a0(), xo, xo, -1.0, n, n),
                 plusOuter(b, xo, zCoef, -1.0, n, d));
}

INSTANTIATE_TEST_SUITE_P(
  Orders, CholRk1Random,
  ::testing::Combine(::testing::Values(1, 2, 7, 33),
                     ::testing::Values(lower, upper)),
  [](const ::testing::TestParamInfo<CholRk1Random::ParamType>& info) {
    return "n" + std::to_string(std::get<0>(info.param)) +
           (std::get<1>(info.param) == lower ? "Lower" : "Upper");
  });

// ------------------------------------------------------- order one

TEST(CholRk1OrderOne, UpdateGivesHypotenuse)
{
  StMatrix f;
  setTo(f, 1, 1, {2.0}, lower);
  StVector x, c, s, wk(1);
  setTo(x, {1.5});
  f.cholUpdRk1(x, c, s, wk, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(f.get(0, 0), 2.5);
  EXPECT_DOUBLE_EQ(c[0], 0.8);
  EXPECT_DOUBLE_EQ(s[0], 0.6);
}

// An owner workspace shorter than the kernel needs grows (keeping x when it
// is x); only a view of the wrong length is refused.
TEST(CholRk1Workspace, ShortOwnerGrows)
{
  {
    StMatrix f;
    setTo(f, 1, 1, {2.0}, lower);
    StVector x, c, s, wk;
    setTo(x, {0.5});
    f.cholUpdRk1(x, c, s, wk, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(f.get(0, 0), std::sqrt(4.25));
  }
  {
    // wk = x, with more dependent rows (3) than the order (1).
    StMatrix f;
    setTo(f, 1, 1, {2.0}, lower);
    StVector x, c, s, z;
    setTo(x, {1.5});
    setTo(z, {1.0, 2.0, 3.0});
    StMatrix zMat;
    setTo(zMat, 3, 1, {0.5, -0.5, 1.0}, normal);
    f.cholUpdRk1(x, c, s, x, &zMat, &z);
    EXPECT_DOUBLE_EQ(f.get(0, 0), 2.5);
    // Z' = G~^-1 (B + x z') with B = G Z' = 2 (0.5, -0.5, 1).
    EXPECT_DOUBLE_EQ(zMat.get(0, 0), (1.0 + 1.5) / 2.5);
    EXPECT_DOUBLE_EQ(zMat.get(1, 0), (-1.0 + 3.0) / 2.5);
    EXPECT_DOUBLE_EQ(zMat.get(2, 0), (2.0 + 4.5) / 2.5);
  }
  {
    StMatrix f;
    setTo(f, 1, 1, {2.0}, lower);
    StVector x, c, s, wk;
    setTo(x, {1.2});
    BaseVector<int> flipped;
    EXPECT_EQ(f.cholDndRk1(x, c, s, flipped, wk, false, nullptr, nullptr), 0);
    EXPECT_NEAR(f.get(0, 0), 1.6, 1e-15);
  }
}

TEST(CholRk1OrderOne, DowndateSucceedsOnlyBelowTheDiagonal)
{
  struct Case
  {
    double x;
    int result;
    double f, c, s;
  };
  const Case cases[] = {
    {1.2, 0, 1.6, 0.8, 0.6},
    {-1.2, 0, 1.6, 0.8, -0.6},
    {2.0, 1, 2.0, 0.0, 0.0},
    {2.5, 1, 2.0, 0.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x);
    StMatrix f;
    setTo(f, 1, 1, {2.0}, lower);
    StVector x, c, s, wk(1);
    setTo(x, {k.x});
    BaseVector<int> flipped;
    EXPECT_EQ(f.cholDndRk1(x, c, s, flipped, wk, false, nullptr, nullptr),
              k.result);
    EXPECT_NEAR(f.get(0, 0), k.f, 1e-15);
    EXPECT_NEAR(c[0], k.c, 1e-15);
    EXPECT_NEAR(s[0], k.s, 1e-15);
  }
}

// ----------------------------------------------------- sign rules

// x = 0: a positive diagonal stays as it is; a negative one is negated
// with its tail, the rotation at that index being -1.
TEST(CholRk1SignRules, ZeroUpdateRestoresNegativeDiagonal)
{
  for (unsigned char p : {lower, upper}) {
    SCOPED_TRACE(int(p));
    const Vals g = {2.0, 0.5, -0.25, 0.0, -1.5, 0.75, 0.0, 0.0, 3.0};
    StMatrix root, f;
    viewFactor(root, f, g, 3, p);
    StVector x(3), c, s, wk(3);
    f.cholUpdRk1(x, c, s, wk, nullptr, nullptr);
    const Vals want = {2.0, 0.5, -0.25, 0.0, 1.5, -0.75, 0.0, 0.0, 3.0};
    EXPECT_EQ(lowerFactor(f), want);
    EXPECT_EQ(elems(c), (Vals{1.0, -1.0, 1.0}));
    EXPECT_EQ(elems(s), (Vals{0.0, 0.0, 0.0}));
  }
}

// The upper factor U = L' runs through the same rotations: the update
// gives exactly the transpose with the same c and s, the downdate the same
// up to the rounding of its triangular solve.
TEST(CholRk1SignRules, UpperFactorIsTransposeOfLower)
{
  const int n = 9;
  std::mt19937 rng(5);
  const Vals g = randomLower(n, rng);
  const Vals x = uniform(n, rng);
  Vals xd = x;
  for (double& e : xd)
    e *= 0.2;
  for (bool downdate : {false, true}) {
    SCOPED_TRACE(downdate ? "downdate" : "update");
    Vals factors[2], cs[2], ss[2];
    for (int k = 0; k < 2; ++k) {
      StMatrix root, f;
      viewFactor(root, f, g, n, k == 0 ? lower : upper);
      StVector xv, c, s, wk(n);
      setTo(xv, downdate ? xd : x);
      if (downdate) {
        BaseVector<int> flipped;
        ASSERT_EQ(f.cholDndRk1(xv, c, s, flipped, wk, false, nullptr, nullptr),
                  0);
      } else {
        f.cholUpdRk1(xv, c, s, wk, nullptr, nullptr);
      }
      factors[k] = lowerFactor(f);
      cs[k] = elems(c);
      ss[k] = elems(s);
    }
    if (downdate) {
      EXPECT_LT(relErr(factors[1], factors[0]), 1e-13);
      EXPECT_LT(relErr(cs[1], cs[0]), 1e-13);
      EXPECT_LT(relErr(ss[1], ss[0]), 1e-13);
    } else {
      EXPECT_TRUE(sameBits(factors[1], factors[0]));
      EXPECT_TRUE(sameBits(cs[1], cs[0]));
      EXPECT_TRUE(sameBits(ss[1], ss[0]));
    }
  }
}

// --------------------------------------------- failures change nothing

// w'w = 1 exactly (t = 0) and beyond: result 1; the factor, the
// dependents and the list stay as they were, c and s hold zeros.
TEST(CholRk1Infeasible, DowndateReportsOneAndKeepsEverything)
{
  const Vals ws[] = {{0.0, 1.0, 0.0}, {0.6, 0.0, 0.8}, {1.0, 1.0, 0.0}};
  for (const Vals& w : ws) {
    std::mt19937 rng(11);
    const Vals g = randomLower(3, rng);
    StMatrix root, f, zMat;
    viewFactor(root, f, g, 3, lower);
    const Vals before = elems(root);
    const Vals z0 = uniform(6, rng);
    setTo(zMat, 2, 3, z0);
    StVector x, c, s, wk(3), z;
    setTo(x, w);
    setTo(z, {0.5, -0.5});
    IndexVector flipped;
    flipped.fill(1, 7);
    EXPECT_EQ(f.cholDndRk1(x, c, s, flipped, wk, true, &zMat, &z), 1);
    EXPECT_TRUE(sameBits(elems(root), before));
    EXPECT_EQ(elems(zMat), z0);
    EXPECT_EQ(elems(flipped), std::vector<int>{7});
    EXPECT_EQ(elems(c), Vals(3, 0.0));
    EXPECT_EQ(elems(s), Vals(3, 0.0));
  }
}

// A value that is not finite in x or z never reaches the factor: the
// downdate reports 1, the update throws; nothing has changed either way.
TEST(CholRk1NonFinite, RefusedBeforeAnythingChanges)
{
  const double inf = std::numeric_limits<double>::infinity();
  struct Case
  {
    const char* name;
    Vals x;
    Vals z;
  };
  const Case cases[] = {
    {"NaN in x", {0.1, kNaN, 0.1}, {0.5}},
    {"Inf in x", {-inf, 0.0, 0.0}, {0.5}},
    {"NaN in z", {0.1, 0.1, 0.1}, {kNaN}},
  };
  std::mt19937 rng(3);
  const Vals g = randomLower(3, rng);
  for (const Case& k : cases)
    for (bool downdate : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (downdate ? " downdate" : " update"));
      StMatrix root, f, zMat;
      viewFactor(root, f, g, 3, lower);
      const Vals before = elems(root);
      setTo(zMat, 1, 3, {1.0, 2.0, 3.0});
      StVector x, z, c(3), s(3), wk(3);
      setTo(x, k.x);
      setTo(z, k.z);
      IndexVector flipped;
      flipped.fill(1, 4);
      if (downdate) {
        EXPECT_EQ(f.cholDndRk1(x, c, s, flipped, wk, true, &zMat, &z), 1);
        EXPECT_EQ(elems(flipped), std::vector<int>{4});
      } else {
        EXPECT_EQ(firstLine(
                    outcome([&] { f.cholUpdRk1(x, c, s, wk, &zMat, &z); }))
                    .rfind("NumericalException: ", 0),
                  0u);
      }
      EXPECT_TRUE(sameBits(elems(root), before));
      EXPECT_EQ(elems(zMat), (Vals{1.0, 2.0, 3.0}));
    }
}

// ------------------------------------------------- entry checks

// Operands of a valid call on a lower factor of order 3 with two dependent
// rows; a case replaces one of them. Views are made over roots that the
// arguments keep alive.
struct Args : CaseContainers
{
  Args()
  {
    std::mt19937 rng(8);
    viewFactor(fRoot, fOwn, randomLower(3, rng), 3, lower);
    setTo(xOwn, {0.1, 0.2, 0.3});
    setTo(zMatOwn, 2, 3, uniform(6, rng));
    setTo(zOwn, {0.5, -0.5});
    wkOwn.resize(3);
  }

  StMatrix fRoot, fOwn, zMatOwn;
  StVector xOwn, cOwn, sOwn, wkOwn, zOwn;
  IndexVector flippedOwn;
  StMatrix* f = &fOwn;
  const StVector* x = &xOwn;
  StVector* c = &cOwn;
  StVector* s = &sOwn;
  StVector* wk = &wkOwn;
  StMatrix* zMat = &zMatOwn;
  const StVector* z = &zOwn;
  BaseVector<int>* flipped = &flippedOwn;
};

std::string callUpdate(Args& a)
{
  return outcome(
    [&] { a.f->cholUpdRk1(*a.x, *a.c, *a.s, *a.wk, a.zMat, a.z); });
}

std::string callDowndate(Args& a)
{
  return outcome([&] {
    a.f->cholDndRk1(*a.x, *a.c, *a.s, *a.flipped, *a.wk, false, a.zMat, a.z);
  });
}

std::string staleText(int line)
{
  return "MaskObjectException: Parent object of mask has changed size "
         "(file: quarn/matrix/StMatrix, line: " +
         std::to_string(line) + ")";
}

// The failure table: the class, the text and the line of each entry check,
// in the order the checks run. Lines are given for the update; the
// downdate's are 60 further on. Line 0: no location.
TEST(CholRk1EntryChecks, FailureTableTexts)
{
  enum Kind { plain, stale, firstLineOnly };
  struct Case
  {
    const char* name;
    std::function<void(Args&)> spoil;
    Kind kind;
    std::string text;
    int line;
  };
  // An empty message reads as the class name and "unspecified".
  const std::string wrongDim =
    "WrongDimensionException: WrongDimensionException: unspecified";
  const Case cases[] = {
    {"factor not square",
     [](Args& a) {
       a.f = &a.newMat();
       setTo(*a.f, 3, 2, Vals(6, 1.0), lower);
     },
     plain, wrongDim, 2413},
    {"factor empty",
     [](Args& a) {
       a.f = &a.newMat();
       a.f->strctPatt = lower;
     },
     plain, wrongDim, 2413},
    {"factor stale",
     [](Args& a) {
       StMatrix& r = a.newMat();
       setTo(r, 4, 4, Vals(16, 1.0));
       a.f = &a.newMat();
       a.f->reassign(r, Range(0, 2, 1), Range(0, 2, 1));
       a.f->strctPatt = lower;
       r.shrink(3, 3);
     },
     stale, "", 2414},
    {"x stale", [](Args& a) { a.x = &a.staleVec(3); }, stale, "", 2414},
    {"wk stale", [](Args& a) { a.wk = &a.staleVec(3); }, stale, "", 2414},
    {"c stale", [](Args& a) { a.c = &a.staleVec(3); }, stale, "", 2415},
    {"s stale", [](Args& a) { a.s = &a.staleVec(3); }, stale, "", 2415},
    {"pattern normal", [](Args& a) { a.f->strctPatt = MatStrct::normal; },
     plain, "WrongStatusException: Need triangular matrix", 2417},
    {"pattern unit lower", [](Args& a) { a.f->strctPatt = MatStrct::lowNDg; },
     plain, "WrongStatusException: Need triangular matrix", 2417},
    {"x too long",
     [](Args& a) {
       StVector& v = a.newVec();
       setTo(v, Vals(4, 0.1));
       a.x = &v;
     },
     plain, wrongDim, 2419},
    {"factor index view",
     [](Args& a) {
       ArrayHandle<int> rows(3);
       for (int i = 0; i < 3; ++i)
         rows[i] = 2 - i;
       a.f = &a.newMat();
       a.f->reassign(a.fOwn, Range(rows), Range(0, 2, 1));
       a.f->strctPatt = lower;
     },
     plain, "MaskObjectException: Not implemented for indexed masks!", 0},
    {"Z columns",
     [](Args& a) {
       a.zMat = &a.newMat();
       setTo(*a.zMat, 2, 2, Vals(4, 1.0));
     },
     plain, wrongDim, 2425},
    {"z missing", [](Args& a) { a.z = nullptr; }, plain, wrongDim, 2425},
    {"z length",
     [](Args& a) {
       StVector& v = a.newVec();
       setTo(v, {1.0});
       a.z = &v;
     },
     plain, wrongDim, 2425},
    {"Z stale",
     [](Args& a) {
       StMatrix& r = a.newMat();
       setTo(r, 3, 3, Vals(9, 1.0));
       a.zMat = &a.newMat();
       a.zMat->reassign(r, Range(0, 1, 1), Range(0, 2, 1));
       r.shrink(2, 3);
     },
     stale, "", 2426},
    {"z stale", [](Args& a) { a.z = &a.staleVec(2); }, stale, "", 2426},
    {"wk a view too short",
     [](Args& a) {
       StVector& r = a.newVec();
       r.resize(5);
       a.wk = &a.newVec();
       a.wk->reassign(r, Range(0, 1, 1));
     },
     firstLineOnly, "WrongDimensionException: wk", 0},
  };
  for (const Case& k : cases)
    for (bool downdate : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (downdate ? " downdate" : " update"));
      Args a;
      k.spoil(a);
      const Vals before = elems(a.fRoot);
      const Vals zBefore = elems(a.zMatOwn);
      const std::string got = downdate ? callDowndate(a) : callUpdate(a);
      const int line = k.line == 0 ? 0 : k.line + (downdate ? 60 : 0);
      if (k.kind == stale)
        EXPECT_EQ(got, staleText(line));
      else if (k.kind == firstLineOnly)
        EXPECT_EQ(firstLine(got), k.text);
      else
        EXPECT_EQ(got, k.text + (line != 0 ? at(line) : ""));
      EXPECT_TRUE(sameBits(elems(a.fRoot), before));
      EXPECT_EQ(elems(a.zMatOwn), zBefore);
      EXPECT_EQ(a.cOwn.n, 0);
    }
}

// The downdate's list takes a new length on success, which a view cannot.
TEST(CholRk1EntryChecks, DowndateRefusesViewAsFlippedList)
{
  Args a;
  BaseVector<int> root(3);
  BaseVector<int> view;
  view.reassign(root, Range(0, 2, 1));
  a.flipped = &view;
  const Vals before = elems(a.fRoot);
  EXPECT_EQ(firstLine(callDowndate(a)), "MaskObjectException: flipped");
  EXPECT_TRUE(sameBits(elems(a.fRoot), before));
}

// -------------------------------------------------- operand layouts

// Every layout of the operands gives bit for bit the result of owners.
enum class XForm { owner, strided, reversed, sameAsWk, overlapsWk };
enum class CsForm { owner, indexed, wrongLength, stridedViews };
enum class WkForm { owner, longView, strided };
enum class ZForm { owner, blockView, indexed };

struct Layout
{
  const char* name;
  XForm x;
  CsForm cs;
  WkForm wk;
  ZForm zMat;
  bool zIndexed;
};

struct Outcome
{
  int result;
  Vals factor, c, s, zMat;
  std::vector<int> flipped;
};

class CholRk1Layouts : public ::testing::Test
{
protected:
  static constexpr int n = 6;
  static constexpr int d = 2;
  static constexpr double wkSentinel = -7.0;

  void SetUp() override
  {
    std::mt19937 rng(21);
    g = randomLower(n, rng);
    // Column 2 negative, so that the downdate flips it.
    for (int i = 2; i < n; ++i)
      g[at2(i, 2, n)] = -g[at2(i, 2, n)];
    x = uniform(n, rng);
    for (double& e : x)
      e *= 0.2;
    zMat0 = uniform(std::size_t(d) * n, rng);
    z = {0.25, -1.5};
  }

  static ArrayHandle<int> reversedIndex(int len, int step)
  {
    ArrayHandle<int> idx(len);
    for (int i = 0; i < len; ++i)
      idx[i] = (len - 1 - i) * step;
    return idx;
  }

  Outcome run(const Layout& l, bool downdate)
  {
    StMatrix fRoot, f;
    viewFactor(fRoot, f, g, n, lower);

    StVector wkRoot, wkView, xRoot, xView, xOwn;
    StVector* wk = &wkView;
    const StVector* xv = &xOwn;
    const int wkLen = int(CholRk1::workLength(n, d));
    switch (l.wk) {
    case WkForm::owner:
      wkRoot.resize(wkLen);
      wk = &wkRoot;
      break;
    case WkForm::longView:
      wkRoot.fill(wkLen + 4, wkSentinel);
      wkView.reassign(wkRoot, RangeFull::defR);
      break;
    case WkForm::strided:
      wkRoot.fill(2 * wkLen, wkSentinel);
      wkView.reassign(wkRoot, Range(1, 2 * wkLen - 1, 2));
      break;
    }
    switch (l.x) {
    case XForm::owner: setTo(xOwn, x); break;
    case XForm::strided:
      xRoot.fill(3 * n, kNaN);
      xView.reassign(xRoot, Range(0, 3 * (n - 1), 3));
      xv = &xView;
      break;
    case XForm::reversed:
      xRoot.fill(n, kNaN);
      xView.reassign(xRoot, Range(n - 1, 0, -1));
      xv = &xView;
      break;
    case XForm::sameAsWk:
      setTo(*wk, x);
      xv = wk;
      break;
    case XForm::overlapsWk:
      // wk over elements 0 .. n, x over 1 .. n of the same storage.
      wkRoot.fill(n + 1, kNaN);
      xView.reassign(wkRoot, Range(1, n, 1));
      xv = &xView;
      break;
    }
    if (xv == &xView)
      for (int i = 0; i < n; ++i)
        xView[i] = x[i];

    StVector cRoot, sRoot, cView, sView, cOwn, sOwn;
    StVector* c = &cOwn;
    StVector* s = &sOwn;
    switch (l.cs) {
    case CsForm::owner: break;
    case CsForm::wrongLength:
      cOwn.fill(2 * n, 1.0);
      sOwn.fill(1, 1.0);
      break;
    case CsForm::indexed:
      cRoot.fill(2 * n, 0.0);
      sRoot.fill(2 * n, 0.0);
      cView.reassign(cRoot, Range(reversedIndex(n, 2)));
      sView.reassign(sRoot, Range(reversedIndex(n, 1)));
      c = &cView;
      s = &sView;
      break;
    case CsForm::stridedViews:
      cRoot.fill(2 * n, 0.0);
      cView.reassign(cRoot, Range(2 * n - 1, 1, -2));
      sRoot.fill(n, 0.0);
      sView.reassign(sRoot, RangeFull::defR);
      c = &cView;
      s = &sView;
      break;
    }

    StMatrix zRoot, zView;
    StMatrix* zm = &zRoot;
    switch (l.zMat) {
    case ZForm::owner: setTo(zRoot, d, n, zMat0); break;
    case ZForm::blockView:
      zRoot.fill(d + 3, n + 1, kNaN);
      zView.reassign(zRoot, Range(1, d, 1), Range(0, n - 1, 1));
      zm = &zView;
      break;
    case ZForm::indexed:
      zRoot.fill(d, n, kNaN);
      zView.reassign(zRoot, Range(reversedIndex(d, 1)),
                     Range(reversedIndex(n, 1)));
      zm = &zView;
      break;
    }
    if (zm == &zView)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < d; ++i)
          zView.set(i, j, zMat0[at2(i, j, d)]);

    StVector zOwn, zRootV, zViewV;
    const StVector* zv = &zOwn;
    if (l.zIndexed) {
      zRootV.fill(2 * d, kNaN);
      zViewV.reassign(zRootV, Range(reversedIndex(d, 2)));
      for (int i = 0; i < d; ++i)
        zViewV[i] = z[i];
      zv = &zViewV;
    } else {
      setTo(zOwn, z);
    }

    Outcome out{0, {}, {}, {}, {}, {}};
    IndexVector flipped;
    if (downdate)
      out.result = f.cholDndRk1(*xv, *c, *s, flipped, *wk, false, zm, zv);
    else
      f.cholUpdRk1(*xv, *c, *s, *wk, zm, zv);
    out.factor = lowerFactor(f);
    out.c = elems(*c);
    out.s = elems(*s);
    out.zMat = elems(*zm);
    out.flipped = elems(flipped);
    EXPECT_TRUE(outsideStillNaN(fRoot, n, lower));
    // Only the prefix the kernel needs is used; nothing is resized.
    if (l.wk == WkForm::longView) {
      for (int i = wkLen; i < wkRoot.n; ++i)
        EXPECT_EQ(wkRoot[i], wkSentinel);
    }
    if (l.wk != WkForm::owner) {
      EXPECT_EQ(wkView.n, l.wk == WkForm::longView ? wkLen + 4 : wkLen);
    }
    return out;
  }

  Vals g, x, zMat0, z;
};

TEST_F(CholRk1Layouts, EveryLayoutGivesTheOwnersResult)
{
  const Layout owners = {"owners",      XForm::owner, CsForm::owner,
                         WkForm::owner, ZForm::owner, false};
  const Layout layouts[] = {
    {"x strided", XForm::strided, CsForm::owner, WkForm::owner, ZForm::owner,
     false},
    {"x reversed", XForm::reversed, CsForm::owner, WkForm::owner, ZForm::owner,
     false},
    {"x is wk", XForm::sameAsWk, CsForm::owner, WkForm::owner, ZForm::owner,
     false},
    {"x overlaps wk", XForm::overlapsWk, CsForm::owner, WkForm::owner,
     ZForm::owner, false},
    {"c, s indexed", XForm::owner, CsForm::indexed, WkForm::owner,
     ZForm::owner, false},
    {"c, s strided views", XForm::owner, CsForm::stridedViews, WkForm::owner,
     ZForm::owner, false},
    {"c, s other length", XForm::owner, CsForm::wrongLength, WkForm::owner,
     ZForm::owner, false},
    {"wk long view", XForm::owner, CsForm::owner, WkForm::longView,
     ZForm::owner, false},
    {"wk strided", XForm::strided, CsForm::owner, WkForm::strided,
     ZForm::owner, false},
    {"Z block view", XForm::owner, CsForm::owner, WkForm::owner,
     ZForm::blockView, false},
    {"Z and z indexed", XForm::owner, CsForm::owner, WkForm::owner,
     ZForm::indexed, true},
  };
  for (bool downdate : {false, true}) {
    const Outcome want = run(owners, downdate);
    if (downdate) {
      ASSERT_EQ(want.result, 0);
      ASSERT_EQ(want.flipped, std::vector<int>{2});
    }
    for (const Layout& l : layouts) {
      SCOPED_TRACE(std::string(l.name) + (downdate ? " downdate" : " update"));
      const Outcome got = run(l, downdate);
      EXPECT_EQ(got.result, want.result);
      EXPECT_TRUE(sameBits(got.factor, want.factor));
      EXPECT_TRUE(sameBits(got.c, want.c));
      EXPECT_TRUE(sameBits(got.s, want.s));
      EXPECT_TRUE(sameBits(got.zMat, want.zMat));
      EXPECT_EQ(got.flipped, want.flipped);
    }
  }
}

// z viewing storage that the call writes before it reads z (the workspace,
// the rotations) gives the result of a separate z.
TEST_F(CholRk1Layouts, CoefficientsSharingWrittenStorageAreReadFirst)
{
  enum class ZSource { separate, inWorkspace, inRotations };
  for (bool downdate : {false, true})
    for (ZSource src : {ZSource::inWorkspace, ZSource::inRotations}) {
      SCOPED_TRACE(std::string(downdate ? "downdate " : "update ") +
                   (src == ZSource::inWorkspace ? "wk" : "c"));
      Outcome res[2]{};
      for (int k = 0; k < 2; ++k) {
        StMatrix fRoot, f, zm;
        viewFactor(fRoot, f, g, n, lower);
        setTo(zm, d, n, zMat0);
        StVector xv, c(n), s(n), wk(n), zv;
        setTo(xv, x);
        if (k == 0) {
          setTo(zv, z);
        } else {
          StVector& host = src == ZSource::inWorkspace ? wk : c;
          zv.reassign(host, Range(n - d, n - 1, 1));
          for (int i = 0; i < d; ++i)
            zv[i] = z[i];
        }
        IndexVector flipped;
        if (downdate)
          res[k].result = f.cholDndRk1(xv, c, s, flipped, wk, false, &zm, &zv);
        else
          f.cholUpdRk1(xv, c, s, wk, &zm, &zv);
        res[k].factor = lowerFactor(f);
        res[k].zMat = elems(zm);
        res[k].s = elems(s);
      }
      EXPECT_EQ(res[1].result, res[0].result);
      EXPECT_TRUE(sameBits(res[1].factor, res[0].factor));
      EXPECT_TRUE(sameBits(res[1].zMat, res[0].zMat));
      EXPECT_TRUE(sameBits(res[1].s, res[0].s));
    }
}

} // namespace
