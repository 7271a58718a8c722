// The older rank-one update forms, the product-form L*D*L' update and the
// low-rank Cholesky representations of StMatrix.

#include "matrix/StMatrix.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"

namespace {

// Fixed throw sites of this file.
constexpr ThrowSite cholUpdExchSite{SrcName::StMatrix, 3318};

} // namespace

int StMatrix::cholUpdRk1_old(const StVector&, double, bool,
                             const ArrayHandle<StMatrix*>&,
                             const ArrayHandle<StMatrix*>&, StVector*,
                             ArrayHandle<double>&, ArrayHandle<double>&)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

int StMatrix::cholUpdRk1Negative_old(const StVector&, double, bool,
                                     const ArrayHandle<StMatrix*>&,
                                     const ArrayHandle<StMatrix*>&,
                                     StVector*, ArrayHandle<double>&,
                                     ArrayHandle<double>&)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholUpdExch(int, int, int, StMatrix*)
{
  // Its kernel is an external Fortran routine that no build links.
  CORVASH_THROW_AT(NotImplemException, "NO EXTERNAL FORTRAN CODE",
                   cholUpdExchSite);
}

int StMatrix::cholDecUpdateSpec(StVector&, const StVector&, double, bool,
                                bool, StVector*, StVector*, StMatrix*)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholDecUpdateSpecComplete(const ArrayHandle<double>&,
                                         const ArrayHandle<double>&)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholDecUpdateSpecDrag(StMatrix&, const ArrayHandle<double>&,
                                     const ArrayHandle<double>&, bool)
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholDecLowRank(StVector&, StMatrix&) const
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholDecLowRankMinus(StVector&, StMatrix&) const
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholLRBacksubst(const StVector&, const StVector&,
                               StVector&) const
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholLRBacksubst(const StVector&, const StMatrix&, StMatrix&,
                               bool) const
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholLRBacksubsT(const StVector&, const StVector&,
                               StVector&) const
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholLRBacksubsT(const StVector&, const StMatrix&, StMatrix&,
                               bool) const
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}

void StMatrix::cholLRUpdateFact(const StVector&, StMatrix&, StVector&) const
{
  throw NotImplemException("Not implemented", CORVASH_HERE(SrcName::StMatrix));
}
