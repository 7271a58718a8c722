#ifndef CORVASH_SPECFUN_SPECFUN_H
#define CORVASH_SPECFUN_SPECFUN_H

#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_sf_erf.h>
#include <gsl/gsl_sf_gamma.h>
#include <gsl/gsl_sf_result.h>

#include <cmath>

// Special functions over GSL: log-gamma and, for the standard normal
// distribution, Phi, log Phi and d log Phi / dx = phi/Phi.
//
// GSL's abort-on-error handler is switched off before the first GSL call;
// a failure status becomes a NumericalException naming GSL's error and the
// argument handed to GSL. An underflow status is not a failure: GSL still
// delivers the underflowed value, which is the right answer (phi/Phi far in
// the upper tail, for instance).
//
// Below -6 the three normal functions use the asymptotic series of the
// Mills ratio instead of GSL (NaN arguments go the same way). Above 40 they
// return their limits 1, 0 and 0, which GSL rounds to anyway; GSL itself
// loses them to NaN for arguments beyond about 1e61.
class Specfun
{
public:
  // Set once GSL's error handler has been switched off; never reset.
  static bool gslInit;

  // log Gamma(x), x > 0.
  static double logGamma(double x)
  {
    if (x <= 0.0)
      CORVASH_THROW_AT(InvalidParameterException, nullptr, siteLogGammaArg);
    gsl_sf_result res;
    initGsl();
    return gslValue(gsl_sf_lngamma_e(x, &res), res, x, siteLogGammaGsl);
  }

  // Phi(x).
  static double cdfNormal(double x)
  {
    if (!(x >= lowerTail))
      return std::exp((x * x + log2Pi) * (-0.5)) / (-x) *
             (1.0 + millsSeriesCorr(x));
    if (x > upperTail)
      return 1.0;
    gsl_sf_result res;
    initGsl();
    return 1.0 - gslValue(gsl_sf_erf_Q_e(x, &res), res, x, siteCdfNormalGsl);
  }

  // log Phi(x).
  static double logCdfNormal(double x)
  {
    if (!(x >= lowerTail))
      return (x * x + log2Pi) * (-0.5) - std::log(-x) +
             std::log1p(millsSeriesCorr(x));
    if (x > upperTail)
      return 0.0;
    const double arg = -x / sqrt2;
    gsl_sf_result res;
    initGsl();
    return gslValue(gsl_sf_log_erfc_e(arg, &res), res, arg,
                    siteLogCdfNormalGsl) -
           log2;
  }

  // phi(x)/Phi(x), the derivative of log Phi.
  static double derivLogCdfNormal(double x)
  {
    if (!(x >= lowerTail))
      return (-x) / (1.0 + millsSeriesCorr(x));
    if (x > upperTail)
      return 0.0;
    const double arg = -x;
    gsl_sf_result res;
    initGsl();
    return gslValue(gsl_sf_hazard_e(arg, &res), res, arg,
                    siteDerivLogCdfNormalGsl);
  }

  // T(x) = -u (1 - 3u (1 - 5u (1 - 7u))) with u = 1/x^2: the asymptotic
  // series 1 + T of Phi(-|x|) |x| / phi(x) without its leading 1, so that
  // log1p(T) keeps its accuracy for large |x|. Shared with callers that
  // evaluate normal tails themselves.
  static double millsSeriesCorr(double x)
  {
    const double u = (1.0 / x) / x;
    return -u * (1.0 - 3.0 * u * (1.0 - 5.0 * u * (1.0 - 7.0 * u)));
  }

  // Moments of the standard normal Z truncated to (x, inf), for x >= 5:
  // excess := E[Z | Z > x] - x = lambda - x, lambda = phi(x)/Phi(-x), and
  // varFactor := Var[Z | Z > x] = 1 - lambda (lambda - x). Formed as
  // lambda - x itself would lose x^2 eps and 1 - lambda (lambda - x) x^4 eps
  // (1e-9 at x = 50), they come from the continued fraction
  //   lambda - x = 1/K1, K1 = x + 2/K2, K2 = x + c,
  //   c = 3/(x + 4/(x + 5/(x + ...))),
  // varFactor = (x - c + 4/K2)/(K2 K1^2), a sum of positive terms. Relative
  // accuracy a few eps for every x >= 5 (truncation below 3e-17, see the
  // terms count in the .cpp; the rest is rounding). Below 5 the fraction
  // converges too slowly; callers take lambda from log Phi there. Never
  // throws; NaN in, NaN out.
  static void upperTruncMoments(double x, double& excess, double& varFactor);

private:
  static constexpr double lowerTail = -6.0;
  // Phi(-40) is below the smallest subnormal double.
  static constexpr double upperTail = 40.0;
  static constexpr double log2Pi = 1.8378770664093453;
  static constexpr double sqrt2 = 1.4142135623730951;
  static constexpr double log2 = 0.6931471805599453;

  // Callers rely on the lines of these failures.
  static constexpr ThrowSite siteLogGammaArg{SrcName::Specfun, 84};
  static constexpr ThrowSite siteLogGammaGsl{SrcName::Specfun, 89};
  static constexpr ThrowSite siteCdfNormalGsl{SrcName::Specfun, 187};
  static constexpr ThrowSite siteLogCdfNormalGsl{SrcName::Specfun, 347};
  static constexpr ThrowSite siteDerivLogCdfNormalGsl{SrcName::Specfun, 373};

  static void initGsl()
  {
    if (!gslInit) {
      gsl_set_error_handler_off();
      gslInit = true;
    }
  }

  static double gslValue(int status, const gsl_sf_result& res, double arg,
                         const ThrowSite& at)
  {
    if (status != GSL_SUCCESS && status != GSL_EUNDRFLW)
      throwGslError(status, arg, at);
    return res.val;
  }

  [[noreturn]] static void throwGslError(int status, double arg,
                                         const ThrowSite& at);
};

#endif
