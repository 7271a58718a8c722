#ifndef CORVASH_MATRIX_TEMPSTMATRIX_H
#define CORVASH_MATRIX_TEMPSTMATRIX_H

#include "matrix/BaseMatrix.h"
#include "matrix/BaseVector.h"
#include "matrix/TempAssignment.h"
#include "matrix/TempMatMethods.h"
#include "support/SourceNames.h"

class StMatrix;

// Assignment temporary of a structured matrix: it stands for its target
// and forwards every assignment to the target's assignVirtual, so that the
// target decides how it is assigned (a matrix with its size and pattern, a
// vector as the single column, a scalar into every element). It owns
// nothing and checks nothing but that it has a target.
class TempStMatrix : public TempAssignment<TempStMatrix, StMatrix, double>
{
public:
  // A temporary that stands for no matrix; it can only serve as a source,
  // which the target refuses.
  TempStMatrix();
  explicit TempStMatrix(StMatrix& t);

  // target := m
  StMatrix& operator=(const BaseMatrix<double>& m);
  // target := v as its single column
  StMatrix& operator=(const BaseVector<double>& v);
  // target := the matrix t stands for (none: the target's InternalException)
  StMatrix& operator=(const TempStMatrix& t);
  // Every element of target := x
  StMatrix& operator=(double x);

  StMatrix* target;
  // The target seen as its TempMatMethods part.
  TempMatMethods* targetMeth;

private:
  friend class TempAssignment<TempStMatrix, StMatrix, double>;
  // Where a temporary without target is refused: callers rely on the line.
  static constexpr ThrowSite siteNoTarget{SrcName::TempStMatrix, 14};
  TempMatMethods* methods() const { return targetMeth; }
};

#endif
