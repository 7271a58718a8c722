// Cost of the kernel layer on the BLAS paths: FastUtils::inner and the
// two-operand FastUtils::addsmul against the bare cblas_ddot / cblas_daxpy on
// the same operands, for contiguous, strided and reversed runs. Listed
// operands have no BLAS counterpart; they are measured against the BLAS call
// on the contiguous run of the same length, the fastest possible reference.

#include "matrix/FastUtils.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

enum Layout { contiguous, stride3, reversed, listed };

const char* layoutName(Layout l)
{
  switch (l) {
  case contiguous: return "contiguous";
  case stride3: return "stride 3";
  case reversed: return "stride -1";
  case listed: return "listed";
  }
  return "";
}

// One operand of n elements in the given layout, its run starting on a
// cache line so that both sides of a comparison see the same alignment.
struct Operand
{
  Operand(Layout l, int n)
    : inc(l == stride3    ? 3
          : l == reversed ? -1
                          : 1),
      store(std::size_t(n) * (l == stride3 ? 3 : 1) + lineDoubles),
      pos(l == listed ? n : 0)
  {
    const std::size_t misalign =
      reinterpret_cast<std::uintptr_t>(store.data()) % lineBytes;
    data = store.data() + (lineBytes - misalign) % lineBytes / sizeof(double);
    for (std::size_t k = 0; k + lineDoubles < store.size(); ++k)
      data[k] = 1.0 + 1e-3 * double(k % 97);
    // A scattered but cache-friendly order: pairs swapped.
    std::iota(pos.begin(), pos.end(), 0);
    for (std::size_t k = 0; k + 1 < pos.size(); k += 2)
      std::swap(pos[k], pos[k + 1]);
  }

  const int* list() const { return pos.empty() ? nullptr : pos.data(); }

  static constexpr std::size_t lineBytes = 64;
  static constexpr std::size_t lineDoubles = lineBytes / sizeof(double);

  int inc;
  std::vector<double> store;
  double* data;
  std::vector<int> pos;
};

void setLabel(benchmark::State& state)
{
  state.SetLabel(layoutName(Layout(state.range(1))));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FastUtilsInner(benchmark::State& state)
{
  const int n = int(state.range(0));
  const Layout l = Layout(state.range(1));
  Operand x(l, n), y(l, n);
  for (auto _ : state)
    benchmark::DoNotOptimize(
      FastUtils::inner(x.data, y.data, n, x.inc, y.inc, x.list(), y.list()));
  setLabel(state);
}

void BM_CblasDdot(benchmark::State& state)
{
  const int n = int(state.range(0));
  const Layout l =
    Layout(state.range(1)) == listed ? contiguous : Layout(state.range(1));
  Operand x(l, n), y(l, n);
  for (auto _ : state)
    benchmark::DoNotOptimize(cblas_ddot(n, x.data, x.inc, y.data, y.inc));
  setLabel(state);
}

void BM_FastUtilsAddsmul(benchmark::State& state)
{
  const int n = int(state.range(0));
  const Layout l = Layout(state.range(1));
  Operand x(l, n), y(l, n);
  for (auto _ : state) {
    FastUtils::addsmul(y.data, x.data, 1e-9, n, y.inc, x.inc, y.list(),
                       x.list());
    benchmark::ClobberMemory();
  }
  setLabel(state);
}

void BM_CblasDaxpy(benchmark::State& state)
{
  const int n = int(state.range(0));
  const Layout l =
    Layout(state.range(1)) == listed ? contiguous : Layout(state.range(1));
  Operand x(l, n), y(l, n);
  for (auto _ : state) {
    cblas_daxpy(n, 1e-9, x.data, x.inc, y.data, y.inc);
    benchmark::ClobberMemory();
  }
  setLabel(state);
}

void layouts(benchmark::internal::Benchmark* b)
{
  b->ArgNames({"n", "layout"});
  for (int n : {8, 64, 1024, 16384})
    for (int l : {contiguous, stride3, reversed, listed})
      b->Args({n, l});
}

BENCHMARK(BM_FastUtilsInner)->Apply(layouts);
BENCHMARK(BM_CblasDdot)->Apply(layouts);
BENCHMARK(BM_FastUtilsAddsmul)->Apply(layouts);
BENCHMARK(BM_CblasDaxpy)->Apply(layouts);

} // namespace

BENCHMARK_MAIN();
