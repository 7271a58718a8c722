// Element-wise operations, reductions and diagonal scalings of StMatrix.
//
// The element-wise members and the reductions hand each line of their
// matrices straight to the FastUtils kernels, whatever the layout: an index
// view is addressed through its position lists, so nothing is gathered or
// allocated per line. The diagonal scalings go through the records and the
// diagonal kernel, the symmetric ones through the numeric vector's
// arithmetic on line views.
//
// Operands are bound through OperandBinder. The element-wise kernels read
// element k of every operand before they write element k of the target,
// so an operand with the target's own layout is used in place; any other
// operand that shares the target's memory is copied first, as is every
// operand of the members that accumulate over lines or resize the target.

#include "matrix/StMatrix.h"

#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/EntryChecks.h"
#include "matrix/FastUtils.h"
#include "matrix/OperandBinder.h"
#include "support/Handle.h"
#include "support/Range.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cblas.h>

#include <climits>
#include <cstddef>

namespace {

typedef BaseMatrix<double> BMat;

// A run of elements in the kernels' form (FastUtils.h): pointer and step,
// or base and position list.
struct Run
{
  double* ptr;
  int inc;
  const int* list;

  double first() const { return list != nullptr ? ptr[list[0]] : *ptr; }
};

// The lines of a matrix as kernel runs, for every layout.
class Lines
{
public:
  // withRows: row() will be asked for. A view that lists its columns then
  // needs their offsets (column position times ld) as a list of their own.
  Lines(const BMat& a, bool withRows) : a(a)
  {
    if (!withRows || a.colIndex.rep == nullptr || a.cols == 0)
      return;
    offsets.changeRep(a.cols);
    for (int j = 0; j < a.cols; ++j) {
      const long long off = static_cast<long long>(a.colIndex.rep[j]) * a.ld;
      if (off > INT_MAX)
        throw WrongDimensionException("", CORVASH_HERE(SrcName::StMatrix));
      offsets.rep[j] = static_cast<int>(off);
    }
  }

  // Rows first, first + 1, ... of column j.
  Run column(int j, int first) const
  {
    const std::ptrdiff_t c = a.colIndex.rep != nullptr ? a.colIndex.rep[j] : j;
    double* base = a.buff + c * a.ld;
    if (a.rowIndex.rep != nullptr)
      return {base, 1, a.rowIndex.rep + first};
    return {base + first, 1, nullptr};
  }

  // Columns first, first + 1, ... of row i.
  Run row(int i, int first) const
  {
    double* base =
      a.buff + (a.rowIndex.rep != nullptr ? a.rowIndex.rep[i] : i);
    if (offsets.rep != nullptr)
      return {base, 1, offsets.rep + first};
    return {base + static_cast<std::ptrdiff_t>(first) * a.ld, a.ld, nullptr};
  }

  // The columns follow each other without gaps: column 0 runs on over the
  // whole matrix.
  bool flat() const { return a.isFlat(); }

private:
  const BMat& a;
  ArrayHandle<int> offsets;
};

// BaseMatrix::patternRows: the rows [first, first + count) of column j of
// an m-row matrix that a pattern covers.
typedef void (*PatternRows)(unsigned char, int, int, int*, int*);

// Calls f(count, run of each matrix) over the rows that pattern p covers
// in each column j of an m x n region, j ascending; a normal pattern over
// matrices stored without gaps is one call over all m * n elements.
template <class F, class... L>
void forRegion(PatternRows rule, unsigned char p, int m, int n, const F& f,
               const L&... lines)
{
  if (m == 0 || n == 0)
    return;
  if (p == MatStrct::normal && (lines.flat() && ...)) {
    f(m * n, lines.column(0, 0)...);
    return;
  }
  for (int j = 0; j < n; ++j) {
    int first, count;
    rule(p, j, m, &first, &count);
    if (count > 0)
      f(count, lines.column(j, first)...);
  }
}

// Calls f(k, line k) for every line of a reduction over a: its rows when
// the sums run per column (each row feeds every column's sum), else its
// columns.
template <class F>
void forLines(const BMat& a, const Lines& lines, bool perColumn, const F& f)
{
  const int count = perColumn ? a.rows : a.cols;
  for (int k = 0; k < count; ++k)
    f(k, perColumn ? lines.row(k, 0) : lines.column(k, 0));
}

#define HERE CORVASH_SITE(SrcName::StMatrix)

// Result rules of the sums of squares and products: v becomes zeros of
// the result length, or already has it when the sums accumulate.
void prepareSums(StVector& v, int len, bool accumulate)
{
  if (!accumulate)
    v.zeros(len);
  else if (v.n != len)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::StMatrix));
}

// out += the line sums of weight(k) * (line k of a)^2.
template <class W>
void addSquares(const BMat& a, BaseLinVec<double>& out, bool perColumn,
                const W& weight)
{
  const int len = out.n;
  forLines(a, Lines(a, perColumn), perColumn, [&](int k, const Run& x) {
    FastUtils::addprod(out.buff.rep, x.ptr, len, weight(k), out.step, x.inc,
                       nullptr, x.list);
  });
}

// C := [C +] D^(+-1) * B (left) or B * D^(+-1) over B's region.
void diagScaling(StMatrix& C, const StVector& d, const StMatrix& B,
                 bool inverse, bool left, bool accumulate)
{
  const unsigned char p = B.getStrctPatt();
  const unsigned char pc = C.getStrctPatt();
  requirePattern(p, PatternNeed::diagonal, "bmat.strpatt", HERE);
  if (d.n != (left ? B.rows : B.cols))
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  OperandBinder op(HERE, OperandBinder::Overlap::sameInPlace);
  op.writes(C);
  const StVector& diag = op.reads(d);
  const StMatrix& src = op.reads(B);
  if (accumulate && (C.rows != B.rows || C.cols != B.cols || pc != p))
    throw InvalidParameterException("", CORVASH_HERE(SrcName::StMatrix));
  if (!accumulate) {
    C.ensureCapacity(B.rows, B.cols, false);
    C.strctPatt = p;
  }
  if (B.rows == 0 || B.cols == 0)
    return;
  // An index view of C gets back only the region the kernel wrote.
  BaseLinMat<double>& c = op.recordWritten(C, p);
  const BaseLinMat<double>& b = op.record(src, p);
  FastUtils::mulDiag(c, op.record(diag), b, inverse, left, accumulate);
  op.commit();
}

// The stored part of line i of a triangle: row i from column i on
// (upper), or column i from row i on (lower). By symmetry both hold
// (i, i), (i, i + 1), ..., (i, n - 1) of the symmetric matrix.
Handle<StVector> storedLine(const StMatrix& a, unsigned char p, int i)
{
  const Range rest(i, -1, 1);
  BaseVector<double>* v =
    p == MatStrct::upper ? a.subrvalInt(i, rest) : a.subrvalInt(rest, i);
  // A structured matrix makes its line views numeric vectors.
  return Handle<StVector>(static_cast<StVector*>(v));
}

// The common frame of mulDiagSym and addMulDiagSym: the checks and the
// sizing of C, then line(i, c, r, e, d_i) for every line i, with c the
// stored part of C's line i (written), r the same part of A's and e the
// entries i, i + 1, ... of d.
template <class F>
void symDiagScaling(StMatrix& C, const StMatrix& A, const StVector& d,
                    double b, const F& line)
{
  const unsigned char pa = A.getStrctPatt();
  const unsigned char pc = C.getStrctPatt();
  // Line i of C is scaled before line i of A is read: an A that shares
  // C's memory is copied even with C's own layout.
  OperandBinder op(HERE);
  op.writes(C);
  const StVector& diag = op.reads(d);
  const StMatrix& src = op.reads(A);
  requirePattern(pa, PatternNeed::stored, "amat.strpatt", HERE);
  const int n = A.cols;
  // A NaN b keeps C too (and makes it NaN).
  const bool keep = b != 0.0;
  if (keep) {
    if (&C == &A)
      throw EqualArgsException("", CORVASH_HERE(SrcName::StMatrix));
    requirePattern(pc, PatternNeed::stored, "strpatt", HERE);
    if (C.cols != n)
      throw WrongDimensionException("", CORVASH_HERE(SrcName::StMatrix));
  }
  // Before anything is written: a line of C scaled by b and then left
  // half done would be lost.
  if (d.n != n)
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  if (!keep) {
    C.ensureCapacity(n, n, false);
    C.setStrctPatt(pa);
  }
  const unsigned char p = C.strctPatt;
  for (int i = 0; i < n; ++i) {
    const Handle<StVector> c = storedLine(C, p, i);
    const Handle<StVector> r = storedLine(src, pa, i);
    const Handle<StVector> e(
      static_cast<StVector*>(diag.subrvalInt(Range(i, -1, 1))));
    line(*c, *r, *e, diag[i]);
  }
}

} // namespace

// ------------------------------------------------------------- sums

void StMatrix::addsmul(const StMatrix& B, double a)
{
  const unsigned char p = getStrctPatt();
  if (p != B.getStrctPatt())
    throw WrongStatusException("strpatt", CORVASH_HERE(SrcName::StMatrix));
  if (B.rows != rows || B.cols != cols)
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  OperandBinder op(HERE, OperandBinder::Overlap::sameInPlace);
  op.writes(*this);
  const StMatrix& src = op.reads(B);
  forRegion(
    patternRows, p, rows, cols,
    [a](int cnt, const Run& y, const Run& x) {
      FastUtils::addsmul(y.ptr, x.ptr, a, cnt, y.inc, x.inc, y.list, x.list);
    },
    Lines(*this, false), Lines(src, false));
}

void StMatrix::addsmul(double a, double b)
{
  const unsigned char p = getStrctPatt();
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  const double ab = a * b;
  forRegion(
    patternRows, p, rows, cols,
    [ab](int cnt, const Run& y) {
      FastUtils::addscal(y.ptr, ab, cnt, y.inc, y.list);
    },
    Lines(*this, false));
}

// ----------------------------------------------------- scalings, products

void StMatrix::smul(double a)
{
  checkTS(CORVASH_HERE(SrcName::StMatrix));
  const unsigned char p = getStrctPatt();
  forRegion(
    patternRows, p, rows, cols,
    [a](int cnt, const Run& y) {
      if (y.list != nullptr)
        FastUtils::smul(y.ptr, y.ptr, a, cnt, 1, 1, y.list, y.list);
      else
        cblas_dscal(cnt, a, y.ptr, y.inc);
    },
    Lines(*this, false));
}

void StMatrix::smul(const StMatrix& B, double a)
{
  OperandBinder op(HERE, OperandBinder::Overlap::sameInPlace);
  op.writes(*this);
  const StMatrix& src = op.reads(B);
  const unsigned char p = B.getStrctPatt();
  ensureCapacity(B.rows, B.cols, false);
  strctPatt = p;
  forRegion(
    patternRows, p, rows, cols,
    [a](int cnt, const Run& y, const Run& x) {
      FastUtils::smul(y.ptr, x.ptr, a, cnt, y.inc, x.inc, y.list, x.list);
    },
    Lines(*this, false), Lines(src, false));
}

void StMatrix::prod(const StMatrix& A1, const StMatrix& B1)
{
  const unsigned char p = A1.getStrctPatt();
  if (p != B1.getStrctPatt())
    throw InvalidParameterException(
      "amat, bmat structure pattern must be the same",
      CORVASH_HERE(SrcName::StMatrix));
  if (A1.rows != B1.rows || A1.cols != B1.cols)
    throw DimMismatchException("amat, bmat must have same size",
                               CORVASH_HERE(SrcName::StMatrix));
  OperandBinder op(HERE, OperandBinder::Overlap::sameInPlace);
  op.writes(*this);
  const StMatrix& x = op.reads(A1);
  const StMatrix& z = op.reads(B1);
  ensureCapacity(A1.rows, A1.cols, false);
  strctPatt = p;
  forRegion(
    patternRows, p, rows, cols,
    [](int cnt, const Run& ry, const Run& rx, const Run& rz) {
      FastUtils::prod(ry.ptr, rx.ptr, rz.ptr, cnt, ry.inc, rx.inc, rz.inc,
                      ry.list, rx.list, rz.list);
    },
    Lines(*this, false), Lines(x, false), Lines(z, false));
}

void StMatrix::prod(const StMatrix& B)
{
  const unsigned char pb = B.getStrctPatt();
  const unsigned char p = getStrctPatt();
  if (p != pb)
    throw InvalidParameterException("Structure pattern must be the same",
                                    CORVASH_HERE(SrcName::StMatrix));
  if (B.rows != rows || B.cols != cols)
    throw DimMismatchException("Matrices must have same size",
                               CORVASH_HERE(SrcName::StMatrix));
  OperandBinder op(HERE, OperandBinder::Overlap::sameInPlace);
  op.writes(*this);
  const StMatrix& src = op.reads(B);
  forRegion(
    patternRows, p, rows, cols,
    [](int cnt, const Run& y, const Run& x) {
      FastUtils::prod(y.ptr, x.ptr, cnt, y.inc, x.inc, y.list, x.list);
    },
    Lines(*this, false), Lines(src, false));
}

// ------------------------------------------------------------ reductions

double StMatrix::traceProd(const StMatrix& B) const
{
  const unsigned char pb = B.getStrctPatt();
  const unsigned char p = getStrctPatt();
  if (B.rows != rows || B.cols != cols)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::StMatrix));
  requirePattern(p, PatternNeed::diagonal, "strpatt", HERE);
  requirePattern(pb, PatternNeed::diagonal, "amat.strpatt", HERE);
  if (p != pb)
    throw WrongStatusException("Structure patterns must be the same");
  requireCurrent(HERE, *this, B);
  const Lines la(*this, false), lb(B, false);
  double t = 0.0;
  const auto addInner = [&t](int cnt, const Run& x, const Run& y,
                             double factor) {
    t += factor *
         FastUtils::inner(x.ptr, y.ptr, cnt, x.inc, y.inc, x.list, y.list);
  };
  if (p == MatStrct::normal) {
    forRegion(
      patternRows, p, rows, cols,
      [&](int cnt, const Run& x, const Run& y) { addInner(cnt, x, y, 1.0); },
      la, lb);
    return t;
  }
  // Symmetric: the strict triangle stands for both halves.
  const unsigned char strict =
    p == MatStrct::upper ? MatStrct::uppNDg : MatStrct::lowNDg;
  for (int j = 0; j < cols; ++j) {
    const double diagTerm = la.column(j, j).first() * lb.column(j, j).first();
    if (p == MatStrct::lower)
      t += diagTerm;
    int first, count;
    patternRows(strict, j, rows, &first, &count);
    if (count > 0)
      addInner(count, la.column(j, first), lb.column(j, first), 2.0);
    if (p == MatStrct::upper)
      t += diagTerm;
  }
  return t;
}

void StMatrix::sum(StVector& out, bool perColumn, bool accumulate) const
{
  // The sums overwrite out before every line is read, and every line
  // feeds all of them: a matrix that shares out's memory is copied.
  OperandBinder op(HERE);
  op.writes(out);
  const StMatrix& a = op.reads(*this);
  const int len = perColumn ? cols : rows;
  if (!accumulate || out.n != len)
    out.zeros(len);
  if (len == 0)
    return;
  StVector::Operand v(out, true);
  forLines(a, Lines(a, perColumn), perColumn, [&](int, const Run& x) {
    FastUtils::addsmul(v.ptr, x.ptr, 1.0, len, v.inc, x.inc, v.list, x.list);
  });
  v.commit();
}

void StMatrix::sumSquares(StVector& v, bool perColumn, bool accumulate) const
{
  OperandBinder op(HERE);
  op.writes(v);
  const StMatrix& a = op.reads(*this);
  prepareSums(v, perColumn ? cols : rows, accumulate);
  if (cols == 0)
    return;
  addSquares(a, op.recordWritten(v), perColumn, [](int) { return 1.0; });
  op.commit();
}

void StMatrix::sumSquares(StVector& v, const StVector& w, bool perColumn,
                          bool accumulate) const
{
  // Weights among v's own elements would change while the sums run.
  OperandBinder op(HERE);
  op.writes(v);
  const StMatrix& a = op.reads(*this);
  const StVector& wt = op.reads(w);
  if (w.n != (perColumn ? rows : cols))
    throw WrongDimensionException("wvec", CORVASH_HERE(SrcName::StMatrix));
  prepareSums(v, perColumn ? cols : rows, accumulate);
  if (cols == 0)
    return;
  addSquares(a, op.recordWritten(v), perColumn,
             [&wt](int k) { return wt[k]; });
  op.commit();
}

void StMatrix::sumProd(const StMatrix& B, StVector& v, bool transB,
                       bool perColumn, bool accumulate) const
{
  OperandBinder op(HERE);
  op.writes(v);
  const StMatrix& a = op.reads(*this);
  const StMatrix& b = op.reads(B);
  const int pRows = transB ? B.cols : B.rows;
  const int pCols = transB ? B.rows : B.cols;
  if (pRows != rows || pCols != cols)
    throw DimMismatchException("", CORVASH_HERE(SrcName::StMatrix));
  prepareSums(v, perColumn ? cols : rows, accumulate);
  if (cols == 0)
    return;
  BaseLinVec<double>& out = op.recordWritten(v);
  const int len = out.n;
  // Line k of P = B' is column k of B where line k of P = B is row k.
  const bool bRows = perColumn != transB;
  const Lines lb(b, bRows);
  forLines(a, Lines(a, perColumn), perColumn, [&](int k, const Run& x) {
    const Run z = bRows ? lb.row(k, 0) : lb.column(k, 0);
    FastUtils::addprod(out.buff.rep, x.ptr, z.ptr, len, 1.0, out.step, x.inc,
                       z.inc, nullptr, x.list, z.list);
  });
  op.commit();
}

// ------------------------------------------------------ diagonal scalings

void StMatrix::mulDiag(const StVector& d, const StMatrix& B, bool inverse,
                       bool accumulate)
{
  diagScaling(*this, d, B, inverse, true, accumulate);
}

void StMatrix::mulDiag(const StMatrix& B, const StVector& d, bool inverse,
                       bool accumulate)
{
  diagScaling(*this, d, B, inverse, false, accumulate);
}

void StMatrix::mulDiagSym(const StMatrix& A, const StVector& d, double a,
                          double b)
{
  symDiagScaling(*this, A, d, b,
                 [a, b](StVector& c, const StVector& r, const StVector& e,
                        double di) {
                   if (b == 0.0) {
                     c.prod(r, e);
                     c.prod(a * di);
                   } else {
                     c.prod(b);
                     c.addsprod(c, r, e, a * di);
                   }
                 });
}

void StMatrix::addMulDiagSym(const StMatrix& A, const StVector& d, double a,
                             double b)
{
  StVector w;
  symDiagScaling(*this, A, d, b,
                 [a, b, &w](StVector& c, const StVector& r, const StVector& e,
                            double di) {
                   w.addscal(e, di);
                   w.prod(a);
                   if (b == 0.0) {
                     c.prod(r, w);
                   } else {
                     c.prod(b);
                     c.addprod(r, w);
                   }
                 });
}
