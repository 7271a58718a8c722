#ifndef CORVASH_ENGINE_EPPRIOR_H
#define CORVASH_ENGINE_EPPRIOR_H

#include <cmath>

class StMatrix;
class StVector;

// The Gaussian likelihood u ~ N(X a, sigma^2 I) of the linear model as the
// EP engine sees it: an M x N design matrix X, the observations u (length
// M) and the noise variance. Products with X are the only access to it, so
// an implementation may keep X in any form. Outputs that own their storage
// are sized by the operation.
class EPPrior
{
public:
  virtual ~EPPrior() {}

  // M, the number of observations.
  virtual int rows() const = 0;
  // N, the number of coefficients.
  virtual int cols() const = 0;
  // sigma: -1 when there is no positive noise variance.
  virtual double getSigma() const
  {
    const double s = getSigSq();
    return s < 0.0 ? -1.0 : std::sqrt(s);
  }
  // sigma^2, or -1 when the term has no positive noise variance.
  virtual double getSigSq() const = 0;
  // b = X'u (length N).
  virtual const StVector& getBVec() const = 0;
  // v := u, or v += u with add.
  virtual void getVVec(StVector& v, bool add) const = 0;
  // v := row i of X (length N).
  virtual void getRow(int i, StVector& v) const = 0;
  // v := column j of X (length M).
  virtual void getCol(int j, StVector& v) const = 0;
  // A := X (M x N), pattern normal.
  virtual void getXMat(StMatrix& A) const = 0;
  // w := X'v
  virtual void multT(const StVector& v, StVector& w) const = 0;
  // P := X'B
  virtual void multT(const StMatrix& B, StMatrix& P) const = 0;
  // w := X v
  virtual void mult(const StVector& v, StVector& w) const = 0;
  // P := X B
  virtual void mult(const StMatrix& B, StMatrix& P) const = 0;
  // P := X diag(d) X' (M x M), stored in full, pattern normal.
  virtual void outerProd(const StVector& d, StMatrix& P) const = 0;
  // P := X'X (N x N), stored in full, pattern normal.
  virtual void outerTProd(StMatrix& P) const = 0;
};

#endif
