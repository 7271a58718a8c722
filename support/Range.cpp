/*
 * Builds ranges of positions, tests them against an object's size, and gathers, composes or shifts
 * them. The constructors settle one of three states and the other methods branch on it: flat and
 * linear ranges compute start + i * step, while an index range reads its shared list. A size of -1
 * marks an open end, which is resolved only once an object's size n is supplied. subrange and
 * translate leave the range itself unchanged and return another.
 */
#include "support/Range.h"

#include "matrix/ArrayUtils.h"
#include "matrix/ArrayUtilsBasic.h"
#include "matrix/BaseVector.h"
#include "support/Interval.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

namespace {

const char* const emptyListText = "'pindex' must not be empty";
const char* const negEntryText = "'pindex' must be non-neg.";

// Callers rely on the line of this failure.
constexpr ThrowSite siteNegStart{SrcName::Range, 44};

bool isPosition(long long p)
{
  return p >= 0 && p <= INT_MAX;
}

} // namespace

const Range RangeFull::defR(0, -1, 1);

Range::Range(int start, int end, int step)
  : status(statFlat), size(0), start(start), step(step)
{
  if (start < 0)
    CORVASH_THROW_AT(InvalidParameterException, "", siteNegStart);
  if (step == 1) {
    // An end of -1 is the open-end mark and is exempt from the order test, so start 0 with end -1
    // means everything, not an empty range.
    if (end != -1 && end < start)
      throw InvalidParameterException("pend", CORVASH_HERE(SrcName::Range));
    size = end == -1 ? -1 : end - start + 1;
    return;
  }
  if (step == 0)
    throw InvalidParameterException("pstep", CORVASH_HERE(SrcName::Range));
  // Both ends are non-negative here, so end - start cannot overflow.
  if (end < 0 || (end - start) % step != 0)
    throw InvalidParameterException("Invalid linear range",
                                    CORVASH_HERE(SrcName::Range));
  // Start 8, end 2, step -3 gives -6 / -3 + 1 = 3 positions: 8, 5, 2. With step 3 the result would
  // be -1, which must be refused because that size would read as an open end.
  size = (end - start) / step + 1;
  if (size < 1)
    throw InvalidParameterException("Invalid linear range",
                                    CORVASH_HERE(SrcName::Range));
  status = statLinear;
}

Range::Range(const ArrayHandle<int>& pindex)
  : status(statIndex), size(0), start(0), step(1)
{
  if (pindex.size == 0)
    throw InvalidParameterException(emptyListText,
                                    CORVASH_HERE(SrcName::Range));
  DefIVal<int>::init();
  if (DefIVal<int>::ivNonneg->check(pindex.rep, pindex.size, nullptr) != 0)
    throw InvalidParameterException(negEntryText,
                                    CORVASH_HERE(SrcName::Range));
  index = pindex;
  size = pindex.size;
}

Range::Range(const BaseVector<int>& v)
  : status(statIndex), size(0), start(0), step(1)
{
  if (v.n == 0)
    throw InvalidParameterException(emptyListText,
                                    CORVASH_HERE(SrcName::Range));
  DefIVal<int>::init();
  // checkBounds returns true when the entries are inside, the opposite sense of the check call in
  // the constructor above.
  if (!v.checkBounds(*DefIVal<int>::ivNonneg, nullptr, nullptr))
    throw InvalidParameterException(negEntryText,
                                    CORVASH_HERE(SrcName::Range));
  index = v.getFlatBuff();
  size = v.n;
}

const Range& Range::full()
{
  return RangeFull::defR;
}

void Range::checkNotIndex() const
{
  if (status == statIndex)
    throw WrongStatusException("", CORVASH_HERE(SrcName::Range));
}

int Range::getStart() const
{
  checkNotIndex();
  return start;
}

int Range::getStep() const
{
  checkNotIndex();
  return step;
}

int Range::getLast(int n) const
{
  checkNotIndex();
  // n matters only for an open end. Start 8, step -3 and size 3 give 8 - 6 = 2, which is the last
  // position but not the largest.
  return size == -1 ? n - 1 : start + step * (size - 1);
}

int Range::operator[](int i) const
{
  if (i < 0 || (size != -1 && i >= size))
    throw OutOfRangeException("pos", CORVASH_HERE(SrcName::Range));
  if (status == statIndex)
    return index.rep[i];
  return start + i * step;
}

int Range::getMaxPos(int n) const
{
  // The constructors refuse empty lists, so there is an element to dereference.
  if (status == statIndex)
    return *std::max_element(index.rep, index.rep + size);
  if (step < 0)
    return start;
  return getLast(n);
}

bool Range::checkRange(int n) const
{
  // This shortcut also lets the full range fit an object of size 0, which the start >= n test
  // below would reject.
  if (status == statFlat && start == 0 && (size == -1 || size == n))
    return false;
  if (status == statIndex) {
    // The lower bound is tested too: the list is shared, and an entry made
    // negative after construction must not address memory before the
    // object.
    if (n <= 0)
      return true;
    Interval<int> inside(0, n, IntVal::ivClosed, IntVal::ivOpen);
    return inside.check(index.rep, size, nullptr) != 0;
  }
  // Flat and linear ranges need no lower-bound test, since the constructor refuses a negative
  // start and a negative end other than the open mark.
  if (start >= n)
    return true;
  if (size == -1)
    return false;
  // For a negative step start is the largest position.
  return start + step * (size - 1) >= n;
}

bool Range::isUniqueMap() const
{
  if (status != statIndex)
    return true;
  // Sorting a copy leaves the shared list in order and brings repeats together: 4, 1, 4 becomes 1,
  // 4, 4.
  std::vector<int> sorted(index.rep, index.rep + size);
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

void Range::mapIndex(const int* src, int n, int* dst, bool check) const
{
  if (check && checkRange(n))
    throw OutOfRangeException("Range violation", CORVASH_HERE(SrcName::Range));
  // The full range on an empty object gives a count of 0, and nothing is copied.
  int cnt = count(n);
  if (cnt <= 0)
    return;
  if (status == statIndex)
    ArrayUtils<int>::copy(dst, src, cnt, 1, 1, nullptr, index.rep);
  else
    ArrayUtils<int>::copy(dst, src + start, cnt, 1, step, nullptr, nullptr);
}

void Range::mapIndex(const ArrayHandle<int>& src, ArrayHandle<int>& dst) const
{
  if (checkRange(src.size))
    throw OutOfRangeException("Range violation", CORVASH_HERE(SrcName::Range));
  // Holds the source block should dst be src itself and let it go.
  ArrayHandle<int> from(src);
  int cnt = count(from.size);
  // A block that is already large enough keeps its size, and entries from cnt on keep their old
  // values.
  if (dst.size < cnt) {
    dst.changeRep(cnt);
    mapIndex(from.rep, from.size, dst.rep, false);
    return;
  }
  if (cnt <= 0)
    return;
  // std::less orders pointers into different blocks consistently, which the built-in comparison
  // does not promise.
  std::less<const int*> below;
  bool overlap =
    below(dst.rep, from.rep + from.size) && below(from.rep, dst.rep + cnt);
  if (!overlap) {
    mapIndex(from.rep, from.size, dst.rep, false);
    return;
  }
  // Gathering in place would overwrite positions still to be read.
  ArrayHandle<int> gathered(cnt);
  // With positions 1, 0 on a block holding 7, 9, writing 9 to slot 0 first would make slot 1 read
  // 9 instead of 7.
  mapIndex(from.rep, from.size, gathered.rep, false);
  ArrayUtils<int>::copy(dst.rep, gathered.rep, cnt, 1, 1, nullptr, nullptr);
}

Range Range::subrange(const Range& rng) const
{
  bool thisOpen = status == statFlat && size == -1;
  bool rngOpen = rng.status == statFlat && rng.size == -1;
  // Two open flat ranges stay open: from 3 composed with from 2 gives from 5.
  if (thisOpen && rngOpen)
    return Range(start + rng.start, -1, 1);
  if (!thisOpen) {
    if (rng.checkRange(size))
      throw InvalidParameterException("'rng' violates range",
                                      CORVASH_HERE(SrcName::Range));
    if (rng.status == statFlat && rng.start == 0 &&
        (rng.size == -1 || rng.size == size))
      return *this;
  }
  // A copy of rng is right only if rng cannot run past this range's end.
  if (status == statFlat && start == 0 && (thisOpen || !rngOpen))
    return rng;
  if (status == statIndex) {
    ArrayHandle<int> list(rng.count(size));
    // This range's list is the source here: list 5, 7, 9 with rng positions 2, 0 gives 9, 5. The
    // check is skipped because rng was tested against size above.
    rng.mapIndex(index.rep, size, list.rep, false);
    return Range(list);
  }
  if (rng.status == statIndex) {
    ArrayHandle<int> list(rng.size);
    for (int i = 0; i < rng.size; ++i)
      list.rep[i] = rng.index.rep[i] * step + start;
    return Range(list);
  }
  // Two open ranges were handled at the top, so size is a real count whenever rng is open.
  int last = rngOpen ? size - 1 : rng.start + rng.step * (rng.size - 1);
  // Start 10, step 2 with rng 1, 4, 7 gives start 12, end 24, step 6, thus 12, 18, 24. Two steps
  // of -1 multiply to 1 and yield a flat range.
  return Range(start + step * rng.start, start + step * last, step * rng.step);
}

Range Range::translate(int a) const
{
  if (a == 0)
    return *this;
  if (status == statIndex) {
    // A shift keeps the order of entries, so testing the smallest and the largest covers those
    // between.
    auto ext = std::minmax_element(index.rep, index.rep + size);
    if (!isPosition(static_cast<long long>(*ext.first) + a) ||
        !isPosition(static_cast<long long>(*ext.second) + a))
      throw InvalidParameterException("", CORVASH_HERE(SrcName::Range));
    // The shifted list needs its own block, because copies of this range share the old one.
    ArrayHandle<int> list(size);
    ArrayUtilsBasic<int>::applyFunc(
      list.rep, index.rep, size, [a](int p) { return p + a; }, 1, 1, nullptr,
      nullptr);
    return Range(list);
  }
  // Computed wide: a shift past the int range must fail, not wrap.
  long long first = static_cast<long long>(start) + a;
  // An open range has no last position, so its start stands in for it.
  long long last =
    size == -1 ? first : first + static_cast<long long>(step) * (size - 1);
  if (!isPosition(first) || !isPosition(last))
    throw InvalidParameterException("", CORVASH_HERE(SrcName::Range));
  if (size == -1)
    return Range(static_cast<int>(first), -1, 1);
  return Range(static_cast<int>(first), static_cast<int>(last), step);
}
