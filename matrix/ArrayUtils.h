#ifndef CORVASH_MATRIX_ARRAYUTILS_H
#define CORVASH_MATRIX_ARRAYUTILS_H

// Element-wise kernels beneath the containers.
//
// Operand convention (that of the containers, not that of BLAS): an operand
// is a pointer to its element 0, a step and an optional position list; the
// count n is common to all operands of a call.
//  - With a position list p, element i is ptr[p[i]]; the step is not read.
//  - Without one, element i is ptr[i * step], also for a negative step: the
//    pointer designates element 0 and the others lie below it.
// A zero step without a position list is refused, even for n = 0; nothing
// else is checked. n <= 0 does nothing.

#include "matrix/AccumulFunc.h"
#include "support/ArrayHandle.h"
#include "support/FuncObjects.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

// Element i of an operand addressed by a step.
template <class T>
class StepAddr
{
public:
  StepAddr(T* p, int step) : ptr(p), step(step) {}
  T& operator[](int i) const { return ptr[i * step]; }

private:
  T* ptr;
  std::ptrdiff_t step;
};

// Element i of an operand addressed by a position list.
template <class T>
class ListAddr
{
public:
  ListAddr(T* p, const int* ind) : ptr(p), ind(ind) {}
  T& operator[](int i) const { return ptr[ind[i]]; }

private:
  T* ptr;
  const int* ind;
};

// Chooses each operand's addressing once per call and runs the kernel's
// loop body with it, so that one loop serves steps and lists alike.
class ArrayAddr
{
public:
  template <class T, class Body>
  static void visit(T* a, int aStep, const int* aInd, Body&& body)
  {
    if (aInd != nullptr)
      body(ListAddr<T>(a, aInd));
    else
      body(StepAddr<T>(a, aStep));
  }

  template <class T, class S, class Body>
  static void visitPair(T* a, S* b, int aStep, int bStep, const int* aInd,
                        const int* bInd, Body&& body)
  {
    visit(a, aStep, aInd, [&](const auto& ea) {
      visit(b, bStep, bInd, [&](const auto& eb) { body(ea, eb); });
    });
  }

  // The one check of the kernels: a traversal needs a step or a list.
  static void checkStep(int step, const int* ind, const char* name,
                        const char* file, int line)
  {
    if (ind == nullptr && step == 0)
      throw InvalidParameterException(name, file, line);
  }
  // The same for the two operands a and b of a kernel.
  static void checkSteps(int aStep, const int* aInd, int bStep,
                         const int* bInd, const char* file, int line)
  {
    checkStep(aStep, aInd, "aStep", file, line);
    checkStep(bStep, bInd, "bStep", file, line);
  }
};

// Sort order of keys: plain less-than, except that NaN ranks above every
// number. The sort needs a strict weak order; with NaN compared as false
// both ways it may run off the end of its buffer.
template <class T>
struct SortLess
{
  bool operator()(const T& x, const T& y) const
  {
    if constexpr (std::is_floating_point<T>::value)
      return x < y || (y != y && x == x);
    else
      return x < y;
  }
};

template <class T>
struct SortGreater
{
  bool operator()(const T& x, const T& y) const { return SortLess<T>()(y, x); }
};

// Compares (key, companion) pairs by their keys alone.
template <class Cmp>
struct Pair1stAdapter
{
  template <class P>
  bool operator()(const P& p, const P& q) const
  {
    return Cmp()(p.first, q.first);
  }
};

template <class T>
class ArrayUtils
{
public:
  // a_i := b_i. With no lists and equal steps the copy runs in the
  // direction that reads every source element before it is overwritten,
  // so shifting a run within one buffer is safe (insertion and removal
  // rely on it); other overlaps are the caller's business.
  static void copy(T* a, const T* b, int n, int aStep, int bStep,
                   const int* aInd, const int* bInd)
  {
    ArrayAddr::checkSteps(aStep, aInd, bStep, bInd,
                          CORVASH_HERE(SrcName::ArrayUtils));
    if (aInd == nullptr && bInd == nullptr && aStep == bStep &&
        sourceAhead(a, b, aStep)) {
      const std::ptrdiff_t step = aStep;
      for (std::ptrdiff_t i = n - 1; i >= 0; --i)
        a[i * step] = b[i * step];
      return;
    }
    ArrayAddr::visitPair(a, b, aStep, bStep, aInd, bInd,
                         [n](const auto& ea, const auto& eb) {
                           for (int i = 0; i < n; ++i)
                             ea[i] = eb[i];
                         });
  }

  static void fill(T* a, T v, int n, int aStep, const int* aInd)
  {
    ArrayAddr::checkStep(aStep, aInd, "aStep",
                         CORVASH_HERE(SrcName::ArrayUtils));
    ArrayAddr::visit(a, aStep, aInd, [n, &v](const auto& ea) {
      for (int i = 0; i < n; ++i)
        ea[i] = v;
    });
  }

  static void swap(T* a, T* b, int n, int aStep, int bStep, const int* aInd,
                   const int* bInd)
  {
    ArrayAddr::checkSteps(aStep, aInd, bStep, bInd,
                          CORVASH_HERE(SrcName::ArrayUtils));
    ArrayAddr::visitPair(a, b, aStep, bStep, aInd, bInd,
                         [n](const auto& ea, const auto& eb) {
                           for (int i = 0; i < n; ++i)
                             std::swap(ea[i], eb[i]);
                         });
  }

  // Sorts the elements of a (ascending for asc true) and permutes those of
  // ind alongside. Not stable. The work is done on a contiguous copy, so
  // nothing is written back when a check or the buffer fails.
  static void sortInd(T* a, int* ind, int n, int aStep, int iStep,
                      const int* aInd, const int* iInd, bool asc)
  {
    ArrayHandle<std::pair<T, int>> buff(n);
    std::pair<T, int>* pairs = buff.rep;
    ArrayAddr::checkStep(aStep, aInd, "aStep",
                         CORVASH_HERE(SrcName::ArrayUtils));
    ArrayAddr::visit(a, aStep, aInd, [n, pairs](const auto& ea) {
      for (int i = 0; i < n; ++i)
        pairs[i].first = ea[i];
    });
    ArrayAddr::checkStep(iStep, iInd, "iStep",
                         CORVASH_HERE(SrcName::ArrayUtils));
    ArrayAddr::visit(ind, iStep, iInd, [n, pairs](const auto& ei) {
      for (int i = 0; i < n; ++i)
        pairs[i].second = ei[i];
    });
    if (asc)
      std::sort(pairs, pairs + n, Pair1stAdapter<SortLess<T>>());
    else
      std::sort(pairs, pairs + n, Pair1stAdapter<SortGreater<T>>());
    ArrayAddr::visit(a, aStep, aInd, [n, pairs](const auto& ea) {
      for (int i = 0; i < n; ++i)
        ea[i] = pairs[i].first;
    });
    ArrayAddr::visit(ind, iStep, iInd, [n, pairs](const auto& ei) {
      for (int i = 0; i < n; ++i)
        ei[i] = pairs[i].second;
    });
  }

  // map = (s_0, t_0, s_1, t_1, ..., s_{n-1}): with the destination cursor q
  // starting at 0, a_q := a_q + b_{s_k}, then q := q + t_k. For bool the
  // addition is a logical or.
  static void accuMap(T* a, const T* b, const int* map, int n, int aStep,
                      int bStep, const int* aInd, const int* bInd)
  {
    ArrayAddr::checkSteps(aStep, aInd, bStep, bInd,
                          CORVASH_HERE(SrcName::ArrayUtils));
    ArrayAddr::visitPair(a, b, aStep, bStep, aInd, bInd,
                         [n, map](const auto& ea, const auto& eb) {
                           int q = 0;
                           for (int k = 0; k < n; ++k) {
                             addInto(ea[q], eb[map[2 * k]]);
                             if (k < n - 1)
                               q += map[2 * k + 1];
                           }
                         });
  }

  // Feeds a_0, ..., a_{n-1} to acc; neither resets nor reads it.
  template <class R>
  static void applyAcc(const T* a, int n, const AccumulFunc<T, R>& acc,
                       int aStep, const int* aInd)
  {
    ArrayAddr::checkStep(aStep, aInd, "aStep",
                         CORVASH_HERE(SrcName::ArrayUtils));
    ArrayAddr::visit(a, aStep, aInd, [n, &acc](const auto& ea) {
      for (int i = 0; i < n; ++i)
        acc(ea[i]);
    });
  }

  // Feeds f(a_0), ..., f(a_{n-1}) to acc.
  template <class F, class R>
  static void applyAccFunc(const T* a, int n, const F& f,
                           const AccumulFunc<T, R>& acc, int aStep,
                           const int* aInd)
  {
    ArrayAddr::checkStep(aStep, aInd, "aStep",
                         CORVASH_HERE(SrcName::ArrayUtils));
    ArrayAddr::visit(a, aStep, aInd, [n, &f, &acc](const auto& ea) {
      for (int i = 0; i < n; ++i)
        acc(f(ea[i]));
    });
  }

  // a_i := f(), one fresh call per element, in element order.
  static void applyNulFunc(T* a, int n, const NullaryFunc<double>& f,
                           int aStep, const int* aInd)
  {
    ArrayAddr::checkStep(aStep, aInd, "aStep",
                         CORVASH_HERE(SrcName::ArrayUtils));
    ArrayAddr::visit(a, aStep, aInd, [n, &f](const auto& ea) {
      for (int i = 0; i < n; ++i)
        ea[i] = f();
    });
  }

  // a_i := b_i converted to T. A double becomes an int by truncation
  // toward zero; values beyond the int range saturate and NaN gives 0,
  // where a plain cast would be undefined.
  template <class S>
  static void convert(T* a, const S* b, int n, int aStep, int bStep,
                      const int* aInd, const int* bInd)
  {
    ArrayAddr::checkSteps(aStep, aInd, bStep, bInd,
                          CORVASH_HERE(SrcName::ArrayUtils));
    ArrayAddr::visitPair(a, b, aStep, bStep, aInd, bInd,
                         [n](const auto& ea, const auto& eb) {
                           for (int i = 0; i < n; ++i)
                             ea[i] = convertElem<S>(eb[i]);
                         });
  }

private:
  // True when a forward copy between runs of the same step would overwrite
  // source elements before reading them: a lies ahead of b in the
  // direction of the step.
  static bool sourceAhead(const T* a, const T* b, int step)
  {
    return step > 0 ? std::less<const T*>()(b, a)
                    : std::less<const T*>()(a, b);
  }

  static void addInto(T& x, const T& y)
  {
    if constexpr (std::is_same<T, bool>::value)
      x = x || y;
    else
      x += y;
  }

  template <class S>
  static T convertElem(const S& x)
  {
    if constexpr (std::is_floating_point<S>::value &&
                  std::is_integral<T>::value &&
                  !std::is_same<T, bool>::value) {
      // -min is a power of two, exact in S; every x strictly between
      // min - 1 and -min truncates into the range.
      const S hi = -static_cast<S>(std::numeric_limits<T>::min());
      const S lo = static_cast<S>(std::numeric_limits<T>::min()) - S(1);
      if (x != x)
        return T(0);
      if (x >= hi)
        return std::numeric_limits<T>::max();
      if (x <= lo)
        return std::numeric_limits<T>::min();
    }
    return static_cast<T>(x);
  }
};

#endif
