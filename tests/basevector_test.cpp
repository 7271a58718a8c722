/*
 * Exercises the storage rules of BaseVector through small vectors whose contents can be checked by
 * hand. A vector either owns a block, with a length, a capacity and a stamp, or is a view that
 * reaches another vector's block through a Range and shares its buffWatch. The tests change the
 * owner and then look at what its views see, or write through a view and read the result from the
 * owner. Failures are compared by exception type and often by message text, so wording is part of
 * what is checked. Later groups cover element checks, host arrays, overlapping assignment and the
 * count of live blocks.
 */
#include "matrix/BaseVector.h"

#include "matrix/MatlabMatrix.h"
#include "support/Range.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// A contiguous view of positions [from, from + len) of owner, with owner as
// its root.
template <class T>
void makeRootView(BaseVector<T>& view, const BaseVector<T>& owner, int from,
                  int len)
{
  // The end of a Range is inclusive, hence the minus one: from 1 with len 2 gives Range(1, 2, 1),
  // positions 1 and 2. The tests that expect a stale-view message build their view here, from the
  // owner itself and not from its raw buffer.
  view.reassign(owner, Range(from, from + len - 1, 1));
}

// Only non-negative elements; the source classes are the default ones.
class NonNegDoubleVec : public BaseVector<double>
{
public:
  // A NaN fails this comparison as well, so it counts as invalid along with the negative values.
  bool isValidElement(const double& v) const override { return v >= 0.0; }
};

// Stops right before the line number, so tests look for it at position 0 of the message with rfind
// and accept whatever number follows.
const std::string sizeStale = "Parent object of mask has changed size (file: "
                              "quarn/matrix/BaseVector, line: ";
// Expected when the block behind a view was replaced or its owner destroyed; sizeStale is for an
// owner that kept its block but changed its length.
const std::string buffStale = "Parent object of mask has changed buffer "
                              "association (file: quarn/matrix/BaseVector, "
                              "line: ";

// --- construction, for every element type -----------------------------------

template <class T>
class BaseVectorTyped : public ::testing::Test
{
};

using ElementTypes = ::testing::Types<double, int, bool>;
// Each typed test runs once per element type. Because bool is among them, the typed tests use only
// the values 0 and 1, which all three types can hold.
TYPED_TEST_SUITE(BaseVectorTyped, ElementTypes);

TYPED_TEST(BaseVectorTyped, LengthConstructorFillsAndStamps)
{
  BaseVector<TypeParam> empty;
  EXPECT_EQ(empty.n, 0);
  EXPECT_EQ(empty.getBufferSize(), 0);
  EXPECT_EQ(empty.getTS(), 0);
  EXPECT_EQ(empty.buffWatch, nullptr);
  EXPECT_FALSE(empty.isMask());

  // An explicit length of zero behaves like the default constructor: no capacity, and the stamp
  // stays 0, whereas length 3 below starts at 1.
  BaseVector<TypeParam> zero(0);
  EXPECT_EQ(zero.getTS(), 0);
  EXPECT_EQ(zero.getBufferSize(), 0);

  BaseVector<TypeParam> three(3);
  EXPECT_EQ(elems(three), std::vector<TypeParam>(3, TypeParam(0)));
  EXPECT_EQ(three.getBufferSize(), 3);
  EXPECT_EQ(three.getTS(), 1);
  EXPECT_TRUE(three.isFlat());

  BaseVector<TypeParam> filled(2, TypeParam(1));
  EXPECT_EQ(elems(filled), std::vector<TypeParam>(2, TypeParam(1)));

  EXPECT_THROW(BaseVector<TypeParam>(-1), WrongDimensionException);
}

TYPED_TEST(BaseVectorTyped, CopyIsAnOwnerWithTheSourceSettings)
{
  BaseVector<TypeParam> src(5, TypeParam(1));
  src[1] = TypeParam(0);
  src.setDefFillValue(TypeParam(1));
  src.growDouble = false;
  BaseVector<TypeParam> strided;
  // Picks positions 4, 2 and 0 of {1, 0, 1, 1, 1}, which are three ones. A copy that ignored the
  // step and took the first three slots would give 1, 0, 1 and fail below.
  strided.reassign(src.buff, src.n, Range(4, 0, -2), src.buffWatch, false);

  // copy() hands over a heap object that the caller must delete, hence the unique_ptr. The result
  // owns its elements even though its source is a view.
  std::unique_ptr<BaseVector<TypeParam>> c(strided.copy());
  EXPECT_FALSE(c->isMask());
  EXPECT_EQ(elems(*c), elems(strided));
  EXPECT_EQ(c->getTS(), 0);

  BaseVector<TypeParam> c2(src);
  EXPECT_EQ(elems(c2), elems(src));
  EXPECT_FALSE(c2.growDouble);
  EXPECT_EQ(c2.defFill, TypeParam(1));
  // Equal contents in a different block: the copy constructor duplicates the storage and does not
  // share it.
  EXPECT_NE(c2.buff, src.buff);

  // newEmpty() carries over neither elements nor settings: the fill value 1 and growDouble false
  // set on src are back to 0 and true here.
  std::unique_ptr<BaseVector<TypeParam>> e(src.newEmpty());
  EXPECT_EQ(e->n, 0);
  EXPECT_EQ(e->defFill, TypeParam(0));
  EXPECT_TRUE(e->growDouble);
  EXPECT_EQ(e->buffIncr, 10);
}

// --- growth, capacity and stamps
// ---------------------------------------------

TEST(BaseVectorGrowth, ExpandDoublesTheCapacity)
{
  BaseVector<double> v(3);
  v.setDefFillValue(2.5);
  int ts = v.getTS();
  // One element more than the capacity of 3 doubles it to 6. The new slot gets the default fill
  // 2.5, while the old zeros are kept.
  v.expand(4);
  EXPECT_EQ(v.n, 4);
  EXPECT_EQ(v.getBufferSize(), 6);
  EXPECT_EQ(v[3], 2.5);
  EXPECT_NE(v.getTS(), ts);
  double* block = v.buff;
  // Still within the capacity of 6, so the block must stay where it is and only the length grows.
  v.expand(6);
  EXPECT_EQ(v.buff, block);
  EXPECT_EQ(v.getBufferSize(), 6);
  EXPECT_EQ(elems(v), (std::vector<double>{0, 0, 0, 2.5, 2.5, 2.5}));

  // Without doubling, the new capacity is the requested length plus the default increment: 4 + 10
  // = 14.
  BaseVector<double> w(3);
  w.growDouble = false;
  w.expand(4);
  EXPECT_EQ(w.getBufferSize(), 14);

  // The length is 6 by now, and expand refuses to shorten.
  EXPECT_EQ(firstLine(
              failureText<WrongDimensionException>([&] { v.expand(5); })),
            "num");
}

TEST(BaseVectorGrowth, ResizeSaveSetsTheCapacityExactly)
{
  BaseVector<int> v(10);
  v.shrink(3);
  setAll(v, {7, 8, 9});
  // No spare room is added, unlike with expand. The three old elements survive, the two new ones
  // are 0, and a later request below the current length is refused.
  v.resizeSave(5);
  EXPECT_EQ(v.getBufferSize(), 5);
  EXPECT_EQ(elems(v), (std::vector<int>{7, 8, 9, 0, 0}));
  EXPECT_THROW(v.resizeSave(2), WrongDimensionException);
}

TEST(BaseVectorGrowth, ShrinkKeepsTheBlockAndStalesViews)
{
  BaseVector<double> v(3);
  BaseVector<double> view;
  makeRootView(view, v, 0, 2);
  // Reading once before the shrink shows that the view was usable, so the later failure is due to
  // the length change.
  EXPECT_EQ(view[1], 0.0);
  EXPECT_EQ(firstLine(
              failureText<InvalidParameterException>([&] { v.shrink(0); })),
            "num");
  double* block = v.buff;
  v.shrink(2);
  EXPECT_EQ(v.n, 2);
  EXPECT_EQ(v.getBufferSize(), 3);
  EXPECT_EQ(v.buff, block);
  // The block is the same and element 0 still exists, yet the view is refused, because the owner's
  // length no longer matches the one the view was made for.
  std::string msg = failureText<MaskObjectException>([&] { view[0]; });
  EXPECT_EQ(msg.rfind(sizeStale, 0), 0u) << msg;
  v.shrink(4); // lengthens
  EXPECT_EQ(v.n, 4);
}

TEST(BaseVectorGrowth, ResizeReusesOnlyABlockOfTheExactCapacity)
{
  BaseVector<int> v(5);
  v.shrink(3);
  v[0] = 4;
  int* block = v.buff;
  int ts = v.getTS();
  // Length 3 but capacity 5, so the request matches the capacity and the block is reused. The
  // elements are still reset, including the 4 just written, and the stamp moves.
  v.resize(5);
  EXPECT_EQ(v.buff, block);
  EXPECT_EQ(elems(v), std::vector<int>(5, 0));
  EXPECT_NE(v.getTS(), ts);

  BaseVector<int> view;
  makeRootView(view, v, 1, 2);
  // Four would fit into the capacity of 5, but only an exact match is reused. The view still holds
  // the old block, so the new one cannot land at the same address and the pointer comparison is
  // dependable.
  v.resize(4);
  EXPECT_EQ(v.getBufferSize(), 4);
  EXPECT_NE(v.buff, block);
  std::string msg = failureText<MaskObjectException>([&] { view[0]; });
  EXPECT_EQ(msg.rfind(buffStale, 0), 0u) << msg;

  // Drops the block, but the stamp does not return to 0 as it would be in a newly built empty
  // vector.
  v.resize(0);
  EXPECT_EQ(v.n, 0);
  EXPECT_EQ(v.getBufferSize(), 0);
  EXPECT_NE(v.getTS(), 0);
}

TEST(BaseVectorGrowth, EnsureCapacityReusesTheBlockWithinCapacity)
{
  BaseVector<double> v(6);
  double* block = v.buff;
  int ts = v.getTS();
  // Sets the length as well as securing room. Any block that is large enough is kept, in contrast
  // to resize, and the stamp changes even so.
  v.ensureCapacity(2);
  EXPECT_EQ(v.n, 2);
  EXPECT_EQ(v.buff, block);
  EXPECT_NE(v.getTS(), ts);
  // Beyond the capacity of 6 the new block has exactly 9 slots, with no doubling.
  v.ensureCapacity(9);
  EXPECT_EQ(v.n, 9);
  EXPECT_EQ(v.getBufferSize(), 9);
  // A negative length would leave a vector of negative size.
  EXPECT_THROW(v.ensureCapacity(-1), WrongDimensionException);
  EXPECT_EQ(v.n, 9);
}

TEST(BaseVectorGrowth, AllocAndInitLeaveTheStamp)
{
  BaseVector<double> v;
  // Gives four elements but leaves the stamp at 0, whereas constructing with a length sets it to
  // 1. The same holds for init below.
  v.alloc(4);
  EXPECT_EQ(v.n, 4);
  EXPECT_EQ(v.getTS(), 0);
  v.init(2, 1.5);
  EXPECT_EQ(elems(v), (std::vector<double>{1.5, 1.5}));
  EXPECT_EQ(v.getTS(), 0);
  v.dealloc(false);
  EXPECT_EQ(v.n, 0);
  EXPECT_EQ(v.buff, nullptr);
  EXPECT_THROW(v.alloc(-1), WrongDimensionException);
}

TEST(BaseVectorGrowth, OwnerReleaseStalesViewsAndTheLastHolderFrees)
{
  // Both objects live on the heap so that the test can destroy the owner before its view.
  auto* owner = new BaseVector<double>(4);
  auto* view = new BaseVector<double>;
  makeRootView(*view, *owner, 2, 2);
  // Saved now because the owner cannot be asked after its deletion. The watcher outlives it, since
  // the view still holds a reference: the count goes from 2 to 1.
  MemWatchBase* watch = owner->buffWatch;
  delete owner;
  EXPECT_TRUE(watch->ownerReleased);
  EXPECT_EQ(watch->refCount, 1);
  std::string msg = failureText<MaskObjectException>([&] { (*view)[0]; });
  EXPECT_EQ(msg.rfind(buffStale, 0), 0u) << msg;
  // Counted after the owner is gone, so the drop can only come from deleting the view, the last
  // holder.
  long held = standin::liveBlocks();
  delete view;
  EXPECT_LT(standin::liveBlocks(), held);
}

// --- views -----------------------------------------------------------------

class BaseVectorView : public ::testing::Test
{
protected:
  // Each owner element equals its position. The view covers positions 1 to 4, which leaves 0 and 5
  // outside as guards against writes that run over either end.
  void SetUp() override
  {
    setAll(owner, {0, 1, 2, 3, 4, 5});
    view.reassign(owner.buff, owner.n, Range(1, 4, 1), owner.buffWatch, false);
  }
  BaseVector<int> owner;
  BaseVector<int> view;
};

TEST_F(BaseVectorView, WritesOfItsOwnLengthReachTheStorage)
{
  // At its own length a view accepts resize, which zeroes the four elements in place; the 5 behind
  // them is untouched.
  view.resize(4);
  EXPECT_EQ(elems(owner), (std::vector<int>{0, 0, 0, 0, 0, 5}));
  view.fill(4, 7);
  EXPECT_EQ(elems(owner), (std::vector<int>{0, 7, 7, 7, 7, 5}));
  view.set(0, 9);
  // Without arguments fill keeps the current length and writes the default value, so the 9 just
  // set disappears too.
  view.fill();
  EXPECT_EQ(elems(owner), (std::vector<int>{0, 0, 0, 0, 0, 5}));
  view.expand(4);
  view.shrink(4);
  view.ensureCapacity(4);
  EXPECT_EQ(view.n, 4);
}

TEST_F(BaseVectorView, SizeChangesAreRefused)
{
  EXPECT_THROW(view.resize(5), MaskObjectException);
  EXPECT_THROW(view.fill(5, 1), MaskObjectException);
  EXPECT_THROW(view.shrink(2), MaskObjectException);
  EXPECT_THROW(view.expand(6), MaskObjectException);
  EXPECT_THROW(view.resizeSave(5), MaskObjectException);
  EXPECT_THROW(view.alloc(2), MaskObjectException);
  EXPECT_THROW(view.init(2), MaskObjectException);
  // A shorter length is reported as a dimension error even on a view; only the longer request
  // above ends in MaskObjectException.
  EXPECT_EQ(firstLine(
              failureText<WrongDimensionException>([&] { view.expand(3); })),
            "num");
  // The whole text is compared here, number included, so a change to the number that is reported
  // breaks this test.
  EXPECT_EQ(failureText<MaskObjectException>([&] { view.ensureCapacity(2); }),
            "MaskObjectException: unspecified\n"
            "File: quarn/matrix/BaseVector (line 2967)");
  EXPECT_EQ(view.n, 4);
  EXPECT_EQ(elems(owner), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  // A view reports no capacity of its own, although it has four elements.
  EXPECT_EQ(view.getBufferSize(), 0);
}

TEST_F(BaseVectorView, ReleasedViewIsAnEmptyOwnerAgain)
{
  // Gives up only the view's own reference. The owner keeps its block, and its watcher is not
  // marked as released.
  view.dealloc(false);
  EXPECT_FALSE(view.isMask());
  EXPECT_EQ(view.n, 0);
  EXPECT_EQ(owner.buffWatch->refCount, 1);
  EXPECT_FALSE(owner.buffWatch->ownerReleased);
}

TEST(BaseVectorLayout, StridedAndListedElements)
{
  BaseVector<double> owner(10);
  for (int i = 0; i < 10; ++i)
    owner[i] = i;
  BaseVector<double> down;
  // Steps down through positions 9, 6, 3 and 0, so index 1 of the view is position 6 of the owner,
  // which the write below confirms.
  down.reassign(owner.buff, owner.n, Range(9, 0, -3), owner.buffWatch, false);
  EXPECT_EQ(down.maskStat, BaseVector<double>::statMaskLin);
  EXPECT_FALSE(down.isFlat());
  EXPECT_EQ(elems(down), (std::vector<double>{9, 6, 3, 0}));
  down.set(1, -6.0);
  EXPECT_EQ(owner[6], -6.0);

  // Position 4 is listed twice on purpose: a listed view may repeat a position and then shows that
  // element twice.
  ArrayHandle<int> pos = handleOf({4, 0, 4});
  BaseVector<double> listed;
  listed.reassign(owner.buff, owner.n, Range(pos), owner.buffWatch, false);
  EXPECT_EQ(listed.maskStat, BaseVector<double>::statMaskIndex);
  EXPECT_EQ(elems(listed), (std::vector<double>{4, 0, 4}));
  listed.fill(3, 1.0);
  EXPECT_EQ(owner[4], 1.0);
  EXPECT_EQ(owner[0], 1.0);
  EXPECT_EQ(owner[1], 1.0);
}

// --- element access
// ----------------------------------------------------------

TEST(BaseVectorAccess, PositionFailuresDifferBetweenIndexAndSet)
{
  BaseVector<int> v(3);
  const BaseVector<int>& cv = v;
  EXPECT_EQ(failureText<OutOfRangeException>([&] { v[3]; }),
            "OutOfRangeException: unspecified\n"
            "File: quarn/matrix/BaseVector (line 2207)");
  EXPECT_THROW(cv[-1], OutOfRangeException);
  // The same bad position gives a different exception type here than with the index operator, so
  // callers that catch one will not catch the other.
  EXPECT_EQ(failureText<WrongDimensionException>([&] { v.set(3, 1); }),
            "WrongDimensionException: unspecified\n"
            "File: quarn/matrix/BaseVector (line 2216)");
  EXPECT_THROW(v.set(-1, 1), WrongDimensionException);
}

// --- validity hooks
// ----------------------------------------------------------

TEST(BaseVectorValidity, ConstrainedClassChecksWhereTheHooksSay)
{
  NonNegVec v(2);
  EXPECT_EQ(failureText<InvalidParameterException>([&] { v.set(0, -1); }),
            "Invalid vector element");
  v[0] = -1; // element access bypasses the hooks
  EXPECT_EQ(v[0], -1);
  EXPECT_EQ(failureText<InvalidParameterException>([&] { v.fill(2, -1); }),
            "Invalid vector element");
  // The length becomes 0, so the invalid value is never stored and needs no rejection; init with
  // length 0 below acts alike.
  v.fill(0, -1); // no element, no check
  EXPECT_EQ(v.n, 0);
  EXPECT_EQ(failureText<InvalidParameterException>([&] { v.init(1, -3); }),
            "'a' invalid element");
  v.init(0, -3);
  // The fill value is checked when it is set, before it can reach elements added by later growth.
  EXPECT_EQ(firstLine(failureText<InvalidParameterException>(
              [&] { v.setDefFillValue(-2); })),
            "Invalid element");
  EXPECT_EQ(firstLine(failureText<InvalidParameterException>(
              [&] { v.assignInt(-2); })),
            "'elem' invalid element");
}

TEST(BaseVectorValidity, UntrustedSourcesAreTestedElementByElement)
{
  BaseVector<int> src(4);
  for (int i = 0; i < 4; ++i)
    src[i] = i;
  NonNegVec v;
  v.assignInt(src);
  EXPECT_EQ(elems(v), (std::vector<int>{0, 1, 2, 3}));

  // Through a view with a negative step: the element at the lowest
  // address, which comes last, is the offender.
  src[0] = -1;
  BaseVector<int> down;
  // Yields positions 2 and 0, that is the values 2 and -1.
  down.reassign(src.buff, src.n, Range(2, 0, -2), src.buffWatch, false);
  EXPECT_FALSE(v.isValidVec(down, false));
  BaseVector<int> plain;
  EXPECT_TRUE(plain.isValidVec(down, false)); // trusted at once

  // The source is checked before the target is touched, so the four elements from the earlier
  // assignment are still there afterwards.
  EXPECT_EQ(failureText<InvalidParameterException>([&] { v.assignInt(src); }),
            "'vec' contains invalid elements\n"
            "File: quarn/matrix/BaseVector (line 2841)");
  EXPECT_EQ(elems(v), (std::vector<int>{0, 1, 2, 3}));

  // A refused reassign must not leave a half-made view: the object stays a non-mask.
  NonNegVec raw;
  EXPECT_EQ(failureText<InvalidParameterException>([&] {
              raw.reassign(src.buff, src.n, RangeFull::defR, nullptr, false);
            }),
            "Invalid vector elements");
  EXPECT_FALSE(raw.isMask());
}

TEST(BaseVectorValidity, CheckBoundsReportsTheFirstOffender)
{
  BaseVector<double> v;
  setAll(v, {0.5, 2.0, -1.0});
  Interval<double> unit(0.0, 1.0, IntVal::ivClosed, IntVal::ivClosed);
  int pos = -1, code = -1;
  // With the closed interval from 0 to 1, 0.5 passes and 2.0 at position 1 stops the search, so
  // the -1.0 behind it is not the one reported. The code is 2 for this value above the interval
  // and 1 for the value below it further down.
  EXPECT_FALSE(v.checkBounds(unit, &pos, &code));
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(code, 2);
  // Both output pointers may be null when only the verdict is wanted.
  EXPECT_FALSE(v.checkBounds(unit, nullptr, nullptr));

  BaseVector<double> tail;
  tail.reassign(v.buff, v.n, Range(2, 0, -2), v.buffWatch, false);
  // The view reads -1.0 and then 0.5. The reported position 0 counts within the view; in v the
  // offender sits at position 2.
  EXPECT_FALSE(tail.checkBounds(unit, &pos, &code));
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(BaseVector<double>().checkBounds(unit, &pos, &code));
}

// --- conversion and host arrays
// ----------------------------------------------

TEST(BaseVectorConvert, IntElementsBecomeDoubles)
{
  BaseVector<int> iv;
  setAll(iv, {1, -2, 3});
  BaseVector<double> dv;
  dv.convert(iv);
  EXPECT_EQ(elems(dv), (std::vector<double>{1.0, -2.0, 3.0}));

  BaseVector<double> owner(5, 9.0);
  BaseVector<double> view;
  view.reassign(owner.buff, owner.n, RangeFull::defR, owner.buffWatch, false);
  // The view has five elements and the source three: only the first three are overwritten, and the
  // 9.0 values after them remain.
  view.convert(iv);
  EXPECT_EQ(elems(owner), (std::vector<double>{1.0, -2.0, 3.0, 9.0, 9.0}));

  BaseVector<double> shortView;
  shortView.reassign(owner.buff, owner.n, Range(0, 1, 1), owner.buffWatch,
                     false);
  // Two elements cannot take three, and a view may not grow to make room.
  EXPECT_THROW(shortView.convert(iv), MaskObjectException);

  // The check uses the target's own rule on the cast values: -2 becomes -2.0 and is refused,
  // leaving the target empty.
  NonNegDoubleVec nonNeg;
  EXPECT_EQ(firstLine(failureText<InvalidParameterException>(
              [&] { nonNeg.convert(iv); })),
            "Invalid vector elements after type casts");
  EXPECT_EQ(nonNeg.n, 0);
}

class BaseVectorHostArray : public ::testing::Test
{
protected:
  // Runs after the test body, when the local MatlabMatrix objects that refer to these arrays are
  // already gone.
  void TearDown() override
  {
    for (mxArray* a : arrays)
      mxDestroyArray(a);
  }
  // Records the array and returns the same pointer, so it can be created right inside a
  // constructor call and is still destroyed once, even when an expectation fails.
  const mxArray* keep(mxArray* a)
  {
    arrays.push_back(a);
    return a;
  }
  std::vector<mxArray*> arrays;
};

TEST_F(BaseVectorHostArray, EntriesAreTruncatedTowardZero)
{
  MatlabMatrix m(keep(standin::makeDouble(2, 2, {1.9, -1.9, 2.5, 0.0})),
                 false);
  BaseVector<int> v(m);
  EXPECT_EQ(elems(v), (std::vector<int>{1, -1, 2, 0}));
  EXPECT_EQ(v.getTS(), 0);

  // The limits apply after truncation: 2147483647.9 lies above INT_MAX but truncates to it, so it
  // must be accepted, and likewise at the lower end.
  MatlabMatrix edge(
    keep(standin::makeDouble(1, 2, {2147483647.9, -2147483648.9})), false);
  EXPECT_EQ(elems(BaseVector<int>(edge)),
            (std::vector<int>{INT_MAX, INT_MIN}));

  MatlabMatrix empty(keep(standin::makeDouble(0, 3)), false);
  EXPECT_EQ(BaseVector<int>(empty).n, 0);
}

// Converting these to int would be undefined.
TEST_F(BaseVectorHostArray, ValuesWithoutAnIntAreRefused)
{
  const double inf = std::numeric_limits<double>::infinity();
  // The last two are the nearest whole numbers outside the int range. The bad value comes second,
  // after a valid 1.0, so checking just the first entry would not be enough.
  for (double bad : {std::nan(""), inf, -inf, 2147483648.0, -2147483649.0}) {
    MatlabMatrix m(keep(standin::makeDouble(1, 2, {1.0, bad})), false);
    // The braces matter: with parentheses the statement would declare a new variable named m
    // instead of converting the matrix.
    EXPECT_THROW(BaseVector<int>{m}, WrongTypeException) << bad;
  }
}

TEST_F(BaseVectorHostArray, OnlyFullRealDoubleArraysAreRead)
{
  for (mxArray* a : {standin::makeSparse(2, 2), standin::makeComplex(2, 2),
                     standin::makeNonDouble(2, 2)}) {
    MatlabMatrix m(keep(a), false);
    // An unsuitable kind of array gives InvalidParameterException, unlike an unsuitable value in a
    // proper array, which gives WrongTypeException.
    EXPECT_THROW(BaseVector<int>{m}, InvalidParameterException);
  }
}

// --- assignment entry points and write-back
// ----------------------------------

TEST(BaseVectorAssign, ViewsKeepTheirLengthOwnersTakeTheSource)
{
  BaseVector<int> src;
  setAll(src, {1, 2, 3});
  BaseVector<int> owner(5, 8);
  BaseVector<int> longView;
  longView.reassign(owner.buff, owner.n, RangeFull::defR, owner.buffWatch,
                    false);
  longView.assignVirtual(static_cast<const TempMatMethods*>(&src));
  EXPECT_EQ(elems(owner), (std::vector<int>{1, 2, 3, 8, 8}));

  TempMatMethods_AssignElement<int> seven(7);
  // A single element has no length to impose, so it fills all five positions of the view, while
  // the vector source above wrote just three.
  longView.assignVirtual(&seven);
  EXPECT_EQ(elems(owner), std::vector<int>(5, 7));

  // An owner takes over the source's length and goes from 5 elements to 3.
  owner.assignInt(src);
  EXPECT_EQ(elems(owner), (std::vector<int>{1, 2, 3}));
  BaseVector<int> empty;
  empty.assignInt(4);
  EXPECT_EQ(elems(empty), (std::vector<int>{4}));

  EXPECT_THROW(longView.assignVirtual(
                 static_cast<const TempMatMethods*>(nullptr)),
               InternalException);
}

// A source in the target's own storage with another layout is read whole
// before anything is written.
TEST(BaseVectorAssign, OverlappingSourceWithAnotherStepIsCopiedFirst)
{
  // expected is the content of the whole owner after the assignment, not just of the target.
  struct Case
  {
    const char* what;
    Range target, source;
    std::vector<double> expected;
  };
  // The owner starts as 1 to 5 each time. Copying in place from front to back would turn the first
  // case into 5, 4, 3, 4, 5, since the last two reads would see overwritten slots, and would smear
  // the 1 over all positions in the shifted case.
  const Case cases[] = {
    {"whole from its reversal",
     Range(0, 4, 1),
     Range(4, 0, -1),
     {5, 4, 3, 2, 1}},
    {"reversal from the whole",
     Range(4, 0, -1),
     Range(0, 4, 1),
     {5, 4, 3, 2, 1}},
    {"prefix from every second",
     Range(0, 2, 1),
     Range(0, 4, 2),
     {1, 3, 5, 4, 5}},
    {"shifted by one", Range(1, 4, 1), Range(0, 3, 1), {1, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BaseVector<double> owner(5);
    for (int i = 0; i < 5; ++i)
      owner[i] = i + 1;
    BaseVector<double> target, source;
    target.reassign(owner, c.target);
    source.reassign(owner, c.source);
    target.assignInt(source);
    EXPECT_EQ(elems(owner), c.expected);
  }
  // An owner from a view of itself.
  BaseVector<double> owner(5);
  for (int i = 0; i < 5; ++i)
    owner[i] = i + 1;
  BaseVector<double> rev;
  rev.reassign(owner, Range(4, 0, -1));
  // Here the target owns the very block its source reads, so replacing or overwriting that block
  // too early would destroy the source.
  owner.assignInt(rev);
  EXPECT_EQ(elems(owner), (std::vector<double>{5, 4, 3, 2, 1}));
}

TEST(BaseVectorAssign, WriteBackFillsAListedView)
{
  BaseVector<double> owner(6);
  ArrayHandle<int> pos = handleOf({5, 1, 3});
  BaseVector<double> listed;
  listed.reassign(owner.buff, owner.n, Range(pos), owner.buffWatch, false);
  // The listed positions are not contiguous, so the elements are gathered into a separate buffer
  // in list order. Changes to it reach the owner only through writeBackBuff, which puts packed[0]
  // at position 5, packed[1] at 1 and packed[2] at 3.
  ArrayHandle<double> packed = listed.getFlatBuff();
  EXPECT_NE(packed.rep, owner.buff + 1);
  packed[0] = 50.0;
  packed[1] = 10.0;
  packed[2] = 30.0;
  listed.writeBackBuff(packed);
  EXPECT_EQ(elems(owner), (std::vector<double>{0, 10, 0, 30, 0, 50}));

  // A contiguous owner needs no packing: the handle points at its own block and shares its
  // watcher.
  ArrayHandle<double> shared = owner.getFlatBuff();
  EXPECT_EQ(shared.rep, owner.buff);
  EXPECT_EQ(shared.watcher, owner.buffWatch);
}

TEST(BaseVectorMemory, EveryBlockIsReleased)
{
  // The baseline is taken outside the inner scope, so that every vector and handle in it is
  // destroyed before the counts are compared.
  long before = standin::liveBlocks();
  {
    BaseVector<double> a(4);
    a.expand(9);
    a.resizeSave(12);
    BaseVector<double> view;
    makeRootView(view, a, 1, 3);
    std::unique_ptr<BaseVector<double>> c(view.copy());
    ArrayHandle<double> h = view.getFlatBuff();
    // Replaces the block while the view still refers to the old one, so the old block must be
    // freed by its remaining holders and not by the owner.
    a.resize(2);
    view.dealloc(false);
  }
  EXPECT_EQ(standin::liveBlocks(), before);
}

} // namespace
