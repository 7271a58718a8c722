#ifndef CORVASH_MATRIX_BASEVECWRAPPER_H
#define CORVASH_MATRIX_BASEVECWRAPPER_H

template <class T>
class BaseVector;

// Carries one heap-allocated vector (a factory result or a temporary view)
// to the vector that takes its whole state over with
// BaseVector<T>::convertWrapped, which destroys it and clears the holder.
// The holder itself owns nothing.
template <class T>
class BaseVecWrapper
{
public:
  explicit BaseVecWrapper(BaseVector<T>* p = nullptr) : vec(p) {}

  BaseVector<T>* vec;
};

#endif
