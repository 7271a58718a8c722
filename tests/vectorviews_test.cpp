/*
 * Checks vectors that are views of another vector's memory, and the records that pass such memory
 * to numeric kernels. The tests build a numbered owner, aim views at it with reassign, and compare
 * addresses, strides, position lists and watcher reference counts with values worked out by hand.
 * A view of a view is tied to the root owner, whose size stamp and buffer watcher decide whether
 * the view is stale. Further tests take over heap vectors, hand views to kernels either shared or
 * as packed copies, and follow those copies back into the owner, also while an exception is
 * passing.
 */
#include "matrix/BaseLinVec.h"
#include "matrix/BaseVecWrapper.h"
#include "matrix/BaseVector.h"
#include "matrix/FastUtils.h"
#include "support/Range.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// An owner holding 10, 11, ..., so that every element names its position.
template <class T>
std::unique_ptr<BaseVector<T>> numbered(int len)
{
  // Used with double and int only, since as bool every one of these values would become true and
  // no longer tell positions apart.
  std::unique_ptr<BaseVector<T>> v(new BaseVector<T>(len));
  for (int i = 0; i < len; ++i)
    (*v)[i] = static_cast<T>(10 + i);
  return v;
}

// Gives the expected contents of a view by reading the owner directly, so the result does not
// depend on view addressing. Order and repeats in pos are kept: {7, 7, 5} on a numbered owner
// yields 17, 17, 15.
template <class T>
std::vector<T> at(const BaseVector<T>& owner, const std::vector<int>& pos)
{
  std::vector<T> out;
  for (int p : pos)
    out.push_back(owner[p]);
  return out;
}

// Counts its live objects, to see which heap vectors a take-over destroys.
class CountedVec : public BaseVector<double>
{
public:
  CountedVec() { ++alive; }
  // Overrides a virtual destructor, so deleting the object through a BaseVector pointer is counted
  // too.
  ~CountedVec() override { --alive; }
  static int alive;
};
// The count is shared by all tests in the process, so a test that leaks a CountedVec would upset
// later checks for zero.
int CountedVec::alive = 0;

// These texts are compared as prefixes of the failure message. anyStale is the common start of the
// other two and serves where the cause of the staleness is not the point.
const std::string sizeStale = "Parent object of mask has changed size";
const std::string buffStale =
  "Parent object of mask has changed buffer association";
const std::string anyStale = "Parent object of mask has changed";

// --- views of containers
// -----------------------------------------------------

template <class T>
class VectorViewTyped : public ::testing::Test
{
};
using ElementTypes = ::testing::Types<double, int, bool>;
TYPED_TEST_SUITE(VectorViewTyped, ElementTypes);

// Both ends of a range are included, so Range(2, 4, 1) gives three elements, with view[0] at owner
// position 2. The test uses only the values 0 and 1 because it also runs for bool.
TYPED_TEST(VectorViewTyped, ContiguousViewWritesItsOwner)
{
  BaseVector<TypeParam> owner(6);
  BaseVector<TypeParam> view;
  view.reassign(owner, Range(2, 4, 1));
  EXPECT_EQ(view.n, 3);
  EXPECT_EQ(view.maskStat, BaseVector<TypeParam>::statMaskFlat);
  EXPECT_EQ(view.getBaseObj(), &owner);
  EXPECT_EQ(view.getTS(), owner.getTS());
  EXPECT_EQ(view.buffWatch, owner.buffWatch);
  // One reference belongs to the owner and one to the view. The view reports a buffer size of 0
  // because it has no storage of its own.
  EXPECT_EQ(owner.buffWatch->refCount, 2);
  EXPECT_EQ(view.getBufferSize(), 0);
  view[0] = TypeParam(1);
  EXPECT_EQ(owner[2], TypeParam(1));
  EXPECT_EQ(owner[1], TypeParam(0));
}

// One case applies first to the owner and second to the resulting view. The remaining fields
// describe the final view in terms of owner positions, as if the intermediate view did not exist.
struct Composition
{
  const char* name;
  int len;
  Range first;
  Range second;
  std::vector<int> positions; // owner positions of the elements
  unsigned char stat;
  int base;               // owner position of buff
  int step;               // status 1 and 2
  std::vector<int> index; // status 3
};

TEST(VectorViewComposition, ViewsOfViewsAddressTheOwnerDirectly)
{
  using V = BaseVector<double>;
  const Range full = RangeFull::defR;
  // Steps multiply: stride 2 then 3 gives 6, and -1 twice gives 1, which is flat again. A list
  // over a stride becomes offsets from the lowest viewed address: Range(9, 1, -2) views 9 7 5 3 1,
  // the list {4, 0, 2} picks 1, 9, 5, and with base 1 the offsets are 0, 8, 4. A list taken
  // straight from the owner keeps base 0. An end of -1 means up to the last element, so Range(2,
  // -1, 1) on that same view gives 5 3 1.
  const std::vector<Composition> cases = {
    {"flat of owner",
     6,
     Range(2, 4, 1),
     full,
     {2, 3, 4},
     V::statMaskFlat,
     2,
     1,
     {}},
    {"negative stride",
     10,
     Range(9, 0, -3),
     full,
     {9, 6, 3, 0},
     V::statMaskLin,
     9,
     -3,
     {}},
    {"list over negative stride, rebased to the lowest address",
     10,
     Range(9, 1, -2),
     listRange({4, 0, 2}),
     {1, 9, 5},
     V::statMaskIndex,
     1,
     1,
     {0, 8, 4}},
    {"list over positive stride",
     10,
     Range(1, 9, 2),
     listRange({4, 0}),
     {9, 1},
     V::statMaskIndex,
     1,
     1,
     {8, 0}},
    {"strided of strided",
     10,
     Range(0, 8, 2),
     Range(0, 3, 3),
     {0, 6},
     V::statMaskLin,
     0,
     6,
     {}},
    {"reversed twice is contiguous",
     10,
     Range(9, 0, -1),
     Range(9, 0, -1),
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
     V::statMaskFlat,
     0,
     1,
     {}},
    {"open end of a negative stride",
     10,
     Range(9, 1, -2),
     Range(2, -1, 1),
     {5, 3, 1},
     V::statMaskLin,
     5,
     -2,
     {}},
    {"list over contiguous view",
     8,
     Range(2, 7, 1),
     listRange({3, 0}),
     {5, 2},
     V::statMaskIndex,
     2,
     1,
     {3, 0}},
    {"stride over list",
     8,
     listRange({5, 2, 7, 1}),
     Range(3, 0, -3),
     {1, 5},
     V::statMaskIndex,
     0,
     1,
     {1, 5}},
    {"list over list, repeats kept",
     8,
     listRange({5, 2, 7, 1}),
     listRange({2, 2, 0}),
     {7, 7, 5},
     V::statMaskIndex,
     0,
     1,
     {7, 7, 5}},
    {"flat start of list",
     8,
     listRange({5, 2, 7, 1}),
     Range(0, 1, 1),
     {5, 2},
     V::statMaskIndex,
     0,
     1,
     {5, 2, 7, 1}},
  };
  for (const Composition& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = numbered<double>(c.len);
    V mid, leaf;
    mid.reassign(*owner, c.first);
    leaf.reassign(mid, c.second);
    EXPECT_EQ(leaf.n, static_cast<int>(c.positions.size()));
    EXPECT_EQ(elems(leaf), at(*owner, c.positions));
    EXPECT_EQ(leaf.maskStat, c.stat);
    EXPECT_EQ(leaf.buff, owner->buff + c.base);
    // Only one of the two fields is compared, as a list view addresses through its index and the
    // other kinds through their step.
    if (c.stat == V::statMaskIndex)
      EXPECT_EQ(listOf(leaf.index), c.index);
    else
      EXPECT_EQ(leaf.step, c.step);
    EXPECT_EQ(leaf.getBaseObj(), owner.get());
    EXPECT_EQ(leaf.getTS(), owner->getTS());
    // Owner, mid and leaf hold one reference each, which shows that leaf registers with the
    // owner's watcher and not with anything belonging to mid.
    EXPECT_EQ(owner->buffWatch->refCount, 3);
    leaf[0] = -1.0;
    EXPECT_EQ((*owner)[c.positions[0]], -1.0);
  }
}

TEST(VectorViewComposition, FlatStartOfAListSharesThePositions)
{
  auto owner = numbered<int>(8);
  BaseVector<int> listed, front, middle;
  listed.reassign(*owner, listRange({5, 2, 7, 1}));
  front.reassign(listed, Range(0, 1, 1));
  middle.reassign(listed, Range(1, 2, 1));
  // A view that begins at entry 0 of the list can use the same array and just have a smaller n. A
  // view beginning at entry 1 cannot, so middle gets its own positions 2 and 7, holding 12 and 17.
  EXPECT_EQ(front.index.rep, listed.index.rep);
  EXPECT_NE(middle.index.rep, listed.index.rep);
  EXPECT_EQ(elems(middle), (std::vector<int>{12, 17}));
}

TEST(VectorViewComposition, AViewCanBeRetargetedOntoPartOfItself)
{
  auto owner = numbered<double>(10);
  BaseVector<double> v;
  v.reassign(*owner, Range(9, 1, -2)); // 9 7 5 3 1
  // Source and target are the same object, so the old stride and base must be used up before they
  // are overwritten. Entries 4 and 0 of 9 7 5 3 1 are positions 1 and 9.
  v.reassign(v, listRange({4, 0}));
  EXPECT_EQ(elems(v), at(*owner, {1, 9}));
  v.reassign(v, Range(1, 1, 1));
  EXPECT_EQ(elems(v), at(*owner, {9}));
  EXPECT_EQ(v.getBaseObj(), owner.get());
  // Two retargets later there is still one reference for the owner and one for v; none is leaked
  // or dropped on the way.
  EXPECT_EQ(owner->buffWatch->refCount, 2);
}

// --- roots and the stale-view check ---------------------------------------

TEST(VectorViewRoot, ViewsOfViewsGoStaleWithTheirRoot)
{
  auto owner = numbered<double>(10);
  // Spare capacity, so that growing keeps the block and only the stamp moves.
  owner->shrink(8);
  BaseVector<double> mid, leaf;
  // The views are taken after the shrink, so they carry the stamp that is current until the next
  // size change.
  mid.reassign(*owner, Range(1, 7, 1));
  leaf.reassign(mid, Range(0, 6, 2));
  EXPECT_EQ(leaf.getBaseObj(), owner.get());
  EXPECT_EQ(elems(leaf), at(*owner, {1, 3, 5, 7}));

  // Growing from 8 to 9 fits in the block made for 10 elements. The block stays the same, so the
  // failure must name the size and not the buffer.
  owner->expand(9);
  EXPECT_TRUE(
    startsWith(failureText<MaskObjectException>([&] { leaf[0]; }), sizeStale));
  // Called this way the check reports staleness through its result, where element access throws.
  EXPECT_FALSE(mid.checkTS(nullptr, 0, true));
  // A view of a stale view inherits the old stamp and is stale too.
  BaseVector<double> late;
  late.reassign(mid, RangeFull::defR);
  EXPECT_FALSE(late.checkTS(nullptr, 0, true));

  // Re-targeting a stale view still works.
  leaf.reassign(*owner, Range(8, 8, 1));
  // Position 8 held 18 before the shrink. Growing again must set it to 0 and not bring the old
  // value back.
  EXPECT_EQ(leaf[0], 0.0);

  BaseVector<double> deep;
  deep.reassign(leaf, RangeFull::defR);
  // Saved first because the owner is about to go. The watcher outlives it for as long as the views
  // hold references, so the pointer may be read until the deallocations below.
  MemWatchBase* watch = owner->buffWatch;
  owner.reset();
  EXPECT_TRUE(watch->ownerReleased);
  EXPECT_TRUE(
    startsWith(failureText<MaskObjectException>([&] { deep[0]; }), buffStale));
  // leaf was retargeted after the last size change, so the release of the owner is its only reason
  // to be stale.
  EXPECT_TRUE(startsWith(
    failureText<MaskObjectException>([&] { leaf.getFlatBuff(); }), buffStale));
  long held = standin::liveBlocks();
  // These four views hold the last references to the block, so releasing them must lower the
  // number of live blocks.
  for (BaseVector<double>* v : {&mid, &leaf, &late, &deep})
    v->dealloc(false);
  EXPECT_LT(standin::liveBlocks(), held);
}

TEST(VectorViewRoot, ViewsOfRootlessViewsAreNeverStale)
{
  auto owner = numbered<double>(6);
  BaseVector<double> raw, sub;
  // Built from a bare pointer and a watcher, raw knows no owner object. With no root there is no
  // stamp to compare, and sub inherits that state.
  raw.reassign(owner->buff, owner->n, RangeFull::defR, owner->buffWatch,
               false);
  sub.reassign(raw, Range(5, 1, -2));
  EXPECT_EQ(sub.getBaseObj(), nullptr);
  owner.reset();
  // The shared references keep the block alive.
  EXPECT_EQ(elems(sub), (std::vector<double>{15, 13, 11}));
}

// A command argument: the view writes the caller's array in place, and the
// kernel record shares that memory, which has no watcher.
TEST(VectorViewRoot, HostArraysAreViewedInPlace)
{
  mxArray* a = standin::makeDouble(4, 1, {1, 2, 3, 4});
  {
    BaseVector<double> arg, rev;
    arg.reassign(mxGetPr(a), 4, RangeFull::defR, nullptr, false);
    rev.reassign(arg, Range(3, 0, -1));
    EXPECT_EQ(rev.getBaseObj(), nullptr);
    rev[0] = 40.0;
    BaseLinVec<double> lv;
    rev.getLinVec(lv, true, true, false);
    // The record points at the lowest address of the stretch. rev[0] is entry 3 of the array and
    // the step is -1, so the lowest address is entry 0.
    EXPECT_EQ(lv.buff.rep, mxGetPr(a));
    EXPECT_EQ(lv.buff.watcher, nullptr);
    EXPECT_EQ(lv.step, -1);
    const double x[4] = {5, 6, 7, 8};
    // With step -1 the kernel puts x[0] into the last entry, so 5, 6, 7, 8 ends up as 8, 7, 6, 5
    // in memory. This also replaces the 40 written before.
    FastUtils::smul(lv.buff.rep, x, 1.0, lv.n, lv.step, 1);
  }
  EXPECT_EQ(standin::values(a), (std::vector<double>{8, 7, 6, 5}));
  // Nothing counts references to this memory, so the views and the record must be gone before the
  // array is destroyed; the inner block sees to that.
  mxDestroyArray(a);
}

// --- preconditions and failures of reassign --------------------------------

TEST(VectorViewReassign, OnlyViewsAndNeverFilledOwnersBecomeViews)
{
  auto owner = numbered<int>(4);
  BaseVector<int> holder(2);
  EXPECT_EQ(failureText<MaskObjectException>(
              [&] { holder.reassign(*owner, RangeFull::defR); }),
            "Has to be mask or empty");
  // Length 0 is not enough: a vector that has once held elements of its own is still refused,
  // while one constructed with length 0 is accepted.
  holder.resize(0);
  EXPECT_EQ(failureText<MaskObjectException>(
              [&] { holder.reassign(*owner, RangeFull::defR); }),
            "Has to be mask or empty");
  BaseVector<int> fresh(0);
  fresh.reassign(*owner, RangeFull::defR);
  EXPECT_EQ(fresh.n, 4);
}

TEST(VectorViewReassign, FailuresLeaveTheTargetAsItWas)
{
  auto owner = numbered<int>(4);
  BaseVector<int> view;
  view.reassign(*owner, Range(1, 2, 1));
  // The last valid position is 3. The first range ends at 4, the second starts at 5 with an open
  // end, the third starts at 4 going down, and the list contains 4.
  for (const Range& bad :
       {Range(0, 4, 1), Range(5, -1, 1), Range(4, 0, -2), listRange({1, 4})}) {
    EXPECT_THROW(view.reassign(*owner, bad), OutOfRangeException);
    EXPECT_EQ(elems(view), (std::vector<int>{11, 12}));
  }
  // Four failed attempts must not leave a reference behind: the count still covers the owner and
  // the one view.
  EXPECT_EQ(owner->buffWatch->refCount, 2);
}

TEST(VectorViewReassign, EmptySourceReleasesTheOldView)
{
  auto owner = numbered<double>(3);
  BaseVector<double> view, empty;
  view.reassign(*owner, RangeFull::defR);
  // An empty source has nothing to view, so the target turns into an ordinary empty vector and
  // gives up its reference to the old owner.
  view.reassign(empty, RangeFull::defR);
  EXPECT_FALSE(view.isMask());
  EXPECT_EQ(view.n, 0);
  EXPECT_EQ(owner->buffWatch->refCount, 1);
}

TEST(VectorViewReassign, ConstrainedClassTestsTheViewedElements)
{
  BaseVector<int> src;
  src.resize(3);
  src[0] = 1;
  src[1] = -1;
  src[2] = 2;
  auto other = numbered<int>(2);
  NonNegVec nn;
  nn.reassign(*other, RangeFull::defR);
  EXPECT_EQ(failureText<InvalidParameterException>(
              [&] { nn.reassign(src, RangeFull::defR); }),
            "'vec' contains invalid elements");
  EXPECT_EQ(elems(nn), (std::vector<int>{10, 11}));
  EXPECT_EQ(src.buffWatch->refCount, 1);

  // Only viewed elements count. Range(2, 0, -2) picks positions 2 and 0, holding 2 and 1, and
  // steps over the -1 that made the full range fail.
  nn.reassign(src, Range(2, 0, -2));
  EXPECT_EQ(elems(nn), (std::vector<int>{2, 1}));
  EXPECT_EQ(nn.getBaseObj(), &src);
  EXPECT_EQ(src.buffWatch->refCount, 2);
  EXPECT_EQ(other->buffWatch->refCount, 1);
}

// --- sub-vector factories
// ----------------------------------------------------

TEST(VectorViewFactories, ReadViewsAreOfTheDynamicClass)
{
  NonNegVec owner;
  owner.resize(5);
  for (int i = 0; i < 5; ++i)
    owner[i] = i;
  std::unique_ptr<BaseVector<int>> r(owner.subrvalInt(Range(3, 1, -1)));
  // The factory is called through a NonNegVec, and its result must be one too, so that the class's
  // constraint stays with the view.
  EXPECT_NE(dynamic_cast<NonNegVec*>(r.get()), nullptr);
  EXPECT_EQ(elems(*r), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(r->getBaseObj(), &owner);
  // A read view never enlarges its owner: position 5 lies outside five elements and is an error,
  // unlike in the write factory.
  EXPECT_THROW(owner.subrvalInt(Range(3, 5, 1)), OutOfRangeException);

  // The size change makes r stale. Unlike reassign, which accepts a stale source and passes the
  // old stamp on, the factory refuses one.
  owner.expand(6);
  EXPECT_TRUE(startsWith(failureText<MaskObjectException>(
                           [&] { r->subrvalInt(Range(0, 0, 1)); }),
                         anyStale));
}

TEST(VectorViewFactories, WriteViewsGrowAnOwnerToFit)
{
  BaseVector<double> owner(3);
  owner.setDefFillValue(7.0);
  // A start of 5 with an open end needs six elements. The owner grows from 3 to 6, positions 3 to
  // 5 receive the fill value 7, and the view covers position 5 alone.
  std::unique_ptr<BaseVector<double>> w(owner.sublvalInt(Range(5, -1, 1)));
  EXPECT_EQ(elems(owner), (std::vector<double>{0, 0, 0, 7, 7, 7}));
  EXPECT_EQ(w->n, 1);
  (*w)[0] = 1.0;
  EXPECT_EQ(owner[5], 1.0);
  EXPECT_EQ(w->getBaseObj(), &owner);

  // The highest position in the list sets the new length: 7 requires eight elements. w was made
  // for the old size and is not used from here on.
  std::unique_ptr<BaseVector<double>> idx(owner.sublvalInt(listRange({7, 2})));
  EXPECT_EQ(owner.n, 8);
  EXPECT_EQ(idx->n, 2);

  BaseVector<double> view;
  view.reassign(owner, Range(0, 3, 1));
  // Growing is reserved for owners. Position 4 is outside this four-element view, so the call
  // throws even though the owner behind it has eight elements.
  EXPECT_THROW(view.sublvalInt(Range(0, 4, 1)), MaskObjectException);
  std::unique_ptr<BaseVector<double>> inner(view.sublvalInt(Range(3, 0, -3)));
  EXPECT_EQ(elems(*inner), (std::vector<double>{7, 0}));
}

// --- take-over of heap temporaries
// -------------------------------------------

TEST(VectorViewConvert, TakesOverTheWholeStateAndDestroysTheSource)
{
  auto owner = numbered<double>(8);
  auto previous = numbered<double>(2);
  CountedVec* p = new CountedVec();
  // Views positions 7, 4 and 1. The fill value and growth settings below are set to distinct
  // values so that the test can see them move to t.
  p->reassign(*owner, Range(7, 1, -3));
  p->setDefFillValue(3.0);
  p->buffIncr = 4;
  p->growDouble = false;
  BaseVector<double> t;
  t.reassign(*previous, RangeFull::defR);
  EXPECT_EQ(owner->buffWatch->refCount, 2);

  BaseVecWrapper<double> w(p);
  // The call empties the wrapper and deletes the source, so p must not be touched afterwards.
  t.convertWrapped(w);
  EXPECT_EQ(w.vec, nullptr);
  EXPECT_EQ(CountedVec::alive, 0);
  EXPECT_EQ(elems(t), at(*owner, {7, 4, 1}));
  EXPECT_EQ(t.step, -3);
  EXPECT_EQ(t.getBaseObj(), owner.get());
  EXPECT_EQ(t.defFill, 3.0);
  EXPECT_EQ(t.buffIncr, 4);
  EXPECT_FALSE(t.growDouble);
  // Still two: t now stands where p stood. The vector that t viewed before is back to its owner's
  // reference alone.
  EXPECT_EQ(owner->buffWatch->refCount, 2);
  EXPECT_EQ(previous->buffWatch->refCount, 1);
}

TEST(VectorViewConvert, AnOwnerHandsItsBlockOverUnflagged)
{
  auto* p = new BaseVector<int>(3, 5);
  p->expand(4);
  // Watcher and stamp are noted now because p no longer exists after the conversion.
  MemWatchBase* watch = p->buffWatch;
  int ts = p->getTS();
  BaseVecWrapper<int> w(p);
  BaseVector<int> t;
  t.convertWrapped(w);
  EXPECT_FALSE(t.isMask());
  EXPECT_EQ(t.getBufferSize(), 6);
  EXPECT_EQ(t.getTS(), ts);
  EXPECT_EQ(t.buffWatch, watch);
  // Destroying p must not look like an owner releasing its block, because t has become the owner
  // and holds the single reference.
  EXPECT_FALSE(watch->ownerReleased);
  EXPECT_EQ(watch->refCount, 1);
  EXPECT_EQ(elems(t), (std::vector<int>{5, 5, 5, 0}));
}

TEST(VectorViewConvert, EmptyOrSelfHoldersAreRefused)
{
  BaseVector<int> t(2);
  BaseVecWrapper<int> none;
  EXPECT_THROW(t.convertWrapped(none), WrongStatusException);
  // Here source and target are one object, so taking over and then destroying the source would
  // destroy t itself. The refusal must come before any change.
  BaseVecWrapper<int> self(&t);
  EXPECT_THROW(t.convertWrapped(self), EqualArgsException);
  EXPECT_EQ(t.n, 2);
}

// --- hand-over to kernels
// ----------------------------------------------------

struct Layout
{
  const char* name;
  Range rng;
  // What the caller asks for; packed below tells whether the view can only meet it with a copy.
  bool unitStride;
  bool packed;
  int step;
  int lowest; // owner position of buff.rep when shared
  // Elements from the lowest to the highest address, (n - 1) * |step| + 1 when shared: positions
  // 8, 5, 2 give 2 * 3 + 1 = 7. A packed copy has exactly n.
  int extent;
};

TEST(VectorViewLinVec, SharesWhatTheKernelCanStrideThroughElsePacks)
{
  const std::vector<Layout> cases = {
    {"whole owner", RangeFull::defR, false, false, 1, 0, 10},
    {"negative stride from the top", Range(9, 0, -3), false, false, -3, 0, 10},
    {"positive stride", Range(1, 7, 3), false, false, 3, 1, 7},
    {"negative stride inside", Range(8, 2, -3), false, false, -3, 2, 7},
    {"contiguous view, unit stride asked", Range(2, 4, 1), true, false, 1, 2,
     3},
    {"stride, unit stride asked", Range(8, 2, -3), true, true, 1, 0, 3},
    {"position list", listRange({4, 0, 2}), false, true, 1, 0, 3},
  };
  for (const Layout& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = numbered<double>(10);
    BaseVector<double> view;
    view.reassign(*owner, c.rng);
    for (bool writeBack : {false, true}) {
      BaseLinVec<double> lv;
      view.getLinVec(lv, writeBack, false, c.unitStride);
      EXPECT_EQ(lv.n, view.n);
      EXPECT_EQ(lv.step, c.step);
      EXPECT_FALSE(lv.flag);
      EXPECT_EQ(lv.buff.size, c.extent);
      if (c.packed) {
        EXPECT_NE(lv.buff.watcher, owner->buffWatch);
        // Only a packed copy needs a target to be written back to. Writes through a shared record
        // already land in the owner.
        EXPECT_EQ(lv.target, writeBack ? &view : nullptr);
      } else {
        EXPECT_EQ(lv.buff.rep, owner->buff + c.lowest);
        EXPECT_EQ(lv.buff.watcher, owner->buffWatch);
        EXPECT_EQ(lv.target, nullptr);
      }
      // Indexing the record follows the order of the view, even where a negative step makes
      // buff.rep the address of the last element.
      for (int i = 0; i < view.n; ++i)
        EXPECT_EQ(lv[i], view[i]);
      EXPECT_THROW(lv[view.n], OutOfRangeException);
      EXPECT_THROW(lv[-1], OutOfRangeException);
    }
  }
}

TEST(VectorViewLinVec, NegativeStrideWorkedExample)
{
  auto owner = numbered<double>(10);
  BaseVector<double> view;
  view.reassign(*owner, Range(9, 0, -3));
  EXPECT_EQ(view.n, 4);
  EXPECT_EQ(view.step, -3);
  EXPECT_EQ(&view[0], owner->buff + 9);
  // The flat buffer lists the elements in view order, so here it runs against the order in memory.
  ArrayHandle<double> packed = view.getFlatBuff();
  EXPECT_EQ(std::vector<double>(packed.rep, packed.rep + packed.size),
            at(*owner, {9, 6, 3, 0}));

  // The record goes to a BLAS-style kernel as it stands.
  BaseLinVec<double> lv;
  view.getLinVec(lv, true, true, false);
  const double x[4] = {1, 2, 3, 4};
  // By the BLAS convention a negative increment starts at the highest address. The products 2, 4,
  // 6, 8 therefore go to positions 9, 6, 3, 0, and position 0 ends with 8.
  FastUtils::smul(lv.buff.rep, x, 2.0, lv.n, lv.step, 1);
  EXPECT_EQ(elems(view), (std::vector<double>{2, 4, 6, 8}));
  EXPECT_EQ((*owner)[0], 8.0);
}

TEST(VectorViewLinVec, EmptyAndStaleVectorsAreRefused)
{
  BaseVector<double> empty;
  BaseLinVec<double> lv;
  EXPECT_EQ(failureText<WrongDimensionException>(
              [&] { empty.getLinVec(lv, false, true, false); }),
            "Vector must not be empty");
  auto owner = numbered<double>(4);
  BaseVector<double> view;
  view.reassign(*owner, Range(0, 2, 2));
  // Positions 0 and 2 both still exist after this, but the view is refused all the same: the stamp
  // counts, not whether the elements are in range.
  owner->shrink(3);
  EXPECT_TRUE(startsWith(failureText<MaskObjectException>(
                           [&] { view.getLinVec(lv, true, true, false); }),
                         sizeStale));
  // Both refused calls leave the record empty.
  EXPECT_EQ(lv.n, 0);
}

// Two records on stretches of one block (and of memory without watcher)
// must each address their own stretch.
TEST(VectorViewLinVec, AReusedRecordTakesTheNewStretch)
{
  auto owner = numbered<double>(6);
  BaseVector<double> a, b;
  a.reassign(*owner, Range(0, 1, 1));
  b.reassign(*owner, Range(3, 5, 1));
  BaseLinVec<double> lv;
  a.getLinVec(lv, false, true, false);
  b.getLinVec(lv, false, true, false);
  EXPECT_EQ(lv.buff.rep, owner->buff + 3);
  EXPECT_EQ(lv.buff.size, 3);
  // Owner, a, b and the record. Refilling the record must swap its reference for a new one, not
  // add a second.
  EXPECT_EQ(owner->buffWatch->refCount, 4);

  double block[4] = {1, 2, 3, 4};
  BaseVector<double> c, d;
  c.reassign(block, 4, Range(0, 0, 1), nullptr, false);
  d.reassign(block, 4, Range(2, 3, 1), nullptr, false);
  // Neither stretch has a watcher, so comparing watchers cannot tell them apart; the record has to
  // take over the address as well.
  c.getLinVec(lv, false, true, false);
  EXPECT_EQ(lv.buff.rep, block);
  d.getLinVec(lv, false, true, false);
  EXPECT_EQ(lv.buff.rep, block + 2);
}

// --- write-back of packed copies
// ---------------------------------------------

class VectorViewWriteBack : public ::testing::Test
{
protected:
  void SetUp() override
  {
    owner = numbered<double>(6);
    listed.reassign(*owner, listRange({5, 1, 3}));
    // Discards output captured so far, so that each test sees only its own messages.
    standin::takeOutput();
  }
  std::unique_ptr<BaseVector<double>> owner;
  BaseVector<double> listed;
};

TEST_F(VectorViewWriteBack, ExplicitWriteBackChangesTheParent)
{
  BaseLinVec<double> lv;
  listed.getLinVec(lv, true, true, false);
  lv[0] = 50.0;
  lv[2] = 30.0;
  // The list view was packed, so the owner keeps 15 until writeBack runs.
  EXPECT_EQ((*owner)[5], 15.0);
  lv.writeBack();
  // A cleared target keeps the record from writing a second time when it is destroyed.
  EXPECT_EQ(lv.target, nullptr);
  EXPECT_EQ(at(*owner, {5, 1, 3}), (std::vector<double>{50, 11, 30}));
}

TEST_F(VectorViewWriteBack, RecordEndWritesBackOnlyWhenAsked)
{
  {
    BaseLinVec<double> lv;
    listed.getLinVec(lv, false, true, false);
    lv[1] = -1.0;
  }
  EXPECT_EQ((*owner)[1], 11.0);
  {
    BaseLinVec<double> lv;
    listed.getLinVec(lv, true, true, false);
    lv[1] = -1.0;
  }
  EXPECT_EQ((*owner)[1], -1.0);
}

TEST_F(VectorViewWriteBack, AReusedRecordWritesBackBeforeItIsRefilled)
{
  BaseVector<double> other;
  other.reassign(*owner, Range(4, 0, -4));
  BaseLinVec<double> lv;
  listed.getLinVec(lv, true, true, false);
  lv[0] = 50.0;
  // The record still holds unwritten changes for listed, which must reach the owner before the new
  // copy replaces them. Asking for unit stride forces a copy here too, since other has step -4.
  other.getLinVec(lv, true, true, true);
  EXPECT_EQ((*owner)[5], 50.0);
  EXPECT_EQ(lv.target, &other);
  // Entry 1 of other is owner position 0.
  lv[1] = 0.5;
  lv.writeBack();
  EXPECT_EQ((*owner)[0], 0.5);
}

TEST_F(VectorViewWriteBack, ExceptionsPassingARecordDoNotEndTheProcess)
{
  try {
    // The record is destroyed during unwinding and writes back then. An exception escaping from it
    // at that moment would terminate the process.
    BaseLinVec<double> lv;
    listed.getLinVec(lv, true, true, false);
    lv[0] = 50.0;
    throw NumericalException("kernel failed");
  } catch (const NumericalException&) {
  }
  EXPECT_EQ((*owner)[5], 50.0);
  EXPECT_EQ(standin::takeOutput(), "");

  // A target gone stale cannot take the copy back: the loss is reported,
  // the exception in flight goes on.
  try {
    BaseLinVec<double> lv;
    listed.getLinVec(lv, true, true, false);
    // Makes listed stale while the record still holds a copy meant for it.
    owner->expand(7);
    throw NumericalException("kernel failed");
  } catch (const NumericalException& e) {
    EXPECT_EQ(e.msg(), "kernel failed");
  }
  EXPECT_TRUE(startsWith(
    standin::takeOutput(),
    "ERROR (BaseLinVec): write-back into target failed: " + anyStale));
}

TEST_F(VectorViewWriteBack, AnExplicitWriteBackReportsItsFailure)
{
  {
    BaseLinVec<double> lv;
    listed.getLinVec(lv, true, true, false);
    owner->expand(7);
    EXPECT_THROW(lv.writeBack(), MaskObjectException);
    // The target is cleared on failure as well, so the destructor does not try again and no
    // message is printed.
    EXPECT_EQ(lv.target, nullptr);
  }
  EXPECT_EQ(standin::takeOutput(), "");
}

// --- assignment into views
// ---------------------------------------------------

TEST(VectorViewAssign, ViewsKeepTheirLength)
{
  auto owner = numbered<int>(6);
  BaseVector<int> src;
  src.resize(3);
  BaseVector<int> shortView, longView;
  shortView.reassign(*owner, Range(0, 1, 1));
  longView.reassign(*owner, Range(5, 1, -1));
  // Three elements do not fit a view of two, and the owner must be untouched after the failure.
  EXPECT_THROW(shortView.assignInt(src), MaskObjectException);
  EXPECT_EQ(elems(*owner), (std::vector<int>{10, 11, 12, 13, 14, 15}));
  // The view runs over positions 5 to 1. The three zeros go to 5, 4 and 3, while 2 and 1 lie
  // beyond the source and keep 12 and 11.
  longView.assignInt(src);
  EXPECT_EQ(elems(*owner), (std::vector<int>{10, 11, 12, 0, 0, 0}));
  // A scalar fills the whole view, positions 1 to 5; position 0 is outside it and stays 10.
  longView.assignInt(7);
  EXPECT_EQ(elems(*owner), (std::vector<int>{10, 7, 7, 7, 7, 7}));
}

TEST(VectorViewAssign, NullTemporariesAreInternalFailures)
{
  BaseVector<bool> v(2);
  EXPECT_THROW(
    v.assignVirtual(
      static_cast<const TempMatMethods_AssignElement_Generic*>(nullptr)),
    InternalException);
  EXPECT_EQ(v.n, 2);
}

} // namespace
