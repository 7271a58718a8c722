/*
 * Tests the element-level operations of BaseMatrix on owners, which hold their block and can
 * change size, and on views, which select rows and columns of another matrix's block and cannot
 * grow. Expected values come mostly from val(i, j), the element that owner() puts at row i and
 * column j, so a misplaced element can be traced to its origin. Views are used as source, as
 * target and as both at once, since writes through them land in the owner. Failed calls are
 * followed in many tests by a look at the target, which must be unchanged.
 */
#include "matrix/BaseMatrix.h"
#include "support/Handle.h"
#include "support/Interval.h"
#include "support/Range.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Mat = BaseMatrix<double>;
using Vec = BaseVector<double>;
using namespace testutil;
using namespace testutil::pattern;

// ------------------------------------------------------ pattern copies

struct PairCase
{
  // The structure pattern read from the source.
  unsigned char sp;
  // The pattern written in the target; where it differs from sp, the copy transposes.
  unsigned char dp;
};

// A pair of mirrored patterns copies element (j, i) of the source to (i, j): with upper to lower,
// b(2, 0) receives val(0, 2). Cells outside the target pattern must keep the -1 they were filled
// with, which works because b already has the size of the source.
TEST(MatrixAssignPattern, AllowedPairsCopyTheirPartOnly)
{
  const PairCase cases[] = {
    {MatStrct::normal, MatStrct::normal}, {MatStrct::upper, MatStrct::upper},
    {MatStrct::lower, MatStrct::lower},   {MatStrct::uppNDg, MatStrct::uppNDg},
    {MatStrct::lowNDg, MatStrct::lowNDg}, {MatStrct::upper, MatStrct::lower},
    {MatStrct::lower, MatStrct::upper},   {MatStrct::uppNDg, MatStrct::lowNDg},
    {MatStrct::lowNDg, MatStrct::uppNDg},
  };
  auto a = owner(3, 3);
  for (const PairCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.sp) << " -> " << int(c.dp));
    Mat b;
    b.fill(3, 3, -1.0);
    b.assignInt(*a, c.sp, c.dp);
    const bool transposing = c.sp != c.dp;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double want = -1.0;
        if (covers(c.dp, i, j))
          want = transposing ? val(j, i) : val(i, j);
        EXPECT_EQ(b.get(i, j), want) << i << "," << j;
      }
  }
}

TEST(MatrixAssignPattern, OwnersOfAnotherSizeStartFromTheDefault)
{
  auto a = owner(3, 3);
  Mat b;
  b.defFill = 0.5;
  // The 2 x 2 target must grow to 3 x 3, so its old -1 entries are lost, and the cells above the
  // diagonal, which the copy does not reach, take defFill.
  b.fill(2, 2, -1.0);
  b.assignInt(*a, MatStrct::upper, MatStrct::lower);
  ASSERT_EQ(b.rows, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(b.get(i, j), i >= j ? val(j, i) : 0.5);
  Mat c;
  c.fill(4, 1, -1.0);
  c.assignStrct(*a, MatStrct::normal);
  EXPECT_EQ(rowsOf(c), rowsOf(*a));
  // The stride follows the new row count and not the 4 rows that c had before.
  EXPECT_EQ(c.ld, 3);
}

TEST(MatrixAssignPattern, RefusedPairsAndCodes)
{
  auto a = owner(3, 3);
  // Full and triangular patterns do not mix, nor do triangles with and without the diagonal.
  const PairCase incompatible[] = {
    {MatStrct::upper, MatStrct::normal},
    {MatStrct::normal, MatStrct::lower},
    {MatStrct::upper, MatStrct::uppNDg},
    {MatStrct::lowNDg, MatStrct::upper},
  };
  Mat b;
  b.fill(3, 3, -1.0);
  for (const PairCase& c : incompatible)
    EXPECT_TRUE(startsWith(messageOf<InvalidParameterException>(
                             [&] { b.assignInt(*a, c.sp, c.dp); }),
                           "str. patt. incompat.\nFile: "));
  // Code 5 is no pattern at all and gives a different message from a pair that does not match.
  EXPECT_TRUE(startsWith(messageOf<InvalidParameterException>(
                           [&] { b.assignInt(*a, 5, 5); }),
                         "InvalidParameterException: unspecified\nFile: "));
  auto wide = owner(2, 3);
  EXPECT_TRUE(startsWith(messageOf<WrongDimensionException>(
                           [&] { b.assignInt(*wide, MatStrct::upper); }),
                         "'mat' must be square\nFile: "));
  // None of the refused calls may have touched b, neither its values nor its size.
  EXPECT_EQ(b.get(0, 0), -1.0);
  EXPECT_EQ(b.rows, 3);
}

// The 3 x 3 view starts at (1, 1) of big, so the 2 x 2 source lands in big(1..2, 1..2). Cells of
// the view beyond that block keep their values. A view smaller than the source cannot grow and
// throws before anything is written.
TEST(MatrixAssignPattern, ViewsReceiveInTheirTopLeftBlock)
{
  auto big = owner(4, 4);
  Mat view;
  view.reassign(*big, Range(1, 3, 1), Range(1, 3, 1));
  auto small = fromRows({{-1, -2}, {-3, -4}});
  view.assignInt(*small, MatStrct::normal);
  EXPECT_EQ(big->get(1, 1), -1.0);
  EXPECT_EQ(big->get(2, 2), -4.0);
  EXPECT_EQ(big->get(3, 3), val(3, 3));
  EXPECT_EQ(big->get(1, 3), val(1, 3));
  Mat tiny;
  tiny.reassign(*big, Range(0, 0, 1), Range(0, 0, 1));
  EXPECT_THROW(tiny.assignInt(*small, MatStrct::normal), MaskObjectException);
  EXPECT_EQ(big->get(0, 0), val(0, 0));
}

TEST(MatrixAssignPattern, IndexViewsOnEitherSide)
{
  auto src = owner(4, 3);
  Mat from;
  // Row i of this view is row 3, 0 or 2 of src, and the columns run backwards, so from(0, 0) is
  // src(3, 2).
  from.reassign(*src, listRange({3, 0, 2}), Range(2, 0, -1));
  auto dstOwner = owner(3, 3);
  Mat to;
  to.reassign(*dstOwner, Range(2, 0, -1), listRange({1, 2, 0}));
  to.assignInt(from, MatStrct::lower, MatStrct::upper);
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j)
      EXPECT_EQ(to.get(i, j), from.get(j, i));
  EXPECT_EQ(to.get(1, 0), val(1, 1)); // outside the pattern: unchanged
  // Copy construction from a view yields an owner with the selected elements gathered in their new
  // order.
  Mat packed(from);
  EXPECT_FALSE(packed.isMask());
  EXPECT_EQ(rowsOf(packed), rowsOf(from));
}

TEST(MatrixAssignPattern, SelfAndOverlappingSources)
{
  auto a = owner(3, 3);
  Mat stale;
  stale.reassign(*a, Range(0, 1, 1), Range(0, 1, 1));
  // The owner changes after the view was taken, so the view is out of date when it is assigned to
  // itself below.
  a->shrink(3, 2);
  // The same matrix with equal patterns: nothing, not even the check.
  EXPECT_NO_THROW(stale.assignInt(stale, MatStrct::upper, MatStrct::upper));

  // An owner given a part of itself ends up holding that part.
  auto b = owner(3, 3);
  Mat part;
  part.reassign(*b, Range(1, 2, 1), Range(1, 2, 1));
  // The source lies inside the block that the 3 x 3 target gives up when it becomes 2 x 2, so it
  // has to be read first.
  b->assignInt(part, MatStrct::normal);
  EXPECT_EQ(rowsOf(*b),
            (Rows{{val(1, 1), val(1, 2)}, {val(2, 1), val(2, 2)}}));

  // Overlapping views of one block: the source is read before it is
  // overwritten.
  auto c = owner(2, 4);
  Mat left, right;
  left.reassign(*c, RangeFull::defR, Range(0, 2, 1));
  right.reassign(*c, RangeFull::defR, Range(1, 3, 1));
  // The views share columns 1 and 2 of c. Copying column by column without a buffer would write
  // column 0 into column 1 and then pass that on to columns 2 and 3; the expected result shifts
  // the old columns 0 to 2 right by one.
  right.assignInt(left, MatStrct::normal);
  EXPECT_EQ(rowsOf(*c), (Rows{{val(0, 0), val(0, 0), val(0, 1), val(0, 2)},
                              {val(1, 0), val(1, 0), val(1, 1), val(1, 2)}}));

  // A transposing copy within one matrix mirrors it.
  auto d = owner(3, 3);
  // The lower triangle stays and the upper one takes its mirror image, so d(0, 2) becomes val(2,
  // 0).
  d->assignInt(*d, MatStrct::lower, MatStrct::upper);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(d->get(i, j), i >= j ? val(i, j) : val(j, i));
}

TEST(MatrixAssignPattern, ElementChecks)
{
  auto bad = owner(2, 2);
  bad->set(0, 1, -5.0);
  PositiveMat p;
  p.fill(2, 2, 1.0);
  // The check comes before any element is stored, as p(0, 1) still being 1 shows.
  EXPECT_THROW(p.assignInt(*bad, MatStrct::normal), WrongTypeException);
  EXPECT_EQ(p.get(0, 1), 1.0);
  // The offender lies outside the lower triangle.
  p.assignInt(*bad, MatStrct::lower);
  // The element check covers just the part that is copied, so the -5 at (0, 1) does not stop a
  // copy of the lower triangle.
  EXPECT_EQ(p.get(1, 0), val(1, 0));
  EXPECT_EQ(p.get(0, 1), 1.0);
}

// ------------------------------------------------ vector and scalar

TEST(MatrixAssignVector, BecomesOrReceivesTheColumn)
{
  Vec own(6);
  for (int k = 0; k < 6; ++k)
    own[k] = k + 1.0;
  Vec strided;
  // Picks the indices 5, 3 and 1 of the values 1 to 6, that is 6, 4, 2. An owner takes the
  // vector's shape and becomes 3 x 1.
  strided.reassign(own, Range(5, 1, -2));
  auto a = owner(2, 2);
  a->assignInt(strided);
  EXPECT_EQ(rowsOf(*a), (Rows{{6}, {4}, {2}}));

  auto tall = owner(5, 2);
  Mat col;
  col.reassign(*tall, RangeFull::defR, Range(1, 1, 1));
  Vec listed;
  // Elements 0 and 3 are the values 1 and 4. The one-column view has five rows, so the first two
  // are written and the others stay.
  listed.reassign(own, listRange({0, 3}));
  col.assignInt(listed);
  EXPECT_EQ(tall->get(0, 1), 1.0);
  EXPECT_EQ(tall->get(1, 1), 4.0);
  EXPECT_EQ(tall->get(2, 1), val(2, 1));

  Mat wide;
  wide.reassign(*tall, RangeFull::defR, RangeFull::defR);
  // A view can take a vector only if it has one column and enough rows: this one has two columns,
  // and Vec(6) below is too long for the five rows of col.
  EXPECT_THROW(wide.assignInt(listed), MaskObjectException);
  EXPECT_THROW(col.assignInt(Vec(6)), MaskObjectException);

  Vec empty;
  // An empty vector turns an owner into a 0 x 0 matrix.
  a->assignInt(empty);
  EXPECT_EQ(a->rows, 0);
  EXPECT_EQ(a->cols, 0);
}

TEST(MatrixAssignVector, ColumnOfItsOwnBlock)
{
  auto a = owner(3, 3);
  // The vector is row 1 of a itself, so its elements must be read before a is reshaped to 3 x 1
  // and overwritten.
  Handle<Vec> row(a->subrvalInt(1, RangeFull::defR));
  a->assignInt(*row);
  EXPECT_EQ(rowsOf(*a), (Rows{{val(1, 0)}, {val(1, 1)}, {val(1, 2)}}));
}

TEST(MatrixAssignScalar, PatternsAndEmptyMatrices)
{
  Mat a;
  // An empty matrix becomes 1 x 1 when a scalar is assigned.
  a.assignInt(5.0, MatStrct::normal);
  EXPECT_EQ(rowsOf(a), (Rows{{5.0}}));
  auto b = owner(3, 3);
  b->assignInt(-1.0, MatStrct::uppNDg);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(b->get(i, j), i < j ? -1.0 : val(i, j));
  // This pattern includes the diagonal, so (1, 1) changes too, while the strict upper part keeps
  // the -1 from the step before.
  b->assignInt(-2.0, MatStrct::lower);
  EXPECT_EQ(b->get(2, 0), -2.0);
  EXPECT_EQ(b->get(1, 1), -2.0);
  EXPECT_EQ(b->get(0, 1), -1.0);
  // The one element of a new 1 x 1 lies outside a strict pattern.
  Mat c;
  c.defFill = 7.0;
  // The single element is on the diagonal, which lowNDg leaves out, so it takes defFill and the 3
  // is not stored anywhere.
  c.assignInt(3.0, MatStrct::lowNDg);
  EXPECT_EQ(rowsOf(c), (Rows{{7.0}}));

  auto wide = owner(2, 3);
  EXPECT_TRUE(startsWith(messageOf<WrongDimensionException>(
                           [&] { wide->assignInt(1.0, MatStrct::upper); }),
                         "Matrix must be square\nFile: "));
  EXPECT_THROW(wide->assignInt(1.0, 5), InvalidParameterException);
  // A non-square matrix takes a scalar under the normal pattern, the one that does not need a
  // square.
  wide->assignInt(4.0, MatStrct::normal);
  EXPECT_EQ(wide->get(1, 2), 4.0);
  PositiveMat p;
  EXPECT_THROW(p.assignInt(-1.0, MatStrct::normal), WrongTypeException);
  // The rejected value must not leave a 1 x 1 matrix behind.
  EXPECT_EQ(p.rows, 0);
}

// A source known just by its base type is handled by what it really is. A matrix or vector sets
// the shape of m, while an element fills the shape m already has, here 2 x 1, and makes an empty
// matrix 1 x 1. Sources of another element type and null pointers raise InternalException and
// leave m as it was.
TEST(MatrixAssignVirtual, DispatchesOnTheSourceKind)
{
  auto a = owner(2, 3);
  Mat m;
  const TempMatMethods* asTemp = a.get();
  m.assignVirtual(asTemp);
  EXPECT_EQ(rowsOf(m), rowsOf(*a));
  Vec v(2, 9.0);
  m.assignVirtual(static_cast<const TempMatMethods*>(&v));
  EXPECT_EQ(rowsOf(m), (Rows{{9.0}, {9.0}}));
  const TempMatMethods_AssignElement<double> e(1.5);
  m.assignVirtual(&e);
  EXPECT_EQ(rowsOf(m), (Rows{{1.5}, {1.5}}));
  Mat empty;
  empty.assignVirtual(&e);
  EXPECT_EQ(rowsOf(empty), (Rows{{1.5}}));

  BaseVector<int> other(2);
  EXPECT_THROW(m.assignVirtual(static_cast<const TempMatMethods*>(&other)),
               InternalException);
  const TempMatMethods_AssignElement<int> wrongType(1);
  EXPECT_THROW(m.assignVirtual(&wrongType), InternalException);
  EXPECT_THROW(m.assignVirtual(static_cast<const TempMatMethods*>(nullptr)),
               InternalException);
  EXPECT_THROW(
    m.assignVirtual(
      static_cast<const TempMatMethods_AssignElement_Generic*>(nullptr)),
    InternalException);
  EXPECT_EQ(rowsOf(m), (Rows{{1.5}, {1.5}}));
}

// ---------------------------------------- symmetry and transposition

TEST(MatrixMakeSymm, MirrorsTheStrictTriangle)
{
  auto a = fromRows({{1, 2}, {3, 4}});
  // With true the lower triangle is the source: the 3 below the diagonal replaces the 2 above it.
  // With false it is the other way round.
  a->makeSymm(true);
  EXPECT_EQ(rowsOf(*a), (Rows{{1, 3}, {3, 4}}));
  auto b = fromRows({{1, 2}, {3, 4}});
  b->makeSymm(false);
  EXPECT_EQ(rowsOf(*b), (Rows{{1, 2}, {2, 4}}));

  auto src = owner(4, 4);
  Mat v;
  // v(0, 1) is src(3, 0), which lies in the strict upper part of the view and therefore must
  // survive makeSymm(false), although it is below the diagonal in src.
  v.reassign(*src, listRange({3, 1, 0}), listRange({2, 0, 1}));
  v.makeSymm(false);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < i; ++j)
      EXPECT_EQ(v.get(i, j), v.get(j, i));
  EXPECT_EQ(v.get(0, 1), val(3, 0));

  auto wide = owner(2, 3);
  EXPECT_TRUE(startsWith(messageOf<WrongDimensionException>(
                           [&] { wide->makeSymm(true); }),
                         "Matrix must be square\nFile: "));
}

struct TransCase
{
  // Size m x n, stride ld and block capacity cap before the transposition.
  int m, n, ld, cap;
  // The expected stride is cap / ld, the column count of the capacity shape; for capacity 20 and
  // stride 2 it is 10.
  int newLd;
};

TEST(MatrixTransInPlace, NonSquareOwnerKeepsItsBlock)
{
  const TransCase cases[] = {
    {2, 3, 4, 12, 3}, // the capacity shape 4 x 3 becomes 3 x 4
    {2, 3, 2, 20, 10},
    {3, 2, 5, 10, 2},
    {1, 4, 1, 4, 4},
  };
  for (const TransCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " ld " << c.ld);
    Mat a;
    // Builds an owner whose stride exceeds its needs: the block is allocated whole, given the
    // shape ld x (cap / ld), and then cut down to m x n. Shrinking comes last, so the spare
    // capacity is still there when trans runs.
    a.alloc(c.cap, 1);
    a.reshapeSave(c.ld, c.cap / c.ld, true);
    a.shrink(c.m, c.n);
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.m; ++i)
        a.set(i, j, val(i, j));
    double* block = a.buff;
    const int ts = a.getTS();
    a.trans(false);
    EXPECT_EQ(a.buff, block);
    EXPECT_EQ(a.buffSize, c.cap);
    EXPECT_EQ(a.rows, c.n);
    EXPECT_EQ(a.cols, c.m);
    EXPECT_EQ(a.ld, c.newLd);
    // The block stays in place but its layout is new, so the stamp from getTS has to differ.
    EXPECT_NE(a.getTS(), ts);
    for (int j = 0; j < c.m; ++j)
      for (int i = 0; i < c.n; ++i)
        EXPECT_EQ(a.get(i, j), val(j, i));
  }
}

TEST(MatrixTransInPlace, SquareViewsAndCopies)
{
  auto src = owner(4, 4);
  Mat v;
  v.reassign(*src, listRange({3, 0, 2}), Range(1, 3, 1));
  // The view is transposed through its owner's memory, so the expected elements must be saved
  // beforehand.
  const Rows before = rowsOf(v);
  v.trans(false);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(v.get(i, j), before[j][i]);

  Mat wideView;
  wideView.reassign(*src, Range(0, 1, 1), RangeFull::defR);
  // A 2 x 4 view would have to become 4 x 2, which a view cannot do, whichever flag is passed.
  EXPECT_THROW(wideView.trans(false), MaskObjectException);
  EXPECT_THROW(wideView.trans(true), MaskObjectException);

  auto a = owner(2, 3);
  a->trans(true);
  EXPECT_EQ(rowsOf(*a), (Rows{{val(0, 0), val(1, 0)},
                              {val(0, 1), val(1, 1)},
                              {val(0, 2), val(1, 2)}}));
}

TEST(MatrixTransOf, AnotherMatrixOrAViewOfItsOwnBlock)
{
  auto a = owner(2, 3);
  Mat t;
  t.trans(*a);
  EXPECT_EQ(rowsOf(t), (Rows{{val(0, 0), val(1, 0)},
                             {val(0, 1), val(1, 1)},
                             {val(0, 2), val(1, 2)}}));
  // Through index views on both sides.
  Mat from;
  from.reassign(*a, Range(1, 0, -1), listRange({2, 0}));
  auto dst = owner(3, 3);
  Mat to;
  to.reassign(*dst, listRange({2, 0}), Range(0, 1, 1));
  // Element (i, j) of the target is from(j, i): to(0, 1) lies at dst(2, 1) and receives from(1,
  // 0), which is a(0, 2).
  to.trans(from);
  EXPECT_EQ(dst->get(2, 0), val(1, 2));
  EXPECT_EQ(dst->get(2, 1), val(0, 2));
  EXPECT_EQ(dst->get(0, 0), val(1, 0));
  EXPECT_EQ(dst->get(1, 1), val(1, 1));
  Mat tooSmall;
  tooSmall.reassign(*dst, Range(0, 1, 1), Range(0, 0, 1));
  // The transpose of a needs 3 x 2, more than this 2 x 1 view can take.
  EXPECT_THROW(tooSmall.trans(*a), MaskObjectException);

  // A view of its own block is read before the owner changes.
  auto b = owner(3, 3);
  Mat part;
  part.reassign(*b, Range(0, 1, 1), RangeFull::defR);
  b->trans(part);
  EXPECT_EQ(rowsOf(*b), (Rows{{val(0, 0), val(1, 0)},
                              {val(0, 1), val(1, 1)},
                              {val(0, 2), val(1, 2)}}));
  auto c = owner(2, 2);
  c->trans(*c);
  EXPECT_EQ(rowsOf(*c),
            (Rows{{val(0, 0), val(1, 0)}, {val(0, 1), val(1, 1)}}));
}

// ---------------------------------------------------------- permute

TEST(MatrixPermute, NewLinePermKHoldsOldLineK)
{
  auto a = owner(3, 3);
  // With false the columns move: old column 0 goes to column 2, column 1 to column 0 and column 2
  // to column 1. This is the inverse of reading perm as a list of columns to fetch.
  a->permute(ints({2, 0, 1}), false);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a->get(i, 2), val(i, 0));
    EXPECT_EQ(a->get(i, 0), val(i, 1));
    EXPECT_EQ(a->get(i, 1), val(i, 2));
  }
  auto b = owner(4, 2);
  b->permute(ints({1, 0, 3, 2}), true);
  EXPECT_EQ(rowsOf(*b), (Rows{{val(1, 0), val(1, 1)},
                              {val(0, 0), val(0, 1)},
                              {val(3, 0), val(3, 1)},
                              {val(2, 0), val(2, 1)}}));
  auto src = owner(5, 5);
  Mat v;
  v.reassign(*src, listRange({4, 1, 2}), listRange({3, 0, 1}));
  const Rows before = rowsOf(v);
  // With true the rows move: old row 0 goes to row 1, row 1 to row 2 and row 2 to row 0.
  v.permute(ints({1, 2, 0}), true);
  EXPECT_EQ(rowsOf(v), (Rows{before[2], before[0], before[1]}));
}

TEST(MatrixPermute, ListIsTestedBeforeAnythingMoves)
{
  struct Case
  {
    std::vector<int> perm;
    const char* text;
  };
  // A repeated index and a wrong length or range give different messages. In {1, 1, 0} the repeat
  // shows up only at the second entry, so the comparison with a fresh matrix proves that nothing
  // had been moved by then.
  const Case cases[] = {
    {{1, 1, 0}, "'perm' not a permutation\nFile: "},
    {{2, 0, 0}, "'perm' not a permutation\nFile: "},
    {{0, 1}, "perm\nFile: "},
    {{0, 3, 1}, "perm\nFile: "},
    {{0, -1, 1}, "perm\nFile: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = owner(3, 3);
    EXPECT_TRUE(startsWith(messageOf<InvalidParameterException>(
                             [&] { a->permute(ints(c.perm), false); }),
                           c.text));
    auto fresh = owner(3, 3);
    EXPECT_TRUE(*a == *fresh);
  }
}

// ------------------------------------------------ selection and maps

TEST(MatrixSelect, OneElementPerColumnOrRow)
{
  auto a = owner(3, 2);
  Vec out;
  // With true, entry k of the list is the row to take from column k, giving a(2, 0) and a(0, 1).
  a->select(out, ints({2, 0}), true, RangeFull::defR);
  EXPECT_EQ(elems(out), (std::vector<double>{val(2, 0), val(0, 1)}));
  // With false the list holds a column for each row and is indexed by row number, not by position
  // in the range: rows 2 and 0 use entries 2 and 0, both 1.
  a->select(out, ints({1, 0, 1}), false, Range(2, 0, -2));
  EXPECT_EQ(elems(out), (std::vector<double>{val(2, 1), val(0, 1)}));
  const Vec byValue = a->select(ints({0, 1, 0}), false, listRange({1}));
  EXPECT_EQ(elems(byValue), (std::vector<double>{val(1, 1)}));

  // The list is shorter than the two columns, the range below reaches past the last column, and
  // the final list names a row 3 that does not exist.
  EXPECT_THROW(a->select(out, ints({0}), true, RangeFull::defR),
               OutOfRangeException);
  EXPECT_THROW(a->select(out, ints({0, 0, 0}), true, Range(0, 2, 1)),
               OutOfRangeException);
  EXPECT_THROW(a->select(out, ints({0, 3}), true, RangeFull::defR),
               OutOfRangeException);
}

TEST(MatrixAccuMap, AddsThroughRowAndColumnMaps)
{
  auto src = fromRows({{1, 2}, {3, 4}});
  auto dst = fromRows({{10, 20, 30}});
  dst->accuMap(*src, handleOf({0}), handleOf({1, 2, 0}));
  EXPECT_EQ(rowsOf(*dst), (Rows{{12, 20, 31}}));

  auto two = fromRows({{0, 0}, {0, 0}});
  // Rows: src row 1 into row 0, then src rows 0 and 1 into row 1.
  two->accuMap(*src, handleOf({1, 1, 0, 0, 1}), handleOf({0, 1, 1}));
  EXPECT_EQ(rowsOf(*two), (Rows{{3, 4}, {4, 6}}));

  // An empty map selects no rows, so nothing is added.
  two->accuMap(*src, ArrayHandle<int>(), handleOf({0}));
  EXPECT_EQ(rowsOf(*two), (Rows{{3, 4}, {4, 6}}));
}

TEST(MatrixAccuMap, MapsAreTestedBeforeAnythingIsAdded)
{
  auto src = fromRows({{1, 2}, {3, 4}});
  auto dst = fromRows({{0, 0}, {0, 0}});
  EXPECT_TRUE(startsWith(messageOf<InvalidParameterException>([&] {
                           // A map of even length has a pair cut short and is refused as a whole.
                           dst->accuMap(*src, handleOf({0}), handleOf({0, 1}));
                         }),
                         "InvalidParameterException: unspecified\nFile: "));
  EXPECT_THROW(dst->accuMap(*src, handleOf({0, 1}), handleOf({0})),
               InvalidParameterException);
  // {0, 2, 1} steps to column 2 of a two-column target, {2} names a source column that is not
  // there, and {0, -1, 0} steps back before column 0.
  const std::vector<int> badCols[] = {{0, 2, 1}, {2}, {0, -1, 0}};
  for (const auto& c : badCols)
    EXPECT_TRUE(startsWith(messageOf<OutOfRangeException>([&] {
                             dst->accuMap(*src, handleOf({0}), handleOf(c));
                           }),
                           "rngC\nFile: "));
  const std::vector<int> badRows[] = {{0, 2, 1}, {2}};
  for (const auto& r : badRows)
    EXPECT_TRUE(startsWith(messageOf<OutOfRangeException>([&] {
                             dst->accuMap(*src, handleOf(r), handleOf({0}));
                           }),
                           "rngR\nFile: "));
  EXPECT_EQ(rowsOf(*dst), (Rows{{0, 0}, {0, 0}}));
}

TEST(MatrixCheckBounds, PositionCountedInRows)
{
  Mat a;
  a.fill(3, 4, 1.0);
  a.set(2, 3, 9.0);
  a.set(1, 2, -1.0);
  const Interval<double> iv(0.0, 5.0, IntVal::ivClosed, IntVal::ivClosed);
  int pos = -1, code = -1;
  EXPECT_FALSE(a.checkBounds(iv, &pos, &code));
  // Positions run down the columns: (1, 2) in a matrix of three rows is 1 + 2 * 3 = 7. It comes
  // before the 9 at (2, 3), which has position 11.
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(code, 1);
  a.set(1, 2, 1.0);
  EXPECT_FALSE(a.checkBounds(iv, &pos, nullptr));
  EXPECT_EQ(pos, 11);
  a.set(2, 3, 1.0);
  // Both output pointers may be null.
  EXPECT_TRUE(a.checkBounds(iv, nullptr, nullptr));
}

TEST(MatrixCompare, SizeAndElements)
{
  auto a = owner(3, 2);
  Mat v;
  v.reassign(*a, RangeFull::defR, RangeFull::defR);
  auto b = owner(3, 2);
  EXPECT_TRUE(*a == v);
  EXPECT_TRUE(v == *b);
  b->set(2, 1, 0.0);
  EXPECT_FALSE(*a == *b);
  EXPECT_FALSE(*a == *owner(2, 3));
  auto n1 = owner(1, 1);
  n1->set(0, 0, std::numeric_limits<double>::quiet_NaN());
  // NaN differs from itself, so a matrix containing it is not equal even to itself.
  EXPECT_FALSE(*n1 == *n1);
}

// ----------------------------------------------------------- extrema

TEST(MatrixExtrema, PerRowAndPerColumnFirstOccurrenceWins)
{
  auto a = fromRows({{1, 5, 5}, {7, 2, 7}});
  BaseVector<int> pos;
  // With true there is one result per row. Row {1, 5, 5} gives column 1, the first of its two
  // fives.
  a->maxPos(pos, true);
  EXPECT_EQ(elems(pos), (std::vector<int>{1, 0}));
  a->minPos(pos, false);
  EXPECT_EQ(elems(pos), (std::vector<int>{0, 1, 0}));
  Vec mx;
  a->max(mx, false);
  EXPECT_EQ(elems(mx), (std::vector<double>{7, 5, 7}));
  a->max(mx, true);
  EXPECT_EQ(elems(mx), (std::vector<double>{5, 7}));
  EXPECT_EQ(elems(a->maxPos(false)), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(elems(a->minPos(true)), (std::vector<int>{0, 1}));

  Mat v;
  // The view is {7, 7} over {5, 1}; the results are positions within the view, not in a.
  v.reassign(*a, Range(1, 0, -1), listRange({2, 0}));
  v.maxPos(pos, true);
  EXPECT_EQ(elems(pos), (std::vector<int>{0, 0}));
  v.minPos(pos, false);
  EXPECT_EQ(elems(pos), (std::vector<int>{1, 1}));

  Mat empty;
  EXPECT_TRUE(startsWith(messageOf<WrongDimensionException>(
                           [&] { empty.max(mx, true); }),
                         "Matrix must not be empty\nFile: "));
}

// ------------------------------------------------------------ apply0

class Counter : public NullaryFunc<double>
{
public:
  // The call operator is const, so the counter has to be mutable.
  double operator()() const override { return ++calls; }
  mutable int calls = 0;
};

TEST(MatrixApply0, FreshValuesInColumnMajorOrder)
{
  auto a = owner(2, 3);
  Counter f;
  // A row count of -1 keeps the present size, and the 7 has no effect: f is called six times.
  a->apply0(f, -1, 7);
  EXPECT_EQ(f.calls, 6);
  EXPECT_EQ(rowsOf(*a), (Rows{{1, 3, 5}, {2, 4, 6}}));
  f.calls = 0;
  // A column count of -1 with 2 rows asks for a square, so a becomes 2 x 2.
  a->apply0(f, 2, -1);
  EXPECT_EQ(rowsOf(*a), (Rows{{1, 3}, {2, 4}}));

  auto src = owner(4, 3);
  Mat v;
  v.reassign(*src, listRange({3, 1}), Range(2, 0, -2));
  f.calls = 0;
  // The view's own column order counts: src column 2 is filled first, and within it row 3 before
  // row 1.
  v.apply0(f, -1, -1);
  EXPECT_EQ(src->get(3, 2), 1.0);
  EXPECT_EQ(src->get(1, 2), 2.0);
  EXPECT_EQ(src->get(3, 0), 3.0);
  EXPECT_EQ(src->get(1, 0), 4.0);
  EXPECT_EQ(src->get(0, 0), val(0, 0));

  EXPECT_TRUE(startsWith(messageOf<InvalidParameterException>(
                           [&] { a->apply0(f, 0, 1); }),
                         "rows\nFile: "));
  EXPECT_TRUE(startsWith(messageOf<InvalidParameterException>(
                           [&] { a->apply0(f, 2, 0); }),
                         "cols\nFile: "));
}

// Values 1, 0, 1, ...: the second is rejected by a positive matrix.
class Alternating : public NullaryFunc<double>
{
public:
  double operator()() const override { return (calls++ % 2) == 0 ? 1.0 : 0.0; }
  mutable int calls = 0;
};

TEST(MatrixApply0, RejectedValuesLeaveACheckedMatrixUnchanged)
{
  PositiveMat p;
  p.fill(2, 2, 3.0);
  Alternating f;
  EXPECT_THROW(p.apply0(f, 3, 3), WrongTypeException);
  // Nine calls show that the values for 3 x 3 are generated in full before the check refuses them;
  // p keeps its old size and contents.
  EXPECT_EQ(f.calls, 9);
  EXPECT_EQ(p.rows, 2);
  EXPECT_EQ(p.get(1, 1), 3.0);
  Counter g;
  p.apply0(g, 1, 2);
  EXPECT_EQ(rowsOf(p), (Rows{{1, 2}}));
}

// ---------------------------------------------------------- printing

TEST(MatrixPrint, RowsSeparatedByLineBreaks)
{
  auto a = fromRows({{1, 2}, {3, 4.5}});
  std::ostringstream os;
  a->print(os);
  // The line break separates rows and does not follow the last one.
  EXPECT_EQ(os.str(), "1 2\n3 4.5");
  (void)standin::takeOutput();
  a->matlabPrint();
  EXPECT_EQ(standin::takeOutput(), "1.000000 2.000000\n3.000000 4.500000");
  EXPECT_TRUE(a->canPrint());

  Mat noCols;
  // Two rows without columns print nothing, not even the break between them.
  noCols.expand(2, 0);
  ASSERT_EQ(noCols.rows, 2);
  std::ostringstream none;
  noCols.print(none);
  noCols.matlabPrint();
  EXPECT_EQ(none.str(), "");
  EXPECT_EQ(standin::takeOutput(), "");
}

} // namespace
