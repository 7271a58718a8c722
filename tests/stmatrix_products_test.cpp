// Matrix-vector products, triangular products and solves, rank-one and
// rank-two updates and addVec of StMatrix, against dense references on
// every pattern the operations take and every operand layout.

#include "tests/support/StMatrixFixtures.h"

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/Handle.h"
#include "support/Range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testutil;

namespace {

// Matrix-vector calls are compared with dense arithmetic: operands are filled from Dense and Vals,
// wrapped in the layout under test, passed to one StMatrix call and read back through values().
// The sweeps also check that memory around a written operand keeps its contents. Their solves have
// no reference solution; the result is multiplied by the factor and must give the right-hand side
// back. Further tests cover refused arguments and what they leave in the target, vectors that view
// the matrix they act on, and views whose owner was resized.
const bool transFlags[] = {false, true};

std::string describe(MatLayout la, unsigned char p, bool trans)
{
  return layoutName(la) + ", " + patternName(p) +
         (trans ? ", transposed" : "");
}

// A view of row i (asRow) or column i of a.
Handle<StVector> lineOf(StMatrix& a, int i, bool asRow)
{
  // An int as first argument selects a row, an int as second argument a column. The cast is
  // unchecked, so it relies on sublvalInt returning a vector object when one of its two arguments
  // is an int.
  return Handle<StVector>(
    static_cast<StVector*>(asRow ? a.sublvalInt(i, RangeFull::defR)
                                 : a.sublvalInt(RangeFull::defR, i)));
}

// ------------------------------------------------------------- mulVec

TEST(StMatrixMulVec, MatchesDenseProductOnEveryLayout)
{
  struct Shape
  {
    unsigned char p;
    int m, n;
  };
  const Shape shapes[] = {
    {normal, 4, 3}, {normal, 3, 3}, {upper, 4, 4}, {lower, 4, 4}};
  const double betas[] = {0.0, -1.5};
  for (const Shape& s : shapes)
    for (MatLayout la : allMatLayouts)
      for (bool trans : transFlags)
        for (double b : betas)
          for (VecLayout lx : allVecLayouts)
            for (VecLayout ly : allVecLayouts) {
              SCOPED_TRACE(describe(la, s.p, trans) + ", b " +
                           std::to_string(b) + ", x " + layoutName(lx) +
                           ", y " + layoutName(ly));
              const Dense a = sample(s.m, s.n, 1);
              MatOperand A(la, a, s.p);
              // For a 4 x 3 matrix x has 3 entries and y has 4; transposed, x has 4 and y has 3.
              const int in = trans ? s.m : s.n, out = trans ? s.n : s.m;
              const Vals x0 = sampleVec(in, 2);
              // With b = 0, y is not read: NaN must not come through.
              const Vals y0 = b != 0.0 ? sampleVec(out, 3) : Vals(out, kNaN);
              VecOperand x(lx, x0), y(ly, y0);
              const Dense before = A.values();

              A.mat().mulVec(y.vec(), x.vec(), trans, 0.75, b);

              // A triangle pattern stands for a symmetric matrix in mulVec, so symmetricOf
              // completes it first; transposing then makes no difference to the expected result.
              const Dense want =
                combine(0.75,
                        product(opOf(symmetricOf(a, s.p), trans), column(x0)),
                        b, column(y0));
              expectNear(y.values(), want.e);
              expectUnchanged(x.values(), x0);
              expectUnchanged(A.values().e, before.e);
              EXPECT_TRUE(y.outsideIntact());
              EXPECT_TRUE(A.outsideIntact());
            }
}

TEST(StMatrixMulVec, SymmetricPatternReadsOnlyItsTriangle)
{
  Dense a = sample(3, 3, 4);
  StMatrix A;
  setTo(A, a, upper);
  StVector x, y1, y2;
  setTo(x, {1.0, -2.0, 0.5});
  A.mulVec(y1, x, false, 1.0, 0.0);
  // This entry and the next lie below the diagonal of an upper matrix, so the second product must
  // not see them. It also asks for the transpose, which is the same matrix when the pattern is
  // symmetric, so y1 and y2 are compared with tolerance 0.0.
  A.set(2, 0, 99.0);
  A.set(1, 0, -7.0);
  A.mulVec(y2, x, true, 1.0, 0.0);
  expectNear(elems(y2), elems(y1), 0.0);
  expectNear(elems(y1), product(symmetricOf(a, upper), column(elems(x))).e);
}

TEST(StMatrixMulVec, SizeRulesAndFailures)
{
  struct Case
  {
    const char* name;
    int m, n;
    unsigned char p;
    bool trans;
    double b;
    int xLen;
    int yLen;     // -1: an empty owner
    bool yIsView; // y views a parent of its own length
    std::string expected;
    int yAfter; // y's length afterwards
  };
  // With b = 0 an owner y is resized to the output length: 3 for the 3 x 2 matrix, 2 for its
  // transpose. With b != 0 the old values of y are needed, so a wrong length is an error. NaN
  // belongs to the second kind because NaN != 0 holds.
  const Case cases[] = {
    {"b = 0 sizes an empty owner", 3, 2, normal, false, 0.0, 2, -1, false,
     "ok", 3},
    {"b = 0 resizes an owner", 3, 2, normal, true, 0.0, 3, 5, false, "ok", 2},
    {"b = 1, y too short", 3, 2, normal, false, 1.0, 2, 2, false,
     "DimMismatchException: avec", 2},
    {"NaN b counts as not 0", 3, 2, normal, false, kNaN, 2, 2, false,
     "DimMismatchException: avec", 2},
    {"x of the wrong length", 3, 2, normal, false, 0.0, 3, 3, false,
     "DimMismatchException: bvec", 3},
    {"x of the wrong length, transposed", 3, 2, normal, true, 0.0, 2, 2, false,
     "DimMismatchException: bvec", 2},
    {"unit-diagonal pattern", 3, 3, uppNDg, false, 0.0, 3, 3, false,
     "WrongStatusException: strpatt", 3},
    {"b = 0, y a view of another length", 3, 2, normal, false, 0.0, 2, 2, true,
     "MaskObjectException", 2},
    {"empty matrix and x", 0, 0, normal, false, 0.0, 0, 3, false,
     "WrongDimensionException: Vector must not be empty", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StMatrix A;
    if (c.m > 0 && c.n > 0)
      setTo(A, sample(c.m, c.n, 1), c.p);
    else
      A.resize(c.m, c.n);
    StVector x, yParent, yView;
    setTo(x, sampleVec(c.xLen, 1));
    StVector& y = c.yIsView ? yView : yParent;
    if (c.yLen >= 0)
      setTo(yParent, Vals(c.yLen, 5.0));
    if (c.yIsView)
      yView.reassign(yParent, RangeFull::defR);
    const Vals yBefore = elems(y);
    const std::string got =
      firstLine(outcome([&] { A.mulVec(y, x, c.trans, 1.0, c.b); }));
    EXPECT_EQ(got.substr(0, c.expected.size()), c.expected);
    EXPECT_EQ(y.n, c.yAfter);
    // A refused call leaves y exactly as it was, except for the empty matrix: there y has already
    // gone from 3 entries to 0 when the error is raised.
    if (c.expected == "ok")
      expectNear(elems(y),
                 product(opOf(valuesOf(A), c.trans), column(elems(x))).e);
    else if (c.expected.find("Vector must not be empty") == std::string::npos)
      expectNear(elems(y), yBefore, 0.0);
  }
}

TEST(StMatrixMulVec, OutputSharingMemoryWithAnInputGetsTheRightResult)
{
  const Dense a = sample(3, 3, 6);
  const Vals x0 = {0.5, -1.0, 2.0};
  const Dense ax = product(a, column(x0));

  // y is x, for a general and for an index-view matrix, with b = 0 and b != 0
  for (MatLayout la : {MatLayout::owner, MatLayout::listed})
    for (double b : {0.0, 2.0}) {
      SCOPED_TRACE(layoutName(la) + ", b " + std::to_string(b));
      MatOperand A(la, a, normal);
      StVector x;
      setTo(x, x0);
      // x is input and output at once. With b = 2 the result has to be A * x0 + 2 * x0, both terms
      // taken from x as it was before the call.
      A.mat().mulVec(x, x, false, 1.0, b);
      expectNear(elems(x), combine(1.0, ax, b, column(x0)).e);
    }

  // y is x, and the output length differs from the input length
  {
    const Dense r = sample(4, 3, 2);
    StMatrix A;
    setTo(A, r);
    StVector x;
    setTo(x, x0);
    // The output is x itself and grows from 3 to 4 entries, so the input has to be kept before the
    // resize that b = 0 brings.
    A.mulVec(x, x, false, 1.0, 0.0);
    expectNear(elems(x), product(r, column(x0)).e);
  }

  // y a reversed view of x's storage
  {
    StMatrix A;
    setTo(A, a, lower);
    StVector x, y;
    setTo(x, x0);
    // y[i] is x[2 - i], so writing y[0] replaces x[2], which the later entries of the product
    // still need.
    y.reassign(x, Range(2, 0, -1));
    A.mulVec(y, x, false, 1.0, 0.0);
    expectNear(elems(y), product(symmetricOf(a, lower), column(x0)).e);
  }

  // y a column of the matrix itself
  {
    StMatrix A;
    setTo(A, a);
    Handle<StVector> y = lineOf(A, 1, false);
    StVector x;
    setTo(x, x0);
    A.mulVec(*y, x, true, 1.0, 1.0);
    Dense want = a;
    const Dense aty = product(transposed(a), column(x0));
    // y is column 1 of A and b = 1 adds to it, so entry i becomes column i of the old A times x0,
    // plus a(i, 1). Columns 0 and 2 stay as they were.
    for (int i = 0; i < 3; ++i)
      want(i, 1) = aty(i, 0) + a(i, 1);
    expectNear(valuesOf(A).e, want.e);
  }
}

// --------------------------------------- triangular products and solves

const unsigned char triangles[] = {upper, lower, uppNDg, lowNDg};

TEST(StMatrixTriangularVec, ProductAndSolveMatchDenseTriangle)
{
  for (unsigned char p : triangles)
    for (MatLayout la : allMatLayouts)
      for (bool trans : transFlags)
        for (VecLayout lx : allVecLayouts) {
          SCOPED_TRACE(describe(la, p, trans) + ", x " + layoutName(lx));
          const Dense a = sample(4, 4, 7);
          const Dense opT = opOf(triangularOf(a, p), trans);
          const Vals x0 = sampleVec(4, 8);
          MatOperand A(la, a, p);
          const Dense before = A.values();

          VecOperand x(lx, x0);
          A.mat().triMulVec(x.vec(), trans);
          expectNear(x.values(), product(opT, column(x0)).e);
          EXPECT_TRUE(x.outsideIntact());

          // The solve starts from x0 in an operand of its own, so it does not depend on the
          // product above. Multiplying op(T) by the solution has to return x0.
          VecOperand z(lx, x0);
          A.mat().backsubst(z.vec(), trans);
          expectNear(product(opT, column(z.values())).e, x0);
          EXPECT_TRUE(z.outsideIntact());

          expectUnchanged(A.values().e, before.e);
          EXPECT_TRUE(A.outsideIntact());
        }
}

TEST(StMatrixTriangularVec, SolveWithDiagonalFactorMatchesDenseProduct)
{
  for (unsigned char p : triangles)
    for (MatLayout la : {MatLayout::owner, MatLayout::listed})
      for (bool trans : transFlags)
        for (VecLayout lx : allVecLayouts)
          for (VecLayout ld : allVecLayouts) {
            SCOPED_TRACE(describe(la, p, trans) + ", x " + layoutName(lx) +
                         ", d " + layoutName(ld));
            const Dense a = sample(4, 4, 9);
            const Vals d0 = {2.0, -0.5, 4.0, 1.25};
            // D * T is formed before op is applied. The transposed case therefore solves T' * D *
            // x = x0, where the division by d belongs after the triangular solve and not before
            // it.
            const Dense dt = product(diagonal(d0), triangularOf(a, p));
            const Vals x0 = sampleVec(4, 10);
            MatOperand A(la, a, p);
            VecOperand x(lx, x0), d(ld, d0);

            A.mat().backsubst(x.vec(), d.vec(), trans);

            expectNear(product(opOf(dt, trans), column(x.values())).e, x0);
            expectUnchanged(d.values(), d0);
            EXPECT_TRUE(x.outsideIntact());
          }
}

TEST(StMatrixTriangularVec, BacksubstUndoesTriMulVec)
{
  for (unsigned char p : triangles)
    for (bool trans : transFlags) {
      SCOPED_TRACE(describe(MatLayout::owner, p, trans));
      StMatrix A;
      setTo(A, sample(5, 5, 3), p);
      const Vals x0 = sampleVec(5, 4);
      StVector x;
      setTo(x, x0);
      A.triMulVec(x, trans);
      A.backsubst(x, trans);
      expectNear(elems(x), x0);
    }
}

TEST(StMatrixTriangularVec, Failures)
{
  struct Case
  {
    const char* name;
    int m, n;
    unsigned char p; // stored into the pattern byte directly
    int xLen, dLen;
    std::string triMul, solve, solveDiag;
  };
  const std::string needTri =
    "WrongStatusException: Need triangular matrix pattern";
  const std::string strpatt = "WrongStatusException: strpatt";
  // The matrix has 3 rows, so an x of 4 entries is too long and a d of 2 too short. d is passed to
  // the third call alone, which is why the last row expects ok from the first two.
  const Case cases[] = {
    {"normal pattern", 3, 3, normal, 3, 3, needTri, strpatt + at(257),
     strpatt},
    {"non-square reads as normal", 3, 4, lower, 4, 4, needTri,
     strpatt + at(257), strpatt},
    {"x too long", 3, 3, lower, 4, 3, "DimMismatchException: avec",
     "DimMismatchException: avec" + at(260),
     "DimMismatchException: avec,dvec"},
    {"d too short", 3, 3, uppNDg, 3, 2, "ok", "ok",
     "DimMismatchException: avec,dvec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StMatrix A;
    setTo(A, sample(c.m, c.n, 1));
    // The byte is assigned directly so that a 3 x 4 matrix can carry the lower pattern; the calls
    // then refuse it just as they refuse a normal one.
    A.strctPatt = c.p;
    StVector x, d;
    setTo(d, Vals(c.dLen, 2.0));
    const Vals x0 = sampleVec(c.xLen, 2);
    setTo(x, x0);
    const std::string got = outcome([&] { A.triMulVec(x, false); });
    EXPECT_EQ(firstLine(got), c.triMul);
    setTo(x, x0);
    // This outcome is compared whole, including the part that at() adds in the table, while the
    // other two are cut to their first line. A change in that part makes this test fail.
    EXPECT_EQ(outcome([&] { A.backsubst(x, true); }), c.solve);
    setTo(x, x0);
    const std::string gotDiag = outcome([&] { A.backsubst(x, d, false); });
    EXPECT_EQ(firstLine(gotDiag), c.solveDiag);
    if (c.solveDiag != "ok")
      expectNear(elems(x), x0, 0.0);
  }

  StMatrix empty;
  // Matrix and vector are both empty, so their lengths agree and it is the emptiness that gets
  // refused.
  empty.setStrctPatt(lower);
  StVector none;
  EXPECT_EQ(firstLine(outcome([&] { empty.backsubst(none, false); })),
            "WrongDimensionException: Matrix must not be empty");
}

TEST(StMatrixTriangularVec, VectorSharingMemoryWithTheFactor)
{
  // x is row 0 of the factor: (0, 0) is part of the lower triangle.
  const Dense a = sample(4, 4, 11);
  for (bool trans : transFlags) {
    SCOPED_TRACE(trans ? "transposed" : "plain");
    StMatrix A;
    setTo(A, a, lower);
    Handle<StVector> x = lineOf(A, 0, true);
    const Vals x0 = elems(*x);
    // The first entry of the solution lands on (0, 0), a diagonal element of the factor, so the
    // solve must use the factor as it stood before the call.
    A.backsubst(*x, trans);
    // z solves op(T) z = x0 with the factor as it was.
    StMatrix T;
    setTo(T, a, lower);
    StVector z;
    setTo(z, x0);
    T.backsubst(z, trans);
    // Row 0 as a whole becomes z, including the entries above the diagonal, which belong to x but
    // not to the factor. Rows 1 to 3 stay as they were.
    Dense want = a;
    for (int j = 0; j < 4; ++j)
      want(0, j) = z[j];
    expectNear(valuesOf(A).e, want.e);
  }

  // d is x itself: x ./ d is all ones, then the solve.
  StMatrix T;
  setTo(T, a, upper);
  StVector x;
  setTo(x, sampleVec(4, 1));
  T.backsubst(x, x, false);
  // With D * T * x = b and b equal to d, what remains is T * x = (1, 1, 1, 1). This holds for
  // whatever values x starts with, as long as none is zero.
  expectNear(product(triangularOf(a, upper), column(elems(x))).e,
             Vals(4, 1.0));
}

// ------------------------------------------------------- rank updates

TEST(StMatrixRankUpdates, RankOneMatchesDenseUpdateOverTheRegion)
{
  for (unsigned char p : {normal, upper, lower})
    for (MatLayout la : allMatLayouts)
      for (VecLayout lx : allVecLayouts) {
        SCOPED_TRACE(describe(la, p, false) + ", x " + layoutName(lx));
        const Dense a = sample(4, 4, 12);
        const Vals x0 = sampleVec(4, 13);
        MatOperand A(la, a, p);
        VecOperand x(lx, x0);
        const Dense before = A.values();
        A.mat().rankOne(x.vec(), -0.5);
        const Dense xx = product(column(x0), transposed(column(x0)));
        // The reference is the full update a - 0.5 * x * x'. expectRegion gets p to know where it
        // applies, and before for the entries the pattern leaves out.
        expectRegion(A.values(), combine(1.0, a, -0.5, xx), before, p);
        EXPECT_TRUE(A.outsideIntact());
      }
}

TEST(StMatrixRankUpdates, GeneralRankOneAndSymmetricRankTwo)
{
  for (MatLayout la : allMatLayouts)
    for (VecLayout lx : allVecLayouts)
      for (VecLayout ly : allVecLayouts) {
        SCOPED_TRACE(layoutName(la) + ", x " + layoutName(lx) + ", y " +
                     layoutName(ly));
        {
          const Dense a = sample(3, 4, 14);
          const Vals x0 = sampleVec(3, 1), y0 = sampleVec(4, 2);
          MatOperand A(la, a, normal);
          VecOperand x(lx, x0), y(ly, y0);
          // rankOne takes the scale between the two vectors, while symRankTwo below takes it last.
          // x has one entry per row, 3, and y one per column, 4.
          A.mat().rankOne(x.vec(), 2.0, y.vec());
          expectNear(A.values().e,
                     combine(1.0, a, 2.0,
                             product(column(x0), transposed(column(y0))))
                       .e);
          EXPECT_TRUE(A.outsideIntact());
        }
        for (unsigned char p : {upper, lower}) {
          SCOPED_TRACE(patternName(p));
          const Dense a = sample(4, 4, 15);
          const Vals x0 = sampleVec(4, 3), y0 = sampleVec(4, 4);
          MatOperand A(la, a, p);
          VecOperand x(lx, x0), y(ly, y0);
          const Dense before = A.values();
          A.mat().symRankTwo(x.vec(), y.vec(), 1.5);
          const Dense xy = product(column(x0), transposed(column(y0)));
          // The update adds 1.5 * (x * y' + y * x'), so a diagonal entry grows by 3 * x[i] * y[i].
          const Dense sum = combine(1.0, xy, 1.0, transposed(xy));
          expectRegion(A.values(), combine(1.0, a, 1.5, sum), before, p);
          EXPECT_TRUE(A.outsideIntact());
        }
      }
}

TEST(StMatrixRankUpdates, Failures)
{
  struct Case
  {
    const char* name;
    int m, n;
    unsigned char p;
    int xLen, yLen;
    std::string rankOne, rankOneXY, rankTwo;
  };
  const std::string strpatt = "WrongStatusException: strpatt";
  // The pattern is judged before the sizes: for a lower matrix and a short x, rankOne with two
  // vectors reports strpatt. A 2 x 3 matrix fails with one vector because x * x' is square, and
  // with two because x has 3 entries for 2 rows.
  const Case cases[] = {
    {"square normal", 3, 3, normal, 3, 3, "ok", "ok", strpatt},
    {"non-square normal", 2, 3, normal, 3, 3,
     "WrongDimensionException: Must be square",
     "DimMismatchException: bvec,cvec", strpatt},
    {"lower, x too short", 3, 3, lower, 2, 3, "DimMismatchException: bvec",
     strpatt, "DimMismatchException: bvec,cvec"},
    {"upper, y too long", 3, 3, upper, 3, 4, "ok", strpatt,
     "DimMismatchException: bvec,cvec"},
    {"unit diagonal", 3, 3, lowNDg, 3, 3, strpatt, strpatt, strpatt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Dense a = sample(c.m, c.n, 1);
    StVector x, y;
    setTo(x, sampleVec(c.xLen, 1));
    setTo(y, sampleVec(c.yLen, 2));
    // The lambdas stored here capture nothing, so they convert to plain function pointers. The
    // first ignores its second vector, which is why a y of the wrong length still gives ok for
    // rankOne.
    struct Run
    {
      std::string expected;
      void (*op)(StMatrix&, const StVector&, const StVector&);
    };
    const Run runs[] = {
      {c.rankOne, [](StMatrix& A, const StVector& u,
                     const StVector&) { A.rankOne(u, 1.0); }},
      {c.rankOneXY, [](StMatrix& A, const StVector& u,
                       const StVector& v) { A.rankOne(u, 1.0, v); }},
      {c.rankTwo, [](StMatrix& A, const StVector& u,
                     const StVector& v) { A.symRankTwo(u, v, 1.0); }},
    };
    for (const Run& r : runs) {
      StMatrix A;
      setTo(A, a, c.p);
      const std::string got = firstLine(outcome([&] { r.op(A, x, y); }));
      EXPECT_EQ(got, r.expected);
      if (got != "ok")
        expectNear(valuesOf(A).e, a.e, 0.0);
    }
  }
}

TEST(StMatrixRankUpdates, VectorsWithinTheUpdatedMatrix)
{
  const Dense a = sample(3, 3, 16);
  {
    StMatrix A;
    setTo(A, a);
    Handle<StVector> x = lineOf(A, 0, false);
    const Vals x0 = elems(*x);
    // x is column 0 of A. Updating that column in place would change x before columns 1 and 2 are
    // computed, so the update has to use the values from before the call.
    A.rankOne(*x, 1.0);
    expectNear(
      valuesOf(A).e,
      combine(1.0, a, 1.0, product(column(x0), transposed(column(x0)))).e);
  }
  {
    StMatrix A;
    setTo(A, a, lower);
    Handle<StVector> y(A.diag());
    const Vals x0 = {1.0, 2.0, 3.0}, y0 = elems(*y);
    StVector x;
    setTo(x, x0);
    A.symRankTwo(x, *y, 1.0);
    const Dense xy = product(column(x0), transposed(column(y0)));
    expectRegion(valuesOf(A),
                 combine(1.0, a, 1.0, combine(1.0, xy, 1.0, transposed(xy))),
                 a, lower);
  }
}

// --------------------------------------------------------------- addVec

TEST(StMatrixAddVec, AddsToEveryColumnOrRow)
{
  for (MatLayout la : allMatLayouts)
    for (VecLayout lv : allVecLayouts)
      for (bool toCols : {true, false}) {
        SCOPED_TRACE(layoutName(la) + ", v " + layoutName(lv) +
                     (toCols ? ", columns" : ", rows"));
        const Dense a = sample(2, 3, 17);
        // v needs one entry per row when it is added to the columns, 2 here, and one per column
        // when it is added to the rows, 3 here.
        const Vals v0 = sampleVec(toCols ? 2 : 3, 18);
        MatOperand A(la, a, normal);
        VecOperand v(lv, v0);
        A.mat().addVec(v.vec(), 2.0, toCols);
        Dense want = a;
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 2; ++i)
            want(i, j) += 2.0 * v0[static_cast<std::size_t>(toCols ? i : j)];
        expectNear(A.values().e, want.e);
        EXPECT_TRUE(A.outsideIntact());
      }
}

TEST(StMatrixAddVec, FailuresAndARowOfTheMatrixItself)
{
  StMatrix A;
  setTo(A, sample(2, 3, 1));
  StVector v;
  setTo(v, {1.0, 2.0});
  EXPECT_EQ(firstLine(outcome([&] { A.addVec(v, 2.0, false); })),
            "WrongDimensionException: WrongDimensionException: unspecified");
  StMatrix S;
  setTo(S, sample(2, 2, 1), upper);
  EXPECT_EQ(firstLine(outcome([&] { S.addVec(v, 1.0, true); })),
            "WrongStatusException: strpatt");

  // v is row 0: every row, row 0 included, gets the row as it was.
  const Dense a = sample(3, 3, 19);
  setTo(A, a);
  Handle<StVector> row = lineOf(A, 0, true);
  // Row 0 ends up as zeros. If it were updated first and then read again, rows 1 and 2 would have
  // zeros subtracted and stay unchanged.
  A.addVec(*row, -1.0, false);
  Dense want = a;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      want(i, j) -= a(0, j);
  expectNear(valuesOf(A).e, want.e);
}

// ------------------------------------------------------------ stale views

TEST(StMatrixProducts, StaleViewsAreRefused)
{
  StMatrix owner;
  setTo(owner, sample(3, 3, 1), lower);
  StMatrix view;
  view.reassign(owner, RangeFull::defR, RangeFull::defR);
  view.setStrctPatt(lower);
  StVector x;
  setTo(x, sampleVec(3, 1));
  // The resize gives owner a new shape while view still describes the 3 x 3 one. x has 3 entries
  // and would fit that old shape, so the error has to come from the view itself.
  owner.resize(4, 4);
  EXPECT_EQ(firstLine(outcome([&] { view.backsubst(x, false); }))
              .substr(0, std::string("MaskObjectException").size()),
            "MaskObjectException");

  StVector xOwner, xView, y;
  setTo(xOwner, sampleVec(3, 1));
  xView.reassign(xOwner, RangeFull::defR);
  xOwner.resize(5);
  StMatrix A;
  setTo(A, sample(3, 3, 1));
  EXPECT_EQ(firstLine(outcome([&] { A.mulVec(y, xView, false, 1.0, 0.0); }))
              .substr(0, std::string("MaskObjectException").size()),
            "MaskObjectException");
  // y is still empty, although b = 0 would have let mulVec size it to 3: the stale x is noticed
  // before the output is touched.
  EXPECT_EQ(y.n, 0);
}

} // namespace
