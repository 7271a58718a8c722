// Rearrangement, search, sorting, set operations, accumulation and text
// output of BaseVector. Included by BaseVector.cpp ahead of the explicit
// instantiations.

#include "matrix/AccumulFunc.h"
#include "matrix/ArrayUtils.h"
#include "matrix/ArrayUtilsBasic.h"
#include "matrix/BaseLinVec.h"
#include "support/FuncObjects.h"
#include "support/Handle.h"
#include "support/IntVal.h"
#include "support/MexIface.h"
#include "support/SourceNames.h"

#include <algorithm>
#include <climits>
#include <ostream>
#include <utility>

namespace {

// Fixed throw sites of the rearrangement members.
constexpr ThrowSite insertPosSite{SrcName::BaseVector, 2295};
constexpr ThrowSite removeMaskSite{SrcName::BaseVector, 2372};
constexpr ThrowSite removePosSite{SrcName::BaseVector, 2373};
constexpr ThrowSite swapPosSite{SrcName::BaseVector, 2425};
constexpr ThrowSite applyStaleSite{SrcName::BaseVector, 1135};
constexpr ThrowSite applyInvalidSite{SrcName::BaseVector, 1139};

// Position list of v for the kernels, null unless v is an index view.
template <class S>
const int* algoIndexList(const BaseVector<S>& v)
{
  return v.maskStat == BaseVector<S>::statMaskIndex ? v.index.rep : nullptr;
}

// Whether x lies beyond y in the order: asc: x > y; descending: not
// (x > y), which also holds for unordered pairs.
template <class T>
bool algoFollows(const T& x, const T& y, bool asc)
{
  return asc ? x > y : !(x > y);
}

// The extreme of v through a value-and-position accumulator when the
// position is wanted, else through the value-only one.
template <class PairAcc, class ValAcc, class T>
T algoExtreme(const BaseVector<T>& v, int* pos)
{
  if (pos == nullptr) {
    ValAcc acc;
    ArrayUtils<T>::applyAcc(v.buff, v.n, acc, v.step, algoIndexList(v));
    return acc.get();
  }
  PairAcc acc;
  ArrayUtils<T>::applyAcc(v.buff, v.n, acc, v.step, algoIndexList(v));
  std::pair<T, int> r = acc.get();
  *pos = r.second;
  return r.first;
}

} // namespace

// ---------------------------------------------------------------------------
// Rearrangement

template <class T>
void BaseVector<T>::exchange(BaseVector& vec)
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  vec.checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (n != vec.n)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseVector));
  if (&vec == this)
    return;
  ArrayUtils<T>::swap(buff, vec.buff, n, step, vec.step, indexPtr(),
                      vec.indexPtr());
}

// Opens a gap of m elements at pos in an owner: a new block by the growth
// rule when the capacity does not suffice (views of the old block become
// stale), then the tail moves up. The length includes the gap afterwards.
template <class T>
void BaseVector<T>::makeRoom(int pos, int m)
{
  if (m > INT_MAX - n)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseVector));
  if (n + m > buffSize)
    reallocBuff(this->getNewBuffSize(n + m, buffSize));
  // Overlapping runs of equal step: the kernel copies from the top down.
  ArrayUtils<T>::copy(buff + pos + m, buff + pos, n - pos, 1, 1, nullptr,
                      nullptr);
  n += m;
}

template <class T>
void BaseVector<T>::insert(T v, int num, int pos)
{
  if (num < 0)
    throw InvalidParameterException("num");
  if (num == 0)
    return;
  if (!isValidElement(v))
    throw InvalidParameterException("Invalid vector element",
                                    CORVASH_HERE(SrcName::BaseVector));
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseVector));
  if (pos == -1)
    pos = n;
  if (pos < 0 || pos > n)
    CORVASH_THROW_AT(OutOfRangeException, "pos", insertPosSite);
  makeRoom(pos, num);
  ArrayUtils<T>::fill(buff + pos, v, num, 1, nullptr);
  incrTS();
}

template <class T>
void BaseVector<T>::insert(const BaseVector& vec, int pos)
{
  if (vec.n == 0)
    return;
  vec.checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (doCheckValid() && !isValidVec(vec, false))
    throw InvalidParameterException("'vec' has invalid elements",
                                    CORVASH_HERE(SrcName::BaseVector));
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseVector));
  if (pos == -1)
    pos = n;
  if (pos < 0 || pos > n)
    throw OutOfRangeException("pos", CORVASH_HERE(SrcName::BaseVector));
  const int m = vec.n;
  makeRoom(pos, m);
  // The gap is filled through a view of this class, so that derived
  // classes assign their own way.
  Handle<BaseVector<T>> gap(newEmpty());
  gap->reassignInt(buff + pos, m, RangeFull::defR, buffWatch, false);
  gap->assignInt(vec);
  incrTS();
}

template <class T>
void BaseVector<T>::remove(int pos, int num)
{
  if (isMask())
    CORVASH_THROW_AT(MaskObjectException, "", removeMaskSite);
  if (pos < 0 || pos >= n)
    CORVASH_THROW_AT(OutOfRangeException, "pos", removePosSite);
  if (num == -1 || num >= n - pos) {
    n = pos;
  } else if (num > 0) {
    ArrayUtils<T>::copy(buff + pos, buff + pos + num, n - pos - num, 1, 1,
                        nullptr, nullptr);
    n -= num;
  }
  incrTS();
}

template <class T>
void BaseVector<T>::move(int oldpos, int newpos, int len)
{
  if (oldpos == newpos)
    return;
  if (len < 0)
    throw InvalidParameterException("len");
  if (len == 0)
    return;
  if (oldpos < 0 || oldpos > n - len || newpos < 0 || newpos > n - len)
    throw OutOfRangeException("oldpos,newpos",
                              CORVASH_HERE(SrcName::BaseVector));
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  Handle<BaseVector<T>> block(newEmpty());
  block->reassign(*this, Range(oldpos, oldpos + len - 1, 1));
  Handle<BaseVector<T>> saved(block->copy());
  // The elements between the two places shift by len into the room the
  // block leaves: down when the block moves up, up when it moves down.
  const bool up = newpos > oldpos;
  const int from = up ? oldpos + len : newpos;
  const int to = up ? oldpos : newpos + len;
  const int cnt = up ? newpos - oldpos : oldpos - newpos;
  if (maskStat != statMaskIndex) {
    // Equal steps: the kernel runs in the direction that reads every
    // element before it is overwritten.
    ArrayUtils<T>::copy(elemAddr(to), elemAddr(from), cnt, step, step, nullptr,
                        nullptr);
  } else if (up) {
    for (int i = 0; i < cnt; ++i)
      *elemAddr(to + i) = *elemAddr(from + i);
  } else {
    for (int i = cnt - 1; i >= 0; --i)
      *elemAddr(to + i) = *elemAddr(from + i);
  }
  block->reassign(*this, Range(newpos, newpos + len - 1, 1));
  block->assignInt(*saved);
}

template <class T>
void BaseVector<T>::swap(int i, int j)
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (i < 0 || i >= n || j < 0 || j >= n) {
    // On an index view the position list's own access reports it.
    if (maskStat == statMaskIndex)
      throw OutOfRangeException("ArrayHandle: pos");
    CORVASH_THROW_AT(OutOfRangeException, "", swapPosSite);
  }
  std::swap(*elemAddr(i), *elemAddr(j));
}

template <class T>
void BaseVector<T>::permute(const BaseVector<int>& perm, bool flag)
{
  if (n == 0)
    return;
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  perm.checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (perm.n != n)
    throw InvalidParameterException("perm", CORVASH_HERE(SrcName::BaseVector));
  if (!perm.checkBounds(Interval<int>(0, n - 1, IntVal::ivClosed,
                                      IntVal::ivClosed),
                        nullptr, nullptr))
    throw InvalidParameterException("perm", CORVASH_HERE(SrcName::BaseVector));
  ArrayHandle<int> target = perm.getFlatBuff();
  const int* p = target.rep;
  // One flag per position. A repeated entry is refused before anything
  // moves: the cycles would otherwise leave the vector partly permuted.
  ArrayHandle<bool> done(n);
  ArrayUtils<bool>::fill(done.rep, false, n, 1, nullptr);
  for (int k = 0; k < n; ++k) {
    if (done.rep[p[k]])
      throw InvalidParameterException("'perm' not a permutation",
                                      CORVASH_HERE(SrcName::BaseVector));
    done.rep[p[k]] = true;
  }
  // Cycle by cycle, through element access and set, so that views and
  // derived classes are served.
  ArrayUtils<bool>::fill(done.rep, false, n, 1, nullptr);
  for (int s = 0; s < n; ++s) {
    if (done.rep[s])
      continue;
    done.rep[s] = true;
    T t = (*this)[s];
    int j = p[s];
    if (flag) {
      int q = s;
      while (j != s) {
        set(q, (*this)[j]);
        done.rep[j] = true;
        q = j;
        j = p[j];
      }
      set(q, t);
    } else {
      while (j != s) {
        T u = (*this)[j];
        set(j, t);
        t = u;
        done.rep[j] = true;
        j = p[j];
      }
      set(s, t);
    }
  }
}

// ---------------------------------------------------------------------------
// Extremes, sorting and binary search

template <class T>
T BaseVector<T>::max(int* pos) const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  return algoExtreme<AccumMax<T>, AccumMaxVal<T>>(*this, pos);
}

template <class T>
T BaseVector<T>::min(int* pos) const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  return algoExtreme<AccumMin<T>, AccumMinVal<T>>(*this, pos);
}

// The comparisons are those of the pair sort of ArrayUtils, a strict weak
// order also with NaN, so that both sorts agree.
template <class T>
void BaseVector<T>::sort(bool asc, BaseVector<int>* index)
{
  if (n == 0)
    return;
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (index != nullptr) {
    index->checkTS(CORVASH_HERE(SrcName::BaseVector));
    index->fill(n);
    for (int i = 0; i < n; ++i)
      index->set(i, i);
    sortAlt(asc, *index);
    return;
  }
  // Contiguous storage is sorted in place; other layouts through a packed
  // copy that is written back.
  BaseLinVec<T> lv;
  getLinVec(lv, true, true, true);
  T* first = lv.buff.rep;
  if (asc)
    std::sort(first, first + n, SortLess<T>());
  else
    std::sort(first, first + n, SortGreater<T>());
  lv.writeBack();
}

template <class T>
template <class S>
void BaseVector<T>::sortAlt(bool asc, BaseVector<S>& index)
{
  if (index.n < n)
    throw InvalidParameterException("'index' has wrong size");
  if (n == 0)
    return;
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  index.checkTS(CORVASH_HERE(SrcName::BaseVector));
  ArrayUtils<T>::sortInd(buff, index.buff, n, step, index.step, indexPtr(),
                         algoIndexList(index), asc);
}

template <class T>
int BaseVector<T>::findbin(const T& x, bool asc, int* pos) const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  int insertPos = -1;
  if (n > 0) {
    const T& first = *elemAddr(0);
    if (x == first)
      return 0;
    const T& last = *elemAddr(n - 1);
    if (!algoFollows(x, first, asc)) {
      insertPos = 0;
    } else if (x == last) {
      return n - 1;
    } else if (algoFollows(last, x, asc)) {
      int l = 0, r = n - 1;
      while (l < r - 1) {
        const int m = l + (r - l) / 2;
        const T& e = *elemAddr(m);
        if (e == x)
          return m;
        if (algoFollows(e, x, asc))
          r = m;
        else
          l = m;
      }
      insertPos = r;
    }
  }
  if (pos != nullptr)
    *pos = insertPos;
  return -1;
}

// ---------------------------------------------------------------------------
// Comparison and sorted sequences

template <class T>
int BaseVector<T>::compare(const BaseVector& other) const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  other.checkTS(CORVASH_HERE(SrcName::BaseVector));
  const int k = n < other.n ? n : other.n;
  int diff = -1;
  ArrayAddr::visitPair(buff, other.buff, step, other.step, indexPtr(),
                       other.indexPtr(),
                       [k, &diff](const auto& ea, const auto& eb) {
                         for (int i = 0; i < k; ++i)
                           if (!(ea[i] == eb[i])) {
                             diff = i;
                             return;
                           }
                       });
  if (diff >= 0)
    return diff;
  return n == other.n ? -1 : k;
}

template <class T>
bool BaseVector<T>::operator==(const BaseVector& other) const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  other.checkTS(CORVASH_HERE(SrcName::BaseVector));
  return n == other.n && compare(other) == -1;
}

template <class T>
void BaseVector<T>::merge(const BaseVector& a, const BaseVector& b, bool asc)
{
  // Element access: an empty operand fails here, before any other check.
  static_cast<void>(a[0]);
  static_cast<void>(b[0]);
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseVector));
  a.checkTS(CORVASH_HERE(SrcName::BaseVector));
  b.checkTS(CORVASH_HERE(SrcName::BaseVector));
  // Resizing the destination would pull the elements away under the walk.
  if (&a == this || &b == this)
    throw EqualArgsException("", CORVASH_HERE(SrcName::BaseVector));
  if (doCheckValid() && (!isValidVec(a, false) || !isValidVec(b, false)))
    throw InvalidParameterException("", CORVASH_HERE(SrcName::BaseVector));
  if (a.n > INT_MAX - b.n)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseVector));
  ensureCapacity(a.n + b.n);
  int i = 0, j = 0, k = 0;
  while (i < a.n && j < b.n) {
    const T& u = *a.elemAddr(i);
    const T& v = *b.elemAddr(j);
    if (!algoFollows(u, v, asc)) {
      set(k++, u);
      ++i;
    } else {
      set(k++, v);
      ++j;
    }
  }
  for (; i < a.n; ++i)
    set(k++, *a.elemAddr(i));
  for (; j < b.n; ++j)
    set(k++, *b.elemAddr(j));
}

template <class T>
void BaseVector<T>::difference(const BaseVector& a, const BaseVector& b,
                               bool asc, bool grow)
{
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseVector));
  a.checkTS(CORVASH_HERE(SrcName::BaseVector));
  b.checkTS(CORVASH_HERE(SrcName::BaseVector));
  // Resizing the destination would pull the elements away under the walk.
  if (&a == this || &b == this)
    throw EqualArgsException("", CORVASH_HERE(SrcName::BaseVector));
  if (a.n == 0) {
    ensureCapacity(0);
    return;
  }
  if (b.n == 0) {
    assignInt(a);
    return;
  }
  ensureCapacity(grow ? 0 : a.n);
  int i = 0, j = 0, k = 0;
  bool bUsedUp = false;
  for (;;) {
    const T& u = *a.elemAddr(i);
    const T& v = *b.elemAddr(j);
    if (u == v) {
      // b stays: further copies of the value in a go too.
      if (++i == a.n)
        break;
    } else if (algoFollows(u, v, asc)) {
      if (++j == b.n) {
        bUsedUp = true;
        break;
      }
    } else {
      if (grow)
        insert(u, 1, -1);
      else
        set(k, u);
      ++k;
      if (++i == a.n)
        break;
    }
  }
  if (bUsedUp) {
    // The rest of a is kept in one step.
    const int rest = a.n - i;
    Handle<BaseVector<T>> tail(a.subrvalInt(Range(i, a.n - 1, 1)));
    if (grow) {
      insert(*tail, -1);
    } else {
      Handle<BaseVector<T>> dst(sublvalInt(Range(k, k + rest - 1, 1)));
      dst->assignInt(*tail);
    }
    k += rest;
  }
  if (!grow)
    ensureCapacity(k);
}

template <class T>
bool BaseVector<T>::isSubset(const BaseVector& vec, bool asc) const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  vec.checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (n == 0)
    return false;
  if (vec.n == 0)
    return true;
  int i = 0, j = 0;
  for (;;) {
    const T& w = *elemAddr(i);
    const T& v = *vec.elemAddr(j);
    if (w == v) {
      // w stays: repeated values of vec are matched by the same element.
      if (++j == vec.n)
        return true;
    } else if (algoFollows(w, v, asc)) {
      return false;
    } else if (++i == n) {
      return false;
    }
  }
}

template <class T>
bool BaseVector<T>::areElemUnique(T* minOut, T* maxOut) const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (n == 0)
    return true;
  enum class Pass { unique, repeat, unsorted };
  // Neighbours only: enough for ascending order. Unordered pairs (NaN)
  // count as neither equal nor out of order.
  auto scan = [](const BaseVector& v) {
    for (int i = 1; i < v.n; ++i) {
      const T& prev = *v.elemAddr(i - 1);
      const T& cur = *v.elemAddr(i);
      if (cur == prev)
        return Pass::repeat;
      if (prev > cur)
        return Pass::unsorted;
    }
    return Pass::unique;
  };
  const BaseVector* seq = this;
  Handle<BaseVector<T>> sorted;
  Pass res = scan(*seq);
  if (res == Pass::unsorted) {
    // The vector itself is left in its order.
    sorted.changeRep(newEmpty());
    sorted->assignInt(*this);
    sorted->sort(true, nullptr);
    seq = sorted.p();
    res = scan(*seq);
    if (res == Pass::unsorted)
      throw InternalException("BaseVector::areElemUnique: BUG!");
  }
  if (res == Pass::repeat)
    return false;
  if (minOut != nullptr)
    *minOut = *seq->elemAddr(0);
  if (maxOut != nullptr)
    *maxOut = *seq->elemAddr(seq->n - 1);
  return true;
}

// ---------------------------------------------------------------------------
// Accumulation and element-wise functions

template <class T>
void BaseVector<T>::accuMap(const BaseVector& vec, const ArrayHandle<int>& map)
{
  if (map.size == 0)
    return;
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  vec.checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (map.size % 2 == 0)
    throw InvalidParameterException("", CORVASH_HERE(SrcName::BaseVector));
  if (!isValidVec(vec, false))
    throw InvalidParameterException("", CORVASH_HERE(SrcName::BaseVector));
  const int k = (map.size + 1) / 2;
  // The kernel trusts the map; a position outside either vector would
  // read or write beyond its storage.
  long long dest = 0;
  for (int e = 0; e < k; ++e) {
    const int src = map.rep[2 * e];
    if (src < 0 || src >= vec.n || dest < 0 || dest >= n)
      throw OutOfRangeException("map", CORVASH_HERE(SrcName::BaseVector));
    if (e < k - 1)
      dest += map.rep[2 * e + 1];
  }
  ArrayUtils<T>::accuMap(buff, vec.buff, map.rep, k, step, vec.step,
                         indexPtr(), vec.indexPtr());
}

template <class T>
template <class F, class S>
void BaseVector<T>::apply1(const BaseVector<S>& vec, const F& f)
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  vec.checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (doCheckValid()) {
    // The results are checked by the assignment before any reaches this
    // vector.
    Handle<BaseVector<T>> res(new BaseVector<T>(vec.n));
    ArrayUtilsBasic<T>::applyFunc(res->buff, vec.buff, vec.n, f, 1, vec.step,
                                  nullptr, algoIndexList(vec));
    assignInt(*res);
    return;
  }
  ensureCapacity(vec.n);
  ArrayUtilsBasic<T>::applyFunc(buff, vec.buff, vec.n, f, step, vec.step,
                                indexPtr(), algoIndexList(vec));
}

template <class T>
template <class F>
void BaseVector<T>::apply(const F& f)
{
  checkTS(applyStaleSite.src, applyStaleSite.line);
  if (n == 0)
    return;
  if (!doCheckValid()) {
    ArrayUtilsBasic<T>::applyFunc(buff, buff, n, f, step, step, indexPtr(),
                                  indexPtr());
    return;
  }
  // The same pass in place, with the elements kept aside to be put back
  // when a result is rejected.
  ArrayHandle<T> before(n);
  ArrayUtils<T>::copy(before.rep, buff, n, 1, step, nullptr, indexPtr());
  ArrayUtilsBasic<T>::applyFunc(buff, buff, n, f, step, step, indexPtr(),
                                indexPtr());
  if (isValidVec(*this, true))
    return;
  ArrayUtils<T>::copy(buff, before.rep, n, step, 1, indexPtr(), nullptr);
  CORVASH_THROW_AT(InvalidParameterException,
                   "Invalid elements in vector after applic. of 'func'!",
                   applyInvalidSite);
}

// ---------------------------------------------------------------------------
// Text output

template <class T>
void BaseVector<T>::print(std::ostream& os) const
{
  if (n == 0)
    return;
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  for (int i = 0; i < n - 1; ++i)
    os << *elemAddr(i) << ' ';
  os << *elemAddr(n - 1);
}

template <class T>
void BaseVector<T>::matlabPrint() const
{
  for (int i = 0; i < n; ++i)
    mexPrintf(i < n - 1 ? "%f " : "%f", static_cast<double>((*this)[i]));
}

template void BaseVector<double>::sortAlt<int>(bool, BaseVector<int>&);
template void BaseVector<int>::sortAlt<int>(bool, BaseVector<int>&);
template void
BaseVector<double>::apply1<PointerToUnaryFunction<double, double>, double>(
  const BaseVector<double>&, const PointerToUnaryFunction<double, double>&);
template void
BaseVector<double>::apply<PointerToUnaryFunction<double, double>>(
  const PointerToUnaryFunction<double, double>&);
