/*
 * Checks the elementwise members of StMatrix (addsmul, smul, prod), traceProd and the line sums
 * (sum, sumSquares, sumProd) against the same formulas written as plain loops. A typical test
 * builds its operands from the fixtures, works out the expected elements in column order before
 * the call, runs the member and compares without tolerance, including elements the member should
 * leave alone. The table modifyingCases pairs each modifying member with its formula and is shared
 * by two tests, one of which picks entries by index. The failure tests compare exception types or
 * the first line of the text, and several also check that nothing was written.
 */
#include "tests/support/StMatrixFixtures.h"

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/ArrayHandle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// --------------------------------------------------- modifying members

// One member applied to the target t with operands x and y, and its value
// for one element of the region (t0, x, y the elements before the call).
struct ModifyingCase
{
  const char* name;
  // Operands that a member does not take are passed and ignored, so one signature serves all six
  // entries.
  std::function<void(StMatrix& t, const StMatrix& x, const StMatrix& y)> run;
  // Gets values saved before the call. Members that overwrite the target, such as smul(B, a),
  // ignore t0.
  std::function<double(double t0, double x, double y)> element;
};

// The order matters: OperandInTheTargetsBlockIsReadFirst picks entries 0, 3, 4 and 5, the ones
// with a matrix operand, by index. A new entry goes at the end, or those indices change with it.
const ModifyingCase modifyingCases[] = {
  {"addsmul(B, a)",
   [](StMatrix& t, const StMatrix& x, const StMatrix&) { t.addsmul(x, 2.5); },
   [](double t0, double x, double) { return t0 + 2.5 * x; }},
  {"addsmul(a, b)",
   [](StMatrix& t, const StMatrix&, const StMatrix&) { t.addsmul(1.5, 2.0); },
   [](double t0, double, double) { return t0 + 3.0; }},
  {"smul(a)",
   [](StMatrix& t, const StMatrix&, const StMatrix&) { t.smul(-1.5); },
   [](double t0, double, double) { return -1.5 * t0; }},
  {"smul(B, a)",
   [](StMatrix& t, const StMatrix& x, const StMatrix&) { t.smul(x, 0.5); },
   [](double, double x, double) { return 0.5 * x; }},
  {"prod(A1, B1)",
   [](StMatrix& t, const StMatrix& x, const StMatrix& y) { t.prod(x, y); },
   [](double, double x, double y) { return x * y; }},
  {"prod(B)",
   [](StMatrix& t, const StMatrix& x, const StMatrix&) { t.prod(x); },
   [](double t0, double x, double) { return t0 * x; }},
};

// Every member, pattern and mix of layouts against the element formula:
// the region changes as the formula says, everything else keeps its value.
TEST(StMatrixElementwiseRegion, MembersMatchTheFormulaOnTheRegionOnly)
{
  struct Shape
  {
    int m, n;
    unsigned char p;
  };
  // The only non-square shape is normal, because a triangle pattern has no effect there (see
  // NonSquareMatrixCountsAsNormal).
  const Shape shapes[] = {{3, 3, normal}, {3, 3, upper},  {3, 3, lower},
                          {3, 3, uppNDg}, {3, 3, lowNDg}, {4, 3, normal},
                          {1, 1, upper}};
  for (const ModifyingCase& c : modifyingCases)
    for (const Shape& s : shapes)
      for (int k = 0; k < 3; ++k) {
        // The rotation gives target, x and y different entries of kinds in each round, and over
        // three rounds each role meets each entry: k = 2 gives the target kinds[2], x kinds[0] and
        // y kinds[1].
        const Kind kt = kinds[k], kx = kinds[(k + 1) % 3],
                   ky = kinds[(k + 2) % 3];
        SCOPED_TRACE(::testing::Message()
                     << c.name << ", " << s.m << "x" << s.n << " pattern "
                     << int(s.p) << ", target " << kindName(kt) << ", x "
                     << kindName(kx) << ", y " << kindName(ky));
        const int count = s.m * s.n;
        const Vals tv = values(count, 0.5, 0.25), xv = values(count, 0.25, 1),
                   yv = values(count, 2, -0.5);
        // x and y carry the target's pattern, since addsmul and prod refuse operands whose pattern
        // differs.
        Held t(kt, s.m, s.n, tv, s.p), x(kx, s.m, s.n, xv, s.p),
          y(ky, s.m, s.n, yv, s.p);
        // Starts as the old target, so a stray write outside the region shows up as a difference.
        Vals expected = tv;
        for (int j = 0; j < s.n; ++j)
          for (int i = 0; i < s.m; ++i) {
            // Elements are stored column by column: in the 4 x 3 shape, (1, 2) is at 1 + 2 * 4 =
            // 9.
            const std::size_t q = std::size_t(i + j * s.m);
            if (covers(s.p, i, j))
              expected[q] = c.element(tv[q], xv[q], yv[q]);
          }
        c.run(t.get(), x.get(), y.get());
        EXPECT_EQ(elems(t.get()), expected);
        EXPECT_EQ(t.get().strctPatt, s.p);
        EXPECT_EQ(elems(x.get()), xv);
        EXPECT_TRUE(t.borderIntact());
        EXPECT_TRUE(x.borderIntact());
        EXPECT_TRUE(y.borderIntact());
      }
}

TEST(StMatrixElementwiseRegion, WorkedExamples)
{
  // addsmul(B, 2) on an upper 2 x 2 leaves the strict lower element.
  StMatrix a = owner(2, 2, {1, 2, 3, 4}, upper);
  a.addsmul(owner(2, 2, {10, 20, 30, 40}, upper), 2.0);
  // In column order a is [1 3; 2 4]. The upper elements become 1 + 2 * 10, 3 + 2 * 30 and 4 + 2 *
  // 40; the 2 at (1, 0) stays.
  EXPECT_EQ(elems(a), (Vals{21, 2, 63, 84}));

  // addsmul(1, 3) on lowNDg touches (1,0), (2,0), (2,1) only.
  StMatrix b = owner(3, 3, Vals(9, 0.0), lowNDg);
  b.addsmul(1.0, 3.0);
  // The three touched elements are at 1, 2 and 5 in column order, and each gains 1 * 3.
  EXPECT_EQ(elems(b), (Vals{0, 3, 3, 0, 0, 3, 0, 0, 0}));

  // smul(0) on uppNDg zeroes the strict upper triangle only.
  StMatrix c = owner(2, 2, {1, 2, 3, 4}, uppNDg);
  c.smul(0.0);
  EXPECT_EQ(elems(c), (Vals{1, 2, 0, 4}));
}

TEST(StMatrixElementwiseRegion, ResultTakesSizeAndPatternOfTheSource)
{
  const StMatrix b = owner(2, 2, {1, 2, 3, 4}, lower);
  // A default matrix is 0 x 0 and not a view, so the member can give it the size of b.
  StMatrix a;
  a.smul(b, 2.0);
  EXPECT_EQ(a.rows, 2);
  EXPECT_EQ(a.cols, 2);
  EXPECT_EQ(a.strctPatt, lower);
  // The element (0, 1) is outside the lower pattern, so the test makes no statement about it.
  EXPECT_EQ(a.get(0, 0), 2.0);
  EXPECT_EQ(a.get(1, 0), 4.0);
  EXPECT_EQ(a.get(1, 1), 8.0);

  StMatrix p;
  p.prod(b, owner(2, 2, {3, 3, 3, 3}, lower));
  EXPECT_EQ(p.strctPatt, lower);
  EXPECT_EQ(p.get(1, 0), 6.0);

  // A view must already have the size.
  StMatrix parent = owner(3, 3, Vals(9, 0.0));
  StMatrix v;
  // Both bounds of a Range count, so this is a 3 x 1 view. It cannot take the 2 x 2 shape of b,
  // because its elements belong to parent.
  v.reassign(parent, Range(0, 2, 1), Range(0, 0, 1));
  EXPECT_THROW(v.smul(b, 2.0), MaskObjectException);
  EXPECT_THROW(v.prod(b, b), MaskObjectException);
}

TEST(StMatrixElementwiseRegion, EmptyMatrixChangesNothing)
{
  for (unsigned char p : {normal, upper, lower, uppNDg, lowNDg}) {
    SCOPED_TRACE(int(p));
    StMatrix a, b;
    a.strctPatt = b.strctPatt = p;
    a.addsmul(b, 2.0);
    a.addsmul(1.0, 2.0);
    a.smul(3.0);
    a.prod(b);
    a.prod(b, b);
    a.smul(b, 1.0);
    EXPECT_EQ(a.rows, 0);
    // The NDg patterns are left out: traceProd throws for uppNDg (see its Failures test). For the
    // other three the empty sum is 0.
    if (p == normal || p == upper || p == lower) {
      EXPECT_EQ(a.traceProd(b), 0.0);
    }
  }
}

// An operand that lies in the target's own block at other positions is
// read before the target overwrites it.
TEST(StMatrixElementwiseRegion, OperandInTheTargetsBlockIsReadFirst)
{
  const ModifyingCase* cases[] = {&modifyingCases[0], &modifyingCases[3],
                                  &modifyingCases[4], &modifyingCases[5]};
  for (const ModifyingCase* c : cases) {
    SCOPED_TRACE(c->name);
    const Vals v{1, 2, 3, 4};
    StMatrix a = owner(2, 2, v);
    StMatrix reversed;
    // Both ranges run backwards, so element q of the view in column order is element 3 - q of a,
    // and no element keeps its place.
    reversed.reassign(a, Range(1, 0, -1), Range(1, 0, -1));
    Vals expected;
    // The formula reads the saved copy v. For addsmul(B, a), q = 0 gives 1 + 2.5 * 4 = 11 and q =
    // 3 gives 4 + 2.5 * 1 = 6.5. A loop working in place would read the new 11 for q = 3 and give
    // 31.5.
    for (std::size_t q = 0; q < 4; ++q)
      expected.push_back(c->element(v[q], v[3 - q], v[3 - q]));
    c->run(a, reversed, reversed);
    EXPECT_EQ(elems(a), expected);
  }

  // A smaller view as the source of a resizing member.
  StMatrix a = owner(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  StMatrix corner;
  // The view holds 9, 8, 6, 5 in column order, and smul doubles them. The target shrinks from 3 x
  // 3 to 2 x 2 in the same call, so the source has to be read before its block is reused.
  corner.reassign(a, Range(2, 1, -1), Range(2, 1, -1));
  a.smul(corner, 2.0);
  EXPECT_EQ(elems(a), (Vals{18, 16, 12, 10}));
}

TEST(StMatrixElementwiseChecks, FailuresInTheirOrder)
{
  StMatrix up = owner(2, 2, Vals(4, 1.0), upper);
  StMatrix lo = owner(2, 2, Vals(4, 1.0), lower);
  StMatrix n22 = owner(2, 2, Vals(4, 1.0));
  StMatrix n23 = owner(2, 3, Vals(6, 1.0));
  StMatrix n32 = owner(3, 2, Vals(6, 1.0));
  struct Case
  {
    const char* name;
    std::function<void()> run;
    std::string expected; // first line of the text
  };
  // The last entry differs in pattern and in size, 2 x 2 upper against 2 x 3 normal, and the
  // pattern is reported. So prod(B) has to compare patterns before sizes.
  const Case cases[] = {
    {"addsmul patterns", [&] { up.addsmul(lo, 1.0); },
     "WrongStatusException: strpatt"},
    {"addsmul sizes", [&] { n22.addsmul(n23, 1.0); },
     "DimMismatchException: DimMismatchException: unspecified"},
    {"prod(A1, B1) patterns", [&] { n22.prod(n22, up); },
     "InvalidParameterException: amat, bmat structure pattern must be the "
     "same"},
    {"prod(A1, B1) sizes", [&] { n22.prod(n23, n32); },
     "DimMismatchException: amat, bmat must have same size"},
    {"prod(B) sizes", [&] { n22.prod(n23); },
     "DimMismatchException: Matrices must have same size"},
    // The 2 x 3 B reads as normal.
    {"prod(B) patterns", [&] { up.prod(n23); },
     "InvalidParameterException: Structure pattern must be the same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // up is the target in the first and last cases and an operand in the third; a refused call
    // must leave its elements alone.
    const Vals before = elems(up);
    EXPECT_EQ(firstLine(outcome(c.run)), c.expected);
    EXPECT_EQ(elems(up), before);
  }
}

TEST(StMatrixElementwiseChecks, NonSquareMatrixCountsAsNormal)
{
  StMatrix a = owner(2, 3, Vals(6, 1.0));
  a.strctPatt = upper; // stale byte of a matrix that was square once
  a.addsmul(owner(2, 3, Vals(6, 2.0)), 1.0);
  // All six elements become 1 + 1 * 2 = 3. If the stale upper byte were obeyed, (1, 0) would still
  // be 1.
  EXPECT_EQ(elems(a), Vals(6, 3.0));
  EXPECT_EQ(a.strctPatt, normal);
}

TEST(StMatrixElementwiseChecks, StaleViewsAreRefused)
{
  StMatrix parent = owner(3, 3, Vals(9, 1.0));
  StMatrix v;
  v.reassign(parent, Range(0, 1, 1), Range(0, 1, 1));
  // Resizing the parent after the view was made is what makes v stale. The calls below meet it as
  // target, as operand and as the source of sums.
  parent.resize(4, 4);
  StMatrix b = owner(2, 2, Vals(4, 1.0));
  StVector out;
  EXPECT_THROW(v.smul(2.0), MaskObjectException);
  EXPECT_THROW(b.addsmul(v, 1.0), MaskObjectException);
  EXPECT_THROW(b.traceProd(v), MaskObjectException);
  EXPECT_THROW(v.sum(out, true, false), MaskObjectException);
  EXPECT_THROW(v.sumSquares(out, true, false), MaskObjectException);
}

// ------------------------------------------------------------- traceProd

TEST(StMatrixTraceProd, SymmetricTrianglesCountTheStrictPartTwice)
{
  // A = [1 .; 2 3], B = [4 .; 5 6]: 1*4 + 2*2*5 + 3*6
  StMatrix a = owner(2, 2, {1, 2, -100, 3}, lower);
  // The elements -100 and 100 lie at (0, 1), outside the lower pattern; reading them would spoil
  // the 42.
  StMatrix b = owner(2, 2, {4, 5, 100, 6}, lower);
  EXPECT_EQ(a.traceProd(b), 42.0);
  // The same numbers stored in the upper triangle.
  StMatrix au = owner(2, 2, {1, -100, 2, 3}, upper);
  StMatrix bu = owner(2, 2, {4, 100, 5, 6}, upper);
  EXPECT_EQ(au.traceProd(bu), 42.0);
}

TEST(StMatrixTraceProd, EveryLayoutAgreesWithTheFormula)
{
  for (unsigned char p : {normal, upper, lower})
    for (int k = 0; k < 3; ++k) {
      const Kind ka = kinds[k], kb = kinds[(k + 1) % 3];
      SCOPED_TRACE(::testing::Message()
                   << "pattern " << int(p) << ", " << kindName(ka) << ", "
                   << kindName(kb));
      // Only normal can use a non-square shape here; a triangle needs rows and columns to agree.
      const int m = 4, n = p == normal ? 3 : 4;
      const Vals av = values(m * n, 0.5, 0.25), bv = values(m * n, 2, 1);
      Held a(ka, m, n, av, p), b(kb, m, n, bv, p);
      // Under a triangle pattern a strict element also stands for its mirror image, hence the
      // weight 2 in the loop. Under normal each element counts once.
      double expected = 0.0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
          if (covers(p, i, j))
            expected += (p != normal && i != j ? 2.0 : 1.0) *
                        av[std::size_t(i + j * m)] *
                        bv[std::size_t(i + j * m)];
      EXPECT_EQ(a.get().traceProd(b.get()), expected);
    }
}

TEST(StMatrixTraceProd, Failures)
{
  StMatrix up = owner(2, 2, Vals(4, 1.0), upper);
  StMatrix lo = owner(2, 2, Vals(4, 1.0), lower);
  StMatrix unit = owner(2, 2, Vals(4, 1.0), uppNDg);
  StMatrix n23 = owner(2, 3, Vals(6, 1.0));
  // The patterns differ here too, yet the dimension is reported, so sizes are compared before
  // patterns.
  EXPECT_EQ(firstLine(outcome([&] { up.traceProd(n23); })),
            "WrongDimensionException: WrongDimensionException: unspecified");
  // The text tells the sides apart: strpatt is the matrix itself, amat.strpatt the argument.
  EXPECT_EQ(firstLine(outcome([&] { unit.traceProd(up); })),
            "WrongStatusException: strpatt");
  EXPECT_EQ(firstLine(outcome([&] { up.traceProd(unit); })),
            "WrongStatusException: amat.strpatt");
  // No source location on this one.
  EXPECT_EQ(outcome([&] { up.traceProd(lo); }),
            "WrongStatusException: Structure patterns must be the same");
}

// ------------------------------------------------------------ line sums

TEST(StMatrixSums, ColumnAndRowSums)
{
  const StMatrix a = owner(2, 2, {1, 3, 2, 4}); // [[1, 2], [3, 4]]
  StVector v;
  // The second argument picks the direction: true gives column sums (1 + 3, 2 + 4), false row sums
  // (1 + 2, 3 + 4). The third adds them to what v already holds.
  a.sum(v, true, false);
  EXPECT_EQ(elems(v), (Vals{4, 6}));
  a.sum(v, false, false);
  EXPECT_EQ(elems(v), (Vals{3, 7}));
  v.fill(2, 1.0);
  a.sum(v, true, true);
  EXPECT_EQ(elems(v), (Vals{5, 7}));
  // Another length: the sums start again from zeros.
  v.fill(3, 1.0);
  // sum accepts a v of another length even when accumulating, whereas sumSquares and sumProd throw
  // (see Failures).
  a.sum(v, true, true);
  EXPECT_EQ(elems(v), (Vals{4, 6}));
  // Every element counts, whatever the pattern.
  const StMatrix u = owner(2, 2, {1, 3, 2, 4}, uppNDg);
  // Obeying uppNDg would leave only the 2 at (0, 1) and give {0, 2}.
  EXPECT_EQ(elems(u.sum(true)), (Vals{4, 6}));
}

TEST(StMatrixSums, SquaresWorkedExamples)
{
  const StMatrix a = owner(2, 2, {1, 3, 2, 4});
  StVector v, w;
  a.sumSquares(v, true, false);
  EXPECT_EQ(elems(v), (Vals{10, 20}));
  a.sumSquares(v, true, true);
  EXPECT_EQ(elems(v), (Vals{20, 40}));
  w.fill(2, 1.0);
  w[1] = 0.5;
  a.sumSquares(v, w, false, false);
  // Weights 1 and 0.5 go with the columns: 1 * 1 + 0.5 * 4 = 3 and 1 * 9 + 0.5 * 16 = 17.
  EXPECT_EQ(elems(v), (Vals{3, 17}));

  // sumProd with B = A' and transB: the column sums of squares.
  const StMatrix at = owner(2, 2, {1, 2, 3, 4});
  a.sumProd(at, v, true, true, false);
  EXPECT_EQ(elems(v), (Vals{10, 20}));
}

// Every reduction over every layout of the matrices and of v (an owner, a
// reversed view, an index view) against the sums written out.
TEST(StMatrixSums, EveryLayoutAgreesWithTheFormula)
{
  const int m = 3, n = 4;
  const Vals av = values(m * n, 0.5, 0.25), bv = values(m * n, 2, 1),
             wv = values(4, 0.25, 2);
  // Nine elements, because the index view of v reaches position 8.
  StVector parentV(9);
  for (int k = 0; k < 3; ++k)
    for (int vk = 0; vk < 3; ++vk)
      for (bool perColumn : {true, false})
        for (bool accumulate : {false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << kindName(kinds[k]) << ", v layout " << vk
                       << ", perColumn " << perColumn << ", accumulate "
                       << accumulate);
          Held a(kinds[k], m, n, av);
          Held b(kinds[(k + 1) % 3], m, n, bv);
          // Listing b row by row gives the column order of its transpose, so bt(j, i) is b(i, j)
          // and the transB call must give the same products.
          Held bt(kinds[(k + 2) % 3], n, m, [&] {
            Vals t;
            for (int i = 0; i < m; ++i)
              for (int j = 0; j < n; ++j)
                t.push_back(bv[std::size_t(i + j * m)]);
            return t;
          }());
          // Column sums give 4 results of 3 terms each, row sums 3 results of 4 terms.
          const int len = perColumn ? n : m;
          const int lines = perColumn ? m : n;
          // line runs over the terms of a sum and pos over the results. Swapping row and column
          // here lets one loop form the sums in both directions.
          const auto A = [&](int line, int pos) {
            return perColumn ? av[std::size_t(line + pos * m)]
                             : av[std::size_t(pos + line * m)];
          };
          const auto B = [&](int line, int pos) {
            return perColumn ? bv[std::size_t(line + pos * m)]
                             : bv[std::size_t(pos + line * m)];
          };
          Vals start(std::size_t(len), 0.0);
          if (accumulate)
            for (int q = 0; q < len; ++q)
              start[std::size_t(q)] = 0.5 * q - 1;
          Vals sums = start, squares = start, weighted = start,
               products = start;
          for (int q = 0; q < len; ++q)
            for (int l = 0; l < lines; ++l) {
              const std::size_t s = std::size_t(q);
              sums[s] += A(l, q);
              squares[s] += A(l, q) * A(l, q);
              weighted[s] += wv[std::size_t(l)] * A(l, q) * A(l, q);
              products[s] += A(l, q) * B(l, q);
            }
          // v as the layout says, holding start.
          const auto makeV = [&](StVector& v) {
            for (int q = 0; q < 9; ++q)
              parentV[q] = sentinel;
            if (vk == 1) {
              // Results land at positions len down to 1; the other positions of parentV hold the
              // sentinel.
              v.reassign(parentV, Range(len, 1, -1));
            } else if (vk == 2) {
              ArrayHandle<int> pos(len);
              // For len = 4 the positions are 8, 6, 4, 2.
              for (int q = 0; q < len; ++q)
                pos[q] = 8 - 2 * q;
              v.reassign(parentV, Range(pos));
            } else
              v.fill(len, 0.0);
            for (int q = 0; q < len; ++q)
              v[q] = start[std::size_t(q)];
          };
          StVector w;
          // One weight for each term of a sum, not for each result.
          w.fill(lines, 0.0);
          for (int l = 0; l < lines; ++l)
            w[l] = wv[std::size_t(l)];
          {
            // Each member gets a new v, and makeV refills parentV, so one call's result cannot
            // reach the next.
            StVector v;
            makeV(v);
            a.get().sum(v, perColumn, accumulate);
            EXPECT_EQ(elems(v), sums) << "sum";
          }
          {
            StVector v;
            makeV(v);
            a.get().sumSquares(v, perColumn, accumulate);
            EXPECT_EQ(elems(v), squares) << "sumSquares";
          }
          {
            StVector v;
            makeV(v);
            a.get().sumSquares(v, w, perColumn, accumulate);
            EXPECT_EQ(elems(v), weighted) << "weighted sumSquares";
          }
          {
            StVector v;
            makeV(v);
            a.get().sumProd(b.get(), v, false, perColumn, accumulate);
            EXPECT_EQ(elems(v), products) << "sumProd";
          }
          {
            StVector v;
            makeV(v);
            a.get().sumProd(bt.get(), v, true, perColumn, accumulate);
            EXPECT_EQ(elems(v), products) << "sumProd, transB";
          }
        }
}

TEST(StMatrixSums, Failures)
{
  const StMatrix a = owner(2, 3, Vals(6, 1.0));
  StVector v(5), w(5);
  EXPECT_EQ(firstLine(outcome([&] { a.sumSquares(v, true, true); })),
            "WrongDimensionException: WrongDimensionException: unspecified");
  EXPECT_EQ(firstLine(outcome([&] { a.sumProd(a, v, false, true, true); })),
            "WrongDimensionException: WrongDimensionException: unspecified");
  // Nothing is accumulated, so v could be resized, but it must keep its five zeros: the weights, 5
  // instead of 2, are checked first.
  EXPECT_EQ(firstLine(outcome([&] { a.sumSquares(v, w, true, false); })),
            "WrongDimensionException: wvec");
  EXPECT_EQ(firstLine(outcome([&] { a.sumProd(a, v, true, true, false); })),
            "DimMismatchException: DimMismatchException: unspecified");
  // Nothing was written.
  EXPECT_EQ(elems(v), Vals(5, 0.0));
}

TEST(StMatrixSums, WeightsMayBeTheResultVector)
{
  const StMatrix a = owner(2, 2, {1, 3, 2, 4}); // [[1, 2], [3, 4]]
  StVector v;
  // These are the weights as well as the result: 1 * 1 + 0.5 * 4 = 3 and 1 * 9 + 0.5 * 16 = 17.
  // Clearing v before the weights are read would give zeros.
  v.fill(2, 1.0);
  v[1] = 0.5;
  // v_i = sum_j w_j a_ij^2 with w the old v.
  a.sumSquares(v, v, false, false);
  EXPECT_EQ(elems(v), (Vals{3, 17}));
}

TEST(StMatrixSums, MatrixWithoutElementsGivesZeroSums)
{
  const StMatrix a;
  StVector v;
  // Refilled before each call, so the drop to length 0 is seen for each member separately.
  v.fill(2, 7.0);
  a.sumSquares(v, false, false);
  EXPECT_EQ(v.n, 0);
  v.fill(2, 7.0);
  a.sumProd(a, v, false, true, false);
  EXPECT_EQ(v.n, 0);
  v.fill(2, 7.0);
  a.sum(v, true, false);
  EXPECT_EQ(v.n, 0);
  // Accumulating into a vector of another length is still refused.
  v.fill(2, 7.0);
  EXPECT_THROW(a.sumSquares(v, true, true), WrongDimensionException);
  EXPECT_EQ(elems(v), (Vals{7, 7}));
}

} // namespace
