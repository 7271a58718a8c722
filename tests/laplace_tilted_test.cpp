// The tilted distribution exp(-t|x|) N(x | m, v) / Z of the Laplace site:
// log Z, mean, variance and E|x| against adaptive quadrature, in the three
// regions of the two tail arguments (both below 5, one at or above 5, both
// at or above 5), directly and through the derivatives that other members
// read; the same through the site potential; and the values of the region
// below 5, which must not move.

#include "engine/EPLaplaceSite.h"
#include "quad/LaplaceSingleLikehood.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_sf_erf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double eps = 2.220446049250313e-16;

struct Moments
{
  double logZ, mean, var, absMean;
};

// Oracle: the tilted density by GSL adaptive quadrature. The line is folded
// at the kink, so that every integrand is positive on [0, inf) and nothing
// cancels:
//   Z    = C int e(x) (1 + k(x)),  e(x) = exp(-t x - (x - |m|)^2/(2v)),
//   mean = sign(m) int x e (1 - k) / Z',  k(x) = exp(-2 x |m| / v),
//   var  = int ((x - c)^2 + (x + c)^2 k) e / Z' about c = |mean|,
//   E|x| = int x e (1 + k) / Z'.
// e is scaled by its peak and written without large cancelling terms; the
// half-line is split at the scales of the peak, the decay and k.
class TiltedQuadrature
{
public:
  TiltedQuadrature(double mean, double var, double t)
    : mu(std::fabs(mean)), v(var), t(t),
      ws(gsl_integration_workspace_alloc(limit))
  {
    gsl_set_error_handler_off();
    const double d = t * v - mu; // the peak of e is at max(0, -d)
    peak = std::max(0.0, -d);
    decay = d > 0.0 ? d : 0.0;
    const double sd = std::sqrt(v);
    std::vector<double> cand = {peak - 5 * sd, peak, peak + 5 * sd,
                                peak + 40 * sd};
    if (decay > 0.0)
      for (double f : {1.0, 10.0, 50.0})
        cand.push_back(f * std::min(sd, v / decay));
    if (mu > 0.0)
      for (double f : {1.0, 10.0, 50.0})
        cand.push_back(f * v / (2 * mu));
    for (double c : cand)
      if (c > 0.0 && std::isfinite(c))
        cuts.push_back(c);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    const double z = integrate(Weight::mass);
    const double m1 = integrate(Weight::first);
    center = m1 / z;
    res.mean = mean < 0.0 ? -center : center;
    res.var = integrate(Weight::second) / z;
    res.absMean = integrate(Weight::absFirst) / z;
    // log of the scale factor: -mu^2/(2v) + exponent at the peak, and the
    // Gaussian's normaliser.
    const double logPeak = peak > 0.0 ? 0.5 * d * d / v : 0.0;
    res.logZ =
      std::log(z) + logPeak - 0.5 * mu * mu / v - 0.5 * std::log(2 * M_PI * v);
  }
  ~TiltedQuadrature() { gsl_integration_workspace_free(ws); }
  TiltedQuadrature(const TiltedQuadrature&) = delete;
  TiltedQuadrature& operator=(const TiltedQuadrature&) = delete;

  const Moments& result() const { return res; }
  // Whether every piece met its tolerance.
  bool ok() const { return allOk; }

private:
  enum class Weight { mass, first, second, absFirst };
  static constexpr std::size_t limit = 4000;
  double mu, v, t, peak = 0.0, decay = 0.0, center = 0.0;
  Weight weight = Weight::mass;
  std::vector<double> cuts;
  gsl_integration_workspace* ws;
  Moments res{};
  bool allOk = true;

  // e(x) over its peak value: -(x - peak)^2/(2v) with a peak inside,
  // -x (x + 2d)/(2v) with the peak at 0.
  double scaledE(double x) const
  {
    if (peak > 0.0)
      return std::exp(-(x - peak) * (x - peak) / (2 * v));
    return std::exp(-x * (x + 2 * decay) / (2 * v));
  }

  static double integrand(double x, void* p)
  {
    const TiltedQuadrature& q = *static_cast<TiltedQuadrature*>(p);
    const double e = q.scaledE(x);
    const double y = -2 * x * q.mu / q.v;
    switch (q.weight) {
    case Weight::first: return x * e * -std::expm1(y);
    case Weight::second:
      return ((x - q.center) * (x - q.center) +
              (x + q.center) * (x + q.center) * std::exp(y)) *
             e;
    case Weight::absFirst: return x * e * (1 + std::exp(y));
    default: return e * (1 + std::exp(y));
    }
  }

  double integrate(Weight w)
  {
    weight = w;
    gsl_function f{&TiltedQuadrature::integrand, this};
    // The integrands peak at 1 and the pieces that matter are far above
    // the absolute floor, which only lets GSL stop on underflowing pieces.
    const double epsrel = 1e-13, epsabs = 1e-200;
    double sum = 0.0, r = 0.0, err = 0.0, lo = 0.0;
    for (double c : cuts) {
      allOk &= gsl_integration_qag(&f, lo, c, epsabs, epsrel, limit,
                                   GSL_INTEG_GAUSS61, ws, &r, &err) == 0;
      sum += r;
      lo = c;
    }
    allOk &=
      gsl_integration_qagiu(&f, lo, epsabs, epsrel, limit, ws, &r, &err) == 0;
    return sum + r;
  }
};

Moments quadrature(double mean, double var, double t)
{
  TiltedQuadrature q(mean, var, t);
  EXPECT_TRUE(q.ok()) << "mean=" << mean << " var=" << var << " t=" << t;
  return q.result();
}

double relErr(double got, double ref)
{
  return std::fabs(got - ref) / std::fabs(ref);
}

// ------------------------------------------------------------ the oracle

// lambda(x) = phi(x)/Phi(-x) by GSL, for closed forms at moderate x.
double hazard(double x)
{
  gsl_sf_result r;
  EXPECT_EQ(0, gsl_sf_hazard_e(x, &r));
  return r.val;
}

double logPhiUpper(double x) // log Phi(-x)
{
  gsl_sf_result r;
  EXPECT_EQ(0, gsl_sf_log_erfc_e(x / std::sqrt(2.0), &r));
  return r.val - std::log(2.0);
}

// Closed forms of the tilted distribution, as a mixture of two truncated
// normals, from GSL's log erfc and hazard: accurate where both arguments
// are moderate (GSL's hazard is good to a few 1e-15 there).
Moments closedForm(double mean, double var, double t)
{
  const double sd = std::sqrt(var);
  const double s = sd * t, k = std::fabs(mean) / sd;
  const double am = s - k, ap = s + k;
  const double gm = hazard(am) - am, gp = hazard(ap) - ap;
  const double qm = 1 - hazard(am) * gm, qp = 1 - hazard(ap) * gp;
  const double logFirst = 0.5 * s * s - std::fabs(mean) * t + logPhiUpper(am);
  const double r =
    std::exp(logPhiUpper(ap) + 2 * std::fabs(mean) * t - logPhiUpper(am));
  Moments m;
  m.logZ = logFirst + std::log1p(r);
  m.mean = sd * (gm - r * gp) / (1 + r) * (mean < 0 ? -1 : 1);
  m.var = var * ((qm + r * qp) / (1 + r) +
                 r * (gm + gp) * (gm + gp) / ((1 + r) * (1 + r)));
  m.absMean = sd * (gm + r * gp) / (1 + r);
  return m;
}

TEST(LaplaceTiltedOracle, MatchesClosedForms)
{
  struct Case
  {
    double mean, var, t;
  };
  // Moderate arguments, where the closed form is exact to rounding.
  const Case moderate[] = {{0.0, 1.0, 1.0},  {0.3, 0.5, 2.0},
                           {-1.2, 2.0, 0.7}, {2.0, 1.0, 1.0},
                           {1e-3, 4.0, 1.0}, {0.5, 1e-2, 3.0}};
  for (const Case& c : moderate) {
    SCOPED_TRACE(testing::Message() << c.mean << " " << c.var << " " << c.t);
    const Moments q = quadrature(c.mean, c.var, c.t);
    const Moments f = closedForm(c.mean, c.var, c.t);
    EXPECT_NEAR(f.logZ, q.logZ, 1e-14 * std::max(1.0, std::fabs(f.logZ)));
    EXPECT_NEAR(f.mean, q.mean, 1e-13 * std::fabs(f.mean) + 1e-15);
    EXPECT_LT(relErr(q.var, f.var), 1e-13);
    EXPECT_LT(relErr(q.absMean, f.absMean), 1e-13);
  }
  // Vague cavities at mean 0: lambda(s) - s = 1/s - 2/s^3 + 10/s^5 - ...,
  // var = v (1 - s (lambda - s)) = v (2/s^2 - 10/s^4 + 74/s^6), exact to
  // rounding from s = 1e3.
  for (double var : {1e6, 1e8}) {
    const double s = std::sqrt(var);
    const Moments q = quadrature(0.0, var, 1.0);
    const double g = 1 / s - 2 / (s * s * s) + 10 / std::pow(s, 5);
    EXPECT_EQ(0.0, q.mean);
    EXPECT_LT(relErr(q.var, var * (2 / (s * s) - 10 / std::pow(s, 4) +
                                   74 / std::pow(s, 6))),
              1e-13);
    EXPECT_LT(relErr(q.absMean, s * g), 1e-13);
    // log Z = a/2 + log Phi(-s) + log 2 = log 2 - log(lambda(s)) -
    // log(2 pi)/2: the large terms cancel exactly.
    EXPECT_NEAR(std::log(2.0) - std::log(s + g) - 0.5 * std::log(2 * M_PI),
                q.logZ, 1e-14 * std::fabs(q.logZ));
  }
  // A narrow cavity far out: the tilted distribution is the cavity shifted
  // by -v t, to within e^(-argm^2/2) (argm = -99).
  const Moments q = quadrature(100.0, 1.0, 1.0);
  EXPECT_LT(relErr(q.mean, 99.0), 1e-14);
  EXPECT_LT(relErr(q.var, 1.0), 1e-13);
  EXPECT_LT(relErr(q.logZ, 0.5 - 100.0), 1e-14);
}

// ------------------------------------------------------------- the table

enum Region { exact = 0, mixed = 1, series = 2 };
const char* const regionNames[] = {"both below 5 (exact)",
                                   "one at or above 5 (mixed)",
                                   "both at or above 5 (series)"};

Region regionOf(double mean, double var, double t)
{
  const double s = std::sqrt(var) * t;
  const double k = std::fabs(mean * t) / s;
  return s + k < 5.0 ? exact : (s - k < 5.0 ? mixed : series);
}

// Worst errors of one region, relative (with the absolute floors of the
// checks below for the means).
// Accuracy asked of the tilted moments: 1e-9 relative, the means also
// 1e-12 absolute in units of the potential's length 1/t. Passing the mean
// through d1 costs the rounding of m + v d1 (eps |m|), the variance through
// d2 that of v (1 - v d2) (eps v).
constexpr double relTol = 1e-9;
constexpr double absTol = 1e-12;

struct Worst
{
  int count = 0;
  double logZ = 0, mean = 0, var = 0, viaD1 = 0, viaD2 = 0, absMean = 0;

  // One case's errors: each checked against its limit, the worst kept.
  void take(double eLogZ, double eMean, double eVar, double eD1, double eD2,
            double eAbs = 0.0)
  {
    EXPECT_LT(eLogZ, 1e-12);
    EXPECT_LT(eMean, relTol);
    EXPECT_LT(eVar, relTol);
    EXPECT_LT(eAbs, relTol);
    EXPECT_LT(eD1, relTol);
    EXPECT_LT(eD2, relTol);
    logZ = std::max(logZ, eLogZ);
    mean = std::max(mean, eMean);
    var = std::max(var, eVar);
    absMean = std::max(absMean, eAbs);
    viaD1 = std::max(viaD1, eD1);
    viaD2 = std::max(viaD2, eD2);
  }
};

// The error of a mean as a fraction of what is allowed, times relTol: below
// relTol when |got - ref| < relTol (|ref| + extra) + absTol / t.
double meanErr(double got, double ref, double t, double extra)
{
  return std::fabs(got - ref) / (std::fabs(ref) + extra + absTol / relTol / t);
}

// The worst errors as a table: log Z relative (absolute below 1), means
// relative to |ref| + 1e-3/t, variances relative; through d1 and d2 less
// the rounding they cost.
std::string formatTable(const Worst (&w)[3], const char* what, bool absMean)
{
  std::ostringstream os;
  os << what << "\n"
     << "| region (arguments vs 5) | cases | worst log Z | worst mean | "
        "worst variance | variance through d2 | mean through d1 |"
     << (absMean ? " E|x| |\n" : "\n") << "|---|---|---|---|---|---|---|"
     << (absMean ? "---|\n" : "\n");
  for (int r = 0; r < 3; ++r) {
    char line[300];
    std::snprintf(line, sizeof line,
                  "| %s | %d | %.1e | %.1e | %.1e | %.1e | %.1e |",
                  regionNames[r], w[r].count, w[r].logZ, w[r].mean, w[r].var,
                  w[r].viaD2, w[r].viaD1);
    os << line;
    if (absMean) {
      std::snprintf(line, sizeof line, " %.1e |", w[r].absMean);
      os << line;
    }
    os << "\n";
  }
  return os.str();
}

// Cavity means in cavity standard deviations, up to +-50.
const double meanSds[] = {0.0,  1e-6,  -1e-5, 1e-4,  1e-3, -1e-3, 0.1, -0.5,
                          1.0,  -2.0,  3.0,   -4.0,  5.0,  -6.0,  7.0, -10.0,
                          15.0, -20.0, 30.0,  -35.0, 50.0, -50.0};

TEST(LaplaceTiltedMoments, AgreeWithQuadratureInEveryRegion)
{
  Worst worst[3];
  for (double t : {0.2, 1.0, 5.0}) {
    for (int iv = 0; iv <= 24; ++iv) {
      const double var = std::pow(10.0, -6.0 + 0.5 * iv);
      for (double k : meanSds) {
        const double mean = k * std::sqrt(var);
        SCOPED_TRACE(testing::Message()
                     << "mean=" << mean << " var=" << var << " t=" << t);
        const LaplaceSingleLikehood::Tilted r =
          LaplaceSingleLikehood::compTiltedStatic(mean, var, t, 1.0);
        const Moments q = quadrature(mean, var, t);
        Worst& w = worst[regionOf(mean, var, t)];
        ++w.count;

        ASSERT_GT(r.var, 0.0);
        const double eLogZ =
          std::fabs(r.logZ - q.logZ) / std::max(1.0, std::fabs(q.logZ));
        const double eMean = meanErr(r.mean, q.mean, t, 0.0);
        const double eVar = relErr(r.var, q.var);
        const double eAbs = meanErr(-r.dt, q.absMean, t, 0.0);
        // Through the derivatives, less the rounding that costs.
        const double viaD1 = mean + var * r.d1;
        const double viaD2 = var * (1.0 - var * r.d2);
        const double eD1 =
          meanErr(viaD1, q.mean, t, 4 * eps * std::fabs(mean) / relTol);
        const double eD2 =
          std::fabs(viaD2 - q.var) / (q.var + 4 * eps * var / relTol);
        w.take(eLogZ, eMean, eVar, eD1, eD2, eAbs);
      }
    }
  }
  for (const Worst& w : worst)
    EXPECT_GT(w.count, 0);
  std::cout << formatTable(worst,
                           "compTiltedStatic against quadrature, t in "
                           "{0.2, 1, 5}, var 1e-6..1e6, mean up to 50 sd:",
                           true);
}

// The site potential as the engine calls it: cavities of a in units of
// sigma^2, over noise variances and rates.
TEST(LaplaceTiltedMoments, ThroughTheSitePotential)
{
  Worst worst[3];
  for (double sigsq : {1e-4, 1.0}) {
    for (double tau : {0.01, 1.0, 5.0, 15.0}) {
      const EPLaplaceSite site(tau);
      const double sigma = std::sqrt(sigsq);
      for (int iv = 0; iv <= 12; ++iv) {
        const double var = std::pow(10.0, -6.0 + iv); // units of sigma^2
        const double sd = std::sqrt(sigsq * var);
        for (double k : meanSds) {
          const double mean = k * sd;
          SCOPED_TRACE(testing::Message()
                       << "sigsq=" << sigsq << " tau=" << tau
                       << " mean=" << mean << " var=" << var);
          const EPTiltedMoments tm =
            site.compTiltedMoments(sigsq, mean, var, 1.0);
          // The same distribution in a: exp(-(tau/sigma)|a|) N(mean, sigsq
          // var); its tilted variance in units of sigma^2.
          const double l = tau / sigma;
          const Moments q = quadrature(mean, sigsq * var, l);
          const double qVar = q.var / sigsq;
          Worst& w = worst[regionOf(mean, sigsq * var, l)];
          ++w.count;
          ASSERT_GT(tm.var, 0.0);
          const double eMean = meanErr(tm.mean, q.mean, l, 0.0);
          const double eVar = relErr(tm.var, qVar);
          const double viaD2 = var * (1.0 - sigsq * var * tm.nu);
          const double eD2 =
            std::fabs(viaD2 - qVar) / (qVar + 4 * eps * var / relTol);
          const double viaD1 = mean + sigsq * var * tm.alpha;
          const double eD1 =
            meanErr(viaD1, q.mean, l, 4 * eps * std::fabs(mean) / relTol);
          // log Z of t(a) = (l/2) e^(-l|a|).
          const double logZ = q.logZ + std::log(0.5 * l);
          const double eLogZ =
            std::fabs(tm.logZ - logZ) / std::max(1.0, std::fabs(logZ));
          w.take(eLogZ, eMean, eVar, eD1, eD2);

          // compCondMoments gives the same log Z and derivatives.
          double alpha = 0.0, nu = 0.0;
          EXPECT_EQ(tm.logZ, site.compCondMoments(sigsq, mean, var, &alpha,
                                                  &nu, 1.0, nullptr));
          EXPECT_EQ(tm.alpha, alpha);
          EXPECT_EQ(tm.nu, nu);
        }
      }
    }
  }
  std::cout << formatTable(worst,
                           "EPLaplaceSite::compTiltedMoments against "
                           "quadrature, sigma^2 in {1e-4, 1}, tau in "
                           "{0.01, 1, 5, 15}:",
                           false);
}

TEST(LaplaceTiltedMoments, ContinuousAcrossTheThresholds)
{
  // argp = 5 at mean 3, var 1, t 2 (exact below, mixed at 3) and argm = 5
  // at mean 3, var 9, t 2 (mixed above, series at 3); a mean a few ulps
  // away lies across the threshold. Both sides are accurate, so they meet
  // to rounding.
  struct Edge
  {
    double mean, var, t, step;
  };
  for (const Edge& e :
       {Edge{3.0, 1.0, 2.0, -4e-15}, Edge{3.0, 9.0, 2.0, 4e-15}}) {
    SCOPED_TRACE(testing::Message() << e.mean << " " << e.var);
    const double across = e.mean + e.step;
    ASSERT_NE(regionOf(across, e.var, e.t), regionOf(e.mean, e.var, e.t));
    const LaplaceSingleLikehood::Tilted a =
      LaplaceSingleLikehood::compTiltedStatic(across, e.var, e.t, 1.0);
    const LaplaceSingleLikehood::Tilted b =
      LaplaceSingleLikehood::compTiltedStatic(e.mean, e.var, e.t, 1.0);
    EXPECT_LT(relErr(a.logZ, b.logZ), 1e-13);
    EXPECT_LT(relErr(a.mean, b.mean), 1e-11);
    EXPECT_LT(relErr(a.var, b.var), 1e-11);
    EXPECT_LT(relErr(a.d2, b.d2), 1e-11);
  }
}

TEST(LaplaceTiltedMoments, FracScalesTheRate)
{
  const LaplaceSingleLikehood::Tilted a =
    LaplaceSingleLikehood::compTiltedStatic(-40.0, 900.0, 4.0, 0.5);
  const LaplaceSingleLikehood::Tilted b =
    LaplaceSingleLikehood::compTiltedStatic(-40.0, 900.0, 2.0, 1.0);
  EXPECT_EQ(b.logZ, a.logZ);
  EXPECT_EQ(b.mean, a.mean);
  EXPECT_EQ(b.var, a.var);
  EXPECT_EQ(b.dt, a.dt);
}

TEST(LaplaceTiltedMoments, ArgumentChecksAsForLogZ)
{
  EXPECT_THROW(LaplaceSingleLikehood::compTiltedStatic(0.3, 0.5, 1.0, 0.0),
               InvalidParameterException);
  EXPECT_THROW(LaplaceSingleLikehood::compTiltedStatic(0.3, 0.5, 0.0, 1.0),
               InvalidParameterException);
}

// Where v t^2 leaves the range the moments are not finite (the site update
// fails the site on that), but log Z stays.
TEST(LaplaceTiltedMoments, BeyondRangeIsNotFinite)
{
  const LaplaceSingleLikehood::Tilted r =
    LaplaceSingleLikehood::compTiltedStatic(1.0, 1e301, 1.0, 1.0);
  EXPECT_TRUE(std::isnan(r.mean));
  EXPECT_TRUE(std::isnan(r.var));
  EXPECT_TRUE(std::isnan(r.d2));
  EXPECT_NEAR(std::log(2.0) - std::log(std::sqrt(1e301)) -
                0.5 * std::log(2 * M_PI),
              r.logZ, 1e-13 * std::fabs(r.logZ));
  // At 1e300 they are still there: var 2/t^2, mean 2 m/v (0 to within
  // the absolute accuracy).
  const LaplaceSingleLikehood::Tilted q =
    LaplaceSingleLikehood::compTiltedStatic(1.0, 1e300, 1.0, 1.0);
  EXPECT_NEAR(2.0, q.var, 1e-14);
  EXPECT_NEAR(0.0, q.mean, 1e-15);
}

// ------------------------------------------------- the region below 5

// Values of the evaluation where both tail arguments are below 5, bit for
// bit as they were before the tails got their own moments: mean, var, tau,
// frac, then log Z, d1, d2, dt.
const double keptValues[][8] = {
  {0x1.3333333333333p-2, 0x1p-1, 0x1p+1, 0x1p+0, -0x1.d058eff4f9464p-1,
   -0x1.861149f91a218p-2, 0x1.40dc2cca348acp+0, -0x1.563939c6b3cecp-2},
  {-0x1.3333333333333p+0, 0x1p+1, 0x1.6666666666666p-1, 0x1p+0,
   -0x1.a7490f4adb4cp-1, 0x1.33f7b6ab698a5p-2, 0x1.d79b7b103c1fdp-3,
   -0x1.d484ca418c2dbp-1},
  {0x0p+0, 0x1p+0, 0x1.8p+1, 0x1p+0, -0x1.6a21da1e7d30cp+0, 0x0p+0,
   0x1.b2d6ebb2ce87ep-1, -0x1.21e49d21df058p-2},
  {-0x1p-1, 0x1.ep+4, 0x1p+0, 0x1p-2, -0x1.a9de4f7a8dddbp-1,
   0x1.571c30b635cep-7, 0x1.56e5b5be7f894p-6, -0x1.427673ff3b366p+1},
  {0x1.7ffff79c842fap+1, 0x1p+0, 0x1p+1, 0x1p+0, -0x1.079a251197585p+2,
   -0x1.ca3363361f796p+0, 0x1.2c8e6dbd2a174p-2, -0x1.3ad0deddfe936p+0},
  {-0x1.0624dd2f1a9fcp-10, 0x1.8p+4, 0x1p+0, 0x1p+0, -0x1.da53d6e3034fap+0,
   0x1.451b1c8fe8p-15, 0x1.3d7c79e38903p-5, -0x1.dc3ab6ec8faep-1},
  {-0x1.cp+1, 0x1.2p+1, 0x1p+0, 0x1p+0, -0x1.4244f1f1fd1a7p+1,
   0x1.ae211c9ddeb14p-1, 0x1.1d4f39bbdc036p-3, -0x1.aa73661511d63p+0},
  {0x1.0624dd2f1a9fcp-10, 0x1.0c6f7a0b5ed8dp-20, 0x1p+0, 0x1p+0,
   -0x1.31bdd7407a58p-10, -0x1.5d6ecc2d3dc8p-1, 0x1.e3f8d4756c199p+8,
   -0x1.31a86893182c8p-10},
  {0x1p+2, 0x1p+0, 0x1p-1, 0x1p+0, -0x1.e0031699fcb6fp+0,
   -0x1.ffcf5e458adcep-2, 0x1.68502bba48e07p-11, -0x1.c0089025cead4p+1},
  {0x1.47ae147ae147bp-7, 0x1.a36e2eb1c432dp-14, 0x1.ep+4, 0x1p+0,
   -0x1.4a94390005e3ep-2, -0x1.2aca0849c6ff8p+4, 0x1.6b6fc303f1925p+10,
   -0x1.44abade00e34p-7},
  {0x1.12e0be826d695p-30, 0x1.19799812dea11p-40, 0x1p+0, 0x1p+0,
   -0x1.ac5c72eap-21, -0x1.a2522fb3c58p-11, 0x1.8597798d28739p+19,
   -0x1.ac5c6c85beac5p-21},
  {-0x1.cp+2, 0x1.ep+4, 0x1.999999999999ap-3, 0x1p+0, -0x1.21d943a6f7721p+0,
   0x1.e841a948c1614p-4, 0x1.cfc8a6cc13cb7p-7, -0x1.0a7aa377ac3c4p+2},
};

TEST(LaplaceTiltedMoments, RegionBelowFiveKeepsItsValues)
{
  for (const auto& k : keptValues) {
    SCOPED_TRACE(testing::Message() << "mean=" << k[0] << " var=" << k[1]);
    ASSERT_EQ(exact, regionOf(k[0], k[1], k[2] * k[3]));
    double d1 = 0.0, d2 = 0.0, dt = 0.0;
    EXPECT_EQ(k[4], LaplaceSingleLikehood::compLogPartStatic(
                      k[0], k[1], k[2], &d1, &d2, k[3], &dt, false));
    EXPECT_EQ(k[5], d1);
    EXPECT_EQ(k[6], d2);
    EXPECT_EQ(k[7], dt);
    // The moments there follow from the derivatives.
    const LaplaceSingleLikehood::Tilted r =
      LaplaceSingleLikehood::compTiltedStatic(k[0], k[1], k[2], k[3]);
    EXPECT_EQ(k[4], r.logZ);
    EXPECT_EQ(k[0] + k[1] * k[5], r.mean);
    EXPECT_EQ(k[1] * (1.0 - k[1] * k[6]), r.var);
  }
}

} // namespace
