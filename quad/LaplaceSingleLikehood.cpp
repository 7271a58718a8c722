#include "quad/LaplaceSingleLikehood.h"

#include "specfun/Specfun.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>
#include <iostream>

namespace {
// From this argument on a tail Phi(-arg) is taken from its series.
constexpr double seriesFrom = 5.0;
constexpr double halfLog2Pi = 0.9189385332046727;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrtPi = 1.772453850905516;
} // namespace

double LaplaceSingleLikehood::compLogPartStatic(double mean, double var,
                                                double tau, double* d1,
                                                double* d2, double frac,
                                                double* dt, bool verbose)
{
  if (frac <= 0.0)
    throw InvalidParameterException("frac", SrcName::LaplaceSingleLikehood,
                                    227);
  if (tau <= 0.0)
    throw InvalidParameterException("tau", SrcName::LaplaceSingleLikehood,
                                    228);

  // Z = e^(a/2-|h|) Phi(-argm) + e^(a/2+|h|) Phi(-argp), argm <= argp.
  const double t = frac * tau;
  const double h = mean * t;
  const double a = t * (var * t);
  const double s = std::sqrt(var) * t;
  const double absH = std::fabs(h);
  const double argm = s - absH / s;
  const double argp = absH / s + s;
  if (verbose) {
    std::cout << "-----" << std::endl;
    std::cout << "h=" << h << ",a=" << a << ",|h|=" << absH
              << ",argm=" << argm << ",argp=" << argp << std::endl;
  }

  // part1 = log Phi(-argm), first = log of the first term. In the tail
  // case the large exponents a/2 - |h| - argm^2/2 cancel exactly into
  // -mean^2/(2 var), so they are never formed.
  const bool tailM = argm >= seriesFrom;
  double tailm = 0.0;
  double part1;
  double first;
  if (tailM) {
    tailm = Specfun::millsSeriesCorr(argm);
    const double logTail = std::log1p(tailm) - std::log(argm) - halfLog2Pi;
    part1 = argm * (-0.5) * argm + logTail;
    first = logTail - (0.5 * mean * mean) / var;
  } else {
    part1 = Specfun::logCdfNormal(-argm);
    first = part1 + (0.5 * a - absH);
  }
  if (verbose) {
    std::cout << "part1=" << part1;
    if (tailM)
      std::cout << "[TA], tailm=" << tailm << std::endl;
    else
      std::cout << "[EX]" << std::endl;
  }

  const bool tailP = argp >= seriesFrom;
  double tailp = 0.0;
  if (tailP) {
    tailp = Specfun::millsSeriesCorr(argp);
    if (verbose)
      std::cout << "tailp=" << tailp << "[TA]" << std::endl;
  }

  // Second term over the first.
  double ratio;
  if (tailM)
    // Both series: the Gaussian factors cancel, argm/argp is left.
    ratio = ((a - absH) * (tailp + 1.0) / (a + absH)) / (1.0 + tailm);
  else if (tailP)
    ratio = std::exp(std::log1p(tailp) +
                     ((-0.5 * mean * mean / var + absH) - 0.5 * a -
                      std::log(argp)) -
                     halfLog2Pi - part1);
  else
    ratio = std::exp(Specfun::logCdfNormal(-argp) + 2.0 * absH - part1);
  if (verbose)
    std::cout << "ratio=" << ratio << std::endl;

  const double logZ = first + std::log1p(ratio);
  if (d1 == nullptr)
    return logZ;
  if (d2 == nullptr)
    throw InvalidParameterException(nullptr, SrcName::LaplaceSingleLikehood,
                                    273);

  double w = 1.0 - 2.0 / (ratio + 1.0);
  if (h < 0.0)
    w = -w;
  // sqrt(2/pi) e^(-mean^2/(2 var)) / Z: the kink of |x| at 0.
  const double kink =
    std::exp(-0.5 * mean * mean / var - logZ) * sqrt2 / sqrtPi;
  *d1 = w * t;
  *d2 = ((w * w - 1.0) + kink / s) * t * t;
  if (dt != nullptr)
    *dt = (t * var + w * mean) - std::sqrt(var) * kink;
  return logZ;
}
