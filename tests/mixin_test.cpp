/*
 * Builds a small vector and a matrix target from the library's mix-in classes and checks what
 * those mix-ins promise: stale views are detected, shared blocks are freed, stamps advance,
 * defaults and buffer growth follow their rules, and assignment and write-back work through base
 * pointers. An owner and its views share one reference-counted watcher, and each view also keeps
 * the owner's address and a copy of its stamp. Element access goes through the stale check first,
 * so a view made before its owner changed throws instead of touching data. Tests of block lifetime
 * compare the host's live block count before and after.
 */
#include "matrix/MatDefMembers.h"
#include "matrix/MatStrct.h"
#include "matrix/MatTimeStamp.h"
#include "matrix/Matrix.h"
#include "matrix/TempMatMethods.h"
#include "matrix/Vector.h"
#include "matrix/WriteBackMat.h"
#include "matrix/WriteBackVec.h"

#include "host/StandInHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Empty tag that selects the view constructors, keeping them apart from the copy constructor and
// the length constructor.
struct ViewOf
{};

// A vector assembled from the mix-ins as the library's containers are: an
// owner of a watched block, or a full view of another such vector (with the
// owner as root), or a view on raw memory (no root, no watcher).
class TestVec : public Vector,
                public MatTimeStamp,
                public TempMatMethods,
                public MatDefMembers<double>,
                public WriteBackVec<double>
{
public:
  explicit TestVec(int len) : buff(nullptr), root(nullptr), mask(false)
  {
    allocBlock(len);
    incrTS();
  }

  // View of all of src; a view of a view shares the same root.
  TestVec(ViewOf, const TestVec& src)
    : buff(src.buff), root(src.mask ? src.root : &src), mask(true)
  {
    n = src.n;
    // The stamp is a snapshot: a later incrTS() on the owner makes the two differ, which is how a
    // size change is noticed.
    ts = src.ts;
    buffWatch = src.buffWatch;
    // The view counts as a holder, so the block outlives the owner if the owner goes first.
    ++buffWatch->refCount;
  }

  TestVec(ViewOf, double* raw, int len) : buff(raw), root(nullptr), mask(true)
  {
    n = len;
  }

  // The release happens here, while the object is still a TestVec, so that virtual calls made on
  // it still reach the overrides below. In a base destructor they would not.
  ~TestVec() override { deassocBuff(); }

  bool isMask() const override { return mask; }
  const MatTimeStamp* getBaseObj() const override { return root; }
  bool isValidElement(const double&) const override { return true; }

  double& at(int i)
  {
    // Must come before the access: for a stale view it throws, so buff is not read. The index
    // itself is not checked.
    checkTS(__FILE__, __LINE__);
    return buff[i];
  }

  // Owner only: a new length within the block, or a new block.
  void changeLength(int len)
  {
    // The block and its watcher stay as they are, so the new stamp is the one sign a view gets.
    // len must not exceed the allocated length; nothing here checks it.
    n = len;
    incrTS();
  }
  void reallocate(int len)
  {
    // Release first, since allocBlock() overwrites buffWatch and the old hold would be lost. No
    // new stamp is needed: views find the released flag in the old watcher. Old contents are not
    // carried over.
    deassocBuff();
    allocBlock(len);
  }

  void assignVirtual(const TempMatMethods* src) override
  {
    if (src == nullptr)
      throw InternalException("", __FILE__, __LINE__);
    // The cast is unchecked, so src must really be a TestVec, with at least n elements. Only the
    // target goes through the stale check; the source buffer is read directly.
    const TestVec& v = *static_cast<const TestVec*>(src);
    for (int i = 0; i < n; ++i)
      at(i) = v.buff[i];
  }
  void assignVirtual(const TempMatMethods_AssignElement_Generic* e) override
  {
    if (e == nullptr)
      throw InternalException("", __FILE__, __LINE__);
    // Also unchecked: the generic carrier must hold a double.
    double val =
      static_cast<const TempMatMethods_AssignElement<double>*>(e)->value;
    for (int i = 0; i < n; ++i)
      at(i) = val;
  }

  void writeBackBuff(const ArrayHandle<double>& b) override
  {
    // b needs at least n elements. The stale check runs inside at(), so with n == 0 nothing is
    // checked or written.
    for (int i = 0; i < n; ++i)
      at(i) = b.rep[i];
  }

private:
  void allocBlock(int len)
  {
    // A new watcher already counts its creator as a holder: after one view is added, BlockRelease
    // below sees a count of 2.
    MemWatcher<double>* w = new MemWatcher<double>(len);
    buffWatch = w;
    buff = w->buff;
    n = len;
    // Element i starts as i, which gives the tests known values, such as 2.0 at index 2.
    for (int i = 0; i < len; ++i)
      buff[i] = i;
  }

  // Points into the watcher's block or the caller's raw memory; it is not deleted through this
  // pointer.
  double* buff;
  // Null for owners and raw views, which then have nothing to be stale against. For other views it
  // dangles once the owner is destroyed, so the watcher's flag has to be consulted before this is
  // followed.
  const MatTimeStamp* root;
  bool mask;
};

std::string checkText(const TestVec& v, const char* file, int line)
{
  try {
    // The silent argument is left out, so a stale view throws here. Only MaskObjectException is
    // turned into text; an InternalException would reach the test.
    v.checkTS(file, line);
  } catch (const MaskObjectException& e) {
    return e.msg();
  }
  return "passed";
}

const char* const sizeText = "Parent object of mask has changed size";
const char* const buffText =
  "Parent object of mask has changed buffer association";

// ---------------------------------------------------------------- checkTS

TEST(StaleViewCheck, OwnerPassesEvenWithReleasedFlag)
{
  TestVec owner(3);
  // Set by hand: the flag concerns views, and an owner has no base object to compare with.
  owner.buffWatch->ownerReleased = true;
  EXPECT_TRUE(owner.checkTS("f", 1));
  EXPECT_TRUE(owner.checkTS("f", 1, true));
}

TEST(StaleViewCheck, ViewFailsOnceOwnerChangesSize)
{
  TestVec owner(4);
  TestVec view(ViewOf{}, owner);
  EXPECT_TRUE(view.checkTS("caller.cpp", 42));
  owner.changeLength(2);
  EXPECT_EQ(checkText(view, "caller.cpp", 42),
            "Parent object of mask has changed size "
            "(file: caller.cpp, line: 42)");
  // With the third argument true, the same stale state is returned as false instead of thrown.
  EXPECT_FALSE(view.checkTS("caller.cpp", 42, true));
}

TEST(StaleViewCheck, ViewOfViewFailsWhenRootChangesSize)
{
  TestVec owner(4);
  TestVec middle(ViewOf{}, owner);
  TestVec view(ViewOf{}, middle);
  EXPECT_TRUE(view.checkTS("f", 1));
  owner.changeLength(3);
  EXPECT_EQ(checkText(view, "g.cpp", 7),
            "Parent object of mask has changed size (file: g.cpp, line: 7)");
}

// The owner is gone: the view must tell from the shared watcher alone
// (the sanitizer build catches any touch of the destroyed owner).
TEST(StaleViewCheck, ViewOfDestroyedOwnerFailsAndFreesBlockLast)
{
  // Counts are compared with a starting value, so blocks held elsewhere do not matter.
  long blocks = standin::liveBlocks();
  TestVec* owner = new TestVec(4);
  TestVec* view = new TestVec(ViewOf{}, *owner);
  view->at(3) = 7.5;
  delete owner;
  EXPECT_EQ(checkText(*view, "caller.cpp", 9),
            "Parent object of mask has changed buffer association "
            "(file: caller.cpp, line: 9)");
  EXPECT_FALSE(view->checkTS("caller.cpp", 9, true));
  // The view still holds the block.
  EXPECT_EQ(static_cast<MemWatcher<double>*>(view->buffWatch)->buff[3], 7.5);
  delete view;
  EXPECT_EQ(standin::liveBlocks(), blocks);
}

TEST(StaleViewCheck, ViewFailsAfterOwnerReallocates)
{
  TestVec owner(2);
  TestVec view(ViewOf{}, owner);
  // The old block survives through the view's hold, with its released flag set, while the owner
  // moves to a fresh block and stays valid.
  owner.reallocate(20);
  EXPECT_EQ(checkText(view, "r.cpp", 3),
            "Parent object of mask has changed buffer association "
            "(file: r.cpp, line: 3)");
  EXPECT_TRUE(owner.checkTS("r.cpp", 3));
}

TEST(StaleViewCheck, ReleasedBlockIsReportedBeforeSizeChange)
{
  TestVec* owner = new TestVec(3);
  TestVec view(ViewOf{}, *owner);
  // Now both conditions hold: stamp changed and block released. The release has to win, because
  // reading the stamp would touch the deleted owner.
  owner->changeLength(1);
  delete owner;
  EXPECT_EQ(checkText(view, nullptr, 0), buffText);
}

TEST(StaleViewCheck, NullFileGivesBareTexts)
{
  TestVec owner(3);
  TestVec sized(ViewOf{}, owner);
  owner.changeLength(2);
  // Without a file name the line number 12 is dropped as well.
  EXPECT_EQ(checkText(sized, nullptr, 12), sizeText);

  TestVec* gone = new TestVec(3);
  TestVec released(ViewOf{}, *gone);
  delete gone;
  EXPECT_EQ(checkText(released, nullptr, 12), buffText);
}

TEST(StaleViewCheck, LongFileNameIsNotCut)
{
  TestVec owner(3);
  TestVec view(ViewOf{}, owner);
  owner.changeLength(1);
  // 500 characters, to show that the message is not limited by a fixed-size buffer; the negative
  // line is printed as given.
  std::string file(500, 'x');
  EXPECT_EQ(checkText(view, file.c_str(), -3),
            std::string(sizeText) + " (file: " + file + ", line: -3)");
}

TEST(StaleViewCheck, ViewWithoutRootAlwaysPasses)
{
  TestVec* owner = new TestVec(3);
  double raw[3] = {1, 2, 3};
  TestVec view(ViewOf{}, raw, 3);
  owner->changeLength(1);
  delete owner;
  EXPECT_TRUE(view.checkTS("f", 1));
}

TEST(StaleViewCheck, RootWithoutWatcherIsInternalError)
{
  TestVec owner(3);
  TestVec view(ViewOf{}, owner);
  // Clears the view's watcher but leaves its root set, a state that ordinary use of the two
  // constructors does not produce.
  view.deassocBuff();
  try {
    view.checkTS("f", 1, true); // not a stale view: silent mode is no help
    FAIL() << "no exception";
  } catch (const InternalException& e) {
    // rfind(text, 0) == 0 is a prefix test, so the library's line number after "(line " is not
    // pinned.
    EXPECT_EQ(e.msg().rfind("MatTimeStamp::checkTS: buffWatch==0, baseObj!=0 "
                            "(base object has no mem watcher)\n"
                            "File: quarn/matrix/MatTimeStamp (line ",
                            0),
              0u);
  }
}

// ------------------------------------------------------------ deassocBuff

TEST(BlockRelease, OwnerFlagsBlockAndLastHolderFreesIt)
{
  long blocks = standin::liveBlocks();
  TestVec owner(3);
  TestVec* view = new TestVec(ViewOf{}, owner);
  // Kept separately because deassocBuff() nulls the owner's pointer. It is valid only while the
  // view holds the block and is not used after the view is deleted.
  MemWatchBase* w = owner.buffWatch;
  EXPECT_EQ(w->refCount, 2);
  owner.deassocBuff();
  EXPECT_EQ(owner.buffWatch, nullptr);
  EXPECT_TRUE(w->ownerReleased);
  EXPECT_EQ(w->refCount, 1);
  delete view;
  EXPECT_EQ(standin::liveBlocks(), blocks);
  owner.deassocBuff(); // nothing left to release
  EXPECT_EQ(owner.buffWatch, nullptr);
}

TEST(BlockRelease, ViewNeverFlagsBlock)
{
  TestVec owner(3);
  TestVec view(ViewOf{}, owner);
  // The count drops from 2 to 1 but the flag stays clear, since the owner still uses the block and
  // other views of it would remain valid.
  view.deassocBuff();
  EXPECT_FALSE(owner.buffWatch->ownerReleased);
  EXPECT_EQ(owner.buffWatch->refCount, 1);
}

// ----------------------------------------------------------------- incrTS

struct StampCase
{
  int before;
  int after;
};

class StampAdvance : public ::testing::TestWithParam<StampCase>
{};

TEST_P(StampAdvance, NeverProducesZero)
{
  TestVec v(1);
  v.ts = GetParam().before;
  v.incrTS();
  EXPECT_EQ(v.getTS(), GetParam().after);
}

// Zero is skipped: -1 goes to 1, while -5 goes to -4 as usual. At the top of the range the stamp
// wraps from INT_MAX to INT_MIN, where a plain signed increment would be undefined.
INSTANTIATE_TEST_SUITE_P(Cases, StampAdvance,
                         ::testing::Values(StampCase{0, 1}, StampCase{1, 2},
                                           StampCase{-1, 1}, StampCase{-5, -4},
                                           StampCase{INT_MAX, INT_MIN}));

// -------------------------------------------------------- MatDefMembers

template <class T>
class AnyDefaults : public MatDefMembers<T>
{
public:
  bool isValidElement(const T&) const override { return true; }
};

// Accepts positive values only, as a constrained container would.
class PositiveDefaults : public MatDefMembers<double>
{
public:
  bool isValidElement(const double& v) const override { return v > 0.0; }
};

template <class T>
class Defaults : public ::testing::Test
{
};

typedef ::testing::Types<double, int, bool> ElementTypes;
TYPED_TEST_SUITE(Defaults, ElementTypes);

TYPED_TEST(Defaults, ZeroFillTenAndDoublingRestoredBySetDefValues)
{
  AnyDefaults<TypeParam> d;
  EXPECT_EQ(d.defFill, TypeParam(0));
  EXPECT_EQ(d.buffIncr, 10);
  EXPECT_TRUE(d.growDouble);
  // Each default is first moved off its initial value, so the checks after setDefValues() show a
  // real reset.
  d.setDefFillValue(TypeParam(1));
  d.buffIncr = 3;
  d.growDouble = false;
  d.setDefValues();
  EXPECT_EQ(d.defFill, TypeParam(0));
  EXPECT_EQ(d.buffIncr, 10);
  EXPECT_TRUE(d.growDouble);
}

TEST(DefaultFill, RejectedValueThrowsAndKeepsOldValue)
{
  PositiveDefaults d;
  d.setDefFillValue(2.5);
  EXPECT_EQ(d.defFill, 2.5);
  try {
    // The base class asks the override of isValidElement() before storing, so the refused -1.0
    // leaves 2.5 in place.
    d.setDefFillValue(-1.0);
    FAIL() << "no exception";
  } catch (const InvalidParameterException& e) {
    EXPECT_EQ(e.msg().rfind("Invalid element\n"
                            "File: quarn/matrix/MatDefMembers (line ",
                            0),
              0u);
  }
  EXPECT_EQ(d.defFill, 2.5);
}

struct GrowthCase
{
  int req;
  int cur;
  bool growDouble;
  int expected;
};

class GrowthRule : public ::testing::TestWithParam<GrowthCase>
{};

TEST_P(GrowthRule, NewCapacity)
{
  const GrowthCase& c = GetParam();
  AnyDefaults<int> d;
  d.growDouble = c.growDouble;
  EXPECT_EQ(d.getNewBuffSize(c.req, c.cur), c.expected);
}

// A request that fits keeps the current capacity (7 in 10 gives 10). Otherwise the result is the
// larger of the request and the grown capacity when doubling: 11 from 10 gives 20, 25 from 10
// gives 25. Without doubling, the increment of 10 is added to the request: 11 gives 21. Doubling
// INT_MAX / 2 + 1 would give INT_MAX + 1, and INT_MAX - 3 plus 10 also overflows, so both yield
// INT_MAX.
INSTANTIATE_TEST_SUITE_P(
  Cases, GrowthRule,
  ::testing::Values(GrowthCase{5, 0, true, 5}, GrowthCase{11, 10, true, 20},
                    GrowthCase{25, 10, true, 25},
                    GrowthCase{11, 10, false, 21}, GrowthCase{7, 10, true, 10},
                    GrowthCase{7, 10, false, 10}, GrowthCase{10, 10, true, 10},
                    GrowthCase{1, 0, false, 11},
                    // capacities near the int range saturate
                    GrowthCase{INT_MAX / 2 + 2, INT_MAX / 2 + 1, true,
                               INT_MAX},
                    GrowthCase{INT_MAX - 3, 5, false, INT_MAX}));

// -------------------------------------------- assignment through temporaries

TEST(TempAssignment, ContainerAndScalarReachTheTargetThroughItsBase)
{
  TestVec target(3);
  TestVec source(3);
  source.at(0) = 4.0;
  TempMatMethods* t = &target;
  // The cast picks the container overload explicitly and passes the address of the source's
  // TempMatMethods part.
  t->assignVirtual(static_cast<const TempMatMethods*>(&source));
  EXPECT_EQ(target.at(0), 4.0);
  EXPECT_EQ(target.at(2), 2.0);

  TempMatMethods_AssignElement<double> carrier(-1.5);
  t->assignVirtual(&carrier);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(target.at(i), -1.5);
}

TEST(TempAssignment, TargetRefusesNullSource)
{
  TestVec target(2);
  TempMatMethods* t = &target;
  // A bare nullptr would fit both overloads and be ambiguous, so each call names its pointer type.
  EXPECT_THROW(t->assignVirtual(static_cast<const TempMatMethods*>(nullptr)),
               InternalException);
  EXPECT_THROW(
    t->assignVirtual(
      static_cast<const TempMatMethods_AssignElement_Generic*>(nullptr)),
    InternalException);
}

TEST(TempAssignment, ContainerDeletedThroughItsTempPartIsFreed)
{
  long blocks = standin::liveBlocks();
  TempMatMethods* t = new TestVec(5);
  // Relies on the virtual destructor: ~TestVec() has to run for the block to be released.
  delete t;
  EXPECT_EQ(standin::liveBlocks(), blocks);
}

// --------------------------------------------------------------- write-back

TEST(WriteBack, PackedBufferGoesBackThroughTheView)
{
  TestVec owner(3);
  TestVec view(ViewOf{}, owner);
  ArrayHandle<double> packed(3);
  for (int i = 0; i < 3; ++i)
    packed[i] = 10.0 + i;
  WriteBackVec<double>* target = &view;
  // The view shares the owner's block, so the values 10, 11, 12 appear in the owner without any
  // copy back.
  target->writeBackBuff(packed);
  EXPECT_EQ(owner.at(0), 10.0);
  EXPECT_EQ(owner.at(2), 12.0);
}

TEST(WriteBack, StaleViewRefusesTheBuffer)
{
  TestVec owner(3);
  TestVec view(ViewOf{}, owner);
  owner.changeLength(2);
  ArrayHandle<double> packed(3);
  WriteBackVec<double>* target = &view;
  // The view still has n == 3, so the loop starts and the first at(0) throws before anything is
  // written.
  EXPECT_THROW(target->writeBackBuff(packed), MaskObjectException);
}

// A square matrix target that takes back the region a pattern names,
// column by column, using the pattern names it inherits.
class TriTarget : public Matrix, public WriteBackMat<double>
{
public:
  // m may be at most 3, since elems has room for 9 values.
  explicit TriTarget(int m)
  {
    rows = cols = m;
    for (double& x : elems)
      x = 0.0;
  }

  void writeBackBuff(const ArrayHandle<double>& b,
                     unsigned char strPatt) override
  {
    int k = 0;
    for (int j = 0; j < cols; ++j) {
      // Each column j takes rows first to end - 1, and k runs on through the packed buffer across
      // columns. For lowNDg with 3 rows, column 0 takes rows 1 and 2, column 1 takes row 2 and
      // column 2 takes none, so three values land at elems 1, 2 and 5. A pattern not named in
      // these two lines takes full columns.
      int first = strPatt == lower ? j : strPatt == lowNDg ? j + 1 : 0;
      int end = strPatt == upper ? j + 1 : strPatt == uppNDg ? j : rows;
      for (int i = first; i < end; ++i)
        elems[i + j * rows] = b.rep[k++];
    }
  }

  double elems[9];
};

TEST(WriteBack, MatrixTargetReceivesThePattern)
{
  TriTarget t(3);
  ArrayHandle<double> packed(3);
  packed[0] = 1.0;
  packed[1] = 2.0;
  packed[2] = 3.0;
  WriteBackMat<double>* target = &t;
  target->writeBackBuff(packed, MatStrct::strctLowNDg);
  // strict lower triangle of a 3 x 3 matrix: (1,0), (2,0), (2,1)
  const double expected[9] = {0, 1, 2, 0, 0, 3, 0, 0, 0};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(t.elems[i], expected[i]) << i;
}

TEST(StructurePatterns, CodesAndAliases)
{
  const unsigned char codes[] = {MatStrct::normal, MatStrct::upper,
                                 MatStrct::lower, MatStrct::uppNDg,
                                 MatStrct::lowNDg};
  const unsigned char aliases[] = {MatStrct::strctNormal, MatStrct::strctUpper,
                                   MatStrct::strctLower, MatStrct::strctUppNDg,
                                   MatStrct::strctLowNDg};
  for (int c = 0; c < 5; ++c) {
    // The codes must stay 0 to 4 in this order, and each alias must equal its plain name, since
    // callers may use either.
    EXPECT_EQ(codes[c], c);
    EXPECT_EQ(aliases[c], c);
  }
  // The highest valid code, not the number of codes.
  EXPECT_EQ(MatStrct::last, 4);
  EXPECT_EQ(MatStrct::strctLast, 4);
}

} // namespace
