#include "engine/EPExponentialSite.h"
#include "engine/EPLaplaceSite.h"
#include "matrix/StVector.h"
#include "quad/LaplaceSingleLikehood.h"
#include "specfun/Specfun.h"
#include "support/StandardException.h"
#include "tests/support/TestUtil.h"

#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace testutil;

// Inside the unnamed namespace this name hides the C library function nan, so the tests can use it
// as a plain value.
const double nan = std::numeric_limits<double>::quiet_NaN();

// With v the cavity variance, the tilted mean is mean + v * alpha and the tilted variance is v - v
// * v * nu. For mean 0.6, v = 2 and alpha = -0.1904627 the mean moves to about 0.219, towards
// zero.
struct Moments
{
  double logZ, alpha, nu;
};

// Tilted moments of a ~ N(mean, v) times exp(-r psi(a)), psi(a) = |a|
// (two-sided) or a on a >= 0 (one-sided), by adaptive quadrature: log Z
// without the potential's constant, d/dmean and -d^2/dmean^2 of log Z, and
// the tilted E[psi(a)]. The integrand is scaled by its peak and the line
// split at 0 and at the peaks, so that no narrow peak is missed.
class TiltedOracle
{
public:
  // All results are computed here, so the accessors only read stored values. v and r must be
  // positive: v is a divisor and its logarithm is taken.
  TiltedOracle(double mean, double v, double r, bool oneSided)
    : m(mean), v(v), r(r), oneSided(oneSided),
      ws(gsl_integration_workspace_alloc(limit))
  {
    // The kink of |a|, or the edge of the half line, is at 0, so 0 is a candidate peak even when
    // the Gaussian pulls elsewhere.
    std::vector<double> peaks{0.0};
    // For a > 0 the exponent has slope -r - (a - m) / v, which vanishes at m - r * v. With m =
    // 2.5, v = 0.9 and r = 0.5 that is 2.05; a result at or below 0 is outside this branch and is
    // dropped.
    if (m - r * v > 0.0)
      peaks.push_back(m - r * v);
    if (!oneSided && m + r * v < 0.0)
      peaks.push_back(m + r * v);
    // Subtracting the largest exponent makes the scaled integrand 1 at its peak. Without this, a
    // far tail could underflow; the constructor adds shift back to log Z, while the other moments
    // are ratios in which it cancels.
    shift = -std::numeric_limits<double>::infinity();
    for (double p : peaks)
      shift = std::max(shift, exponent(p));
    breaks = peaks;
    std::sort(breaks.begin(), breaks.end());

    // The plain integral has to come first: it normalises the other three and sets their absolute
    // tolerance. It gets scale 0 itself, which leaves only the relative tolerance in force.
    const double i0 = integrate(0, 0.0);
    res.logZ = std::log(i0) + shift - 0.5 * (log2Pi + std::log(v));
    res.alpha = integrate(1, i0) / i0;
    // The second derivative of log Z is Z''/Z - (Z'/Z)^2. Integral 2 supplies Z'' and alpha is
    // Z'/Z, so alpha must be set before this line.
    res.nu = -(integrate(2, i0) / i0 - res.alpha * res.alpha);
    meanPsi = integrate(3, i0) / i0;
  }
  ~TiltedOracle() { gsl_integration_workspace_free(ws); }

  const Moments& moments() const { return res; }
  double tiltedMeanPsi() const { return meanPsi; }

private:
  // Serves both as the workspace size and as the interval limit passed to GSL, which must not
  // exceed that size.
  static constexpr std::size_t limit = 2000;
  static constexpr double log2Pi = 1.8378770664093453;
  double m, v, r;
  bool oneSided;
  // Owned by this object from constructor to destructor, so the object must not be copied.
  gsl_integration_workspace* ws;
  double shift = 0.0;
  std::vector<double> breaks;
  // Selects the factor that integrand applies. integrate sets it before calling GSL, because the
  // callback receives nothing but the point and the object.
  int weight = 0;
  Moments res{};
  double meanPsi = 0.0;

  double psi(double a) const { return oneSided ? a : std::fabs(a); }
  double exponent(double a) const
  {
    return -r * psi(a) - (a - m) * (a - m) / (2.0 * v);
  }

  // Static because GSL takes a plain function pointer; the object comes back through p.
  static double integrand(double a, void* p)
  {
    const TiltedOracle& o = *static_cast<TiltedOracle*>(p);
    const double e = std::exp(o.exponent(a) - o.shift);
    // Derivative of the Gaussian's log density with respect to its mean. Differentiating the
    // density twice gives the factor z * z - 1 / v used in case 2.
    const double z = (a - o.m) / o.v;
    switch (o.weight) {
    case 1: return z * e;
    case 2: return (z * z - 1.0 / o.v) * e;
    case 3: return o.psi(a) * e;
    default: return e;
    }
  }

  // Adds up the right tail, the finite pieces between breaks and, if two-sided, the left tail.
  // scale should be the size of the plain integral.
  double integrate(int w, double scale)
  {
    weight = w;
    gsl_function f{&TiltedOracle::integrand, this};
    // A weighted integral can cancel to nearly 0, as the first derivative does for mean 0 in the
    // two-sided case. A relative tolerance alone could then not be met, so an absolute one is tied
    // to the plain integral.
    const double epsabs = 1e-14 * scale;
    const double epsrel = 1e-12;
    double sum = 0.0, part = 0.0, err = 0.0;
    EXPECT_EQ(0, gsl_integration_qagiu(&f, breaks.back(), epsabs, epsrel,
                                       limit, ws, &part, &err));
    sum += part;
    for (std::size_t k = 1; k < breaks.size(); ++k) {
      EXPECT_EQ(0, gsl_integration_qag(&f, breaks[k - 1], breaks[k], epsabs,
                                       epsrel, limit, GSL_INTEG_GAUSS61, ws,
                                       &part, &err));
      sum += part;
    }
    // In the one-sided case the smallest break is 0, the edge of the support, so there is no left
    // tail to add.
    if (!oneSided) {
      EXPECT_EQ(0, gsl_integration_qagil(&f, breaks.front(), epsabs, epsrel,
                                         limit, ws, &part, &err));
      sum += part;
    }
    return sum;
  }
};

// var is relative to sigsq, so the Gaussian has variance sigsq * var, and the effective rate is
// frac * tau / sqrt(sigsq). The first cavity below, {4, 0.6, 0.5, 2, 1}, gives variance 2 and rate
// 1. The tables use positional initialisers, so the field order matters.
struct Cavity
{
  double sigsq, mean, var, tau, frac;
};

std::string describe(const Cavity& c)
{
  std::ostringstream os;
  os << "sigsq=" << c.sigsq << " mean=" << c.mean << " var=" << c.var
     << " tau=" << c.tau << " frac=" << c.frac;
  return os.str();
}

struct Computed
{
  Moments m;
  double grad;
};

// Does not read c.tau: the rate comes from the site, so the caller has to build the site with the
// same tau. Without withGrad a null gradient is passed and grad stays 0.
Computed condMoments(const EPSingleSite& site, const Cavity& c, bool withGrad)
{
  Computed out{};
  StVector grad;
  out.m.logZ =
    site.compCondMoments(c.sigsq, c.mean, c.var, &out.m.alpha, &out.m.nu,
                         c.frac, withGrad ? &grad : nullptr);
  if (withGrad) {
    // The sites tested have one parameter, so the call must size the empty vector to one entry.
    EXPECT_EQ(1, grad.n);
    out.grad = grad[0];
  }
  return out;
}

// Cavities on which both tails of the Laplace expectation and the Gaussian
// tail of the exponential one are taken exactly (arguments below 5).
const Cavity cavities[] = {
  {4.0, 0.6, 0.5, 2.0, 1.0},  {4.0, 0.6, 0.5, 2.0, 0.5},
  {1.0, -1.3, 2.0, 0.8, 1.0}, {0.25, 0.1, 3.0, 0.3, 0.2},
  {9.0, 2.5, 0.1, 1.5, 1.0},  {2.0, -0.4, 0.05, 4.0, 0.75},
};

// --- Laplace potential ------------------------------------------------------

TEST(LaplaceSite, EdgeValues)
{
  const EPLaplaceSite site(2.0);
  const Computed full = condMoments(site, {4.0, 0.6, 0.5, 2.0, 1.0}, true);
  EXPECT_NEAR(-1.6000757, full.m.logZ, 1e-7);
  EXPECT_NEAR(-0.1904627, full.m.alpha, 1e-7);
  EXPECT_NEAR(0.3133399, full.m.nu, 1e-7);
  EXPECT_NEAR(-0.6684053, full.grad, 1e-7);

  // Halving frac halves the rate to 0.5 and also halves the log constant. The gradient is not
  // requested, because this site refuses it for fractional updates.
  const Computed half = condMoments(site, {4.0, 0.6, 0.5, 2.0, 0.5}, false);
  EXPECT_NEAR(-0.8688036, half.m.logZ, 1e-7);
  EXPECT_NEAR(-0.1232239, half.m.alpha, 1e-7);
  EXPECT_NEAR(0.1998046, half.m.nu, 1e-7);
}

TEST(LaplaceSite, AgreesWithQuadrature)
{
  for (const Cavity& c : cavities) {
    SCOPED_TRACE(describe(c));
    const double sigma = std::sqrt(c.sigsq);
    // The integral runs in unscaled units: variance sigsq * var and rate frac * tau / sigma. For
    // the second cavity these are 2 and 0.5.
    const TiltedOracle q(c.mean, c.sigsq * c.var, c.frac * c.tau / sigma,
                         false);
    const Computed r = condMoments(EPLaplaceSite(c.tau), c, c.frac == 1.0);
    // The Laplace density carries the constant tau / (2 sigma), raised to the power frac. For the
    // second cavity that adds 0.5 * log(0.5), about -0.347.
    EXPECT_NEAR(q.moments().logZ + c.frac * std::log(c.tau / (2.0 * sigma)),
                r.m.logZ, 1e-10);
    EXPECT_NEAR(q.moments().alpha, r.m.alpha, 1e-10);
    EXPECT_NEAR(q.moments().nu, r.m.nu, 1e-10);
    if (c.frac == 1.0) {
      // The gradient is minus the tilted mean of |a|, without a term from the normalising
      // constant. EdgeValues shows the size: -0.668 for a tilted mean of 0.668.
      EXPECT_NEAR(-q.tiltedMeanPsi(), r.grad, 1e-10);
    }
  }
}

TEST(LaplaceSite, SignOfTheMeanOnlyFlipsAlpha)
{
  const EPLaplaceSite site(1.5);
  for (const Cavity& c : cavities) {
    SCOPED_TRACE(describe(c));
    Cavity neg = c;
    neg.mean = -c.mean;
    const Moments p = condMoments(site, c, false).m;
    const Moments n = condMoments(site, neg, false).m;
    // The comparisons are exact, not within a tolerance, so the result must not depend on the sign
    // of the mean even in the last bit, apart from the sign of alpha.
    EXPECT_EQ(p.logZ, n.logZ);
    EXPECT_EQ(p.alpha, -n.alpha);
    EXPECT_EQ(p.nu, n.nu);
  }
  EXPECT_EQ(0.0, condMoments(site, {2.0, 0.0, 0.7, 1.5, 1.0}, false).m.alpha);
}

TEST(LaplaceSite, OnlyLogZWithoutAlpha)
{
  const EPLaplaceSite site(2.0);
  const Cavity c{4.0, 0.6, 0.5, 2.0, 1.0};
  // Leaving out the derivatives must not change log Z by even one bit.
  EXPECT_EQ(condMoments(site, c, false).m.logZ,
            site.compCondMoments(c.sigsq, c.mean, c.var, nullptr, nullptr,
                                 c.frac, nullptr));
}

TEST(LaplaceSite, RefusedRequestsWriteNothing)
{
  const EPLaplaceSite site(2.0);
  double alpha = 11.0, nu = 12.0;
  StVector grad(3);
  // The expected messages contain a file label and a line number, so a change to either in the
  // thrown text has to be matched here.
  const std::string src = "\nFile: src/mirefold/EPLaplaceSite (line ";
  expectThrowMsg<InvalidParameterException>(
    [&] { site.compCondMoments(4.0, 0.6, 0.5, nullptr, &nu, 1.0, &grad); },
    "InvalidParameterException: unspecified" + src + "95)");
  // NaN is unequal to 1, so it is refused as a fractional power when a gradient is requested.
  for (double frac : {0.5, nan}) {
    SCOPED_TRACE(frac);
    expectThrowMsg<NotImplemException>(
      [&] { site.compCondMoments(4.0, 0.6, 0.5, &alpha, &nu, frac, &grad); },
      "Not implemented for fractional" + src + "97)");
  }
  // A power of 0 or below would silently give NaN or the wrong potential.
  for (double frac : {0.0, -0.5}) {
    SCOPED_TRACE(frac);
    EXPECT_THROW(site.compCondMoments(4.0, 0.6, 0.5, &alpha, &nu, frac,
                                      nullptr),
                 InvalidParameterException);
  }
  // Checked once after all the refused calls. The gradient must also keep its length of 3, so it
  // may not be resized before the arguments are accepted.
  EXPECT_EQ(11.0, alpha);
  EXPECT_EQ(12.0, nu);
  EXPECT_EQ(3, grad.n);
}

TEST(LaplaceSite, AlphaWithoutNuIsRefusedByTheLikelihood)
{
  const EPLaplaceSite site(2.0);
  double alpha = 11.0;
  // The label in the message is that of the likelihood, not of the site: the site passes this
  // combination on and the error surfaces from there.
  expectThrowMsg<InvalidParameterException>(
    [&] {
      site.compCondMoments(4.0, 0.6, 0.5, &alpha, nullptr, 1.0, nullptr);
    },
    "InvalidParameterException: unspecified\n"
    "File: quarn/quad/LaplaceSingleLikehood (line 273)");
  EXPECT_EQ(11.0, alpha);
}

// --- exponential potential --------------------------------------------------

TEST(ExponentialSite, EdgeValues)
{
  const EPExponentialSite site(2.0);
  const Computed r = condMoments(site, {4.0, 0.6, 0.5, 2.0, 1.0}, true);
  EXPECT_NEAR(-1.4257337, r.m.logZ, 1e-7);
  EXPECT_NEAR(0.0727458, r.m.alpha, 1e-7);
  EXPECT_NEAR(0.3998616, r.m.nu, 1e-7);
  EXPECT_NEAR(-0.7454917, r.grad, 1e-7);
}

TEST(ExponentialSite, AgreesWithQuadrature)
{
  for (const Cavity& c : cavities) {
    SCOPED_TRACE(describe(c));
    const double sigma = std::sqrt(c.sigsq);
    const TiltedOracle q(c.mean, c.sigsq * c.var, c.frac * c.tau / sigma,
                         true);
    // Fractional updates come with the parameter derivative too.
    const Computed r = condMoments(EPExponentialSite(c.tau), c, true);
    // On the half line the constant is tau / sigma, without the 2 of the Laplace case. For the
    // first cavity it is 2 / 2, so its logarithm is 0.
    EXPECT_NEAR(q.moments().logZ + c.frac * std::log(c.tau / sigma), r.m.logZ,
                1e-10);
    EXPECT_NEAR(q.moments().alpha, r.m.alpha, 1e-10);
    EXPECT_NEAR(q.moments().nu, r.m.nu, 1e-10);
    // No factor frac appears here, even for fractional cavities: the gradient is minus the tilted
    // mean of a itself.
    EXPECT_NEAR(-q.tiltedMeanPsi(), r.grad, 1e-10);
  }
}

TEST(ExponentialSite, GradNeedsAlpha)
{
  const EPExponentialSite site(2.0);
  StVector grad(3);
  double nu = 12.0;
  expectThrowMsg<InvalidParameterException>(
    [&] { site.compCondMoments(4.0, 0.6, 0.5, nullptr, &nu, 1.0, &grad); },
    "InvalidParameterException: unspecified\n"
    "File: src/mirefold/EPExponentialSite (line 91)");
  EXPECT_EQ(12.0, nu);
  EXPECT_EQ(3, grad.n);
}

struct LogPart
{
  double logZ, d1, d2;
};

// Calls the static function directly, without a site, so mean, var and rate are used without any
// scaling by sigma.
LogPart expLogPart(double mean, double var, double tau, double frac)
{
  LogPart r{};
  r.logZ =
    EPExponentialSite::compLogPartStatic(mean, var, tau, &r.d1, &r.d2, frac);
  return r;
}

TEST(ExponentialLogPart, FarTailStaysFinite)
{
  // o = 7: Z is about e^-21, and the terms of log Z are far larger.
  const LogPart r = expLogPart(-6.0, 1.0, 1.0, 1.0);
  EXPECT_NEAR(-20.8843075, r.logZ, 1e-7);
  const TiltedOracle q(-6.0, 1.0, 1.0, true);
  EXPECT_NEAR(q.moments().logZ, r.logZ, 1e-10);
  EXPECT_NEAR(q.moments().alpha, r.d1, 1e-10);
  EXPECT_NEAR(q.moments().nu, r.d2, 1e-10);
  // A point cavity below 0 (o = +inf) has no mass on a >= 0.
  EXPECT_EQ(-std::numeric_limits<double>::infinity(),
            EPExponentialSite::compLogPartStatic(-1.0, 0.0, 1.0, nullptr,
                                                 nullptr, 1.0));
}

// exp(-t a) 1{a >= 0} N(a; mean, var), o = t sqrt(var) - mean/sqrt(var):
// log Z, the tilted mean h' and the tilted variance rho'.
struct TailValue
{
  double mean, var, t;
  double logZ, hp, rhop;
};

// From the closed form in 60 digits (python3, mpmath 1.3.0, mp.dps = 60,
// the double inputs taken exactly), rounded to 13 digits: log Z =
// t^2 var/2 - mean t + log Phi(-o), Phi(-o) = erfc(o/sqrt(2))/2,
// lambda = phi(o)/Phi(-o), h' = mean - t var + sqrt(var) lambda,
// rho' = var (1 - lambda (lambda - o)); each row checked against mpmath.quad
// of the three integrals to 1e-30.
const TailValue tailValues[] = {
  // o = 5, 5.5, 6, 7, 10, 20, 40 from the mean alone
  {-4.0, 1.0, 1.0, -10.56499839399, 0.1865039671258, 0.03269643461711},
  {-4.5, 1.0, 1.0, -12.77937635263, 0.1714103138973, 0.02786177785445},
  {-5.0, 1.0, 1.0, -15.23676894997, 0.1584826045446, 0.02398763678917},
  {-6.0, 1.0, 1.0, -20.88430749881, 0.1375456132265, 0.01826191169662},
  {-9.0, 1.0, 1.0, -43.73128515051, 0.09809323396251, 0.009445377825656},
  {-19.0, 1.0, 1.0, -184.4171553711, 0.04975306852785, 0.002463261615052},
  {-39.0, 1.0, 1.0, -765.1084420138, 0.02496884720726, 0.0006226683785914},
  // o = 6, 7.5, 20, 19.8 from the rate alone
  {0.0, 4.0, 3.0, -2.736768949975, 0.3169652090892, 0.09595054715667},
  {0.0, 1.0, 7.5, -2.95089090289, 0.1289663911038, 0.01611973668743},
  {0.0, 0.25, 40.0, -3.917155371097, 0.02487653426393, 0.000615815403763},
  {0.0, 2.0, 14.0, -3.907104405343, 0.07106870262759, 0.005025565934243},
  // a large rate against a large mean, o = 6, 8, 5, 40: the terms of
  // log Z cancel
  {994.0, 1.0, 1000.0, -494020.7367689, 0.1584826045446, 0.02398763678917},
  {420.0, 100.0, 5.0, -885.0134371599, 1.213681122361, 1.432488344334},
  {2.5, 0.01, 300.0, -315.064998394, 0.01865039671258, 0.0003269643461711},
  {9960.0, 1.0, 1e4, -49600804.60844, 0.02496884720726, 0.0006226683785914},
  // narrow and wide cavities, o = 6.1, 12.5, 5.17
  {-0.3, 0.0025, 2.0, -20.75249841922, 0.007805906585558, 5.826631378233e-5},
  {-50.0, 400.0, 0.5, -6.575967870744, 1.58014608814, 2.466616305257},
  {0.7, 0.09, 25.0, -5.317858686394, 0.05436032644982, 0.002786448911056},
  // below the switch to the tail, o = 4.45, 3, 4.999999, 4.9, 0.5, 0,
  // -2.5, -2.3
  {-1.1, 3.0, 2.2, -2.657912993354, 0.357585435002, 0.1187248071591},
  {-2.0, 1.0, 1.0, -4.10772622151, 0.2830986549304, 0.07055918678527},
  {-3.999999, 1.0, 1.0, -10.56499420749, 0.1865039998223, 0.03269644544288},
  {-3.9, 1.0, 1.0, -10.15118268936, 0.1898286001299, 0.0338049619363},
  {0.0, 1.0, 0.5, -1.050911761594, 0.6410777703681, 0.2684804071559},
  {1.0, 1.0, 1.0, -1.19314718056, 0.7978845608029, 0.3633802276324},
  {3.0, 1.0, 0.5, -1.381229025486, 2.517637825487, 0.9555943433948},
  {5.0, 4.0, 0.1, -0.4907820277391, 4.657268226242, 3.733286509549},
  // and against a large rate and mean, t sqrt(var) = 1e5, o = 4.9, 3.9:
  // the terms of log Z cancel there too
  {99995.1, 1.0, 1e5, -4999510014.551, 0.1898286001301, 0.03380496193637},
  {99996.1, 1.0, 1e5, -4999610009.942, 0.2303653209084, 0.04850706738137},
  // a tiny rate, o = -6: log Z is about Phi(-6) itself
  {6.0, 1.0, 1e-12, -9.925876455305e-10, 6.000000006075, 0.9999999635447},
};

// On both sides of the switch to the tail moments (o >= 5).
TEST(ExponentialLogPart, AgreesWithHighPrecision)
{
  for (const TailValue& r : tailValues) {
    SCOPED_TRACE(testing::Message()
                 << "mean " << r.mean << " var " << r.var << " t " << r.t);
    const double logZ = expLogPart(r.mean, r.var, r.t, 1.0).logZ;
    EXPECT_NEAR(r.logZ, logZ, 1e-9 * std::fabs(r.logZ));
    const EPTiltedMoments m =
      EPExponentialSite(r.t).compTiltedMoments(1.0, r.mean, r.var, 1.0);
    EXPECT_NEAR(r.hp, m.mean, 1e-7 * r.hp);
    EXPECT_NEAR(r.rhop, m.var, 1e-7 * r.rhop);
  }
}

TEST(ExponentialLogPart, EffectiveRateIsFracTimesTau)
{
  // 4 * 0.5 and 2 * 1 are both exactly 2 in binary, which is why the results can be compared for
  // equality.
  const LogPart a = expLogPart(0.3, 1.7, 4.0, 0.5);
  const LogPart b = expLogPart(0.3, 1.7, 2.0, 1.0);
  EXPECT_EQ(b.logZ, a.logZ);
  EXPECT_EQ(b.d1, a.d1);
  EXPECT_EQ(b.d2, a.d2);
}

TEST(ExponentialLogPart, ArgumentErrorsWriteNothing)
{
  const std::string src = "\nFile: src/mirefold/EPExponentialSite (line ";
  struct Bad
  {
    double tau, frac;
    std::string msg;
  };
  const Bad bad[] = {
    {0.0, 0.0, "frac" + src + "135)"},
    {1.0, -1.0, "frac" + src + "135)"},
    {0.0, 1.0, "tau" + src + "136)"},
    {-2.0, 1.0, "tau" + src + "136)"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.msg);
    double d1 = 11.0, d2 = 12.0;
    expectThrowMsg<InvalidParameterException>(
      [&] {
        EPExponentialSite::compLogPartStatic(0.3, 0.5, b.tau, &d1, &d2,
                                             b.frac);
      },
      b.msg);
    EXPECT_EQ(11.0, d1);
    EXPECT_EQ(12.0, d2);
  }

  // Below and above the switch to the tail (o = 0.28, 9.2).
  for (double mean : {0.3, -6.0}) {
    SCOPED_TRACE(mean);
    double d1 = 11.0;
    expectThrowMsg<InvalidParameterException>(
      [&] {
        EPExponentialSite::compLogPartStatic(mean, 0.5, 1.0, &d1, nullptr,
                                             1.0);
      },
      "InvalidParameterException: unspecified" + src + "150)");
    EXPECT_EQ(11.0, d1);
  }

  // Without d1 only log Z is computed; d2 is left alone.
  double d2 = 12.0;
  EXPECT_EQ(expLogPart(0.3, 0.5, 1.0, 1.0).logZ,
            EPExponentialSite::compLogPartStatic(0.3, 0.5, 1.0, nullptr, &d2,
                                                 1.0));
  EXPECT_EQ(12.0, d2);
}

// --- shared structure of the potentials -------------------------------------

// At unit rate and unit sigma a potential is c g(a), so log Z splits into
// logLeadConst and compLogI0.
TEST(GaussLaguerreSite, UnitRateSplitsIntoConstantAndShape)
{
  const EPLaplaceSite lap(1.0);
  const EPExponentialSite ex(1.0);
  // The casts give both list elements one pointer type, which the range-based loop needs to deduce
  // the list.
  for (const EPGaussLaguerreSite* site :
       {static_cast<const EPGaussLaguerreSite*>(&lap),
        static_cast<const EPGaussLaguerreSite*>(&ex)}) {
    for (const Cavity& c : cavities) {
      SCOPED_TRACE(describe(c));
      // Takes only mean and var from the table; sigsq, tau and frac are set to 1 so that no rate
      // or scale enters the constant.
      const Moments m =
        condMoments(*site, {1.0, c.mean, c.var, 1.0, 1.0}, false).m;
      double d1 = 0.0, d2 = 0.0;
      const double logI0 = site->compLogI0(c.mean, c.var, &d1, &d2);
      EXPECT_NEAR(m.logZ, site->logLeadConst() + logI0, 1e-14);
      EXPECT_NEAR(m.alpha, d1, 1e-14);
      EXPECT_NEAR(m.nu, d2, 1e-14);
    }
  }
  // At unit rate the constants are 1/2 for the Laplace density and 1 for the exponential one,
  // hence log(0.5) and exactly 0.
  EXPECT_DOUBLE_EQ(std::log(0.5), lap.logLeadConst());
  EXPECT_EQ(0.0, ex.logLeadConst());
}

// A copy would share the rule buffer but index it by a map of its own:
// a rule computed in the copy would overwrite one the original lists.
static_assert(!std::is_copy_constructible<EPLaplaceSite>::value &&
                !std::is_copy_constructible<EPExponentialSite>::value,
              "the potentials cannot be copied");

TEST(GaussLaguerreSite, RateMustBePositive)
{
  const std::string msg = "InvalidParameterException: unspecified\n"
                          "File: src/mirefold/EPGaussLaguerreSite (line 100)";
  for (double tau : {0.0, -1.0}) {
    SCOPED_TRACE(tau);
    expectThrowMsg<InvalidParameterException>([&] { EPLaplaceSite s(tau); },
                                              msg);
    expectThrowMsg<InvalidParameterException>(
      [&] { EPExponentialSite s(tau); }, msg);
  }
  // NaN is neither zero nor negative, and the constructor accepts it.
  EXPECT_NO_THROW(EPLaplaceSite{nan});
}

// A potential with nothing but the mandatory operation.
class BareSite : public EPSingleSite
{
public:
  double compCondMoments(double, double, double, double*, double*, double,
                         StVector*) const override
  {
    return 0.0;
  }
};

TEST(SiteCapabilities, FractionalAndJointSupport)
{
  const BareSite bare;
  const EPLaplaceSite lap(2.0);
  const EPExponentialSite ex(2.0);
  // The base class defaults report no support, so a new potential has to opt in to each
  // capability.
  EXPECT_FALSE(bare.suppFractional());
  EXPECT_FALSE(bare.suppJointMoments());
  for (const EPSingleSite* s : {static_cast<const EPSingleSite*>(&lap),
                                static_cast<const EPSingleSite*>(&ex)}) {
    EXPECT_TRUE(s->suppFractional());
    // No quadrature rule order is set.
    EXPECT_FALSE(s->suppJointMoments());
  }
}

struct JointArgs
{
  double rho, alpha, zeta, frac;
};

TEST(SiteCapabilities, JointMomentsAreRefused)
{
  const BareSite bare;
  double hp = 1.0, rhop = 2.0, alphap = 3.0, zetap = 4.0;
  StVector grad;
  expectThrowMsg<NotImplemException>(
    [&] {
      bare.compJointMoments(0.1, 1.0, 2.0, 1.0, hp, rhop, alphap, zetap, 1.0,
                            &grad);
    },
    "NotImplemException: unspecified\n"
    "File: src/mirefold/EPSingleSite (line 172)");
  expectThrowMsg<NotImplemException>(
    [&] { bare.compMeanSigsq(0.1, 1.0, 2.0, 1.0, 1.0); },
    "NotImplemException: unspecified\n"
    "File: src/mirefold/EPSingleSite (line 188)");

  const std::string src = "\nFile: src/mirefold/EPGaussLaguerreSite (line ";
  const EPLaplaceSite lap(2.0);
  const EPExponentialSite ex(2.0);
  for (const EPSingleSite* s : {static_cast<const EPSingleSite*>(&lap),
                                static_cast<const EPSingleSite*>(&ex)}) {
    // Valid cavities: no rules to integrate with.
    for (const JointArgs& a :
         {JointArgs{1.0, 2.0, 1.0, 1.0}, JointArgs{0.5, 0.3, 4.0, 0.25},
          JointArgs{nan, nan, nan, nan}}) {
      // The NaN case belongs here as well: NaN arguments pass the range checks and reach the error
      // about missing support.
      expectThrowMsg<WrongStatusException>(
        [&] {
          s->compJointMoments(0.1, a.rho, a.alpha, a.zeta, hp, rhop, alphap,
                              zetap, a.frac, &grad);
        },
        "Joint moments not supported" + src + "254)");
      expectThrowMsg<WrongStatusException>(
        [&] { s->compMeanSigsq(0.1, a.rho, a.alpha, a.zeta, a.frac); },
        "Joint moments not supported" + src + "381)");
    }
    // Invalid cavities are reported first.
    for (const JointArgs& a :
         {JointArgs{0.0, 2.0, 1.0, 1.0}, JointArgs{1.0, -1.0, 1.0, 1.0},
          JointArgs{1.0, 2.0, 0.0, 1.0}, JointArgs{1.0, 2.0, 1.0, 0.0},
          JointArgs{1.0, 2.0, 1.0, 1.5}}) {
      // Each case breaks one argument: rho 0, alpha -1, zeta 0, frac 0 or frac 1.5. The sites
      // still lack joint support, so getting this error shows that the range checks run first.
      expectThrowMsg<InvalidParameterException>(
        [&] {
          s->compJointMoments(0.1, a.rho, a.alpha, a.zeta, hp, rhop, alphap,
                              zetap, a.frac, &grad);
        },
        "InvalidParameterException: unspecified" + src + "252)");
      expectThrowMsg<InvalidParameterException>(
        [&] { s->compMeanSigsq(0.1, a.rho, a.alpha, a.zeta, a.frac); },
        "InvalidParameterException: unspecified" + src + "379)");
    }
  }
  // Covers all the refused calls above, since they share these outputs; the gradient must still be
  // empty too.
  EXPECT_EQ(1.0, hp);
  EXPECT_EQ(2.0, rhop);
  EXPECT_EQ(3.0, alphap);
  EXPECT_EQ(4.0, zetap);
  EXPECT_EQ(0, grad.n);
}

// A Gauss-Laguerre potential with only its mandatory operations.
class BareGaussLaguerreSite : public EPGaussLaguerreSite
{
public:
  BareGaussLaguerreSite() : EPGaussLaguerreSite(1.0) {}
  double compCondMoments(double, double, double, double*, double*, double,
                         StVector*) const override
  {
    return 0.0;
  }
  double compLogI0(double, double, double*, double*) const override
  {
    return 0.0;
  }
  double logLeadConst() const override { return 0.0; }
};

TEST(SiteCapabilities, JointGradientHasNoDefault)
{
  const BareGaussLaguerreSite site;
  // One shared array of length 1 can stand for all six array arguments, as the default throws
  // instead of computing a gradient.
  const double arr[1] = {0.5};
  StVector grad;
  expectThrowMsg<NotImplemException>(
    [&] {
      site.compAddVec(grad, 0.1, 1.0, 2.0, 1.0, 0.1, 1.0, 2.0, 1.0, 1.0, 0.0,
                      0.0, 0.0, arr, arr, arr, arr, arr, arr);
    },
    "NotImplemException: unspecified\n"
    "File: src/mirefold/EPGaussLaguerreSite (line 223)");
  EXPECT_EQ(0, grad.n);
}

} // namespace
