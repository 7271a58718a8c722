#ifndef CORVASH_SPECFUN_FUNCONEDIM_H
#define CORVASH_SPECFUN_FUNCONEDIM_H

// A smooth function of one variable, as the one-dimensional solvers see it.
class FuncOneDim
{
public:
  virtual ~FuncOneDim() {}

  // Whether eval delivers f'(x) as well as f(x).
  virtual bool hasDerivative() const = 0;
  // *f := f(x); *df := f'(x) when hasDerivative() (else left alone).
  virtual void eval(double x, double* f, double* df) = 0;
};

#endif
