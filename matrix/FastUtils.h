#ifndef CORVASH_MATRIX_FASTUTILS_H
#define CORVASH_MATRIX_FASTUTILS_H

template <class T>
class BaseLinMat;
template <class T>
class BaseLinVec;

// Numeric kernels over runs of doubles, beneath the arithmetic of the numeric
// vector and the structured matrix.
//
// Operand convention (that of BLAS, not that of the container kernels):
// every operand is a pointer, a stride and an optional position list; the
// count n is common to all operands of a call.
//  - With a position list p, element i is ptr[p[i]]; the stride is not read.
//  - Without one and stride >= 1, element i is ptr[i * stride].
//  - Without one and stride < 1, ptr is the LOWEST address of the run and
//    element 0 lies at the far end: element i is ptr + (n-1-i) * |stride|.
//    Stride 0 therefore repeats ptr[0] n times.
// A container holding a negative-step view by its element 0 must pass the
// address of its last element.
//
// The kernels trust their arguments: nothing is checked, nothing is thrown,
// nothing is allocated. n <= 0 does nothing (reductions return 0.0).
// Reductions of the own loops add their terms in element order into one
// running sum starting from 0.0; BLAS-backed ones follow the BLAS library.
//
// Aliasing: the destination y may be the same array as an input addressed in
// exactly the same way (same pointer and stride, or same list); element i is
// written after the inputs of element i have been read. Any other overlap of
// the destination with an input gives wrong values without notice.
//
// Kernels with a "stride-only" overload: the full form with both lists null
// computes the same as the stride-only form.
class FastUtils
{
public:
  // sum x_i * y_i (cblas_ddot without lists)
  static double inner(const double* x, const double* y, int n, int incx,
                      int incy, const int* ix, const int* iy);
  // sum x_i * x_i (cblas_ddot without list)
  static double inner(const double* x, int n, int incx, const int* ix);

  // sum (x_i * w_i) * y_i
  static double mahal(const double* x, const double* y, const double* w, int n,
                      int incx, int incy, int incw, const int* ix,
                      const int* iy, const int* iw);
  // sum (x_i * x_i) * w_i
  static double mahal(const double* x, const double* w, int n, int incx,
                      int incw, const int* ix, const int* iw);
  static double mahal(const double* x, const double* w, int n, int incx,
                      int incw);

  // y_i := y_i + a * x_i (cblas_daxpy without lists)
  static void addsmul(double* y, const double* x, double a, int n, int incy,
                      int incx, const int* iy, const int* ix);
  // y_i := x_i + a * z_i
  static void addsmul(double* y, const double* x, const double* z, double a,
                      int n, int incy, int incx, int incz, const int* iy,
                      const int* ix, const int* iz);

  // y_i := y_i + a / x_i
  static void addinv(double* y, const double* x, double a, int n, int incy,
                     int incx, const int* iy, const int* ix);
  static void addinv(double* y, const double* x, double a, int n, int incy,
                     int incx);
  // y_i := x_i + a / z_i
  static void addinv(double* y, const double* x, const double* z, double a,
                     int n, int incy, int incx, int incz, const int* iy,
                     const int* ix, const int* iz);

  // y_i := a * x_i
  static void smul(double* y, const double* x, double a, int n, int incy,
                   int incx, const int* iy, const int* ix);
  static void smul(double* y, const double* x, double a, int n, int incy,
                   int incx);

  // y_i := a + x_i
  static void addscal(double* y, const double* x, double a, int n, int incy,
                      int incx, const int* iy, const int* ix);
  static void addscal(double* y, const double* x, double a, int n, int incy,
                      int incx);
  // y_i := a + y_i
  static void addscal(double* y, double a, int n, int incy, const int* iy);

  // y_i := z_i * x_i
  static void prod(double* y, const double* x, const double* z, int n,
                   int incy, int incx, int incz, const int* iy, const int* ix,
                   const int* iz);
  // y_i := x_i * y_i
  static void prod(double* y, const double* x, int n, int incy, int incx,
                   const int* iy, const int* ix);
  static void prod(double* y, const double* x, int n, int incy, int incx);

  // y_i := x_i / z_i
  static void div(double* y, const double* x, const double* z, int n, int incy,
                  int incx, int incz, const int* iy, const int* ix,
                  const int* iz);
  // y_i := y_i / x_i
  static void div(double* y, const double* x, int n, int incy, int incx,
                  const int* iy, const int* ix);
  static void div(double* y, const double* x, int n, int incy, int incx);

  // y_i := y_i + (a * x_i) * z_i   (note: n before a)
  static void addprod(double* y, const double* x, const double* z, int n,
                      double a, int incy, int incx, int incz, const int* iy,
                      const int* ix, const int* iz);
  // y_i := y_i + a * x_i * x_i
  static void addprod(double* y, const double* x, int n, double a, int incy,
                      int incx, const int* iy, const int* ix);

  // y_i := y_i + (a * x_i) / z_i   (note: n before a)
  static void adddiv(double* y, const double* x, const double* z, int n,
                     double a, int incy, int incx, int incz, const int* iy,
                     const int* ix, const int* iz);

  // y_i := a / x_i
  static void inv(double* y, const double* x, double a, int n, int incy,
                  int incx, const int* iy, const int* ix);
  static void inv(double* y, const double* x, double a, int n, int incy,
                  int incx);

  // sum x_i
  static double sum(const double* x, int n, int incx, const int* ix);

  // y_i := x_0 + ... + x_i (y may be x, addressed the same way)
  static void cumulSum(double* y, const double* x, int n, int incy, int incx,
                       const int* iy, const int* ix);

  // log(sum exp(x_i)), shifted by the largest element so that nothing
  // overflows. All elements -inf gives -inf; a +inf element gives +inf; a
  // NaN element gives NaN.
  static double logsumexp(const double* x, int n, int incx, const int* ix);

  // Scaling by D = diag(d) over the region of B's pattern (B.strpatt:
  // normal all rows of column j, upper rows 0..j, lower rows j..rows-1; the
  // unit-diagonal patterns must not reach here), other elements of C left
  // alone. left: C := D*B (element (i, j) times d_i, or divided by d_i with
  // inverse); otherwise C := B*D (column j times d_j, or times 1/d_j, one
  // reciprocal per column). accumulate adds the result to C instead.
  // C has B's size and may be B itself (in-place scaling); d has B's rows
  // (left) or columns entries. Nothing is checked.
  static void mulDiag(BaseLinMat<double>& C, const BaseLinVec<double>& d,
                      const BaseLinMat<double>& B, bool inverse, bool left,
                      bool accumulate);
};

#endif
