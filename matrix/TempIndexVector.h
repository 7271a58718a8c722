#ifndef CORVASH_MATRIX_TEMPINDEXVECTOR_H
#define CORVASH_MATRIX_TEMPINDEXVECTOR_H

#include "matrix/BaseVector.h"
#include "matrix/TempAssignment.h"
#include "matrix/TempMatMethods.h"
#include "support/SourceNames.h"

class IndexVector;

// Assignment temporary of an index vector: it stands for its target and
// forwards every assignment to the target's assignVirtual, so that the
// index vector applies its own rules (every element must be a valid
// index). It owns nothing and checks nothing but that it has a target.
class TempIndexVector
  : public TempAssignment<TempIndexVector, IndexVector, int>
{
public:
  // A temporary that stands for no vector; it can only serve as a source,
  // which the target refuses.
  TempIndexVector();
  explicit TempIndexVector(IndexVector& t);

  // target := v
  IndexVector& operator=(const BaseVector<int>& v);
  // target := the vector t stands for (none: the target's InternalException)
  IndexVector& operator=(const TempIndexVector& t);
  // Every element of target := x
  IndexVector& operator=(int x);

  IndexVector* target;
  // The target seen as its TempMatMethods part.
  TempMatMethods* targetMeth;

private:
  friend class TempAssignment<TempIndexVector, IndexVector, int>;
  // Where a temporary without target is refused: callers rely on the line.
  static constexpr ThrowSite siteNoTarget{SrcName::TempIndexVector, 16};
  TempMatMethods* methods() const { return targetMeth; }
};

#endif
