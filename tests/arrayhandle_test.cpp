/*
 * Tests reference-counted array handles, the watcher that owns their block, and pointer arrays
 * that delete their elements. Leak checks read the host's live-block count before and after, so
 * the handles under test must be gone by the second reading. Failures are matched by their text,
 * which makes that wording part of the contract. Some tests set rep, size and refCount by hand to
 * reach the states that views of a block produce.
 */
#include "support/ArrayHandle.h"

#include "host/StandInHost.h"

#include <gtest/gtest.h>

namespace {

struct Probe
{
  explicit Probe(int* d) : deaths(d) {}
  ~Probe() { ++*deaths; }
  int* deaths;
};

TEST(ArrayHandleSharing, BlockFreedOnceWithLastCopy)
{
  long before = standin::liveBlocks();
  // The copies are chained, b from a and c from b, so a count of 3 shows that a copy of a copy
  // joins the same watcher.
  auto* a = new ArrayHandle<int>(3);
  auto* b = new ArrayHandle<int>(*a);
  auto* c = new ArrayHandle<int>(*b);
  EXPECT_EQ(a->watcher->refCount, 3);
  delete a;
  delete b;
  EXPECT_EQ(c->watcher->refCount, 1);
  delete c;
  EXPECT_EQ(standin::liveBlocks(), before);
}

TEST(ArrayHandleEmpty, ZeroLengthIsEmptyAndBoundsChecked)
{
  ArrayHandle<double> a(0);
  EXPECT_TRUE(a == 0);
  EXPECT_FALSE(a != 0);
  try {
    (void)a[0];
    FAIL();
  } catch (const OutOfRangeException& e) {
    EXPECT_EQ(e.msg(), "ArrayHandle: pos");
  }
}

TEST(ArrayHandleErrors, TextsOfTheFailures)
{
  ArrayHandle<int> a(2);
  EXPECT_THROW((void)a[2], OutOfRangeException);
  EXPECT_THROW((void)a[-1], OutOfRangeException);
  // An integer operand is a test for emptiness: 0 is accepted, and 1 is refused instead of being
  // compared with the size.
  try {
    (void)(a != 1);
    FAIL();
  } catch (const InvalidParameterException& e) {
    EXPECT_EQ(e.msg(), "ArrayHandle: Invalid use of param. 'a'!");
  }
  try {
    ArrayHandle<int> b(-1);
    FAIL();
  } catch (const InvalidParameterException& e) {
    EXPECT_EQ(e.msg(), "ArrayHandle: Negative array length");
  }
  // A failed changeRep keeps the block.
  int* blk = a.rep;
  EXPECT_THROW(a.changeRep(-3), InvalidParameterException);
  EXPECT_EQ(a.rep, blk);
  EXPECT_EQ(a.size, 2);
}

TEST(ArrayHandleCompare, SameBlockNotSameContents)
{
  ArrayHandle<int> a(2), c(2);
  a[0] = c[0] = 1;
  a[1] = c[1] = 2;
  ArrayHandle<int> b(a);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(a != c);
}

TEST(ArrayHandleCopy, EmptySourceEmptiesAndZeroCountRefused)
{
  ArrayHandle<int> src;
  ArrayHandle<int> a(4);
  a.copy(src);
  EXPECT_TRUE(a == 0);
  ArrayHandle<int> b(4);
  try {
    // Without a count an empty source empties the destination, but an explicit count of 0 is an
    // error.
    b.copy(src, 0);
    FAIL();
  } catch (const OutOfRangeException& e) {
    // rfind with start 0 can match at position 0 alone, so this is a prefix test that leaves the
    // line number open.
    EXPECT_EQ(e.msg().rfind("OutOfRangeException: unspecified\nFile: "
                            "quarn/ArrayHandle",
                            0),
              0u);
  }
}

TEST(ArrayHandleCopy, PrefixIntoFreshBlockOrInPlace)
{
  ArrayHandle<int> src(4);
  for (int i = 0; i < 4; ++i)
    src[i] = 10 + i;
  ArrayHandle<int> a(2);
  ArrayHandle<int> share(a);
  a.copy(src, 2); // same size: written into the shared block
  EXPECT_EQ(share[1], 11);
  a.copy(src, 3); // other size: a fresh block
  EXPECT_FALSE(a == share);
  EXPECT_EQ(a.size, 3);
  EXPECT_EQ(a[2], 12);
}

TEST(ArrayHandleCopy, FromItselfKeepsContents)
{
  ArrayHandle<int> a(3);
  for (int i = 0; i < 3; ++i)
    a[i] = 5 * i;
  // The size changes from 3 to 2, so the old block must survive until 0 and 5 have been read from
  // it.
  a.copy(a, 2);
  ASSERT_EQ(a.size, 2);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], 5);
  a.copy(a);
  EXPECT_EQ(a[1], 5);
}

TEST(ArrayHandleAssign, SharesAndReleases)
{
  long before = standin::liveBlocks();
  {
    ArrayHandle<double> a(5), b(7);
    a = b;
    EXPECT_EQ(b.watcher->refCount, 2);
    EXPECT_EQ(a.size, 7);
    a = a;
    EXPECT_EQ(b.watcher->refCount, 2);
  }
  EXPECT_EQ(standin::liveBlocks(), before);
}

TEST(ArrayHandleAssign, StretchOfTheSameBlockIsTaken)
{
  // Views hand out stretches of one block under the same watcher, and
  // stretches of foreign memory without one.
  ArrayHandle<int> whole(4);
  ArrayHandle<int> tail(whole);
  // tail keeps the shared watcher but covers elements 2 and 3. An equal watcher therefore doesn't
  // mean an equal stretch, and assignment must take over rep and size as well.
  tail.rep += 2;
  tail.size = 2;
  ArrayHandle<int> a(whole);
  a = tail;
  EXPECT_EQ(a.rep, whole.rep + 2);
  EXPECT_EQ(a.size, 2);
  EXPECT_EQ(whole.watcher->refCount, 3);

  int foreign[3] = {1, 2, 3};
  ArrayHandle<int> f1, f2;
  f1.rep = foreign;
  f1.size = 3;
  f2 = f1;
  EXPECT_EQ(f2.rep, foreign);
  EXPECT_EQ(f2.size, 3);
}

TEST(MemWatcherRelease, GivenUpBlockStaysReadableForAView)
{
  long before = standin::liveBlocks();
  // An owner creates the block, a view joins, the owner gives it up.
  auto* w = new MemWatcher<double>(4);
  w->buff[3] = 2.5;
  ++w->refCount;           // the view
  w->ownerReleased = true; // the owner moves on
  --w->refCount;
  EXPECT_EQ(w->buff[3], 2.5);
  EXPECT_TRUE(w->ownerReleased);
  if (--w->refCount == 0)
    delete w;
  EXPECT_EQ(standin::liveBlocks(), before);
}

TEST(MemWatcherErrors, NonPositiveLengthRefused)
{
  try {
    MemWatcher<int> w(0);
    FAIL();
  } catch (const InvalidParameterException& e) {
    EXPECT_EQ(e.msg(), "MemWatcher: 'len' must be positive");
  }
}

TEST(MemWatcherErrors, DeletedWithHoldersLeftIsReported)
{
  (void)standin::takeOutput();
  auto* w = new MemWatcher<int>(1);
  delete w; // refCount still 1
  EXPECT_EQ(standin::takeOutput(),
            "ERROR (MemWatchBase::delete): Ref. counter not zero!\n");
}

TEST(ArrayPtrHandleOwnership, WithoutMaskDeletesEveryElement)
{
  int deaths = 0;
  {
    ArrayPtrHandle<Probe> a(3);
    a[0] = new Probe(&deaths);
    a[1] = nullptr;
    a[2] = new Probe(&deaths);
    // Two handles share the elements, yet each probe dies once, when the last handle goes; the
    // null element adds nothing.
    ArrayPtrHandle<Probe> b(a);
  }
  EXPECT_EQ(deaths, 2);
}

TEST(ArrayPtrHandleOwnership, WithMaskDeletesOnlyMarked)
{
  int deaths = 0;
  // keep lives on the stack, so its mask entry must be false. It dies after the check below, which
  // is why deaths is 1 there.
  Probe keep(&deaths);
  {
    ArrayPtrHandle<Probe> a(2);
    a[0] = new Probe(&deaths);
    a[1] = &keep;
    a.ownMask.changeRep(2);
    a.ownMask[0] = true;
    a.ownMask[1] = false;
  }
  EXPECT_EQ(deaths, 1);
}

TEST(ArrayHandleZeroList, SharedEmptyLists)
{
  EXPECT_TRUE(ArrayHandleZero<int>::zeroH == 0);
  EXPECT_TRUE(ArrayHandleZero<double>::zeroH == 0);
  EXPECT_TRUE(ArrayHandleZero<bool>::zeroH == 0);
}

} // namespace
