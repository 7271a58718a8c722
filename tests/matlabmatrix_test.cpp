#include "matrix/MatlabMatrix.h"

#include "host/StandInHost.h"

#include <gtest/gtest.h>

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
    mxGetPr(w.arr)[1] = -2.0;
  }
  EXPECT_EQ(standin::liveArrays(), arrays + 1);
  EXPECT_EQ(standin::values(a), (std::vector<double>{1.0, -2.0, 3.0}));
  mxDestroyArray(a);
}

TEST(MatlabMatrixOwnership, OwnedNullArrayIsHarmless)
{
  long arrays = standin::liveArrays();
  { MatlabMatrix w(nullptr, true); }
  EXPECT_EQ(standin::liveArrays(), arrays);
}

TEST(MatlabMatrixMemory, HeapWrapperTakesPlainHostMemory)
{
  long blocks = standin::liveBlocks();
  long persistent = standin::persistentBlocks();
  long arrays = standin::liveArrays();
  MatlabMatrix* w = new MatlabMatrix(standin::makeDouble(1, 1), true);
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

} // namespace
