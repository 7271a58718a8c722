// Cholesky extension, the older rank-one update forms, the product-form
// L*D*L' update and the low-rank Cholesky representations of StMatrix.

#include "matrix/StMatrix.h"

#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/LowRankChol.h"
#include "matrix/OperandBinder.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

int StMatrix::cholext(const StVector&, double, bool,
                      const ArrayHandle<StMatrix*>&,
                      const ArrayHandle<StVector*>&,
                      const ArrayHandle<StMatrix*>&,
                      const ArrayHandle<StVector*>&)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

int StMatrix::cholext(const StMatrix&, const StMatrix&, bool,
                      const ArrayHandle<StMatrix*>&,
                      const ArrayHandle<StMatrix*>&,
                      const ArrayHandle<StMatrix*>&,
                      const ArrayHandle<StMatrix*>&)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

int StMatrix::cholUpdRk1_old(const StVector&, double, bool,
                             const ArrayHandle<StMatrix*>&,
                             const ArrayHandle<StMatrix*>&, StVector*,
                             ArrayHandle<double>&, ArrayHandle<double>&)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

int StMatrix::cholUpdRk1Negative_old(const StVector&, double, bool,
                                     const ArrayHandle<StMatrix*>&,
                                     const ArrayHandle<StMatrix*>&,
                                     StVector*, ArrayHandle<double>&,
                                     ArrayHandle<double>&)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholUpdExch(int, int, int, StMatrix*)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

int StMatrix::cholDecUpdateSpec(StVector&, const StVector&, double, bool,
                                bool, StVector*, StVector*, StMatrix*)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholDecUpdateSpecComplete(const ArrayHandle<double>&,
                                         const ArrayHandle<double>&)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholDecUpdateSpecDrag(StMatrix&, const ArrayHandle<double>&,
                                     const ArrayHandle<double>&, bool)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}


// ------------------------------------------------- low-rank representations

namespace {

constexpr const char* src = SrcName::StMatrix;

// Fixed throw sites of the low-rank members, and their index-view texts.
struct BuildSites
{
  ThrowSite dims;
  ThrowSite stale;
  const char* mask;
};

constexpr BuildSites lowRankSites{
  {src, 2095}, {src, 2096},
  "StMatrix::cholDecLowRank not implemented for indexed masks!"};
constexpr BuildSites lowRankMinusSites{
  {src, 2140}, {src, 2141},
  "StMatrix::cholDecLowRankMinus not implemented for indexed masks!"};
constexpr const char* notPosDef =
  "StMatrix::cholDecLowRankMinus: Matrix not pos. definite!";

struct SolveSites
{
  ThrowSite vecDims;
  ThrowSite vecStale;
  ThrowSite matDims;
  ThrowSite matStale;
  const char* mask;
};

constexpr SolveSites solveSites{
  {src, 2195}, {src, 2196}, {src, 2225}, {src, 2226},
  "StMatrix::cholLRBacksubst not implemented for indexed masks!"};
constexpr SolveSites solveTSites{
  {src, 2277}, {src, 2278}, {src, 2306}, {src, 2307},
  "StMatrix::cholLRBacksubsT not implemented for indexed masks!"};

constexpr ThrowSite combineLengths{src, 2358};
constexpr ThrowSite combineShape{src, 2360};
constexpr ThrowSite combineStale{src, 2361};
constexpr const char* combineMask =
  "StMatrix::cholLRUpdateFact not implemented for indexed masks!";

bool isIndexView(const BaseMatrix<double>& a)
{
  return a.maskStat == BaseMatrix<double>::statMaskIndex;
}

// A bound vector's elements contiguously, as the kernels take them: in
// place when they are, else a packed copy that commit() hands back to a
// written vector.
class Contiguous
{
public:
  Contiguous(const StVector& v, bool written)
  {
    v.getLinVec(rec, written, true, true);
  }
  double* data() const { return rec.buff.rep; }
  void commit() { rec.writeBack(); }

private:
  BaseLinVec<double> rec;
};

bool allFinite(const double* v, std::size_t n)
{
  return std::all_of(v, v + n, [](double e) { return std::isfinite(e); });
}

// The representation held by the bound R (no index view) of order m. Order
// 1 has no unit factor: R is empty and L = Δ.
LowRankChol::Repr representation(OperandBinder& op, const StMatrix& R, int m)
{
  if (R.rows == 0)
    return {nullptr, 0, m, 0};
  const BaseLinMat<double>& r = op.record(R, MatStrct::normal);
  return {r.buff.rep, r.ld, m, r.cols};
}

// R must hold the representation of order m: 2m − 2 rows.
bool fitsOrder(const StMatrix& R, int m) { return R.rows == 2 * m - 2; }

void buildLowRank(const StMatrix& V0, StVector& d, StMatrix& R, bool minus,
                  const BuildSites& at)
{
  const int m = V0.rows;
  if (d.n != m)
    CORVASH_THROW_AT(WrongDimensionException, "", at.dims);
  OperandBinder op(at.stale);
  op.writes(d);
  op.writes(R);
  const StMatrix& V = op.reads(V0);
  if (isIndexView(V0) || isIndexView(R))
    throw MaskObjectException(at.mask);
  // A single row has no unit factor to hold (and R no rows for it).
  if (m < 2)
    throw WrongDimensionException("V needs at least 2 rows",
                                  CORVASH_HERE(src));
  const int n = V.cols;
  const int rows = 2 * m - 2;
  if (R.isMask() && (R.rows != rows || R.cols != n))
    throw WrongDimensionException("R", CORVASH_HERE(src));

  // The recurrences divide by the diagonal and would carry a non-finite
  // value into every later element unnoticed.
  std::vector<double> dv(static_cast<std::size_t>(m));
  {
    const Contiguous in(d, false);
    std::copy(in.data(), in.data() + m, dv.begin());
  }
  for (double e : dv)
    if (!(e > 0.0 && std::isfinite(e)))
      throw InvalidParameterException("d must be positive and finite",
                                      CORVASH_HERE(src));
  const BaseLinMat<double>& vr = op.record(V, MatStrct::normal);
  for (int j = 0; j < n; ++j)
    if (!allFinite(vr.buff.rep + std::ptrdiff_t(j) * vr.ld,
                   static_cast<std::size_t>(m)))
      throw InvalidParameterException("V must be finite", CORVASH_HERE(src));

  // Built aside and committed on success: a failure leaves d and R as
  // they were, and V may share memory with either.
  std::vector<double> rv(static_cast<std::size_t>(rows) * n);
  if (LowRankChol::build(vr.buff.rep, vr.ld, m, n, dv.data(), rv.data(),
                         rows, minus) != 0)
    throw NumericalException(notPosDef);

  if (R.rows != rows || R.cols != n)
    R.ensureCapacity(rows, n, false);
  BaseLinMat<double>& rr = op.recordWritten(R, MatStrct::normal);
  for (int j = 0; j < n; ++j)
    std::copy(rv.begin() + std::ptrdiff_t(j) * rows,
              rv.begin() + std::ptrdiff_t(j + 1) * rows,
              rr.buff.rep + std::ptrdiff_t(j) * rr.ld);
  Contiguous out(d, true);
  std::copy(dv.begin(), dv.end(), out.data());
  out.commit();
  op.commit();
}

typedef void (*LowRankSolve)(const LowRankChol::Repr&, const double*,
                             const ProductFactor::Lines&, double*);

// x := L⁻¹b or L'⁻¹b (solve) for the representation R0 with δ.
void solveVector(const StMatrix& R0, const StVector& delta0,
                 const StVector& b0, StVector& x0, LowRankSolve solve,
                 const SolveSites& at)
{
  const int m = delta0.n;
  if (b0.n != m || !fitsOrder(R0, m))
    CORVASH_THROW_AT(WrongDimensionException, "", at.vecDims);
  OperandBinder op(at.vecStale);
  const StMatrix& R = op.reads(R0);
  const StVector& delta = op.reads(delta0);
  const StVector& b = op.reads(b0);
  if (isIndexView(R0))
    throw MaskObjectException(at.mask);
  // x takes b's length; a view cannot.
  if (x0.isMask() && x0.n != m)
    throw WrongDimensionException("x", CORVASH_HERE(src));
  StVector& x = op.writesAside(x0, false);
  x.assignInt(b);
  const LowRankChol::Repr repr = representation(op, R, m);
  const Contiguous dl(delta, false);
  Contiguous xl(x, true);
  double w;
  solve(repr, dl.data(), ProductFactor::Lines{xl.data(), 1, 1, 0}, &w);
  xl.commit();
  op.commit();
}

// X := L⁻¹B or L'⁻¹B (solve); with trans the rows of B are the
// right-hand sides: X := B L^-T, resp. B L⁻¹.
void solveMatrix(const StMatrix& R0, const StVector& delta0,
                 const StMatrix& B0, StMatrix& X, bool trans,
                 LowRankSolve solve, const SolveSites& at)
{
  const int m = delta0.n;
  if ((trans ? B0.cols : B0.rows) != m || !fitsOrder(R0, m))
    CORVASH_THROW_AT(WrongDimensionException, "", at.matDims);
  OperandBinder op(at.matStale);
  op.writes(X);
  const StMatrix& R = op.reads(R0);
  const StVector& delta = op.reads(delta0);
  const StMatrix& B = op.reads(B0);
  if (isIndexView(R0) || isIndexView(B0) || isIndexView(X))
    throw MaskObjectException(at.mask);
  // X takes B's size; a view cannot.
  if (X.isMask() && (X.rows != B.rows || X.cols != B.cols))
    throw WrongDimensionException("X", CORVASH_HERE(src));
  X.assignInt(B, MatStrct::normal);
  X.setStrctPatt(MatStrct::normal);
  BaseLinMat<double>& xr = op.recordWritten(X, MatStrct::normal);
  const LowRankChol::Repr repr = representation(op, R, m);
  const Contiguous dl(delta, false);
  const int count = trans ? xr.rows : xr.cols;
  const ProductFactor::Lines lines =
    trans ? ProductFactor::Lines{xr.buff.rep, count, xr.ld, 1}
          : ProductFactor::Lines{xr.buff.rep, count, 1, xr.ld};
  std::vector<double> w(static_cast<std::size_t>(count));
  solve(repr, dl.data(), lines, w.data());
  op.commit();
}

} // namespace

void StMatrix::cholDecLowRank(StVector& d, StMatrix& R) const
{
  buildLowRank(*this, d, R, false, lowRankSites);
}

void StMatrix::cholDecLowRankMinus(StVector& d, StMatrix& R) const
{
  buildLowRank(*this, d, R, true, lowRankMinusSites);
}

void StMatrix::cholLRBacksubst(const StVector& delta, const StVector& b,
                               StVector& x) const
{
  solveVector(*this, delta, b, x, LowRankChol::solve, solveSites);
}

void StMatrix::cholLRBacksubst(const StVector& delta, const StMatrix& B,
                               StMatrix& X, bool trans) const
{
  solveMatrix(*this, delta, B, X, trans, LowRankChol::solve, solveSites);
}

void StMatrix::cholLRBacksubsT(const StVector& delta, const StVector& b,
                               StVector& x) const
{
  solveVector(*this, delta, b, x, LowRankChol::solveTransposed, solveTSites);
}

void StMatrix::cholLRBacksubsT(const StVector& delta, const StMatrix& B,
                               StMatrix& X, bool trans) const
{
  solveMatrix(*this, delta, B, X, trans, LowRankChol::solveTransposed,
              solveTSites);
}

void StMatrix::cholLRUpdateFact(const StVector& delta0, StMatrix& F,
                                StVector& dg) const
{
  const int m = delta0.n;
  if (dg.n != m || !fitsOrder(*this, m))
    CORVASH_THROW_AT(WrongDimensionException, "", combineLengths);
  if (F.rows != m || F.cols != m)
    CORVASH_THROW_AT(WrongDimensionException, "", combineShape);
  OperandBinder op(combineStale);
  op.writes(F);
  op.writes(dg);
  const StMatrix& R = op.reads(*this);
  const StVector& delta = op.reads(delta0);
  if (isIndexView(*this) || isIndexView(F))
    throw MaskObjectException(combineMask);
  BaseLinMat<double>& fr = op.recordWritten(F, MatStrct::normal);
  const LowRankChol::Repr repr = representation(op, R, m);
  const Contiguous dl(delta, false);
  Contiguous gl(dg, true);
  std::vector<double> u(static_cast<std::size_t>(m));
  LowRankChol::combine(repr, dl.data(), fr.buff.rep, fr.ld,
                       gl.data(), u.data());
  gl.commit();
  op.commit();
}
