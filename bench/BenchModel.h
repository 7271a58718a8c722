/*
 * Builds a reproducible random model and an engine on it, already refreshed, so that a benchmark
 * can time calls on eng directly.
 */
#ifndef CORVASH_BENCH_BENCHMODEL_H
#define CORVASH_BENCH_BENCHMODEL_H

#include "engine/EPSingleLaplaceManager.h"
#include "engine/ExpectPropLinear.h"
#include "engine/MaskEPPrior.h"
#include "support/Handle.h"

#include <cmath>
#include <cstdint>
#include <memory>

// A model of m observations and n coefficients with site precisions 1 and
// linear parameters 0; the engine degenerate when degen.
class BenchModel
{
public:
  BenchModel(int m, int n, bool degen) : X(), u(m), b(n), pi(n)
  {
    std::uint64_t state = 12345;
    auto next = [&state] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // The shift keeps 53 bits, which a double holds exactly; scaled by 2^-52 and shifted they
      // lie in [-1, 1), 2^52 giving 0.
      return double(state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    };
    X.resize(m, n);
    // Dividing by sqrt(m) keeps a column's expected squared norm at 1/3 for every m.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        X.set(i, j, next() / std::sqrt(double(m)));
    for (int i = 0; i < m; ++i)
      u[i] = next();
    pi.fill(n, 1.0);
    Handle<EPPrior> prior(new MaskEPPrior(X, u, 0.5, false));
    Handle<EPSingleLaplaceManager> sites(
      new EPSingleLaplaceManager(b, pi, 1.5, false));
    eng = std::make_unique<ExpectPropLinear>(
      0.1, prior, Handle<EPSingleSiteManager>(sites), degen ? n : 0, 1,
      HandleZero<StMatrix>::zeroH, HandleZero<StMatrix>::zeroH,
      HandleZero<StMatrix>::zeroH, HandleZero<StVector>::zeroH);
    eng->refresh();
  }

  StMatrix X;
  StVector u, b, pi;
  // Declared last, so destroyed before the members its prior and sites were built from.
  std::unique_ptr<ExpectPropLinear> eng;
};

#endif
