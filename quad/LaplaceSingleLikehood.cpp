#include "quad/LaplaceSingleLikehood.h"

#include "specfun/Specfun.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>
#include <iostream>
#include <limits>

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteFrac{SrcName::LaplaceSingleLikehood, 227};
constexpr ThrowSite siteTau{SrcName::LaplaceSingleLikehood, 228};
constexpr ThrowSite siteNoD2{SrcName::LaplaceSingleLikehood, 273};

// From this argument on a tail Phi(-arg) is taken from the truncated-normal
// moments. Below it log Phi is accurate and the moments follow from the
// derivatives of log Z without harm (at worst about 1e-12 relative in the
// variance against quadrature); above it v (1 - v d2) cancels, down to a
// negative variance for the widest cavities.
constexpr double tailFrom = 5.0;
constexpr double maxScale = 1e300;
constexpr double halfLog2Pi = 0.9189385332046727;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrtPi = 1.772453850905516;

void checkRates(double tau, double frac)
{
  if (frac <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, "frac", siteFrac);
  if (tau <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, "tau", siteTau);
}

// Z = e^(a/2-|h|) Phi(-argm) + e^(a/2+|h|) Phi(-argp), argm <= argp, with
// h = m t, a = v t^2, s = sqrt(v) t, argm = s - |h|/s, argp = s + |h|/s.
// The two terms are the masses of the tilted distribution on the side of
// the mean's sign and on the other side; there it is the cavity shifted by
// -+ v t and truncated at 0, i.e. a standard normal truncated to
// (argm, inf), resp. (argp, inf), scaled by sqrt(v). With moments false
// only log Z is formed.
LaplaceSingleLikehood::Tilted evaluate(double mean, double var, double t,
                                       bool moments, bool verbose)
{
  LaplaceSingleLikehood::Tilted out{};
  const double h = mean * t;
  const double a = t * (var * t);
  const double s = std::sqrt(var) * t;
  const double absH = std::fabs(h);
  const double argm = s - absH / s;
  const double argp = absH / s + s;
  if (verbose) {
    std::cout << "-----" << std::endl;
    std::cout << "h=" << h << ",a=" << a << ",|h|=" << absH << ",argm=" << argm
              << ",argp=" << argp << std::endl;
  }
  const bool tailM = argm >= tailFrom;
  const bool tailP = argp >= tailFrom;

  // part1 = log Phi(-argm), first = log of the first term, ratio = second
  // term over the first (at most 1).
  double part1;
  double first;
  double ratio;
  if (!tailP) {
    // Both below 5 (also NaN): two log Phi.
    part1 = Specfun::logCdfNormal(-argm);
    first = part1 + (0.5 * a - absH);
    if (verbose)
      std::cout << "part1=" << part1 << "[EX]" << std::endl;
    ratio = std::exp(Specfun::logCdfNormal(-argp) + 2.0 * absH - part1);
    if (verbose)
      std::cout << "ratio=" << ratio << std::endl;
    out.logZ = first + std::log1p(ratio);
    if (!moments)
      return out;
    double w = 1.0 - 2.0 / (ratio + 1.0);
    if (h < 0.0)
      w = -w;
    // sqrt(2/pi) e^(-mean^2/(2 var)) / Z: the kink of |x| at 0.
    const double kink =
      std::exp(-0.5 * mean * mean / var - out.logZ) * sqrt2 / sqrtPi;
    out.d1 = w * t;
    out.d2 = ((w * w - 1.0) + kink / s) * t * t;
    out.dt = (t * var + w * mean) - std::sqrt(var) * kink;
    out.mean = mean + var * out.d1;
    out.var = var * (1.0 - var * out.d2);
    return out;
  }

  // lambda = phi/Phi(-arg) of each tail, excess = lambda - arg and
  // varFactor the truncated normal's variance.
  double exM, vfM, exP, vfP;
  Specfun::upperTruncMoments(argp, exP, vfP);
  const double lamP = argp + exP;
  double lamM;
  if (tailM) {
    // log Phi(-argm) = -argm^2/2 - log(lambda) - log(2 pi)/2; in the first
    // term the large exponents a/2 - |h| - argm^2/2 cancel exactly into
    // -mean^2/(2 var), so they are never formed.
    Specfun::upperTruncMoments(argm, exM, vfM);
    lamM = argm + exM;
    const double logTail = -std::log(lamM) - halfLog2Pi;
    part1 = argm * (-0.5) * argm + logTail;
    first = logTail - (0.5 * mean * mean) / var;
    if (verbose)
      std::cout << "part1=" << part1 << "[TA], tailm=" << -exM / lamM
                << std::endl;
  } else {
    // argm < 5: lambda from log Phi itself, good to 30 eps at 5, where
    // excess and varFactor lose a further factor of 30 at most.
    part1 = Specfun::logCdfNormal(-argm);
    first = part1 + (0.5 * a - absH);
    lamM = std::exp(argm * (-0.5) * argm - halfLog2Pi - part1);
    exM = lamM - argm;
    vfM = 1.0 - lamM * exM;
    if (verbose)
      std::cout << "part1=" << part1 << "[EX]" << std::endl;
  }
  if (verbose)
    std::cout << "tailp=" << -exP / lamP << "[TA]" << std::endl;
  // The Gaussian factors of the two terms cancel: what is left is
  // lambda(argm) Phi(-argp)/phi(argp) = lambda(argm)/lambda(argp).
  ratio = lamM / lamP;
  if (verbose)
    std::cout << "ratio=" << ratio << std::endl;
  out.logZ = first + std::log1p(ratio);
  if (!moments)
    return out;

  // Beyond a = v t^2 = 1e300 the variance factor of argm (about 1/a)
  // would leave the normal range: no moments there, rather than inaccurate
  // ones.
  if (tailM && !(a <= maxScale)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out.d1 = out.d2 = out.dt = out.mean = out.var = nan;
    return out;
  }
  // The mixture of the two truncated normals, weights 1 : ratio, means
  // +-sqrt(v) excess: each term below is positive but the mean's
  // difference, so the variance cannot cancel.
  const double sd = std::sqrt(var);
  const double norm = 1.0 / (1.0 + ratio);
  const double exSum = exM + exP;
  double tMean = sd * (exM - ratio * exP) * norm;
  if (h < 0.0)
    tMean = -tMean;
  out.mean = tMean;
  out.var =
    var * ((vfM + ratio * vfP) * norm + ratio * exSum * exSum * norm * norm);
  out.dt = -sd * (exM + ratio * exP) * norm;
  out.d1 = (tMean - mean) / var;
  out.d2 = (1.0 - out.var / var) / var;
  return out;
}
} // namespace

double LaplaceSingleLikehood::compLogPartStatic(double mean, double var,
                                                double tau, double* d1,
                                                double* d2, double frac,
                                                double* dt, bool verbose)
{
  checkRates(tau, frac);
  const Tilted r = evaluate(mean, var, frac * tau, d1 != nullptr, verbose);
  if (d1 == nullptr)
    return r.logZ;
  if (d2 == nullptr)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteNoD2);
  *d1 = r.d1;
  *d2 = r.d2;
  if (dt != nullptr)
    *dt = r.dt;
  return r.logZ;
}

LaplaceSingleLikehood::Tilted
LaplaceSingleLikehood::compTiltedStatic(double mean, double var, double tau,
                                        double frac)
{
  checkRates(tau, frac);
  return evaluate(mean, var, frac * tau, true, false);
}
