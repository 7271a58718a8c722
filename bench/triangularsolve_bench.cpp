// The lower triangular solve of one vector, x := L⁻¹x: the kernel on each
// vector set against cblas_dtrsv on the same storage, beside the floor, a
// read-only pass over the lower triangle with the diagonal.
//
// Every iteration times each method once, in an order that rotates, on a
// batch of fresh right-hand sides (prepared outside the timed call; solves
// repeated in place would drive x into denormal numbers), so that all of
// them see the same machine load. Small orders solve batches of several
// vectors to rise above the clock's resolution. The counters are medians
// in µs per solve.

#include "matrix/TriangularSolve.h"
#include "matrix/VectorKernel.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Index = std::ptrdiff_t;

// A dominant diagonal keeps the factor well conditioned.
std::vector<double> lowerFactor(int n)
{
  std::vector<double> a(std::size_t(n) * std::size_t(n), 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i)
      a[std::size_t(i) + std::size_t(j) * std::size_t(n)] =
        std::sin(0.37 * i + 1.91 * j) + (i == j ? 2.0 : 0.0);
  return a;
}

double median(std::vector<double> v)
{
  std::nth_element(v.begin(), v.begin() + Index(v.size() / 2), v.end());
  return v[v.size() / 2];
}

volatile double sink;

// The floor: every element of the triangle read once, summed in vector
// accumulators so that the adds never bound the pass. Two walks: column
// by column, and four columns side by side (the solve's walk), which out
// of the cache keeps more streams in flight; the faster one is the floor.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx"))) double readTriangle(const double* a, int n,
                                                   int ld, int width)
{
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  double tail = 0.0;
  int j = 0;
  for (; width == 4 && j + 4 <= n; j += 4) {
    const double* c = a + Index(j) * ld;
    for (int q = 0; q < 4; ++q)
      for (int i = j + q; i < j + 4; ++i)
        tail += c[i + Index(q) * ld];
    Index i = j + 4;
    for (; i + 4 <= n; i += 4) {
      s0 = _mm256_add_pd(s0, _mm256_loadu_pd(c + i));
      s1 = _mm256_add_pd(s1, _mm256_loadu_pd(c + ld + i));
      s2 = _mm256_add_pd(s2, _mm256_loadu_pd(c + 2 * Index(ld) + i));
      s3 = _mm256_add_pd(s3, _mm256_loadu_pd(c + 3 * Index(ld) + i));
    }
    for (; i < n; ++i)
      for (int q = 0; q < 4; ++q)
        tail += c[i + Index(q) * ld];
  }
  for (; j < n; ++j) {
    const double* c = a + Index(j) * ld;
    Index i = j;
    for (; i + 16 <= n; i += 16) {
      s0 = _mm256_add_pd(s0, _mm256_loadu_pd(c + i));
      s1 = _mm256_add_pd(s1, _mm256_loadu_pd(c + i + 4));
      s2 = _mm256_add_pd(s2, _mm256_loadu_pd(c + i + 8));
      s3 = _mm256_add_pd(s3, _mm256_loadu_pd(c + i + 12));
    }
    for (; i < n; ++i)
      tail += c[i];
  }
  double v[4];
  _mm256_storeu_pd(v, _mm256_add_pd(_mm256_add_pd(s0, s1),
                                    _mm256_add_pd(s2, s3)));
  return v[0] + v[1] + v[2] + v[3] + tail;
}
#else
double readTriangle(const double* a, int n, int ld, int)
{
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  for (int j = 0; j < n; ++j)
    for (Index i = j; i < n; ++i)
      s[i % 4] += a[i + Index(j) * ld];
  return s[0] + s[1] + s[2] + s[3];
}
#endif

void kernelSolve(VectorKernel k, const double* a, int n, double* x)
{
  VectorKernels::select(k);
  TriangularSolve::lower(a, n, n, false, x);
}

void BM_LowerSolve(benchmark::State& st)
{
  const int n = int(st.range(0));
  const int batch = std::max(1, 8192 / n);
  const std::vector<double> a = lowerFactor(n);
  std::vector<double> x0(std::size_t(n) * std::size_t(batch));
  for (std::size_t i = 0; i < x0.size(); ++i)
    x0[i] = std::cos(0.53 * double(i)) + 0.1;
  std::vector<double> x(x0.size());
  const VectorKernel before = VectorKernels::selected();

  typedef std::function<void(double*)> Solve;
  const std::vector<Solve> methods = {
    [&](double* v) { kernelSolve(before, a.data(), n, v); },
    [&](double* v) { kernelSolve(VectorKernel::portable, a.data(), n, v); },
    [&](double* v) {
      cblas_dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasNonUnit, n,
                  a.data(), n, v, 1);
    },
    [&](double*) { sink = readTriangle(a.data(), n, n, 1); },
    [&](double*) { sink = readTriangle(a.data(), n, n, 4); },
  };
  const char* names[] = {"kernel_us", "portable_us", "dtrsv_us", "read1_us",
                         "read4_us"};
  const std::size_t count = methods.size();
  std::vector<std::vector<double>> t(count);
  std::size_t rot = 0;
  typedef std::chrono::steady_clock Clock;
  for (auto _ : st) {
    for (std::size_t r = 0; r < count; ++r) {
      const std::size_t m = (r + rot) % count;
      std::memcpy(x.data(), x0.data(), sizeof(double) * x.size());
      const Clock::time_point t0 = Clock::now();
      for (int b = 0; b < batch; ++b)
        methods[m](x.data() + std::size_t(b) * std::size_t(n));
      const Clock::time_point t1 = Clock::now();
      t[m].push_back(
        std::chrono::duration<double, std::micro>(t1 - t0).count() / batch);
    }
    rot = (rot + 1) % count;
  }
  VectorKernels::select(before);
  std::vector<double> med(count);
  for (std::size_t m = 0; m < count; ++m) {
    med[m] = median(t[m]);
    st.counters[names[m]] = med[m];
  }
  st.counters["kernel/floor"] = med[0] / std::min(med[3], med[4]);
  st.counters["kernel/dtrsv"] = med[0] / med[2];
}

BENCHMARK(BM_LowerSolve)
  ->ArgName("n")
  ->Arg(1)
  ->Arg(2)
  ->Arg(4)
  ->Arg(8)
  ->Arg(16)
  ->Arg(32)
  ->Arg(64)
  ->Arg(100)
  ->Arg(200)
  ->Arg(500)
  ->Arg(667)
  ->Arg(1000)
  ->Arg(2000);

} // namespace

BENCHMARK_MAIN();
