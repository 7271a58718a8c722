#ifndef CORVASH_MATRIX_CHOLRK1_H
#define CORVASH_MATRIX_CHOLRK1_H

#include <cstddef>
#include <vector>

// Rank-one update and downdate of a triangular Cholesky factor by Givens
// rotations, on raw column-major storage; the worker behind the structured
// matrix members. The caller checks shapes and workspace length.
//
// The factor F is square of order n, element (i, j) at a[i + j*ld]; A = F F'
// for a lower factor, A = F'F for an upper one. G denotes the lower factor of
// A = G G' (F, or F'). Only the stored triangle with the diagonal is read or
// written. The diagonal comes out positive (zero for a singular factor).
//
// The rotation used at index j has the cosine c[j] and sine s[j] as BLAS's
// drotg generates them, negated as a whole when the value it produces on the
// diagonal (update) or in the running norm (downdate) is negative. Identity
// rotations (c = 1, s = 0, as for every leading zero of x) may be skipped;
// the results agree with applying them up to the sign of zero.
//
// Operands:
// - x: n values, element i at x[i*xStep] (any non-zero step). It may be the
//   very workspace wk (same address, step 1); no other overlap is allowed.
// - c, s: contiguous outputs of n elements.
// - wk: contiguous workspace of at least workLength(n, d) elements; only this
//   prefix is used and its content on return is scratch.
// - dep: dependents of the first kind, or null (see Dependents).
class CholRk1
{
public:
  struct Factor
  {
    double* a;
    int n;
    int ld;     // >= n
    bool upper; // stored triangle: upper (A = F'F) or lower (A = F F')
  };

  // A block Z of d rows and n columns standing for d right-hand sides B
  // solved with the factor, Z' = G⁻¹B: column j of Z, contiguous at
  // mat + j*ld, holds the j-th components of the solutions. After an update
  // Z' = G̃⁻¹(B + x z'), after a downdate Z' = G̃⁻¹(B − x_o z') for the
  // downdate vector x_o. z has d elements, element r at z[r*zStep];
  // it must not overlap wk. A block of 0 rows is skipped.
  struct Dependents
  {
    double* mat;
    int rows;
    int ld; // >= rows
    const double* z;
    int zStep;
  };

  // The rotation passes over contiguous rows (a lower factor and the
  // dependents) run on the vectorised kernel of VectorKernels::selected()
  // (matrix/VectorKernel.h), with the same results to the bit on each.

  // Workspace elements needed for order n and d dependent rows.
  static std::size_t workLength(int n, int d);

  // F becomes the factor of A + x x'. Result 0 on success; 1 when x or z
  // holds a value that is not finite, with nothing written.
  static int update(const Factor& f, const double* x, int xStep, double* c,
                    double* s, double* wk, const Dependents* dep);

  // F becomes the factor of A − x_o x_o', where x_o is x itself, or, with
  // isSolved, x holds G⁻¹x_o. Result 0 on success, with flipped holding the
  // ascending indices whose diagonal element came out negative and whose
  // stored part of the index (column of a lower factor, row of an upper one)
  // was negated. Result 1 when A − x_o x_o' is not positive definite or x or
  // z holds a non-finite value, or when the new dependents would not all be
  // finite (the factor is near singular): F, the dependents and flipped are
  // unchanged; for a non-finite input nothing is written at all, otherwise
  // c and s hold zeros (or the rotations) and wk holds scratch values.
  static int downdate(const Factor& f, const double* x, int xStep,
                      bool isSolved, double* c, double* s,
                      std::vector<int>& flipped, double* wk,
                      const Dependents* dep);
};

#endif
