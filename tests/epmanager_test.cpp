/*
 * Checks that EPSingleLaplaceManager works directly on site vectors it does not own, and that it
 * passes moment computations to a Laplace or an exponential potential. The fixture views two host
 * arrays of four elements as StVectors, so a write through the manager can be read back from the
 * arrays themselves. Refusal tests compare the full exception text and then confirm that arrays or
 * outputs kept their values. The last tests use vectors owned by the test, whose size can change
 * behind the manager's view.
 */
#include "engine/EPSingleLaplaceManager.h"
#include "host/StandInHost.h"
#include "matrix/MatlabMatrix.h"
#include "support/Handle.h"
#include "support/Range.h"
#include "support/StandardException.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// The values are all distinct within each vector, so a write to the wrong element shows up.
const std::vector<double> initB{0.1, -0.2, 0.3, 0.4};
const std::vector<double> initPi{1.0, 2.0, 3.0, 4.0};

// The expected text ends in a source line number, so edits that move the manager's checks also
// require new numbers in the callers below.
std::string managerError(const char* cls, int line)
{
  return std::string(cls) +
         ": unspecified\nFile: src/mirefold/EPSingleLaplaceManager (line " +
         std::to_string(line) + ")";
}

// The caller's site vectors as the host passes them, viewed in place as
// the command views them.
class ManagerOnHostArrays : public ::testing::Test
{
protected:
  ManagerOnHostArrays()
    : bArr(standin::makeDouble(4, 1, initB)),
      piArr(standin::makeDouble(4, 1, initPi)), bWrap(bArr, false),
      piWrap(piArr, false)
  {
    // The mask shares the array's storage instead of copying it; the write tests depend on this.
    b.maskMatlab(bWrap, RangeFull::defR);
    pi.maskMatlab(piWrap, RangeFull::defR);
  }
  ~ManagerOnHostArrays() override
  {
    mxDestroyArray(bArr);
    mxDestroyArray(piArr);
  }

  // Members are initialized in declaration order, so the arrays must stay ahead of the wrappers
  // built from them.
  mxArray* bArr;
  mxArray* piArr;
  MatlabMatrix bWrap, piWrap;
  StVector b, pi;
};

TEST_F(ManagerOnHostArrays, ViewsTheCallersVectors)
{
  const EPSingleLaplaceManager man(b, pi, 2.0, false);
  EXPECT_EQ(4, man.size());
  EXPECT_EQ(2.0, man.tau);
  EXPECT_TRUE(man.getSiteB().isMask());
  EXPECT_TRUE(man.getSitePi().isMask());
  // A change made by the caller is seen at once.
  mxGetPr(bArr)[1] = 7.5;
  mxGetPr(piArr)[3] = 0.25;
  EXPECT_EQ(7.5, man.getSiteB()[1]);
  EXPECT_EQ(0.25, man.getSitePi()[3]);
}

TEST_F(ManagerOnHostArrays, WritesReachTheCallersArrays)
{
  EPSingleLaplaceManager man(b, pi, 2.0, false);
  // A single number fills the whole vector, an index with a number changes one element, and a
  // vector replaces all elements.
  man.setSitePi(0.1);
  EXPECT_EQ(std::vector<double>(4, 0.1), standin::values(piArr));
  man.setSiteB(2, 0.5);
  EXPECT_EQ((std::vector<double>{0.1, -0.2, 0.5, 0.4}), standin::values(bArr));
  man.setSitePi(0, 9.0);
  // Element 0 is new; the other three still hold 0.1 from the fill above.
  EXPECT_EQ((std::vector<double>{9.0, 0.1, 0.1, 0.1}), standin::values(piArr));
  man.setSiteB(-1.0);
  EXPECT_EQ(std::vector<double>(4, -1.0), standin::values(bArr));

  StVector v(4);
  for (int i = 0; i < 4; ++i)
    v[i] = 10.0 + i;
  man.setSiteB(v);
  man.setSitePi(v);
  const std::vector<double> expect{10.0, 11.0, 12.0, 13.0};
  EXPECT_EQ(expect, standin::values(bArr));
  EXPECT_EQ(expect, standin::values(piArr));
  // The manager copied the values: v stays v's own.
  v[0] = 0.0;
  EXPECT_EQ(10.0, standin::values(bArr)[0]);
}

TEST_F(ManagerOnHostArrays, RefusedWritesChangeNothing)
{
  EPSingleLaplaceManager man(b, pi, 2.0, false);
  // The nearest indices outside the valid range 0 to 3.
  for (int i : {-1, 4}) {
    SCOPED_TRACE(i);
    expectThrowMsg<InvalidParameterException>(
      [&] { man.setSiteB(i, 1.0); },
      managerError("InvalidParameterException", 157));
    expectThrowMsg<InvalidParameterException>(
      [&] { man.setSitePi(i, 1.0); },
      managerError("InvalidParameterException", 162));
  }
  // One too short and one too long: a shorter vector is refused too, not written to the leading
  // elements.
  for (int len : {3, 5}) {
    SCOPED_TRACE(len);
    StVector v(len);
    expectThrowMsg<WrongDimensionException>(
      [&] { man.setSiteB(v); }, managerError("WrongDimensionException", 139));
    expectThrowMsg<WrongDimensionException>(
      [&] { man.setSitePi(v); }, managerError("WrongDimensionException", 148));
  }
  EXPECT_EQ(initB, standin::values(bArr));
  EXPECT_EQ(initPi, standin::values(piArr));
}

TEST_F(ManagerOnHostArrays, ConstructionChecks)
{
  // One message serves for all refusals here: empty vectors, unequal lengths (4 against 3) and a
  // rate of zero or below.
  const std::string msg = managerError("InvalidParameterException", 117);
  StVector empty, shortPi(3);
  expectThrowMsg<InvalidParameterException>(
    [&] { EPSingleLaplaceManager m(empty, empty, 2.0, false); }, msg);
  expectThrowMsg<InvalidParameterException>(
    [&] { EPSingleLaplaceManager m(b, shortPi, 2.0, false); }, msg);
  for (double tau : {0.0, -1.0}) {
    SCOPED_TRACE(tau);
    // The rate is checked for both potentials.
    for (bool exponential : {false, true})
      expectThrowMsg<InvalidParameterException>(
        [&] { EPSingleLaplaceManager m(b, pi, tau, exponential); }, msg);
  }
  EXPECT_EQ(initB, standin::values(bArr));
  EXPECT_EQ(initPi, standin::values(piArr));
}

struct MomentsOut
{
  double logZ, alpha, nu, grad;
};

MomentsOut
momentsOf(const std::function<double(double*, double*, StVector*)>& call)
{
  MomentsOut out{};
  StVector grad;
  // The gradient starts out empty, so the call must give it at least one element before it is read
  // below.
  out.logZ = call(&out.alpha, &out.nu, &grad);
  out.grad = grad[0];
  return out;
}

void expectSame(const MomentsOut& a, const MomentsOut& b)
{
  // Exact equality is intended: the manager must forward its arguments to the same computation,
  // which leaves no room for rounding differences.
  EXPECT_EQ(a.logZ, b.logZ);
  EXPECT_EQ(a.alpha, b.alpha);
  EXPECT_EQ(a.nu, b.nu);
  EXPECT_EQ(a.grad, b.grad);
}

TEST_F(ManagerOnHostArrays, MomentsComeFromTheRequestedPotential)
{
  const EPLaplaceSite lap(2.0);
  const EPExponentialSite ex(2.0);
  for (bool exponential : {false, true}) {
    SCOPED_TRACE(exponential);
    // The cast gives both branches the common base type, so the reference binds to the chosen site
    // itself.
    const EPSingleSite& site =
      exponential ? static_cast<const EPSingleSite&>(ex) : lap;
    const EPSingleLaplaceManager man(b, pi, 2.0, exponential);
    const MomentsOut want = momentsOf([&](double* a, double* n, StVector* g) {
      return site.compCondMoments(4.0, 0.6, 0.5, a, n, 1.0, g);
    });
    // The site index is not seen by the potential.
    for (int i : {0, 3}) {
      SCOPED_TRACE(i);
      expectSame(want, momentsOf([&](double* a, double* n, StVector* g) {
                   return man.compMoments(i, 4.0, 0.6, 0.5, a, n, 1.0, g);
                 }));
    }
  }
  // Laplace and exponential potentials differ on this cavity.
  EXPECT_NE(lap.compCondMoments(4.0, 0.6, 0.5, nullptr, nullptr, 1.0, nullptr),
            ex.compCondMoments(4.0, 0.6, 0.5, nullptr, nullptr, 1.0, nullptr));
}

TEST_F(ManagerOnHostArrays, MomentsOfTheCommandsPotential)
{
  const EPSingleLaplaceManager man(b, pi, 2.0, false);
  double alpha = 0.0, nu = 0.0;
  // Fixed reference values catch an error in the potential itself, which the previous test would
  // miss because it compares the potential with itself. The tolerance matches their seven
  // decimals.
  EXPECT_NEAR(-1.6000757,
              man.compMoments(1, 4.0, 0.6, 0.5, &alpha, &nu, 1.0, nullptr),
              1e-7);
  EXPECT_NEAR(-0.1904627, alpha, 1e-7);
  EXPECT_NEAR(0.3133399, nu, 1e-7);
  EXPECT_NEAR(-0.8688036,
              man.compMoments(2, 4.0, 0.6, 0.5, &alpha, &nu, 0.5, nullptr),
              1e-7);
  EXPECT_NEAR(-0.1232239, alpha, 1e-7);
  EXPECT_NEAR(0.1998046, nu, 1e-7);
}

TEST_F(ManagerOnHostArrays, MomentsOfUnknownSitesAreRefused)
{
  const EPSingleLaplaceManager man(b, pi, 2.0, false);
  for (int i : {-1, 4}) {
    SCOPED_TRACE(i);
    // Recognizable starting values show that a refused call leaves both outputs untouched.
    double alpha = 11.0, nu = 12.0;
    expectThrowMsg<OutOfRangeException>(
      [&] { man.compMoments(i, 4.0, 0.6, 0.5, &alpha, &nu, 1.0, nullptr); },
      managerError("OutOfRangeException", 189));
    EXPECT_EQ(11.0, alpha);
    EXPECT_EQ(12.0, nu);
  }
  // Errors of the potential come through unchanged.
  StVector grad;
  double alpha = 0.0, nu = 0.0;
  // The index is valid, so this error comes from the potential. The same 0.5 works in the test
  // above, where no gradient is requested.
  EXPECT_THROW(man.compMoments(0, 4.0, 0.6, 0.5, &alpha, &nu, 0.5, &grad),
               NotImplemException);
}

TEST_F(ManagerOnHostArrays, EverySiteSupportsFractionalUpdates)
{
  const EPSingleLaplaceManager man(b, pi, 2.0, false);
  // Unlike compMoments, this query accepts indices outside the range: -1 and 4 also give true.
  for (int i : {-1, 0, 3, 4})
    EXPECT_TRUE(man.suppFractional(i)) << i;
}

TEST_F(ManagerOnHostArrays, SharedThroughHandlesAndGoneWithTheLast)
{
  // Counted before anything is allocated, so the final comparison covers just what the inner block
  // creates.
  const long blocksBefore = standin::liveBlocks();
  {
    Handle<EPSingleLaplaceManager> own(
      new EPSingleLaplaceManager(b, pi, 2.0, false), true);
    // The handle to the base class shares the counter of the first, hence a count of 2 on both
    // sides.
    Handle<EPSingleSiteManager> engine(own);
    // Shows that the block count does register these objects; without it, the equality at the end
    // would prove nothing.
    EXPECT_LT(blocksBefore, standin::liveBlocks());
    EXPECT_EQ(2, own.refCount());
    EXPECT_EQ(2, engine.refCount());
    EXPECT_EQ(static_cast<EPSingleSiteManager*>(own.p()), engine.p());
    // Drops the first handle's share. The manager must survive on the second, which then writes
    // 0.5 over the 2.0 in pi.
    own.changeRep(nullptr);
    EXPECT_EQ(1, engine.refCount());
    engine->setSitePi(1, 0.5);
    EXPECT_EQ(4, engine->size());
  }
  // The manager, its potential and the handles' counter are freed; the
  // caller's arrays keep the values written.
  EXPECT_EQ(blocksBefore, standin::liveBlocks());
  EXPECT_EQ((std::vector<double>{1.0, 0.5, 3.0, 4.0}), standin::values(piArr));
  EXPECT_EQ(initB, standin::values(bArr));
}

TEST(ManagerOnOwnedVectors, StaleViewsAreRefused)
{
  StVector b(3), pi(3);
  EPSingleLaplaceManager man(b, pi, 1.0, false);
  man.setSiteB(1, 2.0);
  EXPECT_EQ(2.0, b[1]);
  // The caller's vector changes size behind the manager's view.
  b.resize(5);
  EXPECT_THROW(man.setSiteB(0, 1.0), MaskObjectException);
  EXPECT_THROW(man.setSiteB(1.0), MaskObjectException);
  // Staleness is judged for each vector separately: pi kept its size and can still be written.
  man.setSitePi(0, 3.0);
  EXPECT_EQ(3.0, pi[0]);
}

TEST(ManagerOnOwnedVectors, NanRatePasses)
{
  StVector b(2), pi(2);
  // A NaN rate is accepted, in contrast to the 0.0 and -1.0 refused in ConstructionChecks.
  const EPSingleLaplaceManager man(b, pi,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   false);
  EXPECT_EQ(2, man.size());
}

} // namespace
