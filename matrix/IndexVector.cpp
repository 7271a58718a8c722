#include "matrix/IndexVector.h"

#include "matrix/EntryChecks.h"
#include "matrix/MatlabMatrix.h"
#include "support/IntVal.h"
#include "support/Interval.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <climits>

namespace {

// Callers rely on the lines of these failures. The shift reports the
// vector's base class as its source.
constexpr ThrowSite siteShiftStale{SrcName::BaseVector, 1135};
constexpr ThrowSite siteShiftInvalid{SrcName::BaseVector, 1139};
constexpr ThrowSite siteComplementStale{SrcName::IndexVector, 55};
constexpr ThrowSite siteComplementRange{SrcName::IndexVector, 59};
constexpr ThrowSite siteComplementInvalid{SrcName::IndexVector, 62};
constexpr ThrowSite siteComplementDuplicate{SrcName::IndexVector, 68};
constexpr ThrowSite siteInsertStale{SrcName::IndexVector, 85};
constexpr ThrowSite siteRemoveStale{SrcName::IndexVector, 94};

} // namespace

IndexVector::IndexVector()
{
  setDefValues();
}

IndexVector::IndexVector(const IndexVector& v) : BaseVector<int>(v) {}

// The base reads the array without the element test of this class, so the
// entries are tested here: an index vector never holds a negative entry.
IndexVector::IndexVector(const MatlabMatrix& a, bool subOne)
  : BaseVector<int>(a)
{
  setDefValues();
  if (subOne) {
    shiftToZeroBased();
    return;
  }
  if (!isValidVec(*this, true))
    throw InvalidParameterException("Invalid vector elements",
                                    CORVASH_HERE(SrcName::IndexVector));
}

IndexVector::~IndexVector() {}

IndexVector* IndexVector::copy() const
{
  return new IndexVector(*this);
}

IndexVector* IndexVector::newEmpty() const
{
  return new IndexVector();
}

void IndexVector::setDefValues()
{
  MatDefMembers<int>::setDefValues();
  setDefFillValue(0);
}

// Tested before the subtraction: an entry below 1 would turn negative (or,
// for the smallest int, overflow).
void IndexVector::shiftToZeroBased()
{
  requireCurrent(siteShiftStale, *this);
  for (int i = 0; i < n; ++i)
    if (*elemAddr(i) < 1)
      CORVASH_THROW_AT(InvalidParameterException,
                       "Invalid elements in vector after applic. of 'func'!",
                       siteShiftInvalid);
  for (int i = 0; i < n; ++i)
    --*elemAddr(i);
}

void IndexVector::complement(const BaseVector<int>& vec, int sz, bool strict)
{
  if (sz <= 0)
    throw InvalidParameterException("sz");
  requireCurrent(siteComplementStale, *this, vec);
  if (strict) {
    const Interval<int> range(0, sz, IntVal::ivClosed, IntVal::ivOpen);
    if (!vec.checkBounds(range, nullptr, nullptr))
      CORVASH_THROW_AT(InvalidParameterException,
                       "'vec' has entries out of range", siteComplementRange);
  } else if (!isValidVec(vec, false)) {
    CORVASH_THROW_AT(InvalidParameterException, "'vec' has invalid entries",
                     siteComplementInvalid);
  }
  // The whole mask is built before this vector is touched, so vec may be
  // this vector, and a failure leaves it as it was.
  BaseVector<bool> keep(sz, true);
  int kept = sz;
  for (int k = 0; k < vec.n; ++k) {
    const int e = vec[k];
    bool& slot = keep[e];
    if (!slot) {
      if (strict)
        CORVASH_THROW_AT(InvalidParameterException,
                         "'vec' contains duplicate entries",
                         siteComplementDuplicate);
      continue;
    }
    slot = false;
    --kept;
  }
  // Sized by the count of unmarked indices, so repeated entries of vec
  // cannot make the writes run past the end.
  ensureCapacity(kept);
  int pos = 0;
  for (int j = 0; j < sz; ++j)
    if (keep[j])
      set(pos++, j);
}

bool IndexVector::coversTail(const IndexVector& inv, int from) const
{
  for (int j = from; j < n; ++j)
    if ((*this)[j] >= inv.n)
      return false;
  return true;
}

void IndexVector::invIndInsert(IndexVector& inv, int elem, int pos)
{
  if (elem < 0 || elem >= inv.n)
    throw InvalidParameterException("elem");
  if (pos == -1)
    pos = n;
  else if (pos < 0 || pos > n)
    throw InvalidParameterException("pos");
  requireCurrent(siteInsertStale, *this, inv);
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::IndexVector));
  if (!coversTail(inv, pos))
    throw InvalidParameterException("'inv' too short for the list",
                                    CORVASH_HERE(SrcName::IndexVector));
  insert(elem, 1, pos);
  for (int j = pos; j < n; ++j)
    inv.set((*this)[j], j);
}

// The removed element's inverse entry is written through the element
// reference: the marker is negative and would fail the checked write.
void IndexVector::invIndRemove(IndexVector& inv, int pos, bool keepOrder)
{
  if (pos < 0 || pos >= n)
    throw InvalidParameterException("pos");
  requireCurrent(siteRemoveStale, *this, inv);
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::IndexVector));
  const int last = n - 1;
  const int removed = (*this)[pos];
  const int moved = (*this)[last];
  if (keepOrder ? !coversTail(inv, pos) : (removed >= inv.n || moved >= inv.n))
    throw InvalidParameterException("'inv' too short for the list",
                                    CORVASH_HERE(SrcName::IndexVector));
  inv[removed] = notInList;
  if (keepOrder) {
    remove(pos, 1);
    for (int j = pos; j < n; ++j)
      inv.set((*this)[j], j);
    return;
  }
  if (pos != last) {
    set(pos, moved);
    inv.set(moved, pos);
  }
  remove(last, 1);
}

void IndexVector::histogram(BaseVector<int>& counts) const
{
  checkTS(CORVASH_HERE(SrcName::IndexVector));
  if (n == 0) {
    counts.fill(0, 0);
    return;
  }
  const int largest = max(nullptr);
  if (largest == INT_MAX)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::IndexVector));
  counts.fill(largest + 1, 0);
  for (int k = 0; k < n; ++k) {
    const int e = (*this)[k];
    counts.set(e, counts[e] + 1);
  }
}
