/*
 * Tests the accumulators, which take values one at a time through the call operator and report a
 * running result through get. They cover ties, positions, NaN, reset and reading before a value
 * was fed.
 */
#include "matrix/AccumulFunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Takes the accumulator as const, so its call operator has to be const although it changes the
// running result.
template <class A, class T>
void feed(const A& acc, std::initializer_list<T> xs)
{
  for (const T& x : xs)
    acc(x);
}

TEST(AccumExtremes, FirstOfEqualExtremesWins)
{
  AccumMin<double> mn;
  feed(mn, {3.0, 1.0, 2.0, 1.0});
  EXPECT_EQ(mn.get(), std::make_pair(1.0, 1));
  AccumMax<int> mx;
  feed(mx, {5, 5});
  EXPECT_EQ(mx.get(), std::make_pair(5, 0));
  AccumMax<bool> mb;
  feed(mb, {false, true, true});
  EXPECT_EQ(mb.get(), std::make_pair(true, 1));
}

TEST(AccumExtremes, PositionsCountFromLastReset)
{
  AccumMinPos<double> a;
  feed(a, {2.0, 0.5});
  EXPECT_EQ(a.get(), 1);
  a.reset();
  a(7.0);
  EXPECT_EQ(a.get(), 0);
  AccumMaxPos<double> b;
  feed(b, {1.0, 4.0, 4.0, 2.0});
  EXPECT_EQ(b.get(), 1);
}

// Comparisons with NaN are false, so a NaN held first is never replaced and a later one never
// replaces 1.0.
TEST(AccumExtremes, NaNOnlyWinsWhenFedFirst)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  AccumMinVal<double> a;
  feed(a, {nan, 1.0});
  EXPECT_TRUE(std::isnan(a.get()));
  AccumMinVal<double> b;
  feed(b, {1.0, nan});
  EXPECT_EQ(b.get(), 1.0);
}

TEST(AccumExtremes, GetBeforeFeedingFails)
{
  AccumMaxVal<double> a;
  try {
    a.get();
    FAIL();
  } catch (const WrongStatusException& e) {
    EXPECT_EQ(e.msg(), "Accumulator not initialised");
  }
  // A reset after feeding must bring back the unfed state, so get fails again.
  a(2.0);
  a.reset();
  EXPECT_THROW(a.get(), WrongStatusException);
  AccumMin<int> b;
  EXPECT_THROW(b.get(), WrongStatusException);
}

TEST(AccumBinder, RunningSumFromInitialValue)
{
  AccumulBinder<std::plus<double>> s(std::plus<double>(), 0.0);
  EXPECT_EQ(s.get(), 0.0);
  feed(s, {1.0, 2.0, 3.0});
  EXPECT_EQ(s.get(), 6.0);
  s.reset();
  EXPECT_EQ(s.get(), 0.0);
}

TEST(AccumBinder, RunningMaxIncludesInitialValue)
{
  AccumulBinder<BinFuncMax<double>> m(BinFuncMax<double>(), 0.0);
  feed(m, {-3.0, -1.0});
  EXPECT_EQ(m.get(), 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Here a NaN does enter the running maximum, and the next number, 2.0, replaces it.
  m(nan);
  EXPECT_TRUE(std::isnan(m.get()));
  m(2.0);
  EXPECT_EQ(m.get(), 2.0);
}

} // namespace
