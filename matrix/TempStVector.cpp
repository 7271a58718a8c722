#include "matrix/TempStVector.h"

#include "matrix/StVector.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

namespace {

// Callers rely on the line of this failure.
constexpr ThrowSite siteNoTarget{SrcName::TempStVector, 12};

} // namespace

void TempStVector::refuseNoTarget()
{
  CORVASH_THROW_AT(WrongStatusException, "", siteNoTarget);
}

TempStVector::TempStVector(StVector& t) : target(&t), targetMethods(&t) {}

StVector& TempStVector::operator=(const BaseVector<double>& v)
{
  return forward(&v);
}

StVector& TempStVector::operator=(const TempStVector& t)
{
  return forwardTemp(t);
}

StVector& TempStVector::operator=(double s) { return forwardElement(s); }
