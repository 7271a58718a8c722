#ifndef CORVASH_MATRIX_MATRIX_H
#define CORVASH_MATRIX_MATRIX_H

// Dimension base of the matrices. It comes first among a matrix's bases, so
// it carries the primary table of virtual operations.
class Matrix
{
public:
  virtual ~Matrix() {}

  // Public so that every container can read another's shape.
  int rows;
  int cols;

protected:
  Matrix() : rows(0), cols(0) {}
};

#endif
