#include "matrix/TempIndexVector.h"

#include "matrix/IndexVector.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

namespace {

// Callers rely on the line of this failure.
constexpr ThrowSite siteNoTarget{SrcName::TempIndexVector, 16};

} // namespace

void TempIndexVector::refuseNoTarget()
{
  CORVASH_THROW_AT(WrongStatusException, "", siteNoTarget);
}

TempIndexVector::TempIndexVector() : target(nullptr), targetMeth(nullptr) {}

TempIndexVector::TempIndexVector(IndexVector& t) : target(&t), targetMeth(&t)
{
}

IndexVector& TempIndexVector::operator=(const BaseVector<int>& v)
{
  return forward(&v);
}

IndexVector& TempIndexVector::operator=(const TempIndexVector& t)
{
  return forwardTemp(t);
}

IndexVector& TempIndexVector::operator=(int x) { return forwardElement(x); }
