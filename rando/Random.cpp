#include "rando/Random.h"

#include "matrix/BaseVector.h"
#include "matrix/MatStrct.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"

#include <cmath>

Generator* Random::defGen = nullptr;

namespace {

// sqrt(8/e): the half-width of the ratio-of-uniforms region of the normal.
constexpr double normalRatUnifWidth = 1.7155277699214135;
constexpr double log4 = 1.3862943611198906;

// L reads as lower triangular for the lifetime of the scope; its pattern
// byte is restored on every exit, by exception too.
class LowerPatternScope
{
public:
  explicit LowerPatternScope(const StMatrix& m) : mat(m), saved(m.strctPatt)
  {
    mat.setStrctPatt(MatStrct::lower);
  }
  ~LowerPatternScope() { mat.strctPatt = saved; }
  LowerPatternScope(const LowerPatternScope&) = delete;
  LowerPatternScope& operator=(const LowerPatternScope&) = delete;

private:
  const StMatrix& mat;
  const unsigned char saved;
};

// floor(u * d) as an index, u a uniform and d the count of choices.
inline int scaledIndex(double u, double d)
{
  return static_cast<int>(std::floor(u * d));
}

// The entries to shuffle: given ones must be n (else WrongDimensionException
// sizeMsg), fresh ones are 0..n-1.
void prepareEntries(BaseVector<int>& v, int n, bool given, const char* sizeMsg)
{
  if (given) {
    if (v.n != n)
      throw WrongDimensionException(sizeMsg);
    return;
  }
  v.resize(n);
  for (int i = 0; i < n; ++i)
    v.set(i, i);
}

// log(1 + t) - t. Near 0 the difference is of order t^2 and the direct
// form keeps only the digits of t above it: for |t| < 0.01 the series
// -t^2/2 + t^3/3 - ..., whose terms beyond t^10 fall below 2^-53 of the
// sum; above, the direct form loses at most 2 eps/|t| < 3e-14 of it.
double log1pMinus(double t)
{
  if (!(std::fabs(t) < 0.01))
    return std::log1p(t) - t;
  double sum = 0.0, power = t;
  for (int k = 2; k <= 10; ++k) {
    power *= -t;
    sum += power / k;
  }
  return sum;
}

// log X of a Gamma(a) deviate X for a < 1: a mixture of the envelopes
// x^(a-1) on [0, 1] and exp(-x) beyond, chosen by u1 with weights 1 - a and
// a; e = -log u2 is the exponential of the acceptance test. The value
// exp(log X) is devGamma's deviate, and for small a it underflows to 0
// where log X does not.
double logGammaBelowOne(double a, Generator* gen)
{
  for (;;) {
    const double u1 = gen->devUniform();
    const double u2 = gen->devUniform();
    const double e = -std::log(u2);
    if (u1 <= 1.0 - a) {
      const double lx = std::log(u1) / a;
      if (std::exp(lx) <= e)
        return lx;
    } else {
      const double y = -std::log((1.0 - u1) / a);
      const double lx = std::log(1.0 - a + a * y) / a;
      if (std::exp(lx) <= e + y)
        return lx;
    }
  }
}

// The width (nu - 1)^(s - 1/2) (nu + 1)^-s sqrt(8 nu) of the t's
// ratio-of-uniforms rectangle, s = (nu + 1)/4. Its logarithm is the
// difference of two terms of size s log nu, which loses about
// s log(nu) eps of it: 1e-9 at nu = 1e6, all of it by nu = 1e16. Up to
// 1e6 it is formed as it stands (and stays the same to the bit), beyond
// as (s - 1/2) log(1 - 2/(nu + 1)) + log sqrt(8 nu/(nu + 1)), whose
// first term tends to -1/2: the width tends to sqrt(8/e), the normal's.
double tRectangleWidth(double nu, double s)
{
  if (nu <= 1e6) {
    // (s - 1/2) log(nu - 1) is 0 log 0 at nu = 1; its limit 0 makes the
    // width 2 there.
    const double lead = nu > 1.0 ? (s - 0.5) * std::log(nu - 1.0) : 0.0;
    return std::exp(lead - s * std::log(1.0 + nu)) * std::sqrt(8.0 * nu);
  }
  return std::exp((s - 0.5) * std::log1p(-2.0 / (nu + 1.0))) *
         std::sqrt(8.0 / (1.0 + 1.0 / nu));
}

// Cheng's acceptance bound T(v) = s log(s/(w + b)) + (a + gamma) v - log 4
// for w = a e^v, s = a + b. With p = a/s, q = b/s it is
// gamma v - log 4 - s g(v), g(v) = log(p e^v + q) - p v >= 0, the
// cumulant function of a Bernoulli(p) less its first term. Its two terms
// of size s |v| cancel, so g is formed by the regime of v:
// - |v| < 1e-3 (huge shapes keep v there): its series
//   pq v^2/2 (1 + (q-p) v/3 + (1-6pq) v^2/12 + (q-p)(1-12pq) v^3/60),
//   to 3e-17 relative; the forms below lose eps p|v| of a g of order v^2,
//   which at a = b = 1e28 left s g uncertain by 2 %;
// - while q + p e^v > 1/16: log1p(p expm1(v)) - p v, to a few ulps;
// - else, where p e^v >= q (a small b and v large, expm1 perhaps
//   overflowing): log p + q v + log1p((q/p) e^-v);
// - and where p e^v < q (a small b and v far below 0):
//   log q - p v + log1p((p/q) e^v).
// The last two come from p e^v + q = p e^v (1 + (q/p) e^-v) = q (1 +
// (p/q) e^v); log p and log q are taken as differences of logs, which
// underflow for no shape.
double chengBound(double a, double b, double s, double gamma, double v)
{
  const double p = a / s, q = b / s;
  double g;
  if (std::fabs(v) < 1e-3) {
    const double pq = p * q, d = q - p;
    g = 0.5 * pq * v * v *
        (1.0 + v * (d / 3.0 + v * ((1.0 - 6.0 * pq) / 12.0 +
                                   v * d * (1.0 - 12.0 * pq) / 60.0)));
  } else {
    const double e = std::expm1(v);
    if (e <= std::numeric_limits<double>::max() && p * e > -0.9375) {
      g = std::log1p(p * e) - p * v;
    } else {
      const double ls = std::log(s);
      const double lp = std::log(a) - ls, lq = std::log(b) - ls;
      g = v >= lq - lp ? lp + q * v + std::log1p(std::exp(lq - lp - v))
                       : lq - p * v + std::log1p(std::exp(lp - lq + v));
    }
  }
  return gamma * v - log4 - s * g;
}

// Cheng's deviate w/(w + b) for w = a e^v; where w or w + b overflows,
// 1/(1 + b/w) with b/w = exp(log b - log a - v).
double chengDeviate(double a, double b, double v)
{
  const double w = a * std::exp(v);
  if (w + b <= std::numeric_limits<double>::max())
    return w / (w + b);
  return 1.0 / (1.0 + std::exp(std::log(b) - std::log(a) - v));
}

} // namespace

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteGammaShape{SrcName::Random, 118};
constexpr ThrowSite siteBetaShape{SrcName::Random, 169};
constexpr ThrowSite siteTDegrees{SrcName::Random, 206};
constexpr ThrowSite sitePermLength{SrcName::Random, 244};
constexpr ThrowSite siteSetSizes{SrcName::Random, 267};
constexpr ThrowSite siteNormalsEmpty{SrcName::Random, 290};
constexpr ThrowSite siteNormalsMean{SrcName::Random, 301};
constexpr ThrowSite siteDirichletEmpty{SrcName::Random, 356};

} // namespace

double Random::devNormal(Generator* gen)
{
  static bool oneMore = false;
  static double second = 0.0;
  requireGenerator(gen);
  if (oneMore) {
    oneMore = false;
    return second;
  }
  // Polar method: (w1, w2) uniform in the unit disc gives two independent
  // normals w * sqrt(-2 log r / r).
  double w1, w2, r;
  do {
    w1 = 2.0 * gen->devUniform() - 1.0;
    w2 = 2.0 * gen->devUniform() - 1.0;
    r = w1 * w1 + w2 * w2;
  } while (r >= 1.0);
  if (r == 0.0) {
    second = 0.0;
    oneMore = true;
    return 0.0;
  }
  const double f = std::sqrt(-2.0 * std::log(r) / r);
  second = w2 * f;
  oneMore = true;
  return w1 * f;
}

double Random::devNormalRatUnif(Generator* gen)
{
  requireGenerator(gen);
  // x = v/u is normal for (u, v) uniform in {u^2 <= exp(-x^2/2)}, that is
  // q = -x^2/2 >= 2 log u. The squeezes bound 2 log u on (0, 1]: from
  // above by 1 - (u - 2)^2 (quick accept), from below by u - 1/u (quick
  // reject); both touch it at u = 1.
  for (;;) {
    const double u = gen->devUniform();
    const double w = gen->devUniform();
    const double x = (w - 0.5) * normalRatUnifWidth / u;
    const double q = (x * (-0.5)) * x;
    if (q >= 1.0 - (u - 2.0) * (u - 2.0))
      return x;
    if (q <= u - 1.0 / u)
      continue;
    if (!(2.0 * std::log(u) > q))
      return x;
  }
}

double Random::devGamma(double a, Generator* gen)
{
  requireGenerator(gen);
  // A NaN or infinite shape is refused too: the rejection loops below
  // never end on a NaN, and an infinite one has no finite deviate.
  if (!positiveFinite(a))
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteGammaShape);
  if (a >= 1.0) {
    // Best's rejection method (t-like envelope centred at the mode b).
    const double b = a - 1.0;
    // Beyond DBL_MAX/3 the envelope's scale 3a - 3/4 overflows; there its
    // square root is taken in two factors (sqrt(a - 1/4) sqrt(3/w)).
    const bool huge = a > 1e307;
    const double k = huge ? a - 0.25 : 3.0 * a - 0.75;
    for (;;) {
      const double u = gen->devUniform();
      const double w = u * (1.0 - u);
      const double y =
        (huge ? std::sqrt(k) * std::sqrt(3.0 / w) : std::sqrt(k / w)) *
        (u - 0.5);
      const double x = b + y;
      if (x < 0.0)
        continue;
      const double v = gen->devUniform();
      const double z = 64.0 * w * w * w * v * v;
      if (1.0 - 2.0 * y * y / x >= z)
        return x;
      // 2 (b log(x/b) - y) = 2 b (log(1 + y/b) - y/b), formed without the
      // cancellation of its two terms (of size y, against a difference of
      // order y^2/b: at a = 1e16 the direct form made the variance 1.085 a).
      // It tends to -2y as b -> 0: the shape 1 (b = 0) takes the limit,
      // which makes the test exact for the exponential.
      const double bound = b > 0.0 ? 2.0 * b * log1pMinus(y / b) : -2.0 * y;
      if (!(std::log(z) > bound))
        return x;
    }
  }
  return std::exp(logGammaBelowOne(a, gen));
}

double Random::devBeta(double a, double b, Generator* gen)
{
  static double olda = -1.0;
  static double oldb = -1.0;
  static double s = 0.0;
  static double gamma = 0.0;
  requireGenerator(gen);
  if (!positiveFinite(a) || !positiveFinite(b))
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteBetaShape);
  // Shapes whose sum overflows leave a spread below 1e-154: the law is the
  // point a/(a + b) to double precision.
  if (!(a + b <= std::numeric_limits<double>::max()))
    return 1.0 / (1.0 + b / a);
  if (a + b <= 1.5 && std::max(a, b) < 1.0) {
    // Joehnk: X = U^(1/a), Y = U^(1/b), accepted when X + Y <= 1, gives
    // X/(X + Y). In logs, because for small shapes both powers underflow
    // to 0 (at a = b = 0.002 one candidate in twenty would give 0/0).
    for (;;) {
      const double lx = std::log(gen->devUniform()) / a;
      const double ly = std::log(gen->devUniform()) / b;
      const double hi = std::max(lx, ly);
      const double lsum = hi + std::log1p(std::exp(-std::fabs(lx - ly)));
      if (lsum <= 0.0)
        return std::exp(lx - lsum);
    }
  }
  // Cheng's method BA: a logistic envelope of log(X/(1-X)) with slope
  // 1/gamma; the set-up depends on (a, b) only. A NaN never equals the
  // cached values, so it renews the set-up.
  if (!(a == olda && b == oldb)) {
    olda = a;
    oldb = b;
    s = a + b;
    const double lo = std::min(a, b);
    // Where 2ab overflows, as (2a (b/(s - 2)) - s/(s - 2)).
    gamma = lo <= 1.0 ? lo
            : 2.0 * a * b <= std::numeric_limits<double>::max()
              ? std::sqrt((2.0 * a * b - s) / (s - 2.0))
              : std::sqrt(2.0 * a * (b / (s - 2.0)) - s / (s - 2.0));
  }
  // The bound and the deviate are formed in logs where a e^v overflows: a
  // small shape gives |v| up to 37/gamma, and an overflowing a e^v made
  // the bound -inf, rejecting about half of the mass (Beta(1, 0.001) had
  // its mean 14 standard errors low).
  for (;;) {
    const double u1 = gen->devUniform();
    const double v = std::log(u1 / (1.0 - u1)) / gamma;
    const double u2 = gen->devUniform();
    if (!(std::log(u2 * u1 * u1) > chengBound(a, b, s, gamma, v)))
      return chengDeviate(a, b, v);
  }
}

double Random::devT(double nu, Generator* gen)
{
  static double olda = -1.0;
  static double ap2 = 0.0;
  static double s = 0.0;
  static double fact = 0.0;
  requireGenerator(gen);
  if (!(nu > 0.0))
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteTDegrees);
  // The law's limit, and the method's too: as nu grows the ratio of
  // uniforms below becomes the normal's, with the same rectangle and
  // squeezes.
  if (nu == std::numeric_limits<double>::infinity())
    return devNormalRatUnif(gen);
  if (nu < 1.0) {
    // z / sqrt(chi^2_nu / nu) with chi^2_nu = 2 Gamma(nu/2).
    const double z = devNormalRatUnif(gen);
    const double g = devGamma(nu * 0.5, gen);
    return z * std::sqrt(nu / (2.0 * g));
  }
  // Ratio of uniforms: x = v/u is t-distributed for (u, v) uniform in
  // {u <= (1 + x^2/nu)^(-(nu+1)/4)}; ap2 is the width of the bounding
  // rectangle, fact scales the squeezes.
  if (nu != olda) {
    olda = nu;
    s = (1.0 + nu) * 0.25;
    ap2 = tRectangleWidth(nu, s);
    fact = std::exp(s * std::log1p(1.0 / nu));
  }
  for (;;) {
    const double uu = gen->devUniform();
    const double w = gen->devUniform();
    const double x = (w - 0.5) * ap2 / uu;
    const double x2 = x * x;
    if (5.0 - 4.0 * uu * fact >= x2)
      return x;
    if (nu >= 3.0 && x2 >= 4.0 / (uu * fact) - 3.0)
      continue;
    // nu (u^(-1/s) - 1), whose bracket is of order 1/nu: the difference
    // exp(..) - 1 kept no digit beyond nu = 1e16 and rejected everything.
    if (!(x2 > nu * std::expm1(-std::log(uu) / s)))
      return x;
  }
}

void Random::randomPerm(int n, BaseVector<int>& iv, Generator* gen,
                        bool useGiven)
{
  if (n <= 0)
    CORVASH_THROW_AT(WrongDimensionException, nullptr, sitePermLength);
  requireGenerator(gen);
  prepareEntries(iv, n, useGiven, "'iv' must be of size 'n'");
  // Fisher-Yates from the back: position i takes one of the i + 1 entries
  // not yet placed.
  double d = n;
  for (int i = n - 1; i >= 1; --i, d -= 1.0) {
    int e = scaledIndex(gen->devUniform(), d);
    if (e == i + 1)
      e = i;
    iv.swap(e, i);
  }
}

void Random::randomSet(int n, int k, BaseVector<int>& iv, Generator* gen,
                       bool useGiven)
{
  if (n < 1 || k < 1 || k > n)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteSetSizes);
  requireGenerator(gen);
  BaseVector<int> own;
  BaseVector<int>& work = useGiven ? iv : own;
  prepareEntries(work, n, useGiven, "iv");
  // Position j takes one of the n - j entries from j on.
  for (int j = 0; j < k; ++j) {
    int e = scaledIndex(gen->devUniform(), n - j) + j;
    if (e == n)
      e = n - 1;
    work.swap(e, j);
  }
  if (!useGiven) {
    iv.resize(k);
    for (int j = 0; j < k; ++j)
      iv.set(j, own[j]);
  }
}

void Random::devMultiNormal(BaseVector<double>& v, Generator* gen)
{
  requireGenerator(gen);
  if (v.n < 1)
    CORVASH_THROW_AT(WrongDimensionException, nullptr, siteNormalsEmpty);
  for (int i = 0; i < v.n; ++i)
    v[i] = devNormalRatUnif(gen);
}

void Random::devMultiNormal(BaseVector<double>& v,
                            const BaseVector<double>& mu, Generator* gen)
{
  requireGenerator(gen);
  if (v.n < 1 || mu.n != v.n)
    CORVASH_THROW_AT(WrongDimensionException, nullptr, siteNormalsMean);
  for (int i = 0; i < v.n; ++i) {
    const double z = devNormalRatUnif(gen);
    v[i] = z + mu[i];
  }
}

void Random::devMultiNormal(StVector& v, const StVector& mu, const StMatrix& L,
                            Generator* gen)
{
  devMultiNormal(v, gen);
  {
    LowerPatternScope lowerL(L);
    L.triMulVec(v, false);
  }
  v.addprod(1.0, mu);
}

void Random::devMultiNormalInv(StVector& v, const StVector& b,
                               const StMatrix& L, Generator* gen)
{
  LowerPatternScope lowerL(L);
  // P^-1 b + L^-T z = L^-T (L^-1 b + z)
  v.assignInt(b);
  L.backsubst(v, false);
  for (int i = 0; i < v.n; ++i)
    v[i] += devNormalRatUnif(gen);
  L.backsubst(v, true);
}

void Random::devDirichlet(const BaseVector<double>& alpha,
                          BaseVector<double>& x, Generator* gen)
{
  const int n = alpha.n;
  if (n < 1)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteDirichletEmpty);
  x.fill(n, 0.0);
  if (n == 1) {
    x[0] = 1.0;
    return;
  }
  // x_i holds the deviate G_i, or its log where G_i is below fullRange
  // (a log below log fullRange < 0, told from a value by its sign). For
  // small alphas every G_i may underflow to 0 (at alpha = (0.002, 0.002)
  // one vector in twenty was 0/0); their logs are kept for that case.
  const double fullRange = std::ldexp(1.0, -969);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double a = alpha[i];
    double g, lg;
    if (a > 0.0 && a < 1.0) {
      requireGenerator(gen);
      lg = logGammaBelowOne(a, gen);
      g = std::exp(lg);
    } else {
      g = devGamma(a, gen); // which refuses a shape not positive and finite
      lg = std::log(g);
    }
    x[i] = g >= fullRange ? g : lg;
    sum += g;
  }
  // A sum in the full range keeps the digits of every quotient that
  // matters (those of deviates below 2^-53 of it are below rounding).
  if (sum >= fullRange) {
    for (int i = 0; i < n; ++i)
      x[i] = (x[i] >= 0.0 ? x[i] : std::exp(x[i])) / sum;
    return;
  }
  // Every deviate is a log here: scale by the largest before summing.
  double top = x[0];
  for (int i = 1; i < n; ++i)
    top = std::max(top, x[i]);
  double scaled = 0.0;
  for (int i = 0; i < n; ++i) {
    x[i] = std::exp(x[i] - top);
    scaled += x[i];
  }
  for (int i = 0; i < n; ++i)
    x[i] /= scaled;
}
