/*
 * Turns assignments made to an index-vector temporary into writes on the IndexVector it points to.
 */
#include "matrix/TempIndexVector.h"

#include "matrix/IndexVector.h"

TempIndexVector::TempIndexVector() : target(nullptr), targetMeth(nullptr) {}

TempIndexVector::TempIndexVector(IndexVector& t) : target(&t), targetMeth(&t)
{
}

IndexVector& TempIndexVector::operator=(const BaseVector<int>& v)
{
  return forward(&v);
}

// Leaves target as it is, where a default copy assignment would rebind it.
IndexVector& TempIndexVector::operator=(const TempIndexVector& t)
{
  return forwardTemp(t);
}

IndexVector& TempIndexVector::operator=(int x)
{
  return forwardElement(x);
}
