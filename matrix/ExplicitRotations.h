#ifndef CORVASH_MATRIX_EXPLICITROTATIONS_H
#define CORVASH_MATRIX_EXPLICITROTATIONS_H

#include <cstddef>

// Rank-one downdate L̃ L̃' = L L' + α x x', α < 0, of a lower Cholesky factor
// by rotations computed from explicit formulas (the LINPACK downdating
// scheme), with the dependents of both kinds; the worker behind
// StMatrix::cholUpdRk1Negative_old. Kernels on raw column-major storage:
// they check nothing and never throw.
//
// The factor L is lower triangular of order n, column j at l + j*ld with its
// rows contiguous; only the lower triangle with the diagonal is read and
// written. p = L⁻¹x, contiguous. c and s receive the cosines and sines,
// w is scratch: n elements for the factor, d for a dependent of d rows.
class ExplicitRotations
{
public:
  using Index = std::ptrdiff_t;

  // L becomes L̃. t := 1 + α p'p; ρ := √t, q := √(−α); for k = n−1 down to
  // 0: R := q p_k, t += R², S := √t, c_k := ρ/S, s_k := R/S, ρ := S. Then
  // for j = n−1 down to 0 the rotation (c_j, s_j) acts on the pairs
  // (w_k, L(k, j)), k >= j, w starting at zero: w_k := c w_k + s L(k, j),
  // L(k, j) := c L(k, j) − s w_k. Every c_j is positive and w_j is zero
  // when column j is reached, so a positive diagonal stays positive.
  // Returns 1, writing nothing, when 1 + α p'p is not positive (or not a
  // number): L L' + α x x' is not positive definite. Otherwise 0.
  static int downdate(double* l, Index ld, int n, const double* p,
                      double alpha, double* c, double* s, double* w);

  // First-kind dependent Z (d rows, n columns, column j at z + j*ld) with
  // Z' = L⁻¹R becomes Z' = L̃⁻¹R: for j = 0 .. n−1, column j :=
  // (column j − s_j w)/c_j, then w := c_j w − s_j·column j (w from zero).
  static void dragFirst(double* z, Index ld, int d, int n, const double* c,
                        const double* s, double* w);

  // Second-kind dependent W = P L becomes W = P L̃: for j = n−1 down to 0,
  // per row (W(r, j), w_r) := (c_j W(r, j) − s_j w_r, s_j W(r, j) +
  // c_j w_r), w from zero.
  static void dragSecond(double* a, Index ld, int d, int n, const double* c,
                         const double* s, double* w);
};

#endif
