// Low-rank Cholesky representations diag(d) ± V V' = L L' with
// L = L_1 ··· L_n Δ held as (R, δ): the construction reconstructed densely,
// the solves against dense products, the combination with a triangular
// factor against the dense product, and the entry checks.

#include "tests/support/StMatrixFixtures.h"

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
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

// ------------------------------------------------------------ references

// The dense factor L = L_1 ··· L_n Δ that (R, δ) stands for, computed from
// the layout of R alone: column i holds β_0 .. β_{m−2}, then p_1 .. p_{m−1}.
Dense denseFactor(const StMatrix& R, const Vals& delta)
{
  // R is not asked for its own idea of m: the order comes from δ, and R must then have 2m − 2
  // rows. For m = 3 a column holds β_0, β_1 in rows 0 and 1 and p_1, p_2 in rows 2 and 3.
  const int m = static_cast<int>(delta.size());
  Dense L = diagonal(Vals(std::size_t(m), 1.0));
  for (int i = 0; i < R.cols; ++i) {
    Dense Li = diagonal(Vals(std::size_t(m), 1.0));
    // Below its unit diagonal L_i has the elements p_r β_k. Since p starts at row m − 1 with p_1,
    // p_r sits in row m − 2 + r; β_k sits in row k. Row 0 has nothing below the diagonal, hence
    // the start at r = 1.
    for (int r = 1; r < m; ++r)
      for (int k = 0; k < r; ++k)
        Li(r, k) = R.get(m - 2 + r, i) * R.get(k, i);
    // Each new factor goes on the right, which keeps the order L_1 ··· L_n; the factors do not
    // commute in general.
    L = product(L, Li);
  }
  // Δ as the last factor scales the columns of the unit lower product, so the diagonal of the
  // result is δ itself.
  return product(L, diagonal(delta));
}

// diag(d) + sign V V'
Dense target(const Vals& d, const Dense& V, double sign)
{
  // The sign +1 belongs to cholDecLowRank and −1 to cholDecLowRankMinus.
  return combine(1.0, diagonal(d), sign, product(V, transposed(V)));
}

double relDiff(const Dense& got, const Dense& want)
{
  // Just the element arrays are compared, so the two shapes must agree beforehand.
  return relErr(got.e, want.e);
}

// A positive diagonal large enough that diag(d) − V V' stays positive
// definite: every d_k exceeds the squared norm of V.
Vals safeDiagonal(const Dense& V, std::mt19937& rng)
{
  // The squared Frobenius norm bounds the largest eigenvalue of V V', which is why exceeding it is
  // enough for the downdate.
  double frob = 0.0;
  for (double e : V.e)
    frob += e * e;
  Vals d = uniform(std::size_t(V.m), rng);
  // A deviate e in [−1, 1] is mapped to [0, 1], so d_k lies between 1.5 frob + 1 and 1.5 frob + 2.
  // After subtracting V V' at least 0.5 frob + 1 is left in any direction, which keeps the matrix
  // far from singular.
  for (double& e : d)
    e = 1.5 * frob + 1.0 + 0.5 * (e + 1.0);
  return d;
}

// The pair that stands for one factor L; both halves are needed, since R holds the unit factors
// and delta their common scaling.
struct Built
{
  StMatrix R;
  StVector delta;
};

// out.delta is both input and output: it goes in as d and comes back as δ. A caller that needs d
// afterwards must keep its own copy, as the tests do with the Vals they pass.
void build(const Dense& V, const Vals& d, bool minus, Built& out)
{
  StMatrix v;
  setTo(v, V);
  setTo(out.delta, d);
  if (minus)
    v.cholDecLowRankMinus(out.delta, out.R);
  else
    v.cholDecLowRank(out.delta, out.R);
}

// Relative bound for results measured against dense products; comparisons between two runs of the
// members themselves use tighter ones.
const double tol = 1e-12;

// ------------------------------------------------------- worked examples

TEST(LowRankExamples, PlusOfOnesGivesHalfAndOne)
{
  // By hand: δ_0² = 1 + 1 = 2, and the off-diagonal 1 divided by 2 gives L(1, 0) = p_1 β_0 = 0.5
  // before scaling. Then δ_1² = 2 − 0.5² · 2 = 1.5.
  Built b;
  build(Dense(2, 1, Vals{1.0, 1.0}), {1.0, 1.0}, false, b);
  ASSERT_EQ(2, b.R.rows);
  ASSERT_EQ(1, b.R.cols);
  EXPECT_DOUBLE_EQ(0.5, b.R.get(0, 0));
  EXPECT_DOUBLE_EQ(1.0, b.R.get(1, 0));
  EXPECT_DOUBLE_EQ(std::sqrt(2.0), b.delta[0]);
  EXPECT_DOUBLE_EQ(std::sqrt(1.5), b.delta[1]);
  // The split of 0.5 into p_1 = 1 and β_0 = 0.5 is fixed by the checks above; this one confirms
  // that the pieces multiply back to diag(1, 1) + V V'.
  const Dense L = denseFactor(b.R, elems(b.delta));
  expectNear(product(L, transposed(L)).e, {2.0, 1.0, 1.0, 2.0}, 1e-15);
}

TEST(LowRankExamples, MinusOfOnesGivesMinusHalfAndOne)
{
  // By hand: δ_0² = 3 − 1 = 2 and the off-diagonal is −1, so p_1 β_0 = −0.5. Then δ_1² = (3 − 1) −
  // 0.25 · 2 = 1.5, the same δ as in the plus example with the sign moved into β.
  Built b;
  build(Dense(2, 1, Vals{1.0, 1.0}), {3.0, 3.0}, true, b);
  EXPECT_DOUBLE_EQ(-0.5, b.R.get(0, 0));
  EXPECT_DOUBLE_EQ(1.0, b.R.get(1, 0));
  EXPECT_DOUBLE_EQ(std::sqrt(2.0), b.delta[0]);
  EXPECT_DOUBLE_EQ(std::sqrt(1.5), b.delta[1]);
  const Dense L = denseFactor(b.R, elems(b.delta));
  expectNear(product(L, transposed(L)).e, {2.0, -1.0, -1.0, 2.0}, 1e-15);
}

// diag(3, 3) − (2, 0)(2, 0)' has −1 as its first element: the failure
// leaves d and R as they were.
TEST(LowRankExamples, MinusNotPositiveDefiniteChangesNothing)
{
  StMatrix v;
  setTo(v, Dense(2, 1, Vals{2.0, 0.0}));
  StVector d;
  setTo(d, {3.0, 3.0});
  StMatrix R;
  // R already has the 2 x 1 shape the call would produce, filled with recognizable values, so a
  // partial write before the failure would show.
  setTo(R, Dense(2, 1, Vals{7.0, 8.0}));
  EXPECT_EQ("NumericalException: StMatrix::cholDecLowRankMinus: Matrix not "
            "pos. definite!",
            outcome([&] { v.cholDecLowRankMinus(d, R); }));
  EXPECT_EQ((Vals{3.0, 3.0}), elems(d));
  EXPECT_EQ((Vals{7.0, 8.0}), elems(R));
}

// ------------------------------------------------------- reconstruction

struct Shape
{
  // The shape of V: m is the order of the factor, n the number of unit factors. m stays at 2 or
  // more because the construction refuses a single row; the order-one solve has its own test.
  int m, n;
};

// n beyond 8 and 16: the single-vector solves take the factors in blocks.
const Shape shapes[] = {{2, 1}, {2, 3}, {3, 2},  {5, 3},  {8, 4},
                        {6, 1}, {4, 7}, {3, 10}, {9, 17}, {12, 9}};

TEST(LowRankBuild, FactorReproducesDiagonalPlusOrMinusVVt)
{
  std::mt19937 rng(11);
  for (bool minus : {false, true})
    for (const Shape& s : shapes) {
      SCOPED_TRACE(std::string(minus ? "minus " : "plus ") +
                   std::to_string(s.m) + "x" + std::to_string(s.n));
      const Dense V = randomDense(s.m, s.n, rng);
      // Adding V V' keeps a positive diagonal positive definite, so plus takes arbitrary positive
      // values; minus needs the enlarged diagonal or the construction would throw.
      const Vals d = minus ? safeDiagonal(V, rng) : positiveDeviates(s.m, rng);
      Built b;
      build(V, d, minus, b);
      // m − 1 values of β and m − 1 of p per column, and one column for each column of V, even
      // where n exceeds m.
      ASSERT_EQ(2 * s.m - 2, b.R.rows);
      ASSERT_EQ(s.n, b.R.cols);
      const Dense L = denseFactor(b.R, elems(b.delta));
      EXPECT_LT(relDiff(product(L, transposed(L)),
                        target(d, V, minus ? -1.0 : 1.0)),
                tol);
    }
}

// V may lie in R's own block, and R may be a view of the right size.
TEST(LowRankBuild, VInsideRAndRAsView)
{
  std::mt19937 rng(5);
  const Dense V = randomDense(3, 2, rng);
  const Vals d = safeDiagonal(V, rng);
  Built ref;
  build(V, d, false, ref);

  StMatrix parent;
  // NaN as background poisons the result if an element outside V is read, and marks elements that
  // must not be written.
  parent.fill(6, 4, kNaN);
  StMatrix R;
  // Rows 1 to 4 and columns 1 to 2 of the parent: the 4 x 2 shape needed for m = 3, n = 2. A view
  // cannot be resized, so it has to fit beforehand.
  R.reassign(parent, Range(1, 4, 1), Range(1, 2, 1));
  StMatrix v;
  // V covers the last three of R's four rows in the same columns. Writing β or p of a column
  // before V has been read there would destroy input, so the result is held against the run with
  // separate storage.
  v.reassign(parent, Range(2, 4, 1), Range(1, 2, 1));
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i)
      v.set(i, j, V(i, j));
  StVector delta;
  setTo(delta, d);
  v.cholDecLowRank(delta, R);
  expectNear(elems(R), elems(ref.R), 1e-15);
  expectNear(elems(delta), elems(ref.delta), 1e-15);
  // Opposite corners of the parent, both outside R, serve as a sample that the call stayed within
  // the view.
  EXPECT_TRUE(std::isnan(parent.get(0, 0)));
  EXPECT_TRUE(std::isnan(parent.get(5, 3)));
}

// δ reaches d through its layout: a view with a negative step or a list
// of positions receives the same values as an owner, and the parent's other
// elements keep theirs.
TEST(LowRankBuild, DeltaThroughAStridedOrListedView)
{
  std::mt19937 rng(8);
  const Dense V = randomDense(3, 2, rng);
  const Vals d = positiveDeviates(3, rng);
  Built ref;
  build(V, d, false, ref);
  StMatrix v;
  setTo(v, V);
  // With seven elements, the first layout visits positions 6, 3, 0 and the second 5, 1, 3, so
  // neither is contiguous or ascending.
  for (const Range& layout : {Range(6, 0, -3), listRange({5, 1, 3})}) {
    StVector parent;
    setTo(parent, Vals(7, kNaN));
    StVector delta;
    delta.reassign(parent, layout);
    // The view is filled element by element, since d is read through the same layout that later
    // receives δ.
    for (int k = 0; k < 3; ++k)
      delta[k] = d[k];
    StMatrix R;
    v.cholDecLowRank(delta, R);
    // Exact equality, not a tolerance: the layout may change where values are stored but not the
    // arithmetic.
    EXPECT_EQ(elems(ref.delta), elems(delta));
    int untouched = 0;
    for (int k = 0; k < parent.n; ++k)
      untouched += std::isnan(parent[k]) ? 1 : 0;
    // Seven elements less the three the view addresses; a stray write of a number would lower the
    // count.
    EXPECT_EQ(4, untouched);
  }
}

// -------------------------------------------------------------- solves

struct Rep
{
  // The 1 x 1 matrices are placeholders until randomRep assigns them.
  Built b;
  Dense L{1, 1};
  Dense V{1, 1};
};

void randomRep(int m, int n, bool minus, std::mt19937& rng, Rep& r)
{
  // The enlarged diagonal is used for plus as well as minus, so the factor is well conditioned
  // either way and tight bounds on the solves are justified.
  r.V = randomDense(m, n, rng);
  build(r.V, safeDiagonal(r.V, rng), minus, r.b);
  // L is rebuilt from (R, δ), not from V and d. The solves are thus judged against the factor they
  // are actually given, and rounding in the construction does not enter.
  r.L = denseFactor(r.b.R, elems(r.b.delta));
}

TEST(LowRankSolve, VectorSolvesInvertLAndLTransposed)
{
  std::mt19937 rng(21);
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.m) + "x" + std::to_string(s.n));
    Rep r;
    // The parity of n picks the sign, so both kinds of representation pass through the solves
    // without doubling the loop.
    randomRep(s.m, s.n, s.n % 2 == 0, rng, r);
    const Vals bv = uniform(std::size_t(s.m), rng);
    StVector b, x, y;
    setTo(b, bv);
    r.b.R.cholLRBacksubst(r.b.delta, b, x);
    // The solution is checked by multiplying back, L x = b here and L' y = b below, which needs no
    // second solver.
    EXPECT_LT(relErr(product(r.L, column(elems(x))).e, bv), tol);
    r.b.R.cholLRBacksubsT(r.b.delta, b, y);
    EXPECT_LT(relErr(product(transposed(r.L), column(elems(y))).e, bv), tol);
    EXPECT_EQ(bv, elems(b));
  }
}

// The result overwrites its own right-hand side, or lands in a strided view.
TEST(LowRankSolve, VectorSolveInPlaceAndIntoView)
{
  std::mt19937 rng(3);
  Rep r;
  randomRep(5, 3, false, rng, r);
  const Vals bv = uniform(5, rng);
  StVector b, want;
  setTo(b, bv);
  r.b.R.cholLRBacksubst(r.b.delta, b, want);
  // Right-hand side and result are the same vector; want was computed first, while b still held
  // its original values.
  r.b.R.cholLRBacksubst(r.b.delta, b, b);
  expectNear(elems(b), elems(want), 1e-15);

  // The reversed layout makes the solve write backwards through a view, and the operand also tells
  // whether the storage around it was touched.
  VecOperand xs(VecLayout::reversed, Vals(5, 0.0));
  setTo(b, bv);
  r.b.R.cholLRBacksubst(r.b.delta, b, xs.vec());
  expectNear(xs.values(), elems(want), 1e-15);
  EXPECT_TRUE(xs.outsideIntact());
}

TEST(LowRankSolve, MatrixFormsMatchVectorFormsPerRightHandSide)
{
  std::mt19937 rng(8);
  for (bool transposedSolve : {false, true})
    for (bool trans : {false, true}) {
      SCOPED_TRACE(std::string(transposedSolve ? "L'" : "L") +
                   (trans ? " rows" : " columns"));
      Rep r;
      randomRep(6, 3, trans, rng, r);
      const int k = 4;
      // With trans the right-hand sides are the rows of B, so B is 4 x 6 instead of 6 x 4; the
      // order 6 moves to the columns.
      const Dense Bv = trans ? randomDense(k, 6, rng) : randomDense(6, k, rng);
      StMatrix B, X;
      setTo(B, Bv);
      // X starts with the wrong size and a triangular pattern. The call has to resize it and reset
      // the pattern to normal, or later reads would treat half of the solution as absent.
      X.fill(2, 2, 1.0);
      X.strctPatt = lower;
      if (transposedSolve)
        r.b.R.cholLRBacksubsT(r.b.delta, B, X, trans);
      else
        r.b.R.cholLRBacksubst(r.b.delta, B, X, trans);
      ASSERT_EQ(Bv.m, X.rows);
      ASSERT_EQ(Bv.n, X.cols);
      EXPECT_EQ(normal, X.getStrctPatt());
      for (int q = 0; q < k; ++q) {
        Vals bq, xq;
        // Gather right-hand side q and its solution from the row or the column, so that both
        // orientations meet the same vector solve.
        for (int r6 = 0; r6 < 6; ++r6) {
          bq.push_back(trans ? Bv(q, r6) : Bv(r6, q));
          xq.push_back(trans ? X.get(q, r6) : X.get(r6, q));
        }
        StVector b, x;
        setTo(b, bq);
        if (transposedSolve)
          r.b.R.cholLRBacksubsT(r.b.delta, b, x);
        else
          r.b.R.cholLRBacksubst(r.b.delta, b, x);
        expectNear(xq, elems(x), 1e-14);
      }
    }
}

// X may be B itself; B may be a block view.
TEST(LowRankSolve, MatrixSolveOverItsRightHandSide)
{
  std::mt19937 rng(9);
  Rep r;
  randomRep(4, 2, false, rng, r);
  const Dense Bv = randomDense(4, 3, rng);
  MatOperand B(MatLayout::block, Bv, normal);
  StMatrix want;
  // The reference run has to come first, because the second call overwrites B.
  r.b.R.cholLRBacksubsT(r.b.delta, B.mat(), want, false);
  r.b.R.cholLRBacksubsT(r.b.delta, B.mat(), B.mat(), false);
  expectNear(B.values().e, elems(want), 1e-15);
  EXPECT_TRUE(B.outsideIntact());
  // B now holds the solution, so the residual is taken against Bv, the untouched copy of the
  // right-hand sides.
  EXPECT_LT(relDiff(product(transposed(r.L), B.values()), Bv), tol);
}

// m = 1: no unit factor, L = Δ.
TEST(LowRankSolve, OrderOneDividesByDelta)
{
  // R is left empty, which agrees with 2m − 2 = 0 rows; the solve reduces to 2 / 4 = 0.5.
  StMatrix R;
  StVector delta, b, x;
  setTo(delta, {4.0});
  setTo(b, {2.0});
  R.cholLRBacksubst(delta, b, x);
  EXPECT_EQ(Vals{0.5}, elems(x));
}

// ---------------------------------------------------------- combination

TEST(LowRankCombine, EqualsDenseProductWithTriangularFactor)
{
  std::mt19937 rng(17);
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.m) + "x" + std::to_string(s.n));
    Rep r;
    randomRep(s.m, s.n, s.m % 2 == 1, rng, r);
    const int m = s.m;
    // F: strict lower part random, stored diagonal and upper triangle NaN
    // (neither may be read or written); the diagonal lives in dg.
    const Dense Fv = randomDense(m, m, rng);
    // These deviates may be negative: the combination is a plain matrix product and does not need
    // a positive diagonal in F.
    const Vals dgv = uniform(std::size_t(m), rng);
    // The operand is built as strictly lower so that its stored diagonal becomes NaN, then
    // relabelled lower, the pattern the member expects. Reading the stored diagonal in place of dg
    // would spread NaN into the result.
    MatOperand F(MatLayout::block, Fv, lowNDg);
    F.mat().strctPatt = lower;
    StVector dg;
    setTo(dg, dgv);
    r.b.R.cholLRUpdateFact(r.b.delta, F.mat(), dg);

    // The dense reference takes its diagonal from dg, as the member must. A product of lower
    // factors is again lower, so the result fits into F's strict lower part plus dg.
    Dense Fd = triangularOf(Fv, lowNDg);
    for (int i = 0; i < m; ++i)
      Fd(i, i) = dgv[std::size_t(i)];
    const Dense want = product(Fd, r.L);
    const Dense got = F.values();
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < m; ++i) {
        // The bound is absolute for small elements and relative for large ones. On and above the
        // diagonal NaN must survive, which shows that the new diagonal went to dg alone.
        if (i > j)
          EXPECT_NEAR(want(i, j), got(i, j),
                      1e-12 * (1 + std::fabs(want(i, j))));
        else
          EXPECT_TRUE(std::isnan(got(i, j))) << i << "," << j;
      }
    for (int i = 0; i < m; ++i)
      EXPECT_NEAR(want(i, i), dg[i], 1e-12 * (1 + std::fabs(want(i, i))));
    EXPECT_EQ(lower, F.mat().getStrctPatt());
    EXPECT_TRUE(F.outsideIntact());
  }
}

// dg may be F's own diagonal: the stored diagonal is exactly what the
// member leaves alone.
TEST(LowRankCombine, DiagonalViewOfTheFactorItself)
{
  std::mt19937 rng(4);
  Rep r;
  randomRep(4, 2, false, rng, r);
  const Dense Fv = randomDense(4, 4, rng);
  StMatrix F, G;
  setTo(F, Fv, lower);
  // G is the reference with a separate diagonal vector; F starts from the same values but hands
  // over a view of its own diagonal.
  setTo(G, Fv, lower);
  StVector dg;
  setTo(dg, {Fv(0, 0), Fv(1, 1), Fv(2, 2), Fv(3, 3)});
  r.b.R.cholLRUpdateFact(r.b.delta, G, dg);
  // The view refers to F's storage, so writing the new diagonal through it changes F.get(i, i).
  Handle<StVector> own = F.diag();
  r.b.R.cholLRUpdateFact(r.b.delta, F, *own);
  // The reference diagonal is read from dg because G's stored one still has its old values; for
  // the same reason the loop below starts under the diagonal.
  for (int i = 0; i < 4; ++i)
    EXPECT_DOUBLE_EQ(dg[i], F.get(i, i));
  for (int j = 0; j < 4; ++j)
    for (int i = j + 1; i < 4; ++i)
      EXPECT_DOUBLE_EQ(G.get(i, j), F.get(i, j));
}

// ------------------------------------------------------------- failures

// The operands of one call, replaced one at a time by a bad one.
struct Args
{
  // Operands that agree with m = 3 and n = 2, with R of 2 · 3 − 2 = 4 rows, so a case that spoils
  // one of them fails for that reason.
  Args()
  {
    setTo(V, Dense(3, 2, Vals{1, 2, 3, -1, 0.5, 2}));
    // Enough for the plus form, but not for a successful minus: the first column of V has squared
    // norm 14, above 9. The minus cases must therefore be stopped by the entry checks, before any
    // factoring.
    setTo(d, {9.0, 9.0, 9.0});
    setTo(R, Dense(4, 2, Vals{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}));
    setTo(delta, {1.0, 2.0, 3.0});
    setTo(b, {1.0, 1.0, 1.0});
    setTo(B, Dense(3, 2, 1.0));
    setTo(F, Dense(3, 3, 0.5), lower);
    setTo(dg, {1.0, 1.0, 1.0});
  }
  StMatrix V, R, B, X, F;
  StVector d, delta, b, x, dg;
  StVector staleRoot, staleVec;
  StMatrix indexParent;

  // A view of three elements, the length m requires, so it passes the length checks and reaches
  // the stale check. The root must shrink after the view is taken; the other order would give an
  // ordinary view. Both vectors are members, so the returned reference outlives the call.
  StVector& stale()
  {
    staleRoot.resize(4);
    staleVec.reassign(staleRoot, Range(0, 2, 1));
    staleRoot.shrink(3);
    return staleVec;
  }
};

struct FailCase
{
  const char* name;
  // Spoils the operands it is handed and makes the call itself, all on one Args.
  std::function<void(Args&)> call;
  std::string want; // class and text; a prefix for the unfixed sites
};

TEST(LowRankFailures, TableOfEntryChecks)
{
  using A = Args;
  const FailCase cases[] = {
    {"build: d too short",
     [](A& a) {
       a.d.resize(2);
       a.V.cholDecLowRank(a.d, a.R);
     },
     emptyDimText(2095)},
    {"build: stale d", [](A& a) { a.V.cholDecLowRank(a.stale(), a.R); },
     sizeStaleText(2096)},
    {"minus: d too short",
     [](A& a) {
       a.d.resize(2);
       a.V.cholDecLowRankMinus(a.d, a.R);
     },
     emptyDimText(2140)},
    {"minus: stale d", [](A& a) { a.V.cholDecLowRankMinus(a.stale(), a.R); },
     sizeStaleText(2141)},
    {"build: V one row",
     [](A& a) {
       // d is cut to one positive element to match, so neither its length nor its value can be
       // what is refused.
       setTo(a.V, Dense(1, 2, 1.0));
       a.d.resize(1);
       a.d[0] = 1.0;
       a.V.cholDecLowRank(a.d, a.R);
     },
     "WrongDimensionException: V needs at least 2 rows"},
    {"build: d zero",
     [](A& a) {
       a.d[1] = 0.0;
       a.V.cholDecLowRank(a.d, a.R);
     },
     "InvalidParameterException: d must be positive and finite"},
    {"minus: d NaN",
     [](A& a) {
       // NaN compares false with everything, so a test of the form d <= 0 would let it through;
       // the check has to demand that d is positive.
       a.d[2] = kNaN;
       a.V.cholDecLowRankMinus(a.d, a.R);
     },
     "InvalidParameterException: d must be positive and finite"},
    {"build: V infinite",
     [](A& a) {
       a.V.set(1, 1, kInf);
       a.V.cholDecLowRank(a.d, a.R);
     },
     "InvalidParameterException: V must be finite"},
    {"build: R a view of another size",
     [](A& a) {
       a.indexParent.fill(5, 5, 0.0);
       // A 4 x 1 view: the rows are right, but two columns are needed and a view cannot grow.
       a.X.reassign(a.indexParent, Range(0, 3, 1), Range(0, 0, 1));
       a.V.cholDecLowRank(a.d, a.X);
     },
     "WrongDimensionException: R"},
    {"solve: b too short",
     [](A& a) {
       a.b.resize(2);
       a.R.cholLRBacksubst(a.delta, a.b, a.x);
     },
     emptyDimText(2195)},
    {"solve: R rows not 2m-2",
     [](A& a) {
       // Here δ and b agree at 4, which asks for 6 rows of R while it has 4. This is refused at
       // the same place as a short b.
       a.delta.resize(4);
       a.b.resize(4);
       a.R.cholLRBacksubst(a.delta, a.b, a.x);
     },
     emptyDimText(2195)},
    {"solve: stale x",
     [](A& a) { a.R.cholLRBacksubst(a.delta, a.b, a.stale()); },
     sizeStaleText(2196)},
    {"solve: x a view of another length",
     [](A& a) {
       // The root gets its size before the view is taken and keeps it, so the view is current and
       // merely too short, 2 elements for m = 3.
       a.staleRoot.resize(5);
       a.staleVec.reassign(a.staleRoot, Range(0, 1, 1));
       a.R.cholLRBacksubst(a.delta, a.b, a.staleVec);
     },
     "WrongDimensionException: x"},
    {"solve matrix: B rows",
     [](A& a) { a.R.cholLRBacksubst(a.delta, a.B, a.X, true); },
     emptyDimText(2225)},
    {"solve matrix: stale delta",
     [](A& a) { a.R.cholLRBacksubst(a.stale(), a.B, a.X, false); },
     sizeStaleText(2226)},
    {"solveT: b too short",
     [](A& a) {
       a.b.resize(2);
       a.R.cholLRBacksubsT(a.delta, a.b, a.x);
     },
     emptyDimText(2277)},
    {"solveT: stale b",
     [](A& a) { a.R.cholLRBacksubsT(a.delta, a.stale(), a.x); },
     sizeStaleText(2278)},
    {"solveT matrix: R rows",
     [](A& a) {
       a.R.resize(3, 2);
       a.R.cholLRBacksubsT(a.delta, a.B, a.X, false);
     },
     emptyDimText(2306)},
    {"solveT matrix: stale delta",
     [](A& a) { a.R.cholLRBacksubsT(a.stale(), a.B, a.X, false); },
     sizeStaleText(2307)},
    {"combine: dg too short",
     [](A& a) {
       a.dg.resize(2);
       a.R.cholLRUpdateFact(a.delta, a.F, a.dg);
     },
     emptyDimText(2358)},
    {"combine: F not m x m",
     [](A& a) {
       a.F.resize(3, 2);
       a.R.cholLRUpdateFact(a.delta, a.F, a.dg);
     },
     emptyDimText(2360)},
    {"combine: stale dg",
     [](A& a) { a.R.cholLRUpdateFact(a.delta, a.F, a.stale()); },
     sizeStaleText(2361)},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since the calls resize and overwrite their operands.
    Args a;
    const std::string got = outcome([&] { c.call(a); });
    // The text received is cut to the length of the expected one, which turns the comparison into
    // a prefix test; the full text is printed on failure.
    EXPECT_EQ(c.want, got.substr(0, c.want.size())) << got;
  }
}

// An index view among V, R (and B, X, F) is refused with the member's text,
// before anything changes.
TEST(LowRankFailures, IndexViewsRefused)
{
  struct Case
  {
    const char* name;
    std::function<void(Args&, StMatrix&)> call;
    std::string text;
  };
  const std::string pre = "MaskObjectException: StMatrix::";
  const Case cases[] = {
    {"V", [](Args& a, StMatrix& iv) { iv.cholDecLowRank(a.d, a.R); },
     pre + "cholDecLowRank not implemented for indexed masks!"},
    {"R of minus",
     [](Args& a, StMatrix& iv) { a.V.cholDecLowRankMinus(a.d, iv); },
     pre + "cholDecLowRankMinus not implemented for indexed masks!"},
    {"B",
     [](Args& a, StMatrix& iv) {
       a.R.cholLRBacksubst(a.delta, iv, a.X, false);
     },
     pre + "cholLRBacksubst not implemented for indexed masks!"},
    {"X",
     [](Args& a, StMatrix& iv) {
       a.R.cholLRBacksubsT(a.delta, a.B, iv, false);
     },
     pre + "cholLRBacksubsT not implemented for indexed masks!"},
    {"F",
     [](Args& a, StMatrix& iv) { a.R.cholLRUpdateFact(a.delta, iv, a.dg); },
     pre + "cholLRUpdateFact not implemented for indexed masks!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Args a;
    StMatrix parent, iv;
    parent.fill(6, 6, 1.0);
    // The shape depends on the case's name, so renaming "F" or "R of minus" in the table requires
    // the same change here.
    const bool square = std::string(c.name) == "F";
    const bool rShape = std::string(c.name) == "R of minus";
    // The shape suits the operand's role: 3 x 2 for V, B and X, 4 x 2 for R, 3 x 3 for F. The
    // dimensions are therefore right, and the index layout is the reason left for refusing. The
    // lists are out of order, so they are not plain ranges.
    iv.reassign(parent,
                listRange(rShape ? std::vector<int>{3, 0, 1, 2}
                                 : std::vector<int>{2, 0, 1}),
                listRange(square ? std::vector<int>{1, 0, 2}
                                 : std::vector<int>{1, 0}));
    // The whole parent is kept, covering the elements in the view and those around it; d is kept
    // too because the construction returns δ in it.
    const Vals before = elems(parent);
    const Vals dBefore = elems(a.d);
    EXPECT_EQ(c.text, outcome([&] { c.call(a, iv); }));
    EXPECT_EQ(before, elems(parent));
    EXPECT_EQ(dBefore, elems(a.d));
  }
}

} // namespace
