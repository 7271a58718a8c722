/*
 * Routes vector and scalar assignments to the StVector behind the temporary.
 */
#include "matrix/TempStVector.h"

#include "matrix/StVector.h"

TempStVector::TempStVector(StVector& t) : target(&t), targetMethods(&t) {}

StVector& TempStVector::operator=(const BaseVector<double>& v)
{
  return forward(&v);
}

StVector& TempStVector::operator=(const TempStVector& t)
{
  return forwardTemp(t);
}

// The carrier holding s lives only during the call.
StVector& TempStVector::operator=(double s)
{
  return forwardElement(s);
}
