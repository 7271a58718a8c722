#ifndef CORVASH_MATRIX_WRITEBACKMAT_H
#define CORVASH_MATRIX_WRITEBACKMAT_H

#include "matrix/MatStrct.h"
#include "support/ArrayHandle.h"

// Target of a packed scratch copy of a matrix handed to a BLAS-style
// kernel. The pattern code says which part of the matrix the buffer covers.
// Deriving from MatStrct makes the pattern names visible in every matrix.
template <class T>
class WriteBackMat : public MatStrct
{
public:
  virtual void writeBackBuff(const ArrayHandle<T>& buff,
                             unsigned char strPatt) = 0;

protected:
  WriteBackMat() = default;
  // Containers are never deleted through this part.
  ~WriteBackMat() = default;
};

#endif
