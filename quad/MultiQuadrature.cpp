#include "quad/MultiQuadrature.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"

namespace {
constexpr ThrowSite noParams{SrcName::MultiQuadrature, 148};
constexpr ThrowSite noMultiSpecDiag{SrcName::MultiQuadrature, 250};
constexpr ThrowSite noExpectLogMulti{SrcName::MultiQuadrature, 285};
constexpr ThrowSite noExpectLogMultiDiag{SrcName::MultiQuadrature, 295};
constexpr ThrowSite noExpectLogLogPartMulti{SrcName::MultiQuadrature, 334};
constexpr ThrowSite noLogMomentsMultiDiag{SrcName::MultiQuadrature, 406};
} // namespace

void MultiQuadrature::setParams(const MultiQuadParams*) {}

bool MultiQuadrature::hasParams() const
{
  return false;
}

const MultiQuadParams& MultiQuadrature::getParamObj() const
{
  CORVASH_THROW_AT(WrongStatusException, "No additional parameters",
                   noParams);
}

void MultiQuadrature::compMultiSpecDiag(const StVector&, const StVector&,
                                        StVector&, double)
{
  CORVASH_THROW_AT(NotImplemException, nullptr, noMultiSpecDiag);
}

void MultiQuadrature::compExpectLogMulti(const StVector&, const StMatrix&,
                                         StVector&)
{
  CORVASH_THROW_AT(NotImplemException, nullptr, noExpectLogMulti);
}

void MultiQuadrature::compExpectLogMultiDiag(const StVector&, const StVector&,
                                             StVector&)
{
  CORVASH_THROW_AT(NotImplemException, nullptr, noExpectLogMultiDiag);
}

double MultiQuadrature::compExpectLogLogPartMultiDiag(const StVector& mu,
                                                      const StVector& cfactDiag,
                                                      StVector& logPart)
{
  compLogPartMultiDiag(mu, cfactDiag, logPart);
  return compExpectLogDiag(mu, cfactDiag);
}

void MultiQuadrature::compExpectLogMultiLogPartMultiDiag(const StVector&,
                                                         const StVector&,
                                                         StVector&, StVector&)
{
  CORVASH_THROW_AT(NotImplemException, nullptr, noExpectLogLogPartMulti);
}

bool MultiQuadrature::logMomentsProc() const
{
  return false;
}

void MultiQuadrature::compLogMomentsMultiDiag(const StVector&, const StVector&,
                                              StMatrix&, StMatrix&)
{
  CORVASH_THROW_AT(NotImplemException, nullptr, noLogMomentsMultiDiag);
}
