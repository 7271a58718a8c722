/*
 * Tests rank-one updates and downdates of a Cholesky factor by rebuilding matrices from the factor
 * and comparing them with directly formed results. TestFactor and TestDeps own the storage,
 * surround it with NaN and lend the kernel pointers into it. The kernel works in place, so
 * expected values are taken from the factor and dependents before the call. Random cases check the
 * algebra and order-one cases the closed forms; further groups check refusals, equivalent ways of
 * calling and bitwise agreement between vector kernels. The last tests exercise the LAPACK
 * factorisation call on small matrices.
 */
#include "matrix/CholRk1.h"
#include "matrix/LapackDecl.h"
#include "support/StandardException.h"
#include "tests/support/KernelChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// NaN compares unequal even to itself, so checks on these sentinels go through isnan or a bytewise
// comparison, not through ==.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using Vec = std::vector<double>;

// Dense n x n matrix, column-major.
struct Dense
{
  int n;
  Vec v;
  // The cast comes before the multiplication, so n * n is computed in size_t and not in int.
  explicit Dense(int n) : n(n), v(std::size_t(n) * n, 0.0) {}
  double& operator()(int i, int j) { return v[i + std::size_t(j) * n]; }
  double operator()(int i, int j) const { return v[i + std::size_t(j) * n]; }
};

// A triangular factor stored with two padding rows. Everything outside the
// stored triangle is NaN, so a kernel reading it would spoil its results.
struct TestFactor
{
  int n;
  // Leading dimension: the distance in buf between neighbouring elements of a row. The constructor
  // sizes buf from this member, and members are initialised in declaration order, so ld must stay
  // declared before buf.
  int ld;
  bool upper;
  Vec buf;

  TestFactor(int n, bool upper)
    : n(n), ld(n + 2), upper(upper), buf(std::size_t(ld) * n, kNaN)
  {
  }

  // Element (i, j), i >= j, of the lower factor G (F, or F').
  double& g(int i, int j)
  {
    // An upper factor keeps G(i, j) in row j, column i, so loops written for a lower factor serve
    // both forms. With n = 3 and ld = 5, G(2, 0) is buf[2] in the lower form and buf[0 + 2 * 5] =
    // buf[10] in the upper one.
    return upper ? buf[j + std::size_t(i) * ld] : buf[i + std::size_t(j) * ld];
  }
  double g(int i, int j) const
  {
    // The other overload only forms a reference and this one returns a copy of the element, so
    // casting const away modifies nothing.
    return const_cast<TestFactor&>(*this).g(i, j);
  }

  // The view borrows buf: it is valid only while this object lives, and what the kernel writes
  // through it appears in g() at once.
  CholRk1::Factor view() { return {buf.data(), n, ld, upper}; }

  bool isStored(int r, int col) const
  {
    // The test r < n matters for the lower form, where r >= col alone would also accept the two
    // padding rows.
    return r < n && (upper ? r <= col : r >= col);
  }

  // Looks for ordinary numbers written outside the triangle, in the opposite half as well as in
  // the padding rows.
  bool outsideStillNaN() const
  {
    for (int col = 0; col < n; ++col)
      for (int r = 0; r < ld; ++r)
        if (!isStored(r, col) && !std::isnan(buf[r + std::size_t(col) * ld]))
          return false;
    return true;
  }

  // G G'.
  Dense product() const
  {
    Dense a(n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        double sum = 0.0;
        // G(j, k) is zero for k > j, and j <= i here, so the sum can stop at k = j and stays
        // inside the stored triangle.
        for (int k = 0; k <= j; ++k)
          sum += g(i, k) * g(j, k);
        // The product is symmetric, so one sum fills both halves.
        a(i, j) = a(j, i) = sum;
      }
    return a;
  }

  // G v.
  Vec mul(const Vec& v) const
  {
    // Row i of G ends at column i, so the inner loop stops there and does not touch the NaN half.
    Vec out(n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k <= i; ++k)
        out[i] += g(i, k) * v[k];
    return out;
  }

  // G⁻¹ v by forward substitution.
  Vec solve(Vec v) const
  {
    // v is a copy and is overwritten from the top: when row i is reached, v[k] for k < i already
    // holds the solution. For G = [2 0; 1 4] and v = (2, 9), v[0] becomes 1 and v[1] becomes (9 -
    // 1 * 1) / 4 = 2.
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < i; ++k)
        v[i] -= g(i, k) * v[k];
      v[i] /= g(i, i);
    }
    return v;
  }

  // Negates the stored part of index j (column j of G from the diagonal
  // down); G G' stays the same.
  void negate(int j)
  {
    // In G G' column j occurs only in products of two of its own elements, so the two sign changes
    // cancel.
    for (int i = j; i < n; ++i)
      g(i, j) = -g(i, j);
  }
};

// Draws a factor with its diagonal in [1, 2) and the other elements scaled by 1 / sqrt(n), which
// keeps the norm of a row's off-diagonal part below 1 at any order. Numbers are drawn by the
// indices of G and not by storage position, so the same generator state gives the same G in both
// forms.
TestFactor randomFactor(int n, bool upper, std::mt19937& rng)
{
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  TestFactor f(n, upper);
  for (int j = 0; j < n; ++j) {
    f.g(j, j) = 1.5 + 0.5 * u(rng);
    for (int i = j + 1; i < n; ++i)
      f.g(i, j) = u(rng) / std::sqrt(double(n));
  }
  return f;
}

// d x n block of dependents with one padding row per column, plus its
// coefficient vector.
struct TestDeps
{
  int rows;
  int ld;
  Vec mat;
  Vec z;

  // Draws the matrix first and z afterwards; the last row of each column stays NaN. With rows = 0
  // nothing is drawn, ld is 1 and z is empty.
  TestDeps(int rows, int n, std::mt19937& rng)
    : rows(rows), ld(rows + 1), mat(std::size_t(ld) * n, kNaN), z(rows)
  {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < n; ++j)
      for (int r = 0; r < rows; ++r)
        at(r, j) = u(rng);
    for (double& e : z)
      e = u(rng);
  }

  double& at(int r, int j) { return mat[r + std::size_t(j) * ld]; }
  double at(int r, int j) const { return mat[r + std::size_t(j) * ld]; }

  // Borrows mat and z, so this object must outlive the view.
  CholRk1::Dependents view() { return {mat.data(), rows, ld, z.data(), 1}; }

  bool paddingStillNaN() const
  {
    // The number of columns follows from the size of mat. With rows = 2 and four columns, ld is 3
    // and the elements looked at are 2, 5, 8 and 11.
    for (std::size_t j = 0; j * ld < mat.size(); ++j)
      if (!std::isnan(mat[j * ld + rows]))
        return false;
    return true;
  }

  // B = G Z', n x rows, column-major.
  Vec rhs(const TestFactor& f) const
  {
    // Column r of B is G times row r of the dependents. An update changes the right side to B + x
    // z' and a downdate to B - x z', so tests can compare right sides and need no independent
    // solution for Z.
    Vec b(std::size_t(f.n) * rows, 0.0);
    for (int r = 0; r < rows; ++r)
      for (int i = 0; i < f.n; ++i)
        for (int k = 0; k <= i; ++k)
          b[i + std::size_t(r) * f.n] += f.g(i, k) * at(r, k);
    return b;
  }
};

// Gives 0 for an empty vector.
double maxAbs(const Vec& v)
{
  double m = 0.0;
  for (double e : v)
    m = std::max(m, std::fabs(e));
  return m;
}

// Largest absolute difference divided by the largest wanted magnitude. want needs a nonzero
// element, since its maximum is the divisor, and got must be at least as long as want.
double relDiff(const Vec& got, const Vec& want)
{
  double m = 0.0;
  for (std::size_t k = 0; k < want.size(); ++k)
    m = std::max(m, std::fabs(got[k] - want[k]));
  return m / maxAbs(want);
}

// Bytewise equality, so that NaN sentinels compare equal.
bool sameBits(const Vec& a, const Vec& b)
{
  // The sizes are compared first so that memcmp stays within both vectors. Unlike ==, this tells
  // +0.0 from -0.0.
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Strided copy of x, element i at x[i * step].
Vec strided(const Vec& x, int step)
{
  // The gaps hold NaN, so a kernel that ignores the step would pick one up. For x = (1, 2) and
  // step 3 the result is 1, NaN, NaN, 2, NaN, NaN.
  Vec out(x.size() * step, kNaN);
  for (std::size_t i = 0; i < x.size(); ++i)
    out[i * step] = x[i];
  return out;
}

// ---------------------------------------------------------------------------
// Random factors: the new factor reproduces A ± x x', the dependents solve
// the new system, the diagonal is positive, nothing outside is touched.

struct RandomCase
{
  // Becomes part of the test name, so it must be unique in the table and consist of letters,
  // digits and underscores.
  const char* name;
  int n;
  bool upper;
  int unitAt; // x a multiple of e_unitAt (downdate: of G⁻¹e_unitAt); -1: dense
  int deps; // rows of the dependents; 0: none given
  int xStep;
  bool solved;              // downdate gets G⁻¹x_o
  // Takes precedence over xStep: run() then copies x without gaps and passes step 1.
  bool xInWk;               // x handed in the workspace itself
  std::vector<int> negated; // indices entering with a negative diagonal
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in place of the
// object's bytes.
void PrintTo(const RandomCase& c, std::ostream* os)
{
  *os << c.name;
}

class CholRk1Random : public ::testing::TestWithParam<RandomCase>
{
protected:
  // GoogleTest builds a new fixture for each test, so the sequence restarts from this seed. The
  // draws come in the order factor, x or w, dependents; changing that order changes the test data.
  std::mt19937 rng{12345};

  TestFactor start()
  {
    const RandomCase& c = GetParam();
    // The diagonal drawn is at least 1, so negating a column is sure to give a negative diagonal
    // while G G' stays as it was.
    TestFactor f = randomFactor(c.n, c.upper, rng);
    for (int j : c.negated)
      f.negate(j);
    return f;
  }

  // Runs the kernel on x (passed as the case prescribes) and returns c, s.
  struct Result
  {
    Vec c, s;
    std::vector<int> flipped;
    int status = 0;
  };

  // Works in place on f and deps; a null deps means that no dependents are passed. status is
  // assigned by the downdate and keeps its initial 0 for an update.
  Result run(TestFactor& f, TestDeps* deps, const Vec& x, bool down)
  {
    const RandomCase& c = GetParam();
    Result r;
    r.c.assign(c.n, kNaN);
    r.s.assign(c.n, kNaN);
    // No case has an index -1, so the comparison after a downdate also shows that the kernel
    // replaces the old contents of the list and does not append to them.
    r.flipped = {-1};
    Vec wk(CholRk1::workLength(c.n, c.deps), kNaN);
    Vec xs = strided(x, c.xStep);
    const double* xp = xs.data();
    // Input and workspace are then the same pointer, with x in the first n elements. This relies
    // on workLength() being at least n.
    if (c.xInWk) {
      std::copy(x.begin(), x.end(), wk.begin());
      xp = wk.data();
    }
    const int step = c.xInWk ? 1 : c.xStep;
    // Declared outside the branch because dp points at it during the kernel call.
    CholRk1::Dependents dv{};
    if (deps != nullptr)
      dv = deps->view();
    const CholRk1::Dependents* dp = deps != nullptr ? &dv : nullptr;
    if (down)
      r.status = CholRk1::downdate(f.view(), xp, step, c.solved, r.c.data(),
                                   r.s.data(), r.flipped, wk.data(), dp);
    else
      CholRk1::update(f.view(), xp, step, r.c.data(), r.s.data(), wk.data(),
                      dp);
    return r;
  }

  // Uniform draws scaled to the given Euclidean norm. Draws of (3, 4) with norm 0.9 would be
  // multiplied by 0.9 / 5 = 0.18 and give (0.54, 0.72).
  Vec denseVector(int n, double norm)
  {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec v(n);
    for (double& e : v)
      e = u(rng);
    const double len =
      std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
    for (double& e : v)
      e *= norm / len;
    return v;
  }

  void checkCommon(const TestFactor& f, const Dense& want,
                   const TestDeps* deps, const Vec& wantRhs)
  {
    EXPECT_LT(relDiff(f.product().v, want.v), 1e-12);
    // G G' is the same when a column of G is negated, so the product above cannot show a wrong
    // sign and the diagonal is checked by itself.
    for (int j = 0; j < f.n; ++j)
      EXPECT_GE(f.g(j, j), 0.0) << "diagonal " << j;
    EXPECT_TRUE(f.outsideStillNaN());
    if (deps != nullptr) {
      // Uses the new factor and the new dependents together, so a column negated or rotated in
      // only one of them shows up here.
      EXPECT_LT(relDiff(deps->rhs(f), wantRhs), 1e-12);
      EXPECT_TRUE(deps->paddingStillNaN());
    }
  }
};

TEST_P(CholRk1Random, UpdateAddsOuterProduct)
{
  const RandomCase& c = GetParam();
  TestFactor f = start();
  Vec x(c.n, 0.0);
  // x is zero before unitAt, so the columns of G ahead of that index need no change. This
  // exercises the case where the rotations start late.
  if (c.unitAt >= 0)
    x[c.unitAt] = 0.7;
  else
    x = denseVector(c.n, 2.0);
  std::unique_ptr<TestDeps> deps;
  if (c.deps > 0)
    deps.reset(new TestDeps(c.deps, c.n, rng));

  Dense want = f.product();
  for (int i = 0; i < c.n; ++i)
    for (int j = 0; j < c.n; ++j)
      want(i, j) += x[i] * x[j];
  Vec wantRhs;
  // Row r of the dependents solves a system with G whose right side grows by z[r] times x.
  if (deps) {
    wantRhs = deps->rhs(f);
    for (int r = 0; r < c.deps; ++r)
      for (int i = 0; i < c.n; ++i)
        wantRhs[i + std::size_t(r) * c.n] += x[i] * deps->z[r];
  }

  run(f, deps.get(), x, false);
  checkCommon(f, want, deps.get(), wantRhs);
}

TEST_P(CholRk1Random, DowndateRemovesOuterProduct)
{
  const RandomCase& c = GetParam();
  TestFactor f = start();
  // w = G⁻¹x_o of norm 0.9 keeps A − x_o x_o' positive definite.
  Vec w;
  // G⁻¹e_unitAt is zero ahead of unitAt. Scaling it to norm 0.9 makes x_o, up to rounding, the
  // multiple 0.9 / len of e_unitAt, and leaves 1 - w'w = 0.19, well away from the limit at 0.
  if (c.unitAt >= 0) {
    Vec e(c.n, 0.0);
    e[c.unitAt] = 1.0;
    w = f.solve(e);
    const double len =
      std::sqrt(std::inner_product(w.begin(), w.end(), w.begin(), 0.0));
    for (double& v : w)
      v *= 0.9 / len;
  } else {
    w = denseVector(c.n, 0.9);
  }
  const Vec xo = f.mul(w);
  std::unique_ptr<TestDeps> deps;
  if (c.deps > 0)
    deps.reset(new TestDeps(c.deps, c.n, rng));

  Dense want = f.product();
  for (int i = 0; i < c.n; ++i)
    for (int j = 0; j < c.n; ++j)
      want(i, j) -= xo[i] * xo[j];
  Vec wantRhs;
  if (deps) {
    wantRhs = deps->rhs(f);
    for (int r = 0; r < c.deps; ++r)
      for (int i = 0; i < c.n; ++i)
        wantRhs[i + std::size_t(r) * c.n] -= xo[i] * deps->z[r];
  }

  // w and x_o describe the same downdate; the flag in the case tells the kernel which of them it
  // receives. The expected matrices are therefore the same for both.
  Result r = run(f, deps.get(), c.solved ? w : xo, true);
  ASSERT_EQ(r.status, 0);
  checkCommon(f, want, deps.get(), wantRhs);
  // The kernel reports flipped indices in ascending order while a case may list them in another:
  // {63, 0, 5} is expected as {0, 5, 63}.
  std::vector<int> negated = c.negated;
  std::sort(negated.begin(), negated.end());
  EXPECT_EQ(r.flipped, negated);
  // Cosines stay positive also where the diagonal was negative; there the sign goes into s and the
  // index into flipped.
  for (double ci : r.c)
    EXPECT_GT(ci, 0.0);
}

// The entries are positional and follow the field order of RandomCase, so a field added in the
// middle shifts the values behind it. Orders run from 1 to 300, with unit vectors at the first, an
// inner and the last index.
const RandomCase kRandomCases[] = {
  {"order1_lower", 1, false, -1, 1, 1, false, false, {}},
  {"order1_upper_negative", 1, true, -1, 2, 1, true, false, {0}},
  {"order2_upper", 2, true, -1, 0, 1, false, false, {}},
  {"order7_lower_strided_x", 7, false, -1, 3, 3, false, false, {}},
  {"order7_upper_unit", 7, true, 3, 1, 2, true, false, {}},
  {"order9_lower_unit_in_block", 9, false, 6, 2, 1, true, false, {}},
  {"order64_lower_negative", 64, false, -1, 1, 1, true, false, {63, 0, 5}},
  {"order64_upper_negative", 64, true, -1, 2, 1, false, false, {10}},
  {"order120_upper_unit_first", 120, true, 0, 1, 1, false, false, {}},
  {"order200_lower_unit_last", 200, false, 199, 1, 1, true, true, {}},
  {"order300_lower_engine", 300, false, 150, 1, 1, true, true, {}},
  {"order300_lower_dense", 300, false, -1, 4, 1, false, false, {299}},
};

INSTANTIATE_TEST_SUITE_P(Factors, CholRk1Random,
                         ::testing::ValuesIn(kRandomCases),
                         [](const ::testing::TestParamInfo<RandomCase>& i) {
                           return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------
// Order one: closed forms.

TEST(CholRk1OrderOne, UpdateGivesHypotenuseWithSignRule)
{
  // f and x go in; r, c and s are expected, with r = sqrt(f² + x²), c = f / r and s = x / r. For f
  // = -3 and x = 4, r is 5, c is -0.6 and s is 0.8: the new diagonal is positive and c takes the
  // sign of the old one.
  struct Row
  {
    double f, x, r, c, s;
  };
  // clang-format off
  const Row rows[] = {
    {3.0, 4.0, 5.0, 0.6, 0.8},
    {-3.0, 4.0, 5.0, -0.6, 0.8},
    {3.0, -4.0, 5.0, 0.6, -0.8},
    {-3.0, -4.0, 5.0, -0.6, -0.8},
    {2.0, 0.0, 2.0, 1.0, 0.0},
    {-2.0, 0.0, 2.0, -1.0, 0.0},
  };
  // clang-format on
  for (const Row& row : rows) {
    double f = row.f, c = kNaN, s = kNaN, wk = kNaN;
    // Single doubles stand in for arrays of length one, so at order one without dependents the
    // kernel has just one workspace element.
    CholRk1::update({&f, 1, 1, false}, &row.x, 1, &c, &s, &wk, nullptr);
    EXPECT_DOUBLE_EQ(f, row.r) << row.f << "," << row.x;
    EXPECT_DOUBLE_EQ(c, row.c) << row.f << "," << row.x;
    EXPECT_DOUBLE_EQ(s, row.s) << row.f << "," << row.x;
  }
}

TEST(CholRk1OrderOne, DowndateFailsUnlessSmallerThanDiagonal)
{
  // On success r = sqrt(f² - x²), c = r / |f| and s = x / f; f = -5 and x = 3 give 4, 0.8 and
  // -0.6. When |x| reaches |f| the status is 1, f keeps its value and c and s are zero.
  struct Row
  {
    double f, x;
    int status;
    double r, c, s;
  };
  // clang-format off
  const Row rows[] = {
    {5.0, 3.0, 0, 4.0, 0.8, 0.6},
    {5.0, -3.0, 0, 4.0, 0.8, -0.6},
    {-5.0, 3.0, 0, 4.0, 0.8, -0.6},
    {5.0, 5.0, 1, 5.0, 0.0, 0.0},
    {5.0, -6.0, 1, 5.0, 0.0, 0.0},
  };
  // clang-format on
  for (const Row& row : rows) {
    double f = row.f, c = kNaN, s = kNaN, wk = kNaN;
    // The 9 must survive a failure and must be gone after a success, even when no index was
    // flipped.
    std::vector<int> flipped{9};
    const int status = CholRk1::downdate({&f, 1, 1, false}, &row.x, 1, false,
                                         &c, &s, flipped, &wk, nullptr);
    ASSERT_EQ(status, row.status) << row.f << "," << row.x;
    if (status != 0) {
      // Exact equality, because a refused downdate may not alter f at all; EXPECT_DOUBLE_EQ
      // further down would let 4 ulps pass.
      EXPECT_EQ(f, row.f);
      EXPECT_EQ(flipped, std::vector<int>{9});
    } else {
      EXPECT_EQ(flipped, row.f < 0 ? std::vector<int>{0} : std::vector<int>{});
    }
    EXPECT_DOUBLE_EQ(f, row.r) << row.f << "," << row.x;
    EXPECT_DOUBLE_EQ(c, row.c) << row.f << "," << row.x;
    EXPECT_DOUBLE_EQ(s, row.s) << row.f << "," << row.x;
  }
}

// ---------------------------------------------------------------------------
// Sign rules of the update with x = 0.

TEST(CholRk1SignRules, ZeroUpdateRestoresNegativeDiagonal)
{
  for (bool upper : {false, true}) {
    std::mt19937 rng(7);
    const int n = 5;
    // Kept as the expected result: an update with x = 0 only has to undo the sign change of column
    // 2, which involves no rounding, so the buffers can be compared bit for bit.
    TestFactor positive = randomFactor(n, upper, rng);
    TestFactor f = positive;
    f.negate(2);
    TestDeps deps(1, n, rng);
    const TestDeps before = deps;
    CholRk1::Dependents dv = deps.view();
    const Vec x(n, 0.0);
    Vec c(n), s(n), wk(CholRk1::workLength(n, 1));

    CholRk1::update(f.view(), x.data(), 1, c.data(), s.data(), wk.data(), &dv);

    EXPECT_TRUE(sameBits(f.buf, positive.buf)) << "upper=" << upper;
    // With x = 0 each rotation reduces to c = ±1 and s = 0. At index 2 the dependents change sign
    // together with the factor, which keeps G Z' the same.
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(c[j], j == 2 ? -1.0 : 1.0);
      EXPECT_EQ(s[j], 0.0);
      EXPECT_EQ(deps.at(0, j), j == 2 ? -before.at(0, j) : before.at(0, j));
    }
  }
}

// ---------------------------------------------------------------------------
// Failures change nothing.

struct Snapshot
{
  Vec factor, deps, c, s, wk;
  std::vector<int> flipped;
  bool operator==(const Snapshot& o) const
  {
    // The factor and dependents carry NaN padding, so comparing the vectors with == would find
    // identical copies different.
    return sameBits(factor, o.factor) && sameBits(deps, o.deps) &&
           sameBits(c, o.c) && sameBits(s, o.s) && sameBits(wk, o.wk) &&
           flipped == o.flipped;
  }
};

struct FailureSetup
{
  static constexpr int n = 4;
  // Must stay ahead of f and deps, whose initialisers draw from it in declaration order.
  std::mt19937 rng{3};
  TestFactor f = randomFactor(n, false, rng);
  TestDeps deps{2, n, rng};
  // Outputs and workspace start at 42, so that a write to them shows in a snapshot.
  Vec c = Vec(n, 42.0), s = Vec(n, 42.0);
  Vec wk = Vec(CholRk1::workLength(n, 2), 42.0);
  std::vector<int> flipped{1, 3};

  Snapshot snap() const { return {f.buf, deps.mat, c, s, wk, flipped}; }
};

class CholRk1Infeasible : public ::testing::TestWithParam<Vec>
{};

// w = G⁻¹x_o with w'w >= 1: c and s are left zero, the rest as it was.
TEST_P(CholRk1Infeasible, DowndateReportsOneAndKeepsFactor)
{
  FailureSetup st;
  const Snapshot before = st.snap();
  CholRk1::Dependents dv = st.deps.view();

  const int status =
    CholRk1::downdate(st.f.view(), GetParam().data(), 1, true, st.c.data(),
                      st.s.data(), st.flipped, st.wk.data(), &dv);

  EXPECT_EQ(status, 1);
  Snapshot after = st.snap();
  EXPECT_EQ(after.c, Vec(FailureSetup::n, 0.0));
  EXPECT_EQ(after.s, Vec(FailureSetup::n, 0.0));
  // c and s were checked above and wk is scratch space, so these three are set back before the
  // comparison. The factor, the dependents and flipped still have to match.
  after.c = before.c;
  after.s = before.s;
  after.wk = before.wk;
  EXPECT_TRUE(after == before);
}

// w'w is 1, 1 and 0.81 + 0.25 = 1.06, so the limit itself is covered as well as a value beyond it.
INSTANTIATE_TEST_SUITE_P(Norms, CholRk1Infeasible,
                         ::testing::Values(Vec{0.5, 0.5, -0.5, 0.5},
                                           Vec{0.0, 0.0, 1.0, 0.0},
                                           Vec{0.9, 0.0, 0.5, 0.0}));

// 1 − w'w = 2⁻⁵² leaves c ≈ 1.5e-8, and the dependent 1e305 / c would
// overflow: refused before the factor or anything else changes.
TEST(CholRk1Downdate, DependentsThatWouldOverflowReportOne)
{
  double f = 1.0;
  double x = 1.0 - std::ldexp(1.0, -53);
  // With z = 0 the overflow comes from the division alone: 1e305 / 1.5e-8 is about 6.7e312, while
  // the largest double is about 1.8e308.
  double z = 0.0;
  double zMat = 1e305;
  double c = 42.0, s = 42.0, wk = 42.0;
  std::vector<int> flipped{7};
  CholRk1::Dependents dv{&zMat, 1, 1, &z, 1};
  const int status = CholRk1::downdate({&f, 1, 1, false}, &x, 1, true, &c, &s,
                                       flipped, &wk, &dv);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(f, 1.0);
  EXPECT_EQ(zMat, 1e305);
  EXPECT_EQ(flipped, std::vector<int>{7});
}

struct NonFiniteCase
{
  const char* name;
  Vec x;
  double z1; // value of z[1]
};

void PrintTo(const NonFiniteCase& c, std::ostream* os)
{
  *os << c.name;
}

// A non-finite x or z is refused before anything is written.
class CholRk1NonFinite : public ::testing::TestWithParam<NonFiniteCase>
{
protected:
  FailureSetup st;
  Snapshot before;
  CholRk1::Dependents dv;

  void SetUp() override
  {
    st.deps.z[1] = GetParam().z1;
    before = st.snap();
    // The view points into st, which is a member as well and so lives as long as dv.
    dv = st.deps.view();
  }
};

TEST_P(CholRk1NonFinite, DowndateReportsOneAndWritesNothing)
{
  const int status =
    CholRk1::downdate(st.f.view(), GetParam().x.data(), 1, true, st.c.data(),
                      st.s.data(), st.flipped, st.wk.data(), &dv);
  EXPECT_EQ(status, 1);
  // Stricter than for an infeasible downdate, which sets c and s to zero: here they and the
  // workspace must keep their 42s too.
  EXPECT_TRUE(st.snap() == before);
}

TEST_P(CholRk1NonFinite, UpdateReportsOneAndWritesNothing)
{
  const int status =
    CholRk1::update(st.f.view(), GetParam().x.data(), 1, st.c.data(),
                    st.s.data(), st.wk.data(), &dv);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(st.snap() == before);
}

// Each case has one non-finite element, in either x or z. Where z is at fault, x as w gives w'w =
// 4 * 0.01 = 0.04, so the downdate cannot be refused for being infeasible.
const NonFiniteCase kNonFiniteCases[] = {
  {"nan_in_x", {0.1, kNaN, 0.0, 0.0}, 0.3},
  {"inf_in_x", {0.0, 0.0, 0.0, -kInf}, 0.3},
  {"nan_in_z", {0.1, 0.1, 0.1, 0.1}, kNaN},
  {"inf_in_z", {0.1, 0.1, 0.1, 0.1}, kInf},
};

INSTANTIATE_TEST_SUITE_P(Inputs, CholRk1NonFinite,
                         ::testing::ValuesIn(kNonFiniteCases),
                         [](const ::testing::TestParamInfo<NonFiniteCase>& i) {
                           return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------
// Equivalences between ways of calling.

struct Outcome
{
  // Holds its own copies of factor and dependents, so several runs can start from the same data.
  TestFactor f;
  TestDeps deps;
  Vec c, s;
  std::vector<int> flipped;
  int status = 0;
};

// The upper factor of the same matrix: U = L'.
TestFactor transposed(const TestFactor& l)
{
  // g() addresses the same G in both forms, so the copy changes only the layout. What lies outside
  // the triangle is NaN in the new factor as well, which allows bytewise comparison of whole
  // buffers.
  TestFactor u(l.n, !l.upper);
  for (int i = 0; i < l.n; ++i)
    for (int j = 0; j <= i; ++j)
      u.g(i, j) = l.g(i, j);
  return u;
}

Outcome runOn(const TestFactor& f0, const TestDeps& d0, const Vec& x,
              bool down, bool solved, bool xInWk, bool emptyDeps = false)
{
  Outcome r{f0, d0, Vec(f0.n), Vec(f0.n), {}, 0};
  Vec wk(CholRk1::workLength(f0.n, d0.rows));
  const double* xp = x.data();
  if (xInWk) {
    std::copy(x.begin(), x.end(), wk.begin());
    xp = wk.data();
  }
  CholRk1::Dependents dv = r.deps.view();
  // The kernel still gets a pointer to a view, but one with zero rows and null data.
  // CholRk1Random::run() covers the other way, a null pointer to the view.
  if (emptyDeps)
    dv = {nullptr, 0, 1, nullptr, 1};
  if (down)
    r.status = CholRk1::downdate(r.f.view(), xp, 1, solved, r.c.data(),
                                 r.s.data(), r.flipped, wk.data(), &dv);
  else
    CholRk1::update(r.f.view(), xp, 1, r.c.data(), r.s.data(), wk.data(), &dv);
  return r;
}

class CholRk1Equivalence : public ::testing::Test
{
protected:
  static constexpr int n = 50;
  std::mt19937 rng{99};
  TestFactor lower = randomFactor(n, false, rng);
  TestDeps deps{2, n, rng};
  Vec x = [this] {
    // At most 50 * 0.1² = 0.5 results for x'x, so x can be passed as an already solved w and the
    // downdate is feasible.
    std::uniform_real_distribution<double> u(-0.1, 0.1);
    Vec v(n);
    for (double& e : v)
      e = u(rng);
    return v;
  }();
};

TEST_F(CholRk1Equivalence, UpperFactorGivesExactTranspose)
{
  // solved is true in these runs, which leaves out the triangular solve; only then are the two
  // forms held to identical bits. With the solve, the next test allows for rounding.
  for (bool down : {false, true}) {
    const Outcome l = runOn(lower, deps, x, down, true, false);
    const Outcome u = runOn(transposed(lower), deps, x, down, true, false);
    ASSERT_EQ(l.status, 0);
    ASSERT_EQ(u.status, 0);
    EXPECT_TRUE(sameBits(transposed(l.f).buf, u.f.buf)) << "down=" << down;
    EXPECT_EQ(l.c, u.c);
    EXPECT_EQ(l.s, u.s);
    EXPECT_TRUE(sameBits(l.deps.mat, u.deps.mat));
  }
}

TEST_F(CholRk1Equivalence, UpperDowndateWithSolveAgreesToRounding)
{
  const Outcome l = runOn(lower, deps, x, true, false, false);
  const Outcome u = runOn(transposed(lower), deps, x, true, false, false);
  ASSERT_EQ(l.status, 0);
  ASSERT_EQ(u.status, 0);
  const TestFactor ut = transposed(u.f);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      EXPECT_NEAR(ut.g(i, j), l.f.g(i, j), 1e-13);
  EXPECT_LT(relDiff(u.c, l.c), 1e-13);
  EXPECT_LT(relDiff(u.s, l.s), 1e-13);
}

TEST_F(CholRk1Equivalence, XInWorkspaceActsAsSeparateVector)
{
  for (bool down : {false, true}) {
    const Outcome sep = runOn(lower, deps, x, down, true, false);
    // Differs from the run before only in where x lies, so results must agree to the bit even
    // though the kernel's workspace starts out holding its input.
    const Outcome same = runOn(lower, deps, x, down, true, true);
    EXPECT_TRUE(sameBits(sep.f.buf, same.f.buf)) << "down=" << down;
    EXPECT_EQ(sep.c, same.c);
    EXPECT_EQ(sep.s, same.s);
    EXPECT_TRUE(sameBits(sep.deps.mat, same.deps.mat));
  }
}

TEST_F(CholRk1Equivalence, EmptyDependentsAreSkipped)
{
  for (bool down : {false, true}) {
    // Zero rows draw nothing from rng. The factor, c and s must come out the same whether
    // dependents are carried along or not.
    const TestDeps none(0, n, rng);
    const Outcome with = runOn(lower, deps, x, down, true, false);
    const Outcome without = runOn(lower, none, x, down, true, false, true);
    EXPECT_TRUE(sameBits(with.f.buf, without.f.buf)) << "down=" << down;
    EXPECT_EQ(with.c, without.c);
    EXPECT_EQ(with.s, without.s);
  }
}

// ---------------------------------------------------------------------------
// Kernels: the vectorised rotation pass gives the portable pass's results to
// the bit, in both operations and with dependents, at orders that leave
// every tail of one to three rows, and on storage that starts off any
// vector alignment.

struct KernelCase
{
  int n;
  int offset; // doubles between an aligned allocation and the storage
  int unitAt; // x a multiple of e_unitAt; -1: dense
};

void PrintTo(const KernelCase& c, std::ostream* os)
{
  *os << "n" << c.n << "_offset" << c.offset << "_unit" << c.unitAt;
}

// Everything a kernel call writes, the storage shifted by offset.
struct KernelRun
{
  Vec factor, deps, c, s;
  std::vector<int> flipped;
  int status = 0;
};

KernelRun runKernel(VectorKernel k, const TestFactor& f0, const TestDeps& d0,
                    const Vec& x, bool down, int offset)
{
  // The kernel is chosen by constructing this object, so it has to come before the calls below.
  const KernelChoice choice(k);
  EXPECT_TRUE(choice.available());
  const int n = f0.n;
  KernelRun r;
  // The leading NaNs move the data away from the start of the allocation. They are part of the
  // returned vector, so a write just ahead of the data shows in the comparison.
  r.factor.assign(offset + f0.buf.size(), kNaN);
  std::copy(f0.buf.begin(), f0.buf.end(), r.factor.begin() + offset);
  r.deps.assign(offset + d0.mat.size(), kNaN);
  std::copy(d0.mat.begin(), d0.mat.end(), r.deps.begin() + offset);
  r.c.assign(n, kNaN);
  r.s.assign(n, kNaN);
  Vec wk(offset + CholRk1::workLength(n, d0.rows), kNaN);
  std::copy(x.begin(), x.end(), wk.begin() + offset);
  // The form is fixed as lower, so f0 must be a lower factor.
  const CholRk1::Factor f{r.factor.data() + offset, n, f0.ld, false};
  const CholRk1::Dependents dv{r.deps.data() + offset, d0.rows, d0.ld,
                               d0.z.data(), 1};
  // Passed both as x and as workspace; x was copied to its front above.
  double* w = wk.data() + offset;
  if (down)
    r.status = CholRk1::downdate(f, w, 1, false, r.c.data(), r.s.data(),
                                 r.flipped, w, &dv);
  else
    r.status = CholRk1::update(f, w, 1, r.c.data(), r.s.data(), w, &dv);
  return r;
}

class CholRk1Kernels
  : public ::testing::TestWithParam<std::tuple<VectorKernel, KernelCase>>
{};

TEST_P(CholRk1Kernels, VectorisedPassEqualsPortablePass)
{
  const VectorKernel kernel = std::get<0>(GetParam());
  // Placed before runKernel(), which expects the chosen kernel to be available and would report a
  // failure on a machine without it.
  SKIP_UNLESS_AVAILABLE(kernel);
  const KernelCase& c = std::get<1>(GetParam());
  // The seed depends on the order alone, so cases that differ only in offset or kernel use the
  // same factor, dependents and x.
  std::mt19937 rng(1000 + c.n);
  const TestFactor f = randomFactor(c.n, false, rng);
  const TestDeps deps(3, c.n, rng);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec x(c.n, 0.0);
  if (c.unitAt >= 0) {
    x[c.unitAt] = 0.7;
  } else {
    for (double& e : x)
      e = u(rng);
  }
  // Small enough for the downdate, whose x is G⁻¹-solved by the kernel.
  const Vec sx = f.solve(x);
  const double len =
    std::sqrt(std::inner_product(sx.begin(), sx.end(), sx.begin(), 0.0));
  // G⁻¹x is linear in x, so this gives it norm 0.5 and leaves 1 - w'w = 0.75 for the downdate.
  for (double& e : x)
    e *= 0.5 / len;
  for (bool down : {false, true}) {
    SCOPED_TRACE(down ? "downdate" : "update");
    const KernelRun p =
      runKernel(VectorKernel::portable, f, deps, x, down, c.offset);
    const KernelRun v = runKernel(kernel, f, deps, x, down, c.offset);
    ASSERT_EQ(p.status, 0);
    ASSERT_EQ(v.status, 0);
    EXPECT_TRUE(sameBits(p.factor, v.factor));
    EXPECT_TRUE(sameBits(p.deps, v.deps));
    EXPECT_TRUE(sameBits(p.c, v.c));
    EXPECT_TRUE(sameBits(p.s, v.s));
    EXPECT_EQ(p.flipped, v.flipped);
  }
}

// clang-format off
const KernelCase kKernelCases[] = {
  {1, 0, -1},  {2, 0, -1},  {3, 0, -1},  {4, 0, -1},   {5, 1, -1},
  {6, 1, -1},  {7, 0, -1},  {8, 1, -1},  {9, 1, -1},   {16, 0, -1},
  {17, 1, -1}, {64, 1, -1}, {101, 0, -1}, {101, 1, -1}, {33, 1, 5},
  {34, 0, 33},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(
  Orders, CholRk1Kernels,
  ::testing::Combine(::testing::ValuesIn(kVectorKernels),
                     ::testing::ValuesIn(kKernelCases)),
  [](const ::testing::TestParamInfo<CholRk1Kernels::ParamType>& i) {
    const KernelCase& c = std::get<1>(i.param);
    // A test name may not contain a minus sign, so unitAt is shown plus one: dense (-1) becomes
    // unit0 and index 5 becomes unit6.
    return std::string(kernelName(std::get<0>(i.param))) + "_n" +
           std::to_string(c.n) + "_off" + std::to_string(c.offset) + "_unit" +
           std::to_string(c.unitAt + 1);
  });

TEST(CholRk1Kernels, PortableIsAlwaysAvailableAndChoosable)
{
  EXPECT_TRUE(VectorKernels::available(VectorKernel::portable));
  const KernelChoice choice(VectorKernel::portable);
  EXPECT_TRUE(choice.available());
  EXPECT_EQ(VectorKernel::portable, VectorKernels::selected());
}

// ---------------------------------------------------------------------------
// LAPACK declarations.

TEST(LapackDecl, DpotrfFactorsBothTriangles)
{
  // The product L L' for the rows (2), (1, 2) and (1, 1, 2) of L. For instance A(2, 1) = 1 * 1 + 1
  // * 2 = 3 and A(2, 2) = 1 + 1 + 4 = 6.
  const Vec a = {4, 2, 2, 2, 5, 3, 2, 3, 6};
  const Vec lower = {2, 1, 1, 0, 2, 1, 0, 0, 2}; // column-major
  Vec l = a;
  EXPECT_EQ(lapackDpotrf("L", 3, l.data(), 3), 0);
  Vec u = a;
  EXPECT_EQ(lapackDpotrf("U", 3, u.data(), 3), 0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      // dpotrf does not reference the opposite triangle, which still holds the input, so only the
      // computed half is compared.
      if (i >= j) {
        EXPECT_DOUBLE_EQ(l[i + 3 * j], lower[i + 3 * j]);
      }
      if (i <= j) {
        // U = L', so the expected U(i, j) is read from lower at (j, i).
        EXPECT_DOUBLE_EQ(u[i + 3 * j], lower[j + 3 * i]);
      }
    }
}

TEST(LapackDecl, DpotrfReportsLeadingMinorNotPositive)
{
  // After the first column, L(1, 0) = 2 leaves the pivot 1 - 2 * 2 = -3. The failing leading minor
  // has order 2, and that order is the value returned.
  Vec a = {1, 2, 2, 1};
  EXPECT_EQ(lapackDpotrf("L", 2, a.data(), 2), 2);
}

} // namespace
