#ifndef CORVASH_MATRIX_ENTRYCHECKS_H
#define CORVASH_MATRIX_ENTRYCHECKS_H

#include "matrix/BaseMatrix.h"
#include "matrix/MatStrct.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

// Entry checks of the structured-matrix members, one line each, raising at
// the throw site they are given with the text they are given.

// What a member needs of a structure pattern.
enum class PatternNeed {
  normal,     // the whole matrix
  triangular, // anything but normal
  stored,     // upper or lower: a triangle with its diagonal
  diagonal    // not a strict triangle: the diagonal is stored
};

constexpr bool satisfies(unsigned char p, PatternNeed need)
{
  return need == PatternNeed::normal       ? p == MatStrct::normal
         : need == PatternNeed::triangular ? p != MatStrct::normal
         : need == PatternNeed::stored     ? MatStrct::isTriangle(p)
                                           : !MatStrct::isUnitDiagonal(p);
}

// WrongStatusException(msg) at `at` unless pattern p meets the need.
inline void requirePattern(unsigned char p, PatternNeed need, const char* msg,
                           const ThrowSite& at)
{
  if (!satisfies(p, need))
    CORVASH_THROW_AT(WrongStatusException, msg, at);
}

// WrongDimensionException(msg) at `at` unless a is square.
inline void requireSquare(const BaseMatrix<double>& a, const char* msg,
                          const ThrowSite& at)
{
  if (a.rows != a.cols)
    CORVASH_THROW_AT(WrongDimensionException, msg, at);
}

// The stale-view check of every container, in the order given.
template <class... C>
void requireCurrent(const ThrowSite& at, const C&... c)
{
  (c.checkTS(at.src, at.line), ...);
}

#endif
