#include "matrix/LowRankChol.h"

#include <algorithm>

namespace {

using Index = LowRankChol::Index;

// The coefficients of unit factor i: β at rows 0 .., p_r at row m−2+r.
ProductFactor::Coeffs factor(const double* r, Index ld, int m, int i)
{
  const double* col = r + i * ld;
  return {col + (m - 2), col, m};
}

ProductFactor::Coeffs factor(const LowRankChol::Repr& R, int i)
{
  return factor(R.r, R.ld, R.m, i);
}

// Every vector of x divided by δ element by element.
void divideRows(const double* delta, int m, const ProductFactor::Lines& x)
{
  for (int r = 0; r < m; ++r) {
    double* row = x.x + r * x.rStep;
    for (int k = 0; k < x.count; ++k)
      row[k * x.kStep] /= delta[r];
  }
}

// A single vector meets the unit factors one after the other, and each
// factor is a recurrence along the vector whose running sum waits two
// multiply-adds per element. kChains factors therefore run as a wavefront:
// factor t works on element j + 1 while factor t − 1 works on element j + 2,
// so that their recurrences overlap. Each element sees the same operations in
// the same order as factor by factor. Measured with bench/lowrank_bench at
// (m, n) = (2000, 20): 275 µs factor by factor, 52-80 µs with 4 factors in
// wavefront, 42-55 µs with 8 (bench/README.md).
constexpr int kChains = 8;

// q factors in wavefront on x (element r at x[r*xStep]): for factor t and
// j = 0 .. m−2, x_{j+1} −= b_t[j] Σ_{i<=j} a_t[i] x_i with the x_i as factor t
// left them. Coefficient j of factor t is at a[t][j*cStep], b[t][j*cStep].
template <int q>
void wavefront(const double* const* a, const double* const* b, Index cStep,
               double* x, Index xStep, int m)
{
  double acc[q], prev[q];
  for (int t = 0; t < q; ++t) {
    acc[t] = 0.0;
    prev[t] = x[0]; // element 0 is no factor's to change
  }
  // Factor t at step s works on element j + 1, j = s − t.
  auto work = [&](int s, int t) {
    const Index j = s - t;
    acc[t] += a[t][j * cStep] * prev[t];
    double* xr = x + (j + 1) * xStep;
    const double v = *xr - b[t][j * cStep] * acc[t];
    *xr = v;
    prev[t] = v;
  };
  const int last = m - 2;
  // Steps where only some factors have an element: the ramps.
  auto ramp = [&](int from, int to) {
    for (int s = from; s <= to; ++s)
      for (int t = std::max(0, s - last); t <= std::min(q - 1, s); ++t)
        work(s, t);
  };
  ramp(0, std::min(q - 2, last + q - 1));
  // All q factors at work; the fixed trip count keeps acc and prev in
  // registers.
  for (int s = q - 1; s <= last; ++s)
    for (int t = 0; t < q; ++t)
      work(s, t);
  ramp(std::max(last + 1, q - 1), last + q - 1);
}

// Factors first, first + step, ... (count of them, at most kChains) on the
// single vector x, forward (L_i⁻¹) or transposed (L_i'⁻¹, walking x from
// its end).
void chainBlock(const LowRankChol::Repr& R, int first, int step, int count,
                bool transposed, double* x, Index xStep)
{
  const double* a[kChains];
  const double* b[kChains];
  const int m = R.m;
  for (int t = 0; t < count; ++t) {
    const double* col = R.r + Index(first + t * step) * R.ld;
    const double* beta = col;
    const double* p = col + (m - 2);
    // Forward: a = β_j, b = p_{j+1}. Transposed, with the vector reversed:
    // a = p_{m−1−j}, b = β_{m−2−j}.
    a[t] = transposed ? p + (m - 1) : beta;
    b[t] = transposed ? beta + (m - 2) : p + 1;
  }
  const Index cStep = transposed ? -1 : 1;
  double* x0 = transposed ? x + Index(m - 1) * xStep : x;
  const Index s = transposed ? -xStep : xStep;
  switch (count) {
  case 1: return wavefront<1>(a, b, cStep, x0, s, m);
  case 2: return wavefront<2>(a, b, cStep, x0, s, m);
  case 3: return wavefront<3>(a, b, cStep, x0, s, m);
  case 4: return wavefront<4>(a, b, cStep, x0, s, m);
  case 5: return wavefront<5>(a, b, cStep, x0, s, m);
  case 6: return wavefront<6>(a, b, cStep, x0, s, m);
  case 7: return wavefront<7>(a, b, cStep, x0, s, m);
  case 8: return wavefront<8>(a, b, cStep, x0, s, m);
  default: return;
  }
}

// Every factor on the single vector x, in the order of the solve.
void chainAll(const LowRankChol::Repr& R, bool transposed, double* x,
              Index xStep)
{
  static_assert(kChains == 8, "one case per block size");
  for (int done = 0; done < R.n; done += kChains) {
    const int count = std::min(kChains, R.n - done);
    if (transposed)
      chainBlock(R, R.n - 1 - done, -1, count, true, x, xStep);
    else
      chainBlock(R, done, 1, count, false, x, xStep);
  }
}

// The minus-sign update of column z (p of factor i) in α: true while every
// new diagonal element is positive.
bool minusColumn(double* d, const double* z, double* beta, int m)
{
  double alpha = -1.0;
  for (int k = 0; k < m - 1; ++k) {
    const double zk = z[k];
    const double g = alpha * zk;
    d[k] += zk * g;
    if (!(d[k] > 0.0))
      return false;
    // beta[k] may be z[k] itself (k = m − 2): z[k] has been read.
    beta[k] = g / d[k];
    alpha -= g * (g / d[k]);
  }
  const double zl = z[m - 1];
  d[m - 1] += zl * (zl * alpha);
  return d[m - 1] > 0.0;
}

} // namespace

int LowRankChol::build(const double* v, Index ldV, int m, int n, double* d,
                       double* r, Index ld, bool minus)
{
  // Rows m−2 .. 2m−3 of column i start as column i of V: p⁽ⁱ⁾ before any
  // factor is applied. Row m−2 then receives β⁽ⁱ⁾_{m−2} in place of p_0.
  for (int i = 0; i < n; ++i)
    std::copy(v + i * ldV, v + i * ldV + m, r + i * ld + (m - 2));
  for (int i = 0; i < n; ++i) {
    double* col = r + i * ld;
    double* z = col + (m - 2);
    if (minus) {
      if (!minusColumn(d, z, col, m))
        return 1;
    } else {
      ProductFactor::rankOneDiagonal(d, 1, d, 1, z, m, 1.0, col, std::nullopt);
    }
    // The later columns of V, so far transformed by L_1 .. L_{i−1}, are
    // transformed by L_i too: p⁽ʲ⁾ = (L_1 ··· L_{j−1})⁻¹ v_j.
    const ProductFactor::Coeffs f = factor(r, ld, m, i);
    for (int j = i + 1; j < n; ++j) {
      double w;
      ProductFactor::solve(f, Lines{r + j * ld + (m - 2), 1, 1, 0}, &w);
    }
  }
  return 0;
}

void LowRankChol::solve(const Repr& R, const double* delta, const Lines& x,
                        double* w)
{
  // L⁻¹ = Δ⁻¹ L_n⁻¹ ··· L_1⁻¹
  if (x.count == 1 && R.m >= 2)
    chainAll(R, false, x.x, x.rStep);
  else
    for (int i = 0; i < R.n; ++i)
      ProductFactor::solve(factor(R, i), x, w);
  divideRows(delta, R.m, x);
}

void LowRankChol::solveTransposed(const Repr& R, const double* delta,
                                  const Lines& x, double* w)
{
  // L'⁻¹ = L_1'⁻¹ ··· L_n'⁻¹ Δ⁻¹
  divideRows(delta, R.m, x);
  if (x.count == 1 && R.m >= 2)
    chainAll(R, true, x.x, x.rStep);
  else
    for (int i = R.n - 1; i >= 0; --i)
      ProductFactor::solveTransposed(factor(R, i), x, w);
}

void LowRankChol::combine(const Repr& R, const double* delta, double* f,
                          Index ldF, double* dg, double* u)
{
  const ProductFactor::Diagonal diag{dg, 1};
  for (int i = 0; i < R.n; ++i)
    ProductFactor::mulRight(factor(R, i), f, ldF, R.m, &diag, u);
  // ·Δ scales column j, its diagonal element (kept in dg) included.
  for (int j = 0; j < R.m; ++j) {
    double* col = f + j * ldF;
    for (int l = j + 1; l < R.m; ++l)
      col[l] *= delta[j];
    dg[j] *= delta[j];
  }
}
