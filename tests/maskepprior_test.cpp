/*
 * Checks a prior built on a matrix X, observations u and a noise variance against small dense
 * references. A parameterised fixture draws a random X, hands it over either as it is or
 * transposed, and expects the same products, rows and columns in both cases. The later tests cover
 * the variance, views on host arrays, release through a handle and data that changed size after
 * construction. The prior reads X and u in place but keeps its own X'u, so that product follows a
 * change of the data only after update().
 */
#include "engine/MaskEPPrior.h"

#include "matrix/MatStrct.h"
#include "matrix/MatlabMatrix.h"
#include "support/Handle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include "host/StandInHost.h"
#include "tests/support/StMatrixFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace testutil;

typedef std::vector<double> Doubles;

// The text contains a source line, so a test ties a refusal to one particular check and not merely
// to its exception class.
std::string unspecifiedAt(const std::string& cls, int line)
{
  return cls + ": unspecified\nFile: src/mirefold/MaskEPPrior (line " +
         std::to_string(line) + ")";
}

Dense randomDense(int m, int n, unsigned seed)
{
  // A fixed seed repeats the same data on each run, and different seeds keep the operands of one
  // test unrelated.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  Dense d(m, n);
  for (double& x : d.e)
    x = u(gen);
  return d;
}

// An absolute tolerance is enough because entries lie between -2 and 2 and the sums have at most
// five terms, far above rounding error at this scale.
const double tol = 1e-12;

// The length is asserted before any element is read, so a wrong size ends this helper instead of
// indexing past the reference. The calling test goes on afterwards.
void expectNear(const BaseVector<double>& v, const Doubles& ref)
{
  ASSERT_EQ(v.n, static_cast<int>(ref.size()));
  for (int i = 0; i < v.n; ++i)
    EXPECT_NEAR(v[i], ref[static_cast<std::size_t>(i)], tol) << "i=" << i;
}

void expectNear(const StMatrix& M, const Dense& ref)
{
  ASSERT_EQ(M.rows, ref.m);
  ASSERT_EQ(M.cols, ref.n);
  for (int i = 0; i < ref.m; ++i)
    for (int j = 0; j < ref.n; ++j)
      EXPECT_NEAR(M.get(i, j), ref(i, j), tol) << "(" << i << "," << j << ")";
}

// ---------------------------------------------------------------------------
// Products and access against dense references, with X given as it is and
// given transposed.

struct Shape
{
  // The size of X itself. With transp set, the matrix handed to the prior is n x m.
  int m, n;
  bool transp;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shape.
void PrintTo(const Shape& s, std::ostream* os)
{
  *os << s.m << "x" << s.n << (s.transp ? " transposed" : "");
}

// Test names may hold only letters, digits and underscores and must be unique, hence the suffix
// that keeps 3x2 and 3x2_transp apart.
std::string shapeName(const testing::TestParamInfo<Shape>& info)
{
  return std::to_string(info.param.m) + "x" + std::to_string(info.param.n) +
         (info.param.transp ? "_transp" : "");
}

// x is the untransposed reference in both cases; only given changes with transp. The prior reads
// given and uVec in place, so they are members that outlive the priors made in the test bodies.
class MaskEPPriorOps : public testing::TestWithParam<Shape>
{
protected:
  MaskEPPriorOps()
    : x(randomDense(GetParam().m, GetParam().n, 11)),
      u(randomDense(GetParam().m, 1, 12).e)
  {
    setTo(given, GetParam().transp ? transposed(x) : x);
    setTo(uVec, u);
  }

  int m() const { return x.m; }
  int n() const { return x.n; }

  Dense x;
  Doubles u;
  StMatrix given;
  StVector uVec;
};

TEST_P(MaskEPPriorOps, SizesAndStoredXTransposeU)
{
  const MaskEPPrior prior(given, uVec, 1.0, GetParam().transp);
  EXPECT_EQ(prior.rows(), m());
  EXPECT_EQ(prior.cols(), n());
  expectNear(prior.getBVec(), product(transposed(x), column(u)).e);
}

TEST_P(MaskEPPriorOps, RowsAndColumns)
{
  const MaskEPPrior prior(given, uVec, 1.0, GetParam().transp);
  // One vector serves for rows and columns, so each call has to set the length itself, n for a row
  // and m for a column.
  StVector v;
  for (int i = 0; i < m(); ++i) {
    prior.getRow(i, v);
    Doubles ref;
    for (int j = 0; j < n(); ++j)
      ref.push_back(x(i, j));
    expectNear(v, ref);
  }
  for (int j = 0; j < n(); ++j) {
    prior.getCol(j, v);
    Doubles ref;
    for (int i = 0; i < m(); ++i)
      ref.push_back(x(i, j));
    expectNear(v, ref);
  }

  // Holds the last column read; a refused index must leave it untouched.
  const Doubles before = elems(v);
  struct Case
  {
    bool row;
    int index;
    int line;
  };
  const Case bad[] = {
    {true, -1, 48}, {true, m(), 48}, {false, -1, 55}, {false, n(), 55}};
  for (const Case& c : bad) {
    const Failure f = failure([&] {
      if (c.row)
        prior.getRow(c.index, v);
      else
        prior.getCol(c.index, v);
    });
    EXPECT_EQ(f.text, unspecifiedAt("OutOfRangeException", c.line));
    EXPECT_EQ(elems(v), before);
  }
}

TEST_P(MaskEPPriorOps, WholeMatrixIsNormal)
{
  const MaskEPPrior prior(given, uVec, 1.0, GetParam().transp);
  StMatrix A;
  // A square target that claims a triangle must end up holding all of X.
  setTo(A, randomDense(m(), m(), 5));
  A.strctPatt = MatStrct::lower;
  // X is m x n, so for the 3x5 shape the call also has to resize the 3x3 target, while for 4x4
  // only the pattern has to change.
  prior.getXMat(A);
  expectNear(A, x);
  EXPECT_EQ(A.getStrctPatt(), MatStrct::normal);
}

TEST_P(MaskEPPriorOps, VectorProducts)
{
  const MaskEPPrior prior(given, uVec, 1.0, GetParam().transp);
  const Doubles vm = randomDense(m(), 1, 21).e;
  const Doubles vn = randomDense(n(), 1, 22).e;
  StVector a, b, w;
  setTo(a, vm);
  setTo(b, vn);

  prior.multT(a, w);
  expectNear(w, product(transposed(x), column(vm)).e);
  prior.mult(b, w);
  expectNear(w, product(x, column(vn)).e);

  // Wrong operand lengths are refused before the output is written.
  StVector longM, longN;
  setTo(longM, Doubles(static_cast<std::size_t>(m() + 1), 1.0));
  // For the 3x2 shape this has 3 elements, equal to m, so a check against the wrong dimension
  // would let it through.
  setTo(longN, Doubles(static_cast<std::size_t>(n() + 1), 1.0));
  const Doubles before = elems(w);
  EXPECT_EQ(failure([&] { prior.multT(longM, w); }).text,
            unspecifiedAt("WrongDimensionException", 68));
  EXPECT_EQ(failure([&] { prior.mult(longN, w); }).text,
            unspecifiedAt("WrongDimensionException", 80));
  EXPECT_EQ(elems(w), before);
}

TEST_P(MaskEPPriorOps, MatrixProducts)
{
  const MaskEPPrior prior(given, uVec, 1.0, GetParam().transp);
  const Dense bm = randomDense(m(), 2, 31);
  const Dense bn = randomDense(n(), 3, 32);
  StMatrix Bm, Bn, P;
  setTo(Bm, bm);
  setTo(Bn, bn);

  prior.multT(Bm, P);
  expectNear(P, product(transposed(x), bm));
  prior.mult(Bn, P);
  expectNear(P, product(x, bn));

  StMatrix tallM, tallN;
  setTo(tallM, randomDense(m() + 1, 2, 33));
  setTo(tallN, randomDense(n() + 1, 2, 34));
  const Dense before = valuesOf(P);
  EXPECT_EQ(failure([&] { prior.multT(tallM, P); }).text,
            unspecifiedAt("WrongDimensionException", 74));
  EXPECT_EQ(failure([&] { prior.mult(tallN, P); }).text,
            unspecifiedAt("WrongDimensionException", 86));
  expectNear(P, before);
}

TEST_P(MaskEPPriorOps, OuterProductsAreFullAndSymmetric)
{
  const MaskEPPrior prior(given, uVec, 1.0, GetParam().transp);
  Doubles d = randomDense(n(), 1, 41).e;
  // Makes the weights strictly positive, between 0.1 and about 2.1.
  for (double& e : d)
    e = std::fabs(e) + 0.1;
  StVector dv;
  setTo(dv, d);

  // The first pass starts from an empty target, the second from one of the right size whose
  // pattern claims only a triangle.
  for (unsigned char patt : {MatStrct::normal, MatStrct::upper}) {
    StMatrix P;
    if (patt == MatStrct::upper) {
      // A target kept in the upper triangle still ends full.
      setTo(P, randomDense(m(), m(), 6));
      P.strctPatt = MatStrct::upper;
    }
    prior.outerProd(dv, P);
    expectNear(P, product(product(x, diagonal(d)), transposed(x)));
    EXPECT_EQ(P.getStrctPatt(), MatStrct::normal);
  }

  StMatrix Q;
  // This product takes no weights: it is X'X, of size n x n.
  prior.outerTProd(Q);
  expectNear(Q, product(transposed(x), x));
  EXPECT_EQ(Q.getStrctPatt(), MatStrct::normal);

  StVector longer;
  setTo(longer, Doubles(static_cast<std::size_t>(n() + 1), 1.0));
  StMatrix untouched;
  // A 2x2 target differs from the m x m result, so a resize made before the length check would be
  // seen.
  setTo(untouched, randomDense(2, 2, 7));
  const Dense before = valuesOf(untouched);
  EXPECT_EQ(failure([&] { prior.outerProd(longer, untouched); }).text,
            unspecifiedAt("WrongDimensionException", 92));
  expectNear(untouched, before);
}

TEST_P(MaskEPPriorOps, ObservationsWrongLengthRefused)
{
  StVector shorter;
  // For 3x2 given transposed, m - 1 is 2, the row count of the matrix passed in, so the check must
  // use the rows of X after transposing.
  setTo(shorter, Doubles(static_cast<std::size_t>(m() - 1), 1.0));
  EXPECT_EQ(failure([&] {
              MaskEPPrior p(given, shorter, 1.0, GetParam().transp);
            }).text,
            unspecifiedAt("WrongDimensionException", 36));
}

INSTANTIATE_TEST_SUITE_P(Shapes, MaskEPPriorOps,
                         testing::Values(Shape{3, 2, false}, Shape{3, 2, true},
                                         Shape{3, 5, false}, Shape{3, 5, true},
                                         Shape{4, 4, true}),
                         shapeName);

// ---------------------------------------------------------------------------
// Noise variance

TEST(MaskEPPriorNoise, NonPositiveVarianceReportedAsMinusOne)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case
  {
    double sigsq, expSigSq, expSigma;
  };
  // Zero and negative variances both read back as -1 for variance and sigma. 2.25 gives sigma 1.5,
  // and NaN passes through unchanged.
  const Case cases[] = {
    {0.0, -1.0, -1.0}, {-3.0, -1.0, -1.0}, {2.25, 2.25, 1.5}, {nan, nan, nan}};
  StMatrix X;
  setTo(X, Dense{2, 1, {1.0, 2.0}});
  StVector u;
  setTo(u, {1.0, 1.0});
  for (const Case& c : cases) {
    const MaskEPPrior prior(X, u, c.sigsq, false);
    const EPPrior& base = prior;
    // NaN never compares equal to itself, so these values need isnan.
    if (std::isnan(c.expSigSq)) {
      EXPECT_TRUE(std::isnan(base.getSigSq()));
      EXPECT_TRUE(std::isnan(base.getSigma()));
    } else {
      EXPECT_EQ(base.getSigSq(), c.expSigSq);
      EXPECT_EQ(base.getSigma(), c.expSigma);
    }
  }
}

// ---------------------------------------------------------------------------
// Views on the caller's data, as the command makes them

class HostArray
{
public:
  HostArray(std::size_t m, std::size_t n, const Doubles& v)
    : arr(standin::makeDouble(m, n, v)), wrap(arr, false)
  {
  }
  ~HostArray() { mxDestroyArray(arr); }
  Doubles values() const { return standin::values(arr); }

  // Must stay declared before wrap: members are initialised in declaration order and wrap is built
  // from arr.
  mxArray* arr;
  MatlabMatrix wrap;
};

TEST(MaskEPPriorViews, ObservationsAreViewedButXTransposeUIsKept)
{
  const Doubles xs = {1.0, 0.0, 2.0, -1.0, 3.0, 1.0}; // 3 x 2
  HostArray xa(3, 2, xs);
  HostArray ua(3, 1, {1.0, 2.0, 3.0});
  // Declared after the host arrays, so the views are destroyed before the memory they refer to.
  StMatrix X;
  X.maskMatlab(xa.wrap, RangeFull::defR, RangeFull::defR);
  StVector u;
  u.maskMatlab(ua.wrap, RangeFull::defR);

  MaskEPPrior prior(X, u, 0.5, false);
  // The columns are (1, 0, 2) and (-1, 3, 1), so with u = (1, 2, 3) the products are 1+0+6 = 7 and
  // -1+6+3 = 8.
  expectNear(prior.getBVec(), {7.0, 8.0});

  StVector v;
  setTo(v, {1.0, 1.0, 1.0});
  // With true the observations are added to v, 1+1, 1+2, 1+3; with false they overwrite it.
  prior.getVVec(v, true);
  EXPECT_EQ(elems(v), (Doubles{2.0, 3.0, 4.0}));
  prior.getVVec(v, false);
  EXPECT_EQ(elems(v), (Doubles{1.0, 2.0, 3.0}));
  StVector shorter;
  setTo(shorter, {1.0, 1.0});
  EXPECT_EQ(failure([&] { prior.getVVec(shorter, true); }).cls,
            "DimMismatchException");

  mxGetPr(ua.arr)[0] = 4.0;
  prior.getVVec(v, false);
  EXPECT_EQ(elems(v), (Doubles{4.0, 2.0, 3.0}));
  expectNear(prior.getBVec(), {7.0, 8.0});
  // getVVec saw the new u at once, but X'u stays at its old value until this call. With u = (4, 2,
  // 3) it becomes 4+0+6 = 10 and -4+6+3 = 5.
  prior.update();
  expectNear(prior.getBVec(), {10.0, 5.0});

  // The products read the caller's X in place.
  mxGetPr(xa.arr)[0] = 2.0;
  StVector one, w;
  setTo(one, {1.0, 0.0});
  // Multiplying by (1, 0) returns the first column, which now starts with 2.
  prior.mult(one, w);
  expectNear(w, {2.0, 0.0, 2.0});

  EXPECT_EQ(xa.values(), (Doubles{2.0, 0.0, 2.0, -1.0, 3.0, 1.0}));
  EXPECT_EQ(ua.values(), (Doubles{4.0, 2.0, 3.0}));
}

TEST(MaskEPPriorViews, ReleasedThroughItsHandleLeavingTheCallersData)
{
  StMatrix X;
  setTo(X, Dense{2, 2, {1.0, 2.0, 3.0, 4.0}});
  StVector u;
  setTo(u, {1.0, -1.0});
  {
    Handle<EPPrior> h(new MaskEPPrior(X, u, 1.0, true));
    Handle<EPPrior> other = h;
    // X is given transposed, so the stored product is the given matrix times u: 1-3 and 2-4.
    // Without the flag it would be (-1, -1).
    expectNear(other->getBVec(), {-2.0, -2.0});
  }
  EXPECT_EQ(elems(u), (Doubles{1.0, -1.0}));
  expectNear(X, Dense{2, 2, {1.0, 2.0, 3.0, 4.0}});
  // The views are gone: the owners may change size freely.
  u.fill(5, 0.0);
  X.fill(3, 3, 0.0);
}

TEST(MaskEPPriorViews, StaleDataIsRefused)
{
  StMatrix X;
  setTo(X, Dense{2, 1, {1.0, 2.0}});
  StVector u;
  setTo(u, {1.0, 1.0});
  const MaskEPPrior prior(X, u, 1.0, false);
  // The change of size goes unnoticed until the prior next reads u; the same holds for X below.
  u.fill(4, 0.0);
  StVector v;
  EXPECT_EQ(failure([&] { prior.getVVec(v, false); }).cls,
            "MaskObjectException");
  X.fill(3, 3, 0.0);
  EXPECT_EQ(failure([&] { prior.getCol(0, v); }).cls, "MaskObjectException");
}

} // namespace
