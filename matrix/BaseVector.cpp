/*
 * Implements a vector of double, int or bool elements that either owns its block or is a view
 * reading someone else's memory through a step or an index array. Size changes go through a small
 * storage layer: alloc starts afresh, reallocBuff keeps the elements, and ensureCapacity reuses
 * the block when it is large enough. In-place changes of size advance the time stamp, and element
 * access compares stamps before touching memory. Copies, fills and conversions hand buff, step and
 * index positions to the ArrayUtils kernels, so one code path serves owners and views.
 */
#include "matrix/BaseVector.h"

#include "matrix/ArrayUtils.h"
#include "matrix/BaseLinVec.h"
#include "matrix/MatlabMatrix.h"
#include "support/Handle.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <functional>
#include <utility>

namespace {

const char* const invalidElemText = "Invalid vector element";

} // namespace

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteAccess{SrcName::BaseVector, 2207};
constexpr ThrowSite siteSetPos{SrcName::BaseVector, 2216};
constexpr ThrowSite siteAssignInvalid{SrcName::BaseVector, 2841};
constexpr ThrowSite siteCapacityMask{SrcName::BaseVector, 2967};

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

template <class T>
BaseVector<T>::BaseVector()
  : buff(nullptr), maskStat(statNoMask), buffSize(0), baseObj(nullptr), step(1)
{
}

template <class T>
BaseVector<T>::BaseVector(int n) : BaseVector()
{
  // The parameter n hides the member n here; the member is set by alloc inside init. A vector of
  // length 0 gets no block and its stamp is not advanced.
  init(n, this->defFill);
  if (n > 0)
    incrTS();
}

template <class T>
BaseVector<T>::BaseVector(int n, const T& v) : BaseVector()
{
  init(n, v);
  if (n > 0)
    incrTS();
}

// The bases are set up afresh, not copied: the new vector owns its own
// block and has no stamp yet; only the default settings come from v.
template <class T>
BaseVector<T>::BaseVector(const BaseVector& v)
  : Vector(), MatTimeStamp(),
    TempMatMethods(), MatDefMembers<T>(v), WriteBackVec<T>(), buff(nullptr),
    maskStat(statNoMask), buffSize(0), baseObj(nullptr), step(1)
{
  v.checkTS(CORVASH_HERE(SrcName::BaseVector));
  // The new vector is an empty owner at this point, so assignInt sizes it to v.n and packs the
  // elements with step 1, even when v is a stepped or index view.
  assignInt(v);
}

// Only full real double arrays are read, and every value is tested before
// any is converted: converting NaN, an infinity or a value beyond the int
// range would be undefined.
template <>
BaseVector<int>::BaseVector(const MatlabMatrix& a) : BaseVector()
{
  if (!MatlabMatrix::isFullRealDouble(a.arr))
    throw InvalidParameterException("'a' must be a full real double array",
                                    CORVASH_HERE(SrcName::BaseVector));
  HostShape host;
  if (!MatlabMatrix::intShape(a.arr, MatlabMatrix::Addressing::column, host))
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseVector));
  const int len = host.rows;
  if (len == 0)
    return;
  const double* data = host.data;
  // Exactly the values that truncate into the int range pass.
  const double lo = static_cast<double>(INT_MIN) - 1.0;
  const double hi = static_cast<double>(INT_MAX) + 1.0;
  // The test is a negated conjunction so that NaN, for which both comparisons are false, is
  // refused too. With a 32-bit int, -2147483648.5 passes and truncates to -2147483648, while
  // 2147483648.0 equals hi and is refused.
  for (int i = 0; i < len; ++i)
    if (!(data[i] > lo && data[i] < hi))
      throw WrongTypeException("'a' holds a value that is no int",
                               CORVASH_HERE(SrcName::BaseVector));
  alloc(len);
  ArrayUtils<int>::convert(buff, data, len, 1, 1, nullptr, nullptr);
}

// An owner flags its block first, so that views of it become stale.
template <class T>
BaseVector<T>::~BaseVector()
{
  deassocBuff();
}

template <class T>
BaseVector<T>* BaseVector<T>::copy() const
{
  return new BaseVector<T>(*this);
}

template <class T>
BaseVector<T>* BaseVector<T>::newEmpty() const
{
  return new BaseVector<T>();
}

// ---------------------------------------------------------------------------
// Storage management

template <class T>
void BaseVector<T>::init(int m)
{
  init(m, this->defFill);
}

template <class T>
void BaseVector<T>::init(int m, T v)
{
  // Tested before alloc releases the old block, so a refused value leaves the vector as it was.
  // With m = 0 nothing is stored and the value does not matter.
  if (m > 0 && !isValidElement(v))
    throw InvalidParameterException("'a' invalid element");
  alloc(m);
  ArrayUtils<T>::fill(buff, v, n, 1, nullptr);
}

// Gives the vector a block of exactly m elements but writes none of them; callers fill it. The old
// elements are lost, and a view is refused because it has no block of its own to replace.
template <class T>
void BaseVector<T>::alloc(int m, unsigned char tag)
{
  if (m < 0)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseVector));
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseVector));
  dealloc(false);
  if (m == 0)
    return;
  // Should the block not be had, the vector stays an empty owner.
  buff = assocNewBuff<T>(m, tag);
  buffSize = m;
  n = m;
}

template <class T>
void BaseVector<T>::dealloc(bool keepState)
{
  deassocBuff();
  // With keepState the fields still hold their old values, buff included, although the association
  // is gone; the caller must set them before the elements are used again.
  if (keepState)
    return;
  // An owner is addressed with step 1 and no index array, so the layout of a former view must be
  // cleared together with its pointer.
  index.deassoc();
  buffSize = 0;
  baseObj = nullptr;
  n = 0;
  buff = nullptr;
  maskStat = statNoMask;
  step = 1;
}

// The new block is filled before the old one is let go, so that a failed
// allocation leaves the vector with its old block and elements.
template <class T>
void BaseVector<T>::reallocBuff(int m, unsigned char tag)
{
  if (m < n)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseVector));
  if (buff == nullptr && buffWatch != nullptr)
    throw InternalException("", CORVASH_HERE(SrcName::BaseVector));
  MemWatcher<T>* w = m > 0 ? new MemWatcher<T>(m, nullptr, tag) : nullptr;
  // The copy uses step 1 on both sides, which is right only for an owner; resizeSave and expand
  // refuse views before calling. Since m >= n was checked, n > 0 implies that w is not null.
  if (n > 0)
    ArrayUtils<T>::copy(w->buff, buff, n, 1, 1, nullptr, nullptr);
  deassocBuff();
  buffWatch = w;
  buff = w != nullptr ? w->buff : nullptr;
  buffSize = m;
}

template <class T>
void BaseVector<T>::ensureCapacity(int m)
{
  // This comes before the view test, so a view passes when it has the requested size already.
  // Callers such as assignInt and fill rely on that to write through views.
  if (m == n)
    return;
  if (m < 0)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseVector));
  if (isMask())
    CORVASH_THROW_AT(MaskObjectException, "", siteCapacityMask);
  if (m > buffSize) {
    alloc(m);
    return;
  }
  // The block is large enough and stays, with elements left as they are. The stamp must advance
  // because views taken at the old size may now reach past the end.
  n = m;
  incrTS();
}

// ---------------------------------------------------------------------------
// Size

template <class T>
void BaseVector<T>::growTo(int m)
{
  // Fills only the new positions n to m - 1, so it must run before n is updated. The caller has to
  // have made buffSize at least m.
  ArrayUtils<T>::fill(buff + n, this->defFill, m - n, 1, nullptr);
  n = m;
  incrTS();
}

template <class T>
void BaseVector<T>::resize(int m)
{
  // When the capacity is exactly m the block is reused: with buffSize 8 and n = 5, resize(8) only
  // refills it. With buffSize 8, resize(3) goes on to init and gets a new block of 3. A view
  // reaches fill, which accepts only its present size.
  if (isMask() || m == buffSize) {
    fill(m, this->defFill);
    return;
  }
  init(m);
  incrTS();
}

template <class T>
void BaseVector<T>::resizeSave(int m)
{
  if (m == n)
    return;
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseVector));
  if (m < n)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseVector));
  // Capacity ends up exactly m, even when the present block is larger than needed; expand is the
  // variant that leaves spare room.
  if (m != buffSize)
    reallocBuff(m);
  growTo(m);
}

template <class T>
void BaseVector<T>::expand(int m)
{
  if (m < n)
    throw WrongDimensionException("num", CORVASH_HERE(SrcName::BaseVector));
  if (m == n)
    return;
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseVector));
  // getNewBuffSize may ask for more than m, so that repeated small expansions do not each copy the
  // elements. The spare room stays unused until growTo reaches it.
  if (m > buffSize)
    reallocBuff(this->getNewBuffSize(m, buffSize));
  growTo(m);
}

template <class T>
void BaseVector<T>::shrink(int m)
{
  if (m <= 0)
    throw InvalidParameterException("num", CORVASH_HERE(SrcName::BaseVector));
  if (m > n) {
    expand(m);
    return;
  }
  if (m == n)
    return;
  if (isMask())
    throw MaskObjectException("", CORVASH_HERE(SrcName::BaseVector));
  // Only the logical length drops; block and capacity stay, so a later expand up to buffSize needs
  // no allocation.
  n = m;
  incrTS();
}

// ---------------------------------------------------------------------------
// Elements

template <class T>
const T& BaseVector<T>::operator[](int i) const
{
  if (i < 0 || i >= n)
    CORVASH_THROW_AT(OutOfRangeException, "", siteAccess);
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  return *elemAddr(i);
}

template <class T>
T& BaseVector<T>::operator[](int i)
{
  if (i < 0 || i >= n)
    CORVASH_THROW_AT(OutOfRangeException, "", siteAccess);
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  // A value stored through this reference does not pass through isValidElement; set is the way to
  // write with that test.
  return *elemAddr(i);
}

template <class T>
void BaseVector<T>::set(int i, T v)
{
  if (i < 0 || i >= n)
    CORVASH_THROW_AT(WrongDimensionException, "", siteSetPos);
  // The element test applies only where doCheckValid asks for it, whereas fill with a size tests
  // its value regardless.
  if (doCheckValid() && !isValidElement(v))
    throw InvalidParameterException(invalidElemText);
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  *elemAddr(i) = v;
}

template <class T>
bool BaseVector<T>::checkBounds(const Interval<T>& iv, int* pos,
                                int* code) const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  // Stops at the first offender, and either output pointer may be null. When every element passes,
  // as for an empty vector, neither output is written.
  for (int i = 0; i < n; ++i) {
    int c = iv.check(*elemAddr(i));
    if (c != 0) {
      if (pos != nullptr)
        *pos = i;
      if (code != nullptr)
        *code = c;
      return false;
    }
  }
  return true;
}

template <class T>
void BaseVector<T>::fill()
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  ArrayUtils<T>::fill(buff, this->defFill, n, step, indexPtr());
}

template <class T>
void BaseVector<T>::fill(int m, T v)
{
  if (m < 0)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::BaseVector));
  if (m >= 1 && !isValidElement(v))
    throw InvalidParameterException(invalidElemText);
  // At the present size a view is filled in place through its step or index. For another size
  // ensureCapacity throws on a view, so only an owner changes length here.
  if (m == n)
    checkTS(CORVASH_HERE(SrcName::BaseVector));
  else
    ensureCapacity(m);
  ArrayUtils<T>::fill(buff, v, n, step, indexPtr());
}

template <class T>
void BaseVector<T>::fill(int m)
{
  fill(m, this->defFill);
}

// ---------------------------------------------------------------------------
// Raw views, flat access and assignment

template <class T>
void BaseVector<T>::reassign(const T* buf, int len, const Range& rng,
                             MemWatchBase* watch, bool shareIndex)
{
  if (!mayBecomeView())
    throw MaskObjectException("Needs to be mask or empty!");
  if (rng.checkRange(len))
    throw OutOfRangeException("", CORVASH_HERE(SrcName::BaseVector));
  if (doCheckValid() && !isValidVec(buf, len, rng))
    throw InvalidParameterException("Invalid vector elements");
  // All tests come before this call, so a refused range or element leaves the present association
  // untouched.
  reassignInt(buf, len, rng, watch, shareIndex);
}

template <class T>
void BaseVector<T>::reassign(const ArrayHandle<T>& h, const Range& rng)
{
  reassign(h.rep, h.size, rng, h.watcher, false);
}

template <class T>
void BaseVector<T>::reassignInt(const T* buf, int len, const Range& rng,
                                MemWatchBase* watch, bool shareIndex)
{
  // The reference is taken before the old association goes: watch may be
  // the watcher of the block this vector lets go.
  if (len > 0 && watch != nullptr)
    ++watch->refCount;
  dealloc(false);
  if (len <= 0)
    return;
  // The source is taken as const, yet the view is writable: storing into it changes the viewed
  // memory.
  T* base = const_cast<T*>(buf);
  // An index view keeps buff at the start of the block and adds the stored positions to it. The
  // other views move buff to their element 0 instead and use only the step.
  if (rng.getStatus() == Range::statIndex) {
    maskStat = statMaskIndex;
    n = rng.getSize();
    buff = base;
    if (shareIndex)
      index = rng.getIndex();
    else
      index.copy(rng.getIndex());
  } else {
    maskStat = rng.getStatus() == Range::statFlat ? statMaskFlat : statMaskLin;
    // An open range runs to the end of the block: len 10 with start 3 gives 7 elements.
    n = rng.isOpen() ? len - rng.getStart() : rng.getSize();
    buff = base + rng.getStart();
    step = rng.getStep();
  }
  buffWatch = watch;
  baseObj = nullptr;
}

template <class T>
ArrayHandle<T> BaseVector<T>::shareBlock(T* p, int len) const
{
  ArrayHandle<T> h;
  h.rep = p;
  h.size = len;
  // Every watcher of a block of T is a MemWatcher<T>.
  h.watcher = static_cast<MemWatcher<T>*>(buffWatch);
  // The handle counts as one more holder of the block. Without a watcher it is a bare pointer,
  // valid only as long as the memory's real owner keeps it.
  if (h.watcher != nullptr)
    ++h.watcher->refCount;
  return h;
}

template <class T>
ArrayHandle<T> BaseVector<T>::getFlatBuff() const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (n == 0)
    return ArrayHandleZero<T>::zeroH;
  if (isFlat())
    return shareBlock(buff, n);
  // A stepped or index view is gathered into a new array, so writes to this result do not reach
  // the vector; writeBackBuff brings them back.
  ArrayHandle<T> packed(n);
  ArrayUtils<T>::copy(packed.rep, buff, n, 1, step, nullptr, indexPtr());
  return packed;
}

template <class T>
void BaseVector<T>::assignInt(const BaseVector& vec)
{
  if (&vec == this)
    return;
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  vec.checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (doCheckValid() && !isValidVec(vec, false))
    CORVASH_THROW_AT(InvalidParameterException,
                     "'vec' contains invalid elements", siteAssignInvalid);
  // A source in this vector's storage that is laid out otherwise would be
  // read after being overwritten (or lose its block to a reallocation).
  if (readsOwnStorage(vec)) {
    // The copy has a block of its own, so the second call finds no overlap and the recursion ends
    // there. The copy constructor does not loop either, since readsOwnStorage is false for an
    // empty target.
    const BaseVector<T> saved(vec);
    assignInt(saved);
    return;
  }
  // An owner takes the source's length. A view keeps its own and must be long enough: a view of 5
  // receiving 3 elements leaves its elements 3 and 4 unchanged.
  if (n < vec.n || !isMask())
    ensureCapacity(vec.n);
  ArrayUtils<T>::copy(buff, vec.buff, vec.n, step, vec.step, indexPtr(),
                      vec.indexPtr());
}

// Half-open address range touched by the elements. The smallest and largest positions bound an
// index view, whatever their order.
template <class T>
std::pair<const T*, const T*> BaseVector<T>::addressSpan() const
{
  if (n == 0)
    return {buff, buff};
  if (maskStat == statMaskIndex) {
    const int* ix = index.rep;
    const std::pair<const int*, const int*> mm =
      std::minmax_element(ix, ix + n);
    return {buff + *mm.first, buff + *mm.second + 1};
  }
  // Widened before multiplying so that the product cannot overflow int. With n = 4 and step -2,
  // last is -6 and the span is buff - 6 up to buff + 1.
  const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(n - 1) * step;
  return {buff + std::min<std::ptrdiff_t>(0, last),
          buff + std::max<std::ptrdiff_t>(0, last) + 1};
}

template <class T>
bool BaseVector<T>::readsOwnStorage(const BaseVector& vec) const
{
  if (n == 0 || vec.n == 0)
    return false;
  // The same layout copies each element onto itself.
  if (vec.buff == buff && vec.step == step && maskStat != statMaskIndex &&
      vec.maskStat != statMaskIndex)
    return false;
  // Deliberately coarse: two views of disjoint parts of one block also count, which costs a
  // temporary copy but not correctness.
  if (buffWatch != nullptr && vec.buffWatch == buffWatch)
    return true;
  const std::pair<const T*, const T*> a = addressSpan();
  const std::pair<const T*, const T*> b = vec.addressSpan();
  // std::less orders pointers into unrelated arrays, where the built-in < gives no specified
  // result. Spans that merely touch, such as [0, 5) and [5, 9), do not overlap.
  const std::less<const T*> before{};
  return before(a.first, b.second) && before(b.first, a.second);
}

template <class T>
void BaseVector<T>::assignInt(T x)
{
  if (!isValidElement(x))
    throw InvalidParameterException("'elem' invalid element",
                                    CORVASH_HERE(SrcName::BaseVector));
  // An empty vector becomes one element long, so assigning a scalar always stores it somewhere.
  fill(n == 0 ? 1 : n, x);
}

template <class T>
void BaseVector<T>::assignVirtual(const TempMatMethods* src)
{
  if (src == nullptr)
    throw InternalException("", CORVASH_HERE(SrcName::BaseVector));
  // The cast is unchecked: the caller must pass a source that really is a BaseVector of the same
  // element type.
  assignInt(*static_cast<const BaseVector<T>*>(src));
}

template <class T>
void BaseVector<T>::assignVirtual(
  const TempMatMethods_AssignElement_Generic* e)
{
  if (e == nullptr)
    throw InternalException("", CORVASH_HERE(SrcName::BaseVector));
  assignInt(static_cast<const TempMatMethods_AssignElement<T>*>(e)->value);
}

template <class T>
void BaseVector<T>::writeBackBuff(const ArrayHandle<T>& h)
{
  // The packed array is wrapped as a view so that assignInt can scatter it through this vector's
  // step or index. If h is this vector's own flat block, the elements are copied onto themselves.
  Handle<BaseVector<T>> packed(newEmpty());
  packed->reassign(h, RangeFull::defR);
  assignInt(*packed);
}

// ---------------------------------------------------------------------------
// Element validity and conversion

template <class T>
template <class S>
Range BaseVector<T>::layoutRange(const BaseVector<S>& v, const S** base)
{
  *base = v.buff;
  if (v.maskStat == BaseVector<S>::statMaskIndex)
    return Range(v.index);
  // Needs at least one element, since n = 0 would give a negative span; both callers return early
  // for that. With n = 4 and step -2, span is 6, the base lies 6 below buff, and the range yields
  // 6, 4, 2, 0.
  int s = v.step;
  int span = (v.n - 1) * (s < 0 ? -s : s);
  if (s >= 1)
    return Range(0, span, s);
  // Element 0 is the highest address: the range runs down from the top of
  // a block based at the last element, so elements come in order 0, 1, ...
  *base = BaseLinVec<S>::lowestAddress(v.buff, v.n, s);
  return Range(span, 0, s);
}

template <class T>
template <class S>
bool BaseVector<T>::allValid(const S* buf, int len, const Range& rng) const
{
  int cnt = rng.isOpen() ? len - rng.getStart() : rng.getSize();
  // Each element is converted to T first, so the test judges the value that would be stored, not
  // the source value.
  for (int i = 0; i < cnt; ++i)
    if (!isValidElement(static_cast<T>(buf[rng[i]])))
      return false;
  return true;
}

template <class T>
bool BaseVector<T>::isValidVec(const T* buf, int len, const Range& rng) const
{
  return allValid(buf, len, rng);
}

template <class T>
bool BaseVector<T>::isValidVec(const BaseVector& v, bool force) const
{
  // Unless forced, a source whose class already guarantees admissible elements is accepted without
  // reading them.
  if (!force && isValidVecType(&v))
    return true;
  if (v.n == 0)
    return true;
  const T* base = nullptr;
  Range rng = layoutRange(v, &base);
  // The length is one past the largest position: four elements with step 3 occupy positions 0 to
  // 9, giving 10.
  return isValidVec(base, rng.getMaxPos(0) + 1, rng);
}

template <class T>
template <class S>
bool BaseVector<T>::isValidConvVec(const S* buf, int len,
                                   const Range& rng) const
{
  return allValid(buf, len, rng);
}

template <class T>
template <class S>
bool BaseVector<T>::isValidConvVec(const BaseVector<S>& v) const
{
  if (v.n == 0)
    return true;
  const S* base = nullptr;
  Range rng = layoutRange(v, &base);
  return isValidConvVec(base, rng.getMaxPos(0) + 1, rng);
}

template <class T>
template <class S>
void BaseVector<T>::convert(const BaseVector<S>& v)
{
  // Runs whatever doCheckValid says, unlike the test in assignInt, because a cast can yield values
  // the source type never held.
  if (!isValidConvVec(v))
    throw InvalidParameterException("Invalid vector elements after type casts",
                                    CORVASH_HERE(SrcName::BaseVector));
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  v.checkTS(CORVASH_HERE(SrcName::BaseVector));
  // Same size rule as assignInt: an owner takes the length of v, while a longer view keeps its
  // tail.
  if (n < v.n || !isMask())
    ensureCapacity(v.n);
  ArrayUtils<T>::convert(buff, v.buff, v.n, step, v.step, indexPtr(),
                         v.maskStat == BaseVector<S>::statMaskIndex
                           ? v.index.rep
                           : nullptr);
}

#include "matrix/BaseVectorViews.tcc"
#include "matrix/BaseVectorFile.tcc"
#include "matrix/BaseVectorAlgo.tcc"

// The member definitions live in this source file and the .tcc files included above, so these
// instantiations must follow the includes. Another element type needs its own line here.
template class BaseVector<double>;
template class BaseVector<int>;
template class BaseVector<bool>;

// Instantiating the class does not instantiate its member templates, so each conversion pair used
// elsewhere has to be listed separately.
template void BaseVector<double>::convert<int>(const BaseVector<int>&);
template bool
BaseVector<double>::isValidConvVec<int>(const BaseVector<int>&) const;
template bool BaseVector<double>::isValidConvVec<int>(const int*, int,
                                                      const Range&) const;
