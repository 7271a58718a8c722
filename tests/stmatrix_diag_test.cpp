/*
 * Checks how StMatrix scales a matrix by a diagonal held as a vector: one-sided products with
 * mulDiag, and products on symmetric matrices stored as one triangle with mulDiagSym and
 * addMulDiagSym. The broad tests loop over flags, patterns and storage layouts, build the expected
 * elements with a plain double loop and compare exactly, both inside the stored region and outside
 * it. HeldVec supplies the diagonal in different layouts, while Held and the other fixtures supply
 * the matrices. Smaller tests pin down hand-computed results, aliasing between operands, and the
 * text of each failure along with the target being left as it was.
 */
#include "tests/support/StMatrixFixtures.h"

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/ArrayHandle.h"
#include "support/Handle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// d held as an owner, a reversed view and an index view.
class HeldVec
{
public:
  // Expects layout 0, 1 or 2. Another value would fill the parent here as for 0, while get() would
  // return the view that was never attached.
  HeldVec(int layout, const Vals& vals) : layout(layout)
  {
    const int n = int(vals.size());
    // Both views need more room than n, so the elements between and around theirs hold the
    // sentinel. For n = 3 the parent has 8 elements and the reversed view runs over 6, 4, 2.
    parent.fill(2 * n + 2, sentinel);
    if (layout == 1) {
      view.reassign(parent, Range(2 * n, 2, -2));
    } else if (layout == 2) {
      // Odd positions in swapped pairs, which no constant step can describe. For n = 3 they are 3,
      // 1, 5: the last index has no neighbour and stays in its place.
      ArrayHandle<int> pos(n);
      for (int i = 0; i < n; ++i)
        pos[i] = 2 * ((i ^ 1) < n ? i ^ 1 : i) + 1; // neighbours swapped
      view.reassign(parent, Range(pos));
    } else {
      // get() hands out the parent itself in this layout, so it must have exactly n elements, not
      // the 2n + 2 set above.
      parent.fill(n, 0.0);
    }
    for (int i = 0; i < n; ++i)
      get()[i] = vals[std::size_t(i)];
  }

  StVector& get() { return layout == 0 ? parent : view; }

private:
  int layout;
  StVector parent;
  StVector view;
};

StVector vec(const Vals& vals)
{
  StVector v;
  v.fill(int(vals.size()), 0.0);
  for (std::size_t i = 0; i < vals.size(); ++i)
    v[int(i)] = vals[i];
  return v;
}

// ---------------------------------------------------------------- mulDiag

// Every flag, pattern and mix of layouts (of C, B and d) against the
// formula. C starts with B's size, so that its elements outside B's
// region must come out as they were, also for an index view of C. The
// diagonal is dyadic: quotient and reciprocal product agree exactly.
TEST(StMatrixMulDiag, MatchesTheFormulaOverTheRegionOnly)
{
  struct Shape
  {
    int m, n;
    unsigned char p;
  };
  // The 4 x 3 shape tells rows from columns, so a diagonal applied to the wrong side shows. The
  // triangular patterns are tried on square shapes.
  const Shape shapes[] = {
    {4, 3, normal}, {3, 3, normal}, {3, 3, upper}, {3, 3, lower}};
  for (const Shape& s : shapes)
    for (int flags = 0; flags < 8; ++flags)
      for (int k = 0; k < 3; ++k) {
        // One bit of the counter per option, so 0 to 7 gives each combination once. For example, 5
        // is the right form with inverse and accumulate.
        const bool inverse = flags & 1, left = flags & 2,
                   accumulate = flags & 4;
        // B's kind is always the one after C's, and d's layout follows k as well, so three rounds
        // put each operand through its three layouts without trying all 27 mixes.
        const Kind kc = kinds[k], kb = kinds[(k + 1) % 3];
        SCOPED_TRACE(::testing::Message()
                     << s.m << "x" << s.n << " pattern " << int(s.p)
                     << (left ? " left" : " right")
                     << (inverse ? " inverse" : "")
                     << (accumulate ? " accumulate" : "") << ", C "
                     << kindName(kc) << ", B " << kindName(kb) << ", d " << k);
        const int count = s.m * s.n;
        const Vals cv = values(count, 0.5, 0.25), bv = values(count, 0.25, 1);
        // The left form needs one entry per row, up to 4, and the right form one per column, 3 in
        // each shape. Shorter cases use just the leading entries.
        const Vals dv = left ? Vals{2, -0.5, 4, 0.25} : Vals{-2, 0.5, 8};
        Held c(kc, s.m, s.n, cv, s.p), b(kb, s.m, s.n, bv, s.p);
        HeldVec d(k, Vals(dv.begin(), dv.begin() + (left ? s.m : s.n)));
        // Starting from C's old values means that elements skipped by the region test below are
        // expected back unchanged.
        Vals expected = cv;
        for (int j = 0; j < s.n; ++j)
          for (int i = 0; i < s.m; ++i) {
            if (!covers(s.p, i, j))
              continue;
            // Elements lie column by column: in the 4 x 3 shape, (1, 2) is at 1 + 2 * 4 = 9.
            const std::size_t q = std::size_t(i + j * s.m);
            const double di = dv[std::size_t(left ? i : j)];
            const double v = inverse ? bv[q] / di : bv[q] * di;
            expected[q] = accumulate ? cv[q] + v : v;
          }
        // The argument order picks the side: with d first, row i is scaled by d(i); with d second,
        // column j is scaled by d(j).
        if (left)
          c.get().mulDiag(d.get(), b.get(), inverse, accumulate);
        else
          c.get().mulDiag(b.get(), d.get(), inverse, accumulate);
        EXPECT_EQ(elems(c.get()), expected);
        EXPECT_EQ(c.get().strctPatt, s.p);
        EXPECT_EQ(elems(b.get()), bv);
        EXPECT_TRUE(c.borderIntact());
      }
}

TEST(StMatrixMulDiag, UpperSourceGivesUpperResult)
{
  // By columns this is [[1, 2], [., 3]]. With d = (2, 10), row 0 becomes 2, 4 and the last element
  // 10 * 3 = 30. The empty target takes both size and pattern from B.
  const StMatrix b = owner(2, 2, {1, 0, 2, 3}, upper);
  StMatrix c;
  c.mulDiag(vec({2, 10}), b, false, false);
  EXPECT_EQ(c.strctPatt, upper);
  EXPECT_EQ(c.get(0, 0), 2.0);
  EXPECT_EQ(c.get(0, 1), 4.0);
  EXPECT_EQ(c.get(1, 1), 30.0);
}

TEST(StMatrixMulDiag, InverseRightScalingTakesTheReciprocal)
{
  const StMatrix b = owner(1, 2, {5, 7});
  StMatrix c;
  c.mulDiag(b, vec({3, 3}), true, false);
  // Exact comparison is intended: multiplying by a rounded 1/3 may differ in the last bit from
  // dividing by 3, so this fixes which of the two the right form does.
  EXPECT_EQ(elems(c), (Vals{5 * (1 / 3.0), 7 * (1 / 3.0)}));
  // The left form divides.
  c.mulDiag(vec({3}), b, true, false);
  EXPECT_EQ(elems(c), (Vals{5 / 3.0, 7 / 3.0}));
}

TEST(StMatrixMulDiag, InPlaceAndWithTheDiagonalOfTheTarget)
{
  StMatrix c = owner(2, 2, {1, 2, 3, 4});
  c.mulDiag(vec({2, -1}), c, false, true);
  // C + D C with C = [[1, 3], [2, 4]]: row 0 becomes 1 + 2 * 1 = 3 and 3 + 2 * 3 = 9, and row 1
  // cancels to 0.
  EXPECT_EQ(elems(c), (Vals{3, 0, 9, 0}));

  // d views c's own diagonal: the scaling uses the diagonal as it was.
  StMatrix a = owner(2, 2, {2, 1, 1, 3});
  const Handle<StVector> dg = a.diag();
  a.mulDiag(*dg, a, false, false);
  // The diagonal on entry is (2, 3), so element (0, 1) is 2 * 1 = 2. Had d been read again after
  // (0, 0) became 4, it would be 4.
  EXPECT_EQ(elems(a), (Vals{4, 3, 2, 9}));
}

TEST(StMatrixMulDiag, IndexViewResultKeepsItsElementsOutsideTheRegion)
{
  StMatrix parent = owner(3, 3, Vals(9, 5.0));
  StMatrix c;
  // Both ranges run backwards, so c(i, j) is parent element (2 - i, 2 - j). The view already has
  // B's size, so nothing needs resizing.
  c.reassign(parent, Range(2, 0, -1), Range(2, 0, -1));
  c.setStrctPatt(upper);
  c.mulDiag(vec({1, 2, 3}), owner(3, 3, Vals(9, 1.0), upper), false, false);
  EXPECT_EQ(elems(c), (Vals{1, 5, 5, 1, 2, 5, 1, 2, 3}));
}

TEST(StMatrixMulDiag, Failures)
{
  StMatrix b = owner(3, 2, Vals(6, 1.0));
  StMatrix unit = owner(2, 2, Vals(4, 1.0), lowNDg);
  StMatrix lo = owner(2, 2, Vals(4, 1.0), lower);
  StMatrix c = owner(2, 2, Vals(4, 7.0));
  const StVector d2 = vec({1, 1}), d3 = vec({1, 1, 1});
  StMatrix parent = owner(4, 4, Vals(16, 0.0));
  StMatrix view;
  view.reassign(parent, Range(0, 1, 1), Range(0, 1, 1));
  struct Case
  {
    const char* name;
    std::function<void()> run;
    std::string expected; // first line
  };
  // Each case breaks one rule and keeps the others. In the size case, for instance, d3 fits B's 3
  // rows, but the 3 x 2 product cannot be added to the 2 x 2 target.
  const Case cases[] = {
    {"unit-diagonal source", [&] { c.mulDiag(d2, unit, false, false); },
     "WrongStatusException: bmat.strpatt"},
    {"left: d has B's columns", [&] { c.mulDiag(d2, b, false, false); },
     "DimMismatchException: DimMismatchException: unspecified"},
    {"right: d has B's rows", [&] { c.mulDiag(b, d3, false, false); },
     "DimMismatchException: DimMismatchException: unspecified"},
    {"accumulate into another size", [&] { c.mulDiag(d3, b, false, true); },
     "InvalidParameterException: InvalidParameterException: unspecified"},
    {"accumulate into another pattern", [&] { c.mulDiag(d2, lo, true, true); },
     "InvalidParameterException: InvalidParameterException: unspecified"},
    {"view of another size", [&] { view.mulDiag(d3, b, false, false); },
     "MaskObjectException: MaskObjectException: unspecified"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(firstLine(outcome(t.run)), t.expected);
    // The cases share c, so it must still hold its 7s and normal pattern after each failure, or
    // later cases would start from another state.
    EXPECT_EQ(elems(c), Vals(4, 7.0));
    EXPECT_EQ(c.strctPatt, normal);
  }
}

// ------------------------------------------------ symmetric diagonal scalings

// C's stored triangle (pattern pc) against the formula on the symmetric A
// whose triangle pa holds av.
void expectTriangle(const StMatrix& c, unsigned char pc, const Vals& expected)
{
  const int n = c.rows;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (covers(pc, i, j)) {
        EXPECT_EQ(c.get(i, j), expected[std::size_t(i + j * n)])
          << "(" << i << ", " << j << ")";
      }
}

// The symmetric matrix stored in triangle p of vals.
Vals symmetric(const Vals& vals, int n, unsigned char p)
{
  // An element outside triangle p is taken from its mirror image. For n = 3 and upper, (2, 0)
  // comes from (0, 2), at index 6.
  Vals s(vals.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      s[std::size_t(i + j * n)] = covers(p, i, j)
                                    ? vals[std::size_t(i + j * n)]
                                    : vals[std::size_t(j + i * n)];
  return s;
}

TEST(StMatrixSymDiag, BothFormsOverLayoutsAndTriangles)
{
  const int n = 3;
  const Vals av = values(n * n, 0.5, 0.25), cv = values(n * n, 0.25, 1);
  const Vals dv{2, -0.5, 4};
  // With differing triangles and b = -2, C keeps its own triangle, so the scaled values must come
  // from the mirrored elements of A.
  for (bool addForm : {false, true})
    for (unsigned char pa : {upper, lower})
      for (unsigned char pc : {upper, lower})
        for (double b : {0.0, -2.0})
          for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(::testing::Message()
                         << (addForm ? "addMulDiagSym" : "mulDiagSym")
                         << ", A " << int(pa) << " " << kindName(kinds[k])
                         << ", C " << int(pc) << " "
                         << kindName(kinds[(k + 1) % 3]) << ", b " << b);
            Held a(kinds[k], n, n, av, pa);
            Held c(kinds[(k + 1) % 3], n, n, cv, pc);
            HeldVec d(k, dv);
            const Vals s = symmetric(av, n, pa);
            // Filled for the full square, though only the triangle C ends up with is compared. For
            // i = 0, j = 1 the factor on A is 1.5 * (2 - 0.5) = 2.25 in the sum form and 1.5 * 2 *
            // -0.5 = -1.5 in the product form.
            Vals expected(n * n);
            for (int j = 0; j < n; ++j)
              for (int i = 0; i < n; ++i) {
                const std::size_t q = std::size_t(i + j * n);
                const double scaled = addForm ? 1.5 * (dv[i] + dv[j]) * s[q]
                                              : 1.5 * dv[i] * s[q] * dv[j];
                expected[q] = b * cv[q] + scaled;
              }
            if (addForm)
              c.get().addMulDiagSym(a.get(), d.get(), 1.5, b);
            else
              c.get().mulDiagSym(a.get(), d.get(), 1.5, b);
            // b = 0: C takes A's pattern; otherwise keeps its own.
            const unsigned char p = b == 0.0 ? pa : pc;
            EXPECT_EQ(c.get().strctPatt, p);
            expectTriangle(c.get(), p, expected);
            // The other strict triangle is left alone.
            for (int j = 0; j < n; ++j)
              for (int i = 0; i < n; ++i)
                if (!covers(p, i, j)) {
                  // This holds even when b = 0 switches C to the other triangle: the elements of
                  // its former strict triangle keep their old values.
                  EXPECT_EQ(c.get().get(i, j), cv[std::size_t(i + j * n)]);
                }
            EXPECT_TRUE(c.borderIntact());
          }
}

TEST(StMatrixSymDiag, WorkedExamples)
{
  // A lower [[1, .], [2, 3]], d = (2, 5).
  const StMatrix a = owner(2, 2, {1, 2, -100, 3}, lower);
  // The -100 in a sits above the diagonal, outside the stored triangle, so reading it by mistake
  // would spoil the results.
  StMatrix c;
  c.mulDiagSym(a, vec({2, 5}), 2.0, 0.0);
  EXPECT_EQ(c.strctPatt, lower);
  // Factors in the order alpha, d(i), a(i, j), d(j), giving 8, 40 and 150.
  EXPECT_EQ(c.get(0, 0), 2 * 2 * 1 * 2.0);
  EXPECT_EQ(c.get(1, 0), 2 * 5 * 2 * 2.0);
  EXPECT_EQ(c.get(1, 1), 2 * 5 * 3 * 5.0);

  // d all ones: 2A.
  StMatrix twice;
  twice.addMulDiagSym(a, vec({1, 1}), 1.0, 0.0);
  EXPECT_EQ(twice.get(0, 0), 2.0);
  EXPECT_EQ(twice.get(1, 0), 4.0);
  EXPECT_EQ(twice.get(1, 1), 6.0);

  StMatrix sum;
  sum.addMulDiagSym(a, vec({2, 5}), 1.0, 0.0);
  EXPECT_EQ(sum.get(1, 0), (2 + 5) * 2.0);
}

TEST(StMatrixSymDiag, Failures)
{
  StMatrix lo = owner(2, 2, Vals(4, 1.0), lower);
  StMatrix nrm = owner(2, 2, Vals(4, 1.0));
  StMatrix c = owner(2, 2, Vals(4, 7.0), upper);
  StMatrix c3 = owner(3, 3, Vals(9, 7.0), upper);
  const StVector d2 = vec({1, 1}), d3 = vec({1, 1, 1});
  struct Case
  {
    const char* name;
    std::function<void(StMatrix&, const StMatrix&, const StVector&, double)>
      run;
  };
  const Case forms[] = {
    {"mulDiagSym", [](StMatrix& t, const StMatrix& a, const StVector& d,
                      double b) { t.mulDiagSym(a, d, 1.0, b); }},
    {"addMulDiagSym", [](StMatrix& t, const StMatrix& a, const StVector& d,
                         double b) { t.addMulDiagSym(a, d, 1.0, b); }},
  };
  for (const Case& f : forms) {
    SCOPED_TRACE(f.name);
    // Compares the target with a copy taken before the call, so each refusal must come before the
    // first write, whichever matrix serves as target.
    const auto check = [&](StMatrix& t, const StMatrix& a, const StVector& d,
                           double b, const std::string& expected) {
      const Vals before = elems(t);
      EXPECT_EQ(firstLine(outcome([&] { f.run(t, a, d, b); })), expected);
      EXPECT_EQ(elems(t), before);
    };
    // The source has to be triangular even when b = 0, where C's old contents do not count.
    check(c, nrm, d2, 0.0, "WrongStatusException: amat.strpatt");
    check(lo, lo, d2, 1.0,
          "EqualArgsException: EqualArgsException: unspecified");
    // A nonzero b keeps C's old values in the sum, so C itself must be triangular and, in the next
    // check, already have A's order.
    check(nrm, lo, d2, 1.0, "WrongStatusException: strpatt");
    check(c3, lo, d2, 1.0,
          "WrongDimensionException: WrongDimensionException: unspecified");
    // d's length is checked before C is scaled by b.
    check(c, lo, d3, 2.0,
          "DimMismatchException: DimMismatchException: unspecified");
  }
}

TEST(StMatrixSymDiag, NaNFactorKeepsTheTarget)
{
  // b NaN counts as not 0: the checks on C apply, and C becomes NaN.
  const StMatrix a = owner(2, 2, Vals(4, 1.0), upper);
  StMatrix c = owner(2, 2, Vals(4, 1.0), upper);
  c.mulDiagSym(a, vec({1, 1}), 1.0, std::nan(""));
  // NaN * 1 + 1 is NaN, whereas treating b as 0 would have given 1.
  EXPECT_TRUE(std::isnan(c.get(0, 1)));
  StMatrix nrm = owner(2, 2, Vals(4, 1.0));
  EXPECT_THROW(nrm.mulDiagSym(a, vec({1, 1}), 1.0, std::nan("")),
               WrongStatusException);
}

} // namespace
