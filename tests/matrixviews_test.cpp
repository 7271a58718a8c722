/*
 * Checks how matrices become views of other storage: another matrix, a vector, host memory or a
 * reference-counted array. It also checks how views hand out lines, flat buffers and records for
 * numerical kernels. The typical test builds an owner with a known element pattern, lets a target
 * reassign itself to part of it, then compares elements, layout fields and buffWatch->refCount. A
 * view is laid out either as a block (buff plus ld) or through position lists, and many
 * expectations follow from which of the two applies. The reference counts matter as much as the
 * values, since they show which object still holds the block after retargeting, failure or
 * release.
 */
#include "matrix/BaseLinMat.h"
#include "matrix/BaseMatWrapper.h"
#include "matrix/BaseMatrix.h"
#include "support/Handle.h"
#include "support/Range.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Mat = BaseMatrix<double>;
using Vec = BaseVector<double>;
using namespace testutil;
using namespace testutil::pattern;

// The view shows element (rowPos[i], colPos[j]) of src at (i, j).
void expectShows(const Mat& v, const Mat& src, const std::vector<int>& rowPos,
                 const std::vector<int>& colPos)
{
  // The sizes are asserted because get would otherwise be called with positions the view lacks. A
  // fatal failure in this helper only leaves the helper, so the calling test carries on.
  ASSERT_EQ(v.rows, static_cast<int>(rowPos.size()));
  ASSERT_EQ(v.cols, static_cast<int>(colPos.size()));
  for (std::size_t j = 0; j < colPos.size(); ++j)
    for (std::size_t i = 0; i < rowPos.size(); ++i)
      EXPECT_EQ(v.get(static_cast<int>(i), static_cast<int>(j)),
                src.get(rowPos[i], colPos[j]))
        << "(" << i << ", " << j << ")";
}

// ------------------------------------------------------- precondition

TEST(MatrixViewPrecondition, OnlyViewsAndUntouchedOwners)
{
  auto src = owner(3, 3);
  Mat fresh;
  EXPECT_NO_THROW(fresh.reassign(*src, RangeFull::defR, RangeFull::defR));

  // After resize and dealloc this matrix has given up its storage but is no longer untouched, so
  // the reassign overloads below must still refuse it.
  Mat used;
  used.resize(2, 2);
  used.dealloc(false);
  EXPECT_TRUE(
    startsWith(messageOf<MaskObjectException>([&] {
                 used.reassign(*src, RangeFull::defR, RangeFull::defR);
               }),
               "Has to be mask or empty\nFile: quarn/matrix/BaseMatrix"));
  // The vector overload is compared for equality because its message carries no file part; the
  // other overloads append one, so they are matched by prefix.
  Vec vec(3);
  EXPECT_EQ(messageOf<MaskObjectException>([&] { used.reassign(vec, true); }),
            "Has to be mask or empty");
  double raw[4] = {1, 2, 3, 4};
  EXPECT_TRUE(startsWith(messageOf<MaskObjectException>(
                           [&] { used.reassign(raw, 2, 2, 2, nullptr); }),
                         "Needs to be mask or empty!\nFile: "));
  EXPECT_TRUE(startsWith(messageOf<MaskObjectException>([&] {
                           used.reassign(raw, 2, RangeFull::defR,
                                         Range(0, 1, 1), nullptr);
                         }),
                         "Needs to be mask or empty!\nFile: "));

  // Holding a block is enough to refuse, even with the stamp still 0.
  Mat allocated;
  // Calls alloc directly rather than resize, to reach the state of holding a block without a
  // change of stamp.
  allocated.alloc(2, 2);
  EXPECT_THROW(allocated.reassign(*src, RangeFull::defR, RangeFull::defR),
               MaskObjectException);
}

TEST(MatrixViewPrecondition, RetargetingReleasesTheOldSource)
{
  auto a = owner(3, 3);
  auto b = owner(2, 2);
  Mat v;
  // One reference belongs to the owner and one to the view, hence the count of 2.
  v.reassign(*a, Range(0, 1, 1), RangeFull::defR);
  EXPECT_EQ(a->buffWatch->refCount, 2);
  // Moving the view must give back its reference to a, from 2 to 1, and take one on b, from 1 to
  // 2. A missed release would keep a's block alive for as long as v exists.
  v.reassign(*b, RangeFull::defR, Range(1, 1, 1));
  EXPECT_EQ(a->buffWatch->refCount, 1);
  EXPECT_EQ(b->buffWatch->refCount, 2);
  expectShows(v, *b, {0, 1}, {1});
  v.dealloc(false);
  EXPECT_FALSE(v.isMask());
  EXPECT_EQ(b->buffWatch->refCount, 1);
}

// -------------------------------------------------------- matrix views

struct MatViewCase
{
  const char* name;
  Range rngR;
  Range rngC;
  // Expected layout, block or index.
  unsigned char maskStat;
  // Expected positions in the source, in the order in which the view shows them; the list lengths
  // are also the expected dimensions.
  std::vector<int> rowPos;
  std::vector<int> colPos;
};

TEST(MatrixViewOfMatrix, LayoutAndElementsFollowTheRanges)
{
  auto src = owner(10, 8);
  // A block view needs contiguous rows and a positive column step, because buff and ld can express
  // nothing else. A row step of 2, a negative column step or a list therefore gives an index view.
  // An end of -1 leaves the range open, so Range(9, -1, 1) on 10 rows closes to row 9 alone.
  const MatViewCase cases[] = {
    {"flat rows, positive column step",
     Range(2, 5, 1),
     Range(1, 5, 2),
     Mat::statMaskBlock,
     {2, 3, 4, 5},
     {1, 3, 5}},
    {"linear rows",
     Range(0, 4, 2),
     RangeFull::defR,
     Mat::statMaskIndex,
     {0, 2, 4},
     {0, 1, 2, 3, 4, 5, 6, 7}},
    {"negative column step",
     Range(9, -1, 1),
     Range(5, 1, -2),
     Mat::statMaskIndex,
     {9},
     {5, 3, 1}},
    {"index lists",
     listRange({7, 1, 3}),
     listRange({6, 0}),
     Mat::statMaskIndex,
     {7, 1, 3},
     {6, 0}},
  };
  for (const MatViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mat v;
    v.reassign(*src, c.rngR, c.rngC);
    EXPECT_EQ(v.maskStat, c.maskStat);
    EXPECT_EQ(v.getBaseObj(), src.get());
    expectShows(v, *src, c.rowPos, c.colPos);
  }
}

TEST(MatrixViewOfMatrix, BlockViewFoldsColumnStepIntoLd)
{
  auto src = owner(10, 8);
  Mat v;
  v.reassign(*src, Range(2, 5, 1), Range(1, 5, 2));
  // The first element shown is (2, 1), which lies at offset 2 + 1 * 10 = 12 in an owner with 10
  // rows. The column step 2 doubles the stride to 20, so view element (1, 2) is at 12 + 1 + 2 * 20
  // = 53, which is owner element 3 + 5 * 10.
  EXPECT_EQ(v.buff, src->buff + 2 + 1 * 10);
  EXPECT_EQ(v.ld, 20);
  EXPECT_EQ(v.get(1, 2), src->get(3, 5));
  EXPECT_FALSE(v.isFlat());
  EXPECT_EQ(src->buffWatch->refCount, 2);
  // Writing through the view changes the owner, as both use the same memory.
  v.set(1, 2, -7.0);
  EXPECT_EQ(src->get(3, 5), -7.0);
  Mat r;
  r.reassign(*src, Range(0, 4, 2), RangeFull::defR);
  EXPECT_EQ(listOf(r.rowIndex), (std::vector<int>{0, 2, 4}));
  Mat c;
  c.reassign(*src, RangeFull::defR, Range(5, 1, -2));
  EXPECT_EQ(listOf(c.colIndex), (std::vector<int>{5, 3, 1}));
}

TEST(MatrixViewOfMatrix, ViewsOfIndexViewsComposePositions)
{
  auto src = owner(10, 8);
  Mat base;
  // The base shows rows 0, 2, 4 and columns 7, 2, 5, 0 of the owner, so positions given to a view
  // of it must be looked up in these lists.
  base.reassign(*src, Range(0, 4, 2), listRange({7, 2, 5, 0}));
  Mat sub;
  // Rows 1 to 2 of the base are owner rows 2 and 4; base columns 1 and 3 are owner columns 2 and
  // 0.
  sub.reassign(base, Range(1, 2, 1), Range(1, 3, 2));
  EXPECT_EQ(listOf(sub.rowIndex), (std::vector<int>{2, 4}));
  expectShows(sub, *src, {2, 4}, {2, 0});
  // Full ranges select the base's lists unchanged, so the pointers are compared: the lists are
  // shared, not built again.
  Mat all;
  all.reassign(base, RangeFull::defR, RangeFull::defR);
  EXPECT_EQ(all.rowIndex.rep, base.rowIndex.rep);
  EXPECT_EQ(all.colIndex.rep, base.colIndex.rep);
  // The root is the owner, not the intermediate view.
  EXPECT_EQ(sub.getBaseObj(), src.get());

  // Column positions of an index view without a column list fold or list.
  Mat rowsOnly;
  rowsOnly.reassign(*src, listRange({3, 1}), RangeFull::defR);
  Mat folded;
  // With no column list in the source, the step 3 can go into the stride: 3 * 10 = 30. The row
  // list stays in use beside it.
  folded.reassign(rowsOnly, RangeFull::defR, Range(1, 7, 3));
  EXPECT_EQ(folded.colIndex.rep, nullptr);
  EXPECT_EQ(folded.ld, 30);
  expectShows(folded, *src, {3, 1}, {1, 4, 7});
  Mat listed;
  // A step of -3 cannot be folded into ld, so the columns 6, 3, 0 need a list of their own.
  listed.reassign(rowsOnly, Range(1, 1, 1), Range(6, 0, -3));
  EXPECT_EQ(listOf(listed.colIndex), (std::vector<int>{6, 3, 0}));
  expectShows(listed, *src, {1}, {6, 3, 0});
}

TEST(MatrixViewOfMatrix, ViewOfItselfIsSupported)
{
  auto src = owner(4, 3);
  Mat v;
  v.reassign(*src, Range(0, 2, 2), RangeFull::defR);
  // Source and target are the same object, so the old positions must be used before they are
  // overwritten. Row 1 of the old view is owner row 2. The final count of 2 shows that the old
  // reference was neither leaked nor dropped twice.
  v.reassign(v, Range(1, 1, 1), Range(1, 2, 1));
  expectShows(v, *src, {2}, {1, 2});
  EXPECT_EQ(src->buffWatch->refCount, 2);
}

TEST(MatrixViewOfMatrix, Failures)
{
  auto src = owner(3, 4);
  Mat v;
  // Row 3 does not exist in a source with rows 0 to 2, and likewise column 4 in the next call,
  // where the columns are 0 to 3.
  EXPECT_THROW(v.reassign(*src, Range(0, 3, 1), RangeFull::defR),
               OutOfRangeException);
  EXPECT_THROW(v.reassign(*src, RangeFull::defR, listRange({4})),
               OutOfRangeException);
  EXPECT_TRUE(
    startsWith(messageOf<InvalidParameterException>([&] {
                 // A repeated position would let two view elements alias one source element, so
                 // the mapping must be one-to-one.
                 v.reassign(*src, listRange({1, 1}), RangeFull::defR);
               }),
               "Ranges must be 1-1"));
  EXPECT_FALSE(v.isMask());

  Mat stale;
  // This view is made while the source has 4 columns. Shrinking to 3 invalidates it, and using it
  // as the source of another view must fail just as reading it would.
  stale.reassign(*src, RangeFull::defR, RangeFull::defR);
  src->shrink(3, 3);
  EXPECT_TRUE(startsWith(messageOf<MaskObjectException>([&] {
                           v.reassign(stale, RangeFull::defR, RangeFull::defR);
                         }),
                         "Parent object of mask has changed size"));

  // A source without columns leaves this released and empty.
  v.reassign(*src, RangeFull::defR, RangeFull::defR);
  // A default-constructed matrix has no columns; viewing it is no error but ends the view that v
  // held.
  Mat none;
  v.reassign(none, RangeFull::defR, RangeFull::defR);
  EXPECT_EQ(v.rows, 0);
  EXPECT_FALSE(v.isMask());
  EXPECT_EQ(src->buffWatch->refCount, 2); // only 'stale' still holds it
}

TEST(MatrixViewOfMatrix, RootedViewsGoStaleRootlessOnesDoNot)
{
  auto src = owner(3, 3);
  Mat v;
  v.reassign(*src, Range(0, 1, 1), Range(0, 1, 1));
  // A column view has no base object. It holds the block by reference count alone, so it has no
  // parent whose size could be compared, unlike v.
  Handle<Vec> col(src->subrvalInt(RangeFull::defR, 1));
  src->shrink(3, 2);
  EXPECT_TRUE(startsWith(messageOf<MaskObjectException>([&] { v.get(0, 0); }),
                         "Parent object of mask has changed size (file: "));
  EXPECT_NO_THROW((*col)[0]);
  // Destroying the owner changes v's complaint from size to buffer association, while col's own
  // reference keeps the numbers readable.
  src.reset();
  EXPECT_TRUE(
    startsWith(messageOf<MaskObjectException>([&] { v.get(0, 0); }),
               "Parent object of mask has changed buffer association"));
  // The rootless view still holds the block it was made on.
  EXPECT_EQ((*col)[2], val(2, 1));
}

// -------------------------------------------------------- raw memory

TEST(MatrixViewOfRawMemory, HostArrayThroughRanges)
{
  // The data are column-major with 5 rows, so element (i, j) has the value i + 5 * j, and the
  // expected values below can be read as positions.
  std::vector<double> data(20);
  for (int k = 0; k < 20; ++k)
    data[k] = k;
  mxArray* arr = standin::makeDouble(5, 4, data);
  const double* p = mxGetPr(arr);
  Mat block;
  // The open row range closes at the stride: with 5 rows it gives rows 1 to 4. Columns 1 and 3
  // make the stride 2 * 5 = 10.
  block.reassign(p, 5, Range(1, -1, 1), Range(1, 3, 2), nullptr);
  EXPECT_EQ(block.maskStat, Mat::statMaskBlock);
  EXPECT_EQ(block.rows, 4);
  EXPECT_EQ(block.ld, 10);
  EXPECT_EQ(block.getBaseObj(), nullptr);
  // No watcher is passed, so nothing counts this reference. The host array must outlive the use of
  // the views, which is why it is destroyed only at the end.
  EXPECT_EQ(block.buffWatch, nullptr);
  // View element (3, 1) is row 4, column 3 of the array, thus 4 + 3 * 5 = 19.
  EXPECT_EQ(block.get(3, 1), 4 + 3 * 5);
  block.set(0, 0, -1.0);
  EXPECT_EQ(mxGetPr(arr)[1 + 5], -1.0);

  Mat index;
  // Rows 4, 2, 0 and columns 3, 0: element (1, 0) is row 2, column 3, or 17, and element (2, 1) is
  // the very first number.
  index.reassign(p, 5, Range(4, 0, -2), listRange({3, 0}), nullptr);
  EXPECT_EQ(index.maskStat, Mat::statMaskIndex);
  EXPECT_EQ(index.get(1, 0), 2 + 3 * 5);
  EXPECT_EQ(index.get(2, 1), 0);

  Mat whole;
  // The integers are rows, columns and stride; the view is flat because the stride equals the
  // number of rows.
  whole.reassign(p, 5, 4, 5, nullptr);
  EXPECT_TRUE(whole.isFlat());
  EXPECT_EQ(whole.get(4, 3), 19);
  mxDestroyArray(arr);
}

TEST(MatrixViewOfRawMemory, Failures)
{
  double raw[12] = {};
  // In order: no rows, no columns, a stride of 2 that is too short for 3 rows, and a null pointer.
  const std::function<void(Mat&)> badBlocks[] = {
    [&](Mat& v) { v.reassign(raw, 0, 2, 2, nullptr); },
    [&](Mat& v) { v.reassign(raw, 2, 0, 2, nullptr); },
    [&](Mat& v) { v.reassign(raw, 3, 2, 2, nullptr); },
    [&](Mat& v) { v.reassign(nullptr, 2, 2, 2, nullptr); },
  };
  for (const auto& f : badBlocks) {
    Mat v;
    EXPECT_THROW(f(v), InvalidParameterException);
  }

  struct Case
  {
    const char* text;
    std::function<void(Mat&)> op;
  };
  // A bare pointer does not tell how many columns there are, so an open column range cannot be
  // closed. Rows are bounded by the stride: a stride of 0 cannot close an open row range, and row
  // 3 does not fit into a stride of 3.
  const Case cases[] = {
    {"'rngC' must not be open",
     [&](Mat& v) {
       v.reassign(raw, 3, Range(0, 2, 1), RangeFull::defR, nullptr);
     }},
    {"'strid','rngR' not compatible",
     [&](Mat& v) {
       v.reassign(raw, 0, RangeFull::defR, Range(0, 1, 1), nullptr);
     }},
    {"'strid','rngR' not compatible",
     [&](Mat& v) {
       v.reassign(raw, 3, Range(1, 3, 1), Range(0, 1, 1), nullptr);
     }},
    {"Ranges must be 1-1",
     [&](Mat& v) {
       v.reassign(raw, 3, RangeFull::defR, listRange({1, 1}), nullptr);
     }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Mat v;
    EXPECT_TRUE(startsWith(
      messageOf<InvalidParameterException>([&] { c.op(v); }), c.text));
    EXPECT_FALSE(v.isMask());
  }
}

TEST(MatrixViewOfArrayHandle, SharesTheBlockAndClosesOpenColumns)
{
  ArrayHandle<double> a(12);
  for (int k = 0; k < 12; ++k)
    a[k] = k;
  Mat v;
  // The array knows its size, so here open columns can be closed: 12 elements with stride 3 make 4
  // columns, and Range(1, -1, 1) becomes columns 1 to 3.
  v.reassign(a, 3, Range(1, 2, 1), Range(1, -1, 1));
  EXPECT_EQ(v.rows, 2);
  EXPECT_EQ(v.cols, 3);
  EXPECT_EQ(v.get(1, 2), 2 + 3 * 3);
  EXPECT_EQ(a.watcher->refCount, 2);
  Mat b;
  // With stride 4 the element (1, 2) lies at 1 + 2 * 4 = 9. Each view adds one reference to the
  // one held by a.
  b.reassign(a, 2, 3, 4);
  EXPECT_EQ(b.get(1, 2), 9);
  EXPECT_EQ(a.watcher->refCount, 3);
  // Gives up the array's own reference while two views still hold theirs.
  a.deassoc();
  // The views keep the block; without a root they are never stale.
  EXPECT_EQ(v.get(0, 0), 4);
  EXPECT_EQ(b.get(0, 1), 4);
}

TEST(MatrixViewOfArrayHandle, Failures)
{
  ArrayHandle<double> a(10);
  struct Case
  {
    const char* text;
    std::function<void(Mat&)> op;
  };
  // With 10 elements, stride 3 leaves a remainder, so open columns have no end. Stride 5 gives 2
  // columns, so starting at column 2 is out of range and columns 0 to 2 would need 15 elements.
  // Three columns of 4 rows with stride 4 would need 12.
  const Case cases[] = {
    {"'strid','rngR' not compatible",
     [&](Mat& v) { v.reassign(a, 0, RangeFull::defR, RangeFull::defR); }},
    {"'rngC' is open",
     [&](Mat& v) { v.reassign(a, 3, RangeFull::defR, RangeFull::defR); }},
    {"rngC",
     [&](Mat& v) { v.reassign(a, 5, RangeFull::defR, Range(2, -1, 1)); }},
    // Views reaching beyond the array are refused.
    {"InvalidParameterException: unspecified",
     [&](Mat& v) { v.reassign(a, 5, RangeFull::defR, Range(0, 2, 1)); }},
    {"InvalidParameterException: unspecified",
     [&](Mat& v) { v.reassign(a, 4, 3, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Mat v;
    EXPECT_TRUE(startsWith(
      messageOf<InvalidParameterException>([&] { c.op(v); }), c.text));
    // Checked while v is still alive, so a reference kept by a failed call would show up as 2.
    EXPECT_EQ(a.watcher->refCount, 1);
  }
}

// --------------------------------------------------- vector as matrix

struct VecViewCase
{
  const char* name;
  Range rng; // of a length-10 owner holding 0, 1, ..., 9
  bool asColumn;
  unsigned char maskStat;
  // Expected stride, also for index views, where it covers the span of positions used.
  int ld;
  std::vector<int> positions; // rowIndex or colIndex, empty: none
  int buffOffset;             // of the view's buff in the owner
};

TEST(MatrixViewOfVector, ColumnsAndRowsOfEveryVectorLayout)
{
  Vec own(10);
  for (int k = 0; k < 10; ++k)
    own[k] = k;
  // A row can turn a positive vector step into ld, so step 3 stays a block. A column cannot, as
  // its elements must be adjacent, so step 3 needs the list 0, 3, 6 with a span of 6 + 1 = 7. For
  // a negative step, buff points at the lowest element and the list counts from there: 4, 2, 0
  // from offset 0, with span 5. An index column likewise spans its largest position plus one, 8 +
  // 1 = 9.
  const VecViewCase cases[] = {
    {"contiguous column", Range(2, 5, 1), true, Mat::statMaskBlock, 4, {}, 2},
    {"contiguous row", Range(2, 5, 1), false, Mat::statMaskBlock, 1, {}, 2},
    {"step -2 column",
     Range(4, 0, -2),
     true,
     Mat::statMaskIndex,
     5,
     {4, 2, 0},
     0},
    {"step -2 row",
     Range(4, 0, -2),
     false,
     Mat::statMaskIndex,
     1,
     {4, 2, 0},
     0},
    {"step 3 row", Range(0, 6, 3), false, Mat::statMaskBlock, 3, {}, 0},
    {"step 3 column",
     Range(1, 7, 3),
     true,
     Mat::statMaskIndex,
     7,
     {0, 3, 6},
     1},
    {"index column",
     listRange({8, 1, 5}),
     true,
     Mat::statMaskIndex,
     9,
     {8, 1, 5},
     0},
    {"index row",
     listRange({8, 1, 5}),
     false,
     Mat::statMaskIndex,
     1,
     {8, 1, 5},
     0},
  };
  for (const VecViewCase& c : cases) {
    SCOPED_TRACE(c.name);
    Vec vec;
    vec.reassign(own, c.rng);
    Mat m;
    m.reassign(vec, c.asColumn);
    EXPECT_EQ(m.maskStat, c.maskStat);
    EXPECT_EQ(m.ld, c.ld);
    EXPECT_EQ(m.buff, own.buff + c.buffOffset);
    // The list is expected on the side along which the vector runs.
    const ArrayHandle<int>& list = c.asColumn ? m.rowIndex : m.colIndex;
    EXPECT_EQ(listOf(list), c.positions);
    EXPECT_EQ(m.rows, c.asColumn ? vec.n : 1);
    EXPECT_EQ(m.cols, c.asColumn ? 1 : vec.n);
    for (int k = 0; k < vec.n; ++k)
      EXPECT_EQ(c.asColumn ? m.get(k, 0) : m.get(0, k), vec[k]);
    // The root is the owning vector, not the vector view in between.
    EXPECT_EQ(m.getBaseObj(), &own);
  }
}

TEST(MatrixViewOfVector, IndexListIsSharedAndEmptyVectorReleases)
{
  Vec own(6);
  Vec vec;
  vec.reassign(own, listRange({5, 0}));
  Mat m;
  m.reassign(vec, true);
  // The position list is shared by pointer, so matrix row 0 is element 5 of the owner, as the
  // write below confirms.
  EXPECT_EQ(m.rowIndex.rep, vec.index.rep);
  m.set(0, 0, 3.5);
  EXPECT_EQ(own[5], 3.5);
  Vec empty;
  m.reassign(empty, false);
  EXPECT_FALSE(m.isMask());
  EXPECT_EQ(m.rows, 0);
  EXPECT_EQ(own.buffWatch->refCount, 2); // the vector view's reference
}

// ------------------------------------------ column, row, diagonal views

TEST(MatrixLineViews, ColumnAndRowViewsWriteThrough)
{
  auto src = owner(4, 5);
  // Rows 1 and 3 of column 2, written through the same block: the watcher is shared although there
  // is no base object.
  Handle<Vec> col(src->subrvalInt(Range(1, 3, 2), 2));
  EXPECT_EQ(elems(*col), (std::vector<double>{val(1, 2), val(3, 2)}));
  EXPECT_EQ(col->getBaseObj(), nullptr);
  EXPECT_EQ(col->buffWatch, src->buffWatch);
  Handle<Vec> row(src->subrvalInt(2, Range(4, 0, -2)));
  EXPECT_EQ(elems(*row),
            (std::vector<double>{val(2, 4), val(2, 2), val(2, 0)}));
  // Neighbours in a row are ld = 4 apart, and the column step is -2, giving -8.
  EXPECT_EQ(row->step, -8);
  Handle<Vec> listed(src->subrvalInt(3, listRange({1, 4})));
  EXPECT_EQ(elems(*listed), (std::vector<double>{val(3, 1), val(3, 4)}));
  (*row)[1] = -1.0;
  EXPECT_EQ(src->get(2, 2), -1.0);
  // One reference for the owner and one for each of the three line views.
  EXPECT_EQ(src->buffWatch->refCount, 4);

  // A row of a one-row matrix with ld 1 is contiguous.
  Vec own(3);
  Mat asRow;
  asRow.reassign(own, false);
  // Along a row the step equals ld, which is 1 here, so the result counts as flat.
  Handle<Vec> flatRow(asRow.subrvalInt(0, RangeFull::defR));
  EXPECT_TRUE(flatRow->isFlat());
  EXPECT_EQ(flatRow->n, 3);
}

TEST(MatrixLineViews, ViewsOfIndexViewsGoThroughThePositions)
{
  auto src = owner(6, 5);
  Mat v;
  v.reassign(*src, listRange({5, 2, 0}), listRange({4, 1}));
  // Column 0 of v is owner column 4, and rows 1 and 2 of v are owner rows 2 and 0.
  Handle<Vec> col(v.subrvalInt(Range(1, 2, 1), 0));
  EXPECT_EQ(elems(*col), (std::vector<double>{val(2, 4), val(0, 4)}));
  Handle<Vec> full(v.subrvalInt(RangeFull::defR, 1));
  // An unrestricted column can reuse the view's row list as it is.
  EXPECT_EQ(full->index.rep, v.rowIndex.rep);
  EXPECT_EQ(elems(*full),
            (std::vector<double>{val(5, 1), val(2, 1), val(0, 1)}));
  Handle<Vec> row(v.subrvalInt(0, RangeFull::defR));
  EXPECT_EQ(elems(*row), (std::vector<double>{val(5, 4), val(5, 1)}));
  (*row)[1] = -2.0;
  EXPECT_EQ(src->get(5, 1), -2.0);
}

TEST(MatrixLineViews, Failures)
{
  auto src = owner(3, 4);
  struct Case
  {
    // The whole message before the file part, since the check appends the line break itself.
    const char* text;
    // Deletes the result so that a call that unexpectedly succeeds does not leak a view.
    std::function<void()> op;
    bool outOfRange;
  };
  // Diagonal 1 of a 3 x 4 matrix has 3 elements, so position 3 is outside it. Diagonals 4 and -3
  // start beyond the last column and the last row, which is reported as a bad parameter and not as
  // a range error.
  const Case cases[] = {
    {"rngC", [&] { delete src->subrvalInt(RangeFull::defR, 4); }, true},
    {"rngC", [&] { delete src->subrvalInt(RangeFull::defR, -1); }, true},
    {"rngR", [&] { delete src->subrvalInt(Range(1, 3, 1), 0); }, true},
    {"rngR", [&] { delete src->subrvalInt(3, RangeFull::defR); }, true},
    {"rngC", [&] { delete src->subrvalInt(0, Range(2, 4, 1)); }, true},
    {"Ranges must be 1-1",
     [&] {
       delete src->subrvalInt(listRange({0, 0}), 1);
     },
     false},
    {"Ranges must be 1-1",
     [&] {
       delete src->subrvalInt(1, listRange({2, 2}));
     },
     false},
    {"rng", [&] { delete src->diagInt(1, Range(0, 3, 1)); }, true},
    {"Diagonal empty", [&] { delete src->diagInt(4, RangeFull::defR); },
     false},
    {"Diagonal empty", [&] { delete src->diagInt(-3, RangeFull::defR); },
     false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = c.outOfRange
                               ? messageOf<OutOfRangeException>(c.op)
                               : messageOf<InvalidParameterException>(c.op);
    EXPECT_TRUE(startsWith(text, std::string(c.text) + "\nFile: "));
  }
  // None of the refused calls may leave a reference behind.
  EXPECT_EQ(src->buffWatch->refCount, 1);
}

struct DiagCase
{
  int m, n, k;
  Range rng;
  bool indexView; // through a row-reversing index view of the owner
  std::vector<std::pair<int, int>> elements; // of the (viewed) matrix
};

TEST(MatrixLineViews, DiagonalsAboveAndBelow)
{
  // Element t of diagonal k is (t, t + k) for k >= 0 and (t - k, t) for k < 0; the range then
  // picks among these t. For 3 x 4 and k = -1 this gives (1, 0) and (2, 1).
  const DiagCase cases[] = {
    {3, 4, 1, RangeFull::defR, false, {{0, 1}, {1, 2}, {2, 3}}},
    {3, 4, -1, RangeFull::defR, false, {{1, 0}, {2, 1}}},
    {3, 4, 0, Range(2, 0, -2), false, {{2, 2}, {0, 0}}},
    {4, 3, 0, listRange({2, 0}), false, {{2, 2}, {0, 0}}},
    {3, 3, 0, Range(1, 2, 1), true, {{1, 1}, {2, 2}}},
    {3, 3, -1, listRange({1}), true, {{2, 1}}},
  };
  for (const DiagCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << "x" << c.n << " k=" << c.k);
    auto src = owner(c.m, c.n);
    Mat v;
    // Expectations are read through the matrix whose diagonal is taken. In a row-reversed 3 x 3
    // view, (1, 1) and (2, 2) are owner elements (1, 1) and (0, 2), so the line climbs in the
    // owner's memory.
    const Mat* mat = src.get();
    if (c.indexView) {
      std::vector<int> rev;
      for (int i = c.m - 1; i >= 0; --i)
        rev.push_back(i);
      v.reassign(*src, listRange(rev), RangeFull::defR);
      mat = &v;
    }
    Handle<Vec> d(mat->diagInt(c.k, c.rng));
    // Asserted first, because the loop indexes the expected elements by d->n.
    ASSERT_EQ(d->n, static_cast<int>(c.elements.size()));
    for (int t = 0; t < d->n; ++t)
      EXPECT_EQ((*d)[t], mat->get(c.elements[t].first, c.elements[t].second));
    (*d)[0] = -9.0;
    EXPECT_EQ(mat->get(c.elements[0].first, c.elements[0].second), -9.0);
  }
}

// A class whose factories answer with their own kinds.
class TaggedVec : public Vec
{};
class TaggedMat : public Mat
{
public:
  // Called by the base class when it needs a matrix for a sub-view, so views of a TaggedMat are
  // TaggedMat too.
  Mat* newEmpty() const override { return new TaggedMat(); }
  Vec* newEmptyVector() const override { return new TaggedVec(); }
};

TEST(MatrixSubViews, AreMadeThroughTheFactories)
{
  TaggedMat m;
  m.fill(3, 3, 1.0);
  const Handle<Mat> views[] = {
    Handle<Mat>(m.subrvalInt(Range(0, 1, 1), RangeFull::defR)),
    Handle<Mat>(m.sublvalInt(Range(0, 1, 1), Range(1, 2, 1))),
  };
  for (const Handle<Mat>& v : views) {
    // Tests the dynamic type: a view built directly as the base class would give null here.
    EXPECT_NE(dynamic_cast<TaggedMat*>(v.p()), nullptr);
    EXPECT_EQ(v->getBaseObj(), &m);
  }
  const Handle<Vec> lines[] = {
    Handle<Vec>(m.subrvalInt(RangeFull::defR, 0)),
    Handle<Vec>(m.subrvalInt(1, RangeFull::defR)),
    Handle<Vec>(m.sublvalInt(RangeFull::defR, 2)),
    Handle<Vec>(m.sublvalInt(2, RangeFull::defR)),
    Handle<Vec>(m.diagInt(0, RangeFull::defR)),
  };
  for (const Handle<Vec>& v : lines) {
    EXPECT_NE(dynamic_cast<TaggedVec*>(v.p()), nullptr);
    EXPECT_EQ(v->n, 3);
    EXPECT_EQ(v->getBaseObj(), nullptr);
  }
}

// ------------------------------------------------------ views to write

TEST(MatrixWriteViews, OwnersGrowSoThatTheRangesFit)
{
  auto a = owner(5, 2);
  // Column 3 is missing, so the owner grows from 2 to 4 columns; the rows stay at 5 although the
  // range stops at row 2. Old elements keep their places and new ones are 0.
  Handle<Mat> v(a->sublvalInt(Range(0, 2, 1), Range(0, 3, 1)));
  EXPECT_EQ(a->rows, 5);
  EXPECT_EQ(a->cols, 4);
  EXPECT_EQ(a->get(4, 1), val(4, 1));
  EXPECT_EQ(a->get(4, 3), 0.0);
  EXPECT_EQ(v->getBaseObj(), a.get());
  v->set(2, 3, 8.0);
  EXPECT_EQ(a->get(2, 3), 8.0);

  // An open range that starts beyond the last row grows the owner just far enough to contain its
  // start: row 6 needs 7 rows, and the view has one element.
  Handle<Vec> col(a->sublvalInt(Range(6, -1, 1), 5));
  EXPECT_EQ(a->rows, 7);
  EXPECT_EQ(a->cols, 6);
  EXPECT_EQ(col->n, 1);
  (*col)[0] = 4.0;
  EXPECT_EQ(a->get(6, 5), 4.0);
  // Row 7 and the largest listed column, 6, decide the new size of 8 x 7.
  Handle<Vec> row(a->sublvalInt(7, listRange({0, 6})));
  EXPECT_EQ(a->rows, 8);
  EXPECT_EQ(a->cols, 7);
  EXPECT_EQ(row->n, 2);
  // Fitting ranges change nothing.
  const int ts = a->getTS();
  Handle<Vec> fits(a->sublvalInt(1, RangeFull::defR));
  // An unchanged stamp proves that no resize took place.
  EXPECT_EQ(a->getTS(), ts);
  EXPECT_EQ(fits->n, 7);
}

TEST(MatrixWriteViews, ViewsCannotGrowAndBadIndicesFail)
{
  auto a = owner(3, 3);
  Mat v;
  v.reassign(*a, Range(0, 1, 1), Range(0, 1, 1));
  // Row 2 would require growth, and a view cannot enlarge storage it does not own. The call below
  // fits and is allowed.
  EXPECT_THROW(delete v.sublvalInt(Range(0, 2, 1), RangeFull::defR),
               MaskObjectException);
  EXPECT_NO_THROW(delete v.sublvalInt(Range(0, 1, 1), 1));
  // Only indices past the end cause growth; negative ones are errors.
  EXPECT_TRUE(startsWith(messageOf<OutOfRangeException>(
                           [&] { delete a->sublvalInt(RangeFull::defR, -1); }),
                         "rngC\nFile: "));
  EXPECT_TRUE(startsWith(messageOf<OutOfRangeException>(
                           [&] { delete a->sublvalInt(-1, RangeFull::defR); }),
                         "rngR\nFile: "));
  EXPECT_THROW(delete a->sublvalInt(listRange({1, 1}), 0),
               InvalidParameterException);
  // The range with a repeated row was refused too, and the owner keeps its size.
  EXPECT_EQ(a->rows, 3);
  EXPECT_EQ(a->cols, 3);
}

// ---------------------------------------------------- flat, BLAS access

TEST(MatrixFlatBuff, SharesWhenFlatElsePacks)
{
  auto a = owner(3, 4);
  ArrayHandle<double> shared = a->getFlatBuff();
  // A flat matrix hands out its own buffer with one more reference, so writes to the handle would
  // reach the matrix.
  EXPECT_EQ(shared.rep, a->buff);
  EXPECT_EQ(shared.size, 12);
  EXPECT_EQ(a->buffWatch->refCount, 2);

  Mat block;
  block.reassign(*a, Range(1, 2, 1), Range(1, 3, 2));
  Mat index;
  index.reassign(*a, listRange({2, 0}), Range(3, 1, -2));
  for (const Mat* v : {&block, &index}) {
    ArrayHandle<double> packed = v->getFlatBuff();
    ASSERT_EQ(packed.size, 4);
    // A separate watcher shows that the packed data are a copy, here 2 x 2 in column order without
    // gaps.
    EXPECT_NE(packed.watcher, a->buffWatch);
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i)
        EXPECT_EQ(packed[i + 2 * j], v->get(i, j));
  }
  Mat empty;
  EXPECT_EQ(empty.getFlatBuff().rep, nullptr);
}

TEST(MatrixLinMat, OwnersAndBlockViewsShareTheirStorage)
{
  auto a = owner(4, 3);
  Mat block;
  block.reassign(*a, Range(1, 2, 1), Range(0, 2, 2));
  for (const Mat* m :
       {static_cast<const Mat*>(a.get()), static_cast<const Mat*>(&block)}) {
    BaseLinMat<double> lm;
    m->getLinMat(lm, true, MatStrct::upper);
    EXPECT_EQ(lm.buff.rep, m->buff);
    // The last column counts only its rows, not a full stride: the block has (2 - 1) * 8 + 2 = 10
    // elements and the owner 2 * 4 + 4 = 12.
    EXPECT_EQ(lm.buff.size, (m->cols - 1) * m->ld + m->rows);
    EXPECT_EQ(lm.ld, m->ld);
    EXPECT_EQ(lm.rows, m->rows);
    EXPECT_EQ(lm.cols, m->cols);
    // There is no target even though write-back was requested, because a kernel already writes
    // into the matrix itself.
    EXPECT_EQ(lm.target, nullptr);
    EXPECT_EQ(lm.strpatt, MatStrct::upper);
  }
  EXPECT_EQ(block.ld, 8);
}

TEST(MatrixLinMat, WriteBackOfIndexViewCoversOnlyThePattern)
{
  auto a = owner(4, 4);
  Mat v;
  v.reassign(*a, listRange({3, 1, 0}), listRange({0, 2, 3}));
  {
    // The inner scope matters: the destructor of lm performs the write-back, so the checks on a
    // must come after the closing brace.
    BaseLinMat<double> lm;
    v.getLinMat(lm, true, MatStrct::upper);
    // An index view is packed into a 3 x 3 copy, and the view is remembered as the place to write
    // to.
    EXPECT_EQ(lm.ld, 3);
    EXPECT_EQ(lm.buff.size, 9);
    EXPECT_EQ(lm.target, &v);
    for (int k = 0; k < 9; ++k)
      lm.buff[k] = -1.0 - k;
  }
  // Only i <= j may have changed. Copy element 3 is (0, 1) and puts -4 into a(3, 2), while element
  // 1 is (1, 0), below the diagonal, so a(1, 0) keeps its value.
  const int rowPos[] = {3, 1, 0};
  const int colPos[] = {0, 2, 3};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(a->get(rowPos[i], colPos[j]),
                i <= j ? -1.0 - (i + 3 * j) : val(rowPos[i], colPos[j]))
        << i << "," << j;

  // Without write-back the copy is a scratch copy.
  {
    BaseLinMat<double> lm;
    v.getLinMat(lm, false, MatStrct::upper);
    EXPECT_EQ(lm.target, nullptr);
    lm.buff[1] = 55.0;
  }
  EXPECT_NE(a->get(1, 0), 55.0);
}

TEST(MatrixLinMat, WriteBackAlsoWhenAnExceptionPasses)
{
  auto a = owner(3, 2);
  Mat v;
  v.reassign(*a, Range(0, 2, 2), RangeFull::defR);
  try {
    // Declared inside the try block so that unwinding destroys it, and thereby writes back, before
    // the handler runs. Element 3 of the 2 x 2 copy is (1, 1), which is a(2, 1).
    BaseLinMat<double> lm;
    v.getLinMat(lm, true, MatStrct::normal);
    lm.buff[3] = 42.0;
    throw NumericalException("kernel failed");
  } catch (const NumericalException&) {
  }
  EXPECT_EQ(a->get(2, 1), 42.0);
}

TEST(MatrixLinMat, FailedWriteBackIsReportedOrRaised)
{
  auto a = owner(3, 3);
  Mat v;
  v.reassign(*a, listRange({0, 2}), RangeFull::defR);
  (void)standin::takeOutput();
  {
    // Here the write-back happens in the destructor, which reports a failure as host output
    // instead of throwing. Output from before was discarded, so the text below comes from this
    // record.
    BaseLinMat<double> lm;
    v.getLinMat(lm, true, MatStrct::normal);
    a->expand(4, 4); // the view is stale now
  }
  EXPECT_TRUE(startsWith(standin::takeOutput(),
                         "ERROR (BaseLinMat): write-back into target failed: "
                         "Parent object of mask has changed buffer "
                         "association"));
  Mat w;
  // A new view is needed, since expand replaced the buffer under the previous one.
  w.reassign(*a, listRange({0, 2}), RangeFull::defR);
  BaseLinMat<double> lm;
  w.getLinMat(lm, true, MatStrct::normal);
  a->expand(5, 5);
  // An explicit writeBack lets the exception through. The target is cleared even so, so the
  // destructor has nothing left to retry.
  EXPECT_THROW(lm.writeBack(), MaskObjectException);
  EXPECT_EQ(lm.target, nullptr);
}

TEST(MatrixLinMat, Failures)
{
  Mat empty;
  BaseLinMat<double> lm;
  EXPECT_TRUE(startsWith(messageOf<WrongDimensionException>([&] {
                           empty.getLinMat(lm, false, MatStrct::normal);
                         }),
                         "Matrix must not be empty\nFile: "));
  auto a = owner(3, 3);
  Mat v;
  v.reassign(*a, listRange({0, 2}), RangeFull::defR);
  // Unknown patterns are rejected with a bare message, hence the comparison for equality.
  EXPECT_EQ(messageOf<InvalidParameterException>(
              [&] { v.getLinMat(lm, true, 5); }),
            "'strpatt'");
  // The view is 2 x 3, and a triangular pattern needs a square matrix.
  EXPECT_TRUE(startsWith(messageOf<InvalidParameterException>(
                           [&] { v.getLinMat(lm, true, MatStrct::lower); }),
                         "Matrix must be square for this 'strpatt'\nFile: "));
  // Read-only records do not look at the pattern.
  EXPECT_NO_THROW(v.getLinMat(lm, false, MatStrct::lower));
  EXPECT_EQ(lm.target, nullptr);
}

// ------------------------------------------------------------ take-over

TEST(MatrixConvertWrapped, TakesTheWholeStateAndDeletesTheSource)
{
  auto a = owner(5, 4);
  Mat* heap = new Mat();
  heap->reassign(*a, listRange({4, 1}), Range(3, 1, -1));
  heap->defFill = 2.5;
  heap->buffIncr = 3;
  // Address and count are kept for later, as heap must not be used once the conversion has deleted
  // it.
  const int* rowList = heap->rowIndex.rep;
  const int refs = a->buffWatch->refCount;
  BaseMatWrapper<double> w(heap);
  Mat m;
  m.convertWrapped(w);
  EXPECT_EQ(w.mat, nullptr);
  // An unchanged count shows that the reference moved to m: a copy that left the source alive
  // would add one.
  EXPECT_EQ(a->buffWatch->refCount, refs);
  EXPECT_EQ(m.maskStat, Mat::statMaskIndex);
  EXPECT_EQ(m.rowIndex.rep, rowList);
  EXPECT_EQ(m.getBaseObj(), a.get());
  EXPECT_EQ(m.defFill, 2.5);
  EXPECT_EQ(m.buffIncr, 3);
  expectShows(m, *a, {4, 1}, {3, 2, 1});
  // A matrix that still held something gives it up first.
  Mat* other = new Mat();
  other->fill(2, 2, 1.0);
  BaseMatWrapper<double> w2(other);
  // Here m still views a, and that reference must be released before the state of the second
  // matrix comes in.
  m.convertWrapped(w2);
  EXPECT_EQ(a->buffWatch->refCount, refs - 1);
  EXPECT_FALSE(m.isMask());
  EXPECT_EQ(m.get(1, 1), 1.0);
  BaseMatWrapper<double> none;
  EXPECT_THROW(m.convertWrapped(none), InternalException);
}

// ------------------------------------------------- checked element types

TEST(MatrixViewChecked, RejectedSourcesLeaveTheTargetUnchanged)
{
  auto good = owner(2, 2);
  auto bad = owner(2, 2);
  bad->set(1, 0, -1.0);
  PositiveMat p;
  p.defFill = 3.0;
  p.reassign(*good, RangeFull::defR, RangeFull::defR);
  // The elements are checked before the old view is released: p still shows good, and bad has
  // gained no reference.
  EXPECT_TRUE(startsWith(messageOf<WrongTypeException>([&] {
                           p.reassign(*bad, RangeFull::defR, RangeFull::defR);
                         }),
                         "'mat' contains invalid elements\nFile: "));
  EXPECT_EQ(p.getBaseObj(), good.get());
  EXPECT_EQ(bad->buffWatch->refCount, 1);
  // Rows without the offender pass; the own default value stays.
  p.reassign(*bad, Range(0, 0, 1), RangeFull::defR);
  EXPECT_EQ(p.getBaseObj(), bad.get());
  EXPECT_EQ(p.defFill, 3.0);
  EXPECT_EQ(good->buffWatch->refCount, 1);

  Vec vec(2, 1.0);
  // Zero is refused as well as negative values.
  vec[1] = 0.0;
  EXPECT_TRUE(
    startsWith(messageOf<WrongTypeException>([&] { p.reassign(vec, true); }),
               "'vec' contains invalid elements\nFile: "));
  double raw[4] = {1, 2, -3, 4};
  PositiveMat q;
  EXPECT_TRUE(startsWith(messageOf<WrongTypeException>(
                           [&] { q.reassign(raw, 2, 2, 2, nullptr); }),
                         "Invalid matrix elements"));
  EXPECT_TRUE(startsWith(messageOf<WrongTypeException>([&] {
                           q.reassign(raw, 2, RangeFull::defR, Range(1, 1, 1),
                                      nullptr);
                         }),
                         "Invalid matrix elements"));
  // Only the elements shown are checked: column 0 holds 1 and 2, while the -3 lies in column 1 and
  // does not matter.
  q.reassign(raw, 2, RangeFull::defR, Range(0, 0, 1), nullptr);
  EXPECT_EQ(q.get(1, 0), 2.0);
}

} // namespace
