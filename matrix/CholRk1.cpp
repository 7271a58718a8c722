#include "matrix/CholRk1.h"
#include "matrix/TriangularSolve.h"
#include "matrix/VectorKernel.h"

#include <cblas.h>

// The vectorised rotation passes: x86-64 with GCC or Clang, chosen at run
// time by the CPU's features; every other target keeps the portable one.
#if defined(__x86_64__) && defined(__GNUC__)
#define CORVASH_CHOLRK1_AVX 1
#else
#define CORVASH_CHOLRK1_AVX 0
#endif

#if CORVASH_CHOLRK1_AVX
#include <immintrin.h>
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

using Index = std::ptrdiff_t;

// Rotations applied in one pass over the rows. Several rotations per pass
// keep the running vector in registers and stream that many columns side by
// side, which is faster than one column at a time on a lower factor and, on
// an upper one, uses each cache line for that many elements.
constexpr int kBlock = 4;

bool allFinite(const double* v, int n, Index step)
{
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i * step]))
      return false;
  return true;
}

// A non-finite x or z would spread into the factor or the dependents while
// the rotations still looked valid, so both are refused up front.
bool inputsFinite(const double* x, int n, int xStep,
                  const CholRk1::Dependents* dep)
{
  return allFinite(x, n, xStep) &&
         (dep == nullptr || allFinite(dep->z, dep->rows, dep->zStep));
}

// wk[0..n) := v. A contiguous v may overlap wk (it is often wk itself).
void copyIn(double* wk, const double* v, int n, Index step)
{
  if (step == 1)
    std::memmove(wk, v, static_cast<std::size_t>(n) * sizeof(double));
  else
    for (int i = 0; i < n; ++i)
      wk[i] = v[i * step];
}

struct Rot
{
  double c;
  double s;
  bool identity() const { return c == 1.0 && s == 0.0; }
};

// The rotation with c a + s b = r, c b − s a = 0 and r >= 0, i.e. BLAS's
// drotg made the negative rotation when its r is negative: c = a/h,
// s = b/h, r = h = sqrt(a² + b²). Generated here, not by a call to drotg:
// in a degenerate sweep at order 200 the call took 65 instructions a
// rotation against 35 inline (callgrind). a² + b² is formed
// unscaled where neither square can overflow or lose the smaller value to
// underflow, i.e. while max(|a|, |b|) lies within 2^±500; outside that
// range both are scaled by the larger magnitude first. For b = 0 every
// drotg yields c = 1, s = 0, r = a; that case is kept exactly, with the
// sign rule.
double makeRotation(double a, double b, double& c, double& s)
{
  if (b == 0.0) {
    c = 1.0;
    s = 0.0;
    if (a < 0.0) {
      a = -a;
      c = -c;
      s = -s;
    }
    return a;
  }
  const double big = std::max(std::fabs(a), std::fabs(b));
  constexpr double kSmall = 0x1p-500;
  constexpr double kLarge = 0x1p+500;
  if (big >= kSmall && big <= kLarge) {
    const double h = std::sqrt(a * a + b * b);
    const double inv = 1.0 / h;
    c = a * inv;
    s = b * inv;
    return h;
  }
  const double as = a / big;
  const double bs = b / big;
  const double hs = std::sqrt(as * as + bs * bs);
  c = as / hs;
  s = bs / hs;
  return big * hs;
}

// x := c x + s y, y := c y − s x (both from the old values), the operation
// of cblas_drot on one pair.
inline void rotatePair(double& x, double& y, const Rot& r)
{
  const double xo = x;
  x = r.c * xo + r.s * y;
  y = r.c * y - r.s * xo;
}

// For each of the first `rows` rows k, rotations rots[0..m) in this order on
// the pairs (g[k*rowStep + q*colStep], y[k]), q = 0 .. m−1. The portable
// pass, for every CPU and every row step.
template <bool unitRows>
struct PortableRows
{
  template <int m>
  static void run(double* g, Index rowStep, Index colStep, double* y, int rows,
                  const Rot* rots)
  {
    double* x[m];
    Rot r[m]; // local copies stay in registers across the stores
    for (int q = 0; q < m; ++q) {
      x[q] = g + q * colStep;
      r[q] = rots[q];
    }
    for (int k = 0; k < rows; ++k) {
      const Index at = unitRows ? k : k * rowStep;
      double yk = y[k];
      for (int q = 0; q < m; ++q)
        rotatePair(x[q][at], yk, r[q]);
      y[k] = yk;
    }
  }
};

#if CORVASH_CHOLRK1_AVX
// The same pass for a unit row step (the columns of a lower factor), w rows
// at a time in vectors of w doubles (GCC's and Clang's vector types, one
// body for both widths); the last rows % w go through the portable pass.
// Loads and stores are unaligned, so any storage and any first row serve.
// Multiplies and adds stay separate, as in the portable pass (the build
// contracts nothing): the results are the same to the bit, so a lower
// factor and its upper transpose (always portable) still give the same
// numbers.
template <int w>
struct Lanes
{
  typedef double type __attribute__((vector_size(w * sizeof(double))));
};

template <int w, int m>
__attribute__((always_inline)) inline void
lanesRun(double* g, Index colStep, double* y, int rows, const Rot* rots)
{
  using V = typename Lanes<w>::type;
  double* x[m];
  V c[m];
  V s[m];
  for (int q = 0; q < m; ++q) {
    x[q] = g + q * colStep;
    for (int l = 0; l < w; ++l) {
      c[q][l] = rots[q].c;
      s[q][l] = rots[q].s;
    }
  }
  int k = 0;
  for (; k + w <= rows; k += w) {
    V yk;
    std::memcpy(&yk, y + k, sizeof yk);
    for (int q = 0; q < m; ++q) {
      V xo;
      std::memcpy(&xo, x[q] + k, sizeof xo);
      const V xn = c[q] * xo + s[q] * yk;
      std::memcpy(x[q] + k, &xn, sizeof xn);
      yk = c[q] * yk - s[q] * xo;
    }
    std::memcpy(y + k, &yk, sizeof yk);
  }
  if (k < rows)
    PortableRows<true>::run<m>(g + k, 1, colStep, y + k, rows - k, rots);
}

struct AvxRows
{
  template <int m>
  __attribute__((target("avx"))) static void
  run(double* g, Index, Index colStep, double* y, int rows, const Rot* rots)
  {
    lanesRun<4, m>(g, colStep, y, rows, rots);
  }
};

struct Avx512Rows
{
  template <int m>
  __attribute__((target("avx512f"))) static void
  run(double* g, Index, Index colStep, double* y, int rows, const Rot* rots)
  {
    lanesRun<8, m>(g, colStep, y, rows, rots);
  }
};
#endif

// Pass::run<m> for m = 1 .. kBlock.
template <class Pass>
void passOf(int m, double* g, Index rowStep, Index colStep, double* y,
            int rows, const Rot* rots)
{
  static_assert(kBlock == 4, "one case per block size");
  switch (m) {
  case 1: return Pass::template run<1>(g, rowStep, colStep, y, rows, rots);
  case 2: return Pass::template run<2>(g, rowStep, colStep, y, rows, rots);
  case 3: return Pass::template run<3>(g, rowStep, colStep, y, rows, rots);
  case 4: return Pass::template run<4>(g, rowStep, colStep, y, rows, rots);
  default: return;
  }
}

// m <= kBlock rotations over a block of rows, by the selected kernel where
// the rows are contiguous; see PortableRows.
void applyRotations(int m, double* g, Index rowStep, Index colStep, double* y,
                    int rows, const Rot* rots)
{
  if (rowStep != 1)
    return passOf<PortableRows<false>>(m, g, rowStep, colStep, y, rows, rots);
#if CORVASH_CHOLRK1_AVX
  switch (VectorKernels::selected()) {
  case VectorKernel::avx512:
    return passOf<Avx512Rows>(m, g, 1, colStep, y, rows, rots);
  case VectorKernel::avx:
    return passOf<AvxRows>(m, g, 1, colStep, y, rows, rots);
  case VectorKernel::portable: break;
  }
#endif
  passOf<PortableRows<true>>(m, g, 1, colStep, y, rows, rots);
}

// The pass of applyRotations over one row, without its dispatch: the rows
// of a block's own triangle, where the rotations are made one by one.
inline void rotateRow(int m, double* g, Index colStep, double& y,
                      const Rot* rots)
{
  for (int q = 0; q < m; ++q)
    rotatePair(g[q * colStep], y, rots[q]);
}

// The downdate's rotations from c[i] = rho_i^2, rho_n = rhoLast: c_i =
// rho_(i+1)/rho_i, s_i = w_i/rho_i. A zero w_i leaves the sum, so rho_i =
// rho_(i+1) and c_i = 1 exactly; s_i is set to +0 there (w_i may be −0),
// the identity that the leading zeros of w must give. Square roots and
// divisions are independent of one another: on 4 lanes where the CPU has
// AVX, with the same bits, as both are correctly rounded.
inline void downdateRotationAt(int i, int n, const double* w, double rhoLast,
                               double* c, double* s)
{
  const double rhoNext = i + 1 < n ? c[i + 1] : rhoLast;
  s[i] = w[i] == 0.0 ? 0.0 : w[i] / c[i];
  c[i] = rhoNext / c[i];
}

struct PortableDowndateRotations
{
  static void run(int n, const double* w, double rhoLast, double* c, double* s)
  {
    for (int i = 0; i < n; ++i)
      c[i] = std::sqrt(c[i]);
    for (int i = 0; i < n; ++i)
      downdateRotationAt(i, n, w, rhoLast, c, s);
  }
};

#if CORVASH_CHOLRK1_AVX
struct AvxDowndateRotations
{
  __attribute__((target("avx"))) static void
  run(int n, const double* w, double rhoLast, double* c, double* s)
  {
    int i = 0;
    for (; i + 4 <= n; i += 4)
      _mm256_storeu_pd(c + i, _mm256_sqrt_pd(_mm256_loadu_pd(c + i)));
    for (; i < n; ++i)
      c[i] = std::sqrt(c[i]);
    // c[i + 4] is still rho_(i+4) when the lanes from i take it.
    const __m256d zero = _mm256_setzero_pd();
    for (i = 0; i + 4 < n; i += 4) {
      const __m256d rho = _mm256_loadu_pd(c + i);
      const __m256d rhoNext = _mm256_loadu_pd(c + i + 1);
      const __m256d wv = _mm256_loadu_pd(w + i);
      const __m256d sv = _mm256_div_pd(wv, rho);
      _mm256_storeu_pd(
        s + i, _mm256_andnot_pd(_mm256_cmp_pd(wv, zero, _CMP_EQ_OQ), sv));
      _mm256_storeu_pd(c + i, _mm256_div_pd(rhoNext, rho));
    }
    for (; i < n; ++i)
      downdateRotationAt(i, n, w, rhoLast, c, s);
  }
};
#endif

void formDowndateRotations(int n, const double* w, double rhoLast, double* c,
                           double* s)
{
#if CORVASH_CHOLRK1_AVX
  if (VectorKernels::selected() != VectorKernel::portable)
    return AvxDowndateRotations::run(n, w, rhoLast, c, s);
#endif
  PortableDowndateRotations::run(n, w, rhoLast, c, s);
}

// The lower factor G seen through the storage of F: G(k, j) at
// a + k*rowStep + j*colStep (F itself when lower, its transpose when upper).
struct LowerView
{
  double* a;
  Index rowStep;
  Index colStep;

  explicit LowerView(const CholRk1::Factor& f)
    : a(f.a), rowStep(f.upper ? f.ld : 1), colStep(f.upper ? 1 : f.ld)
  {
  }

  double* at(int k, int j) const { return a + k * rowStep + j * colStep; }
};

int dependentRows(const CholRk1::Dependents* dep)
{
  return dep != nullptr ? dep->rows : 0;
}

// The downdate's dependents: a forward recurrence over the columns of Z
// with the running vector w (d elements) started at z; a flipped index
// negates its column and the sign with which the column enters w. With
// store false nothing but w is written, and the result tells whether every
// new element of Z is finite; with store true Z takes the new elements.
bool downdateDependents(const CholRk1::Dependents& dep, int n, const double* c,
                        const double* s, const std::vector<int>& flips,
                        double* w, bool store)
{
  const int d = dep.rows;
  copyIn(w, dep.z, d, dep.zStep);
  bool finite = true;
  auto next = flips.begin();
  for (int j = 0; j < n; ++j) {
    const bool flippedHere = next != flips.end() && *next == j;
    if (flippedHere)
      ++next;
    else if (Rot{c[j], s[j]}.identity())
      continue;
    double* col = dep.mat + Index(j) * dep.ld;
    const double scale = (flippedHere ? -1.0 : 1.0) / c[j];
    const double sw = flippedHere ? s[j] : -s[j];
    for (int r = 0; r < d; ++r) {
      const double v = (col[r] - s[j] * w[r]) * scale;
      if (store)
        col[r] = v;
      else
        finite = finite && std::isfinite(v);
      w[r] = c[j] * w[r] + sw * v;
    }
  }
  return finite;
}

// Whether the downdate's dependents surely stay finite, from a bound: a
// column step of the recurrence (see downdateDependents) takes the largest
// magnitude M among the old elements of Z, z and the running vector to at
// most a_j M with a_j = (1 + |s_j|) / c_j, since c_j² + s_j² = 1. So every
// value stays below M_0 prod a_j. The bound is far from tight only when
// some c_j is tiny, where the exact test must decide.
bool dependentsSurelyFinite(const CholRk1::Dependents& dep, int n, int lead,
                            const double* c, const double* s)
{
  // The identity rotations before lead contribute factors of 1.
  double num = 1.0;
  double den = 1.0;
  for (int j = lead; j < n; ++j) {
    num *= 1.0 + std::fabs(s[j]);
    den *= c[j];
  }
  double m = 0.0;
  for (int j = 0; j < n; ++j) {
    const double* col = dep.mat + Index(j) * dep.ld;
    for (int r = 0; r < dep.rows; ++r)
      m = std::max(m, std::fabs(col[r]));
  }
  for (int r = 0; r < dep.rows; ++r)
    m = std::max(m, std::fabs(dep.z[r * Index(dep.zStep)]));
  // A margin of 16 covers the rounding of the steps; an overflow of the
  // product (or den 0) fails the test.
  return m * (num / den) <= DBL_MAX / 16.0;
}

} // namespace

std::size_t CholRk1::workLength(int n, int d)
{
  return static_cast<std::size_t>(std::max({n, d, 0}));
}

int CholRk1::update(const Factor& f, const double* x, int xStep, double* c,
                    double* s, double* wk, const Dependents* dep)
{
  const int n = f.n;
  const int d = dependentRows(dep);
  if (!inputsFinite(x, n, xStep, dep))
    return 1;

  const LowerView G(f);
  double* w = wk;
  copyIn(w, x, n, xStep);
  // Rotation j zeroes w_j against G(j, j) and then acts on the pairs
  // (G(k, j), w_k), k > j. Row k meets the rotations in ascending order, so
  // a block of rotations is built row by row over its own rows and then
  // applied to the rows below in one pass.
  Rot block[kBlock];
  int j = 0;
  while (j < n) {
    double* gjj = G.at(j, j);
    if (w[j] == 0.0 && *gjj >= 0.0) {
      // A leading zero of x: the identity, the factor unchanged (and not
      // stored to, which would dirty a cache line per zero).
      c[j] = 1.0;
      s[j] = 0.0;
      ++j;
      continue;
    }
    *gjj = makeRotation(*gjj, w[j], c[j], s[j]);
    block[0] = {c[j], s[j]};
    if (block[0].identity()) {
      ++j;
      continue;
    }
    int m = 1;
    for (; m < kBlock && j + m < n; ++m) {
      const int row = j + m;
      rotateRow(m, G.at(row, j), G.colStep, w[row], block);
      double* gd = G.at(row, row);
      *gd = makeRotation(*gd, w[row], c[row], s[row]);
      block[m] = {c[row], s[row]};
    }
    applyRotations(m, G.at(j + m, j), G.rowStep, G.colStep, w + j + m,
                   n - j - m, block);
    j += m;
  }

  if (d == 0)
    return 0;
  // The same rotations on the pairs (Z(r, j), z_r) carry the solutions.
  copyIn(w, dep->z, d, dep->zStep);
  j = 0;
  while (j < n && Rot{c[j], s[j]}.identity())
    ++j;
  for (; j < n; j += kBlock) {
    const int m = std::min(kBlock, n - j);
    for (int q = 0; q < m; ++q)
      block[q] = {c[j + q], s[j + q]};
    applyRotations(m, dep->mat + Index(j) * dep->ld, 1, dep->ld, w, d, block);
  }
  return 0;
}

int CholRk1::downdate(const Factor& f, const double* x, int xStep,
                      bool isSolved, double* c, double* s,
                      std::vector<int>& flipped, double* wk,
                      const Dependents* dep)
{
  const int n = f.n;
  const int d = dependentRows(dep);
  if (!inputsFinite(x, n, xStep, dep))
    return 1;

  const LowerView G(f);
  double* w = wk;
  copyIn(w, x, n, xStep);
  if (!isSolved) {
    if (f.upper)
      cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, n, f.a,
                  f.ld, w, 1);
    else
      TriangularSolve::lower(f.a, n, f.ld, false, w);
  }

  // The leading zeros of w (those of x, once solved) add nothing to the
  // sums below and give identity rotations: the sums start after them, with
  // the same values, and their rotations are set as such.
  int lead = 0;
  while (lead < n && w[lead] == 0.0)
    ++lead;

  // A − x_o x_o' is positive definite iff 1 − w'w > 0; a NaN fails too.
  double ww = 0.0;
  for (int i = lead; i < n; ++i)
    ww += w[i] * w[i];
  const double t = 1.0 - ww;
  if (!(t > 0.0)) {
    std::fill(c, c + n, 0.0);
    std::fill(s, s + n, 0.0);
    return 1;
  }

  // Rotations that fold w into rho from the last index down, rho :=
  // hypot(rho, w_i) from sqrt(t): rho_i = sqrt(t + sum_{k>=i} w_k^2), so
  // c_i = rho_{i+1}/rho_i, s_i = w_i/rho_i, and every c_i is positive. The
  // running sum of squares stands for the recurrence's chain of square
  // roots, which bounds the time at order 1000 (about a fifth of a
  // downdate); the sum is the more accurate of the two. No square can
  // overflow (|w_k| < 1 as w'w < 1), and one that underflows is far below
  // the rounding of the sum, which is at least t >= 2^-53. A zero w_i
  // gives the identity exactly, as the leading zeros of w must.
  double sum = t;
  for (int i = n - 1; i >= lead; --i) {
    sum += w[i] * w[i];
    c[i] = sum; // rho_i^2 until the rotations are formed
  }
  formDowndateRotations(n - lead, w + lead, std::sqrt(t), c + lead, s + lead);
  std::fill(c, c + lead, 1.0);
  std::fill(s, s + lead, 0.0);

  // Rotation i meets w_i = 0, so the new diagonal element is c_i G(i, i):
  // the indices to flip are known before the factor is written, and the
  // list is built here, where failing to allocate still changes nothing.
  std::vector<int> flips;
  for (int i = 0; i < n; ++i)
    if (c[i] * *G.at(i, i) < 0.0)
      flips.push_back(i);

  // The dependents divide by c_i, which is tiny when A − x_o x_o' is near
  // singular: unless a bound shows them finite, they are tried first, so
  // that a failure changes nothing.
  if (d > 0 && !dependentsSurelyFinite(*dep, n, lead, c, s) &&
      !downdateDependents(*dep, n, c, s, flips, wk, false))
    return 1;

  // Rotation i acts on the pairs (w_k, G(k, i)), k >= i, by w := c w + s G,
  // G := c G − s w, i.e. on (G(k, i), w_k) with the sine negated. Row k meets
  // the rotations from index k down, with w_k = 0 before the first; rows
  // are independent, so a block of rotations i, i−1, ... takes the rows
  // from i down in one pass and its own rows one by one. The result: the
  // new factor in G, x_o' in w.
  std::fill(w, w + n, 0.0);
  Rot block[kBlock];
  int i = n - 1;
  while (i >= 0) {
    if (Rot{c[i], s[i]}.identity()) { // every leading zero of w
      --i;
      continue;
    }
    const int m = std::min(kBlock, i + 1);
    for (int q = 0; q < m; ++q)
      block[q] = {c[i - q], -s[i - q]};
    applyRotations(m, G.at(i, i), G.rowStep, -G.colStep, w + i, n - i, block);
    for (int q = 1; q < m; ++q)
      rotateRow(m - q, G.at(i - q, i - q), -G.colStep, w[i - q], block + q);
    i -= m;
  }
  for (int k : flips)
    for (int r = k; r < n; ++r)
      *G.at(r, k) = -*G.at(r, k);

  if (d > 0)
    downdateDependents(*dep, n, c, s, flips, w, true);
  flipped.swap(flips);
  return 0;
}
