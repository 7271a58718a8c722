#include "matrix/TempStMatrix.h"

#include "matrix/StMatrix.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

namespace {

// Callers rely on the line of this failure.
constexpr ThrowSite siteNoTarget{SrcName::TempStMatrix, 14};

} // namespace

void TempStMatrix::refuseNoTarget()
{
  CORVASH_THROW_AT(WrongStatusException, "", siteNoTarget);
}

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

StMatrix& TempStMatrix::operator=(double x) { return forwardElement(x); }
