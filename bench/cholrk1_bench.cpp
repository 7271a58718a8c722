// Rank-one Cholesky update and downdate of a lower factor, against qrupdate's
// dch1up/dch1dn on the upper factor of the same matrix, for a dense vector
// and for the engine's pattern x = sqrt(T) e_i; the kernel alone and through
// the StMatrix members as the engine calls them.

#include "matrix/CholRk1.h"
#include "matrix/IndexVector.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "matrix/VectorKernel.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#ifdef CORVASH_HAVE_QRUPDATE
extern "C" {
void dch1up_(const int* n, double* r, const int* ldr, double* u, double* w);
void dch1dn_(const int* n, double* r, const int* ldr, double* u, double* w,
             int* info);
}
#endif

namespace {

using Vec = std::vector<double>;

enum class Pattern { dense, unit };

// Site indices of the unit pattern, spread over the order so that the mean
// time is that of a sweep over all sites.
constexpr int kSites = 16;
// Small enough that repeated modifications keep the matrix well inside the
// positive definite cone for any number of iterations a run takes.
constexpr double kScale = 1e-3;

int siteIndex(int n, long iter)
{
  return int((2 * (iter % kSites) + 1) * n / (2 * kSites));
}

struct Problem
{
  int n;
  Vec lower; // column-major, ld = n
  Vec upper; // its transpose
  Vec dense; // a dense vector of norm kScale

  explicit Problem(int n)
    : n(n), lower(std::size_t(n) * n, 0.0), upper(std::size_t(n) * n, 0.0),
      dense(n)
  {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < n; ++j) {
      lower[j + std::size_t(j) * n] = 1.5 + 0.5 * u(rng);
      for (int i = j + 1; i < n; ++i)
        lower[i + std::size_t(j) * n] = u(rng) / std::sqrt(double(n));
    }
    for (int j = 0; j < n; ++j)
      for (int i = j; i < n; ++i)
        upper[j + std::size_t(i) * n] = lower[i + std::size_t(j) * n];
    double norm = 0.0;
    for (double& e : dense) {
      e = u(rng);
      norm += e * e;
    }
    for (double& e : dense)
      e *= kScale / std::sqrt(norm);
  }

  // x into u: the dense vector, or kScale e_i.
  void vector(Pattern p, long iter, double* u) const
  {
    if (p == Pattern::dense) {
      std::copy(dense.begin(), dense.end(), u);
    } else {
      std::fill(u, u + n, 0.0);
      u[siteIndex(n, iter)] = kScale;
    }
  }
};

// The engine's call: gamma carried along as one dependent row.
struct Gamma
{
  Vec row;
  double y = 0.5;
  explicit Gamma(int n) : row(n, 0.1) {}
  CholRk1::Dependents view() { return {row.data(), 1, 1, &y, 1}; }
};

template <Pattern p>
void BM_CholRk1Update(benchmark::State& state)
{
  Problem pb(int(state.range(0)));
  const int n = pb.n;
  Gamma gamma(n);
  const CholRk1::Dependents dep = gamma.view();
  Vec c(n), s(n), x(n), wk(CholRk1::workLength(n, 1));
  long iter = 0;
  for (auto _ : state) {
    pb.vector(p, iter++, x.data());
    CholRk1::update({pb.lower.data(), n, n, false}, x.data(), 1, c.data(),
                    s.data(), wk.data(), &dep);
    benchmark::ClobberMemory();
  }
}

// Dense: the unsolved vector (the kernel solves). Unit: the engine's call,
// x = wk already holding sqrt(T) L⁻¹e_i.
template <Pattern p>
void BM_CholRk1Downdate(benchmark::State& state)
{
  Problem pb(int(state.range(0)));
  const int n = pb.n;
  Gamma gamma(n);
  const CholRk1::Dependents dep = gamma.view();
  Vec c(n), s(n), wk(CholRk1::workLength(n, 1));
  std::vector<Vec> solved(kSites, Vec(n));
  for (int k = 0; k < kSites; ++k) {
    pb.vector(Pattern::unit, k, solved[k].data());
    cblas_dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasNonUnit, n,
                pb.lower.data(), n, solved[k].data(), 1);
  }
  std::vector<int> flipped;
  long iter = 0;
  for (auto _ : state) {
    if (p == Pattern::dense)
      pb.vector(p, iter, wk.data());
    else
      std::copy(solved[iter % kSites].begin(), solved[iter % kSites].end(),
                wk.begin());
    ++iter;
    if (CholRk1::downdate({pb.lower.data(), n, n, false}, wk.data(), 1,
                          p == Pattern::unit, c.data(), s.data(), flipped,
                          wk.data(), &dep) != 0) {
      state.SkipWithError("downdate failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

// The engine's call of the members: the factor a view on its storage, x
// and wk one vector, gamma a 1 x n view of a vector, one coefficient.
struct EngineCall
{
  StMatrix factor;
  StVector wk, c, s, gamma, y;
  StMatrix gammaRow;
  IndexVector flipped;

  explicit EngineCall(Problem& pb)
    : wk(pb.n), c(pb.n), s(pb.n), gamma(pb.n), y(1)
  {
    factor.reassign(pb.lower.data(), pb.n, pb.n, pb.n, nullptr);
    factor.strctPatt = MatStrct::lower;
    for (int i = 0; i < pb.n; ++i)
      gamma[i] = 0.1;
    gammaRow.reassign(gamma, false);
    y[0] = 0.5;
  }
};

template <Pattern p>
void BM_StMatrixCholUpdRk1(benchmark::State& state)
{
  Problem pb(int(state.range(0)));
  EngineCall call(pb);
  long iter = 0;
  for (auto _ : state) {
    pb.vector(p, iter++, call.wk.buff);
    call.factor.cholUpdRk1(call.wk, call.c, call.s, call.wk, &call.gammaRow,
                           &call.y);
    benchmark::ClobberMemory();
  }
}

// As BM_CholRk1Downdate: dense unsolved, unit already solved.
template <Pattern p>
void BM_StMatrixCholDndRk1(benchmark::State& state)
{
  Problem pb(int(state.range(0)));
  const int n = pb.n;
  EngineCall call(pb);
  std::vector<Vec> solved(kSites, Vec(n));
  for (int k = 0; k < kSites; ++k) {
    pb.vector(Pattern::unit, k, solved[k].data());
    cblas_dtrsv(CblasColMajor, CblasLower, CblasNoTrans, CblasNonUnit, n,
                pb.lower.data(), n, solved[k].data(), 1);
  }
  long iter = 0;
  for (auto _ : state) {
    if (p == Pattern::dense)
      pb.vector(p, iter, call.wk.buff);
    else
      std::copy(solved[iter % kSites].begin(), solved[iter % kSites].end(),
                call.wk.buff);
    ++iter;
    if (call.factor.cholDndRk1(call.wk, call.c, call.s, call.flipped, call.wk,
                               p == Pattern::unit, &call.gammaRow,
                               &call.y) != 0) {
      state.SkipWithError("downdate failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}

#ifdef CORVASH_HAVE_QRUPDATE
template <Pattern p>
void BM_QrupdateDch1up(benchmark::State& state)
{
  Problem pb(int(state.range(0)));
  const int n = pb.n;
  Vec u(n), w(n);
  long iter = 0;
  for (auto _ : state) {
    pb.vector(p, iter++, u.data());
    dch1up_(&n, pb.upper.data(), &n, u.data(), w.data());
    benchmark::ClobberMemory();
  }
}

template <Pattern p>
void BM_QrupdateDch1dn(benchmark::State& state)
{
  Problem pb(int(state.range(0)));
  const int n = pb.n;
  Vec u(n), w(n);
  long iter = 0;
  for (auto _ : state) {
    pb.vector(p, iter++, u.data());
    int info = 0;
    dch1dn_(&n, pb.upper.data(), &n, u.data(), w.data(), &info);
    if (info != 0) {
      state.SkipWithError("dch1dn failed");
      break;
    }
    benchmark::ClobberMemory();
  }
}
#endif

// One read-and-write pass over the lower triangle, four columns side by
// side as the kernel streams them (the head rows of each block are left out):
// the memory limit of a rank-one modification.
void BM_LowerTrianglePass(benchmark::State& state)
{
  Problem pb(int(state.range(0)));
  const int n = pb.n;
  for (auto _ : state) {
    for (int j = 0; j + 4 <= n; j += 4) {
      double* c0 = pb.lower.data() + std::size_t(j) * n;
      double* c1 = c0 + n;
      double* c2 = c1 + n;
      double* c3 = c2 + n;
      for (int i = j + 3; i < n; ++i) {
        c0[i] = -c0[i];
        c1[i] = -c1[i];
        c2[i] = -c2[i];
        c3[i] = -c3[i];
      }
    }
    benchmark::ClobberMemory();
  }
}

// A kernel benchmark on the rotation pass of state.range(1) (a
// VectorKernel) instead of the default (the widest vectors the CPU has);
// skipped where that pass is not available.
template <void (*bench)(benchmark::State&)>
void BM_OnPass(benchmark::State& state)
{
  const VectorKernel before = VectorKernels::selected();
  if (!VectorKernels::select(static_cast<VectorKernel>(state.range(1)))) {
    state.SkipWithError("kernel not available on this CPU");
    return;
  }
  bench(state);
  VectorKernels::select(before);
}

// The members add checks and records per call, which only the large
// orders need to show against the kernel.
void largeOrders(benchmark::internal::Benchmark* b)
{
  for (int n : {1000, 2000})
    b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

constexpr int kOrders[] = {250, 500, 1000, 2000};

void orders(benchmark::internal::Benchmark* b)
{
  for (int n : kOrders)
    b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

// The orders on each pass: 0 portable, 1 AVX, 2 AVX-512.
void ordersOnEachPass(benchmark::internal::Benchmark* b)
{
  for (VectorKernel k :
       {VectorKernel::portable, VectorKernel::avx, VectorKernel::avx512})
    for (int n : kOrders)
      b->Args({n, static_cast<int>(k)});
  b->ArgNames({"n", "pass"});
  b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_TEMPLATE(BM_CholRk1Update, Pattern::dense)->Apply(orders);
BENCHMARK_TEMPLATE(BM_CholRk1Update, Pattern::unit)->Apply(orders);
BENCHMARK_TEMPLATE(BM_CholRk1Downdate, Pattern::dense)->Apply(orders);
BENCHMARK_TEMPLATE(BM_CholRk1Downdate, Pattern::unit)->Apply(orders);
BENCHMARK_TEMPLATE(BM_OnPass, BM_CholRk1Update<Pattern::dense>)
  ->Apply(ordersOnEachPass);
BENCHMARK_TEMPLATE(BM_OnPass, BM_CholRk1Downdate<Pattern::unit>)
  ->Apply(ordersOnEachPass);
BENCHMARK_TEMPLATE(BM_StMatrixCholUpdRk1, Pattern::dense)->Apply(largeOrders);
BENCHMARK_TEMPLATE(BM_StMatrixCholUpdRk1, Pattern::unit)->Apply(largeOrders);
BENCHMARK_TEMPLATE(BM_StMatrixCholDndRk1, Pattern::dense)->Apply(largeOrders);
BENCHMARK_TEMPLATE(BM_StMatrixCholDndRk1, Pattern::unit)->Apply(largeOrders);
#ifdef CORVASH_HAVE_QRUPDATE
BENCHMARK_TEMPLATE(BM_QrupdateDch1up, Pattern::dense)->Apply(orders);
BENCHMARK_TEMPLATE(BM_QrupdateDch1up, Pattern::unit)->Apply(orders);
BENCHMARK_TEMPLATE(BM_QrupdateDch1dn, Pattern::dense)->Apply(orders);
BENCHMARK_TEMPLATE(BM_QrupdateDch1dn, Pattern::unit)->Apply(orders);
#endif
BENCHMARK(BM_LowerTrianglePass)->Apply(orders);

BENCHMARK_MAIN();
