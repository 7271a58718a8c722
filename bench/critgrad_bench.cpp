// The criterion with all its gradients (compCritGrad, meth 0, gradLevel 2)
// next to one rebuild of the same representation (refresh), in both forms.
// The counter "per_refresh" is the time of the call in units of one
// refresh measured on the same engine just before.

#include "bench/BenchModel.h"

#include <benchmark/benchmark.h>

namespace {

void BM_Refresh(benchmark::State& st)
{
  BenchModel md(int(st.range(0)), int(st.range(1)), st.range(2) != 0);
  for (auto _ : st)
    md.eng->refresh();
}

void BM_CompCritGrad(benchmark::State& st)
{
  BenchModel md(int(st.range(0)), int(st.range(1)), st.range(2) != 0);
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
