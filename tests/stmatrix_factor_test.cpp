// Dense factorisations of StMatrix through LAPACK (Cholesky, its inverse,
// the diagonal of inverses, LU with solves and log-determinant) and the
// symmetric eigen-decomposition, against products formed with plain loops.

#include "tests/support/StMatrixFixtures.h"

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/ArrayHandle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// Only the head of the text. The failure tables append a location with at(), which ties a case to
// one particular check.
const std::string wrongDim =
  "WrongDimensionException: WrongDimensionException: unspecified";
const std::string maskNotImpl =
  "MaskNotImplException: MaskNotImplException: unspecified";

// A block view (ld = n + 2) of an owner whose elements outside the view
// are NaN; the view holds vals with pattern p.
void viewOf(StMatrix& root, StMatrix& a, int n, const Vals& vals,
            unsigned char p)
{
  // The view covers rows 1 to n and columns 0 to n - 1, so columns lie n + 2 apart. Code that took
  // n as the distance would run into the NaN in row n + 1 just below the first column.
  root.fill(n + 2, n + 1, kNaN);
  a.reassign(root, Range(1, n, 1), Range(0, n - 1, 1));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      a.set(i, j, vals[at2(i, j, n)]);
  // Set last, after both triangles have been written, so vals also fills the part that p excludes.
  // root must outlive a and keep its size.
  a.strctPatt = p;
}

// The triangle of pattern p of m (n x n), zeros elsewhere.
Vals triangle(const Vals& m, int n, unsigned char p)
{
  // Any pattern other than upper or lower gives all zeros.
  Vals t(m.size(), 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if ((p == upper && i <= j) || (p == lower && i >= j))
        t[at2(i, j, n)] = m[at2(i, j, n)];
  return t;
}

// The elements of the strict triangle opposite the pattern p.
Vals otherTriangle(const Vals& m, int n, unsigned char p)
{
  // Column by column, n(n - 1)/2 values. For n = 1 the list is empty.
  Vals out;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if ((p == upper && i > j) || (p == lower && i < j))
        out.push_back(m[at2(i, j, n)]);
  return out;
}

// A matrix that is a stale view: its root shrank after the view was made.
struct StaleView
{
  // The view points into root, so both are kept in one object, and root is declared first to be
  // destroyed last.
  StMatrix root, view;
  StaleView(int n, unsigned char p)
  {
    setTo(root, n + 1, n + 1, identity(n + 1));
    view.reassign(root, Range(0, n - 1, 1), Range(0, n - 1, 1));
    view.strctPatt = p;
    // Rows and columns 0 to n - 1 would still fit in the smaller root; the change of size alone
    // makes the view stale.
    root.shrink(n, n);
  }
};

std::string staleText(int line)
{
  return "MaskObjectException: Parent object of mask has changed size "
         "(file: quarn/matrix/StMatrix, line: " +
         std::to_string(line) + ")";
}

// An index view of all of `own`, rows in reverse order.
void reversedRows(StMatrix& own, StMatrix& view)
{
  // Rows are given by a list of positions rather than a start and a step. LAPACK addresses a
  // matrix by one leading dimension, so the factorisations refuse such a view as their own matrix.
  ArrayHandle<int> idx(own.rows);
  for (int i = 0; i < own.rows; ++i)
    idx[i] = own.rows - 1 - i;
  view.reassign(own, Range(idx), RangeFull::defR);
}

// -------------------------------------------------------------- Cholesky

class CholDecompRandom
  : public ::testing::TestWithParam<std::tuple<int, unsigned char>>
{};

// The factor reproduces A; zeroOther clears exactly the other strict
// triangle, else it is left alone; the pattern stays.
TEST_P(CholDecompRandom, FactorReproducesMatrix)
{
  const int n = std::get<0>(GetParam());
  const unsigned char p = std::get<1>(GetParam());
  // The seed depends on the order only, so both patterns factor the same matrix and a failure can
  // be repeated.
  std::mt19937 rng(40 + n);
  const Vals a = randomSpd(n, rng);
  for (bool zeroOther : {false, true}) {
    SCOPED_TRACE(zeroOther ? "zeroOther" : "keep other");
    // The other triangle holds data unrelated to A.
    Vals stored = a;
    // Entries from 100 upwards on the unstored side: taken as part of A they would break the
    // product check, and without zeroOther they must come back unchanged.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        if ((p == lower && i < j) || (p == upper && i > j))
          stored[at2(i, j, n)] = 100.0 + i + j;
    StMatrix root, m;
    viewOf(root, m, n, stored, p);
    ASSERT_EQ(m.cholDecomp(zeroOther), 0);
    EXPECT_EQ(m.strctPatt, p);
    // g is lower triangular for either pattern, so the one check g g' = A serves both.
    const Vals g = lowerFactor(m);
    EXPECT_LT(relErr(mul(g, false, g, true, n, n, n), a), 1e-13);
    const Vals other = otherTriangle(elems(m), n, p);
    EXPECT_EQ(other, zeroOther ? Vals(other.size(), 0.0)
                               : otherTriangle(stored, n, p));
  }
}

// The inverse replaces the factor in the stored triangle: with the other
// triangle mirrored it is A^-1.
TEST_P(CholDecompRandom, InverseFromFactor)
{
  const int n = std::get<0>(GetParam());
  const unsigned char p = std::get<1>(GetParam());
  std::mt19937 rng(70 + n);
  const Vals a = randomSpd(n, rng);
  StMatrix root, m;
  viewOf(root, m, n, a, p);
  // invCholInPlace works on the factor, not on A, so the order of the two calls is fixed and a
  // failure here ends the test.
  ASSERT_EQ(m.cholDecomp(false), 0);
  ASSERT_EQ(m.invCholInPlace(), 0);
  EXPECT_EQ(m.strctPatt, p);
  const Vals t = elems(m);
  Vals inv(t.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const bool stored = p == lower ? i >= j : i <= j;
      // An element outside the stored triangle is taken from its mirror position: for lower, (0,
      // 2) reads t(2, 0).
      inv[at2(i, j, n)] = stored ? t[at2(i, j, n)] : t[at2(j, i, n)];
    }
  EXPECT_LT(relErr(mul(a, false, inv, false, n, n, n), identity(n)), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
  Orders, CholDecompRandom,
  ::testing::Combine(::testing::Values(1, 4, 30),
                     ::testing::Values(lower, upper)),
  [](const ::testing::TestParamInfo<CholDecompRandom::ParamType>& info) {
    // Gives names such as n30Upper; gtest allows only letters, digits and underscores here.
    return "n" + std::to_string(std::get<0>(info.param)) +
           (std::get<1>(info.param) == lower ? "Lower" : "Upper");
  });

// Numerical failure is LAPACK's status, never an exception.
TEST(CholDecompStatus, NotPositiveDefiniteReturnsLeadingMinor)
{
  for (unsigned char p : {lower, upper}) {
    StMatrix m;
    setTo(m, 4, 4, identity(4), p);
    m.set(2, 2, -1.0);
    // Minors are counted from 1. The first two of the identity are 1, and the -1 at (2, 2) makes
    // the third negative, hence 3.
    EXPECT_EQ(m.cholDecomp(false), 3);
    EXPECT_EQ(m.strctPatt, p);
  }
  // A zero diagonal element of the factor stops the inverse.
  StMatrix f;
  setTo(f, 3, 3, identity(3), lower);
  f.set(1, 1, 0.0);
  // Counted from 1 as well: the zero at (1, 1) is reported as 2.
  EXPECT_EQ(f.invCholInPlace(), 2);
}

// A pivot that is not a number or not finite is a failure at its index,
// as LAPACK reports a non-positive (or zero) one: some LAPACK builds pass
// over a NaN on the diagonal.
TEST(CholDecompStatus, PivotsThatAreNotFiniteFail)
{
  for (double bad : {kNaN, kInf}) {
    SCOPED_TRACE(bad);
    for (unsigned char p : {lower, upper}) {
      StMatrix m;
      setTo(m, 3, 3, identity(3), p);
      m.set(1, 1, bad);
      // The status has to name the bad pivot itself, index 1 counted from 1, and not merely be
      // non-zero.
      EXPECT_EQ(m.cholDecomp(false), 2);
    }
    StMatrix f;
    setTo(f, 3, 3, identity(3), lower);
    f.set(2, 2, bad);
    EXPECT_EQ(f.invCholInPlace(), 3);
    StMatrix a;
    setTo(a, 3, 3, identity(3), normal);
    a.set(1, 1, bad);
    BaseVector<int> piv;
    EXPECT_EQ(a.luDecomp(piv), 2);
  }
  // The eigen-decompositions see NaN in the stored triangle before LAPACK,
  // which returns 0 and zeros for it.
  StMatrix s, vecs;
  setTo(s, 2, 2, identity(2), lower);
  // (1, 0) belongs to the lower triangle, the one that is read. A NaN on the other side does no
  // harm, as EigenDecomp.SmallCases shows.
  s.set(1, 0, kNaN);
  StVector ev;
  EXPECT_EQ(s.eigenVals(ev), 1);
  EXPECT_EQ(s.eigenDecomp(ev, vecs), 1);
}

TEST(CholDecompStatus, FailureTable)
{
  struct Case
  {
    const char* name;
    // Builds its own objects and returns the text from outcome, so no case depends on another.
    std::function<std::string()> call;
    std::string want;
  };
  // The number given to at() tells apart checks that share a message. It also shows that a single
  // check, 1785, covers both the non-square and the empty matrix.
  const Case cases[] = {
    {"cholDecomp index view",
     [] {
       StMatrix own, v;
       setTo(own, 2, 2, identity(2));
       reversedRows(own, v);
       // A pattern that cholDecomp accepts, so the index layout is the only thing left to refuse.
       v.strctPatt = lower;
       return outcome([&] { v.cholDecomp(false); });
     },
     maskNotImpl + at(1784)},
    {"cholDecomp not square",
     [] {
       StMatrix m;
       setTo(m, 2, 3, Vals(6, 1.0));
       return outcome([&] { m.cholDecomp(false); });
     },
     wrongDim + at(1785)},
    {"cholDecomp empty",
     [] {
       StMatrix m;
       m.strctPatt = lower;
       return outcome([&] { m.cholDecomp(false); });
     },
     wrongDim + at(1785)},
    {"cholDecomp stale",
     [] {
       StaleView s(2, lower);
       return outcome([&] { s.view.cholDecomp(false); });
     },
     staleText(1786)},
    {"cholDecomp normal",
     [] {
       StMatrix m;
       // The identity is positive definite, so the refusal is about the pattern: normal does not
       // say which triangle to factor.
       setTo(m, 2, 2, identity(2), normal);
       return outcome([&] { m.cholDecomp(true); });
     },
     "WrongStatusException: WrongStatusException: unspecified" + at(1790)},
    {"invCholInPlace not square",
     [] {
       StMatrix m;
       setTo(m, 3, 2, Vals(6, 1.0));
       return outcome([&] { m.invCholInPlace(); });
     },
     wrongDim + at(1807)},
    {"invCholInPlace index view",
     [] {
       StMatrix own, v;
       setTo(own, 2, 2, identity(2));
       reversedRows(own, v);
       v.strctPatt = upper;
       return outcome([&] { v.invCholInPlace(); });
     },
     maskNotImpl + at(1809)},
    {"invCholInPlace stale",
     [] {
       StaleView s(2, upper);
       return outcome([&] { s.view.invCholInPlace(); });
     },
     staleText(1810)},
    {"invCholInPlace normal",
     [] {
       StMatrix m;
       setTo(m, 2, 2, identity(2), normal);
       return outcome([&] { m.invCholInPlace(); });
     },
     "WrongStatusException: strpatt" + at(1813)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.call(), k.want);
  }
}

// A failed check changes nothing: the other triangle is cleared only after
// the pattern has passed.
TEST(CholDecompStatus, RefusedPatternLeavesMatrixAlone)
{
  // All four values are non-zero, so clearing either triangle would show.
  const Vals vals = {4.0, 1.0, 2.0, 3.0};
  for (unsigned char p : {normal, uppNDg, lowNDg}) {
    StMatrix m;
    setTo(m, 2, 2, vals, p);
    // outcome gives "ok" when nothing is thrown, so this asks for an exception of whatever text.
    EXPECT_NE(outcome([&] { m.cholDecomp(true); }), "ok");
    EXPECT_EQ(elems(m), vals);
    EXPECT_EQ(m.strctPatt, p);
  }
}

// --------------------------------------------------- diagonal of inverse

TEST(DiagInvChol, SmallFactors)
{
  struct Case
  {
    int n;
    Vals factor;
    Vals want;
  };
  // For L = (2) the result is 1 / (2 * 2) = 0.25. In the second case L^-1 = ((0.5, 0), (-0.5, 1)),
  // and the squares in its columns add up to 0.25 + 0.25 = 0.5 and 1.
  const Case cases[] = {
    {1, {2.0}, {0.25}},
    // L = ((2, 0), (1, 1)): L L' = ((4, 2), (2, 2)); the stored upper
    // element is not read.
    {2, {2.0, 1.0, 99.0, 1.0}, {0.5, 1.0}},
  };
  for (const Case& k : cases) {
    StMatrix f;
    setTo(f, k.n, k.n, k.factor, lower);
    StVector out;
    // This form takes the diagonal from the matrix itself; the two-argument form gets it as a
    // separate vector.
    f.diagInvChol(out);
    EXPECT_EQ(elems(out), k.want);
  }
}

// (L L')^-1 (h, h) for a random L whose diagonal is given apart: the
// stored diagonal and upper triangle are not read.
TEST(DiagInvChol, SeparateDiagonalAgainstExplicitInverse)
{
  const int n = 25;
  std::mt19937 rng(9);
  Vals l = uniform(std::size_t(n) * n, rng);
  Vals dg(n);
  for (int i = 0; i < n; ++i) {
    // At least 1 for each row, so the forward substitution below never divides by a value near
    // zero.
    dg[i] = 1.0 + 0.5 * std::fabs(l[at2(i, i, n)]) + 0.1 * i;
    // NaN carries through sums and products, so reading the stored diagonal would show up in out.
    l[at2(i, i, n)] = kNaN;
  }
  StMatrix root, f;
  // The two-argument form accepts a normal matrix and uses its strict lower triangle, whereas the
  // one-argument form is for lower factors.
  viewOf(root, f, n, l, normal);
  StVector d, out;
  setTo(d, dg);
  f.diagInvChol(d, out);

  Vals g = triangle(l, n, lower);
  for (int i = 0; i < n; ++i)
    g[at2(i, i, n)] = dg[i];
  // Columns of L^-1 by forward substitution with plain loops.
  Vals want(n);
  // Solves L x = e_h. x is zero above row h, so both inner loops start at h. Since (L L')^-1 is
  // the transpose of L^-1 times L^-1, its element (h, h) is the sum of squares of x, gathered in
  // acc.
  for (int h = 0; h < n; ++h) {
    Vals x(n, 0.0);
    double acc = 0.0;
    for (int r = h; r < n; ++r) {
      double sum = r == h ? 1.0 : 0.0;
      for (int k = h; k < r; ++k)
        sum -= g[at2(r, k, n)] * x[k];
      x[r] = sum / g[at2(r, r, n)];
      acc += x[r] * x[r];
    }
    want[h] = acc;
  }
  EXPECT_LT(relErr(elems(out), want), 1e-13);
}

TEST(DiagInvChol, FailureTable)
{
  const std::string fromHeader =
    "NotImplemException: StMatrix::diagInvChol implemented only for "
    "lower-triangular factors!";
  struct Case
  {
    const char* name;
    std::function<std::string()> call;
    std::string want;
  };
  const Case cases[] = {
    {"upper",
     [] {
       StMatrix m;
       setTo(m, 2, 2, identity(2), upper);
       StVector out;
       return outcome([&] { m.diagInvChol(out); });
     },
     fromHeader + at(1285)},
    {"unit lower",
     [] {
       StMatrix m;
       setTo(m, 2, 2, identity(2), lowNDg);
       StVector out;
       return outcome([&] { m.diagInvChol(out); });
     },
     "WrongStatusException: strpatt" + at(1287)},
    {"empty lower",
     [] {
       StMatrix m;
       // With the right pattern the empty matrix is stopped by the handle, so the text differs
       // from the size error that cholDecomp gives for an empty matrix.
       m.strctPatt = lower;
       StVector out;
       return outcome([&] { m.diagInvChol(out); });
     },
     "WrongStatusException: This is the zero handle\nFile: quarn/Handle "
     "(line 379)"},
    {"not square",
     [] {
       StMatrix m;
       setTo(m, 2, 3, Vals(6, 1.0));
       StVector d(2), out;
       return outcome([&] { m.diagInvChol(d, out); });
     },
     wrongDim + at(1838)},
    {"diagonal length",
     [] {
       StMatrix m;
       setTo(m, 2, 2, identity(2));
       StVector d(3), out;
       return outcome([&] { m.diagInvChol(d, out); });
     },
     "DimMismatchException: DimMismatchException: unspecified" + at(1839)},
    {"index view",
     [] {
       StMatrix own, v;
       setTo(own, 2, 2, identity(2));
       reversedRows(own, v);
       StVector d(2), out;
       return outcome([&] { v.diagInvChol(d, out); });
     },
     maskNotImpl + at(1841)},
    {"stale out",
     [] {
       StMatrix m;
       setTo(m, 2, 2, identity(2));
       StVector d(2), root(3), out;
       // Here the matrix is sound and the result vector is the stale view, so the check has to
       // cover the output too.
       out.reassign(root, Range(0, 1, 1));
       root.shrink(2);
       return outcome([&] { m.diagInvChol(d, out); });
     },
     staleText(1842)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.call(), k.want);
  }
}

// ------------------------------------------------------------------ LU

// P L U from the factors and LAPACK's 1-based interchanges.
Vals luProduct(const Vals& lu, const std::vector<int>& piv, int n)
{
  // LAPACK keeps both factors in one matrix and does not store the unit diagonal of L. So l starts
  // as the identity, and the diagonal of lu goes to u.
  Vals l = identity(n), u(std::size_t(n) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      (i > j ? l : u)[at2(i, j, n)] = lu[at2(i, j, n)];
  // The loop that follows swaps row i with row piv[i] - 1. A pivot of i + 1 means no interchange,
  // and the row is swapped with itself.
  Vals a = mul(l, false, u, false, n, n, n);
  // A = P L U: undo the interchanges, last first.
  for (int i = n - 1; i >= 0; --i)
    for (int j = 0; j < n; ++j)
      std::swap(a[at2(i, j, n)], a[at2(piv[i] - 1, j, n)]);
  return a;
}

class LURandom : public ::testing::TestWithParam<int>
{
protected:
  // Runs before each test: m ends up holding the factors while a keeps the original matrix to
  // check against. If an assertion fails here, gtest skips the test body, so the tests can rely on
  // finished factors.
  void SetUp() override
  {
    n = GetParam();
    std::mt19937 rng(3 + n);
    a = uniform(std::size_t(n) * n, rng);
    viewOf(root, m, n, a, normal);
    ASSERT_EQ(m.luDecomp(piv), 0);
  }

  int n = 0;
  Vals a;
  // m is a view into root, so no test may resize root.
  StMatrix root, m;
  // Starts empty; luDecomp gives it one entry per row.
  BaseVector<int> piv;
};

TEST_P(LURandom, FactorsReproduceMatrix)
{
  ASSERT_EQ(piv.n, n);
  // Step i looks for its pivot in row i or below, so with counting from 1 the entry lies between i
  // + 1 and n.
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(piv[i], i + 1);
    EXPECT_LE(piv[i], n);
  }
  EXPECT_LT(relErr(luProduct(elems(m), elems(piv), n), a), 1e-13);
}

TEST_P(LURandom, SolveBothWays)
{
  std::mt19937 rng(8);
  // Three columns match the order 3 of the suite: there B is square and gets the pattern lower,
  // yet luSolve must use all of it.
  const int k = 3;
  const Vals bVals = uniform(std::size_t(n) * k, rng);
  StMatrix b, x;
  // B's pattern and X's earlier shape do not carry over.
  setTo(b, n, k, bVals, n == k ? lower : normal);
  // 2 x 5 fits none of the orders 1, 3 and 20, so luSolve has to resize X.
  setTo(x, 2, 5, Vals(10, 7.0), normal);
  // Both rounds use the same factors, so luSolve must leave m and piv as they were. In the second
  // round x still holds the first solution.
  for (bool trans : {false, true}) {
    SCOPED_TRACE(trans ? "A'X = B" : "AX = B");
    m.luSolve(piv, b, x, trans);
    ASSERT_EQ(x.rows, n);
    ASSERT_EQ(x.cols, k);
    EXPECT_EQ(x.strctPatt, normal);
    EXPECT_LT(relErr(mul(a, trans, elems(x), false, n, n, k), bVals), 1e-12);
  }
}

// log |det A| against the Cholesky factor of A'A: det(A)^2 = det(A'A).
TEST_P(LURandom, LogDetAgainstCholesky)
{
  double sign = 0.0;
  const double logDet = m.logDetLU(piv, sign);
  StMatrix ata;
  setTo(ata, n, n, mul(a, true, a, false, n, n, n), lower);
  ASSERT_EQ(ata.cholDecomp(false), 0);
  // With A'A = G G', det(A)^2 is the square of the product of G's diagonal. The plain sum of
  // logarithms is therefore log |det A|, without a factor 2.
  double want = 0.0;
  for (int i = 0; i < n; ++i)
    want += std::log(ata.get(i, i));
  // The bound is relative for large values and absolute below 1, since a log-determinant can be
  // close to zero.
  EXPECT_NEAR(logDet, want, 1e-11 * std::max(1.0, std::fabs(want)));
  EXPECT_TRUE(sign == 1.0 || sign == -1.0);
}

// diag(A^-1) against the solution of A X = I; the pattern comes back.
TEST_P(LURandom, DiagonalOfInverse)
{
  StMatrix eye, inv;
  setTo(eye, n, n, identity(n));
  m.luSolve(piv, eye, inv, false);
  // The factors stay the same and only the pattern byte changes: the result must not depend on it.
  for (unsigned char p : {normal, upper, lowNDg}) {
    m.strctPatt = p;
    StVector out;
    m.diagInvLU(piv, out);
    EXPECT_EQ(m.strctPatt, p);
    ASSERT_EQ(out.n, n);
    Vals want(n);
    for (int i = 0; i < n; ++i)
      want[i] = inv.get(i, i);
    EXPECT_LT(relErr(elems(out), want), 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, LURandom, ::testing::Values(1, 3, 20));

// Signs and zero pivots of the log-determinant.
TEST(LogDetLU, SignAndZeroPivot)
{
  struct Case
  {
    const char* name;
    Vals a;
    double logDet;
    double sign;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The first matrix swaps two rows, so U is the identity and the sign -1. The second has
  // determinant -6. In the third the pivot is 2 with multiplier 0.5, which leaves 2 - 0.5 * 4 = 0
  // as the second pivot.
  const Case cases[] = {
    {"one interchange", {0.0, 1.0, 1.0, 0.0}, 0.0, -1.0},
    {"negative pivot", {-2.0, 0.0, 0.0, 3.0}, std::log(6.0), -1.0},
    {"zero pivot", {1.0, 2.0, 2.0, 4.0}, -inf, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    StMatrix m;
    setTo(m, 2, 2, k.a);
    BaseVector<int> piv;
    const int info = m.luDecomp(piv);
    double sign = 0.0;
    const double got = m.logDetLU(piv, sign);
    // luDecomp reports a singular matrix by its status and still finishes, so logDetLU can be
    // called on the result and gives minus infinity.
    if (std::isinf(k.logDet)) {
      // Singular: dgetrf reports the zero U(i, i), piv is still filled.
      EXPECT_EQ(info, 2);
      EXPECT_EQ(piv.n, 2);
      EXPECT_EQ(got, -inf);
    } else {
      EXPECT_EQ(info, 0);
      EXPECT_DOUBLE_EQ(got, k.logDet);
      EXPECT_EQ(sign, k.sign);
    }
  }
}

// Pivots written back into a strided view.
TEST(LUDecomp, PivotsIntoStridedView)
{
  StMatrix m;
  setTo(m, 3, 3, {0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0});
  BaseVector<int> root(6, -5), piv;
  // Entries 0, 1, 2 of piv are elements 5, 3, 1 of root. The -5 in the even positions shows
  // whether anything is written between them.
  piv.reassign(root, Range(5, 1, -2));
  ASSERT_EQ(m.luDecomp(piv), 0);
  // Column 0 has its 1 in row 2, counted from 1, and after that interchange column 1 has it in row
  // 3. The last step has only row 3 left.
  EXPECT_EQ(elems(piv), (std::vector<int>{2, 3, 3}));
  EXPECT_EQ(elems(root), (std::vector<int>{-5, 3, -5, 3, -5, 2}));
}

TEST(LUSolve, RefusesAliasedOutputAndBadPivots)
{
  StMatrix m;
  setTo(m, 2, 2, {4.0, 1.0, 2.0, 3.0});
  const Vals factors = elems(m);
  BaseVector<int> piv(2, 1);
  StMatrix b;
  setTo(b, 2, 1, {1.0, 1.0});
  // X takes the size of B, here 2 x 1, so using m for it would destroy the factors that the solve
  // needs.
  EXPECT_EQ(firstLine(outcome([&] { m.luSolve(piv, b, m, false); })),
            "EqualArgsException: X");
  EXPECT_EQ(elems(m), factors);
  StMatrix x;
  // The two values just outside 1 to 2, the rows an interchange can name when n = 2.
  for (int bad : {0, 3}) {
    piv[1] = bad;
    EXPECT_EQ(firstLine(outcome([&] { m.luSolve(piv, b, x, false); })),
              "InvalidParameterException: piv");
    StVector out;
    EXPECT_EQ(firstLine(outcome([&] { m.diagInvLU(piv, out); })),
              "InvalidParameterException: piv");
  }
}

// The solution reaches an index view through its packed copy.
TEST(LUSolve, IntoIndexView)
{
  StMatrix m;
  setTo(m, 2, 2, {4.0, 1.0, 2.0, 3.0});
  BaseVector<int> piv;
  ASSERT_EQ(m.luDecomp(piv), 0);
  StMatrix b, own, x;
  setTo(b, 2, 1, {6.0, 4.0});
  setTo(own, 2, 1, {0.0, 0.0});
  // Row 0 of x is row 1 of own. An index view is accepted as the output, unlike as the factored
  // matrix (see the table below).
  reversedRows(own, x);
  m.luSolve(piv, b, x, false);
  // A = ((4, 2), (1, 3)), A (1, 1)' = (6, 4)'.
  EXPECT_NEAR(own.get(0, 0), 1.0, 1e-15);
  EXPECT_NEAR(own.get(1, 0), 1.0, 1e-15);
}

TEST(LUStatus, FailureTable)
{
  struct Case
  {
    const char* name;
    std::function<std::string()> call;
    std::string want;
  };
  // luSolve tests the rows of B and the length of piv in one check, 1886, so both cases expect the
  // same text.
  const Case cases[] = {
    {"luDecomp index view",
     [] {
       StMatrix own, v;
       setTo(own, 2, 2, identity(2));
       reversedRows(own, v);
       BaseVector<int> piv;
       return outcome([&] { v.luDecomp(piv); });
     },
     maskNotImpl + at(1866)},
    {"luDecomp not square",
     [] {
       StMatrix m;
       setTo(m, 2, 3, Vals(6, 1.0));
       BaseVector<int> piv;
       return outcome([&] { m.luDecomp(piv); });
     },
     wrongDim + at(1867)},
    {"luDecomp stale",
     [] {
       StaleView s(2, normal);
       BaseVector<int> piv;
       return outcome([&] { s.view.luDecomp(piv); });
     },
     staleText(1868)},
    {"luSolve index view",
     [] {
       StMatrix own, v, b, x;
       setTo(own, 2, 2, identity(2));
       reversedRows(own, v);
       setTo(b, 2, 1, {1.0, 1.0});
       // The length is right and the entries are in range, so only the layout of v can be refused.
       BaseVector<int> piv(2, 1);
       return outcome([&] { v.luSolve(piv, b, x, false); });
     },
     maskNotImpl + at(1884)},
    {"luSolve B rows",
     [] {
       StMatrix m, b, x;
       setTo(m, 2, 2, identity(2));
       setTo(b, 3, 1, {1.0, 1.0, 1.0});
       BaseVector<int> piv(2, 1);
       return outcome([&] { m.luSolve(piv, b, x, false); });
     },
     wrongDim + at(1886)},
    {"luSolve piv length",
     [] {
       StMatrix m, b, x;
       setTo(m, 2, 2, identity(2));
       setTo(b, 2, 1, {1.0, 1.0});
       BaseVector<int> piv(1, 1);
       return outcome([&] { m.luSolve(piv, b, x, false); });
     },
     wrongDim + at(1886)},
    {"luSolve stale",
     [] {
       StaleView s(2, normal);
       StMatrix b, x;
       setTo(b, 2, 1, {1.0, 1.0});
       BaseVector<int> piv(2, 1);
       return outcome([&] { s.view.luSolve(piv, b, x, false); });
     },
     staleText(1887)},
    {"logDetLU piv length",
     [] {
       StMatrix m;
       setTo(m, 2, 2, identity(2));
       BaseVector<int> piv(3, 1);
       // Left unset, because the call throws and the value is not read afterwards.
       double sign;
       return outcome([&] { m.logDetLU(piv, sign); });
     },
     wrongDim + at(1905)},
    {"logDetLU stale",
     [] {
       StaleView s(2, normal);
       BaseVector<int> piv(2, 1);
       double sign;
       return outcome([&] { s.view.logDetLU(piv, sign); });
     },
     staleText(1906)},
    {"diagInvLU empty",
     [] {
       // The matrix and piv are both empty and so agree in length; the size error is about
       // emptiness itself.
       StMatrix m;
       BaseVector<int> piv;
       StVector out;
       return outcome([&] { m.diagInvLU(piv, out); });
     },
     wrongDim + at(1939)},
    {"diagInvLU stale",
     [] {
       StaleView s(2, normal);
       BaseVector<int> piv(2, 1);
       StVector out;
       return outcome([&] { s.view.diagInvLU(piv, out); });
     },
     staleText(1940)},
    {"diagInvLU piv length",
     [] {
       StMatrix m;
       setTo(m, 2, 2, identity(2));
       BaseVector<int> piv(1, 1);
       StVector out;
       return outcome([&] { m.diagInvLU(piv, out); });
     },
     wrongDim + at(1942)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.call(), k.want);
  }
}

// --------------------------------------------------------------- eigen

TEST(EigenDecomp, SmallCases)
{
  const double r = 1.0 / std::sqrt(2.0);
  struct Case
  {
    const char* name;
    Vals a;
    unsigned char p;
    Vals evals;
    // Column by column in the order of evals: in the first case (r, -r) belongs to 1 and (r, r) to
    // 3. The sign is fixed by making the first non-zero entry positive.
    Vals evecs;
  };
  // The NaN lies in the triangle that the pattern excludes: element 2 is (0, 1) under lower, and
  // element 1 is (1, 0) under upper. Reading it would spoil the eigenvalues.
  const Case cases[] = {
    {"((2, 1), (1, 2)) lower",
     {2.0, 1.0, kNaN, 2.0},
     lower,
     {1.0, 3.0},
     {r, -r, r, r}},
    {"diag(3, 1) upper",
     {3.0, kNaN, 0.0, 1.0},
     upper,
     {1.0, 3.0},
     {0.0, 1.0, 1.0, 0.0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    StMatrix m;
    setTo(m, 2, 2, k.a, k.p);
    StVector vals;
    EXPECT_EQ(m.eigenVals(vals), 0);
    EXPECT_LT(relErr(elems(vals), k.evals), 1e-14);
    EXPECT_EQ(m.strctPatt, k.p);

    // Set again so that eigenDecomp starts from the given values, whatever eigenVals has left in
    // m.
    setTo(m, 2, 2, k.a, k.p);
    StMatrix vecs;
    // Wrong in size, content and pattern, so all three must be replaced by the call.
    setTo(vecs, 3, 5, Vals(15, 4.0), lower);
    EXPECT_EQ(m.eigenDecomp(vals, vecs), 0);
    EXPECT_LT(relErr(elems(vals), k.evals), 1e-14);
    ASSERT_EQ(vecs.rows, 2);
    ASSERT_EQ(vecs.cols, 2);
    EXPECT_EQ(vecs.strctPatt, normal);
    const Vals got = elems(vecs);
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], k.evecs[i], 1e-14);
  }
}

// A V = V diag(evals), V'V = I, ascending values, and the first non-zero
// entry of every column positive.
TEST(EigenDecomp, RandomSymmetricMatrix)
{
  const int n = 12;
  std::mt19937 rng(17);
  Vals a = uniform(std::size_t(n) * n, rng);
  // Copies the lower triangle onto the upper one, so a is the full symmetric matrix and can be
  // used in the plain product below.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i)
      a[at2(i, j, n)] = a[at2(j, i, n)];
  StMatrix root, m, vecs;
  viewOf(root, m, n, a, upper);
  StVector vals;
  ASSERT_EQ(m.eigenDecomp(vals, vecs), 0);
  const Vals v = elems(vecs), l = elems(vals);
  // Becomes V diag(evals): column j is scaled by the eigenvalue j.
  Vals vl = v;
  for (int j = 0; j < n; ++j) {
    if (j > 0) {
      EXPECT_LE(l[j - 1], l[j]);
    }
    for (int i = 0; i < n; ++i)
      vl[at2(i, j, n)] *= l[j];
    // Reading *first needs a non-zero entry in the column, which a column of length 1 has.
    const auto first = std::find_if(v.begin() + j * n, v.begin() + (j + 1) * n,
                                    [](double e) { return e != 0.0; });
    EXPECT_GT(*first, 0.0);
  }
  EXPECT_LT(relErr(mul(a, false, v, false, n, n, n), vl), 1e-12);
  EXPECT_LT(relErr(mul(v, true, v, false, n, n, n), identity(n)), 1e-13);
}

TEST(EigenDecomp, FailureTable)
{
  struct Case
  {
    const char* name;
    std::function<std::string()> call;
    std::string want;
  };
  // eigenVals has separate checks for the index view (1965), the size (1966), the stale view
  // (1967) and the pattern (1971).
  const Case cases[] = {
    {"eigenVals index view",
     [] {
       StMatrix own, v;
       setTo(own, 2, 2, identity(2));
       reversedRows(own, v);
       v.strctPatt = lower;
       StVector vals;
       return outcome([&] { v.eigenVals(vals); });
     },
     maskNotImpl + at(1965)},
    {"eigenVals empty",
     [] {
       StMatrix m;
       StVector vals;
       return outcome([&] { m.eigenVals(vals); });
     },
     wrongDim + at(1966)},
    {"eigenVals stale",
     [] {
       StaleView s(2, lower);
       StVector vals;
       return outcome([&] { s.view.eigenVals(vals); });
     },
     staleText(1967)},
    {"eigenVals normal",
     [] {
       StMatrix m;
       setTo(m, 2, 2, identity(2));
       StVector vals;
       return outcome([&] { m.eigenVals(vals); });
     },
     "WrongStatusException: strpatt" + at(1971)},
    {"eigenDecomp not square",
     [] {
       StMatrix m, vecs;
       setTo(m, 2, 1, {1.0, 1.0});
       StVector vals;
       return outcome([&] { m.eigenDecomp(vals, vecs); });
     },
     wrongDim + at(2007)},
    {"eigenDecomp stale evecs",
     [] {
       StMatrix m, root, vecs;
       setTo(m, 2, 2, identity(2), lower);
       setTo(root, 3, 3, identity(3));
       vecs.reassign(root, Range(0, 1, 1), Range(0, 1, 1));
       // vecs already has the 2 x 2 size of the result and the matrix is sound, so the refusal is
       // about the stale output view alone.
       root.shrink(2, 2);
       StVector vals;
       return outcome([&] { m.eigenDecomp(vals, vecs); });
     },
     "MaskObjectException: Parent object of mask has changed size"},
    {"eigenDecomp normal",
     [] {
       StMatrix m, vecs;
       // normal names no triangle to read, so even a symmetric matrix such as the identity is
       // refused.
       setTo(m, 2, 2, identity(2), normal);
       StVector vals;
       return outcome([&] { m.eigenDecomp(vals, vecs); });
     },
     "WrongStatusException: strpatt" + at(2012)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.call(), k.want);
  }
}

// The eigenvectors would be written while the matrix is read.
TEST(EigenDecomp, RefusesMatrixAsItsOwnEigenvectors)
{
  StMatrix m;
  const Vals a = {2.0, 1.0, 1.0, 2.0};
  setTo(m, 2, 2, a, lower);
  StVector vals;
  EXPECT_EQ(firstLine(outcome([&] { m.eigenDecomp(vals, m); })),
            "EqualArgsException: evecs");
  // The refusal has to come before any work on the matrix, so elements and pattern are both
  // compared.
  EXPECT_EQ(elems(m), a);
  EXPECT_EQ(m.strctPatt, lower);
}

// The exchange update's kernel is an external routine that no build links.
TEST(CholUpdExch, ReportsTheMissingExternalCode)
{
  // A lower factor of full rank, so the text is not about its pattern or size. The whole text is
  // compared, location included.
  StMatrix f;
  setTo(f, 2, 2, identity(2), lower);
  EXPECT_EQ(outcome([&] { f.cholUpdExch(0, 1, 1, nullptr); }),
            "NotImplemException: NO EXTERNAL FORTRAN CODE\nFile: "
            "quarn/matrix/StMatrix (line 3318)");
}

} // namespace
