#ifndef CORVASH_MATRIX_PRODUCTFACTOR_H
#define CORVASH_MATRIX_PRODUCTFACTOR_H

#include <cstddef>
#include <optional>

// The unit lower triangular factor of product form
//
//   L̄ = I + strict lower part of p β',   L̄(r, k) = p_r β_k for r > k,
//
// of order m, and the recurrence that makes it from a rank-one update of a
// diagonal matrix. It is the worker behind the product-form updates of
// L D L' factorisations, the low-rank Cholesky representations and the
// older product-form rank-one update of a Cholesky factor. Kernels on raw
// column-major storage; they check nothing and never throw.
//
// Only p_1 .. p_{m-1} and β_0 .. β_{m-2} enter L̄: p[0] and beta[m-1] are
// never read, so callers may keep other data there.
class ProductFactor
{
public:
  using Index = std::ptrdiff_t;

  // The coefficients of L̄: p[r] and beta[k], contiguous.
  struct Coeffs
  {
    const double* p;
    const double* beta;
    int m;
  };

  // count vectors of m elements, indexed by r along the factor: element r
  // of vector k at x[r*rStep + k*kStep]. A column block of a column-major
  // matrix has rStep 1, kStep ld; its rows (the vectors being the rows of
  // the block, r running over its columns) have rStep ld, kStep 1.
  struct Lines
  {
    double* x;
    int count;
    Index rStep;
    Index kStep;
  };

  // A diagonal: element r at v[r*step] (step 0: one value for all).
  struct Diagonal
  {
    const double* v;
    Index step;
    double operator[](int r) const { return v[r * step]; }
  };

  // Every vector x of the block becomes L̄⁻¹x (forward substitution,
  // r ascending). w: scratch of count elements.
  static void solve(const Coeffs& f, const Lines& x, double* w);
  // Every vector x of the block becomes L̄'⁻¹x (back substitution, r
  // descending). w: scratch of count elements.
  static void solveTransposed(const Coeffs& f, const Lines& x, double* w);

  // A := A·L̄ for a matrix A of m columns, column j at a + j*ld with its
  // rows contiguous. Without diag, A is a general matrix of `rows` rows.
  // With diag, A is lower triangular of order m = rows whose diagonal is
  // diag (the stored diagonal and the upper triangle are neither read nor
  // written); A·L̄ is again lower triangular with that diagonal, and only
  // its strict lower part is written. u: scratch of `rows` elements.
  static void mulRight(const Coeffs& f, double* a, Index ld, int rows,
                       const Diagonal* diag, double* u);

  // The product form of a rank-one update of a diagonal matrix D of order
  // n (Gill, Golub, Murray and Saunders, method C1):
  //
  //   D + α p p' = L̄ D̃ L̄',   t := 1/α.
  //
  // For j < n−1: s := t·D_j + p_j², D̃_j := s/t, β_j := p_j/s, t := s/D_j;
  // last D̃_{n−1} := (p_{n−1}² + t·D_{n−1})/t. d (element j at d[j*dStep])
  // is read, dNew (at dNew[j*newStep]) written; they may be one array. p
  // contiguous; β_j is written after p_j is read and p_k, k <= j, is not read
  // again, so beta may lie on p's storage when beta[j] is never p[k] for
  // k > j (beta at or before p).
  //
  // With floor, the recurrence stops at the first D̃_j below it or not a
  // number, after storing D̃_j and before storing β_j, and returns j + 1.
  // Otherwise it returns 0.
  static int rankOneDiagonal(const double* d, Index dStep, double* dNew,
                             Index newStep, const double* p, int n, double t,
                             double* beta, std::optional<double> floor);
};

#endif
