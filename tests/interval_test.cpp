/*
 * Tests interval checks with open, closed and infinite bounds. check returns 0 for a value inside,
 * 1 if it fails the lower bound and 2 if it fails the upper one. The tests cover single values,
 * constructor errors, the shared standard intervals of DefIVal, which the tests set up with init()
 * before use, and the check of whole arrays.
 */
#include "support/Interval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

struct CheckCase
{
  double low, upp;
  int lowType, uppType;
  double x;
  int expected;
};

// Each CheckCase in the list below runs as a test of its own, so one failure does not hide the
// others.
class IntervalCheck : public ::testing::TestWithParam<CheckCase>
{};

TEST_P(IntervalCheck, InsideBelowAbove)
{
  const CheckCase& c = GetParam();
  Interval<double> iv(c.low, c.upp, c.lowType, c.uppType);
  EXPECT_EQ(iv.check(c.x), c.expected) << "x=" << c.x;
}

const int O = IntVal::ivOpen, C = IntVal::ivClosed, I = IntVal::ivInf;

INSTANTIATE_TEST_SUITE_P(
  Cases, IntervalCheck,
  ::testing::Values(
    CheckCase{0, 1, C, C, 0, 0}, CheckCase{0, 1, C, C, 1, 0},
    CheckCase{0, 1, C, C, -0.5, 1}, CheckCase{0, 1, C, C, 1.5, 2},
    CheckCase{0, 1, O, O, 0, 1}, CheckCase{0, 1, O, O, 1, 2},
    CheckCase{0, 5, I, C, -1e308, 0}, CheckCase{0, 5, I, C, 5, 0},
    CheckCase{0, 5, I, C, 6, 2}, CheckCase{3, 3, C, C, 3, 0},
    CheckCase{3, 3, C, C, 3.0000001, 2},
    // A NaN fails the first finite bound it meets.
    CheckCase{0, 1, C, C, nan, 1}, CheckCase{0, 1, I, C, nan, 2},
    CheckCase{0, 1, I, I, nan, 0}));

TEST(IntervalConstruct, InvalidTypesAndRanges)
{
  // Equal bounds are refused when both are open, since no value lies between them, while the
  // closed {3, 3} above is accepted.
  struct Bad
  {
    double low, upp;
    int lt, ut;
    const char* msg;
  } cases[] = {{0, 1, 3, C, "lowType"},
               {0, 1, -1, C, "lowType"},
               {0, 1, C, 7, "uppType"},
               {3, 3, O, O, "Invalid interval range"},
               {5, 1, C, C, "Invalid interval range"},
               {nan, 1, C, C, "Invalid interval range"}};
  for (const Bad& b : cases) {
    try {
      Interval<double> iv(b.low, b.upp, b.lt, b.ut);
      ADD_FAILURE() << b.msg;
    } catch (const InvalidParameterException& e) {
      EXPECT_EQ(e.msg(), b.msg);
    }
  }
}

TEST(IntervalConstruct, UnboundedSideIsNotCompared)
{
  // The lower bound exceeds the upper one, yet construction succeeds because the lower side is
  // infinite and its value is ignored.
  Interval<double> iv(5, 1, I, C);
  EXPECT_EQ(iv.check(0.5), 0);
  EXPECT_EQ(iv.check(2), 2);
}

TEST(IntervalStandard, PositiveAndNonnegative)
{
  DefIVal<double>::init();
  EXPECT_EQ(DefIVal<double>::ivPos->check(0.0), 1);
  EXPECT_EQ(DefIVal<double>::ivPos->check(1e-300), 0);
  EXPECT_EQ(DefIVal<double>::ivPos->check(nan), 1);
  EXPECT_EQ(DefIVal<double>::ivNeg->check(0.0), 2);
  EXPECT_EQ(DefIVal<double>::ivNonneg->check(0.0), 0);
  EXPECT_EQ(DefIVal<double>::ivNonpos->check(0.0), 0);
  EXPECT_EQ(DefIVal<double>::ivNonpos->check(1e-300), 2);
}

TEST(IntervalStandard, InitBuildsOnlyOnce)
{
  DefIVal<int>::init();
  Interval<int>* first = DefIVal<int>::ivNonneg.p();
  DefIVal<int>::init();
  EXPECT_EQ(DefIVal<int>::ivNonneg.p(), first);
}

TEST(IntervalArrayCheck, FirstFailureAndItsPosition)
{
  DefIVal<int>::init();
  const int a[] = {0, 4, -1, -2};
  // A value that is no valid position, so that a write shows. The first failure is -1 at index 2;
  // a passing check leaves pos alone.
  int pos = -7;
  EXPECT_EQ(DefIVal<int>::ivNonneg->check(a, 4, &pos), 1);
  EXPECT_EQ(pos, 2);
  pos = -7;
  EXPECT_EQ(DefIVal<int>::ivNonneg->check(a, 2, &pos), 0);
  EXPECT_EQ(pos, -7);
  // With no elements there is nothing to fail, and the position pointer may be null.
  EXPECT_EQ(DefIVal<int>::ivNonneg->check(a, 0, nullptr), 0);
}

} // namespace
