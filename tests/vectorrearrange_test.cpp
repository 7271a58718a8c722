/*
 * Exercises the BaseVector operations that change the number or order of elements. A test fills an
 * owner with ints(), or lays a view over one with reassign(), calls the operation and compares the
 * contents read back by elems() with the expected list. Views share their parent's elements, so
 * the view tests check the parent: insert and remove refuse a view, while move, swap, exchange and
 * permute rearrange the parent through it. Refusals are caught by failureText, after which the
 * data must be unchanged. Insert, remove and expand make earlier views stale, so a view has to be
 * taken after the last such call on its parent.
 */
#include "matrix/BaseVector.h"

#include "support/Range.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// An index view of owner through the listed positions.
template <class T>
void listView(BaseVector<T>& view, const BaseVector<T>& owner,
              const std::vector<int>& pos)
{
  // Element i of the view is owner[pos[i]], in the order listed: {4, 0} over 0..5 reads 4, 0. The
  // positions need not be sorted or evenly spaced, which a start, end and step could not express.
  view.reassign(owner, Range(ints(pos)));
}

// Two ways a view can find its parent changed: the same block with a newer size stamp, or another
// block altogether. Both are compared as prefixes, because the message goes on after them.
const std::string sizeStale = "Parent object of mask has changed size";
const std::string buffStale =
  "Parent object of mask has changed buffer association";

// --- insert
// --------------------------------------------------------------------

struct InsertCase
{
  int num;
  // Index the first inserted element will have; -1 stands for the end, and the vector's length is
  // accepted with the same meaning.
  int pos;
  std::vector<int> expected;
};

// For {2, 1} the two nines take positions 1 and 2 and the old element 1 moves up to 3, giving 1 9
// 9 2. Positions -1 and 2 both append to the two-element vector. With num 0 even position 99
// passes, so the count is looked at before the position.
TEST(VectorInsert, ValueCopiesLandBeforeThePosition)
{
  // clang-format off
  const std::vector<InsertCase> cases = {
    {3, -1, {1, 2, 9, 9, 9}},
    {1, 0, {9, 1, 2}},
    {2, 1, {1, 9, 9, 2}},
    {1, 2, {1, 2, 9}},
    {0, 99, {1, 2}}, // nothing to insert: the position is not looked at
  };
  // clang-format on
  for (const InsertCase& c : cases) {
    BaseVector<int> v = ints({1, 2});
    v.insert(9, c.num, c.pos);
    EXPECT_EQ(elems(v), c.expected) << "num " << c.num << " pos " << c.pos;
  }
}

// With no elements, 0 and -1 are the same place. Position 1 already lies beyond the end, and the
// refused call must leave the length at 0.
TEST(VectorInsert, IntoAnEmptyOwner)
{
  BaseVector<double> front;
  front.insert(1.5, 2, 0);
  EXPECT_EQ(elems(front), (std::vector<double>{1.5, 1.5}));
  BaseVector<double> back;
  back.insert(2.5, 1, -1);
  EXPECT_EQ(elems(back), (std::vector<double>{2.5}));
  BaseVector<double> bad;
  EXPECT_EQ(firstLine(failureText<OutOfRangeException>(
              [&] { bad.insert(1.0, 1, 1); })),
            "pos");
  EXPECT_EQ(bad.n, 0);
}

// Eleven single appends need a new block only when the old one is full, at lengths 1, 2, 3, 5 and
// 9. The ninth element takes the capacity from 8 to 16, which then lasts to the end.
TEST(VectorInsert, AppendingGrowsTheCapacityByDoubling)
{
  BaseVector<int> v;
  std::vector<int> capacities;
  for (int i = 0; i < 11; ++i) {
    v.insert(i, 1, -1);
    // Records a capacity only when it differs from the last one, so the list shows the growth
    // steps and not one entry per append.
    if (capacities.empty() || capacities.back() != v.getBufferSize())
      capacities.push_back(v.getBufferSize());
  }
  EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 8, 16}));
  EXPECT_EQ(elems(v), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(VectorInsert, FailuresLeaveTheVectorAlone)
{
  BaseVector<int> v = ints({1, 2});
  EXPECT_EQ(failureText<InvalidParameterException>(
              [&] { v.insert(9, -1, 0); }),
            "num");
  // The length is 2, so 2 would still append and 3 is the first position too far. The exception
  // text has further lines after "pos", hence firstLine.
  EXPECT_EQ(firstLine(
              failureText<OutOfRangeException>([&] { v.insert(9, 1, 3); })),
            "pos");
  // -1 means the end, but other negative positions are not counted back from it: -2 is refused.
  EXPECT_EQ(firstLine(failureText<OutOfRangeException>(
              [&] { v.insert(ints({7}), -2); })),
            "pos");

  // A view cannot gain elements, since they would have to come from its parent's storage. Both
  // forms of insert refuse it, even at a valid position.
  BaseVector<int> view;
  view.reassign(v, Range(0, 1, 1));
  EXPECT_THROW(view.insert(9, 1, 0), MaskObjectException);
  EXPECT_THROW(view.insert(ints({7}), 0), MaskObjectException);
  // An empty source is no change, even for a view.
  view.insert(BaseVector<int>(), 0);
  EXPECT_EQ(elems(v), (std::vector<int>{1, 2}));
}

// The scalar and the vector form check their input separately and report different texts. In {3,
// -4} the first element is valid, yet it must not be inserted either: the whole source is tested
// before anything changes.
TEST(VectorInsert, ConstrainedClassRefusesInvalidElements)
{
  NonNegVec v;
  v.insert(1, 2, 0);
  EXPECT_EQ(firstLine(failureText<InvalidParameterException>(
              [&] { v.insert(-1, 1, 0); })),
            "Invalid vector element");
  EXPECT_EQ(firstLine(failureText<InvalidParameterException>([&] {
              v.insert(ints({3, -4}), 1);
            })),
            "'vec' has invalid elements");
  EXPECT_EQ(elems(v), (std::vector<int>{1, 1}));
  v.insert(ints({3, 4}), 1);
  EXPECT_EQ(elems(v), (std::vector<int>{1, 3, 4, 1}));
}

// The source may be a stepped or an indexed view; its elements arrive in view order, not in parent
// order. Inserting into v leaves parent alone, so both views stay usable throughout.
TEST(VectorInsert, VectorElementsFromAnyLayout)
{
  BaseVector<int> parent = ints({0, 1, 2, 3, 4, 5});
  BaseVector<int> down;
  down.reassign(parent, Range(5, 1, -2)); // 5, 3, 1
  BaseVector<int> listed;
  listView(listed, parent, {4, 0});

  BaseVector<int> v = ints({10, 20});
  v.insert(down, 1);
  EXPECT_EQ(elems(v), (std::vector<int>{10, 5, 3, 1, 20}));
  v.insert(listed, -1);
  EXPECT_EQ(elems(v), (std::vector<int>{10, 5, 3, 1, 20, 4, 0}));
  v.insert(listed, 0);
  EXPECT_EQ(elems(v), (std::vector<int>{4, 0, 10, 5, 3, 1, 20, 4, 0}));
}

// --- insert and remove make earlier views stale
// ------------------------------

TEST(VectorInsertRemove, EarlierViewsBecomeStale)
{
  // A new block: views of the old one fail on the released buffer.
  BaseVector<int> grown = ints({1, 2, 3});
  BaseVector<int> onOld;
  onOld.reassign(grown, Range(0, 1, 1));
  // The block holds exactly three elements, so the fourth forces a new one and the view is left
  // with the old association.
  grown.insert(4, 1, -1);
  EXPECT_EQ(failureText<MaskObjectException>([&] {
              onOld.max(nullptr);
            }).substr(0, buffStale.size()),
            buffStale);

  // Room within the block: the stamp tells.
  BaseVector<int> roomy = ints({1, 2, 3});
  // Leaves two elements in a block for three, so that the later insert needs no new block. The
  // view must be taken after this call, as remove advances the stamp too.
  roomy.remove(2, 1);
  BaseVector<int> onSame;
  onSame.reassign(roomy, Range(0, 1, 1));
  roomy.insert(7, 1, 0);
  // Confirms that the block was kept; otherwise the next check would meet the other message.
  EXPECT_EQ(roomy.getBufferSize(), 3);
  EXPECT_EQ(failureText<MaskObjectException>([&] {
              onSame.max(nullptr);
            }).substr(0, sizeStale.size()),
            sizeStale);

  BaseVector<int> cut = ints({1, 2, 3});
  BaseVector<int> onCut;
  onCut.reassign(cut, Range(0, 0, 1));
  cut.remove(1, 0); // nothing removed, the stamp still advances
  EXPECT_EQ(elems(cut), (std::vector<int>{1, 2, 3}));
  // The contents are unchanged and position 0 still exists, yet the view is refused: staleness
  // follows the stamp, not a comparison of the elements.
  EXPECT_THROW(onCut.max(nullptr), MaskObjectException);
}

// --- remove
// ----------------------------------------------------------------------

struct RemoveCase
{
  int pos;
  // -1 removes everything from pos on and a count past the end is cut to what is there. Zero and
  // other negative counts, such as -5, remove nothing.
  int num;
  std::vector<int> expected;
};

TEST(VectorRemove, RemovesFromThePosition)
{
  // clang-format off
  const std::vector<RemoveCase> cases = {
    {1, -1, {1}},
    {1, 2, {1, 4}},
    {1, 10, {1}},
    {1, 0, {1, 2, 3, 4}},
    {1, -5, {1, 2, 3, 4}},
    {0, 1, {2, 3, 4}},
    {3, 1, {1, 2, 3}},
  };
  // clang-format on
  for (const RemoveCase& c : cases) {
    BaseVector<int> v = ints({1, 2, 3, 4});
    v.remove(c.pos, c.num);
    EXPECT_EQ(elems(v), c.expected) << "pos " << c.pos << " num " << c.num;
    // Removal closes the gap inside the block and gives no memory back.
    EXPECT_EQ(v.getBufferSize(), 4);
  }
}

// Position 4 equals the length and is refused here, although insert takes it as the end. An empty
// vector therefore has no valid position at all, not even with a count of -1.
TEST(VectorRemove, RefusesBadPositionsAndViews)
{
  BaseVector<int> v = ints({1, 2, 3, 4});
  EXPECT_EQ(firstLine(
              failureText<OutOfRangeException>([&] { v.remove(4, 1); })),
            "pos");
  EXPECT_THROW(v.remove(-1, 1), OutOfRangeException);
  BaseVector<int> empty;
  EXPECT_THROW(empty.remove(0, -1), OutOfRangeException);
  BaseVector<int> view;
  view.reassign(v, Range(0, 1, 1));
  EXPECT_THROW(view.remove(0, 1), MaskObjectException);
  EXPECT_EQ(elems(v), (std::vector<int>{1, 2, 3, 4}));
}

// The fixed lines of the rearrangement failures; an index view's position
// list reports a position of swap itself.
TEST(VectorRearrange, FailureTextsCarryTheirLines)
{
  BaseVector<int> v = ints({1, 2, 3, 4});
  BaseVector<int> view;
  view.reassign(v, Range(0, 1, 1));
  BaseVector<int> listed;
  listView(listed, v, {3, 1});
  // The texts are compared whole, including the number in brackets, so they depend on where
  // BaseVector raises each failure.
  const std::string file = "\nFile: quarn/matrix/BaseVector (line ";
  // The calls capture the vectors by reference and run on the same data, so the single check after
  // the loop covers all of them.
  struct Case
  {
    const char* what;
    std::function<void()> call;
    std::string text;
  };
  const Case cases[] = {
    {"insert pos", [&] { v.insert(7, 1, 5); }, "pos" + file + "2295)"},
    {"remove on a view", [&] { view.remove(0, 1); },
     "MaskObjectException: unspecified" + file + "2372)"},
    {"remove pos", [&] { v.remove(4, 1); }, "pos" + file + "2373)"},
    {"swap", [&] { v.swap(0, 4); },
     "OutOfRangeException: unspecified" + file + "2425)"},
    {"swap on an index view", [&] { listed.swap(2, 0); }, "ArrayHandle: pos"},
    {"swap on an index view, negative", [&] { listed.swap(0, -1); },
     "ArrayHandle: pos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Caught as StandardException because the cases raise different exception types. The listed
    // view has two elements, so its position 2 is already outside.
    EXPECT_EQ(failureText<StandardException>(c.call), c.text);
  }
  EXPECT_EQ(elems(v), (std::vector<int>{1, 2, 3, 4}));
}

// --- move
// ------------------------------------------------------------------------

struct MoveCase
{
  int oldpos;
  // Where the block starts once the move is done, not a position in the old order. Moving {0, 1}
  // from 0 to 2 turns 0 1 2 3 4 into 2 3 0 1 4: the elements 2 and 3 slide down by the block's
  // length.
  int newpos;
  int len;
  std::vector<int> expected;
};

// Shared by the owner test and the view test, so the cases assume five elements with the values 0
// to 4. Except where the two positions agree, both oldpos + len and newpos + len stay within 5.
const std::vector<MoveCase> moveCases = {
  {0, 2, 2, {2, 3, 0, 1, 4}},
  {3, 0, 2, {3, 4, 0, 1, 2}},
  {0, 4, 1, {1, 2, 3, 4, 0}},
  {4, 0, 1, {4, 0, 1, 2, 3}},
  {1, 2, 3, {0, 4, 1, 2, 3}},
  {1, 1, 5, {0, 1, 2, 3, 4}}, // same place: not even the fit is tested
  {0, 3, 0, {0, 1, 2, 3, 4}},
};

TEST(VectorMove, ShiftsTheElementsInBetween)
{
  for (const MoveCase& c : moveCases) {
    BaseVector<int> v = ints({0, 1, 2, 3, 4});
    v.move(c.oldpos, c.newpos, c.len);
    EXPECT_EQ(elems(v), c.expected)
      << c.oldpos << " -> " << c.newpos << " len " << c.len;
  }
}

// The same moves on views of a parent; positions outside the view keep
// their value -1.
TEST(VectorMove, ViewsRearrangeTheParentInPlace)
{
  // parentPos spells out by hand the positions rng selects, so the expectation does not rely on
  // the view's own indexing. The two must be kept in step.
  struct Layout
  {
    const char* name;
    Range rng;
    std::vector<int> parentPos; // parent position of view element i
  };
  const std::vector<Layout> layouts = {
    {"step 2", Range(0, 8, 2), {0, 2, 4, 6, 8}},
    {"step -3", Range(12, 0, -3), {12, 9, 6, 3, 0}},
    {"list", Range(ints({7, 1, 11, 4, 9})), {7, 1, 11, 4, 9}},
  };
  for (const Layout& l : layouts) {
    for (const MoveCase& c : moveCases) {
      BaseVector<int> parent(13, -1);
      for (int i = 0; i < 5; ++i)
        parent[l.parentPos[i]] = i;
      BaseVector<int> view;
      view.reassign(parent, l.rng);
      view.move(c.oldpos, c.newpos, c.len);
      // Carries the expected order to the parent's positions. With step 2 and the move 0 -> 4, the
      // result 1 2 3 4 0 belongs at 0, 2, 4, 6, 8, and the eight other elements stay -1.
      std::vector<int> expectedParent(13, -1);
      for (int i = 0; i < 5; ++i)
        expectedParent[l.parentPos[i]] = c.expected[i];
      EXPECT_EQ(elems(parent), expectedParent)
        << l.name << ": " << c.oldpos << " -> " << c.newpos;
    }
  }
}

TEST(VectorMove, RefusesBadArguments)
{
  BaseVector<int> v = ints({0, 1, 2, 3, 4});
  EXPECT_EQ(failureText<InvalidParameterException>([&] { v.move(0, 1, -1); }),
            "len");
  // In turn: the target runs past the end (4 + 2 > 5), the source does, a negative source, a
  // negative target, and a block longer than the vector. Here -1 does not stand for the end.
  const std::vector<std::vector<int>> bad = {
    {0, 4, 2}, {4, 0, 2}, {-1, 2, 1}, {2, -1, 1}, {0, 1, 6}};
  for (const auto& b : bad)
    EXPECT_EQ(firstLine(failureText<OutOfRangeException>(
                [&] { v.move(b[0], b[1], b[2]); })),
              "oldpos,newpos")
      << b[0] << " -> " << b[1] << " len " << b[2];
  EXPECT_EQ(elems(v), (std::vector<int>{0, 1, 2, 3, 4}));
}

// --- swap and exchange
// -----------------------------------------------------------

TEST(VectorSwap, ExchangesTwoElementsOfAnyLayout)
{
  BaseVector<double> parent(6);
  for (int i = 0; i < 6; ++i)
    parent[i] = i;
  parent.swap(0, 5);
  // Swapping an element with itself is allowed and changes nothing.
  parent.swap(2, 2);
  EXPECT_EQ(elems(parent), (std::vector<double>{5, 1, 2, 3, 4, 0}));

  BaseVector<double> down;
  down.reassign(parent, Range(4, 0, -2)); // 4, 2, 5
  // View positions 0 and 2 are the parent's 4 and 0, so the values 4 and 5 change places there.
  down.swap(0, 2);
  EXPECT_EQ(elems(parent), (std::vector<double>{4, 1, 2, 3, 5, 0}));

  BaseVector<double> listed;
  listView(listed, parent, {1, 3});
  listed.swap(1, 0);
  EXPECT_EQ(elems(parent), (std::vector<double>{4, 3, 2, 1, 5, 0}));

  EXPECT_THROW(parent.swap(0, 6), OutOfRangeException);
  EXPECT_THROW(listed.swap(-1, 0), OutOfRangeException);
}

// Elements are paired by view position: the parent's 0, 2, 4 trade with 5, 1, 6. Both views lie on
// the same parent but share no element.
TEST(VectorExchange, TradesTheViewedElements)
{
  BaseVector<int> parent = ints({0, 1, 2, 3, 4, 5, 6});
  BaseVector<int> evens;
  evens.reassign(parent, Range(0, 4, 2)); // 0, 2, 4
  BaseVector<int> listed;
  listView(listed, parent, {5, 1, 6});
  evens.exchange(listed);
  EXPECT_EQ(elems(parent), (std::vector<int>{5, 2, 1, 3, 6, 0, 4}));
  EXPECT_EQ(elems(evens), (std::vector<int>{5, 1, 6}));

  BaseVector<int> a = ints({1, 2});
  BaseVector<int> b = ints({3, 4});
  // Kept to tell an exchange of values from an exchange of buffers; the latter would leave views
  // of a and b on the wrong data.
  const int* aBlock = a.buff;
  a.exchange(b);
  EXPECT_EQ(elems(a), (std::vector<int>{3, 4}));
  EXPECT_EQ(elems(b), (std::vector<int>{1, 2}));
  EXPECT_EQ(a.buff, aBlock); // values move, storage stays
  a.exchange(a);
  EXPECT_EQ(elems(a), (std::vector<int>{3, 4}));

  BaseVector<int> c = ints({1, 2, 3});
  // Both operands need the same length.
  EXPECT_THROW(a.exchange(c), WrongDimensionException);
  EXPECT_EQ(elems(c), (std::vector<int>{1, 2, 3}));
}

// Expanding the parent makes the view stale. It is the argument here, not the object called, so
// exchange has to check both sides before it writes.
TEST(VectorExchange, StaleOperandIsRefused)
{
  BaseVector<int> parent = ints({1, 2, 3});
  BaseVector<int> view;
  view.reassign(parent, Range(0, 1, 1));
  parent.expand(4);
  BaseVector<int> other = ints({7, 8});
  EXPECT_THROW(other.exchange(view), MaskObjectException);
  EXPECT_EQ(elems(other), (std::vector<int>{7, 8}));
}

// --- permute
// ---------------------------------------------------------------------

TEST(VectorPermute, BothDirections)
{
  // a, b, c as 10, 11, 12
  BaseVector<int> perm = ints({2, 0, 1});
  BaseVector<int> scatter = ints({10, 11, 12});
  // 10 goes to position 2, 11 to 0 and 12 to 1. A cycle of three is needed to tell the directions
  // apart, since a plain swap gives the same result both ways.
  scatter.permute(perm, false); // new[perm[k]] = old[k]
  EXPECT_EQ(elems(scatter), (std::vector<int>{11, 12, 10}));
  BaseVector<int> gather = ints({10, 11, 12});
  gather.permute(perm, true); // new[k] = old[perm[k]]
  EXPECT_EQ(elems(gather), (std::vector<int>{12, 10, 11}));
}

// The expectation comes straight from the two defining formulas, using separate arrays. The
// identity, the transpositions and the reversal are their own inverses, so only {3, 6, 0, 5, 2, 1,
// 4} also shows whether the flag picks the right direction.
TEST(VectorPermute, SeveralCyclesMatchTheDefinition)
{
  const std::vector<std::vector<int>> perms = {
    {0, 1, 2, 3, 4, 5, 6}, // identity
    {1, 0, 3, 2, 5, 4, 6}, // transpositions and a fixed point
    {3, 6, 0, 5, 2, 1, 4}, // one long cycle and a short one
    {6, 5, 4, 3, 2, 1, 0}, // reversal
  };
  const std::vector<int> old = {10, 11, 12, 13, 14, 15, 16};
  for (const auto& p : perms) {
    std::vector<int> scattered(7), gathered(7);
    for (int k = 0; k < 7; ++k) {
      scattered[p[k]] = old[k];
      gathered[k] = old[p[k]];
    }
    BaseVector<int> s = ints(old);
    s.permute(ints(p), false);
    EXPECT_EQ(elems(s), scattered);
    BaseVector<int> g = ints(old);
    g.permute(ints(p), true);
    EXPECT_EQ(elems(g), gathered);
  }
}

TEST(VectorPermute, WorksThroughAView)
{
  BaseVector<double> parent(7);
  for (int i = 0; i < 7; ++i)
    parent[i] = i;
  BaseVector<double> down;
  down.reassign(parent, Range(6, 0, -3)); // 6, 3, 0
  // The view reads 6, 3, 0, and gathering by {2, 0, 1} makes it 0, 6, 3. Written back to positions
  // 6, 3 and 0 of the parent, that leaves 3, 6 and 0 at 0, 3 and 6.
  down.permute(ints({2, 0, 1}), true);
  EXPECT_EQ(elems(parent), (std::vector<double>{3, 1, 2, 6, 4, 5, 0}));
}

// A list of the wrong length or with an entry outside 0..2 is reported as "perm". One that passes
// both tests but repeats an entry gets the longer text. In both directions the elements must be as
// before the call.
TEST(VectorPermute, RefusedListsLeaveTheDataIntact)
{
  struct BadCase
  {
    std::vector<int> perm;
    const char* text;
  };
  const std::vector<BadCase> cases = {
    {{1, 1, 0}, "'perm' not a permutation"},
    {{2, 0, 2}, "'perm' not a permutation"},
    {{0, 1}, "perm"},
    {{0, 1, 2, 0}, "perm"},
    {{0, 3, 1}, "perm"},
    {{0, -1, 1}, "perm"},
  };
  for (const BadCase& c : cases) {
    for (bool flag : {false, true}) {
      BaseVector<int> v = ints({10, 11, 12});
      EXPECT_EQ(firstLine(failureText<InvalidParameterException>(
                  [&] { v.permute(ints(c.perm), flag); })),
                c.text);
      EXPECT_EQ(elems(v), (std::vector<int>{10, 11, 12}));
    }
  }
  BaseVector<int> empty;
  empty.permute(ints({5}), false); // nothing to permute, nothing checked
}

// --- the same code for every element type
// ------------------------------------

template <class T>
class VectorRearrangeTyped : public ::testing::Test
{
};

using ElementTypes = ::testing::Types<double, int, bool>;
TYPED_TEST_SUITE(VectorRearrangeTyped, ElementTypes);

TYPED_TEST(VectorRearrangeTyped, InsertRemoveMovePermute)
{
  // Zero and one exist in all three element types, so the same expectations serve double, int and
  // bool.
  const TypeParam o(0), l(1);
  BaseVector<TypeParam> v;
  v.insert(o, 2, -1);
  v.insert(l, 1, 1); // 0 1 0
  EXPECT_EQ(elems(v), (std::vector<TypeParam>{o, l, o}));
  v.move(1, 2, 1); // 0 0 1
  EXPECT_EQ(elems(v), (std::vector<TypeParam>{o, o, l}));
  v.permute(ints({2, 1, 0}), false); // 1 0 0
  EXPECT_EQ(elems(v), (std::vector<TypeParam>{l, o, o}));
  // Gives 0 1 0; the remove then drops the last zero.
  v.swap(0, 1);
  v.remove(2, 1);
  EXPECT_EQ(elems(v), (std::vector<TypeParam>{o, l}));
  BaseVector<TypeParam> w(2, l);
  v.insert(w, 1);
  EXPECT_EQ(elems(v), (std::vector<TypeParam>{o, l, l, l}));
}

} // namespace
