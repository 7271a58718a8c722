#ifndef CORVASH_MATRIX_BASELINMAT_H
#define CORVASH_MATRIX_BASELINMAT_H

#include "matrix/BaseMatrix.h"
#include "matrix/LostWriteBack.h"
#include "support/ArrayHandle.h"

// A matrix as BLAS-style code takes it: rows, cols, memory and leading
// dimension, column j starting at buff.rep + j * ld with contiguous rows.
// An owner or a block view shares its block; an index view, which has no
// leading dimension, is handed over as a packed copy (ld = rows).
//
// A packed copy that a kernel writes names the view as target, with the
// structure pattern the caller works on: only that part is copied back.
// Callers write it back with writeBack() once the kernel is done, so that
// a failure reaches them; a record that ends with its target still set (an
// exception passing through) writes back in its destructor, which never
// throws and reports a failed write-back instead.
template <class T>
class BaseLinMat
{
public:
  BaseLinMat()
    : rows(0), cols(0), ld(0), target(nullptr), strpatt(MatStrct::normal)
  {
  }

  ~BaseLinMat()
  {
    if (target != nullptr)
      writeBackFromDestructor("BaseLinMat", [this] { writeBack(); });
  }

  // Two records naming one target would write back twice, the second time
  // over whatever reached the target in between.
  BaseLinMat(const BaseLinMat&) = delete;
  BaseLinMat& operator=(const BaseLinMat&) = delete;

  // Copies the pattern part of a packed copy back into its target now;
  // afterwards the record has no target, also when the copy fails.
  void writeBack()
  {
    if (target == nullptr)
      return;
    BaseMatrix<T>* t = target;
    target = nullptr;
    t->writeBackBuff(buff, strpatt);
  }

  int rows;
  int cols;
  ArrayHandle<T> buff;
  int ld;
  BaseMatrix<T>* target;
  unsigned char strpatt;
};

#endif
