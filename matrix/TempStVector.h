#ifndef CORVASH_MATRIX_TEMPSTVECTOR_H
#define CORVASH_MATRIX_TEMPSTVECTOR_H

#include "matrix/BaseVector.h"
#include "matrix/TempAssignment.h"
#include "matrix/TempMatMethods.h"
#include "support/SourceNames.h"

class StVector;

// Assignment temporary of a numeric vector: it stands for its target and
// forwards every assignment to the target's assignVirtual, so that the
// target's class decides how it is assigned. It owns nothing.
class TempStVector : public TempAssignment<TempStVector, StVector, double>
{
public:
  explicit TempStVector(StVector& t);

  // target := v
  StVector& operator=(const BaseVector<double>& v);
  // target := the vector t stands for (none: InternalException)
  StVector& operator=(const TempStVector& t);
  // Every element of target := s
  StVector& operator=(double s);

  StVector* target;
  // The target seen as its TempMatMethods part.
  TempMatMethods* targetMethods;

private:
  friend class TempAssignment<TempStVector, StVector, double>;
  // Where a temporary without target is refused: callers rely on the line.
  static constexpr ThrowSite siteNoTarget{SrcName::TempStVector, 12};
  TempMatMethods* methods() const { return targetMethods; }
};

#endif
