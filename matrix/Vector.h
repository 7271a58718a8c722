#ifndef CORVASH_MATRIX_VECTOR_H
#define CORVASH_MATRIX_VECTOR_H

// Dimension base of the vectors. It comes first among a vector's bases, so
// it carries the primary table of virtual operations.
class Vector
{
public:
  virtual ~Vector() {}

  // Number of elements; 0 for an empty vector. Public so that every
  // container can read another's length.
  int n;

protected:
  Vector() : n(0) {}
};

#endif
