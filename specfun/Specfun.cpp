#include "specfun/Specfun.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

bool Specfun::gslInit = false;

void Specfun::throwGslError(int status, double arg, const ThrowSite& at)
{
  const char* text = gsl_strerror(status);
  // Room for the frame and a short number; a longer "%f" rendering of an
  // extreme argument is cut off rather than overrunning the buffer.
  std::vector<char> buf(std::strlen(text) + 40);
  std::snprintf(buf.data(), buf.size(), "GSL: %s. Argument=%f", text, arg);
  CORVASH_THROW_AT(NumericalException, buf.data(), at);
}

void Specfun::upperTruncMoments(double x, double& excess, double& varFactor)
{
  // Terms of c that leave the truncation error below 5e-17 relative in
  // excess and varFactor, measured against 100-digit values: 24 at x = 5,
  // 12 at 10, 7 at 20, 4 at 50, 1 from 1000 on. 5 + 100/x keeps it below
  // 3e-17 on a grid of 490 points from 5 to 1e6. From 1000 on one term
  // also keeps the recurrence from overflowing (A grows as x^n).
  const int n = x >= 1e3 ? 1 : (x >= 5.0 ? 5 + int(100.0 / x) : 25);
  // Forward recurrence of the convergents A/B of c (partial numerators
  // j + 2, denominators x): positive terms, stable.
  double aPrev = 1.0, a = 0.0, bPrev = 0.0, b = 1.0;
  for (int j = 1; j <= n; ++j) {
    const double coef = j + 2.0;
    const double aNext = x * a + coef * aPrev;
    const double bNext = x * b + coef * bPrev;
    aPrev = a;
    a = aNext;
    bPrev = b;
    b = bNext;
  }
  // Complete the last convergent by the fixed point of its tail,
  // w = k/(x + w) with k the next numerator: several terms' worth for free.
  const double k = n + 3.0;
  const double w = 2.0 * k / (x + std::sqrt(x * x + 4.0 * k));
  const double c = (a + w * aPrev) / (b + w * bPrev);
  const double k2 = x + c;
  const double k1 = x + 2.0 / k2;
  excess = 1.0 / k1;
  // One factor at a time: k2 k1^2 overflows from x = 1e103 on.
  varFactor = (x - c + 4.0 / k2) / k2 / k1 / k1;
}
