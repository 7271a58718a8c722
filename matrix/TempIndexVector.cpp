#include "matrix/TempIndexVector.h"

#include "matrix/IndexVector.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

TempIndexVector::TempIndexVector() : target(nullptr), targetMeth(nullptr) {}

TempIndexVector::TempIndexVector(IndexVector& t) : target(&t), targetMeth(&t)
{
}

TempMatMethods& TempIndexVector::receiver() const
{
  if (target == nullptr || targetMeth == nullptr)
    throw WrongStatusException("", CORVASH_HERE(SrcName::TempIndexVector));
  return *targetMeth;
}

IndexVector& TempIndexVector::operator=(const BaseVector<int>& v)
{
  receiver().assignVirtual(static_cast<const TempMatMethods*>(&v));
  return *target;
}

IndexVector& TempIndexVector::operator=(const TempIndexVector& t)
{
  const TempMatMethods* src =
    t.target != nullptr ? static_cast<const TempMatMethods*>(t.target)
                        : nullptr;
  receiver().assignVirtual(src);
  return *target;
}

IndexVector& TempIndexVector::operator=(int x)
{
  const TempMatMethods_AssignElement<int> carrier(x);
  receiver().assignVirtual(&carrier);
  return *target;
}
