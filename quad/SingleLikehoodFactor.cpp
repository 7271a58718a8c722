#include "quad/SingleLikehoodFactor.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"

namespace {
const char* const noHyperpars = "Likelihood has no hyperparameters";
}

bool SingleLikehoodFactor::suppFracSites() const
{
  return false;
}

double SingleLikehoodFactor::compExpectLog(int, double, double, double*,
                                           double*) const
{
  throw NotImplemException("Not implemented", SrcName::SingleLikehoodFactor,
                           131);
}

int SingleLikehoodFactor::getNumHyperpars() const
{
  return 0;
}

void SingleLikehoodFactor::getHyperpars(StVector&) const
{
  throw NotImplemException(noHyperpars);
}

void SingleLikehoodFactor::setHyperpars(const StVector&)
{
  throw NotImplemException(noHyperpars);
}

double SingleLikehoodFactor::compExpDeriv(int, int, double, double) const
{
  throw NotImplemException(noHyperpars, SrcName::SingleLikehoodFactor, 183);
}

bool SingleLikehoodFactor::canPrint() const
{
  return false;
}

void SingleLikehoodFactor::print(std::ostream&) const
{
  throw NotImplemException("Not implemented for this likelihood function",
                           SrcName::SingleLikehoodFactor, 196);
}
