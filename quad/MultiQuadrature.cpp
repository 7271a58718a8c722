/*
 * Supplies the behaviour of a quadrature with no additional parameters and no multi-output support
 * beyond one combined pass. That pass is built from two other methods, while the remaining
 * multi-output computations throw NotImplemException before touching their output arguments.
 */
#include "quad/MultiQuadrature.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteNoParams{SrcName::MultiQuadrature, 148};
constexpr ThrowSite siteNoMultiSpecDiag{SrcName::MultiQuadrature, 250};
constexpr ThrowSite siteNoExpectLogMulti{SrcName::MultiQuadrature, 285};
constexpr ThrowSite siteNoExpectLogMultiDiag{SrcName::MultiQuadrature, 295};
constexpr ThrowSite siteNoExpectLogLogPartMulti{SrcName::MultiQuadrature, 334};
constexpr ThrowSite siteNoLogMomentsMultiDiag{SrcName::MultiQuadrature, 406};

} // namespace

// The argument is dropped, so hasParams stays false and getParamObj keeps throwing even after a
// call.
void MultiQuadrature::setParams(const MultiQuadParams*) {}

bool MultiQuadrature::hasParams() const
{
  return false;
}

const MultiQuadParams& MultiQuadrature::getParamObj() const
{
  // There is no object to bind the reference to, so callers have to ask hasParams first.
  CORVASH_THROW_AT(WrongStatusException, "No additional parameters",
                   siteNoParams);
}

void MultiQuadrature::compMultiSpecDiag(const StVector&, const StVector&,
                                        StVector&, double)
{
  CORVASH_THROW_AT(NotImplemException, nullptr, siteNoMultiSpecDiag);
}

void MultiQuadrature::compExpectLogMulti(const StVector&, const StMatrix&,
                                         StVector&)
{
  CORVASH_THROW_AT(NotImplemException, nullptr, siteNoExpectLogMulti);
}

void MultiQuadrature::compExpectLogMultiDiag(const StVector&, const StVector&,
                                             StVector&)
{
  CORVASH_THROW_AT(NotImplemException, nullptr, siteNoExpectLogMultiDiag);
}

double MultiQuadrature::compExpectLogLogPartMultiDiag(
  const StVector& mu, const StVector& cfactDiag, StVector& logPart)
{
  // The order matters for a rule that keeps node values from its last pass, as the product rule
  // does: it ends in the state of the expectation pass, not of the log partition pass.
  compLogPartMultiDiag(mu, cfactDiag, logPart);
  return compExpectLogDiag(mu, cfactDiag);
}

void MultiQuadrature::compExpectLogMultiLogPartMultiDiag(const StVector&,
                                                         const StVector&,
                                                         StVector&, StVector&)
{
  CORVASH_THROW_AT(NotImplemException, nullptr, siteNoExpectLogLogPartMulti);
}

// In the product rule's compLogMomentsDiag, a true result makes a non-null extra fail.
bool MultiQuadrature::logMomentsProc() const
{
  return false;
}

void MultiQuadrature::compLogMomentsMultiDiag(const StVector&, const StVector&,
                                              StMatrix&, StMatrix&)
{
  CORVASH_THROW_AT(NotImplemException, nullptr, siteNoLogMomentsMultiDiag);
}
