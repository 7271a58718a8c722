/*
 * Downdates a lower Cholesky factor by plane rotations and carries the same rotations over to
 * matrices that depend on it. The downdate has to run first and return 0, since it fills the c and
 * s that both drag methods read. Each method clears its scratch w itself, so nothing needs to be
 * kept in w between calls.
 */
#include "matrix/ExplicitRotations.h"

#include <algorithm>
#include <cmath>

int ExplicitRotations::downdate(double* l, Index ld, int n, const double* p,
                                double alpha, double* c, double* s, double* w)
{
  // check positive definiteness
  double pp = 0.0;
  for (int k = 0; k < n; ++k)
    pp += p[k] * p[k];
  double t = 1.0 + alpha * pp;
  if (!(t > 0.0))
    return 1;
  // the rotations, folding q p into ρ from the last index down
  double rho = std::sqrt(t);
  const double q = std::sqrt(-alpha);
  // With n = 1, L = 2, p = 0.6 and alpha = -1, t starts at 0.64 and rho at 0.8; adding r * r =
  // 0.36 gives sk = 1, c = 0.8 and s = 0.6, and L becomes 1.6.
  for (int k = n - 1; k >= 0; --k) {
    const double r = q * p[k];
    t += r * r;
    const double sk = std::sqrt(t);
    c[k] = rho / sk;
    s[k] = r / sk;
    rho = sk;
  }
  // apply them to the columns, from the last back
  std::fill(w, w + n, 0.0);
  for (int j = n - 1; j >= 0; --j) {
    double* col = l + j * ld;
    const double cj = c[j], sj = s[j];
    for (int k = j; k < n; ++k) {
      const double wk = w[k], lk = col[k];
      w[k] = cj * wk + sj * lk;
      col[k] = cj * lk - sj * wk;
    }
  }
  return 0;
}

void ExplicitRotations::dragFirst(double* z, Index ld, int d, int n,
                                  const double* c, const double* s, double* w)
{
  std::fill(w, w + d, 0.0);
  for (int j = 0; j < n; ++j) {
    double* col = z + j * ld;
    for (int r = 0; r < d; ++r) {
      const double v = (col[r] - s[j] * w[r]) / c[j];
      col[r] = v;
      // Takes the new column value v, whereas dragSecond feeds w from the old one.
      w[r] = c[j] * w[r] - s[j] * v;
    }
  }
}

void ExplicitRotations::dragSecond(double* a, Index ld, int d, int n,
                                   const double* c, const double* s, double* w)
{
  std::fill(w, w + d, 0.0);
  for (int j = n - 1; j >= 0; --j) {
    double* col = a + j * ld;
    for (int r = 0; r < d; ++r) {
      const double v = col[r], wr = w[r];
      col[r] = c[j] * v - s[j] * wr;
      w[r] = s[j] * v + c[j] * wr;
    }
  }
}
