/*
 * Tests IndexVector, an integer vector that refuses negative entries, from its element rule
 * through construction, complement, inverse index and histogram. Most tests run a table of cases:
 * a vector is built with indexVec, the operation runs inside failure, which yields the exception
 * class and text or "ok", and elems reads the contents back for comparison. Refused operations are
 * also checked for leaving their operands unchanged. The inverse index tests keep a list and its
 * inverse side by side, since each insert or remove must update both.
 */
#include "matrix/IndexVector.h"

#include "matrix/MatlabMatrix.h"
#include "support/StandardException.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace testutil;

typedef std::vector<int> Ints;

IndexVector indexVec(const Ints& x)
{
  IndexVector v;
  setAll(v, x);
  return v;
}

// A host double array, destroyed with the object.
class HostArray
{
public:
  HostArray(std::size_t m, std::size_t n, const std::vector<double>& v)
    : arr(standin::makeDouble(m, n, v)), wrap(arr, false)
  {
  }
  ~HostArray() { mxDestroyArray(arr); }

  // Declared before wrap because members are initialised in declaration order and wrap is built
  // from this pointer.
  mxArray* arr;
  MatlabMatrix wrap;
};

// ---------------------------------------------------------------------------
// The element rule

TEST(IndexVectorElementRule, NegativeEntriesAreRefusedEverywhere)
{
  IndexVector v = indexVec({3, 1});
  const BaseVector<int> bad = ints({0, -1});

  EXPECT_EQ(failure([&] { v.set(0, -1); }).text, "Invalid vector element");
  EXPECT_EQ(failure([&] { v.assignInt(bad); }).cls,
            "InvalidParameterException");
  EXPECT_EQ(failure([&] { v.assignInt(-2); }).cls,
            "InvalidParameterException");
  EXPECT_EQ(failure([&] { v.fill(2, -1); }).cls, "InvalidParameterException");
  EXPECT_EQ(failure([&] { v.insert(-1, 1, 0); }).cls,
            "InvalidParameterException");
  EXPECT_EQ(failure([&] { v.insert(bad, 0); }).cls,
            "InvalidParameterException");
  // None of the refused calls above may have changed the vector, not even in part: bad starts with
  // a valid 0 that must not have been stored.
  EXPECT_EQ(elems(v), (Ints{3, 1}));

  // A view takes over existing elements instead of copying them, so the source has to be tested
  // when the view is made.
  IndexVector view;
  EXPECT_EQ(failure([&] { view.reassign(bad, RangeFull::defR); }).cls,
            "InvalidParameterException");

  // Any class of source is tested element by element.
  EXPECT_FALSE(v.isValidVec(bad, false));
  EXPECT_TRUE(v.isValidVec(ints({0, 7}), false));
}

TEST(IndexVectorElementRule, FactoriesAndDefaults)
{
  const IndexVector v = indexVec({4, 0, 2});
  std::unique_ptr<BaseVector<int>> c(v.copy());
  // copy() returns a base class pointer. The cast proves that the object behind it is an
  // IndexVector and not a plain BaseVector<int>, which would accept negative entries.
  ASSERT_NE(dynamic_cast<IndexVector*>(c.get()), nullptr);
  EXPECT_EQ(elems(*c), (Ints{4, 0, 2}));
  EXPECT_FALSE(c->isMask());
  // The copy keeps the element rule.
  EXPECT_EQ(failure([&] { c->set(1, -1); }).cls, "InvalidParameterException");

  std::unique_ptr<BaseVector<int>> e(v.newEmpty());
  ASSERT_NE(dynamic_cast<IndexVector*>(e.get()), nullptr);
  EXPECT_EQ(e->n, 0);
  EXPECT_EQ(e->defFill, 0);
  EXPECT_EQ(e->buffIncr, 10);
  EXPECT_TRUE(e->growDouble);

  IndexVector d;
  EXPECT_EQ(failure([&] { d.setDefFillValue(-1); }).text,
            "Invalid element\nFile: quarn/matrix/MatDefMembers (line 147)");
}

TEST(IndexVectorElementRule, FileRecordWithNegativeEntryIsRefused)
{
  // The process id keeps test processes that run at the same time from sharing the file.
  const std::string path =
    "/tmp/corvash_indexvector_" + std::to_string(::getpid());
  {
    std::ofstream os(path, std::ios::binary | std::ios::trunc);
    // Written from a plain integer vector, because an IndexVector could not hold the -1. Leaving
    // the block closes the stream, so the data is on file before the load opens it.
    ints({2, -1, 0}).save(os, false);
  }
  IndexVector v = indexVec({5});
  {
    std::ifstream is(path, std::ios::binary);
    const Failure f = failure([&] { v.load(is, false); });
    EXPECT_NE(f.text.find("Entries in file violate vector element "
                          "constraints!"),
              std::string::npos)
      << f.text;
  }
  // Whatever the failed load leaves, it is no rejected value.
  EXPECT_TRUE(v.isValidVec(v, true));
  std::remove(path.c_str());
}

// ---------------------------------------------------------------------------
// Construction from a host array

TEST(IndexVectorFromHost, ShiftsOneBasedIndices)
{
  struct Case
  {
    std::size_t m, n;
    std::vector<double> data;
    bool subOne;
    Ints expected;
  };
  // With subOne, each value is first truncated and then lowered by one: 2.9 becomes 2 and then 1,
  // 1.2 becomes 1 and then 0. Without it the truncated value is stored as it is, up to INT_MAX.
  const Case cases[] = {
    {1, 3, {3, 1, 2}, true, {2, 0, 1}},
    {2, 2, {1, 2, 3, 4}, true, {0, 1, 2, 3}}, // column-major order
    {1, 2, {2.9, 1.2}, true, {1, 0}},         // truncation toward zero
    {1, 3, {0, 5, 2}, false, {0, 5, 2}},
    {0, 3, {}, true, {}},
    {1, 1, {2147483647.0}, false, {INT_MAX}},
  };
  for (const Case& c : cases) {
    HostArray a(c.m, c.n, c.data);
    const IndexVector v(a.wrap, c.subOne);
    EXPECT_EQ(elems(v), c.expected);
    EXPECT_FALSE(v.isMask());
    EXPECT_EQ(v.defFill, 0);
  }
}

TEST(IndexVectorFromHost, EntriesThatWouldBeNegativeAreRefused)
{
  const std::string shifted =
    "Invalid elements in vector after applic. of 'func'!\n"
    "File: quarn/matrix/BaseVector (line 1139)";
  struct Case
  {
    std::vector<double> data;
    bool subOne;
    std::string cls;
  };
  // The rule applies to the final integer, not to the double. With the shift, 0.5 truncates to 0
  // and would become -1, so it is refused; without it, -0.5 truncates to 0 and is accepted. The
  // value -2147483648 is the smallest 32-bit int, so subtracting one from it would overflow, and
  // it must be refused like the others.
  const Case cases[] = {
    {{0, 1}, true, "InvalidParameterException"},
    {{2, 0.5}, true, "InvalidParameterException"}, // truncates to 0
    {{-2147483648.0}, true, "InvalidParameterException"},
    {{0, -1}, false, "InvalidParameterException"},
    {{3, -0.5}, false, "ok"}, // truncates to 0
  };
  for (const Case& c : cases) {
    HostArray a(1, c.data.size(), c.data);
    const Failure f = failure([&] { IndexVector v(a.wrap, c.subOne); });
    EXPECT_EQ(f.cls, c.cls) << "case " << (&c - cases);
    // The text is compared only for the shifted cases. The refusal without a shift is checked by
    // its class alone.
    if (c.subOne && c.cls != "ok") {
      EXPECT_EQ(f.text, shifted);
    }
  }
}

TEST(IndexVectorFromHost, NonIntegerValuesAreRefusedBeforeConversion)
{
  const double inf = std::numeric_limits<double>::infinity();
  // None of these has an int counterpart: converting NaN, an infinity or a value beyond the int
  // range such as 3e9 is undefined in C++, so the test must come before the cast.
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf,
                           3e9, -3e9};
  for (double x : values)
    for (bool subOne : {false, true}) {
      // The bad value comes second, behind a valid 1.0, so a check of the first element alone
      // would not find it.
      HostArray a(1, 2, {1.0, x});
      EXPECT_EQ(failure([&] { IndexVector v(a.wrap, subOne); }).cls,
                "WrongTypeException")
        << x;
    }
}

// ---------------------------------------------------------------------------
// Complement

TEST(IndexVectorComplement, ResultsAndFailures)
{
  struct Case
  {
    Ints vec;
    int sz;
    // Selects how bad input is treated. With strict, an entry outside 0 to sz - 1 or a repeated
    // one is an invalid parameter. Without it, repeats pass, a negative entry is still an invalid
    // parameter, and an entry of sz or more raises OutOfRangeException.
    bool strict;
    std::string cls;  // "ok" or the exception class
    std::string text; // the exception's text, when one is given
    Ints expected;
  };
  const std::string src = "\nFile: quarn/matrix/IndexVector (line ";
  // The result lists the values from 0 to sz - 1 that do not occur in vec, in rising order: {3, 1}
  // with sz 5 leaves {0, 2, 4}. An empty vec gives the whole range, and a full permutation gives
  // an empty result. A size of zero or less is refused even when vec is empty.
  const Case cases[] = {
    {{3, 1}, 5, true, "ok", "", {0, 2, 4}},
    {{}, 3, true, "ok", "", {0, 1, 2}},
    {{2, 0, 1}, 3, true, "ok", "", {}},
    {{3, 1}, 5, false, "ok", "", {0, 2, 4}},
    // Repeats are allowed without strict and count once.
    {{1, 1}, 3, false, "ok", "", {0, 2}},
    {{1, 1, 1, 0}, 3, false, "ok", "", {2}},
    {{1, 1},
     3,
     true,
     "InvalidParameterException",
     "'vec' contains duplicate entries" + src + "68)",
     {}},
    {{5},
     5,
     true,
     "InvalidParameterException",
     "'vec' has entries out of range" + src + "59)",
     {}},
    {{-1},
     5,
     true,
     "InvalidParameterException",
     "'vec' has entries out of range" + src + "59)",
     {}},
    {{2, -1},
     5,
     false,
     "InvalidParameterException",
     "'vec' has invalid entries" + src + "62)",
     {}},
    {{5}, 5, false, "OutOfRangeException", "", {}},
    {{0}, 0, true, "InvalidParameterException", "sz", {}},
    {{}, -2, false, "InvalidParameterException", "sz", {}},
  };
  for (const Case& c : cases) {
    // Seven sevens match no expected result and outnumber the longest one, so a successful call
    // has to shrink the vector, and a refused call shows up if it wrote anything.
    IndexVector v = indexVec({7, 7, 7, 7, 7, 7, 7});
    const BaseVector<int> vec = ints(c.vec);
    const Failure f = failure([&] { v.complement(vec, c.sz, c.strict); });
    EXPECT_EQ(f.cls, c.cls) << c.sz;
    if (!c.text.empty()) {
      EXPECT_EQ(f.text, c.text);
    }
    if (c.cls == "ok") {
      EXPECT_EQ(elems(v), c.expected);
    } else {
      // Refused before this vector is written.
      EXPECT_EQ(elems(v), (Ints{7, 7, 7, 7, 7, 7, 7}));
    }
  }
}

TEST(IndexVectorComplement, OfItself)
{
  IndexVector v = indexVec({4, 1});
  // Source and destination are the same object, and the result of four entries is longer than the
  // input of two. The input must therefore be used up before the result overwrites it.
  v.complement(v, 6, true);
  EXPECT_EQ(elems(v), (Ints{0, 2, 3, 5}));
}

TEST(IndexVectorComplement, IntoViewOfTheRightLength)
{
  IndexVector owner = indexVec({9, 9, 9, 9});
  IndexVector view;
  // The view covers positions 1 and 2 of owner. The complement of {1} in 0 to 2 is {0, 2}, which
  // fits exactly and is written through to owner.
  view.reassign(owner, Range(1, 2, 1));
  view.complement(ints({1}), 3, true);
  EXPECT_EQ(elems(owner), (Ints{9, 0, 2, 9}));
  // The complement of an empty vector has three entries, and the view has room for two and cannot
  // be resized. The call must fail without touching owner.
  EXPECT_NE(failure([&] { view.complement(ints({}), 3, true); }).cls, "ok");
  EXPECT_EQ(elems(owner), (Ints{9, 0, 2, 9}));
}

// ---------------------------------------------------------------------------
// Inverse index upkeep

// inv is the inverse index of list, and every value in removed that is no
// longer in list is marked as such.
void expectInverse(const IndexVector& list, const IndexVector& inv,
                   const Ints& removed)
{
  for (int j = 0; j < list.n; ++j)
    EXPECT_EQ(inv[list[j]], j) << "position " << j;
  // A value may have been removed and inserted again later. Such a value is in the list and was
  // checked above, so only those still absent must carry the mark.
  for (int r : removed) {
    bool present = false;
    for (int j = 0; j < list.n; ++j)
      present = present || list[j] == r;
    if (!present) {
      EXPECT_EQ(inv[r], IndexVector::notInList) << "value " << r;
    }
  }
}

IndexVector inverseOf(const Ints& list, int len)
{
  IndexVector inv;
  // Entries of values outside the list stay 0 instead of being marked notInList. Tests that use
  // this helper can therefore rely only on entries of values that are or were in the list.
  inv.fill(len, 0);
  for (std::size_t j = 0; j < list.size(); ++j)
    inv.set(list[j], static_cast<int>(j));
  return inv;
}

TEST(IndexVectorInvIndInsert, PositionsAndUpkeep)
{
  struct Case
  {
    int elem, pos;
    Ints expected;
  };
  // The position counts from 0 up to the list length, and -1 means the end, so -1 and 3 give the
  // same result for a list of three. Elements from the insert position on move up by one, and
  // their inverse entries must follow.
  const Case cases[] = {
    {5, -1, {3, 0, 4, 5}},
    {5, 3, {3, 0, 4, 5}},
    {5, 0, {5, 3, 0, 4}},
    {1, 1, {3, 1, 0, 4}},
  };
  for (const Case& c : cases) {
    IndexVector list = indexVec({3, 0, 4});
    IndexVector inv = inverseOf({3, 0, 4}, 6);
    list.invIndInsert(inv, c.elem, c.pos);
    EXPECT_EQ(elems(list), c.expected);
    expectInverse(list, inv, {});
  }
}

TEST(IndexVectorInvIndInsert, RefusedBeforeAnythingChanges)
{
  struct Case
  {
    int elem, pos, invLen;
    std::string cls, text;
  };
  // For a list of three, positions from -1 to 3 are valid, so 4 and -2 lie just outside. The
  // element must index the inverse, which makes 6 the first bad value for length 6.
  const Case cases[] = {
    {2, 4, 6, "InvalidParameterException", "pos"},
    {2, -2, 6, "InvalidParameterException", "pos"},
    {-1, 0, 6, "InvalidParameterException", "elem"},
    {6, 0, 6, "InvalidParameterException", "elem"},
    // The list holds 4, for which an inverse of length 3 has no entry.
    {1, 0, 3, "InvalidParameterException", ""},
  };
  for (const Case& c : cases) {
    IndexVector list = indexVec({0, 4, 2});
    IndexVector inv;
    // Position 9 cannot occur in a list of three, so any entry that was written before the refusal
    // would stand out.
    inv.fill(c.invLen, 9);
    const Failure f = failure([&] { list.invIndInsert(inv, c.elem, c.pos); });
    EXPECT_EQ(f.cls, c.cls);
    if (!c.text.empty()) {
      EXPECT_EQ(f.text, c.text);
    }
    EXPECT_EQ(elems(list), (Ints{0, 4, 2}));
    // The parentheses matter: they build invLen entries of 9, while braces would build a vector of
    // two elements.
    EXPECT_EQ(elems(inv), Ints(static_cast<std::size_t>(c.invLen), 9));
  }

  // A view cannot grow.
  IndexVector owner = indexVec({0, 1, 2});
  IndexVector view;
  view.reassign(owner, RangeFull::defR);
  IndexVector inv = inverseOf({0, 1, 2}, 4);
  EXPECT_EQ(failure([&] { view.invIndInsert(inv, 3, 0); }).cls,
            "MaskObjectException");
  // The last 0 comes from the fill in inverseOf, since 3 was never in the list.
  EXPECT_EQ(elems(inv), (Ints{0, 1, 2, 0}));
}

TEST(IndexVectorInvIndRemove, BothOrdersMarkTheRemovedElement)
{
  struct Case
  {
    int pos;
    bool keepOrder;
    Ints expected;
  };
  // clang-format off
  const Case cases[] = {
    {1, true, {3, 4, 1}},
    {1, false, {3, 1, 4}},
    {0, true, {0, 4, 1}},
    {0, false, {1, 0, 4}},
    {3, true, {3, 0, 4}},
    {3, false, {3, 0, 4}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Removing position 1 in kept order closes the gap and gives {3, 4, 1}. Otherwise the last
    // element, 1, fills the hole and gives {3, 1, 4}. When the last position is removed, both
    // forms agree.
    IndexVector list = indexVec({3, 0, 4, 1});
    IndexVector inv = inverseOf({3, 0, 4, 1}, 5);
    // Read before the call, because afterwards the position holds another element or none at all.
    const int removed = list[c.pos];
    list.invIndRemove(inv, c.pos, c.keepOrder);
    EXPECT_EQ(elems(list), c.expected) << c.pos << " " << c.keepOrder;
    expectInverse(list, inv, {removed});
  }

  for (bool keepOrder : {true, false}) {
    // Here the removed element is also the last one. An unordered removal that records the moved
    // element's position after marking the removed one would leave 0 instead of notInList.
    IndexVector single = indexVec({2});
    IndexVector inv = inverseOf({2}, 3);
    single.invIndRemove(inv, 0, keepOrder);
    EXPECT_EQ(single.n, 0);
    EXPECT_EQ(inv[2], IndexVector::notInList);
  }
}

TEST(IndexVectorInvIndRemove, RefusedBeforeAnythingChanges)
{
  struct Case
  {
    int pos;
    bool keepOrder;
    int invLen;
    std::string cls, text;
  };
  const Case cases[] = {
    {3, true, 6, "InvalidParameterException", "pos"},
    {-1, false, 6, "InvalidParameterException", "pos"},
    // The list holds 5, for which an inverse of length 5 has no entry:
    // kept order updates every later position, the unordered form the
    // entries of the removed and of the moved (last) element.
    {0, true, 5, "InvalidParameterException", ""},
    {0, false, 5, "InvalidParameterException", ""},
    {2, false, 5, "InvalidParameterException", ""},
  };
  for (const Case& c : cases) {
    IndexVector list = indexVec({0, 2, 5});
    IndexVector inv;
    inv.fill(c.invLen, 9);
    const Failure f =
      failure([&] { list.invIndRemove(inv, c.pos, c.keepOrder); });
    EXPECT_EQ(f.cls, c.cls) << c.pos;
    if (!c.text.empty()) {
      EXPECT_EQ(f.text, c.text);
    }
    EXPECT_EQ(elems(list), (Ints{0, 2, 5}));
    EXPECT_EQ(elems(inv), Ints(static_cast<std::size_t>(c.invLen), 9));
  }

  IndexVector owner = indexVec({0, 1});
  IndexVector view;
  view.reassign(owner, RangeFull::defR);
  IndexVector inv = inverseOf({0, 1}, 2);
  EXPECT_EQ(failure([&] { view.invIndRemove(inv, 0, true); }).cls,
            "MaskObjectException");
  EXPECT_EQ(elems(owner), (Ints{0, 1}));
  EXPECT_EQ(elems(inv), (Ints{0, 1}));
}

// A long mixed run against a plain model of the list.
TEST(IndexVectorInverseIndex, StaysConsistentOverRandomInsertsAndRemovals)
{
  const int universe = 40;
  // The fixed seed makes the run repeatable with a given standard library. The distributions may
  // draw different values with another library.
  std::mt19937 gen(7);
  IndexVector list;
  IndexVector inv;
  inv.fill(universe, 0);
  Ints model;
  Ints removed;
  for (int step = 0; step < 2000; ++step) {
    // An empty model forces an insert and a full one forces a removal. In between, each has an
    // even chance.
    const bool grow =
      model.empty() || (static_cast<int>(model.size()) < universe &&
                        std::uniform_int_distribution<int>(0, 1)(gen) == 0);
    if (grow) {
      // Only absent values are candidates, because the inverse holds one position per value and
      // could not describe a duplicate.
      Ints absent;
      for (int v = 0; v < universe; ++v)
        if (std::find(model.begin(), model.end(), v) == model.end())
          absent.push_back(v);
      const int elem =
        absent[std::uniform_int_distribution<std::size_t>(0, absent.size() -
                                                               1)(gen)];
      // The range includes -1 and the current length, so both ways to append are exercised.
      const int pos = std::uniform_int_distribution<int>(
        -1, static_cast<int>(model.size()))(gen);
      list.invIndInsert(inv, elem, pos);
      model.insert(pos == -1 ? model.end() : model.begin() + pos, elem);
    } else {
      const int pos =
        std::uniform_int_distribution<int>(0, static_cast<int>(model.size()) -
                                                1)(gen);
      const bool keepOrder = std::uniform_int_distribution<int>(0, 1)(gen);
      removed.push_back(model[static_cast<std::size_t>(pos)]);
      list.invIndRemove(inv, pos, keepOrder);
      if (keepOrder) {
        model.erase(model.begin() + pos);
      } else {
        // Mirrors the unordered removal. If pos is already the last position, the element is
        // assigned to itself and then popped.
        model[static_cast<std::size_t>(pos)] = model.back();
        model.pop_back();
      }
    }
    ASSERT_EQ(elems(list), model) << "step " << step;
  }
  // The inverse is compared once, after all steps. Errors in the list itself stop the run at the
  // step where they first appear.
  expectInverse(list, inv, removed);
}

// ---------------------------------------------------------------------------
// Histogram

TEST(IndexVectorHistogram, CountsEveryValue)
{
  struct Case
  {
    Ints list;
    Ints expected;
  };
  const Case cases[] = {
    {{0, 2, 2}, {1, 0, 2}},
    {{3}, {0, 0, 0, 1}},
    {{1, 0, 1, 1, 0}, {2, 3}},
    {{}, {}},
  };
  for (const Case& c : cases) {
    const IndexVector v = indexVec(c.list);
    // Preset to six fives, longer than any expected result, so the call must both resize the
    // counts and clear them.
    BaseVector<int> counts = ints({5, 5, 5, 5, 5, 5});
    v.histogram(counts);
    // The result has one count for each value from 0 to the largest entry: {0, 2, 2} gives {1, 0,
    // 2}, with a 0 for the missing 1. An empty list gives no counts.
    EXPECT_EQ(elems(counts), c.expected);
  }
}

} // namespace
