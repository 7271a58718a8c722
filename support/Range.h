#ifndef CORVASH_SUPPORT_RANGE_H
#define CORVASH_SUPPORT_RANGE_H

#include "support/ArrayHandle.h"

template <class T>
class BaseVector;

// A set of positions along one dimension of a vector or matrix:
//  - flat: start, start + 1, ..., with an open end (size -1) reaching to
//    the end of whatever object the range is applied to;
//  - linear: start, start + step, ..., any non-zero step, negative too;
//  - index: an explicit list of non-negative positions (repeats allowed).
// A plain value: copies share the position list.
class Range
{
public:
  static constexpr int statFlat = 0;
  static constexpr int statLinear = 1;
  static constexpr int statIndex = 2;

  // Flat for step 1 (end -1: open end), linear for any other non-zero
  // step; end must be a position of the progression.
  Range(int start, int end, int step);
  // Index range sharing the block of pindex (no copy).
  explicit Range(const ArrayHandle<int>& pindex);
  // Index range over the elements of v, sharing v's storage when it is
  // contiguous, else over a packed copy.
  explicit Range(const BaseVector<int>& v);

  // The whole dimension.
  static const Range& full();

  int getStatus() const { return status; }
  // Number of positions; -1 for an open end.
  int getSize() const { return size; }
  bool isOpen() const { return size == -1; }
  // Start, step and last position exist for flat and linear ranges only.
  int getStart() const;
  int getStep() const;
  // Last position within an object of size n.
  int getLast(int n) const;
  // Position list; empty unless an index range.
  const ArrayHandle<int>& getIndex() const { return index; }

  // Position i; no upper limit for an open range.
  int operator[](int i) const;
  // Largest position addressed in an object of size n.
  int getMaxPos(int n) const;
  // True when the range does NOT fit into positions 0 .. n-1.
  bool checkRange(int n) const;
  // False when an index range holds a position twice.
  bool isUniqueMap() const;

  // dst[i] := src[position i]; an open end runs to n. With check clear
  // the caller guarantees that the range fits n.
  void mapIndex(const int* src, int n, int* dst, bool check) const;
  // The same gather from all of src. The result goes to the front of
  // dst's block when it is large enough, else into a fresh block of
  // exactly the count.
  void mapIndex(const ArrayHandle<int>& src, ArrayHandle<int>& dst) const;

  // Position i of the result is this[rng[i]].
  Range subrange(const Range& rng) const;
  // The same positions shifted by a.
  Range translate(int a) const;

private:
  // Number of positions within an object of size n.
  int count(int n) const { return size == -1 ? n - start : size; }
  void checkNotIndex() const;

  int status;
  int size;
  int start;
  int step;
  ArrayHandle<int> index;
};

// Holder of the whole-dimension range: flat from 0 with an open end, so
// that it fits objects of every size.
class RangeFull
{
public:
  static const Range defR;
};

#endif
