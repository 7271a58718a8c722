#ifndef CORVASH_MATRIX_WRITEBACKVEC_H
#define CORVASH_MATRIX_WRITEBACKVEC_H

#include "support/ArrayHandle.h"

// Target of a packed scratch copy handed to a BLAS-style kernel: when the
// record holding the copy ends, the vector takes the elements back, in
// order.
template <class T>
class WriteBackVec
{
public:
  virtual void writeBackBuff(const ArrayHandle<T>& buff) = 0;

protected:
  WriteBackVec() = default;
  // Containers are never deleted through this part.
  ~WriteBackVec() = default;
};

#endif
