/*
 * Exercises Range, a selection of int positions held as a flat run, a linear run with a step, or
 * an index list. Expected values are written as plain position vectors, which positions() reads
 * back through operator[], so results of different kinds compare alike. Table-driven suites cover
 * construction, fit, composition and shift; single tests cover list sharing, gathering and block
 * release. Failures are checked by exception type and often by the first line of the message.
 * Several tests write to a list after a Range was built on it, so their statement order matters.
 */
#include "support/Range.h"

#include "matrix/BaseVector.h"
#include "support/Interval.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// Positions of r within an object of size n (n bounds an open range).
std::vector<int> positions(const Range& r, int n = 0)
{
  // An open range reports size -1, so its count comes from n: start 4 with n = 10 gives 6
  // positions. With the default n = 0 the count is zero or negative and the result is empty.
  int cnt = r.isOpen() ? n - r.getStart() : r.getSize();
  std::vector<int> out;
  for (int i = 0; i < cnt; ++i)
    out.push_back(r[i]);
  return out;
}

// --- construction ----------------------------------------------------------

struct BuildCase
{
  // An end of -1 with step 1 makes the range open; a closed range includes its end.
  int start, end, step;
  int status, size;
  std::vector<int> pos; // for an open range: positions within size 10
};

class RangeBuild : public ::testing::TestWithParam<BuildCase>
{};

TEST_P(RangeBuild, KindSizeAndPositions)
{
  const BuildCase& c = GetParam();
  Range r(c.start, c.end, c.step);
  EXPECT_EQ(r.getStatus(), c.status);
  EXPECT_EQ(r.getSize(), c.size);
  EXPECT_EQ(positions(r, 10), c.pos);
  // Flat and linear ranges carry no index list, so the handle compares equal to 0.
  EXPECT_TRUE(r.getIndex() == 0);
}

// A closed size is (end - start) / step + 1, so 0 to 9 by 3 gives 4. A single position is flat
// with step 1 but linear with step 5: the step decides the kind, not the count.
INSTANTIATE_TEST_SUITE_P(
  Cases, RangeBuild,
  ::testing::Values(
    BuildCase{0, 9, 3, Range::statLinear, 4, {0, 3, 6, 9}},
    BuildCase{9, 0, -3, Range::statLinear, 4, {9, 6, 3, 0}},
    BuildCase{4, -1, 1, Range::statFlat, -1, {4, 5, 6, 7, 8, 9}},
    BuildCase{3, 3, 1, Range::statFlat, 1, {3}},
    BuildCase{2, 2, 5, Range::statLinear, 1, {2}},
    BuildCase{1, 4, 1, Range::statFlat, 4, {1, 2, 3, 4}}));

struct BadCase
{
  int start, end, step;
  // A failure raised without its own text has the exception name and "unspecified" as its first
  // line.
  const char* text; // first line of the message
};

class RangeBuildFails : public ::testing::TestWithParam<BadCase>
{};

TEST_P(RangeBuildFails, InvalidParameterWithText)
{
  const BadCase& c = GetParam();
  std::string msg = failureText<InvalidParameterException>(
    [&] { Range(c.start, c.end, c.step); });
  EXPECT_EQ(firstLine(msg), c.text);
  EXPECT_NE(msg.find("File: quarn/Range (line "), std::string::npos);
}

// The end must be hit exactly and in the direction of the step: 10 is not reachable from 0 by 3,
// nor 9 from 0 by -3. An open end is accepted with step 1 but rejected with step 2.
INSTANTIATE_TEST_SUITE_P(
  Cases, RangeBuildFails,
  ::testing::Values(
    BadCase{0, 10, 3, "Invalid linear range"},
    BadCase{0, 9, -3, "Invalid linear range"},
    BadCase{4, -1, 2, "Invalid linear range"}, BadCase{2, 1, 1, "pend"},
    BadCase{0, 5, 0, "pstep"},
    BadCase{-1, 5, 1, "InvalidParameterException: unspecified"},
    // the start is checked before anything else
    BadCase{-2, 1, 0, "InvalidParameterException: unspecified"}));

TEST(RangeBuild, NegativeStartNamesItsFixedLine)
{
  std::string msg =
    failureText<InvalidParameterException>([] { Range(-1, 3, 1); });
  // The whole message is compared here, so the number in its second line is part of the expected
  // result and a change to it fails this test.
  EXPECT_EQ(msg, "InvalidParameterException: unspecified\n"
                 "File: quarn/Range (line 44)");
}

TEST(RangeIndex, SharesTheListAndAnswersFromIt)
{
  ArrayHandle<int> h = handleOf({3, 1, 3});
  Range r(h);
  EXPECT_EQ(r.getStatus(), Range::statIndex);
  EXPECT_EQ(r.getSize(), 3);
  EXPECT_FALSE(r.isUniqueMap());
  // The argument has no effect for an index list; the maximum comes from the entries.
  EXPECT_EQ(r.getMaxPos(0), 3);
  // True means the range does not fit: entry 3 needs an object of at least 4 elements.
  EXPECT_TRUE(r.checkRange(3));
  EXPECT_FALSE(r.checkRange(4));
  EXPECT_TRUE(Range(handleOf({2, 0, 1})).isUniqueMap());
  h[1] = 7; // the block is shared
  EXPECT_EQ(r[1], 7);
  // The maximum follows the write to 7, so it must not be remembered from construction.
  EXPECT_EQ(r.getMaxPos(0), 7);
}

TEST(RangeIndex, EmptyOrNegativeListsFail)
{
  EXPECT_EQ(firstLine(failureText<InvalidParameterException>(
              [] { Range r{ArrayHandle<int>()}; })),
            "'pindex' must not be empty");
  EXPECT_EQ(firstLine(failureText<InvalidParameterException>([] {
              Range r(handleOf({0, -1}));
            })),
            "'pindex' must be non-neg.");
}

TEST(RangeIndex, FromIntVectorSharesContiguousStorageOnly)
{
  BaseVector<int> v(4);
  for (int i = 0; i < 4; ++i)
    v[i] = 10 + i;
  Range shared(v);
  // Written after construction on purpose: the new 5 shows up in the range because both use the
  // same storage.
  v[2] = 5;
  EXPECT_EQ(positions(shared), (std::vector<int>{10, 11, 5, 13}));

  // A strided view gives a packed copy: (10, 5) then independent of v.
  BaseVector<int> strided;
  // Views elements 0 and 2 of v, which hold 10 and 5 at this point.
  strided.reassign(v.buff, v.n, Range(0, 2, 2), v.buffWatch, false);
  Range packed(strided);
  v[0] = 99;
  EXPECT_EQ(positions(packed), (std::vector<int>{10, 5}));
}

TEST(RangeIndex, FromIntVectorChecksItsElements)
{
  BaseVector<int> empty;
  EXPECT_EQ(firstLine(
              failureText<InvalidParameterException>([&] { Range r(empty); })),
            "'pindex' must not be empty");
  BaseVector<int> neg(3);
  neg[1] = -4;
  EXPECT_EQ(firstLine(
              failureText<InvalidParameterException>([&] { Range r(neg); })),
            "'pindex' must be non-neg.");
}

// A negative entry written into a shared list after construction must not
// let the range reach before the object.
TEST(RangeIndex, NegativeEntryWrittenLaterDoesNotFit)
{
  BaseVector<int> v(2);
  v[0] = 1;
  Range r(v);
  EXPECT_FALSE(r.checkRange(5));
  // The largest entry is still 1, so a check of the maximum alone would accept this list; the
  // smallest entry has to be looked at again on every check.
  v[1] = -1;
  EXPECT_TRUE(r.checkRange(5));
  int src[5] = {0, 1, 2, 3, 4};
  int dst[2] = {-7, -7};
  EXPECT_THROW(r.mapIndex(src, 5, dst, true), OutOfRangeException);
  // Entry 0 is valid by itself, so an untouched dst[0] shows that the whole list is checked before
  // the first write.
  EXPECT_EQ(dst[0], -7);
}

// --- accessors and positions
// -------------------------------------------------

TEST(RangeAccess, StartStepAndLastOnlyForFlatAndLinear)
{
  Range idx(handleOf({2, 4}));
  EXPECT_THROW(idx.getStart(), WrongStatusException);
  EXPECT_THROW(idx.getStep(), WrongStatusException);
  EXPECT_THROW(idx.getLast(10), WrongStatusException);
  Range lin(9, 0, -3);
  EXPECT_EQ(lin.getStart(), 9);
  EXPECT_EQ(lin.getStep(), -3);
  // The last position is the one reached at the end of the run, here the smallest. The size passed
  // in matters for an open range, where the last position is size - 1.
  EXPECT_EQ(lin.getLast(100), 0);
  EXPECT_EQ(Range(5, -1, 1).getLast(8), 7);
}

TEST(RangeAccess, OpenRangeHasNoUpperLimit)
{
  Range open(5, -1, 1);
  EXPECT_EQ(open[100], 105);
  EXPECT_EQ(firstLine(failureText<OutOfRangeException>([&] { open[-1]; })),
            "pos");
  Range closed(0, 9, 3);
  // The range has 4 positions, so index 4 is the first one past its end.
  EXPECT_EQ(firstLine(failureText<OutOfRangeException>([&] { closed[4]; })),
            "pos");
}

TEST(RangeAccess, MaxPosition)
{
  // With a negative step the maximum is the start, not the end.
  EXPECT_EQ(Range(9, 0, -3).getMaxPos(100), 9);
  EXPECT_EQ(Range(0, 9, 3).getMaxPos(100), 9);
  EXPECT_EQ(Range(3, -1, 1).getMaxPos(10), 9);
  EXPECT_EQ(Range(handleOf({4, 8, 2})).getMaxPos(0), 8);
}

struct FitCase
{
  Range r;
  int n;
  bool misfits;
};

class RangeFit : public ::testing::TestWithParam<FitCase>
{};

TEST_P(RangeFit, CheckRangeIsTrueWhenItDoesNotFit)
{
  const FitCase& c = GetParam();
  EXPECT_EQ(c.r.checkRange(c.n), c.misfits);
}

// An open range from 1 needs at least one element behind its start, so size 1 is a misfit and size
// 2 is not. The full range starts at 0 and fits even an empty object. Descending runs are judged
// by their start: 9 needs size 10.
INSTANTIATE_TEST_SUITE_P(
  Cases, RangeFit,
  ::testing::Values(
    FitCase{RangeFull::defR, 0, false}, FitCase{Range(1, -1, 1), 1, true},
    FitCase{Range(1, -1, 1), 2, false}, FitCase{Range(0, 4, 1), 4, true},
    FitCase{Range(0, 4, 1), 5, false}, FitCase{Range(2, 4, 1), 5, false},
    FitCase{Range(2, 4, 1), 4, true}, FitCase{Range(9, 0, -3), 10, false},
    FitCase{Range(9, 0, -3), 9, true}, FitCase{Range(0, 9, 3), 10, false},
    FitCase{Range(handleOf({0})), 0, true}));

// --- gathers
// -----------------------------------------------------------------

TEST(RangeMapIndex, CheckedGatherFailsBeforeWriting)
{
  int src[5] = {10, 11, 12, 13, 14};
  int dst[5] = {-1, -1, -1, -1, -1};
  Range r(0, 4, 1);
  // Position 4 lies outside a source of size 4, though the first four positions are valid; none of
  // them may be copied before the failure.
  EXPECT_EQ(firstLine(failureText<OutOfRangeException>(
              [&] { r.mapIndex(src, 4, dst, true); })),
            "Range violation");
  EXPECT_EQ(dst[0], -1);
  r.mapIndex(src, 5, dst, true);
  EXPECT_EQ(std::vector<int>(dst, dst + 5),
            (std::vector<int>{10, 11, 12, 13, 14}));
}

TEST(RangeMapIndex, EveryKindGathersItsPositions)
{
  int src[6] = {10, 11, 12, 13, 14, 15};
  struct
  {
    Range r;
    std::vector<int> expect;
  } cases[] = {{Range(2, -1, 1), {12, 13, 14, 15}},
               {Range(5, 1, -2), {15, 13, 11}},
               {Range(handleOf({4, 0, 4})), {14, 10, 14}}};
  for (const auto& c : cases) {
    // The pointer form cannot grow its target, so the buffer is sized beforehand. For the open
    // range from 2 over 6 elements that is 4.
    std::vector<int> dst(c.expect.size(), -1);
    c.r.mapIndex(src, 6, dst.data(), true);
    EXPECT_EQ(dst, c.expect);
  }
}

TEST(RangeMapIndex, HandleFormReusesALargeEnoughBlock)
{
  ArrayHandle<int> src = handleOf({10, 11, 12, 13});
  ArrayHandle<int> dst = handleOf({0, 0, 0, 7});
  int* block = dst.rep;
  // Three elements are gathered into a block of four. The block and its size stay as they are, and
  // the trailing 7 is left alone.
  Range(1, -1, 1).mapIndex(src, dst);
  EXPECT_EQ(dst.rep, block);
  EXPECT_EQ(dst.size, 4);
  EXPECT_EQ(std::vector<int>(dst.rep, dst.rep + 4),
            (std::vector<int>{11, 12, 13, 7}));

  ArrayHandle<int> small = handleOf({0});
  // One element is too few for four results, so the handle ends up with a block of size 4.
  Range(3, 0, -1).mapIndex(src, small);
  EXPECT_EQ(small.size, 4);
  EXPECT_EQ(std::vector<int>(small.rep, small.rep + 4),
            (std::vector<int>{13, 12, 11, 10}));

  EXPECT_THROW(Range(0, 4, 1).mapIndex(src, dst), OutOfRangeException);
}

TEST(RangeMapIndex, HandleFormGathersIntoItsOwnSource)
{
  ArrayHandle<int> h = handleOf({10, 11, 12, 13});
  // Copying forward in place would read entries already overwritten and give 13, 12, 12, 13, so
  // the gather must not read from what it has just written.
  Range(3, 0, -1).mapIndex(h, h);
  EXPECT_EQ(std::vector<int>(h.rep, h.rep + 4),
            (std::vector<int>{13, 12, 11, 10}));
  ArrayHandle<int> g = handleOf({10, 11, 12});
  Range(handleOf({2, 2, 0, 1})).mapIndex(g, g); // grows: a fresh block
  EXPECT_EQ(std::vector<int>(g.rep, g.rep + 4),
            (std::vector<int>{12, 12, 10, 11}));
}

// --- composition and shift
// ---------------------------------------------------

struct SubCase
{
  Range outer, rng;
  // Closed results use 0, so a result that wrongly stayed open would yield no positions and fail
  // the comparison.
  int n; // object size for open results
  std::vector<int> expect;
};

class RangeSubrange : public ::testing::TestWithParam<SubCase>
{};

TEST_P(RangeSubrange, PositionIIsOuterOfRngI)
{
  const SubCase& c = GetParam();
  Range s = c.outer.subrange(c.rng);
  EXPECT_EQ(positions(s, c.n), c.expect);
  // Rebuilds the same positions one by one from the definition, outer[rng[i]], independently of
  // how subrange combines the two kinds.
  std::vector<int> composed;
  for (size_t i = 0; i < c.expect.size(); ++i)
    composed.push_back(c.outer[c.rng[static_cast<int>(i)]]);
  EXPECT_EQ(composed, c.expect);
}

// Example: 9 down to 1 by -2 is 9, 7, 5, 3, 1, and picking entries 4, 0, 2 gives 1, 9, 5. Two open
// ranges add their starts, 3 + 2 = 5, and stay open, so that case needs an object size of 8.
INSTANTIATE_TEST_SUITE_P(
  Cases, RangeSubrange,
  ::testing::Values(
    SubCase{Range(10, 19, 1),
            Range(2, -1, 1),
            0,
            {12, 13, 14, 15, 16, 17, 18, 19}},
    SubCase{Range(0, 8, 2), Range(1, 3, 1), 0, {2, 4, 6}},
    SubCase{Range(3, -1, 1), Range(2, -1, 1), 8, {5, 6, 7}},
    SubCase{Range(9, 0, -3), Range(1, 2, 1), 0, {6, 3}},
    SubCase{Range(9, 1, -2), Range(handleOf({4, 0, 2})), 0, {1, 9, 5}},
    SubCase{Range(handleOf({4, 7, 1, 9})), Range(1, -1, 1), 0, {7, 1, 9}},
    SubCase{Range(handleOf({4, 7, 1, 9})), Range(3, 0, -3), 0, {9, 4}},
    SubCase{Range(2, -1, 1), Range(0, 6, 3), 0, {2, 5, 8}},
    // an open rng within a closed flat range from 0 stops at its end
    SubCase{Range(0, 9, 1), Range(2, -1, 1), 0, {2, 3, 4, 5, 6, 7, 8, 9}}));

TEST(RangeSubrange, WholeSelectionsShareTheList)
{
  ArrayHandle<int> h = handleOf({5, 3});
  Range idx(h);
  Range s1 = idx.subrange(RangeFull::defR);
  Range s2 = RangeFull::defR.subrange(idx);
  // Both results see this write, so selecting everything, from either side, must keep the list
  // shared instead of copying it.
  h[0] = 8;
  EXPECT_EQ(s1[0], 8);
  EXPECT_EQ(s2[0], 8);
  Range s3 = Range(0, 4, 1).subrange(Range(0, 4, 1));
  EXPECT_EQ(positions(s3), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RangeSubrange, RngMustFitThisRange)
{
  // 0 to 8 by 2 has 5 positions, while rng asks for a sixth. The limit is the number of positions,
  // not the largest position 8.
  EXPECT_EQ(firstLine(failureText<InvalidParameterException>(
              [] { Range(0, 8, 2).subrange(Range(0, 5, 1)); })),
            "'rng' violates range");
  EXPECT_THROW(Range(handleOf({1, 2})).subrange(Range(handleOf({2}))),
               InvalidParameterException);
}

struct ShiftCase
{
  Range r;
  int a;
  std::vector<int> expect; // open results: within size 10
};

class RangeTranslate : public ::testing::TestWithParam<ShiftCase>
{};

TEST_P(RangeTranslate, ShiftsEveryPosition)
{
  const ShiftCase& c = GetParam();
  EXPECT_EQ(positions(c.r.translate(c.a), 10), c.expect);
}

// Shifting 9, 6, 3 by -3 brings the lowest position to exactly 0, which is still allowed.
INSTANTIATE_TEST_SUITE_P(
  Cases, RangeTranslate,
  ::testing::Values(ShiftCase{Range(handleOf({3, 5})), -3, {0, 2}},
                    ShiftCase{Range(1, -1, 1), 6, {7, 8, 9}},
                    ShiftCase{Range(1, 3, 1), 2, {3, 4, 5}},
                    ShiftCase{Range(9, 3, -3), -3, {6, 3, 0}},
                    ShiftCase{Range(0, 4, 2), 0, {0, 2, 4}}));

class RangeTranslateFails : public ::testing::TestWithParam<ShiftCase>
{};

TEST_P(RangeTranslateFails, APositionWouldLeaveTheIntRange)
{
  const ShiftCase& c = GetParam();
  std::string msg =
    failureText<InvalidParameterException>([&] { c.r.translate(c.a); });
  EXPECT_EQ(firstLine(msg), "InvalidParameterException: unspecified");
}

// Every position counts, not just the start: 9 down to 3 shifted by -4 starts at 5 but ends at -1.
// For the list 0, 2 a shift by INT_MAX is valid for the first entry and overflows at the second.
INSTANTIATE_TEST_SUITE_P(
  Cases, RangeTranslateFails,
  ::testing::Values(ShiftCase{Range(handleOf({3, 5})), -4, {}},
                    ShiftCase{Range(1, -1, 1), -2, {}},
                    ShiftCase{Range(9, 3, -3), -4, {}},
                    ShiftCase{Range(5, -1, 1), INT_MAX, {}},
                    ShiftCase{Range(handleOf({0, 2})), INT_MAX, {}},
                    ShiftCase{Range(handleOf({0, 2})), INT_MIN, {}}));

TEST(RangeTranslate, IndexShiftWritesANewList)
{
  ArrayHandle<int> h = handleOf({3, 5});
  Range shifted = Range(h).translate(1);
  // The source list changes after the shift, and the shifted range must keep 4 as its first
  // position.
  h[0] = 0;
  EXPECT_EQ(positions(shifted), (std::vector<int>{4, 6}));
}

TEST(RangeFull, DefRIsFlatFromZeroAndOpen)
{
  const Range& r = Range::full();
  // The addresses are compared: full() hands out the one shared object, not an equal copy.
  EXPECT_EQ(&r, &RangeFull::defR);
  EXPECT_EQ(r.getStatus(), Range::statFlat);
  EXPECT_TRUE(r.isOpen());
  EXPECT_EQ(r.getStart(), 0);
  EXPECT_FALSE(r.checkRange(0));
  EXPECT_FALSE(r.checkRange(1000));
}

TEST(RangeMemory, ListsAreReleasedWithTheLastHolder)
{
  // This must come before the count. If the intervals were first created inside the block below,
  // they would outlive it and the two counts would differ.
  DefIVal<int>::init(); // the standard intervals live as long as the process
  long before = standin::liveBlocks();
  {
    ArrayHandle<int> h = handleOf({1, 2, 3});
    Range a(h);
    Range b = a.subrange(Range(1, 2, 1));
    Range c = b.translate(4);
    Range d = a;
    // Assignment makes d drop its hold on the first list and take one on the list of c, so both
    // copying and replacing a holder are covered.
    d = c;
  }
  EXPECT_EQ(standin::liveBlocks(), before);
}

} // namespace
