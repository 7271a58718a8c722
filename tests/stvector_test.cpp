/*
 * Tests what StVector does besides arithmetic: defaults, copies made through factories, views on
 * host arrays, the common-length rule, the largest relative difference, assignment through
 * TempStVector, and reading and writing records. Many tests build a view on a parent or host
 * array, change one side, and then look at the other to see whether memory is shared. The loading
 * tests write a record byte by byte into a scratch file and read it back through load.
 */
#include "matrix/StVector.h"
#include "matrix/TempStVector.h"

#include "matrix/MatlabMatrix.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Elements = std::vector<double>;
using namespace testutil;

StVector owner(const Elements& x)
{
  return ownerOf<StVector>(x);
}

// ---------------------------------------------------------------------------
// The class

TEST(StVectorClass, ConstructionGivesTheDefaults)
{
  StVector e, v(3);
  EXPECT_EQ(e.n, 0);
  EXPECT_FALSE(e.isMask());
  EXPECT_EQ(elems(v), (Elements{0.0, 0.0, 0.0}));
  // The settings must be the same whether the vector was made empty or with a length.
  for (const StVector* p : {&e, &v}) {
    EXPECT_EQ(p->defFill, 0.0);
    EXPECT_EQ(p->buffIncr, 10);
    EXPECT_TRUE(p->growDouble);
  }
}

TEST(StVectorClass, SetDefValuesRestoresTheDefaults)
{
  StVector v;
  // All three settings are moved off their defaults first, so that each comparison below depends
  // on the reset.
  v.defFill = 4.0;
  v.buffIncr = 3;
  v.growDouble = false;
  v.setDefValues();
  EXPECT_EQ(v.defFill, 0.0);
  EXPECT_EQ(v.buffIncr, 10);
  EXPECT_TRUE(v.growDouble);
}

// Views and temporaries made through the factories must carry the
// arithmetic, so they have to be numeric vectors themselves.
TEST(StVectorClass, FactoriesMakeNumericVectors)
{
  StVector parent = owner({1.0, 2.0, 3.0, 4.0}), view;
  // Differs from the default of 10, so the check on the new empty vector shows that it starts from
  // the defaults and not from the parent's setting.
  parent.buffIncr = 7;
  view.reassign(parent, Range(3, 1, -2));
  // The factories hand over ownership of the object they return, so each goes straight into a
  // unique_ptr.
  std::unique_ptr<BaseVector<double>> c(view.copy());
  std::unique_ptr<BaseVector<double>> e(parent.newEmpty());
  std::unique_ptr<BaseVector<double>> s(parent.subrvalInt(Range(0, 1, 1)));
  ASSERT_NE(dynamic_cast<StVector*>(c.get()), nullptr);
  ASSERT_NE(dynamic_cast<StVector*>(e.get()), nullptr);
  ASSERT_NE(dynamic_cast<StVector*>(s.get()), nullptr);
  // A copy of a view owns its elements and keeps the settings.
  EXPECT_FALSE(c->isMask());
  EXPECT_EQ(elems(*c), (Elements{4.0, 2.0}));
  EXPECT_EQ(e->n, 0);
  EXPECT_FALSE(e->isMask());
  EXPECT_EQ(e->getTS(), 0);
  EXPECT_EQ(e->buffIncr, 10);
  (*c)[0] = -1.0;
  // Element 0 of the copy came from position 3, so this would be -1 if the copy still shared
  // memory with the parent.
  EXPECT_EQ(parent[3], 4.0);
}

TEST(StVectorClass, DestroyingAViewLeavesTheParent)
{
  StVector parent = owner({1.0, 2.0});
  {
    StVector view;
    view.reassign(parent, RangeFull::defR);
    // Written through the view, so the parent must show it after the view is gone.
    view[1] = 5.0;
  }
  EXPECT_EQ(elems(parent), (Elements{1.0, 5.0}));
}

// ---------------------------------------------------------------------------
// Views on host arrays

class HostArray
{
public:
  // Creates an array with m rows and n columns from column-major values. The destructor destroys
  // that array, so it must outlive each use of a view made on it.
  HostArray(std::size_t m, std::size_t n, const Elements& v)
    : arr(standin::makeDouble(m, n, v)), wrap(arr, false)
  {
  }
  ~HostArray() { mxDestroyArray(arr); }
  Elements values() const { return standin::values(arr); }

  // Declared before the wrapper, because members are initialised in declaration order and the
  // wrapper is built from this pointer.
  mxArray* arr;
  MatlabMatrix wrap;
};

TEST(StVectorMaskMatlab, FullRangeViewsAllEntriesColumnMajor)
{
  HostArray a(3, 2, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
  StVector v;
  v.maskMatlab(a.wrap, RangeFull::defR);
  EXPECT_TRUE(v.isMask());
  EXPECT_EQ(elems(v), (Elements{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));
  // Equal addresses show that the view uses the array's own memory and not a copy with equal
  // values.
  EXPECT_EQ(v.buff, mxGetPr(a.arr));
}

TEST(StVectorMaskMatlab, LinearRangeViewsARow)
{
  HostArray a(3, 2, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
  StVector row;
  // With three rows per column, entry (0, j) has the linear index 3 * j, so positions 0 and 3 form
  // the first row.
  row.maskMatlab(a.wrap, Range(0, 3, 3));
  EXPECT_EQ(elems(row), (Elements{1.0, 4.0}));
}

TEST(StVectorMaskMatlab, WritesReachTheArrayAndOutliveTheView)
{
  HostArray a(2, 2, {1.0, 2.0, 3.0, 4.0});
  // Counted before the view exists, so that an array left over or destroyed along with the view
  // would change the number.
  const long arrays = standin::liveArrays();
  {
    StVector v;
    // The view runs backwards, so its first element is the array's last. That one goes 4, 40, 41,
    // while v[3] = -1 lands at the array's first position.
    v.maskMatlab(a.wrap, Range(3, 0, -1));
    v.prod(10.0);
    v.addprod(1.0, owner({1.0, 0.0, 0.0, 0.0}));
    v[3] = -1.0;
  }
  EXPECT_EQ(standin::liveArrays(), arrays);
  EXPECT_EQ(a.values(), (Elements{-1.0, 20.0, 30.0, 41.0}));
}

TEST(StVectorMaskMatlab, IndexRangeListIsCopied)
{
  HostArray a(1, 4, {1.0, 2.0, 3.0, 4.0});
  StVector v;
  {
    ArrayHandle<int> pos = handleOf({3, 1});
    v.maskMatlab(a.wrap, Range(pos));
    // Had the view kept the caller's list, its first element would now be 1 instead of 4.
    pos[0] = 0;
  }
  EXPECT_EQ(elems(v), (Elements{4.0, 2.0}));
}

TEST(StVectorMaskMatlab, EmptyArrayGivesAnEmptyOwner)
{
  HostArray a(0, 3, {});
  StVector v;
  v.maskMatlab(a.wrap, RangeFull::defR);
  EXPECT_EQ(v.n, 0);
  EXPECT_FALSE(v.isMask());
  // Range(0, 0, 1) names one element, which an array without entries does not have; only the full
  // range fits it.
  EXPECT_THROW(v.maskMatlab(a.wrap, Range(0, 0, 1)), OutOfRangeException);
}

TEST(StVectorMaskMatlab, RangeBeyondTheArrayIsRefused)
{
  HostArray a(2, 1, {1.0, 2.0});
  StVector v;
  // The end is inclusive, so position 2 is one beyond the two entries.
  EXPECT_THROW(v.maskMatlab(a.wrap, Range(0, 2, 1)), OutOfRangeException);
}

TEST(StVectorMaskMatlab, OnlyAViewOrAFreshVectorMayBecomeAView)
{
  HostArray a(2, 1, {1.0, 2.0}), b(1, 3, {7.0, 8.0, 9.0});
  // Owns two elements, which turning it into a view would silently discard.
  StVector holder(2);
  EXPECT_EQ(failureText<MaskObjectException>(
              [&] { holder.maskMatlab(a.wrap, RangeFull::defR); }),
            "Needs to be mask or empty!");
  StVector v;
  v.maskMatlab(a.wrap, RangeFull::defR);
  // A vector that is already a view may be pointed at another array, even of another length. The
  // write below then reaches b and leaves a as it was.
  v.maskMatlab(b.wrap, RangeFull::defR);
  EXPECT_EQ(elems(v), (Elements{7.0, 8.0, 9.0}));
  v[0] = 0.0;
  EXPECT_EQ(a.values(), (Elements{1.0, 2.0}));
  EXPECT_EQ(b.values(), (Elements{0.0, 8.0, 9.0}));
}

// ---------------------------------------------------------------------------
// Size rule

TEST(StVectorAllSameSize, OwnerTakesTheCommonLength)
{
  StVector t(5), x(3), y(3), z(3);
  // With false an owner is given the operands' length; with true the target must have that length
  // already, as the mismatch test below shows.
  t.allSameSize(x, y, false);
  EXPECT_EQ(t.n, 3);
  StVector u;
  u.allSameSize(x, y, z, false);
  EXPECT_EQ(u.n, 3);
  EXPECT_NO_THROW(u.allSameSize(x, y, z, true));
}

TEST(StVectorAllSameSize, ViewOfAnotherLengthIsRefused)
{
  StVector parent(5), view, x(3), y(3);
  view.reassign(parent, RangeFull::defR);
  EXPECT_THROW(view.allSameSize(x, y, false), MaskObjectException);
  // The refused view keeps its length of 5.
  EXPECT_EQ(view.n, 5);
}

TEST(StVectorAllSameSize, MismatchesAreRefused)
{
  StVector t(5), x(3), y(3), y4(4);
  EXPECT_THROW(t.allSameSize(x, y, true), DimMismatchException);
  EXPECT_EQ(t.n, 5);
  // The operands disagree, 3 against 4, which must be noticed before the target is resized; its
  // length is therefore still 5 afterwards.
  EXPECT_NE(failureText<DimMismatchException>([&] {
              t.allSameSize(x, y4, false);
            }).find("quarn/matrix/StVector (line 532)"),
            std::string::npos);
  EXPECT_THROW(t.allSameSize(x, y, y4, false), DimMismatchException);
  EXPECT_EQ(t.n, 5);
}

TEST(StVectorAllSameSize, StaleOperandIsRefused)
{
  // y has the view's length of 2, so the refusal comes from staleness and not from unequal
  // lengths.
  StVector parent(3), view, t, y(2);
  view.reassign(parent, Range(0, 1, 1));
  parent.resize(4);
  EXPECT_THROW(t.allSameSize(view, y, false), MaskObjectException);
}

// ---------------------------------------------------------------------------
// Largest relative difference

TEST(StVectorMaxRelDiff, UsesTheSmallerNonZeroMagnitude)
{
  // The difference is divided by the smaller magnitude that is not zero: 4 against 1 gives 3 / 1,
  // 0 against 5 gives 5 / 5, and two zeros count as 0. A pair with a NaN does not affect the
  // maximum.
  struct Case
  {
    Elements x, v;
    double want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // clang-format off
  const Case cases[] = {
    {{1.0, 0.0, 0.0}, {2.0, 0.0, 5.0}, 1.0},
    {{4.0}, {1.0}, 3.0},
    {{-2.0, 10.0}, {-2.0, 11.0}, 0.1},
    {{}, {}, 0.0},
    {{nan, 1.0}, {1.0, 1.5}, 0.5},
  };
  // clang-format on
  for (const Case& c : cases) {
    StVector x = owner(c.x), v = owner(c.v);
    EXPECT_DOUBLE_EQ(x.maxRelDiff(v), c.want);
  }
}

TEST(StVectorMaxRelDiff, LengthsMustAgree)
{
  StVector x(2), v(3);
  // The exception type differs from the DimMismatchException that allSameSize throws.
  EXPECT_THROW(x.maxRelDiff(v), WrongDimensionException);
}

// ---------------------------------------------------------------------------
// Assignment temporary

TEST(TempStVector, ScalarSetsEveryElement)
{
  StVector v(3);
  TempStVector t(v);
  // The assignment returns the vector that the temporary stands for, not the temporary.
  StVector& r = (t = 2.5);
  EXPECT_EQ(&r, &v);
  EXPECT_EQ(elems(v), (Elements{2.5, 2.5, 2.5}));
}

TEST(TempStVector, VectorAndTemporarySourcesAreAssigned)
{
  StVector v, w, parent = owner({1.0, 2.0, 3.0}), rev;
  rev.reassign(parent, Range(2, 0, -1));
  TempStVector tv(v), tw(w);
  EXPECT_EQ(&(tv = rev), &v);
  EXPECT_EQ(elems(v), (Elements{3.0, 2.0, 1.0}));
  // Assigning one temporary to another copies elements between the vectors behind them; it does
  // not make tw stand for v.
  EXPECT_EQ(&(tw = tv), &w);
  EXPECT_EQ(elems(w), (Elements{3.0, 2.0, 1.0}));
}

TEST(TempStVector, ReversedViewOfTheTargetIsReadFirst)
{
  StVector v = owner({1, 2, 3, 4, 5}), rev;
  rev.reassign(v, Range(4, 0, -1));
  TempStVector t(v);
  // Copying element by element in place would overwrite values before they are read and leave 5,
  // 4, 3, 4, 5.
  t = rev;
  EXPECT_EQ(elems(v), (Elements{5, 4, 3, 2, 1}));
}

TEST(TempStVector, StandingForNothingIsRefused)
{
  StVector v = owner({1.0}), w;
  TempStVector tv(v), none(w);
  // With both pointers null the temporary stands for no vector. Its use as a source and its use as
  // a target raise different exceptions.
  none.target = nullptr;
  none.targetMethods = nullptr;
  EXPECT_THROW(tv = none, InternalException);
  EXPECT_THROW(none = 1.0, WrongStatusException);
  EXPECT_EQ(elems(v), Elements{1.0});
}

// ---------------------------------------------------------------------------
// Container-file records

void loadInto(StVector& v, const Bytes& record, bool nested = false)
{
  // The record is written in full before the stream is opened for reading.
  ScratchFile f("load");
  f.setBytes(record);
  std::ifstream is = f.in();
  v.load(is, nested);
}

TEST(StVectorLoad, NumericRecordsAreRead)
{
  struct Case
  {
    const char* name;
    Bytes record;
    Elements want;
  };
  const Case cases[] = {
    {"StVector",
     Rec().tag("StVector").i32(2).f64(1.5).f64(-2.0).b,
     {1.5, -2.0}},
    {"StVector empty", Rec().tag("StVector").i32(0).b, {}},
    {"@StVector", Rec().tag("@StVector").i32(0).i32(1).f64(3.25).b, {3.25}},
    {"@BaseVector",
     Rec().tag("@BaseVector").i32(1).i32(6).i32(2).i32(8).f64(4.0).f64(5.0).b,
     {4.0, 5.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with four elements, so each record, including the empty one, must replace the old
    // length.
    StVector v(4);
    loadInto(v, c.record);
    EXPECT_EQ(elems(v), c.want);
  }
}

TEST(StVectorLoad, NestedRecordIsABaseVectorBody)
{
  StVector v;
  // A nested record has no tag; its body is laid out like the one after the @BaseVector tag above.
  loadInto(v, Rec().i32(1).i32(6).i32(1).i32(8).f64(7.0).b, true);
  EXPECT_EQ(elems(v), Elements{7.0});
}

TEST(StVectorLoad, FaultyRecordsAreRefused)
{
  struct Case
  {
    const char* name;
    Bytes record;
    std::string message;
  };
  const Case cases[] = {
    {"@StVector version 1", Rec().tag("@StVector").i32(1).i32(0).b,
     "Unknown FF version number"},
    {"@OpenVector", Rec().tag("@OpenVector").i32(1).i32(0).b,
     "Unknown file tag"},
    {"negative length", Rec().tag("StVector").i32(-1).b,
     "Negative vector length"},
    {"@StVector negative length", Rec().tag("@StVector").i32(0).i32(-1).b,
     "Negative vector length"},
  };
  // These texts carry no source location.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StVector v;
    // The whole message is compared, so any added text would fail the test.
    const std::string text =
      failureText<FileFormatException>([&] { loadInto(v, c.record); });
    EXPECT_EQ(text, c.message);
  }
}

TEST(StVectorLoad, ViewReceivesTheElementsAtItsPositions)
{
  StVector parent = owner({0.0, 0.0, 0.0, 0.0, 0.0}), view;
  view.reassign(parent, Range(4, 0, -2));
  // Elements go in view order to positions 4, 2 and 0. The next record has two elements, which a
  // view of three cannot take, and the parent must stay unchanged.
  loadInto(view, Rec().tag("StVector").i32(3).f64(1.0).f64(2.0).f64(3.0).b);
  EXPECT_EQ(elems(parent), (Elements{3.0, 0.0, 2.0, 0.0, 1.0}));
  EXPECT_THROW(loadInto(view,
                        Rec().tag("StVector").i32(2).f64(1.0).f64(2.0).b),
               MaskObjectException);
  EXPECT_EQ(elems(parent), (Elements{3.0, 0.0, 2.0, 0.0, 1.0}));
}

TEST(StVectorLoad, SavedVectorsComeBack)
{
  StVector parent = owner({1.0, -2.5, 3.0, 1e-300, 7.0}), idx;
  idx.reassign(parent, listRange({4, 1, 3}));
  // The index view saves 7, -2.5 and 1e-300 in its own order, and the vector read back must equal
  // that exactly.
  for (const StVector* src : {&parent, &idx}) {
    for (bool nested : {false, true}) {
      ScratchFile f("roundtrip");
      {
        // The inner scope closes the output stream, so all bytes are in the file before it is
        // read.
        std::ofstream os = f.out();
        src->save(os, nested);
      }
      StVector back(1);
      std::ifstream is = f.in();
      back.load(is, nested);
      EXPECT_EQ(elems(back), elems(*src));
    }
  }
}

} // namespace
