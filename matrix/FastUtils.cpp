/*
 * Elementwise arithmetic and reductions on double arrays, plus the scaling of a matrix by a
 * diagonal, which is built on them. A kernel wraps its pointers, strides and optional position
 * lists as operands and hands them with a small lambda to apply, which drops empty runs, lets
 * dispatch choose the accessors and runs forEach once. reduce layers a running sum on apply, and
 * bySign picks one of three lambdas from the scale factor. Inner products and the two-operand
 * addsmul go to BLAS when no position list is given. Bounds, overlap and zero divisors are left to
 * the caller.
 */
#include "matrix/FastUtils.h"

#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/MatStrct.h"

#include <cblas.h>

#include <cmath>
#include <cstddef>

// Every kernel is one element function (or one term of a sum) handed to a
// common driver. The driver picks the addressing of each operand once per
// call (contiguous, strided, listed) and runs one loop without tests inside.

namespace {

// Operand as given by the caller.
template <class T>
struct Operand
{
  // Lowest address of a strided run, or the base that the entries of pos index into.
  T* p;
  int inc;
  // Null selects addressing by stride; otherwise inc is ignored.
  const int* pos;
};

Operand<double> out(double* p, int inc, const int* pos)
{
  return {p, inc, pos};
}

Operand<const double> in(const double* p, int inc, const int* pos)
{
  return {p, inc, pos};
}

// Element accessors, one per addressing mode.
template <class T>
struct Contiguous
{
  T* p;
  T& operator[](int i) const { return p[i]; }
};

template <class T>
struct Strided
{
  T* p; // element 0
  int inc;
  T& operator[](int i) const
  {
    // Widened before the product, so a large index times a large stride does not overflow int.
    return p[static_cast<std::ptrdiff_t>(i) * inc];
  }
};

template <class T>
struct Listed
{
  T* p;
  const int* pos;
  // Positions may repeat: with {2, 2} on the destination, an accumulating kernel adds both terms
  // to element 2, one after the other.
  T& operator[](int i) const { return p[pos[i]]; }
};

// The caller's pointer of a run with stride below 1 is its lowest address;
// element 0 is at the far end.
template <class T>
T* elementZero(T* p, int n, int inc)
{
  // For n = 4 and inc = -2 this is p + 6, from which index 3 steps back to p. A zero stride yields
  // p itself, so one value serves as every element.
  return inc < 1 ? p + static_cast<std::ptrdiff_t>(1 - n) * inc : p;
}

// Ends the recursion: the operands are all bound by now and run already carries their accessors.
template <class Run>
void bindEach(int, Run&& run)
{
  run();
}

// Calls run with one accessor per operand, in operand order.
template <class Run, class T, class... Rest>
void bindEach(int n, Run&& run, const Operand<T>& o, const Rest&... rest)
{
  // Each level fixes the accessor type of one operand and wraps run so that this accessor comes
  // before the later ones, which keeps the operand order. The choices multiply: three operands
  // need eight different loops.
  auto withFirst = [&](auto first) {
    bindEach(
      n, [&](auto... others) { run(first, others...); }, rest...);
  };
  if (o.pos)
    withFirst(Listed<T>{o.p, o.pos});
  else
    withFirst(Strided<T>{elementZero(o.p, n, o.inc), o.inc});
}

template <class T>
Contiguous<T> contiguous(const Operand<T>& o)
{
  return {o.p};
}

template <class Run, class... Ops>
void dispatch(int n, Run&& run, const Ops&... ops)
{
  // All-contiguous operands get a loop the compiler can vectorise.
  if (((ops.pos == nullptr && ops.inc == 1) && ...))
    run(contiguous(ops)...);
  else
    bindEach(n, run, ops...);
}

// Elements in increasing order: the n mod 4 leading ones, then groups of
// four. f receives the destination by reference and the inputs by value, so
// that an input read through the destination's own address is read first.
template <class F, class... A>
void forEach(int n, F& f, const A&... a)
{
  int i = 0;
  // For n = 10 the lead is 2: elements 0 and 1 come first, then 2 to 5 and 6 to 9. What is left
  // after the lead is a multiple of four, so i + 3 stays below n.
  for (const int lead = n % 4; i < lead; ++i)
    f(a[i]...);
  for (; i < n; i += 4) {
    f(a[i]...);
    f(a[i + 1]...);
    f(a[i + 2]...);
    f(a[i + 3]...);
  }
}

template <class F, class... Ops>
void apply(int n, F f, const Ops&... ops)
{
  // Keeps elementZero from forming an offset for an empty run; reduce then returns its initial
  // 0.0.
  if (n <= 0)
    return;
  dispatch(
    n, [&](const auto&... acc) { forEach(n, f, acc...); }, ops...);
}

// One running sum from 0.0, terms added in element order.
template <class Term, class... Ops>
double reduce(int n, Term term, const Ops&... ops)
{
  double s = 0.0;
  // apply takes its function by value, so the sum has to live here and be reached by reference.
  apply(
    n, [&s, term](auto... v) { s += term(v...); }, ops...);
  return s;
}

// Scaled forms: a = +1 and a = -1 run loops without the multiplication. They
// give exactly the value of the general formula; a NaN takes the general one.
template <class Plus, class Minus, class General, class... Ops>
void bySign(double a, int n, Plus plus, Minus minus, General general,
            const Ops&... ops)
{
  // A factor of zero also takes the general loop, so an infinity or NaN in the scaled input still
  // reaches the result.
  if (a == 1.0)
    apply(n, plus, ops...);
  else if (a == -1.0)
    apply(n, minus, ops...);
  else
    apply(n, general, ops...);
}

} // namespace

double FastUtils::inner(const double* x, const double* y, int n, int incx,
                        int incy, const int* ix, const int* iy)
{
  if (n <= 0)
    return 0.0;
  // BLAS expects the lowest address for a negative stride, just as elementZero does, so the
  // pointers pass unchanged. It may add the terms in another order than reduce, so the two paths
  // can differ in the last bits.
  if (!ix && !iy)
    return cblas_ddot(n, x, incx, y, incy);
  return reduce(
    n, [](double xv, double yv) { return xv * yv; }, in(x, incx, ix),
    in(y, incy, iy));
}

double FastUtils::inner(const double* x, int n, int incx, const int* ix)
{
  if (n <= 0)
    return 0.0;
  if (!ix)
    return cblas_ddot(n, x, incx, x, incx);
  return reduce(
    n, [](double xv) { return xv * xv; }, in(x, incx, ix));
}

double FastUtils::mahal(const double* x, const double* y, const double* w,
                        int n, int incx, int incy, int incw, const int* ix,
                        const int* iy, const int* iw)
{
  // The weight multiplies x before y does. The one-vector form below squares x first, so passing
  // the same vector as x and y here may round differently.
  return reduce(
    n, [](double xv, double yv, double wv) { return (xv * wv) * yv; },
    in(x, incx, ix), in(y, incy, iy), in(w, incw, iw));
}

double FastUtils::mahal(const double* x, const double* w, int n, int incx,
                        int incw, const int* ix, const int* iw)
{
  return reduce(
    n, [](double xv, double wv) { return (xv * xv) * wv; }, in(x, incx, ix),
    in(w, incw, iw));
}

double FastUtils::mahal(const double* x, const double* w, int n, int incx,
                        int incw)
{
  return mahal(x, w, n, incx, incw, nullptr, nullptr);
}

void FastUtils::addsmul(double* y, const double* x, double a, int n, int incy,
                        int incx, const int* iy, const int* ix)
{
  if (n <= 0)
    return;
  // A list on either operand rules out BLAS, which knows only strides.
  if (!iy && !ix) {
    cblas_daxpy(n, a, x, incx, y, incy);
    return;
  }
  bySign(
    a, n, [](double& yv, double xv) { yv = yv + xv; },
    [](double& yv, double xv) { yv = yv - xv; },
    [a](double& yv, double xv) { yv = yv + a * xv; }, out(y, incy, iy),
    in(x, incx, ix));
}

void FastUtils::addsmul(double* y, const double* x, const double* z, double a,
                        int n, int incy, int incx, int incz, const int* iy,
                        const int* ix, const int* iz)
{
  // y is overwritten with x + a z, not added to; its old content matters only where x or z shares
  // its storage.
  bySign(
    a, n, [](double& yv, double xv, double zv) { yv = xv + zv; },
    [](double& yv, double xv, double zv) { yv = xv - zv; },
    [a](double& yv, double xv, double zv) { yv = xv + a * zv; },
    out(y, incy, iy), in(x, incx, ix), in(z, incz, iz));
}

void FastUtils::addinv(double* y, const double* x, double a, int n, int incy,
                       int incx, const int* iy, const int* ix)
{
  // A zero in x is not tested for: the division gives an infinity, or NaN when a is zero as well.
  apply(
    n, [a](double& yv, double xv) { yv = yv + a / xv; }, out(y, incy, iy),
    in(x, incx, ix));
}

void FastUtils::addinv(double* y, const double* x, double a, int n, int incy,
                       int incx)
{
  addinv(y, x, a, n, incy, incx, nullptr, nullptr);
}

void FastUtils::addinv(double* y, const double* x, const double* z, double a,
                       int n, int incy, int incx, int incz, const int* iy,
                       const int* ix, const int* iz)
{
  apply(
    n, [a](double& yv, double xv, double zv) { yv = xv + a / zv; },
    out(y, incy, iy), in(x, incx, ix), in(z, incz, iz));
}

void FastUtils::smul(double* y, const double* x, double a, int n, int incy,
                     int incx, const int* iy, const int* ix)
{
  // y may be x itself to scale in place, as the lambda receives the input by value before it
  // assigns y.
  apply(
    n, [a](double& yv, double xv) { yv = a * xv; }, out(y, incy, iy),
    in(x, incx, ix));
}

void FastUtils::smul(double* y, const double* x, double a, int n, int incy,
                     int incx)
{
  smul(y, x, a, n, incy, incx, nullptr, nullptr);
}

void FastUtils::addscal(double* y, const double* x, double a, int n, int incy,
                        int incx, const int* iy, const int* ix)
{
  apply(
    n, [a](double& yv, double xv) { yv = a + xv; }, out(y, incy, iy),
    in(x, incx, ix));
}

void FastUtils::addscal(double* y, const double* x, double a, int n, int incy,
                        int incx)
{
  addscal(y, x, a, n, incy, incx, nullptr, nullptr);
}

void FastUtils::addscal(double* y, double a, int n, int incy, const int* iy)
{
  apply(
    n, [a](double& yv) { yv = a + yv; }, out(y, incy, iy));
}

void FastUtils::prod(double* y, const double* x, const double* z, int n,
                     int incy, int incx, int incz, const int* iy,
                     const int* ix, const int* iz)
{
  apply(
    n, [](double& yv, double xv, double zv) { yv = zv * xv; },
    out(y, incy, iy), in(x, incx, ix), in(z, incz, iz));
}

void FastUtils::prod(double* y, const double* x, int n, int incy, int incx,
                     const int* iy, const int* ix)
{
  // y is both a factor and the result, so it is passed once, as the destination.
  apply(
    n, [](double& yv, double xv) { yv = xv * yv; }, out(y, incy, iy),
    in(x, incx, ix));
}

void FastUtils::prod(double* y, const double* x, int n, int incy, int incx)
{
  prod(y, x, n, incy, incx, nullptr, nullptr);
}

void FastUtils::div(double* y, const double* x, const double* z, int n,
                    int incy, int incx, int incz, const int* iy, const int* ix,
                    const int* iz)
{
  apply(
    n, [](double& yv, double xv, double zv) { yv = xv / zv; },
    out(y, incy, iy), in(x, incx, ix), in(z, incz, iz));
}

void FastUtils::div(double* y, const double* x, int n, int incy, int incx,
                    const int* iy, const int* ix)
{
  // y is the dividend: y = 6 and x = 3 leave 2 in y.
  apply(
    n, [](double& yv, double xv) { yv = yv / xv; }, out(y, incy, iy),
    in(x, incx, ix));
}

void FastUtils::div(double* y, const double* x, int n, int incy, int incx)
{
  div(y, x, n, incy, incx, nullptr, nullptr);
}

void FastUtils::addprod(double* y, const double* x, const double* z, int n,
                        double a, int incy, int incx, int incz, const int* iy,
                        const int* ix, const int* iz)
{
  // The general loop forms a x before multiplying by z, while the loops for +1 and -1 form z x
  // directly.
  bySign(
    a, n, [](double& yv, double xv, double zv) { yv = yv + zv * xv; },
    [](double& yv, double xv, double zv) { yv = yv - zv * xv; },
    [a](double& yv, double xv, double zv) { yv = yv + (a * xv) * zv; },
    out(y, incy, iy), in(x, incx, ix), in(z, incz, iz));
}

void FastUtils::addprod(double* y, const double* x, int n, double a, int incy,
                        int incx, const int* iy, const int* ix)
{
  // Scaling one factor first keeps the general product in range where x * x alone would overflow:
  // x = 1e200 and a = 1e-200 add about 1e200.
  bySign(
    a, n, [](double& yv, double xv) { yv = yv + xv * xv; },
    [](double& yv, double xv) { yv = yv - xv * xv; },
    [a](double& yv, double xv) { yv = yv + xv * (a * xv); }, out(y, incy, iy),
    in(x, incx, ix));
}

void FastUtils::adddiv(double* y, const double* x, const double* z, int n,
                       double a, int incy, int incx, int incz, const int* iy,
                       const int* ix, const int* iz)
{
  // The factor a goes into the numerator, so each term has a single division.
  bySign(
    a, n, [](double& yv, double xv, double zv) { yv = yv + xv / zv; },
    [](double& yv, double xv, double zv) { yv = yv - xv / zv; },
    [a](double& yv, double xv, double zv) { yv = yv + (a * xv) / zv; },
    out(y, incy, iy), in(x, incx, ix), in(z, incz, iz));
}

void FastUtils::inv(double* y, const double* x, double a, int n, int incy,
                    int incx, const int* iy, const int* ix)
{
  apply(
    n, [a](double& yv, double xv) { yv = a / xv; }, out(y, incy, iy),
    in(x, incx, ix));
}

void FastUtils::inv(double* y, const double* x, double a, int n, int incy,
                    int incx)
{
  inv(y, x, a, n, incy, incx, nullptr, nullptr);
}

double FastUtils::sum(const double* x, int n, int incx, const int* ix)
{
  return reduce(
    n, [](double xv) { return xv; }, in(x, incx, ix));
}

void FastUtils::cumulSum(double* y, const double* x, int n, int incy, int incx,
                         const int* iy, const int* ix)
{
  // x = 1, 2, 3 gives y = 1, 3, 6. This relies on forEach going upwards; y may be x, because each
  // input is taken before its place is overwritten.
  double s = 0.0;
  apply(
    n,
    [&s](double& yv, double xv) {
      s += xv;
      yv = s;
    },
    out(y, incy, iy), in(x, incx, ix));
}

double FastUtils::logsumexp(const double* x, int n, int incx, const int* ix)
{
  // An empty run gives 0 rather than the -inf that the log of an empty sum would be, and x[ix[0]]
  // is not read.
  if (n <= 0)
    return 0.0;
  const Operand<const double> xs = in(x, incx, ix);
  // The first maximum; NaN never replaces it (it stays only as x_0).
  double m = ix ? x[ix[0]] : *elementZero(x, n, incx);
  apply(
    n,
    [&m](double xv) {
      if (xv > m)
        m = xv;
    },
    xs);
  // An infinite maximum would turn every shifted term into NaN (inf - inf):
  // unshifted, all -inf gives log(0) = -inf and any +inf gives +inf, while a
  // NaN element still yields NaN.
  const double shift = std::isfinite(m) ? m : 0.0;
  // With a finite maximum the largest term is exp(0) = 1, so the sum neither overflows nor
  // vanishes. For x = 1000, 1000 it is 2 and the result is 1000 + log 2, though exp(1000) itself
  // overflows.
  const double s = reduce(
    n, [shift](double xv) { return std::exp(xv - shift); }, xs);
  return std::log(s) + shift;
}

// Forms diag(d) B with left and B diag(d) without, dividing by d when inverse is set, and stores
// the result in C or adds it to C. Only the rows selected by B's pattern are visited; C's own
// pattern is not consulted and its entries outside those rows keep their values. Matching shapes
// are a precondition.
void FastUtils::mulDiag(BaseLinMat<double>& C, const BaseLinVec<double>& d,
                        const BaseLinMat<double>& B, bool inverse, bool left,
                        bool accumulate)
{
  const int m = B.rows;
  // The spacing is used without its sign because rep is the lowest address; the sign of step only
  // tells which end holds element 0.
  const int ds = d.step < 0 ? -d.step : d.step;
  for (int j = 0; j < B.cols; ++j) {
    // Both row bounds are inclusive. A pattern other than lower or upper is processed as full
    // columns.
    const int r0 = B.strpatt == MatStrct::lower ? j : 0;
    const int r1 = B.strpatt == MatStrct::upper ? j : m - 1;
    const int cnt = r1 - r0 + 1;
    // Reached by a lower pattern that is wider than tall: with 3 rows, column 3 has r0 = 3 and r1
    // = 2.
    if (cnt <= 0)
      continue;
    const double* b = B.buff.rep + static_cast<std::ptrdiff_t>(j) * B.ld + r0;
    double* c = C.buff.rep + static_cast<std::ptrdiff_t>(j) * C.ld + r0;
    if (left) {
      // Entries r0..r1 of d as a run of their own, by its lowest address.
      const std::ptrdiff_t off = d.step >= 1 ? r0 : d.n - 1 - r1;
      // With d.n = 5, step = -2 and rows 1 to 3, off is 1 and dr is rep + 2, where element 3 lies;
      // elementZero then adds 4 to reach element 1 at rep + 6.
      const double* dr = d.buff.rep + off * ds;
      if (!accumulate && !inverse)
        prod(c, b, dr, cnt, 1, 1, d.step, nullptr, nullptr, nullptr);
      else if (!accumulate)
        div(c, b, dr, cnt, 1, 1, d.step, nullptr, nullptr, nullptr);
      else if (!inverse)
        addprod(c, b, dr, cnt, 1.0, 1, 1, d.step, nullptr, nullptr, nullptr);
      else
        adddiv(c, b, dr, cnt, 1.0, 1, 1, d.step, nullptr, nullptr, nullptr);
    } else {
      // From the right, a whole column shares one entry of d.
      const double dj = d.buff.rep[(d.step >= 1 ? j : d.n - 1 - j) *
                                   static_cast<std::ptrdiff_t>(ds)];
      // The reciprocal is taken once per column and multiplied in, so the last bit may differ from
      // the elementwise division used on the left.
      const double s = inverse ? 1.0 / dj : dj;
      if (accumulate)
        addsmul(c, b, s, cnt, 1, 1, nullptr, nullptr);
      else
        smul(c, b, s, cnt, 1, 1);
    }
  }
}
