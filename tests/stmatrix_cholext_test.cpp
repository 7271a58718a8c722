// Cholesky extension by a border: the worked examples, reconstruction of
// the bordered matrix and of both kinds of dependents for random orders and
// border widths, numerical failures that change nothing, and the entry
// checks with their texts.

#include "tests/support/StMatrixFixtures.h"

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/ArrayHandle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// These lists hold plain pointers to objects local to a test, so the objects must outlive the call
// that gets the list.
typedef ArrayHandle<StMatrix*> MatList;
typedef ArrayHandle<StVector*> VecList;

// Stand for "no dependents of this kind" in calls to cholext.
const MatList& noMats = ArrayHandleZero<StMatrix*>::zeroH;
const VecList& noVecs = ArrayHandleZero<StVector*>::zeroH;

// T has to be named at the call, as in listOf<StMatrix>({&z}), because a braced list gives the
// compiler nothing to deduce it from. An empty list gives a handle of size 0, which the count
// checks use.
template <class T>
ArrayHandle<T*> listOf(std::vector<T*> items)
{
  ArrayHandle<T*> h(static_cast<int>(items.size()));
  for (std::size_t i = 0; i < items.size(); ++i)
    h[static_cast<int>(i)] = items[i];
  return h;
}

// Equal element by element, NaN equal to NaN.
bool sameVals(const Vals& a, const Vals& b)
{
  // The form with both end iterators also returns false when the lengths differ, so a matrix that
  // has grown never equals its old contents.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

// Reads the matrix out column by column, the same order in which the Vals arrays here are laid
// out, so the result can go straight into mul or setTo. Both triangles are read, whatever pattern
// the matrix has.
Vals contents(const StMatrix& a)
{
  Vals v;
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i)
      v.push_back(a.get(i, j));
  return v;
}

// The lower Cholesky factor of the SPD matrix a (order n), plain loops.
Vals denseCholesky(const Vals& a, int n)
{
  // Starting from zeros leaves the strict upper triangle at 0, so g can later be multiplied as a
  // full matrix. Only the lower triangle of a is read.
  Vals g(std::size_t(n) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    // Column j takes off what the columns before it already explain. For a = [4 2; 2 5]: g(0,0) =
    // 2, g(1,0) = 2/2 = 1, g(1,1) = sqrt(5 - 1) = 2. There is no test for d <= 0, so a has to be
    // positive definite.
    double d = a[at2(j, j, n)];
    for (int l = 0; l < j; ++l)
      d -= g[at2(j, l, n)] * g[at2(j, l, n)];
    g[at2(j, j, n)] = std::sqrt(d);
    for (int i = j + 1; i < n; ++i) {
      double s = a[at2(i, j, n)];
      for (int l = 0; l < j; ++l)
        s -= g[at2(i, l, n)] * g[at2(j, l, n)];
      g[at2(i, j, n)] = s / g[at2(j, j, n)];
    }
  }
  return g;
}

// Solves G x = r for every column of r (n × d), G lower.
Vals forwardSolve(const Vals& g, const Vals& r, int n, int d)
{
  // x starts as the right-hand side and is overwritten from the top down: row i needs only the
  // rows above it, which hold solved values by then.
  Vals x = r;
  for (int c = 0; c < d; ++c)
    for (int i = 0; i < n; ++i) {
      double s = x[at2(i, c, n)];
      for (int l = 0; l < i; ++l)
        s -= g[at2(i, l, n)] * x[at2(l, c, n)];
      x[at2(i, c, n)] = s / g[at2(i, i, n)];
    }
  return x;
}

// Takes a as m × n and returns it as n × m, both stored by columns.
Vals transpose(const Vals& a, int m, int n)
{
  Vals t(a.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      t[at2(j, i, n)] = a[at2(i, j, m)];
  return t;
}

// The factor of pattern p holding lower factor g (order n), NaN in the
// triangle it does not store.
void setFactor(StMatrix& f, const Vals& g, int n, unsigned char p)
{
  // An upper factor is stored as G', so the same g describes both patterns. The NaN written below
  // makes a read of the other triangle show up in the results instead of passing unnoticed.
  setTo(f, n, n, p == lower ? g : transpose(g, n, n), p);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (p == lower ? i < j : i > j)
        f.set(i, j, kNaN);
}

// The block of rows r0.. and columns c0.. of a (lda rows), m × n.
Vals block(const Vals& a, int lda, int r0, int c0, int m, int n)
{
  // Copies out of a larger array with lda rows into a tight one with m rows; the two strides
  // differ, hence the two different last arguments of at2.
  Vals b(std::size_t(m) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      b[at2(i, j, m)] = a[at2(r0 + i, c0 + j, lda)];
  return b;
}

// ------------------------------------------------------ worked examples

class CholExtExamples : public ::testing::TestWithParam<unsigned char>
{};

// The border 2 and new diagonal 5 give λ = 2/2 = 1 and a new diagonal entry sqrt(5 - 1) = 2.
TEST_P(CholExtExamples, OneByOneFactorGrowsByItsBorder)
{
  const unsigned char p = GetParam();
  for (bool solved : {false, true}) {
    StMatrix f;
    setTo(f, 1, 1, {2.0}, p);
    StVector v(1);
    // With solved set the caller passes λ = 1 itself instead of the raw border 2, so both rounds
    // must end in the same factor.
    v.set(0, solved ? 1.0 : 2.0);
    ASSERT_EQ(0, f.cholext(v, 5.0, solved, noMats, noVecs, noMats, noVecs));
    ASSERT_EQ(2, f.rows);
    EXPECT_EQ(2.0, f.get(0, 0));
    EXPECT_EQ(2.0, f.get(1, 1));
    EXPECT_EQ(1.0, p == lower ? f.get(1, 0) : f.get(0, 1));
    // The new entry of the triangle that is not stored is written as 0.
    EXPECT_EQ(0.0, p == lower ? f.get(0, 1) : f.get(1, 0));
    EXPECT_EQ(solved ? 1.0 : 2.0, v[0]) << "v is only read";
  }
}

// Here λ = 2/2 = 1, so the complement is 1 - 1 = 0. The extended matrix would be singular, which
// is reported by status 1 and not by an exception.
TEST_P(CholExtExamples, ZeroComplementLeavesTheFactor)
{
  StMatrix f;
  setTo(f, 1, 1, {2.0}, GetParam());
  StVector v(1);
  v.set(0, 2.0);
  EXPECT_EQ(1, f.cholext(v, 1.0, false, noMats, noVecs, noMats, noVecs));
  EXPECT_EQ(1, f.rows);
  EXPECT_EQ(1, f.cols);
  EXPECT_EQ(2.0, f.get(0, 0));
}

// With λ = 1 and new diagonal 2, the new column of Z solves the grown system: (7 - 3·1)/2 = 2. W
// is a product with the factor, so its old column changes too: 6 + 4·1 = 10, and its new one is
// 4·2 = 8.
TEST_P(CholExtExamples, DependentsOfBothKindsFollow)
{
  StMatrix f, z, w;
  setTo(f, 1, 1, {2.0}, GetParam());
  setTo(z, 1, 1, {3.0});
  setTo(w, 1, 1, {6.0});
  StVector v(1), b(1), m(1);
  v.set(0, 2.0);
  b.set(0, 7.0);
  m.set(0, 4.0);
  ASSERT_EQ(0, f.cholext(v, 5.0, false, listOf<StMatrix>({&z}),
                         listOf<StVector>({&b}), listOf<StMatrix>({&w}),
                         listOf<StVector>({&m})));
  EXPECT_EQ((Vals{3.0, 2.0}), contents(z));
  EXPECT_EQ((Vals{10.0, 8.0}), contents(w));
}

// The vector b has length 3 and fits nothing, and its list is longer than the empty matrix list.
// The call still succeeds, so neither the count nor the size of the partner is checked when there
// are no matrices.
TEST_P(CholExtExamples, EmptyDependentListIgnoresItsPartner)
{
  StMatrix f;
  setTo(f, 1, 1, {2.0}, GetParam());
  StVector v(1), b(3);
  v.set(0, 2.0);
  EXPECT_EQ(0, f.cholext(v, 5.0, false, noMats, listOf<StVector>({&b}), noMats,
                         noVecs));
  EXPECT_EQ(2, f.rows);
}

INSTANTIATE_TEST_SUITE_P(Patterns, CholExtExamples,
                         ::testing::Values(lower, upper),
                         [](const auto& i) { return patternName(i.param); });

// ----------------------------------------------------- reconstruction

struct ExtCase
{
  // n is the order of the factor before the call and k the width of the border. With solved set,
  // the border is passed as G⁻¹V. The vector form exists for k = 1 only.
  int n, k;
  unsigned char p;
  bool solved;
  bool vectorForm;
};

// Lets gtest print a failing parameter readably instead of as raw bytes.
void PrintTo(const ExtCase& c, std::ostream* os)
{
  *os << "n=" << c.n << " k=" << c.k;
}

// Names must be unique within the suite. The vec and blk prefixes are needed because k = 1 runs in
// both forms with otherwise equal parameters.
std::string caseName(const ::testing::TestParamInfo<ExtCase>& i)
{
  const ExtCase& c = i.param;
  return (c.vectorForm ? "vec_n" : "blk_n") + std::to_string(c.n) + "_k" +
         std::to_string(c.k) + "_" + patternName(c.p) +
         (c.solved ? "_solved" : "");
}

class CholExtReconstruct : public ::testing::TestWithParam<ExtCase>
{};

// A random SPD matrix of order n + k is factored in its leading block; the
// extension must give G~ with G~G~' the whole matrix, and dependents that
// hold their relations to the grown factor.
TEST_P(CholExtReconstruct, BorderedMatrixAndDependents)
{
  const ExtCase c = GetParam();
  const int n = c.n, k = c.k, N = c.n + c.k;
  // The seed leaves out solved and vectorForm, so cases that differ only in these work on the same
  // random numbers.
  std::mt19937 rng(1000 * n + 10 * k + c.p);
  const Vals a = randomSpd(N, rng);
  // The order N matrix is cut as [A V; V' D]: A is factored here, while V and D become the border.
  // As the whole matrix is positive definite, the complement is too, and the extension must
  // succeed.
  const Vals g = denseCholesky(block(a, N, 0, 0, n, n), n);
  Vals V = block(a, N, 0, n, n, k);
  const Vals D = block(a, N, n, n, k, k);
  if (c.solved)
    V = forwardSolve(g, V, n, k);

  // First kind: Z' = G⁻¹R (R n × d1); second kind: W = P G (P d2 × n).
  const int d1 = 3, d2 = 2;
  // R, Bt, P and M are drawn first and the dependents derived from them, so the grown z and w can
  // be checked against known right-hand sides and multipliers.
  const Vals R = uniform(std::size_t(n) * d1, rng);
  const Vals Bt = uniform(std::size_t(k) * d1, rng); // B' (k × d1)
  const Vals P = uniform(std::size_t(d2) * n, rng);
  const Vals M = uniform(std::size_t(d2) * k, rng);
  StMatrix f, z, w;
  setFactor(f, g, n, c.p);
  // z holds the solved columns as its rows, d1 × n, so that the extension adds columns to it just
  // as it does to w.
  setTo(z, d1, n, transpose(forwardSolve(g, R, n, d1), n, d1));
  setTo(w, d2, n, mul(P, false, g, false, d2, n, n));

  int status;
  if (c.vectorForm) {
    // With k = 1 the column-major arrays for V, B' and M are already plain vectors of lengths n,
    // d1 and d2, and D is the single number D[0].
    StVector v = ownerOf<StVector>(V), b = ownerOf<StVector>(Bt),
             m = ownerOf<StVector>(M);
    status = f.cholext(v, D[0], c.solved, listOf<StMatrix>({&z}),
                       listOf<StVector>({&b}), listOf<StMatrix>({&w}),
                       listOf<StVector>({&m}));
  } else {
    StMatrix vm, dm, bm, mm;
    setTo(vm, n, k, V);
    // D is stored as lower whichever pattern the factor has, so the upper runs also cover a D of
    // the opposite pattern.
    setTo(dm, k, k, D, lower);
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < j; ++i)
        dm.set(i, j, kNaN); // only the stored triangle is read
    // The block form takes B as d1 × k, while Bt holds its transpose, hence the extra transpose.
    setTo(bm, d1, k, transpose(Bt, k, d1));
    setTo(mm, d2, k, M);
    status = f.cholext(vm, dm, c.solved, listOf<StMatrix>({&z}),
                       listOf<StMatrix>({&bm}), listOf<StMatrix>({&w}),
                       listOf<StMatrix>({&mm}));
  }
  ASSERT_EQ(0, status);
  ASSERT_EQ(N, f.rows);
  ASSERT_EQ(N, f.cols);
  const Vals gt = lowerFactor(f);
  // The product is compared with the complete matrix, so damage to the old leading block would
  // show as well as a wrong border.
  EXPECT_LT(relErr(mul(gt, false, gt, true, N, N, N), a), 1e-12);
  // Starting at j = n limits the test to the new columns of a lower factor or the new rows of an
  // upper one. The old part of that triangle still holds the NaN from setFactor.
  for (int j = n; j < N; ++j)
    for (int i = 0; i < j; ++i)
      EXPECT_EQ(0.0, c.p == lower ? f.get(i, j) : f.get(j, i))
        << "new part of the other triangle at " << i << "," << j;

  // G~ Z~' = [R; B']
  ASSERT_EQ(N, z.cols);
  // Stacks R on top of B' for each column. The stacked array has N rows while its parts have n and
  // k, so it must be copied column by column.
  Vals rb(std::size_t(N) * d1);
  for (int col = 0; col < d1; ++col) {
    for (int i = 0; i < n; ++i)
      rb[at2(i, col, N)] = R[at2(i, col, n)];
    for (int i = 0; i < k; ++i)
      rb[at2(n + i, col, N)] = Bt[at2(i, col, k)];
  }
  EXPECT_LT(relErr(mul(gt, false, contents(z), true, N, N, d1), rb), 1e-12);

  // W~ = [P M] G~
  ASSERT_EQ(N, w.cols);
  Vals pm = P;
  // Appending is enough to place M to the right of P, because both have d2 rows and are stored by
  // columns.
  pm.insert(pm.end(), M.begin(), M.end());
  EXPECT_LT(relErr(contents(w), mul(pm, false, gt, false, d2, N, N)), 1e-12);
}

std::vector<ExtCase> extCases()
{
  // Two patterns, two border kinds and three orders, each with one vector and three block cases,
  // make 48. Widths 3 and 5 also exceed some of the orders, so the border can be wider than the
  // old factor.
  std::vector<ExtCase> cases;
  for (unsigned char p : {lower, upper})
    for (bool solved : {false, true})
      for (int n : {1, 4, 9}) {
        cases.push_back({n, 1, p, solved, true});
        for (int k : {1, 3, 5})
          cases.push_back({n, k, p, solved, false});
      }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Random, CholExtReconstruct,
                         ::testing::ValuesIn(extCases()), caseName);

// A solved border that is a row of a dependent, i.e. memory the member
// writes: the result is that of a private copy.
TEST(CholExtOverlap, SolvedBorderInsideDependent)
{
  // The border is memory of w, which the call both updates and enlarges. If λ were read after w
  // had been written, the result would differ from the second run, which gets λ in its own vector.
  const int n = 3;
  std::mt19937 rng(7);
  const Vals g = denseCholesky(randomSpd(n, rng), n);
  StMatrix f, f2, w, w2;
  setFactor(f, g, n, lower);
  setFactor(f2, g, n, lower);
  setTo(w, 2, n, uniform(2 * n, rng));
  setTo(w2, 2, n, contents(w));
  StVector row(n), m(2);
  m.set(0, 0.5);
  m.set(1, -1.5);
  // The view is returned as a raw pointer that the caller has to delete, so it goes into a
  // unique_ptr. Writing through it changes row 0 of w.
  std::unique_ptr<BaseVector<double>> view(w.sublvalInt(0, RangeFull::defR));
  for (int i = 0; i < n; ++i)
    row.set(i, w.get(0, i) * 0.1);
  view->assignInt(row); // w's first row now holds 0.1 * itself
  // Copied again, since the assignment through the view has just changed w and both runs must
  // start from equal dependents.
  setTo(w2, 2, n, contents(w));
  ASSERT_EQ(0,
            f.cholext(static_cast<StVector&>(*view), 50.0, true, noMats,
                      noVecs, listOf<StMatrix>({&w}), listOf<StVector>({&m})));
  ASSERT_EQ(0, f2.cholext(row, 50.0, true, noMats, noVecs,
                          listOf<StMatrix>({&w2}), listOf<StVector>({&m})));
  // Equality is exact, as both runs do the same arithmetic on the same values. The factors need
  // sameVals because their unused triangle holds NaN, which is unequal to itself.
  EXPECT_TRUE(sameVals(contents(f2), contents(f)));
  EXPECT_EQ(contents(w2), contents(w));
}

// The vector form with a strided border and reversed dependent rows gives
// what owners of the same values give.
TEST(CholExtLayouts, StridedAndReversedVectors)
{
  const int n = 4;
  std::mt19937 rng(17);
  const Vals g = denseCholesky(randomSpd(n, rng), n);
  const Vals v = uniform(n, rng), b = uniform(2, rng), m = uniform(2, rng);
  const Vals z0 = uniform(2 * n, rng), w0 = uniform(2 * n, rng);
  // One row per layout, with the contents of f, z and w in that order.
  Vals results[2][3];
  for (int layout = 0; layout < 2; ++layout) {
    StMatrix f, z, w;
    setFactor(f, g, n, upper);
    setTo(z, 2, n, z0);
    setTo(w, 2, n, w0);
    StVector vRoot(2 * n), bRoot(2), mRoot(2), vv, bv, mv;
    // The border sits at the even positions 0, 2, 4, 6 of an array of 8, so a walk that ignored
    // the stride would pick up the elements between.
    for (int i = 0; i < n; ++i)
      vRoot[2 * i] = v[i];
    for (int i = 0; i < 2; ++i) {
      // Stored back to front, so that the view with step -1 gives the values in their original
      // order: bv[0] is bRoot[1], which is b[0].
      bRoot[1 - i] = b[i];
      mRoot[1 - i] = m[i];
    }
    if (layout == 0) {
      setAll(vv, v);
      setAll(bv, b);
      setAll(mv, m);
    } else {
      // The views refer to the root vectors, which must therefore stay alive and keep their size
      // until the call is done.
      vv.reassign(vRoot, Range(0, 2 * n - 2, 2));
      bv.reassign(bRoot, Range(1, 0, -1));
      mv.reassign(mRoot, Range(1, 0, -1));
      // Confirms that the views really show the intended values and are not contiguous; otherwise
      // both layouts would test the same thing.
      ASSERT_EQ(b[0], bv[0]);
      ASSERT_EQ(v[1], vv[1]);
      ASSERT_FALSE(vv.isFlat());
    }
    ASSERT_EQ(0, f.cholext(vv, 30.0, false, listOf<StMatrix>({&z}),
                           listOf<StVector>({&bv}), listOf<StMatrix>({&w}),
                           listOf<StVector>({&mv})));
    results[layout][0] = contents(f);
    results[layout][1] = contents(z);
    results[layout][2] = contents(w);
  }
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(sameVals(results[0][k], results[1][k])) << k;
}

// --------------------------------------------- failures change nothing

struct FailCase
{
  // One case drives both forms: d goes to the vector form and offDiag to the block form, each
  // chosen to give the same kind of bad complement.
  const char* name;
  double d;       // vector form: the new diagonal
  double offDiag; // block form: D(1, 0)
};

void PrintTo(const FailCase& c, std::ostream* os)
{
  *os << c.name;
}

class CholExtFailure : public ::testing::TestWithParam<FailCase>
{};

TEST_P(CholExtFailure, ReturnsOneAndChangesNothing)
{
  const FailCase c = GetParam();
  const int n = 3;
  std::mt19937 rng(3);
  const Vals g = denseCholesky(randomSpd(n, rng), n);
  // The random numbers run on from the first pattern to the second, so z and w differ between the
  // two, and the snapshots are taken anew each time.
  for (unsigned char p : {lower, upper}) {
    StMatrix f, z, w;
    setFactor(f, g, n, p);
    setTo(z, 2, n, uniform(2 * n, rng));
    setTo(w, 2, n, uniform(2 * n, rng));
    const Vals f0 = contents(f), z0 = contents(z), w0 = contents(w);
    StVector v(n), b(2), m(2);
    v.set(0, 1.0);
    // Vector form: t = d - λ'λ with λ = (1, 0, 0) solved.
    EXPECT_EQ(1, f.cholext(v, c.d, true, listOf<StMatrix>({&z}),
                           listOf<StVector>({&b}), listOf<StMatrix>({&w}),
                           listOf<StVector>({&m})));
    // Block form: D = [4 x; x 1] with λ = 0: the complement 1 - x²/4.
    StMatrix vm, dm, bm, mm;
    setTo(vm, n, 2, Vals(2 * n, 0.0));
    // The values go in by columns: 4, then D(1, 0), then the unstored entry as NaN, then 1. The
    // first pivot, 4, is good and only the second fails, so the failure comes after part of the
    // work is done.
    setTo(dm, 2, 2, {4.0, c.offDiag, kNaN, 1.0}, lower);
    setTo(bm, 2, 2, Vals(4, 0.0));
    setTo(mm, 2, 2, Vals(4, 0.0));
    EXPECT_EQ(1, f.cholext(vm, dm, true, listOf<StMatrix>({&z}),
                           listOf<StMatrix>({&bm}), listOf<StMatrix>({&w}),
                           listOf<StMatrix>({&mm})));
    // Checked after both calls, so this covers the vector and the block form together.
    EXPECT_TRUE(sameVals(f0, contents(f)));
    EXPECT_EQ(z0, contents(z));
    EXPECT_EQ(w0, contents(w));
  }
}

INSTANTIATE_TEST_SUITE_P(
  Cases, CholExtFailure,
  ::testing::Values(FailCase{"ZeroComplement", 1.0, 2.0},
                    FailCase{"NegativeComplement", 0.5, 3.0},
                    FailCase{"NaN", kNaN, kNaN},
                    FailCase{"Infinite", kInf, kInf}),
  [](const auto& i) { return std::string(i.param.name); });

// ------------------------------------------------------- entry checks

// Operands of one entry-check case: F lower 2 × 2 and a fitting dependent
// pair of each kind, for both forms; a case replaces one of them.
struct Args : CaseContainers
{
  // Unchanged, these operands are valid: the borders are zero, so the complements are just 9 and
  // 4. An exception in a case is then due to what that case changed.
  Args()
  {
    setTo(fOwn, 2, 2, {2.0, 1.0, kNaN, 2.0}, lower);
    setTo(zOwn, 1, 2, {1.0, 1.0});
    setTo(wOwn, 1, 2, {1.0, 1.0});
    setTo(VOwn, 2, 1, {0.0, 0.0});
    setTo(DOwn, 1, 1, {4.0}, lower);
    setTo(BOwn, 1, 1, {1.0});
    setTo(MOwn, 1, 1, {1.0});
    vOwn.zeros(2);
    bOwn.zeros(1);
    mOwn.zeros(1);
  }
  int vec() { return f->cholext(*v, 9.0, true, zs, bs, ws, ms); }
  int blk() { return f->cholext(*V, *D, true, zs, Bs, ws, Ms); }

  StMatrix fOwn, zOwn, wOwn, VOwn, DOwn, BOwn, MOwn;
  StVector vOwn, bOwn, mOwn;
  // The calls go through these pointers and lists, so a case can redirect one of them or alter the
  // object behind it. They point into this very object, so a copied Args would still refer to the
  // operands of the original.
  StMatrix* f = &fOwn;
  const StVector* v = &vOwn;
  const StMatrix* V = &VOwn;
  const StMatrix* D = &DOwn;
  MatList zs = listOf<StMatrix>({&zOwn});
  MatList ws = listOf<StMatrix>({&wOwn});
  VecList bs = listOf<StVector>({&bOwn});
  VecList ms = listOf<StVector>({&mOwn});
  MatList Bs = listOf<StMatrix>({&BOwn});
  MatList Ms = listOf<StMatrix>({&MOwn});
};

// An empty msg means the exception was raised without text, and then the class name appears twice:
// "WrongDimensionException: WrongDimensionException: unspecified". The line at the end shows which
// check was the one that raised.
std::string fails(const std::string& cls, const std::string& msg, int line)
{
  return cls + ": " + (msg.empty() ? cls + ": unspecified" : msg) +
         (line > 0 ? at(line) : "");
}

const std::string dim = "WrongDimensionException";
const std::string status = "WrongStatusException";
const std::string maskObj = "MaskObjectException";

// The stale-view failure of a vector (its root shrank) or of a matrix (its
// root took a new block).
std::string staleAt(int line, const char* what = "size")
{
  // This text has its own form, with file and line in parentheses, so it can't be built with
  // fails. The word in the middle is "size" for vectors and "buffer association" for matrices.
  return std::string("MaskObjectException: Parent object of mask has "
                     "changed ") +
         what +
         " (file: quarn/matrix/StMatrix, line: " + std::to_string(line) + ")";
}

std::string staleMatAt(int line)
{
  return staleAt(line, "buffer association");
}

// change spoils a fresh Args, blockForm chooses between blk() and vec(), and want is the expected
// text. With firstOnly set, only the first line of the outcome is compared.
struct Check
{
  const char* name;
  std::function<void(Args&)> change;
  bool blockForm;
  std::string want; // first line of the outcome when firstOnly
  bool firstOnly;
};

void PrintTo(const Check& c, std::ostream* os)
{
  *os << c.name;
}

class CholExtEntry : public ::testing::TestWithParam<Check>
{};

TEST_P(CholExtEntry, RaisesBeforeAnyChange)
{
  const Check& c = GetParam();
  Args a;
  c.change(a);
  // Taken after the change, so that only effects of the call count. The factor is read through the
  // pointer because a case may have replaced it, and compared with sameVals because its unused
  // entry is NaN.
  const Vals f0 = contents(*a.f), z0 = contents(a.zOwn), w0 = contents(a.wOwn);
  const std::string got = outcome([&] { c.blockForm ? a.blk() : a.vec(); });
  EXPECT_EQ(c.want, c.firstOnly ? firstLine(got) : got);
  EXPECT_TRUE(sameVals(f0, contents(*a.f)));
  EXPECT_EQ(z0, contents(a.zOwn));
  EXPECT_EQ(w0, contents(a.wOwn));
}

std::vector<Check> checks()
{
  // The vector and block entries follow the order of the checks, as their rising line numbers
  // show. A case must leave earlier conditions intact, or another check would raise first. The row
  // count of a dependent is compared with its partner, so changing bOwn alone raises at the line
  // for Z.
  return {
    // vector form
    {"VecNotSquare",
     [](Args& a) {
       a.f = &a.newMat();
       a.f->fill(2, 3, 1.0);
     },
     false, fails(dim, "", 2667), false},
    {"VecEmpty", [](Args& a) { a.f = &a.newMat(); }, false,
     fails(dim, "", 2667), false},
    {"VecFactorView",
     [](Args& a) {
       // The pattern is set to lower so that being a view is the only thing wrong with this
       // factor.
       a.f = &a.viewMat(2, 2);
       a.f->strctPatt = lower;
     },
     false, fails(maskObj, "", 2668), false},
    {"VecPatternNormal", [](Args& a) { a.fOwn.strctPatt = normal; }, false,
     fails(status, "Need triangular matrix", 2672), false},
    {"VecUnitDiagonal", [](Args& a) { a.fOwn.strctPatt = lowNDg; }, false,
     fails(status, "Need triangular matrix", 2672), false},
    {"VecStaleBorder", [](Args& a) { a.v = &a.staleVec(2); }, false,
     staleAt(2673), false},
    {"VecBorderLength", [](Args& a) { a.vOwn.zeros(3); }, false,
     fails(dim, "", 2673), false},
    {"VecZCount",
     [](Args& a) {
       // Two vectors for a single Z: the counts differ, although each vector would fit.
       a.bs = listOf<StVector>({&a.bOwn, &a.bOwn});
     },
     false, fails(dim, "", 2676), false},
    {"VecStaleZ",
     [](Args& a) { a.zs = listOf<StMatrix>({&a.viewMat(1, 2, true)}); }, false,
     staleMatAt(2678), false},
    {"VecZRows", [](Args& a) { a.bOwn.zeros(2); }, false, fails(dim, "", 2678),
     false},
    {"VecZCols", [](Args& a) { a.zOwn.fill(1, 3, 1.0); }, false,
     fails(dim, "", 2678), false},
    {"VecStaleB", [](Args& a) { a.bs = listOf<StVector>({&a.staleVec(1)}); },
     false, staleAt(2679), false},
    {"VecWCount", [](Args& a) { a.ms = listOf<StVector>({}); }, false,
     fails(dim, "", 2683), false},
    {"VecStaleW",
     [](Args& a) { a.ws = listOf<StMatrix>({&a.viewMat(1, 2, true)}); }, false,
     staleMatAt(2685), false},
    {"VecWRows", [](Args& a) { a.mOwn.zeros(3); }, false, fails(dim, "", 2685),
     false},
    {"VecStaleM", [](Args& a) { a.ms = listOf<StVector>({&a.staleVec(1)}); },
     false, staleAt(2686), false},
    // growth of the dependents, checked before anything changes
    {"VecZView", [](Args& a) { a.zs = listOf<StMatrix>({&a.viewMat(1, 2)}); },
     false, maskObj + ": Dependents must own their storage", true},
    {"VecWView", [](Args& a) { a.ws = listOf<StMatrix>({&a.viewMat(1, 2)}); },
     false, maskObj + ": Dependents must own their storage", true},
    {"VecDependentIsFactor",
     [](Args& a) {
       // F is 2 × 2, so its partner needs length 2, which vOwn has. The sizes therefore pass, and
       // what is refused is the use of the factor as its own dependent.
       a.zs = listOf<StMatrix>({a.f});
       a.bs = listOf<StVector>({&a.vOwn});
     },
     false, "EqualArgsException: EqualArgsException: unspecified", true},
    {"VecDependentTwice", [](Args& a) { a.ws = listOf<StMatrix>({&a.zOwn}); },
     false, "EqualArgsException: EqualArgsException: unspecified", true},
    // block form
    {"BlkNotSquare",
     [](Args& a) {
       a.f = &a.newMat();
       a.f->fill(3, 2, 1.0);
     },
     true, fails(dim, "", 2744), false},
    {"BlkFactorView",
     [](Args& a) {
       a.f = &a.viewMat(2, 2);
       a.f->strctPatt = upper;
     },
     true, fails(maskObj, "", 2745), false},
    {"BlkPattern", [](Args& a) { a.fOwn.strctPatt = uppNDg; }, true,
     fails(status, "Need triangular matrix", 2749), false},
    {"BlkStaleV", [](Args& a) { a.V = &a.viewMat(2, 1, true); }, true,
     staleMatAt(2750), false},
    {"BlkVRows", [](Args& a) { a.VOwn.fill(3, 1, 0.0); }, true,
     fails(dim, "", 2750), false},
    {"BlkStaleD", [](Args& a) { a.D = &a.viewMat(1, 1, true); }, true,
     staleMatAt(2752), false},
    {"BlkDSize", [](Args& a) { a.DOwn.fill(2, 2, 1.0); }, true,
     fails(dim, "", 2752), false},
    {"BlkDNormal", [](Args& a) { a.DOwn.strctPatt = normal; }, true,
     fails(status, "", 2756), false},
    {"BlkZCount", [](Args& a) { a.Bs = listOf<StMatrix>({}); }, true,
     fails(dim, "", 2759), false},
    {"BlkZCols", [](Args& a) { a.zOwn.fill(1, 1, 1.0); }, true,
     fails(dim, "", 2761), false},
    {"BlkBRows", [](Args& a) { a.BOwn.fill(2, 1, 1.0); }, true,
     fails(dim, "", 2761), false},
    {"BlkStaleB",
     [](Args& a) { a.Bs = listOf<StMatrix>({&a.viewMat(1, 1, true)}); }, true,
     staleMatAt(2762), false},
    {"BlkBCols", [](Args& a) { a.BOwn.fill(1, 2, 1.0); }, true,
     fails(dim, "", 2762), false},
    {"BlkWCount",
     [](Args& a) {
       // Two partners for one W, the block counterpart of the count check.
       a.Ms = listOf<StMatrix>({&a.MOwn, &a.MOwn});
     },
     true, fails(dim, "", 2766), false},
    {"BlkMRows", [](Args& a) { a.MOwn.fill(2, 1, 1.0); }, true,
     fails(dim, "", 2768), false},
    {"BlkStaleM",
     [](Args& a) { a.Ms = listOf<StMatrix>({&a.viewMat(1, 1, true)}); }, true,
     staleMatAt(2769), false},
    {"BlkMCols", [](Args& a) { a.MOwn.fill(1, 3, 1.0); }, true,
     fails(dim, "", 2769), false},
    {"BlkZView", [](Args& a) { a.zs = listOf<StMatrix>({&a.viewMat(1, 2)}); },
     true, maskObj + ": Dependents must own their storage", true},
  };
}

INSTANTIATE_TEST_SUITE_P(Table, CholExtEntry, ::testing::ValuesIn(checks()),
                         [](const auto& i) {
                           return std::string(i.param.name);
                         });

} // namespace
