/*
 * Supplies the defaults of a likelihood's optional services: the capability queries answer no or
 * zero, and the matching operations throw NotImplemException without touching their arguments. A
 * derived class that offers a service therefore overrides the query and its operations together.
 */
#include "quad/SingleLikehoodFactor.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteNoExpectLog{SrcName::SingleLikehoodFactor, 131};
constexpr ThrowSite siteNoExpDeriv{SrcName::SingleLikehoodFactor, 183};
constexpr ThrowSite siteNoPrint{SrcName::SingleLikehoodFactor, 196};

// Shared by the three hyper-parameter operations, so they refuse with the same text.
const char* const noHyperpars = "Likelihood has no hyperparameters";

} // namespace

bool SingleLikehoodFactor::suppFracSites() const
{
  return false;
}

double SingleLikehoodFactor::compExpectLog(int, double, double, double*,
                                           double*) const
{
  CORVASH_THROW_AT(NotImplemException, "Not implemented", siteNoExpectLog);
}

// With a count of 0 no index k is valid, which is why compExpDeriv throws for any k.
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
  CORVASH_THROW_AT(NotImplemException, noHyperpars, siteNoExpDeriv);
}

bool SingleLikehoodFactor::canPrint() const
{
  return false;
}

// Throws before anything reaches the stream, so callers can test canPrint first.
void SingleLikehoodFactor::print(std::ostream&) const
{
  CORVASH_THROW_AT(NotImplemException,
                   "Not implemented for this likelihood function",
                   siteNoPrint);
}
