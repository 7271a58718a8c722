// One EP sweep over all N sites, as the command runs it (views on caller
// arrays, METH 0, every site changed), in both forms, next to one rank-one
// factor update with gamma carried along at the same order. The counter
// "per_site" is the time of one site update, resp. one cholUpdRk1.
//
// Beside them the floors: `siteFloor` is the memory traffic a site update
// cannot avoid, one read+write pass over the lower triangle it changes and
// one read-only pass for the solve (the trailing block from index i in the
// non-degenerate form, i cycling over the sweep; the whole triangle of
// order M in the degenerate one), over packed storage. `rebuild` times a
// rebuild of L and gamma from the sites, `rebuildBlas3` the BLAS-3 work it
// needs: dsyrk of the same shape and dpotrf of the same order.

#include "engine/EPSingleLaplaceManager.h"
#include "engine/ExpectPropLinear.h"
#include "engine/MaskEPPrior.h"
#include "matrix/LapackDecl.h"
#include "matrix/MatStrct.h"
#include "support/Handle.h"
#include "support/Range.h"
#include "tests/support/CallerArrays.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Vec = std::vector<double>;

class Deviates
{
public:
  explicit Deviates(std::uint64_t seed) : state(seed) {}
  double next()
  {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }

private:
  std::uint64_t state;
};

// The model's data: X with entries of size 1/sqrt(M), u of size 1.
struct ModelData
{
  int m, n;
  Vec x, u;
};

ModelData modelData(int m, int n)
{
  Deviates dev(12345);
  ModelData dt{m, n, Vec(std::size_t(m) * n), Vec(m)};
  for (double& v : dt.x)
    v = dev.next() / std::sqrt(double(m));
  for (double& v : dt.u)
    v = dev.next();
  return dt;
}

// The caller's arrays of one command call and the engine on them.
class Sweep : public CallerArrays
{
public:
  Sweep(int m, int n, bool degen) : Sweep(modelData(m, n), degen) {}

  void rebuild() { engine().refresh(); }

  // Sites changed in one sweep.
  int run()
  {
    int changed = 0;
    double delta = 0.0;
    for (int i = 0; i < n; ++i)
      changed += engine().updateSite(i, 1e-300, 1.0, &delta, 0) ? 1 : 0;
    return changed;
  }

private:
  Sweep(const ModelData& dt, bool degen)
    : CallerArrays(dt.m, dt.n, dt.x, dt.u, 0.5, 1.5, degen, 1.0)
  {
  }
};

void sweep(benchmark::State& state)
{
  Sweep s(int(state.range(0)), int(state.range(1)), state.range(2) != 0);
  long changed = 0;
  long updates = 0;
  for (auto _ : state) {
    changed += s.run();
    updates += s.n;
  }
  state.counters["per_site"] =
    benchmark::Counter(double(s.n),
                       benchmark::Counter::kIsIterationInvariantRate |
                         benchmark::Counter::kInvert);
  state.counters["changed"] = double(changed) / double(updates);
}

void rebuild(benchmark::State& state)
{
  Sweep s(int(state.range(0)), int(state.range(1)), state.range(2) != 0);
  for (auto _ : state)
    s.rebuild();
}

// dsyrk of X (degenerate: X X', order M; else X'X, order N) and dpotrf of
// the result plus a diagonal.
void rebuildBlas3(benchmark::State& state)
{
  const int m = int(state.range(0));
  const int n = int(state.range(1));
  const bool degen = state.range(2) != 0;
  const int d = degen ? m : n;
  Deviates dev(12345);
  Vec x(std::size_t(m) * n), a(std::size_t(d) * d);
  for (double& v : x)
    v = dev.next() / std::sqrt(double(m));
  for (auto _ : state) {
    cblas_dsyrk(CblasColMajor, CblasLower, degen ? CblasNoTrans : CblasTrans,
                d, degen ? n : m, 1.0, x.data(), m, 0.0, a.data(), d);
    for (int j = 0; j < d; ++j)
      a[std::size_t(j) * d + j] += 1.0;
    if (lapackDpotrf("L", d, a.data(), d) != 0)
      state.SkipWithError("not positive definite");
  }
}

// The vector width of the rank-one kernel's AVX pass, so that the floor is
// not held back by the 16-byte vectors of the default x86-64 target.
#if defined(__x86_64__) && defined(__GNUC__)
#define FLOOR_TARGET __attribute__((target("avx2")))
#else
#define FLOOR_TARGET
#endif

// One read+write pass (negation) and one read-only pass over p[0..len).
// The read-only pass folds the bit patterns: an exclusive or has no
// latency chain of additions, so it runs at memory speed.
FLOOR_TARGET std::uint64_t floorPasses(double* p, std::size_t len)
{
  for (std::size_t k = 0; k < len; ++k)
    p[k] = -p[k];
  std::uint64_t fold = 0;
  for (std::size_t k = 0; k < len; ++k) {
    std::uint64_t bits;
    std::memcpy(&bits, p + k, sizeof bits);
    fold ^= bits;
  }
  return fold;
}

// The floor of one site update, per site: see the head of the file. The
// triangle is taken packed, so that both passes stream one contiguous
// array: what the memory moves, without the short columns of the real
// storage.
void siteFloor(benchmark::State& state)
{
  const int m = int(state.range(0));
  const int n = int(state.range(1));
  const bool degen = state.range(2) != 0;
  const int d = degen ? m : n;
  Vec a(std::size_t(d) * (d + 1) / 2, 1.0);
  std::uint64_t fold = 0;
  int i = 0;
  for (auto _ : state) {
    const std::size_t order = std::size_t(degen ? d : d - i);
    const std::size_t len = order * (order + 1) / 2;
    i = (i + 7919) % n; // a stride prime to n spreads i over the sweep
    fold ^= floorPasses(a.data(), len);
    benchmark::DoNotOptimize(fold);
  }
}

// One cholUpdRk1 of a lower factor of order d with gamma as the one-row
// dependent, as a site update calls it: x = sqrt(T) e_i at spread indices
// (non-degenerate) or a dense vector (degenerate).
void cholUpdRk1(benchmark::State& state)
{
  const int d = int(state.range(0));
  const bool dense = state.range(1) != 0;
  Deviates dev(777);
  Vec a(std::size_t(d) * d, 0.0);
  Vec g(d);
  for (int j = 0; j < d; ++j) {
    for (int i = j; i < d; ++i)
      a[std::size_t(j) * d + i] = 0.1 * dev.next() / std::sqrt(double(d));
    a[std::size_t(j) * d + j] = 1.0 + std::fabs(dev.next());
    g[j] = dev.next();
  }
  StMatrix L;
  L.reassign(a.data(), d, d, d, nullptr);
  L.strctPatt = MatStrct::lower;
  StVector gam, x(d), c(d), s(d);
  gam.reassign(g.data(), d, RangeFull::defR, nullptr, false);
  StMatrix Z;
  Z.reassign(gam, false);
  double y = 0.5;
  StVector z;
  z.reassign(&y, 1, RangeFull::defR, nullptr, false);
  Vec dir(d);
  for (double& v : dir)
    v = 1e-3 * dev.next() / std::sqrt(double(d));
  long iter = 0;
  for (auto _ : state) {
    // x is also the work vector and comes back overwritten.
    if (dense) {
      for (int k = 0; k < d; ++k)
        x[k] = dir[k];
    } else {
      x.zeros(d);
      x[int((2 * (iter % 16) + 1) * d / 32)] = 1e-3;
    }
    L.cholUpdRk1(x, c, s, x, &Z, &z);
    ++iter;
  }
  state.counters["per_site"] =
    benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate |
                              benchmark::Counter::kInvert);
}

} // namespace

void sizes(benchmark::internal::Benchmark* b)
{
  b->ArgNames({"M", "N", "degen"})
    ->Args({400, 1000, 0})
    ->Args({1000, 2000, 0})
    ->Args({200, 2000, 1})
    ->Args({500, 5000, 1})
    ->Unit(benchmark::kMillisecond);
}

BENCHMARK(sweep)->Apply(sizes);
BENCHMARK(siteFloor)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(rebuild)->Apply(sizes);
BENCHMARK(rebuildBlas3)->Apply(sizes);
BENCHMARK(cholUpdRk1)
  ->ArgNames({"d", "dense"})
  ->Args({1000, 0})
  ->Args({200, 1})
  ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
