// Views of containers, kernel hand-over and take-over of heap temporaries.
// Included by BaseVector.cpp ahead of the explicit instantiations.

#include "matrix/BaseLinVec.h"
#include "matrix/BaseVecWrapper.h"

#include <algorithm>
#include <memory>

namespace {

// Number of positions of rng within an object of length len.
int viewRangeCount(const Range& rng, int len)
{
  return rng.isOpen() ? len - rng.getStart() : rng.getSize();
}

// dst takes src's stretch. ArrayHandle's assignment does nothing when both
// share a watcher, which two stretches of one block do, and so do two
// handles on memory without watcher.
template <class T>
void viewRebindHandle(ArrayHandle<T>& dst, const ArrayHandle<T>& src)
{
  dst.deassoc();
  dst.rep = src.rep;
  dst.size = src.size;
  dst.watcher = src.watcher;
  if (dst.watcher != nullptr)
    ++dst.watcher->refCount;
}

} // namespace

// ---------------------------------------------------------------------------
// Views of containers

template <class T>
void BaseVector<T>::reassign(const BaseVector& vec, const Range& rng)
{
  if (!mayBecomeView())
    throw MaskObjectException("Has to be mask or empty");
  if (rng.checkRange(vec.n))
    throw OutOfRangeException("", CORVASH_HERE(SrcName::BaseVector));
  if (vec.n == 0) {
    dealloc(false);
    return;
  }
  if (!doCheckValid() || isValidVecType(&vec)) {
    reassignInt(vec, rng);
    return;
  }
  // The elements are tested through a plain view first, so that a
  // rejected source leaves this vector as it was.
  std::unique_ptr<BaseVector<T>> probe(new BaseVector<T>());
  probe->reassignInt(vec, rng);
  if (!isValidVec(*probe, false))
    throw InvalidParameterException("'vec' contains invalid elements");
  BaseVecWrapper<T> w(probe.release());
  convertWrapped(w);
}

// Everything is read from vec before this vector lets its association go,
// since vec may be this vector.
template <class T>
void BaseVector<T>::reassignInt(const BaseVector& vec, const Range& rng)
{
  const int b = vec.n;
  if (b < 1) {
    dealloc(false);
    return;
  }
  const MatTimeStamp* root = vec.isMask() ? vec.baseObj : &vec;
  const int stamp = vec.getTS();
  if (vec.maskStat == statNoMask || vec.maskStat == statMaskFlat) {
    reassignInt(vec.buff, b, rng, vec.buffWatch, false);
  } else {
    T* base = vec.buff;
    unsigned char stat = statMaskIndex;
    int len = viewRangeCount(rng, b);
    int stp = 1;
    ArrayHandle<int> pos;
    if (vec.maskStat == statMaskIndex) {
      if (rng.getStatus() == Range::statFlat && rng.getStart() == 0) {
        pos = vec.index;
      } else {
        pos.changeRep(len);
        rng.mapIndex(vec.index.rep, b, pos.rep, false);
      }
    } else if (rng.getStatus() == Range::statIndex) {
      // Positions are made relative to the lowest address of the source,
      // so that they are non-negative for a negative step too.
      const int s = vec.step;
      const ArrayHandle<int>& idx = rng.getIndex();
      pos.changeRep(len);
      if (s < 0)
        base = BaseLinVec<T>::lowestAddress(vec.buff, b, s);
      for (int i = 0; i < len; ++i)
        pos.rep[i] = s > 0 ? s * idx[i] : (idx[i] - b + 1) * s;
    } else {
      base = vec.buff + static_cast<std::ptrdiff_t>(vec.step) * rng.getStart();
      stp = vec.step * rng.getStep();
      stat = stp == 1 ? statMaskFlat : statMaskLin;
    }
    MemWatchBase* watch = vec.buffWatch;
    if (watch != nullptr)
      ++watch->refCount;
    dealloc(false);
    maskStat = stat;
    n = len;
    buff = base;
    step = stp;
    index = pos;
    buffWatch = watch;
  }
  baseObj = root;
  ts = stamp;
}

template <class T>
BaseVector<T>* BaseVector<T>::subrvalInt(const Range& rng) const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  std::unique_ptr<BaseVector<T>> r(newEmpty());
  r->reassign(*this, rng);
  return r.release();
}

template <class T>
BaseVector<T>* BaseVector<T>::sublvalInt(const Range& rng)
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  const int need = rng.getStatus() == Range::statFlat && rng.isOpen()
                     ? std::max(n, rng.getStart() + 1)
                     : rng.getMaxPos(n) + 1;
  if (n < need)
    expand(need);
  std::unique_ptr<BaseVector<T>> r(newEmpty());
  r->reassignInt(*this, rng);
  return r.release();
}

// ---------------------------------------------------------------------------
// Take-over of heap temporaries

template <class T>
void BaseVector<T>::convertWrapped(BaseVecWrapper<T>& w)
{
  BaseVector<T>* p = w.vec;
  if (p == nullptr)
    throw WrongStatusException("", CORVASH_HERE(SrcName::BaseVector));
  if (p == this)
    throw EqualArgsException("", CORVASH_HERE(SrcName::BaseVector));
  // Whatever this vector held would otherwise keep its reference for ever.
  dealloc(false);
  n = p->n;
  ts = p->ts;
  buffWatch = p->buffWatch;
  p->buffWatch = nullptr;
  buff = p->buff;
  maskStat = p->maskStat;
  buffSize = p->buffSize;
  baseObj = p->baseObj;
  step = p->step;
  index = p->index;
  this->defFill = p->defFill;
  this->buffIncr = p->buffIncr;
  this->growDouble = p->growDouble;
  p->dealloc(false);
  delete p;
  w.vec = nullptr;
}

// ---------------------------------------------------------------------------
// Kernel hand-over

// A stale view is refused before its memory goes to a kernel: the block may
// no longer be the one its root uses.
template <class T>
void BaseVector<T>::getLinVec(BaseLinVec<T>& lv, bool writeBack, bool flag,
                              bool unitStride) const
{
  if (n == 0)
    throw WrongDimensionException("Vector must not be empty");
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  // A reused record finishes its pending write-back first.
  lv.writeBack();
  if (maskStat == statMaskIndex || (unitStride && step != 1)) {
    viewRebindHandle(lv.buff, getFlatBuff());
    lv.step = 1;
    lv.target = writeBack ? const_cast<BaseVector<T>*>(this) : nullptr;
  } else {
    viewRebindHandle(lv.buff,
                     shareBlock(BaseLinVec<T>::lowestAddress(buff, n, step),
                                BaseLinVec<T>::extent(n, step)));
    lv.step = step;
    lv.target = nullptr;
  }
  lv.n = n;
  lv.flag = flag;
}
