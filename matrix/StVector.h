#ifndef CORVASH_MATRIX_STVECTOR_H
#define CORVASH_MATRIX_STVECTOR_H

#include "matrix/BaseLinVec.h"
#include "matrix/BaseVector.h"
#include "support/SourceNames.h"

#include <iosfwd>

class MatlabMatrix;

// The numeric vector: a BaseVector<double> without fields of its own that
// carries the arithmetic. Members check sizes and stale views, then hand
// the elements to the FastUtils kernels or to BLAS without copying; every
// layout (owner, contiguous, strided with either sign, index view) is
// taken as it is.
//
// Notation: t is this vector, x, y, z are operands, a is a scalar. A
// target may be one of its operands (the same object, or another view
// addressing the same elements in the same order); t := x + a*(y op z)
// also allows t to be y or z. A target that shares elements with an
// operand at other positions (a reversed or shifted view of the same
// memory), or only some elements with the x of t := x + a*(y op z), would
// read elements after overwriting them: such calls raise
// EqualArgsException before any element is written.
class StVector : public BaseVector<double>
{
public:
  // A vector as a kernel operand, in the kernels' convention (see
  // FastUtils.h): the lowest address and the step for a contiguous or
  // strided vector (taken from its linear record), the base and the
  // position list for an index view. Only the translation done here
  // reaches the kernels; the operand must outlive the kernel call.
  class Operand
  {
  public:
    // written: the kernel writes v's elements (commit() after the call).
    Operand(const BaseVector<double>& v, bool written);
    Operand(const Operand&) = delete;
    Operand& operator=(const Operand&) = delete;

    // Hands the elements back to v when its record holds a packed copy.
    void commit() { lin.writeBack(); }

    double* ptr;
    int inc;
    const int* list;

  private:
    BaseLinVec<double> lin;
  };

  StVector();
  explicit StVector(int n);
  // A new owner of v's elements with v's default settings.
  explicit StVector(const BaseVector<double>& v);
  StVector(const StVector& v);
  ~StVector() override;

  // Reads "@BaseVector", "@StVector" (version 0) and "StVector" records.
  // Writing is the base's: a numeric vector is saved as "@BaseVector".
  void load(std::ifstream& is, bool nested) override;
  BaseVector<double>* copy() const override;
  BaseVector<double>* newEmpty() const override;

  // Growth increment 10, doubling on, default fill value 0.0.
  void setDefValues() override;
  // This vector becomes a view, without copy, of the positions rng of the
  // array's real data (all rows*cols entries, column-major). It holds no
  // watcher: the caller keeps the array alive and unchanged in shape.
  virtual void maskMatlab(const MatlabMatrix& a, const Range& rng);

  // t := x + y.*z
  virtual void addprod(const BaseVector<double>& x,
                       const BaseVector<double>& y,
                       const BaseVector<double>& z);
  // t := x + a*y
  virtual void addprod(const BaseVector<double>& x, double a,
                       const BaseVector<double>& y);
  virtual void addprod(const BaseVector<double>& x,
                       const BaseVector<double>& y, double a);
  // t := t + x.*y
  virtual void addprod(const BaseVector<double>& x,
                       const BaseVector<double>& y);
  // t := t + a*x
  virtual void addprod(double a, const BaseVector<double>& x);
  virtual void addprod(const BaseVector<double>& x, double a);

  // t := x + y./z
  virtual void adddiv(const BaseVector<double>& x, const BaseVector<double>& y,
                      const BaseVector<double>& z);
  // t := x + a./y
  virtual void adddiv(const BaseVector<double>& x, double a,
                      const BaseVector<double>& y);
  // t := x + (1/a)*y
  virtual void adddiv(const BaseVector<double>& x, const BaseVector<double>& y,
                      double a);
  // t := t + x./y
  virtual void adddiv(const BaseVector<double>& x,
                      const BaseVector<double>& y);
  // t := t + a./x
  virtual void adddiv(double a, const BaseVector<double>& x);
  // t := t + (1/a)*x
  virtual void adddiv(const BaseVector<double>& x, double a);

  // t := x.*y
  virtual void prod(const BaseVector<double>& x, const BaseVector<double>& y);
  // t := a*x
  virtual void prod(const BaseVector<double>& x, double a);
  virtual void prod(double a, const BaseVector<double>& x);
  // t := t.*x
  virtual void prod(const BaseVector<double>& x);
  // t := a*t
  virtual void prod(double a);

  // t := x./y
  virtual void div(const BaseVector<double>& x, const BaseVector<double>& y);
  // t := (1/a)*x
  virtual void div(const BaseVector<double>& x, double a);
  // t := a./x
  virtual void div(double a, const BaseVector<double>& x);
  // t := t./x
  virtual void div(const BaseVector<double>& x);
  // t := (1/a)*t
  virtual void div(double a);

  // t := x + a*(y.*z), resp. x + a*(y./z)
  virtual void addsprod(const BaseVector<double>& x,
                        const BaseVector<double>& y,
                        const BaseVector<double>& z, double a);
  virtual void addsdiv(const BaseVector<double>& x,
                       const BaseVector<double>& y,
                       const BaseVector<double>& z, double a);

  // t_i := x_i + a, resp. t_i := t_i + a
  virtual void addscal(const BaseVector<double>& x, double a);
  virtual void addscal(double a);

  // sum t_i*y_i, or sum t_i*y_i*w_i when w is not null.
  virtual double inner(const BaseVector<double>& y,
                       const BaseVector<double>* w = nullptr) const;

  // t := x + y, t := t + x, t := x - y, t := t - x
  virtual void add(const BaseVector<double>& x, const BaseVector<double>& y);
  virtual void add(const BaseVector<double>& x);
  virtual void sub(const BaseVector<double>& x, const BaseVector<double>& y);
  virtual void sub(const BaseVector<double>& x);

  virtual double norm1() const;
  virtual double norm2() const;
  virtual double normInf() const;
  virtual double sum() const;
  // sum log t_i: the log-determinant of diag(t); signs are not tested.
  virtual double logDet() const;

  virtual void zeros();
  virtual void zeros(int m);
  // The i-th unit vector of t's length, resp. of length m.
  virtual void eye(int i);
  virtual void eye(int i, int m);
  virtual void ones();
  virtual void ones(int m);

  // log sum exp(t_i), shifted by the largest element; 0 when empty.
  virtual double stableLogSum() const;
  virtual double logsumexp() const;
  // t_i := x_0 + ... + x_i, resp. in place.
  virtual void cumulSum(const BaseVector<double>& x);
  virtual void cumulSum();

  // The largest |x_i - v_i| over the smaller non-zero magnitude of the
  // two; 0 for an empty vector.
  virtual double maxRelDiff(const BaseVector<double>& v) const;

  // Size rule of the arithmetic: the operands must have one length; with
  // sameAsThis this vector must have it too, else it is given it (an
  // owner takes it, a view of another length fails).
  void allSameSize(const BaseVector<double>& x, const BaseVector<double>& y,
                   bool sameAsThis);
  void allSameSize(const BaseVector<double>& x, const BaseVector<double>& y,
                   const BaseVector<double>& z, bool sameAsThis);

private:
  void takeCommonLength(int len, bool sameAsThis);
  // t and x have one length, else DimMismatchException at `at`; stale
  // views refused.
  void checkEqualLength(const BaseVector<double>& x,
                        const ThrowSite& at) const;
  // t takes x's length, after the stale-view checks.
  void takeLength(const BaseVector<double>& x);
  // t := x + a*(y.*z), or x + a*(y./z) with quotient.
  void addCombination(const BaseVector<double>& x, const BaseVector<double>& y,
                      const BaseVector<double>& z, double a, bool quotient);
  // t := a*t, after the stale-view check.
  void scaleInPlace(double a);
};

#endif
