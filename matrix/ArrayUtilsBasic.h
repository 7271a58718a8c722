#ifndef CORVASH_MATRIX_ARRAYUTILSBASIC_H
#define CORVASH_MATRIX_ARRAYUTILSBASIC_H

// Element-wise application of a unary function object, with the operand
// convention of ArrayUtils (pointer to element 0, step or position list).

#include "matrix/ArrayUtils.h"
#include "support/SourceNames.h"

template <class T>
class ArrayUtilsBasic
{
public:
  // a_i := f(b_i) in element order. a and b may be the same array with
  // the same addressing: element i is read before it is written.
  template <class F, class S>
  static void applyFunc(T* a, const S* b, int n, const F& f, int aStep,
                        int bStep, const int* aInd, const int* bInd)
  {
    ArrayAddr::checkSteps(aStep, aInd, bStep, bInd,
                          CORVASH_HERE(SrcName::ArrayUtilsBasic));
    ArrayAddr::visitPair(a, b, aStep, bStep, aInd, bInd,
                         [n, &f](const auto& ea, const auto& eb) {
                           for (int i = 0; i < n; ++i)
                             ea[i] = f(eb[i]);
                         });
  }
};

#endif
