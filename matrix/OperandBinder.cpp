/*
 * Binds the operands of a member, settles shared memory and then lends out linear records. The
 * order of binding matters: reads compares with the written spans kept so far, writesAside with
 * the read spans kept so far, so an operand bound later is not seen by an earlier test. Records
 * are taken from two fixed arrays, and commit writes them back before it delivers a vector put
 * aside.
 */
#include "matrix/OperandBinder.h"

#include "support/StandardException.h"

OperandBinder::OperandBinder(const ThrowSite& at, Overlap rule)
  : at(at), rule(rule), matUsed(0), vecUsed(0), asideOf(nullptr),
    aside(nullptr)
{
}

void OperandBinder::keepSpan(Spans& spans, const AddressSpan& s)
{
  // The limit holds separately for written and for read operands.
  if (spans.count == capacity)
    throw InternalException("operands", CORVASH_HERE(SrcName::StMatrix));
  spans.at[static_cast<std::size_t>(spans.count++)] = s;
}

bool OperandBinder::mustCopy(const AddressSpan& s) const
{
  // An identical layout excuses only that one pair; meeting another written span still forces the
  // copy.
  for (const AddressSpan& w : written)
    if (s.meets(w) && !(rule == Overlap::sameInPlace && s.sameLayout(w)))
      return true;
  return false;
}

template <class C>
void OperandBinder::bindWritten(const C& c)
{
  c.checkTS(at.src, at.line);
  keepSpan(written, AddressSpan(c));
}

template <class C>
bool OperandBinder::bindRead(const C& c)
{
  c.checkTS(at.src, at.line);
  const AddressSpan s(c);
  // The caller's own span is kept even when a copy will stand in for it, so writesAside still
  // tests against the original memory.
  keepSpan(read, s);
  return mustCopy(s);
}

StMatrix& OperandBinder::writes(StMatrix& c)
{
  bindWritten(c);
  return c;
}

StVector& OperandBinder::writes(StVector& y)
{
  bindWritten(y);
  return y;
}

const StMatrix& OperandBinder::reads(const StMatrix& a)
{
  if (!bindRead(a))
    return a;
  matCopies.emplace_back(a);
  return matCopies.back();
}

const StVector& OperandBinder::reads(const StVector& x)
{
  if (!bindRead(x))
    return x;
  vecCopies.emplace_back(x);
  return vecCopies.back();
}

StVector& OperandBinder::writesAside(StVector& y, bool keep)
{
  y.checkTS(at.src, at.line);
  const AddressSpan s(y);
  bool meets = false;
  for (const AddressSpan& r : read)
    meets = meets || s.meets(r);
  if (!meets) {
    keepSpan(written, s);
    return y;
  }
  // y itself stays unchanged until commit. There is one asideOf and aside pair, so a binder serves
  // one such vector.
  vecCopies.emplace_back();
  aside = &vecCopies.back();
  asideOf = &y;
  if (keep)
    aside->assignInt(y);
  return *aside;
}

template <class R>
R& OperandBinder::nextRecord(std::array<R, capacity>& records, int& used)
{
  if (used == capacity)
    throw InternalException("records", CORVASH_HERE(SrcName::StMatrix));
  return records[static_cast<std::size_t>(used++)];
}

const BaseLinMat<double>& OperandBinder::record(const StMatrix& a,
                                                unsigned char p)
{
  BaseLinMat<double>& r = nextRecord(matRecords, matUsed);
  a.getLinMat(r, false, p);
  return r;
}

BaseLinMat<double>& OperandBinder::recordWritten(StMatrix& c, unsigned char p)
{
  BaseLinMat<double>& r = nextRecord(matRecords, matUsed);
  c.getLinMat(r, true, p);
  return r;
}

const BaseLinVec<double>& OperandBinder::record(const StVector& x)
{
  BaseLinVec<double>& r = nextRecord(vecRecords, vecUsed);
  x.getLinVec(r, false, true, false);
  return r;
}

BaseLinVec<double>& OperandBinder::recordWritten(StVector& y)
{
  BaseLinVec<double>& r = nextRecord(vecRecords, vecUsed);
  y.getLinVec(r, true, true, false);
  return r;
}

void OperandBinder::commit()
{
  // Read records have no target: writing them back does nothing.
  for (int k = 0; k < matUsed; ++k)
    matRecords[static_cast<std::size_t>(k)].writeBack();
  // Must precede the hand-over below: a record of the aside vector may still hold its result in a
  // packed copy.
  for (int k = 0; k < vecUsed; ++k)
    vecRecords[static_cast<std::size_t>(k)].writeBack();
  if (asideOf == nullptr)
    return;
  StVector& y = *asideOf;
  // Cleared first, so that a repeated commit does not deliver the result again.
  asideOf = nullptr;
  // Only sizes y; the zeros are overwritten by the assignment that follows.
  if (y.n != aside->n)
    y.fill(aside->n, 0.0);
  y.assignInt(*aside);
}
