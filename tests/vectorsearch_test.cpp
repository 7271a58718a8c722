/*
 * Runs BaseVector's extreme search, sorting, binary search, comparison, set operations,
 * accumulation, element-wise functions and printing on small vectors with known answers. Operands
 * are built from literals, or as views that reassign lays over a parent through a Range,
 * contiguous, stepped or listed. Because a view shares its parent's elements, many tests act on
 * the view and then read the parent to see what was written and what was left alone. Refusal tests
 * check the exception and often also that the target kept its elements. The typed test at the end
 * repeats the core operations for double, int and bool.
 */
#include "matrix/BaseVector.h"

#include "matrix/StVector.h"
#include "support/FuncObjects.h"
#include "support/Range.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// Only non-negative elements, and no source class is trusted.
class NonNegDoubleVec : public BaseVector<double>
{
public:
  // With this returning true, apply and apply1 have their results tested by isValidElement before
  // the vector changes.
  bool doCheckValid() const override { return true; }
  // Zero passes, so 1.0 put through minusOne is accepted while 0.5, which becomes -0.5, is
  // refused. NaN fails too, because any ordered comparison with it is false.
  bool isValidElement(const double& v) const override { return v >= 0.0; }
  bool isValidVecType(const BaseVector<double>*) const override
  {
    return false;
  }
};

// Unequal even to itself, so the tests detect it with std::isnan and not with EXPECT_EQ.
const double nan = std::numeric_limits<double>::quiet_NaN();

// --- extremes
// ----------------------------------------------------------------

TEST(VectorExtremes, FirstOfEqualExtremesWins)
{
  // The maximum 7 stands at 1 and 2, and the lower position must be reported.
  BaseVector<int> v = ints({3, 7, 7, 1});
  int pos = -1;
  EXPECT_EQ(v.max(&pos), 7);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(v.max(nullptr), 7);
  BaseVector<int> w = ints({2, 1, 1});
  EXPECT_EQ(w.min(&pos), 1);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(w.min(nullptr), 1);

  BaseVector<int> parent = ints({9, 0, 4, 0, 5, -3});
  BaseVector<int> odd;
  // Positions are counted within the view: the maximum at 1 is parent position 3, and the minimum
  // at 0 is parent position 5.
  odd.reassign(parent, Range(5, 1, -2)); // -3, 0, 0
  EXPECT_EQ(odd.max(&pos), 0);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(odd.min(&pos), -3);
  EXPECT_EQ(pos, 0);
}

TEST(VectorExtremes, EmptyVectorRaisesAndStoresNothing)
{
  BaseVector<double> empty;
  // A marker value that must survive the call, which shows that the exception comes before pos is
  // written.
  int pos = 42;
  EXPECT_EQ(failureText<WrongStatusException>([&] { empty.max(&pos); }),
            "Accumulator not initialised");
  EXPECT_EQ(failureText<WrongStatusException>([&] { empty.min(nullptr); }),
            "Accumulator not initialised");
  EXPECT_EQ(pos, 42);
}

// --- sorting
// -------------------------------------------------------------------

TEST(VectorSort, WithIndexRecordsFormerPositions)
{
  BaseVector<double> v = doubles({2, 9, 4});
  // Deliberately longer than v and filled with other values: sort must cut it to three entries and
  // overwrite them.
  BaseVector<int> index = ints({7, 7, 7, 7, 7});
  // The flag false means descending. 9 came from position 1, 4 from 2 and 2 from 0, which gives
  // the index {1, 2, 0}.
  v.sort(false, &index);
  EXPECT_EQ(elems(v), (std::vector<double>{9, 4, 2}));
  EXPECT_EQ(elems(index), (std::vector<int>{1, 2, 0}));
  v.sort(true, nullptr);
  EXPECT_EQ(elems(v), (std::vector<double>{2, 4, 9}));

  BaseVector<double> empty;
  // Sorting an empty vector leaves the index as the earlier sort filled it; it is not emptied to
  // match.
  empty.sort(true, &index);
  EXPECT_EQ(elems(index), (std::vector<int>{1, 2, 0}));

  BaseVector<int> parent = ints({0, 0, 0, 0});
  BaseVector<int> shortView;
  // A view has a fixed length, so these two elements cannot be resized to hold the three positions
  // that sorting v would record.
  shortView.reassign(parent, Range(0, 1, 1));
  EXPECT_THROW(v.sort(true, &shortView), MaskObjectException);
}

TEST(VectorSort, SortAltCarriesCompanionValues)
{
  BaseVector<int> v = ints({3, 1, 2});
  // The companion may be longer than v. Entries past v's length stay where they are, here the 99.
  BaseVector<int> index = ints({10, 20, 30, 99});
  // Each companion moves with its element: 1 was at position 1, so 20 comes first, followed by 30
  // for 2 and 10 for 3.
  v.sortAlt(true, index);
  EXPECT_EQ(elems(v), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(elems(index), (std::vector<int>{20, 30, 10, 99}));

  // Unlike the index of sort, the companion is input and is not resized. One that is too short is
  // refused before v is reordered: v stays ascending although descending was asked for.
  BaseVector<int> shortIndex = ints({0, 1});
  EXPECT_EQ(failureText<InvalidParameterException>(
              [&] { v.sortAlt(false, shortIndex); }),
            "'index' has wrong size");
  EXPECT_EQ(elems(v), (std::vector<int>{1, 2, 3}));
}

// Sorting a view sorts the viewed elements of the parent and leaves the
// others alone, whatever the layout.
TEST(VectorSort, ViewsWriteBackIntoTheParent)
{
  struct Layout
  {
    const char* name;
    Range rng;
    // Parent positions in the order in which the view visits them, so entry i is where view
    // element i lives.
    std::vector<int> parentPos;
  };
  const std::vector<Layout> layouts = {
    {"contiguous", Range(2, 5, 1), {2, 3, 4, 5}},
    {"step 2", Range(1, 7, 2), {1, 3, 5, 7}},
    {"step -1", Range(6, 3, -1), {6, 5, 4, 3}},
    {"list", Range(ints({8, 0, 5, 2})), {8, 0, 5, 2}},
  };
  const std::vector<double> values = {30, 10, 40, 20};
  for (const Layout& l : layouts) {
    for (bool withIndex : {false, true}) {
      // The value -1 fills the positions outside the view, so a stray write to one of them shows
      // up in the comparison with expected.
      BaseVector<double> parent(9, -1.0);
      for (int i = 0; i < 4; ++i)
        parent[l.parentPos[i]] = values[i];
      BaseVector<double> view;
      view.reassign(parent, l.rng);
      BaseVector<int> index;
      view.sort(true, withIndex ? &index : nullptr);
      std::vector<double> expected(9, -1.0);
      const std::vector<double> sorted = {10, 20, 30, 40};
      // Ascending means along the view, not along the parent. With step -1 the smallest value, 10,
      // lands at parent position 6 and the largest, 40, at 3.
      for (int i = 0; i < 4; ++i)
        expected[l.parentPos[i]] = sorted[i];
      EXPECT_EQ(elems(parent), expected) << l.name;
      if (withIndex) {
        // The index holds view positions, so it is the same for all layouts: 10 was element 1, 20
        // was 3, 30 was 0 and 40 was 2.
        EXPECT_EQ(elems(index), (std::vector<int>{1, 3, 0, 2})) << l.name;
      }
    }
  }
}

TEST(VectorSort, SortAltOnViewsOfBothOperands)
{
  BaseVector<double> parent = doubles({3, -1, 1, -1, 2});
  BaseVector<double> evens;
  evens.reassign(parent, Range(0, 4, 2)); // 3, 1, 2
  BaseVector<int> comp = ints({0, 100, 0, 200, 0, 300});
  BaseVector<int> odd;
  odd.reassign(comp, Range(5, 1, -2)); // 300, 200, 100
  // The pairs (3, 300), (1, 200), (2, 100) become (3, 300), (2, 100), (1, 200). The companions are
  // written back through their own view, to positions 5, 3 and 1 of comp.
  evens.sortAlt(false, odd);
  EXPECT_EQ(elems(parent), (std::vector<double>{3, -1, 2, -1, 1}));
  EXPECT_EQ(elems(comp), (std::vector<int>{0, 200, 0, 100, 0, 300}));
}

// NaN ranks above every number: last ascending, first descending. The
// vector is long enough for the introspective sort's unguarded insertion
// pass, which an inconsistent comparison would run off the buffer.
TEST(VectorSort, NaNsSortToOneEnd)
{
  std::vector<double> x;
  // Multiples of 3 from 0 to 63 give 22 NaNs. The other values are distinct, since 37 is odd and
  // so i * 37 modulo 64 does not repeat for i below 64.
  for (int i = 0; i < 64; ++i)
    x.push_back(i % 3 == 0 ? nan : static_cast<double>((i * 37) % 64));
  const int nanCount = 22;

  BaseVector<double> asc = doubles(x);
  asc.sort(true, nullptr);
  for (int i = 0; i < 64 - nanCount; ++i) {
    // Stops the test at a misplaced NaN, since the ordering checks that follow mean nothing once
    // one is involved.
    ASSERT_FALSE(std::isnan(asc[i])) << i;
    if (i > 0) {
      EXPECT_LE(asc[i - 1], asc[i]);
    }
  }
  for (int i = 64 - nanCount; i < 64; ++i)
    EXPECT_TRUE(std::isnan(asc[i])) << i;

  BaseVector<double> desc = doubles(x);
  BaseVector<int> index;
  desc.sort(false, &index);
  for (int i = 0; i < nanCount; ++i)
    EXPECT_TRUE(std::isnan(desc[i])) << i;
  for (int i = nanCount; i < 64; ++i) {
    ASSERT_FALSE(std::isnan(desc[i])) << i;
    // The first number has a NaN in front of it, and a comparison with that would fail, so the
    // order is checked from the second number on.
    if (i > nanCount) {
      EXPECT_GE(desc[i - 1], desc[i]);
    }
    // The index must lead back to the unsorted input. Only numbers are checked this way, because a
    // NaN would not equal its own source.
    EXPECT_EQ(desc[i], x[index[i]]);
  }
}

// --- binary search
// -----------------------------------------------------------

struct FindCase
{
  double x;
  // Position of x, or -1 if it does not occur. Only in the second case is an insertion position
  // stored, and there -1 means the end of the vector.
  int result;
  int insertPos; // -2: nothing stored
};

TEST(VectorFindbin, ResultAndInsertionPosition)
{
  struct Table
  {
    std::vector<double> v;
    bool asc;
    std::vector<FindCase> cases;
  };
  // In {10, 20, 30} the missing 15 belongs before position 1, and 35 after the end, hence -1.
  // Descending turns this round: 35 goes to position 0 and 5 to the end. An empty vector reports
  // the end as well.
  const std::vector<Table> tables = {
    {{10, 20, 30},
     true,
     {{20, 1, -2},
      {10, 0, -2},
      {30, 2, -2},
      {5, -1, 0},
      {15, -1, 1},
      {25, -1, 2},
      {35, -1, -1}}},
    {{30, 20, 10},
     false,
     {{20, 1, -2}, {25, -1, 1}, {35, -1, 0}, {15, -1, 2}, {5, -1, -1}}},
    {{7}, true, {{7, 0, -2}, {6, -1, 0}, {8, -1, -1}}},
    {{7}, false, {{6, -1, -1}, {8, -1, 0}}},
    {{}, true, {{1, -1, -1}}},
  };
  for (const Table& t : tables) {
    BaseVector<double> v = doubles(t.v);
    for (const FindCase& c : t.cases) {
      // Set afresh for each case, so that a hit, which must store nothing, is told apart from a
      // miss that stored -1.
      int pos = -2;
      EXPECT_EQ(v.findbin(c.x, t.asc, &pos), c.result) << "x " << c.x;
      EXPECT_EQ(pos, c.insertPos) << "x " << c.x;
      EXPECT_EQ(v.findbin(c.x, t.asc, nullptr), c.result);
    }
  }
}

// Inserting at the reported position keeps the vector sorted, in both
// orders and for odd and even lengths.
TEST(VectorFindbin, InsertionPositionKeepsTheOrder)
{
  for (bool asc : {true, false}) {
    for (int len : {6, 7}) {
      // The elements are the even numbers from 0 to 2 * len - 2 and x is odd, so no search can
      // hit. The values of x cover the place before the smallest element, each gap and the place
      // beyond the largest.
      for (int x = -1; x <= 2 * len + 1; x += 2) {
        BaseVector<int> v;
        for (int i = 0; i < len; ++i)
          v.insert(asc ? 2 * i : 2 * (len - 1 - i), 1, -1);
        int pos = 99;
        ASSERT_EQ(v.findbin(x, asc, &pos), -1);
        // The stored position goes to insert unchanged; the -1 for the end also means appending
        // there.
        v.insert(x, 1, pos);
        for (int i = 1; i < v.n; ++i)
          EXPECT_TRUE(asc ? v[i - 1] < v[i] : v[i - 1] > v[i])
            << "asc " << asc << " len " << len << " x " << x;
      }
      // The counterpart to the misses: each element present must be found. With len 6 and i = 1,
      // the value 2 sits at position 1 ascending and at 4 descending.
      for (int i = 0; i < len; ++i) {
        BaseVector<int> v;
        for (int k = 0; k < len; ++k)
          v.insert(asc ? 2 * k : 2 * (len - 1 - k), 1, -1);
        const int x = 2 * i;
        EXPECT_EQ(v.findbin(x, asc, nullptr), asc ? i : len - 1 - i);
      }
    }
  }
}

// --- comparison
// --------------------------------------------------------------

TEST(VectorCompare, FirstDifferenceOrLength)
{
  struct Case
  {
    std::vector<double> other;
    // The first position where the two differ. If one is a prefix of the other it is the shorter
    // length, so {1, 2} gives 2 and {1, 2, 3, 4} gives 3. Only -1 means equal, since 0 is a
    // difference at the start.
    int result;
    bool equal;
  };
  // clang-format off
  const std::vector<Case> cases = {
    {{1, 2, 3}, -1, true},
    {{1, 5, 3}, 1, false},
    {{1, 2}, 2, false},
    {{1, 2, 3, 4}, 3, false},
    {{0}, 0, false},
    {{}, 0, false},
  };
  // clang-format on
  BaseVector<double> v = doubles({1, 2, 3});
  for (const Case& c : cases) {
    BaseVector<double> o = doubles(c.other);
    EXPECT_EQ(v.compare(o), c.result);
    EXPECT_EQ(v == o, c.equal);
  }
  BaseVector<double> withNaN = doubles({1, nan});
  // A vector compared with itself is still examined element by element: the NaN at position 1
  // counts as a difference.
  EXPECT_EQ(withNaN.compare(withNaN), 1);
  EXPECT_FALSE(withNaN == withNaN);
}

TEST(VectorCompare, AcrossLayouts)
{
  BaseVector<int> parent = ints({5, 1, 4, 2, 3});
  BaseVector<int> down;
  down.reassign(parent, Range(4, 0, -2)); // 3, 4, 5
  BaseVector<int> listed;
  listed.reassign(parent, Range(ints({4, 2, 0}))); // 3, 4, 5
  // Equality depends on the elements in view order, not on how the views reach them.
  EXPECT_TRUE(down == listed);
  EXPECT_EQ(ints({3, 4, 6}).compare(listed), 2);
  EXPECT_EQ(listed.compare(ints({3, 4, 5})), -1);
}

// --- merge, difference, subset ---------------------------------------------

TEST(VectorMerge, TwoSortedSequences)
{
  // The earlier content must be replaced by the result, not merged into it.
  BaseVector<double> out = doubles({99});
  out.merge(doubles({1, 3, 5}), doubles({2, 3, 6}), true);
  EXPECT_EQ(elems(out), (std::vector<double>{1, 2, 3, 3, 5, 6}));
  out.merge(doubles({5, 3}), doubles({6, 3}), false);
  EXPECT_EQ(elems(out), (std::vector<double>{6, 5, 3, 3}));
  // All of a comes before b, so a is used up first and the whole of b must follow as the tail.
  out.merge(doubles({1, 2}), doubles({7, 8, 9}), true);
  EXPECT_EQ(elems(out), (std::vector<double>{1, 2, 7, 8, 9}));

  // Equal elements, told apart by the sign of zero: ascending takes a's
  // first, descending b's first.
  BaseVector<double> negZero = doubles({-0.0});
  // The two zeros compare equal, so the order cannot separate them and std::signbit alone shows
  // which operand came first.
  BaseVector<double> posZero = doubles({0.0});
  BaseVector<double> asc, desc;
  asc.merge(negZero, posZero, true);
  desc.merge(negZero, posZero, false);
  EXPECT_TRUE(std::signbit(asc[0]));
  EXPECT_FALSE(std::signbit(asc[1]));
  EXPECT_FALSE(std::signbit(desc[0]));
  EXPECT_TRUE(std::signbit(desc[1]));
}

TEST(VectorMerge, Refusals)
{
  BaseVector<int> out = ints({4});
  BaseVector<int> empty;
  // An empty operand is refused on either side, whereas difference accepts one.
  EXPECT_THROW(out.merge(empty, ints({1}), true), OutOfRangeException);
  EXPECT_THROW(out.merge(ints({1}), empty, true), OutOfRangeException);
  BaseVector<int> view;
  view.reassign(out, Range(0, 0, 1));
  EXPECT_THROW(view.merge(ints({1}), ints({2}), true), MaskObjectException);
  // The target may not be one of its own operands, on either side.
  EXPECT_THROW(out.merge(out, ints({2}), true), EqualArgsException);
  EXPECT_THROW(out.merge(ints({2}), out, true), EqualArgsException);
  EXPECT_EQ(elems(out), (std::vector<int>{4}));

  NonNegVec constrained;
  EXPECT_THROW(constrained.merge(ints({-1, 2}), ints({3}), true),
               InvalidParameterException);
  // The operand with -1 is refused as a whole; the valid 2 and 3 are not stored either.
  EXPECT_EQ(constrained.n, 0);
}

TEST(VectorDifference, BothModesGiveTheSameResult)
{
  struct Case
  {
    std::vector<int> a;
    std::vector<int> b;
    bool asc;
    // One element of b removes all its equals from a: {1, 2, 2, 3, 5} without {2, 4, 5} is {1, 3}.
    // Elements of b that a lacks, such as the 4, have no effect.
    std::vector<int> expected;
  };
  // clang-format off
  const std::vector<Case> cases = {
    {{1, 2, 2, 3, 5}, {2, 4, 5}, true, {1, 3}},
    {{1, 2, 3}, {}, true, {1, 2, 3}},
    {{}, {1, 2}, true, {}},
    {{2, 2}, {2}, true, {}},
    {{1, 5, 6, 7}, {2}, true, {1, 5, 6, 7}},   // b used up: rest of a
    {{1, 5, 6, 7}, {0, 5}, true, {1, 6, 7}},
    {{5, 3, 2, 2, 1}, {5, 4, 2}, false, {3, 1}},
    {{9, 8, 1}, {10}, false, {9, 8, 1}},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (bool grow : {false, true}) {
      // Starts with two elements, so the result must both shrink and grow the target, from no
      // elements up to four.
      BaseVector<int> out = ints({42, 42});
      out.difference(ints(c.a), ints(c.b), c.asc, grow);
      EXPECT_EQ(elems(out), c.expected) << "grow " << grow;
    }
  }
}

TEST(VectorDifference, Refusals)
{
  BaseVector<int> out = ints({4, 5});
  BaseVector<int> view;
  view.reassign(out, Range(0, 1, 1));
  EXPECT_THROW(view.difference(ints({1}), ints({2}), true, false),
               MaskObjectException);
  EXPECT_THROW(out.difference(out, ints({2}), true, true), EqualArgsException);
  EXPECT_THROW(out.difference(ints({2}), out, true, false),
               EqualArgsException);
  EXPECT_EQ(elems(out), (std::vector<int>{4, 5}));
}

TEST(VectorSubset, EveryElementOccurs)
{
  struct Case
  {
    std::vector<int> self;
    std::vector<int> vec;
    bool asc;
    // Repeats in vec need only one match, so {2, 2, 4} passes. An empty vec is a subset of a
    // filled vector, but an empty vector gives false even for an empty vec.
    bool result;
  };
  const std::vector<Case> cases = {
    {{1, 2, 3, 4}, {2, 2, 4}, true, true},
    {{1, 2, 3, 4}, {2, 5}, true, false},
    {{1, 2, 3, 4}, {0}, true, false},
    {{1, 2, 3, 4}, {}, true, true},
    {{}, {}, true, false},
    {{}, {1}, true, false},
    {{4, 3, 2, 1}, {4, 1, 1}, false, true},
    {{4, 3, 2, 1}, {3, 0}, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ints(c.self).isSubset(ints(c.vec), c.asc), c.result);
}

// --- uniqueness
// ----------------------------------------------------------------

TEST(VectorUnique, FoundOnTheVectorOrOnASortedCopy)
{
  struct Case
  {
    std::vector<int> v;
    // In {1, 3, 2, 3} the equal elements are not neighbours, so comparing adjacent elements in the
    // given order would miss them.
    bool unique;
    int min;
    int max;
  };
  // clang-format off
  const std::vector<Case> cases = {
    {{3, 1, 2}, true, 1, 3},
    {{1, 2, 5}, true, 1, 5},
    {{5}, true, 5, 5},
    {{1, 3, 2, 3}, false, 0, 0},
    {{1, 2, 2}, false, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    BaseVector<int> v = ints(c.v);
    // Preset to 0, the value expected in the cases with duplicates, where no extremes are to be
    // stored.
    int mn = 0, mx = 0;
    EXPECT_EQ(v.areElemUnique(&mn, &mx), c.unique);
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(mx, c.max);
    EXPECT_EQ(elems(v), c.v); // the vector keeps its order
    EXPECT_EQ(v.areElemUnique(nullptr, nullptr), c.unique);
  }
  BaseVector<int> empty;
  int untouched = 7;
  // An empty vector counts as unique, but it has no extremes, so both pointers are left alone.
  EXPECT_TRUE(empty.areElemUnique(&untouched, &untouched));
  EXPECT_EQ(untouched, 7);
}

// --- accumulation and functions
// ----------------------------------------------

TEST(VectorAccuMap, ScattersThroughTheMap)
{
  BaseVector<double> v = doubles({10, 20});
  // The first map entry is the source position for element 0; after it come pairs of destination
  // and source. Here element 0 gets 1 and then 4, 10 + 1 + 4 = 15, and element 1 gets 2, 20 + 2 =
  // 22.
  v.accuMap(doubles({1, 2, 4}), handleOf({0, 0, 2, 1, 1}));
  EXPECT_EQ(elems(v), (std::vector<double>{15, 22}));
  v.accuMap(doubles({1}), ArrayHandle<int>());
  EXPECT_EQ(elems(v), (std::vector<double>{15, 22}));

  BaseVector<bool> flags(3, false);
  BaseVector<bool> src(2, false);
  src[1] = true;
  // For bool, accumulating sets a flag when the source is true. Source 1 sets flags 0 and 2; the
  // last pair reads the false source 0 and changes no flag.
  flags.accuMap(src, handleOf({1, 2, 1, -1, 0}));
  EXPECT_EQ(elems(flags), (std::vector<bool>{true, false, true}));

  BaseVector<int> parent = ints({0, 0, 0, 0});
  BaseVector<int> down;
  down.reassign(parent, Range(3, 1, -2));
  // Destinations are view positions: element 0 gets 6 at parent position 3, and element 1 gets 5
  // at parent position 1.
  down.accuMap(ints({5, 6}), handleOf({1, 1, 0}));
  EXPECT_EQ(elems(parent), (std::vector<int>{0, 5, 0, 6}));
}

TEST(VectorAccuMap, RefusedMapsChangeNothing)
{
  BaseVector<int> v = ints({1, 1});
  // Two entries are a first source and half a pair, so the length itself is refused, with a
  // different exception from that for a position out of range.
  EXPECT_THROW(v.accuMap(ints({1, 2}), handleOf({0, 1})),
               InvalidParameterException);
  const std::vector<std::vector<int>> outside = {
    {2},        // source beyond vec
    {-1},       // negative source
    {0, 2, 0},  // destination beyond this vector
    {0, -1, 0}, // negative destination
  };
  for (const auto& m : outside)
    EXPECT_EQ(firstLine(failureText<OutOfRangeException>([&] {
                v.accuMap(ints({1, 2}), handleOf(m));
              })),
              "map");
  NonNegVec constrained;
  constrained.insert(0, 2, 0);
  EXPECT_THROW(constrained.accuMap(ints({-1}), handleOf({0})),
               InvalidParameterException);
  EXPECT_EQ(elems(v), (std::vector<int>{1, 1}));
  EXPECT_EQ(elems(constrained), (std::vector<int>{0, 0}));
}

double minusOne(double x)
{
  return x - 1.0;
}

TEST(VectorApply1, ElementWiseIntoOwnersAndViews)
{
  const auto f = ptrFun(minusOne);
  BaseVector<double> parent = doubles({0, 1, 2, 3, 4, 5});
  BaseVector<double> down;
  down.reassign(parent, Range(5, 1, -2)); // 5, 3, 1
  BaseVector<double> out;
  // An empty owner takes the length of its argument.
  out.apply1(down, f);
  EXPECT_EQ(elems(out), (std::vector<double>{4, 2, 0}));

  BaseVector<double> evens;
  evens.reassign(parent, Range(0, 4, 2));
  // Only parent positions 0, 2 and 4 are written, with 4 - 1, 2 - 1 and 0 - 1.
  evens.apply1(out, f);
  EXPECT_EQ(elems(parent), (std::vector<double>{3, 1, 1, 3, -1, 5}));
  evens.apply1(evens, f); // in place
  EXPECT_EQ(elems(parent), (std::vector<double>{2, 1, 0, 3, -2, 5}));
  // The view has three elements and cannot shrink to the two of the argument.
  EXPECT_THROW(evens.apply1(doubles({1, 2}), f), MaskObjectException);
}

TEST(VectorApply1, ConstrainedClassChecksTheResults)
{
  const auto f = ptrFun(minusOne);
  NonNegDoubleVec v;
  v.apply1(doubles({1, 3}), f);
  EXPECT_EQ(elems(v), (std::vector<double>{0, 2}));
  EXPECT_EQ(firstLine(failureText<InvalidParameterException>([&] {
              // The results would be 4 and -0.5. The second is refused, and the first must not
              // have been stored either.
              v.apply1(doubles({5, 0.5}), f);
            })),
            "'vec' contains invalid elements");
  EXPECT_EQ(elems(v), (std::vector<double>{0, 2}));
}

// --- in-place application
// ---------------------------------------------------------

double squared(double x)
{
  return x * x;
}

// f goes through the view's layout and reaches the viewed elements only; a
// position listed twice gets it twice.
TEST(VectorApply, InPlaceThroughEachLayout)
{
  const auto f = ptrFun(squared);
  const std::vector<double> start = {2, 3, 4, 5, 6, 7, 8, 9};
  struct Case
  {
    const char* name;
    Range rng;
    std::vector<double> after;
  };
  const Case cases[] = {
    {"contiguous", Range(2, 5, 1), {2, 3, 16, 25, 36, 49, 8, 9}},
    {"negative step", Range(7, 1, -3), {2, 9, 4, 5, 36, 7, 8, 81}},
    {"list", listRange({6, 0, 3}), {4, 3, 4, 25, 6, 7, 64, 9}},
    {"repeated position", listRange({5, 2, 5}), {2, 3, 16, 5, 6, 2401, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new parent for each layout, because apply overwrites the elements.
    BaseVector<double> parent = doubles(start);
    BaseVector<double> view;
    view.reassign(parent, c.rng);
    view.apply(f);
    EXPECT_EQ(elems(parent), c.after);
  }
  BaseVector<double> owner = doubles({-1.5, 0.5});
  owner.apply(f);
  EXPECT_EQ(elems(owner), (std::vector<double>{2.25, 0.25}));
  BaseVector<double> empty;
  empty.apply(f);
  EXPECT_EQ(empty.n, 0);
}

TEST(VectorApply, StaleViewIsRefusedBeforeAnyElementChanges)
{
  BaseVector<double> parent = doubles({2, 3, 4});
  BaseVector<double> view;
  view.reassign(parent, Range(0, 1, 1));
  parent.shrink(2); // same block, new size stamp
  // Both viewed positions still exist in the shortened parent, yet the view is refused: the size
  // change counts, not whether the positions fit.
  EXPECT_EQ(failureText<MaskObjectException>(
              [&] { view.apply(ptrFun(squared)); }),
            "Parent object of mask has changed size (file: "
            "quarn/matrix/BaseVector, line: 1135)");
  EXPECT_EQ(elems(parent), (std::vector<double>{2, 3}));
}

// A class that tests its elements has every result tested; a rejected one
// leaves all elements as they were, those before it included.
TEST(VectorApply, ConstrainedClassRefusesInvalidResults)
{
  const auto f = ptrFun(minusOne);
  NonNegDoubleVec v;
  setAll(v, {1.0, 3.0});
  v.apply(f);
  EXPECT_EQ(elems(v), (std::vector<double>{0, 2}));
  // The results would be 3, -0.5 and 1. The 4 must still be 4 afterwards, so no result is written
  // before all have passed.
  setAll(v, {4.0, 0.5, 2.0});
  EXPECT_EQ(failureText<InvalidParameterException>([&] { v.apply(f); }),
            "Invalid elements in vector after applic. of 'func'!\n"
            "File: quarn/matrix/BaseVector (line 1139)");
  EXPECT_EQ(elems(v), (std::vector<double>{4, 0.5, 2}));
}

// The numeric vector tests no element: a result that is not a number is
// stored like any other.
TEST(VectorApply, NumericVectorStoresEveryResult)
{
  StVector v;
  setAll(v, {4.0, -1.0, HUGE_VAL});
  // std::sqrt is overloaded, and the spelled-out template arguments select the version for double.
  // The root of -1 is NaN and that of infinity is infinity.
  v.apply(PointerToUnaryFunction<double, double>(&std::sqrt));
  EXPECT_EQ(v[0], 2.0);
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_EQ(v[2], HUGE_VAL);
}

// --- text output
// -----------------------------------------------------------------

TEST(VectorPrint, ElementsSeparatedByOneBlank)
{
  std::ostringstream os;
  doubles({1.5, 2}).print(os);
  EXPECT_EQ(os.str(), "1.5 2");
  std::ostringstream flags;
  BaseVector<bool> b(2, true);
  b[1] = false;
  b.print(flags);
  EXPECT_EQ(flags.str(), "1 0");
  std::ostringstream none;
  BaseVector<int>().print(none);
  EXPECT_EQ(none.str(), "");
  EXPECT_TRUE(b.canPrint());
}

TEST(VectorPrint, MatlabPrintWritesDoubles)
{
  // Discards output left by earlier code, so that the next call returns only what this test
  // prints.
  standin::takeOutput();
  // Integers and flags are written as doubles with six decimals, unlike print, which gave a flag
  // as 1 or 0.
  ints({1, 2}).matlabPrint();
  EXPECT_EQ(standin::takeOutput(), "1.000000 2.000000");
  BaseVector<bool> b(1, true);
  b.matlabPrint();
  EXPECT_EQ(standin::takeOutput(), "1.000000");
  BaseVector<double>().matlabPrint();
  EXPECT_EQ(standin::takeOutput(), "");
}

TEST(VectorPrint, StaleViewIsRefused)
{
  BaseVector<int> parent = ints({1, 2});
  BaseVector<int> view;
  view.reassign(parent, Range(0, 1, 1));
  // The parent's size changes, so the view is stale although its elements remain. Both print
  // methods must refuse before the first character is written.
  parent.expand(3);
  std::ostringstream os;
  EXPECT_THROW(view.print(os), MaskObjectException);
  EXPECT_THROW(view.matlabPrint(), MaskObjectException);
  EXPECT_EQ(os.str(), "");
}

// --- the same code for every element type
// ------------------------------------

template <class T>
class VectorSearchTyped : public ::testing::Test
{
};

using ElementTypes = ::testing::Types<double, int, bool>;
// The fixture is empty and only carries the element type; the test body is instantiated once for
// each type in the list.
TYPED_TEST_SUITE(VectorSearchTyped, ElementTypes);

TYPED_TEST(VectorSearchTyped, SortSearchAndSets)
{
  // Only 0 and 1 are used, since bool has no other values.
  const TypeParam o(0), l(1);
  BaseVector<TypeParam> v(4, o);
  v[1] = l;
  v[3] = l;
  int pos = -1;
  EXPECT_EQ(v.max(&pos), l);
  EXPECT_EQ(pos, 1);
  BaseVector<int> index;
  v.sort(false, &index);
  EXPECT_EQ(elems(v), (std::vector<TypeParam>{l, l, o, o}));
  // The sorted vector has o at positions 2 and 3, and the expected answer is 3. The test thus
  // fixes which of several equal elements is reported.
  EXPECT_EQ(v.findbin(o, false, nullptr), 3);
  BaseVector<TypeParam> ones(1, l);
  BaseVector<TypeParam> zeros(1, o);
  EXPECT_TRUE(v.isSubset(ones, false));
  BaseVector<TypeParam> rest;
  // The single l in ones removes both from v.
  rest.difference(v, ones, false, true);
  EXPECT_EQ(elems(rest), (std::vector<TypeParam>{o, o}));
  BaseVector<TypeParam> both;
  // An operand with one element is sorted either way, so the same zeros and ones serve an
  // ascending merge here and the descending calls before it.
  both.merge(zeros, ones, true);
  EXPECT_EQ(elems(both), (std::vector<TypeParam>{o, l}));
  EXPECT_TRUE(both.areElemUnique(nullptr, nullptr));
  EXPECT_FALSE(v.areElemUnique(nullptr, nullptr));
}

} // namespace
