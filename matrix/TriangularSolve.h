#ifndef CORVASH_MATRIX_TRIANGULARSOLVE_H
#define CORVASH_MATRIX_TRIANGULARSOLVE_H

// Triangular solve of one right-hand side on raw column-major storage, the
// kernel behind StMatrix::backsubst for a lower factor: x := L⁻¹x.
//
// L is lower triangular of order n, element (i, j) at a[i + j*ld] with
// ld >= n; only the triangle with the diagonal (without it, for a unit
// diagonal, taken as ones) is read. x holds n contiguous values and must
// not overlap L. The result is that of forward substitution by columns,
// x_j := x_j / L(j, j), then x_i −= L(i, j) x_j for i > j, with each x_i
// receiving its terms in ascending j: the same to the bit on every
// vectorised kernel (matrix/VectorKernel.h) and on the portable one. A zero
// or non-finite diagonal element gives infinities or NaNs, as BLAS's dtrsv
// does; nothing is checked.
class TriangularSolve
{
public:
  static void lower(const double* a, int n, int ld, bool unitDiagonal,
                    double* x);
};

#endif
