#include "matrix/TempStMatrix.h"

#include "matrix/StMatrix.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

TempStMatrix::TempStMatrix() : target(nullptr), targetMeth(nullptr) {}

TempStMatrix::TempStMatrix(StMatrix& t) : target(&t), targetMeth(&t) {}

TempMatMethods& TempStMatrix::receiver() const
{
  if (target == nullptr || targetMeth == nullptr)
    throw WrongStatusException("", CORVASH_HERE(SrcName::TempStMatrix));
  return *targetMeth;
}

StMatrix& TempStMatrix::operator=(const BaseMatrix<double>& m)
{
  receiver().assignVirtual(static_cast<const TempMatMethods*>(&m));
  return *target;
}

StMatrix& TempStMatrix::operator=(const BaseVector<double>& v)
{
  receiver().assignVirtual(static_cast<const TempMatMethods*>(&v));
  return *target;
}

StMatrix& TempStMatrix::operator=(const TempStMatrix& t)
{
  const TempMatMethods* src =
    t.target != nullptr ? static_cast<const TempMatMethods*>(t.target)
                        : nullptr;
  receiver().assignVirtual(src);
  return *target;
}

StMatrix& TempStMatrix::operator=(double x)
{
  const TempMatMethods_AssignElement<double> carrier(x);
  receiver().assignVirtual(&carrier);
  return *target;
}
