/*
 * Pins down how the MatlabTools readers accept or refuse host arrays, mainly by comparing the
 * exact text of the MatIFException they raise. An Array guard owns the host array, a reader
 * returns a heap-allocated wrapper that merely borrows it, and reading() deletes that wrapper so
 * that errorOf() can treat a reader like any other call. An empty text stands for success
 * throughout. Several tables contain inputs that break two rules at once, which fixes the order of
 * the checks as well as their wording.
 */
#include "support/MatlabTools.h"

#include "host/StandInHost.h"
#include "support/StandardException.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace testutil;

// A host array for the duration of a test.
struct Array
{
  // Takes over the array, which the destructor hands back to the host.
  explicit Array(mxArray* p) : a(p) {}
  ~Array() { mxDestroyArray(a); }
  // A copy would make two guards destroy the same array.
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  mxArray* a;
};

// Returns a 1 x n array, or 1 x 0 for an empty list; the caller owns the guard and holds it in a
// unique_ptr.
Array* row(const std::vector<double>& v)
{
  return new Array(standin::makeDouble(1, v.size(), v));
}

Array* scalar(double x)
{
  return new Array(standin::makeDouble(1, 1, {x}));
}

// The text of the MatIFException that f raises; "" when it raises none.
// Any other exception fails the test.
template <class F>
std::string errorOf(F&& f)
{
  return failureText<MatIFException>(f, "");
}

// Calls an array reader and deletes the wrapper it returns.
std::function<void()> reading(const std::function<MatlabMatrix*()>& reader)
{
  // The reader is captured by value, so the returned function stays usable after the argument is
  // gone. If the reader throws, there is no wrapper to delete.
  return [reader] { delete reader(); };
}

// ------------------------------------------------------------- class tests

struct ClassCase
{
  const char* what;
  std::function<mxArray*()> make;
};

// Holds factories instead of arrays, so a host array exists only while its case runs and not from
// static initialisation on.
const ClassCase notFullRealDouble[] = {
  {"int32", [] { return standin::makeNonDouble(1, 1); }},
  {"char", [] { return standin::makeString("a"); }},
  {"sparse", [] { return standin::makeSparse(1, 1); }},
  {"complex", [] { return standin::makeComplex(1, 1); }},
  {"3-d", [] { return standin::makeNd(1, 1, 2); }},
};

// The 1 x 1 x 2 case is a full real double array, which isFullRealDouble accepts, yet the readers
// refuse it: they want two dimensions on top of the class test. The other cases have one element,
// so the class and not the shape must be what fails.
TEST(MatlabToolsClass, OnlyFullRealDoubleArraysPassEveryReader)
{
  for (const ClassCase& c : notFullRealDouble) {
    SCOPED_TRACE(c.what);
    Array arr(c.make());
    const mxArray* a = arr.a;
    EXPECT_EQ(
      errorOf(reading([a] { return MatlabTools::readMatrix("A", a, 0, 0); })),
      "Expect double matrix for A");
    EXPECT_EQ(
      errorOf(reading([a] { return MatlabTools::readVector("V", a, 0, 0); })),
      "Expect double vector for V");
    EXPECT_EQ(errorOf(reading([a] {
                return MatlabTools::readIntVector("I", a, 0, 0, nullptr);
              })),
              "Expect double vector for I");
    EXPECT_EQ(errorOf([a] { MatlabTools::readScalar("S", a, nullptr); }),
              "Expect double scalar for S");
    EXPECT_EQ(errorOf([a] { MatlabTools::readBoolScalar("B", a); }),
              "Expect double scalar for B");
  }
}

TEST(MatlabToolsClass, DimensionsBeyondIntAreRefused)
{
  // No elements, but a dimension that an int cannot hold: it must not be
  // truncated.
  const std::size_t big = std::size_t(INT_MAX) + 1;
  // A zero in the other dimension keeps the element count at 0, so the huge size costs no memory.
  // Truncated to int, 2147483648 would turn negative instead of being reported.
  for (auto dims : {std::make_pair(std::size_t(0), big),
                    std::make_pair(big, std::size_t(0))}) {
    Array arr(standin::makeDouble(dims.first, dims.second));
    const mxArray* a = arr.a;
    const std::string msg = "Expect at most 2147483647 rows and columns for ";
    EXPECT_EQ(
      errorOf(reading([a] { return MatlabTools::readMatrix("A", a, 0, 0); })),
      msg + "A");
    EXPECT_EQ(
      errorOf(reading([a] { return MatlabTools::readVector("V", a, 0, 0); })),
      msg + "V");
    EXPECT_EQ(errorOf(reading([a] {
                return MatlabTools::readIntVector("I", a, 0, 0, nullptr);
              })),
              msg + "I");
  }
}

// ----------------------------------------------------------- array readers

TEST(MatlabToolsWrapper, RefersToTheArrayWithoutOwningIt)
{
  Array vec(standin::makeDouble(4, 1, {1, 2, 3, 4}));
  // The baselines are taken after the array exists, so that any later difference comes from the
  // readers.
  const long arrays = standin::liveArrays();
  const long blocks = standin::liveBlocks();
  // The last two arguments differ in meaning: readMatrix takes 4 rows and 1 column, while the
  // vector readers take length 4 and a kind, where 1 asks for a column and 0 accepts either.
  const std::function<MatlabMatrix*()> readers[] = {
    [&] { return MatlabTools::readMatrix("A", vec.a, 4, 1); },
    [&] { return MatlabTools::readVector("V", vec.a, 4, 1); },
    [&] { return MatlabTools::readIntVector("I", vec.a, 4, 0, nullptr); },
  };
  for (const auto& read : readers) {
    // The unique_ptr deletes the wrapper at the end of each pass, before the counters are compared
    // below.
    std::unique_ptr<MatlabMatrix> w(read());
    EXPECT_EQ(w->arr, vec.a);
    EXPECT_FALSE(w->owned);
  }
  // Deleting the wrappers left the array alone, and nothing else remains.
  EXPECT_EQ(standin::liveArrays(), arrays);
  EXPECT_EQ(standin::liveBlocks(), blocks);
  EXPECT_FALSE(standin::isPersistent(vec.a));
  EXPECT_EQ(standin::values(vec.a), (std::vector<double>{1, 2, 3, 4}));
}

// Wrappers live in host blocks, so one that was allocated before a failed check and then forgotten
// would raise the block count. The 3 x 4 array fails as a matrix because 2 rows are asked for, and
// as an integer vector because it is not a vector.
TEST(MatlabToolsWrapper, FailedReaderLeavesNothingBehind)
{
  Array arr(standin::makeDouble(3, 4));
  const long blocks = standin::liveBlocks();
  EXPECT_NE(errorOf(reading(
              [&] { return MatlabTools::readMatrix("A", arr.a, 2, 0); })),
            "");
  EXPECT_NE(errorOf(reading([&] {
              return MatlabTools::readIntVector("I", arr.a, 0, 0, nullptr);
            })),
            "");
  EXPECT_EQ(standin::liveBlocks(), blocks);
}

TEST(MatlabToolsMatrix, SizesAreTestedRowsFirst)
{
  Array arr(standin::makeDouble(3, 4));
  struct Case
  {
    // A 0 for m or n means that this size is not tested.
    int m, n;
    const char* error;
  };
  // With 2 x 5 both sizes are wrong for the 3 x 4 array, and the message names the rows, so the
  // row test has to come first.
  const Case cases[] = {
    {0, 0, ""},
    {3, 0, ""},
    {0, 4, ""},
    {3, 4, ""},
    {0, 5, "Expect 5 columns for A"},
    {2, 5, "Expect 2 rows for A"},
    {4, 4, "Expect 4 rows for A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m << " x " << c.n);
    EXPECT_EQ(errorOf(reading([&] {
                return MatlabTools::readMatrix("A", arr.a, c.m, c.n);
              })),
              c.error);
  }
}

TEST(MatlabToolsVector, ShapeKindAndLength)
{
  struct Case
  {
    std::size_t rows, cols;
    // A length n of 0 skips the length test. Kind 1 demands a column and 2 a row; other values,
    // such as 0 and 7 here, accept both.
    int n, kind;
    const char* error;
  };
  // An array without elements counts as a vector of length 0 before its kind is looked at, so 0 x
  // 7 passes as a column but fails when 3 entries are wanted. A 2 x 3 array is refused even for n
  // = 6, since the shape and not just the element count matters.
  const Case cases[] = {
    // no rows or no columns: length 0 whatever the kind
    {0, 0, 0, 1, ""},
    {0, 7, 0, 1, ""},
    {7, 0, 0, 2, ""},
    {0, 7, 3, 0, "Expect vector of size 3 for V"},
    {7, 0, 3, 0, "Expect vector of size 3 for V"},
    // a 1 x 1 array is both a row and a column
    {1, 1, 1, 1, ""},
    {1, 1, 1, 2, ""},
    {1, 4, 0, 1, "Expect column vector for V"},
    {4, 1, 0, 2, "Expect row vector for V"},
    {4, 1, 4, 1, ""},
    {1, 4, 4, 2, ""},
    {1, 4, 4, 0, ""},
    {4, 1, 4, 7, ""},
    {2, 3, 0, 0, "Expect vector for V"},
    {2, 3, 6, 0, "Expect vector for V"},
    {4, 1, 3, 0, "Expect vector of size 3 for V"},
    {1, 4, 5, 2, "Expect vector of size 5 for V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols << ", n "
                                    << c.n << ", kind " << c.kind);
    Array arr(standin::makeDouble(c.rows, c.cols));
    EXPECT_EQ(errorOf(reading([&] {
                return MatlabTools::readVector("V", arr.a, c.n, c.kind);
              })),
              c.error);
    // The integer reader shares the shape tests.
    EXPECT_EQ(errorOf(reading([&] {
                return MatlabTools::readIntVector("V", arr.a, c.n, c.kind,
                                                  nullptr);
              })),
              c.error);
  }
}

// Integrality is tested over the whole vector before the range is looked at. In {-7, 2.5} the
// first entry already violates 1 to 10, yet the message is about integers because of the second.
// NaN is not an integer, while infinity passes as one and fails only against the range.
TEST(MatlabToolsIntVector, IntegralityOverAllEntriesBeforeRange)
{
  const Interval<double> oneToTen(1.0, 10.0, IntVal::ivClosed,
                                  IntVal::ivClosed);
  struct Case
  {
    std::vector<double> entries;
    bool withRange;
    const char* error;
  };
  // The entries 1 and 10 pass because both ends of the interval are closed. Without a range, 1e9
  // and infinity are accepted, so a caller that needs int values must pass one.
  const Case cases[] = {
    {{1, 2.5, -7}, true, "Components of I must be integer"},
    {{-7, 2.5}, true, "Components of I must be integer"},
    {{1, kNaN}, true, "Components of I must be integer"},
    {{1, kNaN}, false, "Components of I must be integer"},
    {{1, 11}, true, "Components of I violate range"},
    {{0, 3}, true, "Components of I violate range"},
    {{1, kInf}, true, "Components of I violate range"},
    {{1, 10, 10, 1}, true, ""},
    {{-3, 1e9, kInf, -0.0}, false, ""},
    {{}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entries " << c.entries.size()
                                    << ", expect '" << c.error << "'");
    std::unique_ptr<Array> arr(row(c.entries));
    // A null range switches the range test off.
    const Interval<double>* range = c.withRange ? &oneToTen : nullptr;
    EXPECT_EQ(errorOf(reading([&] {
                return MatlabTools::readIntVector("I", arr->a, 0, 0, range);
              })),
              c.error);
  }
}

// ----------------------------------------------------------------- scalars

TEST(MatlabToolsScalar, ShapeAndRange)
{
  DefIVal<double>::init();
  // The cases show that this interval leaves out 0, NaN and minus infinity but takes plus infinity
  // and values as small as 1e-300.
  const Interval<double>* positive = DefIVal<double>::ivPos.p();
  struct Case
  {
    double x;
    const Interval<double>* range;
    const char* error;
  };
  const Case cases[] = {
    {0.0, positive, "Value of S out of range"},
    {-1.0, positive, "Value of S out of range"},
    {kNaN, positive, "Value of S out of range"},
    {-kInf, positive, "Value of S out of range"},
    {kInf, positive, ""},
    {1e-300, positive, ""},
    {kNaN, nullptr, ""},
    {-kInf, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    std::unique_ptr<Array> arr(scalar(c.x));
    double got = 0.0;
    EXPECT_EQ(errorOf(
                [&] { got = MatlabTools::readScalar("S", arr->a, c.range); }),
              c.error);
    // NaN never compares equal to itself, so for it just the absence of an error is checked.
    if (*c.error == '\0' && !std::isnan(c.x)) {
      EXPECT_EQ(got, c.x);
    }
  }
  // No elements and two elements are both refused: a scalar needs exactly one.
  for (std::size_t n : {0, 2}) {
    Array arr(standin::makeDouble(1, n));
    EXPECT_EQ(errorOf([&] { MatlabTools::readScalar("S", arr.a, nullptr); }),
              "Expect double scalar for S");
  }
}

TEST(MatlabToolsScalar, BooleanValues)
{
  struct Case
  {
    double x;
    // The value is meaningful only where ok is true.
    bool ok, value;
  };
  // clang-format off
  const Case cases[] = {
    {0.0, true, false}, {1.0, true, true},  {-0.0, true, false},
    {0.5, false, false}, {2.0, false, false}, {-1.0, false, false},
    {kNaN, false, false}, {kInf, false, false}, {-kInf, false, false},
    {4294967297.0, false, false}, // 2^32 + 1 must not wrap to 1
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    std::unique_ptr<Array> arr(scalar(c.x));
    // Starts as the opposite of the expected value, so the comparison below can succeed only if
    // the reader's result was stored.
    bool got = !c.value;
    EXPECT_EQ(errorOf([&] { got = MatlabTools::readBoolScalar("B", arr->a); }),
              c.ok ? "" : "Expect boolean scalar for B");
    if (c.ok) {
      EXPECT_EQ(got, c.value);
    }
  }
  Array pair(standin::makeDouble(1, 2));
  EXPECT_EQ(errorOf([&] { MatlabTools::readBoolScalar("B", pair.a); }),
            "Expect double scalar for B");
}

// Fractions are dropped towards zero, and what does not fit an int, NaN included, becomes INT_MIN.
// The limit applies after truncation: 2147483647.9 still gives INT_MAX, while 2147483648.0 does
// not fit. INT_MIN is also the proper result for -2147483648.0, so the return value alone does not
// tell a caller that the input was out of range.
TEST(MatlabToolsScalar, TruncationToInt)
{
  const struct
  {
    double x;
    int n;
  } cases[] = {
    {2.9, 2},
    {-2.9, -2},
    {-0.0, 0},
    {2147483647.0, INT_MAX},
    {2147483647.9, INT_MAX},
    {-2147483648.0, INT_MIN},
    {2147483648.0, INT_MIN},
    {-2147483649.0, INT_MIN},
    {1e300, INT_MIN},
    {kInf, INT_MIN},
    {kNaN, INT_MIN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatlabTools::truncToInt(c.x), c.n) << c.x;
}

// ------------------------------------------------------ messages, sharing

TEST(MatlabToolsMessage, LongMessagesAreCut)
{
  const std::string name(1000, 'n');
  Array arr(standin::makeDouble(2, 3));
  // The 2 x 3 array is no scalar, which forces the message that carries the 1000-character name.
  const std::string msg =
    errorOf([&] { MatlabTools::readScalar(name.c_str(), arr.a, nullptr); });
  ASSERT_FALSE(msg.empty());
  // The text must stay below 256 characters, so most of the name is cut off; the fixed start of 25
  // characters has to survive.
  EXPECT_LT(msg.size(), 256u);
  EXPECT_EQ(msg.compare(0, 25, "Expect double scalar for "), 0);
}

// The same array passed twice conflicts when it has elements. An empty array shares nothing, not
// even with itself, so passing it under two names is allowed.
TEST(MatlabToolsDisjoint, OnlyArraysWithCommonElementsConflict)
{
  Array a(standin::makeDouble(3, 1));
  Array b(standin::makeDouble(3, 1));
  Array empty(standin::makeDouble(0, 3));
  EXPECT_EQ(errorOf([&] { MatlabTools::checkDisjoint("A", a.a, "B", b.a); }),
            "");
  EXPECT_EQ(errorOf([&] { MatlabTools::checkDisjoint("A", a.a, "B", a.a); }),
            "A and B must not share memory");
  EXPECT_EQ(errorOf(
              [&] { MatlabTools::checkDisjoint("E", empty.a, "F", empty.a); }),
            "");
  EXPECT_EQ(
    errorOf([&] { MatlabTools::checkDisjoint("E", empty.a, "A", a.a); }), "");
}

} // namespace
