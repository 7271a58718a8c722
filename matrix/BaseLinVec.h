#ifndef CORVASH_MATRIX_BASELINVEC_H
#define CORVASH_MATRIX_BASELINVEC_H

#include "matrix/BaseVector.h"
#include "matrix/LostWriteBack.h"
#include "support/ArrayHandle.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cstddef>

// A vector's elements as BLAS-style code takes them: count, memory, stride.
//
// Hand-over rule. Two stride conventions meet here, and only here:
//  - containers (BaseVector, ArrayUtils) address element i at
//    elem0 + i * step, so for a negative step elem0 is the HIGHEST address;
//  - BLAS and FastUtils take a run by its LOWEST address; with a negative
//    stride element 0 sits at the far end.
// A record always holds the kernel form: (buff.rep, step) go to a kernel
// unchanged, with n as the count. lowestAddress translates a container's
// (element 0, n, step) into that form; extent is the number of elements the
// run spans from its lowest address.
//
// A packed copy (step 1) of a view whose elements a kernel writes names the
// view as target. Callers write it back with writeBack() once the kernel is
// done, so that a failure reaches them; a record that ends with its target
// still set (an exception passing through) writes back in its destructor,
// which never throws and reports a failed write-back instead.
template <class T>
class BaseLinVec
{
public:
  BaseLinVec() : n(0), step(1), flag(true), target(nullptr) {}

  ~BaseLinVec()
  {
    if (target != nullptr)
      writeBackFromDestructor("BaseLinVec", [this] { writeBack(); });
  }

  // Two records naming one target would write back twice, the second time
  // over whatever reached the target in between.
  BaseLinVec(const BaseLinVec&) = delete;
  BaseLinVec& operator=(const BaseLinVec&) = delete;

  // Copies a packed copy back into its target now; afterwards the record
  // has no target, also when the copy fails.
  void writeBack()
  {
    if (target == nullptr)
      return;
    BaseVector<T>* t = target;
    target = nullptr;
    t->writeBackBuff(buff);
  }

  // Element i of the record, in vector order.
  T& operator[](int i) { return buff[offset(i)]; }
  const T& operator[](int i) const { return buff[offset(i)]; }

  static T* lowestAddress(T* elem0, int cnt, int stride)
  {
    return stride < 0 ? elem0 + static_cast<std::ptrdiff_t>(cnt - 1) * stride
                      : elem0;
  }
  static int extent(int cnt, int stride)
  {
    return (cnt - 1) * (stride < 0 ? -stride : stride) + 1;
  }

  int n;
  ArrayHandle<T> buff;
  int step;
  // Passed through for the caller; the containers do not read it.
  bool flag;
  BaseVector<T>* target;

private:
  int offset(int i) const
  {
    if (i < 0 || i >= n)
      throw OutOfRangeException("", CORVASH_HERE(SrcName::BaseVector));
    return step < 0 ? (i - n + 1) * step : i * step;
  }
};

#endif
