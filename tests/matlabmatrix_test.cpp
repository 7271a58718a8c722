#include "matrix/MatlabMatrix.h"

#include "host/StandInHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <vector>

namespace {

TEST(MatlabMatrixOwnership, OwnedArrayDiesWithWrapper)
{
  long arrays = standin::liveArrays();
  {
    MatlabMatrix w(standin::makeDouble(2, 1, {1.0, 2.0}), true);
    EXPECT_EQ(standin::liveArrays(), arrays + 1);
  }
  EXPECT_EQ(standin::liveArrays(), arrays);
}

TEST(MatlabMatrixOwnership, BorrowedArrayStaysIntactAndReadable)
{
  long arrays = standin::liveArrays();
  mxArray* a = standin::makeDouble(1, 3, {1.0, 2.0, 3.0});
  {
    MatlabMatrix w(a, false);
    // Data are reached in place, also for writing.
    EXPECT_EQ(mxGetPr(w.arr), mxGetPr(a));
    // The write goes through the wrapper's pointer but must show up in a, which proves that no
    // copy was made.
    mxGetPr(w.arr)[1] = -2.0;
  }
  EXPECT_EQ(standin::liveArrays(), arrays + 1);
  EXPECT_EQ(standin::values(a), (std::vector<double>{1.0, -2.0, 3.0}));
  // A borrowed array outlives its wrapper, so the test has to destroy it.
  mxDestroyArray(a);
}

TEST(MatlabMatrixOwnership, OwnedNullArrayIsHarmless)
{
  long arrays = standin::liveArrays();
  {
    MatlabMatrix w(nullptr, true);
  }
  EXPECT_EQ(standin::liveArrays(), arrays);
}

TEST(MatlabMatrixMemory, HeapWrapperTakesPlainHostMemory)
{
  long blocks = standin::liveBlocks();
  long persistent = standin::persistentBlocks();
  long arrays = standin::liveArrays();
  MatlabMatrix* w = new MatlabMatrix(standin::makeDouble(1, 1), true);
  // The extra block is the wrapper object itself, so its operator new draws on host memory; the
  // persistent count must not move while persFlag is false.
  EXPECT_EQ(standin::liveBlocks(), blocks + 1);
  EXPECT_EQ(standin::persistentBlocks(), persistent);
  delete w;
  EXPECT_EQ(standin::liveBlocks(), blocks);
  EXPECT_EQ(standin::liveArrays(), arrays);
}

TEST(MatlabMatrixPersistence, SwitchIsConsumedByTheNextWrapper)
{
  mxArray* a = standin::makeDouble(1, 1);
  mxArray* b = standin::makeDouble(1, 1);
  // The first constructor makes its array persistent and resets the flag, so the second array,
  // wrapped right after it, stays ordinary.
  MatlabMatrix::persFlag = true;
  {
    MatlabMatrix first(a, false);
    EXPECT_FALSE(MatlabMatrix::persFlag);
    MatlabMatrix second(b, false);
  }
  EXPECT_TRUE(standin::isPersistent(a));
  EXPECT_FALSE(standin::isPersistent(b));
  mxDestroyArray(a);
  mxDestroyArray(b);
}

// ------------------------------------------------------ int shape and data

TEST(MatlabMatrixShape, OnlyFullRealDoubleArraysHoldOneBlock)
{
  struct Case
  {
    const char* what;
    mxArray* a;
    bool full;
  };
  const Case cases[] = {
    {"double", standin::makeDouble(2, 3), true},
    {"empty double", standin::makeDouble(0, 3), true},
    {"3-d double", standin::makeNd(2, 3, 4), true},
    {"sparse", standin::makeSparse(2, 3), false},
    {"complex", standin::makeComplex(2, 3), false},
    {"text", standin::makeString("ab"), false},
    {"other class", standin::makeNonDouble(2, 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatlabMatrix::isFullRealDouble(c.a), c.full) << c.what;
    // The table creates the arrays and this loop destroys them, one per case.
    mxDestroyArray(c.a);
  }
  EXPECT_FALSE(MatlabMatrix::isFullRealDouble(nullptr));
}

TEST(MatlabMatrixShape, SizesAreIntsOrRefusedNeverTruncated)
{
  using How = MatlabMatrix::Addressing;
  // As a size_t this is 2147483648, the smallest dimension that no longer fits an int.
  const std::size_t big = std::size_t(INT_MAX) + 1;
  struct Case
  {
    std::size_t m, n, p;
    How how;
    bool ok;
    // A refused array must leave the shape untouched, so those cases expect the -7 put there
    // before the call.
    int rows, cols;
  };
  const Case cases[] = {
    {3, 2, 1, How::block, true, 3, 2},
    {3, 2, 1, How::column, true, 6, 1},
    // An N-d array's columns are all its trailing dimensions.
    {2, 3, 4, How::block, true, 2, 12},
    {2, 3, 4, How::column, true, 24, 1},
    {0, 3, 1, How::block, true, 0, 3},
    {0, 3, 1, How::column, true, 0, 1},
    // No elements, but a dimension int cannot hold: a block of it could
    // not be addressed, a column of it is empty.
    {big, 0, 1, How::block, false, -7, -7},
    {0, big, 1, How::block, false, -7, -7},
    {big, 0, 1, How::column, true, 0, 1},
    {0, big, 1, How::column, true, 0, 1},
  };
  for (const Case& c : cases) {
    mxArray* a = standin::makeNd(c.m, c.n, c.p);
    HostShape got{nullptr, -7, -7};
    EXPECT_EQ(MatlabMatrix::intShape(a, c.how, got), c.ok)
      << c.m << " x " << c.n << " x " << c.p;
    EXPECT_EQ(got.rows, c.rows) << c.m << " x " << c.n << " x " << c.p;
    EXPECT_EQ(got.cols, c.cols) << c.m << " x " << c.n << " x " << c.p;
    EXPECT_EQ(got.data, c.ok ? mxGetPr(a) : nullptr);
    mxDestroyArray(a);
  }
}

} // namespace
