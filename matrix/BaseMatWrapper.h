#ifndef CORVASH_MATRIX_BASEMATWRAPPER_H
#define CORVASH_MATRIX_BASEMATWRAPPER_H

template <class T>
class BaseMatrix;

// Carries one heap-allocated matrix (a factory result or a temporary view)
// to the matrix that takes its whole state over with
// BaseMatrix<T>::convertWrapped, which destroys it and clears the holder.
// The holder itself owns nothing.
template <class T>
class BaseMatWrapper
{
public:
  explicit BaseMatWrapper(BaseMatrix<T>* p = nullptr) : mat(p) {}

  BaseMatrix<T>* mat;
};

#endif
