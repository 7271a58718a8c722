#ifndef CORVASH_MATRIX_LOWRANKCHOL_H
#define CORVASH_MATRIX_LOWRANKCHOL_H

#include "matrix/ProductFactor.h"

// Low-rank Cholesky representations, on raw column-major storage; the
// worker behind the StMatrix members. Kernels: they check nothing and never
// throw.
//
// For A = diag(d) ± V V' (V of m rows and n columns, d > 0) the
// representation (R, δ) holds the factor
//
//   L = L_1 L_2 ··· L_n Δ,   Δ = diag(δ),   A = L L',
//
// where each L_i is a unit factor of product form (ProductFactor.h) whose
// coefficients are column i of R, (2m − 2) rows: β⁽ⁱ⁾_0 .. β⁽ⁱ⁾_{m−2} in
// rows 0 .. m−2, p⁽ⁱ⁾_1 .. p⁽ⁱ⁾_{m−1} in rows m−1 .. 2m−3. Column i of R
// starts at r + i*ld. Storage and every solve cost O(m·n) per vector,
// instead of the O(m²) of an explicit triangle.
class LowRankChol
{
public:
  using Index = ProductFactor::Index;
  using Lines = ProductFactor::Lines;

  struct Repr
  {
    const double* r;
    Index ld;
    int m; // order of L
    int n; // number of unit factors
  };

  // Builds (R, δ) for diag(d) + V V' (minus false) or diag(d) − V V'
  // (minus true), m >= 2. V: column j at v + j*ldV. d: m contiguous
  // positive values, δ² on return (the member takes the roots). r:
  // (2m−2) x n with leading dimension ld, written whole. The plus sign
  // uses the recurrence in t = 1/α of ProductFactor::rankOneDiagonal, the
  // minus sign the same update written in α (α := −1; per element
  // g := α z, d_k += z g, β_k := g/d_k, α −= g²/d_k). Returns 1 when, for
  // the minus sign, a new diagonal element is not positive (or not a
  // number): A is not positive definite, and d and r are then partly
  // written. Otherwise 0.
  static int build(const double* v, Index ldV, int m, int n, double* d,
                   double* r, Index ld, bool minus);

  // Every vector x of the block becomes L⁻¹x, resp. L'⁻¹x. delta: m
  // contiguous values. w: scratch of x.count elements.
  static void solve(const Repr& R, const double* delta, const Lines& x,
                    double* w);
  static void solveTransposed(const Repr& R, const double* delta,
                              const Lines& x, double* w);

  // F := F_d·L_1 ··· L_n·Δ for the lower triangular F_d of order m that
  // holds F's strict lower part (column j at f + j*ldF) and the diagonal
  // dg (m contiguous values). The product is lower triangular: its strict
  // lower part is written into F, its diagonal dg·δ into dg; F's stored
  // diagonal and upper triangle are neither read nor written. O(m²n).
  // u: scratch of m elements.
  static void combine(const Repr& R, const double* delta, double* f, Index ldF,
                      double* dg, double* u);
};

#endif
