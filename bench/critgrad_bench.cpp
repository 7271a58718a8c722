// The criterion with all its gradients (compCritGrad, meth 0, gradLevel 2)
// next to one rebuild of the same representation (refresh), in both forms.
// The counter "per_refresh" is the time of the call in units of one
// refresh measured on the same engine just before.

#include "engine/EPSingleLaplaceManager.h"
#include "engine/ExpectPropLinear.h"
#include "engine/MaskEPPrior.h"
#include "support/Handle.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

// A model of m observations and n coefficients with site precisions 1 and
// linear parameters 0; the engine degenerate when degen.
class Model
{
public:
  Model(int m, int n, bool degen) : X(), u(m), b(n), pi(n)
  {
    std::uint64_t state = 12345;
    auto next = [&state] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return double(state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    };
    X.resize(m, n);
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
  std::unique_ptr<ExpectPropLinear> eng;
};

void BM_Refresh(benchmark::State& st)
{
  Model md(int(st.range(0)), int(st.range(1)), st.range(2) != 0);
  for (auto _ : st)
    md.eng->refresh();
}

void BM_CompCritGrad(benchmark::State& st)
{
  Model md(int(st.range(0)), int(st.range(1)), st.range(2) != 0);
  StMatrix gradX;
  StVector resid, exabs;
  double gs = 0.0, gt = 0.0;
  for (auto _ : st)
    benchmark::DoNotOptimize(
      md.eng->compCritGrad(gradX, gs, gt, 0, &resid, &exabs, 2));
}

// (M, N, degenerate)
BENCHMARK(BM_Refresh)
  ->Args({400, 1000, 0})
  ->Args({200, 2000, 1})
  ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompCritGrad)
  ->Args({400, 1000, 0})
  ->Args({200, 2000, 1})
  ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
