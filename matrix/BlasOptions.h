#ifndef CORVASH_MATRIX_BLASOPTIONS_H
#define CORVASH_MATRIX_BLASOPTIONS_H

#include "matrix/MatStrct.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cblas.h>

// The BLAS and LAPACK options that a structure pattern and an operation's
// flags imply, shared by every structured-matrix member that calls them.
// The pattern is the one recorded in the operand's linear record. Uplo and
// Diag exist for the triangle patterns only: callers refuse normal first,
// and reaching these with it is an internal fault.
class BlasOptions
{
public:
  static CBLAS_UPLO uplo(unsigned char p)
  {
    return isUpperSide(p) ? CblasUpper : CblasLower;
  }
  static CBLAS_DIAG diag(unsigned char p)
  {
    checkTriangle(p);
    return MatStrct::isUnitDiagonal(p) ? CblasUnit : CblasNonUnit;
  }
  static CBLAS_TRANSPOSE trans(bool t)
  {
    return t ? CblasTrans : CblasNoTrans;
  }
  static CBLAS_SIDE side(bool left) { return left ? CblasLeft : CblasRight; }
  // LAPACK's one-character UPLO argument.
  static const char* lapackUplo(unsigned char p)
  {
    return isUpperSide(p) ? "U" : "L";
  }

private:
  static bool isUpperSide(unsigned char p)
  {
    checkTriangle(p);
    return p == MatStrct::upper || p == MatStrct::uppNDg;
  }
  static void checkTriangle(unsigned char p)
  {
    if (p == MatStrct::normal || p > MatStrct::last)
      throw InternalException("", CORVASH_HERE(SrcName::StMatrix));
  }
};

#endif
