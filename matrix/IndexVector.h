#ifndef CORVASH_MATRIX_INDEXVECTOR_H
#define CORVASH_MATRIX_INDEXVECTOR_H

#include "matrix/BaseVector.h"

class MatlabMatrix;

// Vector of 0-based indices: a BaseVector<int> whose elements must be
// non-negative. It adds no data; it switches the element-validity hooks on,
// so that every checked write and every assignment refuses a negative
// entry, and every source vector is tested element by element whatever its
// class.
//
// Inverse indices: inv is the inverse index of a list when inv[list[j]] = j
// for every position j; inv is indexed by element value and must be long
// enough for every element of the list. An element that has been removed
// from the list is marked in inv by notInList, the one value an inverse
// index holds outside the element rule.
class IndexVector : public BaseVector<int>
{
public:
  static constexpr int notInList = -1;

  // An empty vector with the defaults.
  IndexVector();
  // A new owner of v's elements with v's default settings.
  IndexVector(const IndexVector& v);
  // All rows*cols entries of the host double array a, column-major,
  // truncated toward zero (values that do not fit an int are refused).
  // subOne: MATLAB's 1-based indices are shifted to 0-based. Every entry
  // must end up non-negative; nothing is written otherwise.
  IndexVector(const MatlabMatrix& a, bool subOne);
  ~IndexVector() override;

  IndexVector* copy() const override;
  IndexVector* newEmpty() const override;

  bool doCheckValid() const override { return true; }
  bool isValidElement(const int& x) const override { return x >= 0; }
  // No source class guarantees non-negative elements.
  bool isValidVecType(const BaseVector<int>*) const override { return false; }
  // Growth increment 10, doubling on, default fill value 0.
  void setDefValues() override;

  // This vector := the indices of 0 ... sz-1 that vec does not contain, in
  // increasing order. strict: every entry of vec must lie in [0, sz) and
  // occur once. Otherwise entries must be non-negative, repeats are
  // allowed, and an entry >= sz is refused by the bounds check. vec may be
  // this vector itself.
  void complement(const BaseVector<int>& vec, int sz, bool strict);
  // Inserts elem at pos (-1: append) and keeps inv the inverse index of
  // this list. Everything is checked before anything changes.
  void invIndInsert(IndexVector& inv, int elem, int pos);
  // Removes the entry at pos and keeps inv up to date, the removed element
  // marked notInList. keepOrder: the later entries move down one position;
  // otherwise the last entry moves into the gap. Everything is checked
  // before anything changes.
  void invIndRemove(IndexVector& inv, int pos, bool keepOrder);
  // counts := (largest element + 1) counters, counts[k] the number of
  // entries equal to k; empty for an empty vector.
  void histogram(BaseVector<int>& counts) const;

private:
  // Every element := element - 1, refused as a whole when an element would
  // become negative.
  void shiftToZeroBased();
  // inv has an entry for every element at positions from ... n-1.
  bool coversTail(const IndexVector& inv, int from) const;
};

#endif
