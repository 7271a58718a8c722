/*
 * Routes matrix, vector and scalar assignments to the StMatrix behind the temporary and returns
 * that matrix.
 */
#include "matrix/TempStMatrix.h"

#include "matrix/StMatrix.h"

// With both pointers null, assigning to it raises WrongStatusException.
TempStMatrix::TempStMatrix() : target(nullptr), targetMeth(nullptr) {}

TempStMatrix::TempStMatrix(StMatrix& t) : target(&t), targetMeth(&t) {}

StMatrix& TempStMatrix::operator=(const BaseMatrix<double>& m)
{
  return forward(&m);
}

StMatrix& TempStMatrix::operator=(const BaseVector<double>& v)
{
  return forward(&v);
}

StMatrix& TempStMatrix::operator=(const TempStMatrix& t)
{
  return forwardTemp(t);
}

StMatrix& TempStMatrix::operator=(double x)
{
  return forwardElement(x);
}
