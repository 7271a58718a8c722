/*
 * Exercises a growable log of doubles through its public calls: building with a bound, assigning
 * from vectors or other logs, copying, and saving to and loading from a scratch file. The tests
 * fill a log by assignment and read it back with operator[], then look at size, capacity, bound
 * and flag separately. Two rules run through the expected numbers: assignment ignores the bound
 * while loading applies it, and a buffer that is too small grows to twice its capacity or to the
 * need, whichever is larger. The refusal tests also check that the log keeps its former values.
 */
#include "matrix/LogVector.h"

#include "matrix/StVector.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace testutil;

typedef std::vector<double> Doubles;

StVector stVec(const Doubles& x)
{
  return ownerOf<StVector>(x);
}

// Reads up to size(), not capacity(), so values left in the spare part of the buffer do not enter
// a comparison.
Doubles valuesOf(const LogVector& log)
{
  Doubles v;
  for (int i = 0; i < log.size(); ++i)
    v.push_back(log[i]);
  return v;
}

// Assigning to an empty log sizes the buffer exactly, since twice 0 is less than any need: three
// values give capacity 3. Assignment does not apply maxSize, so the result may hold more values
// than its bound.
LogVector logOf(const Doubles& x, int maxSize = LogVector::noBound)
{
  LogVector log(maxSize);
  log = stVec(x);
  return log;
}

// The stream closes when the function returns, so the record is completely written before the
// caller reads the file.
void saveTo(const ScratchFile& f, const LogVector& log)
{
  std::ofstream os = f.out();
  log.save(os);
}

void loadFrom(const ScratchFile& f, LogVector& log)
{
  std::ifstream is = f.in();
  log.load(is);
}

// ---------------------------------------------------------------------------
// Construction and the bound

TEST(LogVectorConstruction, StartsEmptyWithoutBound)
{
  const LogVector log;
  EXPECT_EQ(log.size(), 0);
  EXPECT_EQ(log.capacity(), 0);
  EXPECT_EQ(log.getMaxSize(), LogVector::noBound);
  EXPECT_FALSE(log.getLogFlag());
  EXPECT_EQ(failure([&] { log[0]; }).cls, "OutOfRangeException");
}

TEST(LogVectorConstruction, BoundBelowMinusOneIsRefused)
{
  EXPECT_EQ(failure([] { LogVector log(-2); }).cls,
            "InvalidParameterException");
  LogVector log(4);
  // A refused bound must leave the old one in place, here 4, while 0 is accepted as a real bound.
  EXPECT_EQ(failure([&] { log.setMaxSize(-5); }).cls,
            "InvalidParameterException");
  EXPECT_EQ(log.getMaxSize(), 4);
  log.setMaxSize(0);
  EXPECT_EQ(log.getMaxSize(), 0);
}

TEST(LogVectorConstruction, ValueAccessIsBoundsChecked)
{
  const LogVector log = logOf({1.0, 2.0});
  EXPECT_EQ(log[1], 2.0);
  EXPECT_EQ(failure([&] { log[2]; }).cls, "OutOfRangeException");
  EXPECT_EQ(failure([&] { log[-1]; }).cls, "OutOfRangeException");
}

// ---------------------------------------------------------------------------
// Assignment and the growth rule

TEST(LogVectorAssign, CapacityGrowsByDoublingOrToTheNeed)
{
  LogVector log;
  log = logOf({1.0, 2.0, 3.0});
  EXPECT_EQ(log.capacity(), 3);
  EXPECT_EQ(valuesOf(log), (Doubles{1.0, 2.0, 3.0}));

  // Four values do not fit in 3, and twice 3 covers them, so the capacity becomes 6.
  log = stVec({4.0, 5.0, 6.0, 7.0});
  EXPECT_EQ(log.capacity(), 6);
  EXPECT_EQ(valuesOf(log), (Doubles{4.0, 5.0, 6.0, 7.0}));

  // A shorter vector lowers the size and reuses the buffer of 6.
  log = stVec({8.0, 9.0});
  EXPECT_EQ(log.capacity(), 6);
  EXPECT_EQ(valuesOf(log), (Doubles{8.0, 9.0}));

  // More than twice the capacity: exactly the need.
  log = stVec(counting(1, 13));
  // Twice 6 is only 12, so the need of 13 decides.
  EXPECT_EQ(log.capacity(), 13);
  EXPECT_EQ(log.size(), 13);
}

TEST(LogVectorAssign, FromLogTakesBoundAndFlagWithoutApplyingTheBound)
{
  LogVector src(2, true);
  src = stVec({1.0, 2.0, 3.0});
  LogVector dst;
  // The target takes over the bound of 2 and still receives all three values.
  dst = src;
  EXPECT_EQ(valuesOf(dst), (Doubles{1.0, 2.0, 3.0}));
  EXPECT_EQ(dst.getMaxSize(), 2);
  EXPECT_TRUE(dst.getLogFlag());
}

TEST(LogVectorAssign, FromVectorKeepsBoundAndFlag)
{
  LogVector log(1, true);
  log = stVec({1.0, 2.0, 3.0});
  EXPECT_EQ(log.size(), 3);
  EXPECT_EQ(log.getMaxSize(), 1);
  EXPECT_TRUE(log.getLogFlag());
}

TEST(LogVectorAssign, ToItselfChangesNothing)
{
  LogVector log(7, true);
  log = stVec({1.0, 2.0, 3.0, 4.0});
  // Leaves two values in a buffer of four, so a self-assignment that rebuilt the buffer to fit
  // would show up as capacity 2.
  log = stVec({5.0, 6.0});
  LogVector& same = log;
  log = same;
  EXPECT_EQ(valuesOf(log), (Doubles{5.0, 6.0}));
  EXPECT_EQ(log.capacity(), 4);
  EXPECT_EQ(log.getMaxSize(), 7);
  EXPECT_TRUE(log.getLogFlag());
}

TEST(LogVectorAssign, VectorViewsGiveTheirElementsInOrder)
{
  StVector owner = stVec({1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
  struct Case
  {
    const char* what;
    Range rng;
    Doubles expect;
  };
  // The strided range picks indices 1, 3, 5, the reversed one 4, 2, 0, and the list is taken in
  // the order given, unsorted.
  const Case cases[] = {
    {"strided", Range(1, 5, 2), {2.0, 4.0, 6.0}},
    {"reversed", Range(4, 0, -2), {5.0, 3.0, 1.0}},
    {"index", listRange({5, 0, 3}), {6.0, 1.0, 4.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StVector view;
    view.reassign(owner, c.rng);
    LogVector log;
    log = view;
    EXPECT_EQ(valuesOf(log), c.expect);
  }
}

TEST(LogVectorAssign, EmptyVectorEmptiesTheLogAndKeepsItsBuffer)
{
  LogVector log = logOf({1.0, 2.0});
  log = StVector();
  EXPECT_EQ(log.size(), 0);
  EXPECT_EQ(log.capacity(), 2);
}

TEST(LogVectorAssign, StaleViewIsRefusedAndTheLogStays)
{
  std::unique_ptr<StVector> owner(new StVector(stVec({1.0, 2.0, 3.0})));
  StVector view;
  view.reassign(*owner, RangeFull::defR);
  // Resizing the owner makes the view stale; the view is refused only when it is next used, in the
  // assignment below.
  owner->resize(10);
  LogVector log = logOf({7.0});
  EXPECT_EQ(failure([&] { log = view; }).cls, "MaskObjectException");
  EXPECT_EQ(valuesOf(log), (Doubles{7.0}));
  // An unchanged capacity shows that the refusal comes before the buffer grows for the new values.
  EXPECT_EQ(log.capacity(), 1);
}

// ---------------------------------------------------------------------------
// Copies

TEST(LogVectorCopy, CopiesOwnTheirValues)
{
  LogVector a(3, true);
  a = stVec({1.0, 2.0, 3.0, 4.0});
  a = stVec({1.0, 2.0});
  LogVector b(a);
  EXPECT_EQ(valuesOf(b), (Doubles{1.0, 2.0}));
  // The copy takes the source's capacity of 4, not just room for its two values.
  EXPECT_EQ(b.capacity(), 4);
  EXPECT_EQ(b.getMaxSize(), 3);
  EXPECT_TRUE(b.getLogFlag());

  // Writes within the capacity of either stay with that log.
  a = stVec({9.0, 9.0, 9.0});
  EXPECT_EQ(valuesOf(b), (Doubles{1.0, 2.0}));
  b = stVec({5.0, 6.0, 7.0, 8.0});
  EXPECT_EQ(valuesOf(a), (Doubles{9.0, 9.0, 9.0}));
}

TEST(LogVectorCopy, CopyOfAnEmptyLogIsEmpty)
{
  const LogVector a;
  const LogVector b(a);
  EXPECT_EQ(b.size(), 0);
  EXPECT_EQ(b.capacity(), 0);
}

// ---------------------------------------------------------------------------
// Save and load

TEST(LogVectorFile, SavesItsValuesAsANumericVectorRecord)
{
  ScratchFile f("logvector_save");
  LogVector log = logOf({1.0, 2.0, 3.0});
  log = stVec({1.0, 2.0, 3.0, 4.0});
  log = stVec({0.5, -2.25});
  // The log must have spare room here, two values in a buffer of six, or the byte comparison could
  // not tell a saved buffer from saved values.
  ASSERT_EQ(log.capacity(), 6);
  saveTo(f, log);

  // The same bytes as the vector of the two values.
  ScratchFile g("logvector_vec");
  {
    std::ofstream os = g.out();
    stVec({0.5, -2.25}).save(os, false);
  }
  EXPECT_EQ(f.bytes(), g.bytes());

  StVector back;
  std::ifstream is = f.in();
  back.load(is, false);
  EXPECT_EQ(elems(back), (Doubles{0.5, -2.25}));
}

TEST(LogVectorFile, RoundTripWithoutBound)
{
  ScratchFile f("logvector_roundtrip");
  LogVector log = logOf({1.0, 2.0, 3.0, 4.0});
  log = stVec({0.5, -2.25});
  saveTo(f, log);
  LogVector back;
  loadFrom(f, back);
  EXPECT_EQ(valuesOf(back), (Doubles{0.5, -2.25}));
  // Capacity is not part of what is restored: the saved log had room for 4, the loaded one has
  // just the 2 it needs.
  EXPECT_EQ(back.capacity(), 2);
}

TEST(LogVectorFile, LoadKeepsTheMostRecentValuesWithinTheBound)
{
  ScratchFile f("logvector_bound");
  saveTo(f, logOf({1.0, 2.0, 3.0, 4.0, 5.0}));
  struct Case
  {
    int maxSize;
    Doubles expect;
  };
  // The bound drops values from the front: with 3 of the five values allowed, 1.0 and 2.0 go and
  // the last three stay in order.
  const Case cases[] = {
    {LogVector::noBound, {1.0, 2.0, 3.0, 4.0, 5.0}},
    {0, {}},
    {1, {5.0}},
    {3, {3.0, 4.0, 5.0}},
    {5, {1.0, 2.0, 3.0, 4.0, 5.0}},
    {8, {1.0, 2.0, 3.0, 4.0, 5.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxSize);
    LogVector log = logOf({9.0, 9.0}, c.maxSize);
    loadFrom(f, log);
    EXPECT_EQ(valuesOf(log), c.expect);
    EXPECT_EQ(log.getMaxSize(), c.maxSize);
  }
}

TEST(LogVectorFile, LoadGrowsByTheGrowthRule)
{
  ScratchFile f("logvector_grow");
  saveTo(f, logOf({1.0, 2.0, 3.0, 4.0, 5.0}));
  LogVector log = logOf({1.0, 2.0, 3.0});
  loadFrom(f, log);
  // Five values into a buffer of 3 give twice 3, which is 6.
  EXPECT_EQ(log.capacity(), 6);
  LogVector bounded = logOf({1.0}, 4);
  loadFrom(f, bounded);
  // Growth follows the values kept, not the five recorded: four are needed, more than twice the
  // capacity of 1, so the capacity is 4.
  EXPECT_EQ(bounded.capacity(), 4);
  EXPECT_EQ(valuesOf(bounded), (Doubles{2.0, 3.0, 4.0, 5.0}));
}

TEST(LogVectorFile, EmptyLogRoundTrips)
{
  ScratchFile f("logvector_empty");
  saveTo(f, LogVector());
  LogVector log = logOf({1.0, 2.0, 3.0});
  loadFrom(f, log);
  EXPECT_EQ(log.size(), 0);
  EXPECT_EQ(log.capacity(), 3);

  // A log emptied by assignment saves no stale value either.
  log = logOf({4.0});
  log = StVector();
  saveTo(f, log);
  LogVector back = logOf({5.0});
  loadFrom(f, back);
  EXPECT_EQ(back.size(), 0);
}

TEST(LogVectorFile, DamagedRecordLeavesTheLogAsItWas)
{
  ScratchFile f("logvector_damaged");
  saveTo(f, logOf({1.0, 2.0, 3.0, 4.0, 5.0}));
  const Bytes whole = f.bytes();
  // Cut inside the tag, the header fields and the element run.
  for (std::size_t keep : {std::size_t(0), std::size_t(5), std::size_t(16),
                           whole.size() - 9, whole.size() - 1}) {
    SCOPED_TRACE(keep);
    f.setBytes(Bytes(whole.begin(), whole.begin() + keep));
    // The bound of 3 is below the five recorded values, so a cut at the end of the record must be
    // noticed even when only part of it would be kept.
    LogVector log = logOf({7.0, 8.0}, 3);
    EXPECT_EQ(failure([&] { loadFrom(f, log); }).cls, "FileFormatException");
    EXPECT_EQ(valuesOf(log), (Doubles{7.0, 8.0}));
    EXPECT_EQ(log.capacity(), 2);
  }
}

} // namespace
