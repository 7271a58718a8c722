#ifndef CORVASH_MATRIX_ACCUMULFUNC_H
#define CORVASH_MATRIX_ACCUMULFUNC_H

#include "support/FuncObjects.h"
#include "support/StandardException.h"

#include <utility>

// Fed the elements of a traversal one by one, then asked for a result.
// Passed to the kernels by const reference; the state is mutable.
template <class T, class R>
class AccumulFunc
{
public:
  virtual void operator()(const T& x) const = 0;
  virtual void reset() const = 0;
  virtual R get() const = 0;

protected:
  ~AccumulFunc() = default;
};

// Running extreme with its position among the elements fed. Comparisons
// are strict, so the first of equal extremes wins; Better(a, b) is true
// when a should replace the current extreme b.
template <class T, class Better>
class AccumExtremeState
{
public:
  void feed(const T& x) const
  {
    if (!valid || Better()(x, val)) {
      val = x;
      pos = count;
      valid = true;
    }
    ++count;
  }
  void clear() const
  {
    count = 0;
    valid = false;
  }
  void checkValid() const
  {
    if (!valid)
      throw WrongStatusException("Accumulator not initialised");
  }

  mutable T val{};
  mutable int count = 0;
  mutable int pos = 0;
  mutable bool valid = false;
};

template <class T>
struct AccumLess
{
  bool operator()(const T& x, const T& cur) const { return cur > x; }
};

template <class T>
struct AccumGreater
{
  bool operator()(const T& x, const T& cur) const { return x > cur; }
};

// What an extreme-value accumulator returns.
template <class T>
struct AccumResultPair
{
  typedef std::pair<T, int> type;
  template <class S>
  static type of(const S& s)
  {
    return type(s.val, s.pos);
  }
};
template <class T>
struct AccumResultPos
{
  typedef int type;
  template <class S>
  static type of(const S& s)
  {
    return s.pos;
  }
};
template <class T>
struct AccumResultVal
{
  typedef T type;
  template <class S>
  static type of(const S& s)
  {
    return s.val;
  }
};

template <class T, class Better, class Result>
class AccumExtreme : public AccumulFunc<T, typename Result::type>
{
public:
  void operator()(const T& x) const override { state.feed(x); }
  void reset() const override { state.clear(); }
  typename Result::type get() const override
  {
    state.checkValid();
    return Result::of(state);
  }

private:
  AccumExtremeState<T, Better> state;
};

template <class T>
class AccumMin : public AccumExtreme<T, AccumLess<T>, AccumResultPair<T>>
{
};
template <class T>
class AccumMax : public AccumExtreme<T, AccumGreater<T>, AccumResultPair<T>>
{
};
template <class T>
class AccumMinPos : public AccumExtreme<T, AccumLess<T>, AccumResultPos<T>>
{
};
template <class T>
class AccumMaxPos : public AccumExtreme<T, AccumGreater<T>, AccumResultPos<T>>
{
};
template <class T>
class AccumMinVal : public AccumExtreme<T, AccumLess<T>, AccumResultVal<T>>
{
};
template <class T>
class AccumMaxVal : public AccumExtreme<T, AccumGreater<T>, AccumResultVal<T>>
{
};

// The larger of two values, the second when they compare equal or either
// is NaN.
template <class T>
struct BinFuncMax : public BinaryFunction<T, T, T>
{
  T operator()(const T& a, const T& b) const { return a > b ? a : b; }
};

// Running combination acc := func(acc, x), starting from init.
template <class F>
class AccumulBinder : public AccumulFunc<double, double>
{
public:
  AccumulBinder(const F& f, double initVal)
    : func(f), acc(initVal), init(initVal)
  {
  }
  void operator()(const double& x) const override { acc = func(acc, x); }
  void reset() const override { acc = init; }
  double get() const override { return acc; }

private:
  F func;
  mutable double acc;
  double init;
};

#endif
