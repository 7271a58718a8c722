#include "engine/MaskEPPrior.h"

#include "matrix/MatStrct.h"
#include "support/Range.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <memory>

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteObsLength{SrcName::MaskEPPrior, 36};
constexpr ThrowSite siteRowIndex{SrcName::MaskEPPrior, 48};
constexpr ThrowSite siteColIndex{SrcName::MaskEPPrior, 55};
constexpr ThrowSite siteMultTVec{SrcName::MaskEPPrior, 68};
constexpr ThrowSite siteMultTMat{SrcName::MaskEPPrior, 74};
constexpr ThrowSite siteMultVec{SrcName::MaskEPPrior, 80};
constexpr ThrowSite siteMultMat{SrcName::MaskEPPrior, 86};
constexpr ThrowSite siteOuterDiag{SrcName::MaskEPPrior, 92};

} // namespace

MaskEPPrior::MaskEPPrior(const StMatrix& X, const StVector& u, double sigsq,
                         bool transp)
  : transp(transp), sigSq(sigsq <= 0.0 ? -1.0 : sigsq)
{
  if (u.n != (transp ? X.cols : X.rows))
    CORVASH_THROW_AT(WrongDimensionException, "", siteObsLength);
  xMat.reassign(X, RangeFull::defR, RangeFull::defR);
  xMat.strctPatt = MatStrct::normal;
  vVec.reassign(u, RangeFull::defR);
  update();
}

void MaskEPPrior::update()
{
  xMat.mulVec(bVec, vVec, !transp, 1.0, 0.0);
}

int MaskEPPrior::rows() const
{
  return transp ? xMat.cols : xMat.rows;
}

int MaskEPPrior::cols() const
{
  return transp ? xMat.rows : xMat.cols;
}

double MaskEPPrior::getSigSq() const
{
  return sigSq;
}

const StVector& MaskEPPrior::getBVec() const
{
  return bVec;
}

void MaskEPPrior::getVVec(StVector& v, bool add) const
{
  if (add)
    v.addprod(1.0, vVec);
  else
    v.assignInt(vVec);
}

// Row i of X is row i of the viewed matrix, or its column i with transp.
// A line view of a matrix has no root of its own, so the matrix view is
// checked here: a stale one would hand out the caller's old elements.
void MaskEPPrior::copyLine(int i, bool asRow, StVector& v) const
{
  xMat.checkTS(CORVASH_HERE(SrcName::MaskEPPrior));
  const std::unique_ptr<BaseVector<double>> line(
    asRow != transp ? xMat.subrvalInt(i, RangeFull::defR)
                    : xMat.subrvalInt(RangeFull::defR, i));
  v.assignInt(*line);
}

void MaskEPPrior::getRow(int i, StVector& v) const
{
  if (i < 0 || i >= rows())
    CORVASH_THROW_AT(OutOfRangeException, "", siteRowIndex);
  copyLine(i, true, v);
}

void MaskEPPrior::getCol(int j, StVector& v) const
{
  if (j < 0 || j >= cols())
    CORVASH_THROW_AT(OutOfRangeException, "", siteColIndex);
  copyLine(j, false, v);
}

// A ends with pattern normal in both forms: it holds all of X.
void MaskEPPrior::getXMat(StMatrix& A) const
{
  if (transp)
    A.trans(xMat);
  else
    A.assignInt(xMat, MatStrct::normal);
  A.strctPatt = MatStrct::normal;
}

void MaskEPPrior::multT(const StVector& v, StVector& w) const
{
  if (v.n != rows())
    CORVASH_THROW_AT(WrongDimensionException, "", siteMultTVec);
  xMat.mulVec(w, v, !transp, 1.0, 0.0);
}

void MaskEPPrior::multT(const StMatrix& B, StMatrix& P) const
{
  if (B.rows != rows())
    CORVASH_THROW_AT(WrongDimensionException, "", siteMultTMat);
  P.mul(xMat, !transp, B, false, 1.0, 0.0);
}

void MaskEPPrior::mult(const StVector& v, StVector& w) const
{
  if (v.n != cols())
    CORVASH_THROW_AT(WrongDimensionException, "", siteMultVec);
  xMat.mulVec(w, v, transp, 1.0, 0.0);
}

void MaskEPPrior::mult(const StMatrix& B, StMatrix& P) const
{
  if (B.rows != cols())
    CORVASH_THROW_AT(WrongDimensionException, "", siteMultMat);
  P.mul(xMat, transp, B, false, 1.0, 0.0);
}

// The products fill one triangle; the mirror makes P full and normal.
void MaskEPPrior::outerProd(const StVector& d, StMatrix& P) const
{
  if (d.n != cols())
    CORVASH_THROW_AT(WrongDimensionException, "", siteOuterDiag);
  P.symMulDiag(xMat, transp, d, 1.0, 0.0);
  P.makeSymmAuto();
}

void MaskEPPrior::outerTProd(StMatrix& P) const
{
  P.symMul(xMat, !transp, 1.0, 0.0);
  P.makeSymmAuto();
}
