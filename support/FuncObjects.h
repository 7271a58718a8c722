#ifndef CORVASH_SUPPORT_FUNCOBJECTS_H
#define CORVASH_SUPPORT_FUNCOBJECTS_H

// Function-object bases and adaptors. The standard library's
// unary_function, binary_function and pointer_to_unary_function are gone
// from the language; these carry the same type members.

template <class Arg, class Result>
struct UnaryFunction
{
  typedef Arg argument_type;
  typedef Result result_type;
};

template <class Arg1, class Arg2, class Result>
struct BinaryFunction
{
  typedef Arg1 first_argument_type;
  typedef Arg2 second_argument_type;
  typedef Result result_type;
};

// Adapts a plain function pointer to a unary function object.
template <class Arg, class Result>
class PointerToUnaryFunction : public UnaryFunction<Arg, Result>
{
public:
  explicit PointerToUnaryFunction(Result (*f)(Arg)) : fptr(f) {}
  Result operator()(Arg x) const { return fptr(x); }

private:
  Result (*fptr)(Arg);
};

template <class Arg, class Result>
PointerToUnaryFunction<Arg, Result> ptrFun(Result (*f)(Arg))
{
  return PointerToUnaryFunction<Arg, Result>(f);
}

// A function object without arguments, used by reference only.
template <class T>
class NullaryFunc
{
public:
  virtual T operator()() const = 0;

protected:
  ~NullaryFunc() = default;
};

// Binds a unary function object and its argument into a nullary one, e.g.
// a random-deviate function and its generator.
template <class F>
class BinderOnly : public NullaryFunc<double>
{
public:
  BinderOnly(const F& f, const typename F::argument_type& a) : func(f), arg(a)
  {
  }
  double operator()() const override { return func(arg); }

protected:
  F func;
  typename F::argument_type arg;
};

#endif
