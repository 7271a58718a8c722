#include "matrix/TempStVector.h"

#include "matrix/StVector.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

TempStVector::TempStVector(StVector& t) : target(&t), targetMethods(&t) {}

TempMatMethods& TempStVector::receiver() const
{
  if (target == nullptr || targetMethods == nullptr)
    throw WrongStatusException("", CORVASH_HERE(SrcName::TempStVector));
  return *targetMethods;
}

StVector& TempStVector::operator=(const BaseVector<double>& v)
{
  receiver().assignVirtual(static_cast<const TempMatMethods*>(&v));
  return *target;
}

StVector& TempStVector::operator=(const TempStVector& t)
{
  const TempMatMethods* src =
    t.target != nullptr ? static_cast<const TempMatMethods*>(t.target)
                        : nullptr;
  receiver().assignVirtual(src);
  return *target;
}

StVector& TempStVector::operator=(double s)
{
  const TempMatMethods_AssignElement<double> carrier(s);
  receiver().assignVirtual(&carrier);
  return *target;
}
