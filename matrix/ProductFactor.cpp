#include "matrix/ProductFactor.h"

#include <algorithm>

void ProductFactor::solve(const Coeffs& f, const Lines& x, double* w)
{
  // (L̄y)_r = y_r + p_r Σ_{k<r} β_k y_k: w carries the sum for every vector.
  std::fill(w, w + x.count, 0.0);
  for (int r = 1; r < f.m; ++r) {
    const double b = f.beta[r - 1];
    const double p = f.p[r];
    const double* prev = x.x + (r - 1) * x.rStep;
    double* cur = x.x + r * x.rStep;
    for (int k = 0; k < x.count; ++k) {
      w[k] += b * prev[k * x.kStep];
      cur[k * x.kStep] -= p * w[k];
    }
  }
}

void ProductFactor::solveTransposed(const Coeffs& f, const Lines& x, double* w)
{
  // (L̄'y)_k = y_k + β_k Σ_{r>k} p_r y_r, solved from the last element up.
  std::fill(w, w + x.count, 0.0);
  for (int r = f.m - 2; r >= 0; --r) {
    const double p = f.p[r + 1];
    const double b = f.beta[r];
    const double* next = x.x + (r + 1) * x.rStep;
    double* cur = x.x + r * x.rStep;
    for (int k = 0; k < x.count; ++k) {
      w[k] += p * next[k * x.kStep];
      cur[k * x.kStep] -= b * w[k];
    }
  }
}

void ProductFactor::mulRight(const Coeffs& f, double* a, Index ld, int rows,
                             const Diagonal* diag, double* u)
{
  // (A L̄)(l, j) = A(l, j) + β_j Σ_{i>j} A(l, i) p_i. From the last column
  // back, u_l holds that sum over the columns already passed (old values);
  // a triangular A contributes its diagonal when its own column is passed.
  std::fill(u, u + rows, 0.0);
  for (int j = f.m - 1; j >= 0; --j) {
    double* col = a + j * ld;
    const int first = diag != nullptr ? j + 1 : 0;
    const bool last = j == f.m - 1; // u is zero: β_{m−1} is not read
    const double b = last ? 0.0 : f.beta[j];
    const double p = j > 0 ? f.p[j] : 0.0; // p_0 is not read
    for (int l = first; l < rows; ++l) {
      const double old = col[l];
      if (!last)
        col[l] = old + b * u[l];
      u[l] += p * old;
    }
    if (diag != nullptr)
      u[j] = (*diag)[j] * p;
  }
}

int ProductFactor::rankOneDiagonal(const double* d, Index dStep, double* dNew,
                                   Index newStep, const double* p, int n,
                                   double t, double* beta,
                                   std::optional<double> floor)
{
  for (int j = 0; j < n; ++j) {
    const double dj = d[j * dStep];
    const double pj = p[j];
    const bool last = j == n - 1;
    const double s = last ? pj * pj + t * dj : t * dj + pj * pj;
    const double next = s / t;
    dNew[j * newStep] = next;
    if (floor && !(next >= *floor))
      return j + 1;
    if (last)
      break;
    beta[j] = pj / s;
    t = s / dj;
  }
  return 0;
}
