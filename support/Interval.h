/*
 * Tests scalars and arrays against a range whose ends may each be open, closed or absent, and
 * offers four ready-made ranges around zero for an element type. The constructor validates the
 * bounds and packs their kinds into one byte, which check() unpacks again for its tests; the call
 * operator reduces that answer to yes or no. The shared handles of DefIVal get their intervals
 * only in init(), so it has to run before they are used.
 */
#ifndef CORVASH_SUPPORT_INTERVAL_H
#define CORVASH_SUPPORT_INTERVAL_H

#include "support/FuncObjects.h"
#include "support/Handle.h"
#include "support/IntVal.h"
#include "support/StandardException.h"

// An interval over an ordered scalar type with an open, closed or absent
// bound on each side. check() answers 0 inside, 1 below, 2 above.
template <class T>
class Interval : public IntVal, public UnaryFunction<T, bool>
{
public:
  Interval(const T& lower, const T& upper, int lowType, int uppType)
    : types(0), low(lower), upp(upper)
  {
    // The cast turns a negative value into a very large one, so a single comparison rejects both
    // -1 and 3.
    if (static_cast<unsigned>(lowType) > static_cast<unsigned>(ivLast))
      throw InvalidParameterException("lowType");
    if (static_cast<unsigned>(uppType) > static_cast<unsigned>(ivLast))
      throw InvalidParameterException("uppType");
    // The condition is written as a negation so that a NaN bound, for which both comparisons are
    // false, is rejected as well.
    if (lowType != ivInf && uppType != ivInf &&
        !(upp > low ||
          (upp == low && (lowType == ivClosed || uppType == ivClosed))))
      throw InvalidParameterException("Invalid interval range");
    // Lower kind in the low four bits, upper kind above: closed (1) and absent (2) give 1 + 16 * 2
    // = 33, read back as 33 & 15 = 1 and 33 >> 4 = 2.
    types = static_cast<unsigned char>(lowType + 16 * uppType);
  }

  int lowType() const { return types & 15; }
  int uppType() const { return types >> 4; }

  // The lower side is tested first, so a NaN fails the first finite bound.
  int check(const T& x) const
  {
    if (lowType() != ivInf &&
        !(x > low || (x == low && lowType() == ivClosed)))
      return 1;
    if (uppType() == ivInf)
      return 0;
    return (x < upp || (x == upp && uppType() == ivClosed)) ? 0 : 2;
  }

  // First non-zero code over a[0..n-1]; its index goes to *pos.
  int check(const T* a, int n, int* pos) const
  {
    // With n <= 0 the loop does not run: the answer is 0 and *pos stays untouched.
    for (int i = 0; i < n; ++i) {
      int c = check(a[i]);
      if (c != 0) {
        if (pos != nullptr)
          *pos = i;
        return c;
      }
    }
    return 0;
  }

  bool operator()(const T& x) const { return check(x) == 0; }

protected:
  unsigned char types;
  T low;
  T upp;
};

// The standard intervals around zero, built on first use.
template <class T>
class DefIVal
{
public:
  static bool isInit;
  static const T zeroVal;
  static Handle<Interval<T>> ivPos;
  static Handle<Interval<T>> ivNeg;
  static Handle<Interval<T>> ivNonneg;
  static Handle<Interval<T>> ivNonpos;

  static void init()
  {
    if (isInit)
      return;
    // The second zeroVal only fills the slot: with ivInf on that side the constructor skips the
    // order test and check() does not read the bound.
    ivPos.changeRep(
      new Interval<T>(zeroVal, zeroVal, IntVal::ivOpen, IntVal::ivInf), true);
    ivNeg.changeRep(
      new Interval<T>(zeroVal, zeroVal, IntVal::ivInf, IntVal::ivOpen), true);
    ivNonneg.changeRep(new Interval<T>(zeroVal, zeroVal, IntVal::ivClosed,
                                       IntVal::ivInf),
                       true);
    ivNonpos.changeRep(new Interval<T>(zeroVal, zeroVal, IntVal::ivInf,
                                       IntVal::ivClosed),
                       true);
    // Set last, so that an exception on the way leaves it false and the next call builds the
    // intervals again.
    isInit = true;
  }
};

template <class T>
bool DefIVal<T>::isInit = false;
template <class T>
const T DefIVal<T>::zeroVal = T(0);
template <class T>
Handle<Interval<T>> DefIVal<T>::ivPos;
template <class T>
Handle<Interval<T>> DefIVal<T>::ivNeg;
template <class T>
Handle<Interval<T>> DefIVal<T>::ivNonneg;
template <class T>
Handle<Interval<T>> DefIVal<T>::ivNonpos;

#endif
