#include "specfun/Specfun.h"

#include <gsl/gsl_errno.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
const double justBelow6 = std::nextafter(-6.0, -inf);

// Reference values (40-digit arithmetic).
struct NormalRef
{
  double x, cdf, logCdf, deriv;
};
const NormalRef normalRefs[] = {
  {-40.0, 0.0 /* 3.66e-350 */, -804.60844201375378817, 40.024968847207263723},
  {-10.0, 7.619853024160526066e-24, -53.231285150512470578,
   10.098093233962511963},
  {-7.0, 1.2798125438858350044e-12, -27.384307498811075243,
   7.1375456132265032765},
  {-6.0, 9.865876450376981407e-10, -20.736768949974705655,
   6.1584826045445989173},
  {justBelow6, 9.8658764503769274423e-10, -20.736768949974711125,
   6.1584826045445997842},
  {-3.0, 0.0013498980316300945267, -6.6077262215103495433,
   3.2830986549304365069},
  {-1.0, 0.15865525393145705141, -1.8410216450092635058,
   1.5251352761609812091},
  {0.0, 0.5, -0.69314718055994530942, 0.79788456080286535588},
  {1.0, 0.84134474606854294859, -0.17275377902344988953,
   0.28759997093917836123},
  {3.0, 0.99865010196836990547, -0.0013508099647481937988,
   0.0044378390421256637933},
  {8.0, 0.9999999999999993779, -6.2209605742717860585e-16,
   5.0522710835368954309e-15},
  {10.0, 1.0, -7.6198530241605260704e-24, 7.6945986267064193463e-23},
};

// Relative accuracy the implementation has at x: GSL to rounding, the
// series below -6 to its truncation error (945/x^10 for the next term).
double relTol(double x)
{
  return x < -6.0 ? 945.0 / std::pow(x, 10) + 1e-14 : 1e-13;
}

// Phi is formed as 1 - Q, so it is accurate to rounding of 1 only.
double cdfAbsTol(double x)
{
  return x < -6.0 ? 0.0 : 2.3e-16;
}

// Series value as the asymptotic expansion defines it: exact to the last
// bit for the branch below -6.
double seriesFactor(double x)
{
  const double u = (1.0 / x) / x;
  return 1.0 - u * (1.0 - 3.0 * u * (1.0 - 5.0 * u * (1.0 - 7.0 * u)));
}

TEST(SpecfunNormal, MatchesReferenceValues)
{
  for (const NormalRef& r : normalRefs) {
    SCOPED_TRACE("x=" + std::to_string(r.x));
    const double tol = relTol(r.x);
    EXPECT_NEAR(r.cdf, Specfun::cdfNormal(r.x), tol * r.cdf + cdfAbsTol(r.x));
    EXPECT_NEAR(r.deriv, Specfun::derivLogCdfNormal(r.x), tol * r.deriv);
    // Near 0 log Phi is log(1 - Q) with Q below rounding of log 2.
    EXPECT_NEAR(r.logCdf, Specfun::logCdfNormal(r.x),
                tol * std::fabs(r.logCdf) + 2e-16);
  }
}

TEST(SpecfunNormal, SeriesBranchBelowMinusSix)
{
  for (double x : {justBelow6, -7.0, -10.0, -40.0, -1e10}) {
    SCOPED_TRACE("x=" + std::to_string(x));
    const double s = seriesFactor(x);
    EXPECT_DOUBLE_EQ(std::exp((x * x + 1.8378770664093453) * -0.5) / -x * s,
                     Specfun::cdfNormal(x));
    EXPECT_DOUBLE_EQ(-x / s, Specfun::derivLogCdfNormal(x));
    EXPECT_DOUBLE_EQ((x * x + 1.8378770664093453) * -0.5 - std::log(-x) +
                       std::log(s),
                     Specfun::logCdfNormal(x));
  }
  EXPECT_NEAR(10.0 / (1.0 - 0.01 * (1.0 - 0.03 * (1.0 - 0.05 * 0.93))),
              Specfun::derivLogCdfNormal(-10.0), 1e-13);
}

TEST(SpecfunNormal, ThresholdAtMinusSixSitsOnGslSide)
{
  // -6 itself is GSL's and accurate to rounding; just below, the series
  // is off by its truncation error, about 1.2e-5 relative in Phi.
  const double gslCdf = Specfun::cdfNormal(-6.0);
  const double seriesCdf = Specfun::cdfNormal(justBelow6);
  EXPECT_NEAR(9.865876450376981407e-10, gslCdf, 2.3e-16);
  const double jump = (gslCdf - seriesCdf) / gslCdf;
  EXPECT_GT(std::fabs(jump), 5e-6);
  EXPECT_LT(std::fabs(jump), 3e-5);
  EXPECT_NEAR(Specfun::logCdfNormal(-6.0) - Specfun::logCdfNormal(justBelow6),
              jump, 1e-7);
}

TEST(SpecfunNormal, LimitsOfTheArgumentRange)
{
  // GSL reports an underflow for phi/Phi beyond about 38: the value it
  // delivers (0) is the answer, not a failure.
  for (double x : {38.5, 40.0, 41.0, 1e3, 1e62, 1e300, inf}) {
    SCOPED_TRACE("x=" + std::to_string(x));
    EXPECT_EQ(1.0, Specfun::cdfNormal(x));
    EXPECT_EQ(0.0, Specfun::logCdfNormal(x));
    EXPECT_EQ(0.0, Specfun::derivLogCdfNormal(x));
  }
  EXPECT_EQ(0.0, Specfun::cdfNormal(-inf));
  EXPECT_EQ(-inf, Specfun::logCdfNormal(-inf));
  EXPECT_EQ(inf, Specfun::derivLogCdfNormal(-inf));
  EXPECT_EQ(0.0, Specfun::cdfNormal(-40.0));
  EXPECT_TRUE(std::isfinite(Specfun::logCdfNormal(-1e10)));
}

TEST(SpecfunNormal, NaNGivesNaN)
{
  EXPECT_TRUE(std::isnan(Specfun::cdfNormal(nan)));
  EXPECT_TRUE(std::isnan(Specfun::logCdfNormal(nan)));
  EXPECT_TRUE(std::isnan(Specfun::derivLogCdfNormal(nan)));
}

// Truncated normal on (x, inf): excess lambda - x and variance factor
// 1 - lambda (lambda - x), lambda = phi(x)/Phi(-x) (100-digit arithmetic;
// beyond 1e8 the asymptotic 1/x - 2/x^3 and 1/x^2 - 6/x^4 are exact).
struct TruncRef
{
  double x, excess, varFactor;
};
const TruncRef truncRefs[] = {
  {5.0, 0.18650396712584211562, 0.032696434617112225345},
  {5.25, 0.1786553883860982852, 0.030141463173596380657},
  {7.5, 0.12896639110376591667, 0.016119736687426112433},
  {10.0, 0.098093233962511962844, 0.0094453778256562611641},
  {19.5, 0.051015802580620764163, 0.0025892375649502266021},
  {33.0, 0.030247631156708343193, 0.00091325263803240133066},
  {100.0, 0.0099980009992607051849, 0.000099940049948263450361},
  {999.5, 0.0010004982471320849927, 1.0009947385354474173e-6},
  {1000.0, 0.000999998000009999926, 9.9999400004999948201e-7},
  {1e5, 9.999999998000000001e-6, 9.999999994000000005e-11},
  {1e8, 9.999999999999998e-9, 9.999999999999994e-17},
  {1e150, 1e-150, 1e-300},
};

TEST(SpecfunTruncNormal, MatchesReferenceValues)
{
  for (const TruncRef& r : truncRefs) {
    SCOPED_TRACE("x=" + std::to_string(r.x));
    double excess = 0.0, varFactor = 0.0;
    Specfun::upperTruncMoments(r.x, excess, varFactor);
    EXPECT_NEAR(r.excess, excess, 1e-15 * r.excess);
    EXPECT_NEAR(r.varFactor, varFactor, 1e-15 * r.varFactor);
  }
}

TEST(SpecfunTruncNormal, NaNGivesNaN)
{
  double excess = 0.0, varFactor = 0.0;
  Specfun::upperTruncMoments(nan, excess, varFactor);
  EXPECT_TRUE(std::isnan(excess));
  EXPECT_TRUE(std::isnan(varFactor));
}

TEST(SpecfunLogGamma, Values)
{
  EXPECT_EQ(0.0, Specfun::logGamma(1.0));
  EXPECT_NEAR(0.0, Specfun::logGamma(2.0), 1e-15);
  EXPECT_NEAR(0.5723649429247001, Specfun::logGamma(0.5), 1e-15);
  EXPECT_NEAR(std::log(362880.0), Specfun::logGamma(10.0), 1e-14);
  EXPECT_NEAR(690.77552789821368, Specfun::logGamma(1e-300), 1e-12);
}

TEST(SpecfunLogGamma, NonPositiveArgumentIsRejected)
{
  for (double x : {0.0, -0.0, -2.5, -inf}) {
    try {
      Specfun::logGamma(x);
      ADD_FAILURE() << "no exception for " << x;
    } catch (const InvalidParameterException& e) {
      EXPECT_EQ("InvalidParameterException: unspecified\n"
                "File: quarn/specfun/Specfun (line 84)",
                e.msg());
    }
  }
}

TEST(SpecfunLogGamma, GslFailureBecomesNumericalException)
{
  // NaN passes the argument check and GSL refuses it.
  try {
    Specfun::logGamma(nan);
    FAIL() << "no exception";
  } catch (const NumericalException& e) {
    const std::string expected = std::string("GSL: ") +
                                 gsl_strerror(GSL_EROUND) +
                                 ". Argument=nan\nFile: quarn/specfun/"
                                 "Specfun (line 89)";
    EXPECT_EQ(expected, e.msg());
  }
}

// GSL's error handler as the process has it: installing one returns the
// previous one.
gsl_error_handler_t* currentHandler()
{
  gsl_error_handler_t* h = gsl_set_error_handler(nullptr);
  gsl_set_error_handler(h);
  return h;
}

void recordingHandler(const char*, const char*, int, int) {}

class SpecfunSwitch : public ::testing::Test
{
protected:
  void SetUp() override
  {
    saved = Specfun::gslInit;
    Specfun::gslInit = false;
    gsl_set_error_handler(&recordingHandler);
  }
  void TearDown() override
  {
    gsl_set_error_handler_off();
    Specfun::gslInit = saved;
  }
  bool saved = false;
};

TEST_F(SpecfunSwitch, SeriesBranchAndArgumentErrorLeaveGslAlone)
{
  Specfun::cdfNormal(-7.0);
  Specfun::logCdfNormal(-6.5);
  Specfun::derivLogCdfNormal(nan);
  EXPECT_THROW(Specfun::logGamma(0.0), InvalidParameterException);
  EXPECT_FALSE(Specfun::gslInit);
  EXPECT_EQ(&recordingHandler, currentHandler());
}

TEST_F(SpecfunSwitch, FirstGslCallSwitchesHandlerOff)
{
  EXPECT_EQ(0.5, Specfun::cdfNormal(0.0));
  EXPECT_TRUE(Specfun::gslInit);
  EXPECT_NE(&recordingHandler, currentHandler());
  EXPECT_NE(nullptr, currentHandler());

  // Once switched, later calls leave the handler as they find it.
  gsl_set_error_handler(&recordingHandler);
  Specfun::logGamma(3.0);
  EXPECT_EQ(&recordingHandler, currentHandler());
}

TEST_F(SpecfunSwitch, EveryFunctionSwitchesOnItsFirstGslCall)
{
  for (double (*f)(double) :
       {&Specfun::logGamma, &Specfun::cdfNormal, &Specfun::logCdfNormal,
        &Specfun::derivLogCdfNormal}) {
    Specfun::gslInit = false;
    gsl_set_error_handler(&recordingHandler);
    f(1.5);
    EXPECT_TRUE(Specfun::gslInit);
    EXPECT_NE(&recordingHandler, currentHandler());
  }
}

} // namespace
