#ifndef CORVASH_ENGINE_MASKEPPRIOR_H
#define CORVASH_ENGINE_MASKEPPRIOR_H

#include "engine/EPPrior.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"

// The likelihood term on views of the caller's design matrix and
// observations, which are never copied: the caller's X and u must outlive
// the term and keep their size and storage (a stale view fails its check).
// With transp the caller passes X' (N x M) and the term reads it
// transposed; every operation is stated for X.
//
// b = X'u is computed at construction, in storage of its own, and handed
// out by reference; it reflects later changes of the caller's data only
// after update().
class MaskEPPrior : public EPPrior
{
public:
  // u must have X's row count (with transp: the given matrix's column
  // count), else WrongDimensionException. A sigsq of 0 or less is stored
  // as -1.
  MaskEPPrior(const StMatrix& X, const StVector& u, double sigsq, bool transp);

  // Copies would be further views on the caller's data.
  MaskEPPrior(const MaskEPPrior&) = delete;
  MaskEPPrior& operator=(const MaskEPPrior&) = delete;

  // b := X'u from the present contents of the caller's data.
  void update();

  int rows() const override;
  int cols() const override;
  double getSigSq() const override;
  const StVector& getBVec() const override;
  void getVVec(StVector& v, bool add) const override;
  // i in [0, rows()), else OutOfRangeException.
  void getRow(int i, StVector& v) const override;
  // j in [0, cols()), else OutOfRangeException.
  void getCol(int j, StVector& v) const override;
  void getXMat(StMatrix& A) const override;
  // Operands of the wrong size: WrongDimensionException before anything
  // is written.
  void multT(const StVector& v, StVector& w) const override;
  void multT(const StMatrix& B, StMatrix& P) const override;
  void mult(const StVector& v, StVector& w) const override;
  void mult(const StMatrix& B, StMatrix& P) const override;
  void outerProd(const StVector& d, StMatrix& P) const override;
  void outerTProd(StMatrix& P) const override;

private:
  // v := the line of the viewed matrix that is row i (asRow) or column i
  // of X.
  void copyLine(int i, bool asRow, StVector& v) const;

  // View on the caller's X, or on X' with transp; pattern normal.
  StMatrix xMat;
  bool transp;
  // View on the caller's u.
  StVector vVec;
  double sigSq;
  // X'u, owned.
  StVector bVec;
};

#endif
