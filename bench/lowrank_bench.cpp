// A solve with the low-rank Cholesky representation of diag(d) + V V'
// (V of m rows, n columns) through StMatrix::cholLRBacksubst, one
// right-hand side, against a dense triangular solve of order m with
// cblas_dtrsv in the same run: O(m·n) against O(m²).

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cstddef>
#include <random>
#include <vector>

namespace {

void BM_CholLRBacksubst(benchmark::State& state)
{
  const int m = int(state.range(0));
  const int n = int(state.range(1));
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  StMatrix V;
  V.fill(m, n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      V.set(i, j, u(rng) / m);
  StVector delta(m), b(m), x(m);
  for (int i = 0; i < m; ++i) {
    delta[i] = 1.0 + 0.5 * u(rng);
    b[i] = u(rng);
  }
  StMatrix R;
  V.cholDecLowRank(delta, R);
  for (auto _ : state) {
    R.cholLRBacksubst(delta, b, x);
    benchmark::DoNotOptimize(x.buff);
  }
}

void BM_DenseTrsv(benchmark::State& state)
{
  const int m = int(state.range(0));
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> L(std::size_t(m) * m, 0.0), b(m), x(m);
  for (int j = 0; j < m; ++j) {
    L[j + std::size_t(j) * m] = 1.5 + 0.5 * u(rng);
    for (int i = j + 1; i < m; ++i)
      L[i + std::size_t(j) * m] = u(rng) / m;
  }
  for (double& e : b)
    e = u(rng);
  for (auto _ : state) {
    x = b;
    cblas_dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasNonUnit, m,
                L.data(), m, x.data(), 1);
    benchmark::DoNotOptimize(x.data());
  }
}

BENCHMARK(BM_CholLRBacksubst)->Args({2000, 20})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DenseTrsv)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
