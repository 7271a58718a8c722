#ifndef CORVASH_ENGINE_EXPECTPROPLINEARINTERNAL_H
#define CORVASH_ENGINE_EXPECTPROPLINEARINTERNAL_H

// What the source files of ExpectPropLinear share (the class defines its
// members in one file per concern, see ExpectPropLinear.h). Not for other
// code.

#include "matrix/BaseLinVec.h"
#include "matrix/BaseMatrix.h"
#include "matrix/BaseVector.h"
#include "matrix/StVector.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace epl {

// The source that every exception of the engine names.
constexpr const char* src = SrcName::ExpectPropLinear;

// ln 2π
constexpr double logTwoPi = 1.8378770664093453;

// Largest magnitude of v's elements; +Inf when one of them is not finite.
// One pass over the contiguous elements: it runs in every site update.
inline double maxAbs(const StVector& v)
{
  BaseLinVec<double> lin;
  v.getLinVec(lin, false, false, true);
  const double* p = lin.buff.rep;
  double m = 0.0;
  bool finite = true;
  for (int k = 0; k < lin.n; ++k) {
    const double a = std::fabs(p[k]);
    finite = finite && a <= DBL_MAX;
    m = std::max(m, a);
  }
  return finite ? m : HUGE_VAL;
}

inline bool allFinite(const StVector& v)
{
  return maxAbs(v) <= DBL_MAX;
}

// Magnitude limits that keep a rebuild and the rank-one changes finite.
// Every value that a rotation of the rank-one change produces in a row of
// [L, x] (or of [gamma, y]) is bounded by that row's Euclidean norm, which
// the rotations keep. The rotation generator squares two such values, and
// unscaled where they stand below 2^500 (as the OpenBLAS drotg it replaced
// did everywhere: drotg(1e300, 0.5) gave r = Inf), so row norms stay below
// sqrt(DBL_MAX). The factor 16 covers the rounding growth of the bounds
// (about d eps per change) over far more changes than a call makes.
inline const double rowNormLimit = std::sqrt(DBL_MAX) / 16.0;
inline const double valueLimit = DBL_MAX / 16.0;

// A buffer that a member sizes must be able to take the size: a view of
// another size is refused before anything is written.
inline void requireSizable(const BaseVector<double>& v, int n)
{
  if (v.isMask() && v.n != n)
    throw WrongDimensionException("View of the wrong length",
                                  CORVASH_HERE(src));
}

inline void requireSizable(const BaseMatrix<double>& a, int m, int n)
{
  if (a.isMask() && (a.rows != m || a.cols != n))
    throw WrongDimensionException("View of the wrong size", CORVASH_HERE(src));
}

} // namespace epl

#endif
