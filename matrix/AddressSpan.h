#ifndef CORVASH_MATRIX_ADDRESSSPAN_H
#define CORVASH_MATRIX_ADDRESSSPAN_H

#include "matrix/BaseMatrix.h"
#include "matrix/BaseVector.h"

#include <cstddef>
#include <cstdint>

// Where a container's elements lie, told from its addressing alone (no
// element is visited; an index view's lists are scanned once for their
// extremes): the byte range [low, high) between its lowest and highest
// element, and the addressing itself. A vector is addressed as a one-column
// matrix whose rows lie step apart.
//
// Two containers whose ranges do not meet share no element. Two with the
// same layout pair every element with the one at the same position. Ranges
// that meet without the same layout may still share nothing (interleaved or
// disjoint views of one block); callers that need more visit the elements.
class AddressSpan
{
public:
  // The span of no element, which meets nothing.
  AddressSpan();
  explicit AddressSpan(const BaseVector<double>& v);
  explicit AddressSpan(const BaseMatrix<double>& a);
  // A contiguous run of len elements from p (raw operands of a kernel).
  AddressSpan(const double* p, std::size_t len);

  // Some byte lies in both ranges; an empty container meets nothing.
  bool meets(const AddressSpan& o) const
  {
    return lo < hi && o.lo < o.hi && lo < o.hi && o.lo < hi;
  }

  // Both vectors or both matrices, and element (i, j) of both is one
  // address for every (i, j): same base, size, steps (where more than one
  // element uses them) and position lists.
  bool sameLayout(const AddressSpan& o) const;

private:
  std::uintptr_t lo, hi;
  // A vector and a matrix never have the same layout: a member may size a
  // matrix target, which a vector of its elements would not survive.
  bool vector;
  const double* base;
  int rows, cols;
  std::ptrdiff_t rowStep, colStep;
  const int* rowList;
  const int* colList;
};

#endif
