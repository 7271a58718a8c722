/*
 * Checks the mxArray that MatlabMatrix builds from int vectors, matrices and linear records, and
 * what copyContent writes into an existing array. Sources are filled by small helpers, wrapped,
 * then read back from the wrapper's arr into a plain shape-plus-data value that is compared
 * exactly. The later tests follow ownership through the host's count of live arrays.
 * MatlabMatrix::persFlag is static state shared by all tests, so those that set it also check that
 * construction has cleared it.
 */
#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/BaseMatrix.h"
#include "matrix/BaseVector.h"
#include "matrix/MatlabMatrix.h"
#include "support/ArrayHandle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include "host/StandInHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

typedef std::vector<double> Vals;

BaseVector<int> ints(const std::vector<int>& vals)
{
  BaseVector<int> v;
  v.fill(int(vals.size()), 0);
  for (std::size_t i = 0; i < vals.size(); ++i)
    v[int(i)] = vals[i];
  return v;
}

// Reads vals in column-major order, so it must hold at least m * n entries. With m = 3, element
// (1, 1) comes from vals[4].
void setTo(BaseMatrix<double>& a, int m, int n, const Vals& vals)
{
  a.resize(m, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      a.set(i, j, vals[std::size_t(i + j * m)]);
}

// The shape and the data of the wrapped array.
struct Exported
{
  std::size_t rows, cols;
  Vals data;
  // Doubles are compared exactly, which suits the small values used here. Vector equality also
  // compares lengths, so missing or surplus elements make the comparison fail.
  bool operator==(const Exported& o) const
  {
    return rows == o.rows && cols == o.cols && data == o.data;
  }
};

// Lets gtest print both sides of a failed comparison in readable form. It has to sit in the same
// namespace as Exported to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Exported& e)
{
  os << e.rows << "x" << e.cols << " [";
  for (double v : e.data)
    os << " " << v;
  return os << " ]";
}

// The result keeps its own copy of the values, so it stays usable after a temporary wrapper passed
// in here has been destroyed.
Exported exported(const MatlabMatrix& w)
{
  return {mxGetM(w.arr), mxGetN(w.arr), standin::values(w.arr)};
}

// ------------------------------------------------------------ int vectors

TEST(MatlabExportIntVector, ShapeAndShift)
{
  struct Case
  {
    std::vector<int> v;
    bool plusOne, column;
    Exported expected;
  };
  // plusOne shifts values, not positions: 0, 2, 5 become 1, 3, 6. An empty vector still keeps its
  // orientation, 0 x 1 as a column and 1 x 0 as a row.
  const Case cases[] = {
    {{0, 2, 5}, true, true, {3, 1, {1, 3, 6}}},
    {{0, 2, 5}, false, false, {1, 3, {0, 2, 5}}},
    {{-4}, true, false, {1, 1, {-3}}},
    {{}, true, true, {0, 1, {}}},
    {{}, false, false, {1, 0, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.v.size() << " elements, plusOne "
                                      << c.plusOne << ", column " << c.column);
    MatlabMatrix w(ints(c.v), true, c.plusOne, c.column);
    EXPECT_EQ(exported(w), c.expected);
    EXPECT_FALSE(mxIsComplex(w.arr));
  }
}

TEST(MatlabExportIntVector, ViewsAreReadThroughTheirLayout)
{
  const BaseVector<int> parent = ints({10, 11, 12, 13, 14});
  BaseVector<int> reversed;
  // Selects positions 4, 2, 0 of the parent, hence 14, 12, 10.
  reversed.reassign(parent, Range(4, 0, -2));
  EXPECT_EQ(exported(MatlabMatrix(reversed, true, false, true)),
            (Exported{3, 1, {14, 12, 10}}));
  // Positions 3 and 1 hold 13 and 11; the plus-one shift makes them 14 and 12.
  ArrayHandle<int> pos(2);
  pos[0] = 3;
  pos[1] = 1;
  BaseVector<int> listed;
  listed.reassign(parent, Range(pos));
  EXPECT_EQ(exported(MatlabMatrix(listed, true, true, false)),
            (Exported{1, 2, {14, 12}}));
}

// ---------------------------------------------------------------- matrices

TEST(MatlabExportMatrix, EveryLayoutGivesTheSameArray)
{
  const Vals vals{1, 2, 3, 4, 5, 6};
  const Exported expected{3, 2, vals};
  BaseMatrix<double> own;
  setTo(own, 3, 2, vals);
  EXPECT_EQ(own.ld, 3);
  EXPECT_EQ(exported(MatlabMatrix(own, true)), expected);

  // A block view with leading dimension 5.
  BaseMatrix<double> parent;
  // The -1 filler marks cells outside the view, so a copy that ignored the leading dimension would
  // show up in the result.
  setTo(parent, 5, 3, Vals(15, -1.0));
  BaseMatrix<double> block;
  block.reassign(parent, Range(1, 3, 1), Range(1, 2, 1));
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i)
      block.set(i, j, vals[std::size_t(i + 3 * j)]);
  // The view keeps the parent's column stride, so its second column starts 5 elements after its
  // first, not 3.
  EXPECT_EQ(block.ld, 5);
  EXPECT_EQ(exported(MatlabMatrix(block, true)), expected);

  // An index view (packed for the copy).
  BaseMatrix<double> listed;
  // Covers the same six parent cells as block but in reverse order: listed (0, 0) is parent (3,
  // 2). The writes below therefore change what block sees, so block has to be checked first.
  listed.reassign(parent, Range(3, 1, -1), Range(2, 1, -1));
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i)
      listed.set(i, j, vals[std::size_t(i + 3 * j)]);
  EXPECT_EQ(exported(MatlabMatrix(listed, true)), expected);
}

TEST(MatlabExportMatrix, EmptyMatrixGivesAnEmptyArray)
{
  const BaseMatrix<double> empty;
  MatlabMatrix::persFlag = true;
  MatlabMatrix w(empty, true);
  EXPECT_EQ(exported(w), (Exported{0, 0, {}}));
  EXPECT_TRUE(standin::isPersistent(w.arr));
  EXPECT_FALSE(MatlabMatrix::persFlag);
}

TEST(MatlabExportRecords, MatrixRecordWithGaps)
{
  // 2 x 2 in a buffer with leading dimension 3.
  BaseLinMat<double> rec;
  rec.rows = 2;
  rec.cols = 2;
  rec.ld = 3;
  // The last column needs no trailing gap, so the size is (2 - 1) * 3 + 2 = 5. Element (i, j) sits
  // at i + 3 * j, which leaves index 2, the -9, as the gap that must not be exported.
  rec.buff.changeRep(5);
  const double buf[] = {1, 2, -9, 3, 4};
  for (int k = 0; k < 5; ++k)
    rec.buff[k] = buf[k];
  EXPECT_EQ(exported(MatlabMatrix(rec, true)), (Exported{2, 2, {1, 2, 3, 4}}));
}

TEST(MatlabExportRecords, VectorRecordInElementOrder)
{
  const double a = 1.5, b = -2.5, c = 7, x = -99;
  struct Case
  {
    const char* name;
    std::vector<double> buf;
    int n, step;
    bool column;
    Exported expected;
  };
  // With step -2 and n = 3, element 0 is at index 4, element 1 at index 2 and element 2 at index
  // 0, giving c, b, a. The empty case has a buffer of one element, so the result must follow n and
  // not the buffer size.
  const Case cases[] = {
    // The lowest address holds the last element of a negative-step run.
    {"step -2", {a, x, b, x, c}, 3, -2, true, {3, 1, {c, b, a}}},
    {"step 2", {a, x, b, x, c}, 3, 2, false, {1, 3, {a, b, c}}},
    {"step 1", {a, b}, 2, 1, true, {2, 1, {a, b}}},
    {"empty", {a}, 0, 1, false, {1, 0, {}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    BaseLinVec<double> rec;
    rec.n = t.n;
    rec.step = t.step;
    rec.buff.changeRep(int(t.buf.size()));
    for (std::size_t k = 0; k < t.buf.size(); ++k)
      rec.buff[int(k)] = t.buf[k];
    // For a vector record the column flag is the second argument, while for an int vector it is
    // the last.
    EXPECT_EQ(exported(MatlabMatrix(rec, t.column, true)), t.expected);
  }
}

// ------------------------------------------------------------ copyContent

TEST(MatlabExportCopyContent, FillsAnArrayOfTheRecordsShape)
{
  BaseMatrix<double> src;
  setTo(src, 2, 3, {1, 2, 3, 4, 5, 6});
  BaseLinMat<double> rec;
  src.getLinMat(rec, false, MatStrct::normal);
  // Wraps an array that already exists, so copyContent has a destination to fill instead of a new
  // one being made.
  MatlabMatrix w(standin::makeDouble(2, 3), true);
  w.copyContent(rec);
  EXPECT_EQ(exported(w), (Exported{2, 3, {1, 2, 3, 4, 5, 6}}));
}

TEST(MatlabExportCopyContent, RefusesAnUnsuitableArrayBeforeWriting)
{
  BaseMatrix<double> src;
  setTo(src, 2, 2, {1, 2, 3, 4});
  BaseLinMat<double> rec;
  src.getLinMat(rec, false, MatStrct::normal);
  struct Case
  {
    const char* name;
    // A factory delays creation until the case runs, so each array is made in its own iteration
    // and handed straight to an owning wrapper.
    std::function<mxArray*()> make;
    std::string exception;
  };
  // The 1 x 4 case has the same four elements as the 2 x 2 source, so comparing counts is not
  // enough. In the MATLAB API mxGetN multiplies all dimensions after the first, so 2 x 1 x 2 also
  // reports 2 by 2 and only the number of dimensions tells it apart.
  const Case cases[] = {
    {"wrong rows", [] { return standin::makeDouble(3, 2, Vals(6, 8.0)); },
     "WrongDimensionException"},
    {"wrong columns", [] { return standin::makeDouble(2, 1, Vals(2, 8.0)); },
     "WrongDimensionException"},
    {"same count, other shape",
     [] { return standin::makeDouble(1, 4, Vals(4, 8.0)); },
     "WrongDimensionException"},
    {"three dimensions", [] { return standin::makeNd(2, 1, 2); },
     "WrongDimensionException"},
    {"sparse", [] { return standin::makeSparse(2, 2); }, "MatIFException"},
    {"complex", [] { return standin::makeComplex(2, 2); }, "MatIFException"},
    {"not double", [] { return standin::makeNonDouble(2, 2); },
     "MatIFException"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatlabMatrix w(c.make(), true);
    const Vals before = standin::values(w.arr);
    // Stays "none" if nothing is thrown, so a silent acceptance fails the comparison below.
    std::string caught = "none";
    try {
      w.copyContent(rec);
    } catch (const StandardException&) {
      caught = StandardException::name;
    }
    EXPECT_EQ(caught, c.exception);
    // The 8.0 filler differs from the source values 1 to 4, so even a partial write before the
    // exception would be noticed.
    EXPECT_EQ(standin::values(w.arr), before);
  }
}

// ---------------------------------------------- ownership and persistence

TEST(MatlabExportLifetime, OwnedArrayDiesWithTheWrapper)
{
  // Counts are compared with this starting value, so arrays alive elsewhere do not affect the
  // result.
  const long arrays = standin::liveArrays();
  {
    MatlabMatrix owned(ints({1, 2}), true, false, true);
    EXPECT_EQ(standin::liveArrays(), arrays + 1);
  }
  EXPECT_EQ(standin::liveArrays(), arrays);
  mxArray* kept;
  {
    // With false as second argument the wrapper leaves the array alive, so the pointer is saved
    // before the scope ends and the test must destroy it itself.
    MatlabMatrix borrowed(ints({1, 2}), false, false, true);
    kept = borrowed.arr;
  }
  EXPECT_EQ(standin::liveArrays(), arrays + 1);
  mxDestroyArray(kept);
}

TEST(MatlabExportLifetime, PersistenceSwitchIsConsumedOnce)
{
  BaseMatrix<double> a;
  setTo(a, 1, 1, {3});
  // Set once for two constructions: the first takes the setting and clears it, so the second array
  // is not persistent.
  MatlabMatrix::persFlag = true;
  MatlabMatrix first(a, true);
  MatlabMatrix second(a, true);
  EXPECT_TRUE(standin::isPersistent(first.arr));
  EXPECT_FALSE(standin::isPersistent(second.arr));
  EXPECT_FALSE(MatlabMatrix::persFlag);
}

// A stale source fails before any array exists, and the switch is
// cleared all the same.
TEST(MatlabExportLifetime, StaleSourceLeavesNoArrayBehind)
{
  BaseMatrix<double> parent;
  setTo(parent, 3, 3, Vals(9, 1.0));
  BaseMatrix<double> view;
  view.reassign(parent, Range(0, 1, 1), Range(0, 1, 1));
  BaseVector<int> iparent = ints({1, 2, 3});
  BaseVector<int> iview;
  iview.reassign(iparent, Range(0, 1, 1));
  // The views must be taken before these two calls, since changing the size of the parents is what
  // makes them stale.
  parent.resize(4, 4);
  iparent.fill(5, 0);

  const long arrays = standin::liveArrays();
  MatlabMatrix::persFlag = true;
  EXPECT_THROW(MatlabMatrix(view, true), MaskObjectException);
  EXPECT_FALSE(MatlabMatrix::persFlag);
  // Set again because the failed construction above has already cleared it; otherwise the last
  // flag check would prove nothing about the vector constructor.
  MatlabMatrix::persFlag = true;
  EXPECT_THROW(MatlabMatrix(iview, true, true, true), MaskObjectException);
  EXPECT_FALSE(MatlabMatrix::persFlag);
  EXPECT_EQ(standin::liveArrays(), arrays);
}

} // namespace
