/*
 * Tests a column-major matrix that either owns its block or is a view into the block of another
 * matrix. Helpers build owners with a chosen capacity and leading dimension, and block or index
 * views rooted at them; the elements follow a pattern that reveals misplaced ones. The
 * size-changing methods are compared by what they keep: the block, the leading dimension, the
 * contents or none of these. Views share a counted watcher with their owner, and must fail on use
 * once the owner has changed its block or layout. The last part covers element checks against a
 * structure pattern.
 */
#include "matrix/BaseMatrix.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Mat = BaseMatrix<double>;
using namespace testutil;

// Distinct value of element (i, j), so that misplaced elements show.
double val(int i, int j)
{
  // Adding 1 keeps the pattern positive, so it can't be confused with the default fill 0 or the
  // negative fills used below. Values are distinct as long as there are at most ten columns.
  return 10.0 * i + j + 1.0;
}

void fillPattern(Mat& a)
{
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i)
      a.set(i, j, val(i, j));
}

// An owner of m x n pattern values whose capacity is cap and whose leading
// dimension is ld (ld * n <= cap).
std::unique_ptr<Mat> owner(int m, int n, int ldWanted, int cap)
{
  auto a = std::make_unique<Mat>();
  // Fixes the capacity with a cap x 1 matrix, then sets the leading dimension by a tight reshape,
  // then cuts the rows, which leaves it alone. For owner(2, 3, 4, 12) the shapes are 12 x 1, 4 x 3
  // and 2 x 3 with ld 4.
  a->alloc(cap, 1);
  a->reshapeSave(ldWanted, n, true);
  a->shrink(m, n);
  fillPattern(*a);
  EXPECT_EQ(a->buffSize, cap);
  EXPECT_EQ(a->ld, ldWanted);
  return a;
}

// A block view of rows [i0, i0 + m) and columns [j0, j0 + n) of src,
// rooted at src.
void makeBlockView(Mat& v, const Mat& src, int i0, int j0, int m, int n)
{
  // Range ends are inclusive, hence the - 1: rows [1, 3) become Range(1, 2, 1).
  v.reassign(src, Range(i0, i0 + m - 1, 1), Range(j0, j0 + n - 1, 1));
  // ASSERT_EQ returns from this helper alone, so the calling test goes on after a failure here.
  ASSERT_EQ(v.maskStat, Mat::statMaskBlock);
}

// An index view of src through the given row positions (all columns).
void makeRowIndexView(Mat& v, const Mat& src, const std::vector<int>& rowPos)
{
  // The list may be in any order: {2, 0} makes view row 0 out of source row 2 and view row 1 out
  // of source row 0.
  v.reassign(src, listRange(rowPos), RangeFull::defR);
  ASSERT_EQ(v.maskStat, Mat::statMaskIndex);
}

// ---------------------------------------------------------- construction

TEST(BaseMatrixConstruction, NewMatrixIsEmptyOwnerWithDefaults)
{
  Mat a;
  EXPECT_EQ(a.rows, 0);
  EXPECT_EQ(a.cols, 0);
  EXPECT_EQ(a.getTS(), 0);
  EXPECT_EQ(a.buff, nullptr);
  EXPECT_EQ(a.buffWatch, nullptr);
  EXPECT_FALSE(a.isMask());
  EXPECT_TRUE(a.isFlat());
  EXPECT_EQ(a.getBaseObj(), nullptr);
  EXPECT_EQ(a.getStrctPatt(), MatStrct::normal);
  EXPECT_EQ(a.defFill, 0.0);
  EXPECT_EQ(a.buffIncr, 10);
  EXPECT_TRUE(a.growDouble);
}

TEST(BaseMatrixConstruction, CopyOfBlockViewIsPackedOwner)
{
  auto src = owner(4, 3, 4, 12);
  src->defFill = 2.5;
  src->growDouble = false;
  Mat v;
  makeBlockView(v, *src, 1, 1, 2, 2);
  v.defFill = 2.5;
  v.growDouble = false;
  // copy() hands over a raw pointer that the caller must delete. The copy is packed, so its ld is
  // the 2 rows of the view and not the 4 of the source.
  std::unique_ptr<Mat> c(v.copy());
  EXPECT_FALSE(c->isMask());
  EXPECT_EQ(c->rows, 2);
  EXPECT_EQ(c->cols, 2);
  EXPECT_EQ(c->ld, 2);
  EXPECT_EQ(c->defFill, 2.5);
  EXPECT_FALSE(c->growDouble);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(c->get(i, j), val(i + 1, j + 1));
}

TEST(BaseMatrixConstruction, CopyOfIndexViewFollowsPositions)
{
  auto src = owner(3, 2, 3, 6);
  Mat v;
  makeRowIndexView(v, *src, {2, 0});
  Mat c(v);
  ASSERT_EQ(c.rows, 2);
  EXPECT_EQ(c.get(0, 1), val(2, 1));
  EXPECT_EQ(c.get(1, 0), val(0, 0));
}

TEST(BaseMatrixConstruction, CopyOfStaleViewFails)
{
  auto src = owner(3, 3, 3, 9);
  Mat v;
  makeBlockView(v, *src, 0, 0, 2, 2);
  // Going to 4 x 4 needs 16 elements where 9 are held, so the owner moves to a new block. The copy
  // constructor must notice that before it reads through v.
  src->expand(4, 4);
  EXPECT_THROW(Mat c(v), MaskObjectException);
}

TEST(BaseMatrixConstruction, FactoriesGiveEmptyOwnersWithDefaults)
{
  Mat a;
  // Unlike copy(), the factories don't pass on settings: the new matrix has fill 0 and increment
  // 10 again.
  a.defFill = 3.0;
  a.buffIncr = 4;
  std::unique_ptr<Mat> m(a.newEmpty());
  EXPECT_EQ(m->rows, 0);
  EXPECT_EQ(m->defFill, 0.0);
  EXPECT_EQ(m->buffIncr, 10);
  std::unique_ptr<BaseVector<double>> v(a.newEmptyVector());
  EXPECT_EQ(v->n, 0);
  EXPECT_FALSE(v->isMask());
  EXPECT_EQ(v->step, 1);
  EXPECT_EQ(v->defFill, 0.0);
}

// ----------------------------------------------------- allocation, release

TEST(BaseMatrixAlloc, ShapesAndCapacity)
{
  Mat a;
  // One zero dimension makes the whole matrix 0 x 0, without a block.
  a.alloc(3, 0);
  EXPECT_EQ(a.rows, 0);
  EXPECT_EQ(a.cols, 0);
  EXPECT_EQ(a.buff, nullptr);
  a.alloc(3, 4);
  EXPECT_EQ(a.rows, 3);
  EXPECT_EQ(a.cols, 4);
  EXPECT_EQ(a.ld, 3);
  EXPECT_EQ(a.buffSize, 12);
  EXPECT_EQ(a.getTS(), 0);
  EXPECT_THROW(a.alloc(-1, 2), WrongDimensionException);
}

TEST(BaseMatrixAlloc, BlockBeyondIntRangeIsRefused)
{
  Mat a;
  // 65536 * 65536 is 2^32, which a 32-bit int can't hold, so the product must be checked before it
  // is used as a size.
  EXPECT_THROW(a.alloc(1 << 16, 1 << 16), WrongDimensionException);
  EXPECT_THROW(a.ensureCapacity(1 << 16, 1 << 16, false),
               WrongDimensionException);
}

TEST(BaseMatrixAlloc, InitFillsAndRejectsInvalidValue)
{
  Mat a;
  a.init(2, 3, 0, 4.5);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(a.get(i, j), 4.5);
  PositiveMat p;
  p.init(2, 2, 0, 1.0);
  double* before = p.buff;
  // The value is checked before the size is touched, so the refused 3 x 3 request leaves the 2 x 2
  // matrix and its block as they were.
  EXPECT_EQ(messageOf<WrongTypeException>([&] { p.init(3, 3, 0, -1.0); }),
            "'a' invalid element");
  EXPECT_EQ(p.buff, before);
  EXPECT_EQ(p.rows, 2);
}

TEST(BaseMatrixAlloc, OwnerReleaseMakesViewsStaleAndLastHolderFrees)
{
  // The record of the last exception's class name lives in host memory
  // too; settle it before counting.
  EXPECT_THROW(throw MaskObjectException(), MaskObjectException);
  const long base = standin::liveBlocks();
  auto src = std::make_unique<Mat>();
  src->fill(3, 3, 1.0);
  auto v = std::make_unique<Mat>();
  makeBlockView(*v, *src, 0, 0, 2, 2);
  const long withBlock = standin::liveBlocks();
  src.reset();
  // The view still holds the block, so the check fails without touching
  // the destroyed owner.
  EXPECT_TRUE(startsWith(
    messageOf<MaskObjectException>([&] { v->get(0, 0); }),
    "Parent object of mask has changed buffer association (file: "));
  // Only the owner object itself is gone.
  EXPECT_EQ(standin::liveBlocks(), withBlock - 1);
  // The view is the last holder, so the data block must go with it for the count to return to
  // base.
  v.reset();
  EXPECT_EQ(standin::liveBlocks(), base);
}

TEST(BaseMatrixAlloc, ReleasingViewKeepsOwnerBlock)
{
  auto src = owner(2, 2, 2, 4);
  Mat v;
  makeBlockView(v, *src, 0, 0, 2, 2);
  EXPECT_EQ(src->buffWatch->refCount, 2);
  // Releasing a view gives back its share of the watcher and turns it into a plain empty owner.
  // ownerReleased must stay false, since the real owner still uses the block.
  v.dealloc(false);
  EXPECT_FALSE(v.isMask());
  EXPECT_EQ(v.buffWatch, nullptr);
  EXPECT_EQ(src->buffWatch->refCount, 1);
  EXPECT_FALSE(src->buffWatch->ownerReleased);
  EXPECT_EQ(src->get(1, 1), val(1, 1));
}

// --------------------------------------------------------- ensureCapacity

struct CapacityCase
{
  int ld; // leading dimension before, capacity 12
  bool tightLd;
  int newLd;
};

TEST(BaseMatrixEnsureCapacity, LeadingDimensionWithinCapacity)
{
  // clang-format off
  const CapacityCase cases[] = {
    {5, false, 4}, // 3 * 5 > 12: ld = 12 / 3
    {3, false, 3}, // 3 * 3 <= 12: kept
    {3, true, 2},
    {5, true, 2},
    {1, false, 2}, // ld below the new row count
  };
  // clang-format on
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(c.ld);
    Mat a;
    a.alloc(12, 1);
    // Sets the starting ld; for 5 the shape is 5 x 2, which uses 10 of the 12 elements.
    a.reshapeSave(c.ld, 12 / c.ld, true);
    ASSERT_EQ(a.ld, c.ld);
    double* block = a.buff;
    const int ts = a.getTS();
    a.ensureCapacity(2, 3, c.tightLd);
    EXPECT_EQ(a.buff, block);
    EXPECT_EQ(a.buffSize, 12);
    EXPECT_EQ(a.ld, c.newLd);
    EXPECT_EQ(a.rows, 2);
    EXPECT_EQ(a.cols, 3);
    // The stamp moves in each of these cases, even where both the block and the leading dimension
    // are kept.
    EXPECT_NE(a.getTS(), ts);
  }
}

TEST(BaseMatrixEnsureCapacity, GrowsIntoNewBlockWithTightLd)
{
  auto a = owner(2, 2, 2, 4);
  // 3 x 2 needs 6 elements and gets exactly 6, with no growth reserve.
  a->ensureCapacity(3, 2, false);
  EXPECT_EQ(a->buffSize, 6);
  EXPECT_EQ(a->ld, 3);
}

TEST(BaseMatrixEnsureCapacity, ZeroDimensionEmptiesAndKeepsBlock)
{
  auto a = owner(3, 4, 3, 12);
  double* block = a->buff;
  // The shape becomes 0 x 0 and not 0 x 5, while the block stays for later use.
  a->ensureCapacity(0, 5, false);
  EXPECT_EQ(a->rows, 0);
  EXPECT_EQ(a->cols, 0);
  EXPECT_EQ(a->buff, block);
  EXPECT_EQ(a->buffSize, 12);
}

TEST(BaseMatrixEnsureCapacity, SameSizeChangesNothing)
{
  auto a = owner(2, 2, 2, 4);
  const int ts = a->getTS();
  // An unchanged size must not move the stamp, as that would make views stale for nothing.
  a->ensureCapacity(2, 2, true);
  EXPECT_EQ(a->getTS(), ts);
  EXPECT_THROW(a->ensureCapacity(-1, 2, false), WrongDimensionException);
}

// ----------------------------------------------------------------- resize

TEST(BaseMatrixResize, AlwaysNewBlockFilledWithDefault)
{
  auto a = owner(2, 2, 2, 4);
  a->defFill = -1.0;
  Mat v;
  makeBlockView(v, *a, 0, 0, 1, 1);
  const int ts = a->getTS();
  // The size is the same, yet the contents are lost and v goes stale; a method that keeps them is
  // resizeSave.
  a->resize(2, 2);
  EXPECT_NE(a->getTS(), ts);
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(a->get(i, j), -1.0);
  EXPECT_TRUE(startsWith(messageOf<MaskObjectException>([&] { v.get(0, 0); }),
                         "Parent object of mask has changed buffer "
                         "association"));
  // Here the capacity goes to 0 as well, whereas ensureCapacity with a zero dimension keeps the
  // block.
  a->resize(0, 3);
  EXPECT_EQ(a->rows, 0);
  EXPECT_EQ(a->buffSize, 0);
  EXPECT_THROW(a->resize(-2, 0), WrongDimensionException);
}

struct ViewOp
{
  const char* name;
  std::function<void(Mat&)> op;
  bool allowed; // the size stays, so the view accepts it
};

TEST(BaseMatrixViews, RefuseSizeChanges)
{
  // On a 2 x 2 block view of a 3 x 3 owner.
  const ViewOp ops[] = {
    {"resize same", [](Mat& v) { v.resize(2, 2); }, false},
    {"resizeSave same", [](Mat& v) { v.resizeSave(-1, -1); }, false},
    {"reshapeSave same", [](Mat& v) { v.reshapeSave(2, 2, false); }, false},
    {"alloc same", [](Mat& v) { v.alloc(2, 2); }, false},
    {"ensureCapacity", [](Mat& v) { v.ensureCapacity(1, 2, false); }, false},
    {"expand", [](Mat& v) { v.expand(2, 3); }, false},
    {"shrink", [](Mat& v) { v.shrink(1, 1); }, false},
    {"fill", [](Mat& v) { v.fill(3, 2, 0.0); }, false},
    {"ensureSize", [](Mat& v) { v.ensureSize(2, 1); }, false},
    {"ensureCapacity same", [](Mat& v) { v.ensureCapacity(2, 2, true); },
     true},
    {"expand same", [](Mat& v) { v.expand(2, 2); }, true},
    {"shrink same", [](Mat& v) { v.shrink(2, 2); }, true},
    {"ensureSize same", [](Mat& v) { v.ensureSize(2, 2, 0.0); }, true},
  };
  // resize, resizeSave, reshapeSave and alloc are refused even at the present size, because they
  // renew or rearrange storage. ensureCapacity, expand, shrink and ensureSize fail just when the
  // size would change.
  for (const ViewOp& c : ops) {
    SCOPED_TRACE(c.name);
    auto a = owner(3, 3, 3, 9);
    Mat v;
    makeBlockView(v, *a, 1, 1, 2, 2);
    if (c.allowed)
      EXPECT_NO_THROW(c.op(v));
    else
      EXPECT_THROW(c.op(v), MaskObjectException);
    EXPECT_TRUE(v.isMask());
    EXPECT_EQ(v.rows, 2);
    EXPECT_EQ(v.cols, 2);
    // A refusal must leave the view usable: its element (1, 1) is still owner element (2, 2), and
    // the watcher still counts two holders.
    EXPECT_EQ(v.get(1, 1), val(2, 2));
    EXPECT_EQ(a->buffWatch->refCount, 2);
  }
}

TEST(BaseMatrixViews, StorageRefusalsCarryNoMessage)
{
  auto a = owner(2, 2, 2, 4);
  Mat v;
  makeBlockView(v, *a, 0, 0, 2, 2);
  // Compared in full, so no file and line may follow the text; reshapeSave below does carry them.
  EXPECT_EQ(messageOf<MaskObjectException>([&] { v.resize(2, 2); }),
            "MaskObjectException: unspecified");
  EXPECT_EQ(messageOf<MaskObjectException>([&] { v.resizeSave(2, 2); }),
            "MaskObjectException: unspecified");
  EXPECT_EQ(messageOf<MaskObjectException>([&] { v.expand(3, 2); }),
            "MaskObjectException: unspecified");
  EXPECT_TRUE(startsWith(
    messageOf<MaskObjectException>([&] { v.reshapeSave(2, 2, false); }),
    "MaskObjectException: unspecified\nFile: quarn/matrix/BaseMatrix"));
}

TEST(BaseMatrixResizeSave, KeepsElementsInExactBlock)
{
  auto a = owner(3, 2, 3, 6);
  a->defFill = 7.0;
  // -1 keeps the present number of rows. The new block holds exactly 3 * 5 = 15 elements, and
  // columns 2 to 4 get the default fill.
  a->resizeSave(-1, 5);
  EXPECT_EQ(a->rows, 3);
  EXPECT_EQ(a->cols, 5);
  EXPECT_EQ(a->ld, 3);
  EXPECT_EQ(a->buffSize, 15);
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(a->get(i, j), j < 2 ? val(i, j) : 7.0);
}

TEST(BaseMatrixResizeSave, RepacksLooseLeadingDimension)
{
  auto a = owner(2, 3, 4, 12);
  Mat v;
  makeBlockView(v, *a, 0, 0, 1, 1);
  // Column starts move from multiples of 4 to multiples of 3, so the elements have to be copied
  // column by column. Row 2 is new and gets the default fill.
  a->resizeSave(3, -1);
  EXPECT_EQ(a->ld, 3);
  EXPECT_EQ(a->buffSize, 9);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(a->get(2, j), 0.0);
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(a->get(i, j), val(i, j));
  }
  EXPECT_THROW(v.get(0, 0), MaskObjectException);
  // There are 3 rows by now, so 2 would cut elements off, which this method refuses.
  EXPECT_THROW(a->resizeSave(2, 3), WrongDimensionException);
}

// ----------------------------------------------------------------- expand

struct ExpandCase
{
  bool doubling;
  int cap;      // capacity after expanding
  int colsHeld; // columns the new block holds at ld 4
};

TEST(BaseMatrixExpand, NewBlockGrowsByRule)
{
  // 4 x 3 needs 12 elements. Twice the old capacity of 4 is 8 and falls short, so the doubling
  // case ends at 12; the other rule leaves 20, room for two more columns.
  const ExpandCase cases[] = {{true, 12, 3}, {false, 20, 5}};
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.doubling);
    auto a = owner(2, 2, 2, 4);
    a->growDouble = c.doubling;
    a->defFill = -3.0;
    a->expand(4, 3);
    EXPECT_EQ(a->ld, 4);
    EXPECT_EQ(a->buffSize, c.cap);
    EXPECT_EQ(a->buffSize / a->ld, c.colsHeld);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(a->get(i, j), i < 2 && j < 2 ? val(i, j) : -3.0);
  }
}

struct InPlaceCase
{
  int m, n, ld, cap; // before
  int newM, newN;
};

TEST(BaseMatrixExpand, WithinBlockMovesColumnsToNewLd)
{
  const InPlaceCase cases[] = {
    {2, 3, 2, 12, 4, 3}, // ld below the rows: columns move up, last first
    {2, 2, 4, 12, 2, 6}, // 6 * 4 > 12: columns move down to ld 2
    {2, 2, 4, 12, 3, 3}, // 3 * 4 <= 12: nothing moves
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.newN);
    auto a = owner(c.m, c.n, c.ld, c.cap);
    double* block = a->buff;
    // In the first case ld goes from 2 to 4, so column 1 moves to offset 4, where column 2 begins.
    // Column 2 has to go to offset 8 before that.
    a->expand(c.newM, c.newN);
    EXPECT_EQ(a->buff, block);
    EXPECT_EQ(a->buffSize, c.cap);
    // The old ld is replaced by the new row count if the columns no longer fit at that distance or
    // if it is below the new rows; otherwise it stays.
    EXPECT_EQ(a->ld, c.newN * c.ld > c.cap || c.ld < c.newM ? c.newM : c.ld);
    for (int j = 0; j < c.newN; ++j)
      for (int i = 0; i < c.newM; ++i)
        EXPECT_EQ(a->get(i, j), i < c.m && j < c.n ? val(i, j) : 0.0);
  }
}

TEST(BaseMatrixExpand, SmallerRefusedAndViewsGoStale)
{
  auto a = owner(2, 2, 2, 4);
  Mat v;
  makeBlockView(v, *a, 0, 0, 2, 2);
  // Callers rely on the line of this failure.
  EXPECT_EQ(messageOf<WrongDimensionException>([&] { a->expand(1, 2); }),
            "WrongDimensionException: unspecified\n"
            "File: quarn/matrix/BaseMatrix (line 2888)");
  // 3 x 2 exceeds the capacity of 4, so the owner gets a new block and the view must refuse
  // access.
  a->expand(3, 2);
  EXPECT_TRUE(startsWith(messageOf<MaskObjectException>([&] { v.get(0, 0); }),
                         "Parent object of mask has changed "));
}

TEST(BaseMatrixExpand, FromEmptyOwner)
{
  Mat a;
  // The column count is kept with zero rows here, unlike in alloc or shrink, where a zero
  // dimension makes both zero.
  a.expand(0, 3);
  EXPECT_EQ(a.cols, 3);
  a.expand(2, 3);
  EXPECT_EQ(a.buffSize, 6);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(a.get(i, j), 0.0);
}

// ------------------------------------------------------- shrink, reshape

TEST(BaseMatrixShrink, KeepsBlockLdAndTopLeft)
{
  auto a = owner(3, 3, 4, 12);
  double* block = a->buff;
  // Changes the row and column counts and nothing else, so the elements need no move.
  a->shrink(1, 1);
  EXPECT_EQ(a->buff, block);
  EXPECT_EQ(a->ld, 4);
  EXPECT_EQ(a->get(0, 0), val(0, 0));
  // shrink never grows a matrix, even where the block would have room.
  EXPECT_THROW(a->shrink(2, 1), InvalidParameterException);
  a->shrink(1, 0);
  EXPECT_EQ(a->rows, 0);
  EXPECT_EQ(a->cols, 0);
  EXPECT_EQ(a->buffSize, 12);
}

// A dimension of -1 is worked out from the capacity: 12 / 4 columns gives 3 rows. Without tight
// the columns are spread as far as the block allows, so 2 columns get ld 12 / 2 = 6; with tight ld
// equals the rows.
struct ReshapeCase
{
  int m0, n0, ld0; // before, capacity 12
  int m, n;
  bool tight;
  int rows, cols, ld;
};

TEST(BaseMatrixReshapeSave, KeepsCommonTopLeftBlock)
{
  const ReshapeCase cases[] = {
    {2, 3, 4, -1, 4, false, 3, 4, 3},
    {2, 3, 4, 3, -1, false, 3, 4, 3},
    {2, 3, 4, 3, 2, false, 3, 2, 6},
    {2, 3, 4, 3, 2, true, 3, 2, 3},
    {2, 3, 4, 1, 5, true, 1, 5, 1},
    {2, 3, 4, 6, 2, true, 6, 2, 6},
    // Full columns whose moves overlap the next column's source.
    {3, 3, 4, 3, 4, true, 3, 4, 3},
    {3, 3, 3, 4, 3, true, 4, 3, 4},
  };
  for (const ReshapeCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.m0 << "x" << c.n0 << " ld " << c.ld0 << " -> " << c.m
                 << "x" << c.n << " " << c.tight);
    auto a = owner(c.m0, c.n0, c.ld0, 12);
    a->defFill = -1.0;
    double* block = a->buff;
    // In the last case ld grows from 3 to 4, and column 1 moves from offsets 3-5 to 4-6. Offset 6
    // is where column 2 starts, so column 2 must be moved first.
    a->reshapeSave(c.m, c.n, c.tight);
    EXPECT_EQ(a->buff, block);
    EXPECT_EQ(a->rows, c.rows);
    EXPECT_EQ(a->cols, c.cols);
    EXPECT_EQ(a->ld, c.ld);
    for (int j = 0; j < c.cols; ++j)
      for (int i = 0; i < c.rows; ++i)
        EXPECT_EQ(a->get(i, j), i < c.m0 && j < c.n0 ? val(i, j) : -1.0);
  }
}

TEST(BaseMatrixReshapeSave, ZeroDimensionBecomesEmpty)
{
  auto a = owner(2, 3, 4, 12);
  const int ts = a->getTS();
  a->reshapeSave(3, 0, false);
  EXPECT_EQ(a->rows, 0);
  EXPECT_EQ(a->cols, 0);
  EXPECT_EQ(a->buffSize, 12);
  EXPECT_NE(a->getTS(), ts);
  // The integer division gives 0 rows, which makes the matrix empty and is not an error.
  a->reshapeSave(-1, 13, false); // 12 / 13 rows
  EXPECT_EQ(a->rows, 0);
  // The block outlived the empty shapes, so 2 x 6 can be formed in it again.
  a->reshapeSave(2, 6, true);
  EXPECT_EQ(a->ld, 2);
}

TEST(BaseMatrixReshapeSave, RejectsBadShapes)
{
  auto a = owner(2, 3, 4, 12);
  // 5 * 3 = 15 elements don't fit the capacity of 12.
  EXPECT_TRUE(startsWith(messageOf<InvalidParameterException>(
                           [&] { a->reshapeSave(5, 3, false); }),
                         "Buffer too small\nFile: "));
  // Working out the rows for 0 columns would divide by zero, so the pair is refused; the same
  // holds with the roles exchanged.
  EXPECT_TRUE(startsWith(messageOf<InvalidParameterException>(
                           [&] { a->reshapeSave(-1, 0, false); }),
                         "rows,cols\nFile: "));
  EXPECT_THROW(a->reshapeSave(0, -1, true), InvalidParameterException);
  // -1 alone has the special meaning; other negative dimensions are errors.
  EXPECT_THROW(a->reshapeSave(-2, 3, true), WrongDimensionException);
  EXPECT_EQ(a->rows, 2);
  EXPECT_EQ(a->get(1, 2), val(1, 2));
}

// --------------------------------------------------------- fill, ensureSize

TEST(BaseMatrixFill, ResizesAndSetsEveryElement)
{
  Mat a;
  a.fill(2, 3, 5.0);
  EXPECT_EQ(a.rows, 2);
  EXPECT_EQ(a.cols, 3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(a.get(i, j), 5.0);
  a.defFill = 1.5;
  // -1 keeps the 3 columns, and the missing value means the default fill 1.5.
  a.fill(3, -1);
  EXPECT_EQ(a.cols, 3);
  EXPECT_EQ(a.get(2, 2), 1.5);
  a.set(0, 0, 9.0);
  // Without arguments the size stays, and the 9.0 is overwritten by the default fill.
  a.fill();
  EXPECT_EQ(a.get(0, 0), 1.5);
}

TEST(BaseMatrixFill, ViewsWriteOnlyTheirElements)
{
  auto a = owner(4, 3, 4, 12);
  Mat block;
  makeBlockView(block, *a, 1, 1, 2, 2);
  // A view may be filled at its own size, and the values go straight into the owner's block.
  block.fill(2, 2, -1.0);
  Mat index;
  makeRowIndexView(index, *a, {3, 0});
  index.fill(2, 3, -2.0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) {
      // Rows 0 and 3 belong to the index view. In rows 1 and 2 the block view covers columns 1 and
      // 2, so column 0 keeps the pattern.
      double want = val(i, j);
      if (i == 0 || i == 3)
        want = -2.0;
      else if (j >= 1)
        want = -1.0;
      EXPECT_EQ(a->get(i, j), want) << i << "," << j;
    }
}

TEST(BaseMatrixEnsureSize, KeepsContentsAtSameSize)
{
  auto a = owner(2, 2, 2, 4);
  // The size already fits, so the fill value 9.0 is ignored.
  a->ensureSize(2, 2, 9.0);
  EXPECT_EQ(a->get(1, 0), val(1, 0));
  // A different size doesn't keep the contents: the old element (1, 0) is replaced by the default
  // fill as well.
  a->ensureSize(3, -1);
  EXPECT_EQ(a->cols, 3);
  EXPECT_EQ(a->get(1, 0), 0.0);
  a->ensureSize(1, 2, 4.0);
  EXPECT_EQ(a->get(0, 1), 4.0);
}

// ------------------------------------------------------------- elements

TEST(BaseMatrixElements, IndexViewAddressesThroughRowPositions)
{
  auto a = owner(3, 2, 3, 6);
  Mat v;
  makeRowIndexView(v, *a, {2, 0});
  EXPECT_EQ(v.get(0, 0), val(2, 0));
  EXPECT_EQ(v.get(1, 1), val(0, 1));
  EXPECT_FALSE(v.isFlat());
  // View row 0 is owner row 2, so this writes owner element (2, 1).
  v.set(0, 1, -4.0);
  EXPECT_EQ(a->get(2, 1), -4.0);
}

TEST(BaseMatrixElements, BoundsAndValueChecks)
{
  PositiveMat p;
  p.init(2, 3, 0, 1.0);
  // One position just outside each edge of the 2 x 3 matrix.
  const int bad[][2] = {{-1, 0}, {2, 0}, {0, -1}, {0, 3}};
  for (const auto& ij : bad) {
    EXPECT_TRUE(startsWith(
      messageOf<OutOfRangeException>([&] { p.get(ij[0], ij[1]); }),
      "OutOfRangeException: unspecified\nFile: quarn/matrix/BaseMatrix"));
    EXPECT_THROW(p.set(ij[0], ij[1], 1.0), OutOfRangeException);
  }
  // The position is valid and the value is not; the old 1.0 must still be there afterwards.
  EXPECT_EQ(messageOf<WrongTypeException>([&] { p.set(1, 2, -1.0); }),
            "Invalid matrix element");
  EXPECT_EQ(p.get(1, 2), 1.0);
}

// ------------------------------------------------------ validity hooks

TEST(BaseMatrixValidity, PatternCoversItsTriangle)
{
  PositiveMat checker;
  Mat a;
  a.fill(3, 3, 1.0);
  // The pattern names are visible inside every matrix.
  for (unsigned char s = Mat::normal; s <= Mat::last; ++s)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        // A single invalid element wanders over a matrix of ones. The check must fail exactly
        // where covers() says that the pattern reads the position; elsewhere the element is to be
        // ignored.
        a.set(i, j, -1.0);
        EXPECT_EQ(checker.isValidMat(a, false, s), !covers(s, i, j))
          << int(s) << ": " << i << "," << j;
        // Restored before the next position, so that a failing check can be put down to one
        // element.
        a.set(i, j, 1.0);
      }
}

TEST(BaseMatrixValidity, PatternChecks)
{
  Mat a;
  a.fill(3, 2, 1.0);
  // A triangular pattern has no meaning on 3 x 2, while normal accepts it below.
  EXPECT_TRUE(startsWith(messageOf<InvalidParameterException>(
                           [&] { a.isValidMat(a, false, MatStrct::upper); }),
                         "Matrix must be square\nFile: "));
  EXPECT_TRUE(startsWith(messageOf<InvalidParameterException>([&] {
                           a.isValidMat(a, false, MatStrct::last + 1);
                         }),
                         "strct\nFile: "));
  EXPECT_TRUE(a.isValidMat(a, false, MatStrct::normal));
  EXPECT_TRUE(a.isValidMat(a, true, MatStrct::normal));
}

TEST(BaseMatrixValidity, TypeShortcutAndForce)
{
  // A plain matrix vouches for every source unless forced.
  class Vouching : public PositiveMat
  {
  public:
    // Claiming that the source's type guarantees valid elements lets isValidMat skip the scan.
    // Passing true as its second argument scans anyway and finds the -1.
    bool isValidMatType(const Mat*) const override { return true; }
  } checker;
  Mat a;
  a.fill(2, 2, -1.0);
  EXPECT_TRUE(checker.isValidMat(a, false, MatStrct::normal));
  EXPECT_FALSE(checker.isValidMat(a, true, MatStrct::normal));
  Mat empty;
  // Without elements there is nothing to fail, so an empty matrix is valid even when forced.
  EXPECT_TRUE(checker.isValidMat(empty, true, MatStrct::normal));
}

TEST(BaseMatrixValidity, RawBlocksAndVectors)
{
  PositiveMat checker;
  const double p[] = {1, 2, -1, 3, 4, 5};
  // ld 3: column 0 is {1, 2, -1}, column 1 is {3, 4, 5}.
  EXPECT_TRUE(checker.isValidMat(p, 2, 2, 3));
  // With 3 rows the scan reaches p[2] = -1. With 2 rows that element lies between the columns and
  // is not read.
  EXPECT_FALSE(checker.isValidMat(p, 3, 2, 3));
  EXPECT_TRUE(checker.isValidMat(p, 3, Range(0, 1, 1), Range(0, 1, 1)));
  // Selects row 2 of column 0, which is p[2], the invalid element.
  EXPECT_FALSE(checker.isValidMat(p, 3, Range(2, 2, 1), Range(0, 0, 1)));
  // An end of -1 means up to the last position, but a raw block carries no size from which to work
  // that out.
  EXPECT_EQ(messageOf<InvalidParameterException>([&] {
              checker.isValidMat(p, 3, Range(0, -1, 1), Range(0, 1, 1));
            }),
            "rngR, rngC must not be open");
  BaseVector<double> v(3, 1.0);
  EXPECT_TRUE(checker.isValidVec(v, true));
  v[1] = -1.0;
  EXPECT_FALSE(checker.isValidVec(v, false));
  Mat plain;
  // A plain matrix has no rule for its elements, so the vector that the checker refused passes
  // here.
  EXPECT_TRUE(plain.isValidVec(v, false));
}

} // namespace
