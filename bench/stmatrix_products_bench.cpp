// Cost of the container layer on the BLAS paths of StMatrix: each member
// against the bare CBLAS call on the same storage (for the untransposed
// solve of a vector, the bare TriangularSolve kernel the member calls), so
// that the difference is what the checks, the linear records and the
// hand-over add.
//
// Matrices are owners of order n (the EP engine's factor is a block view
// of host memory, which takes the same path). The level-3 operations work
// on a panel of 64 right-hand sides or columns. Solves start from a fresh
// copy of the right-hand side every time (repeated solves in place would
// drive it into denormal numbers); the copy is not timed.

#include "matrix/FastUtils.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "matrix/TriangularSolve.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

constexpr int panel = 64;

// Deterministic values; a dominant diagonal keeps triangles well
// conditioned.
void fillMatrix(StMatrix& a, int m, int n, unsigned char patt)
{
  a.fill(m, n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      a.buff[i + static_cast<std::ptrdiff_t>(j) * a.ld] =
        std::sin(0.37 * i + 1.91 * j) + (i == j ? 2.0 : 0.0);
  a.setStrctPatt(patt);
}

void fillVector(StVector& v, int n)
{
  v.fill(n, 0.0);
  for (int i = 0; i < n; ++i)
    v.buff[i] = std::cos(0.53 * i) + 0.1;
}

void copyInto(StVector& dst, const StVector& src)
{
  std::memcpy(dst.buff, src.buff, sizeof(double) * std::size_t(src.n));
}

double median(std::vector<double> v)
{
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2),
                   v.end());
  return v[v.size() / 2];
}

void copyInto(StMatrix& dst, const StMatrix& src)
{
  std::memcpy(dst.buff, src.buff,
              sizeof(double) * std::size_t(src.rows) * std::size_t(src.cols));
}

// Times ours() and bare() one after the other in every iteration, the
// order alternating, each after its own prepare() (outside the timed call),
// and reports the medians and their ratio. Pairing the calls lets both see
// the same machine load, which on a shared host varies far more than the
// few hundred nanoseconds the container layer costs.
template <class Prepare, class Ours, class Bare>
void paired(benchmark::State& st, const Prepare& prepare, const Ours& ours,
            const Bare& bare)
{
  typedef std::chrono::steady_clock Clock;
  std::vector<double> tOurs, tBare;
  bool oursFirst = true;
  auto timed = [&](const auto& call, std::vector<double>& out) {
    prepare();
    const Clock::time_point t0 = Clock::now();
    call();
    const Clock::time_point t1 = Clock::now();
    out.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  };
  for (auto _ : st) {
    if (oursFirst) {
      timed(ours, tOurs);
      timed(bare, tBare);
    } else {
      timed(bare, tBare);
      timed(ours, tOurs);
    }
    oursFirst = !oursFirst;
  }
  const double mo = median(tOurs), mb = median(tBare);
  st.counters["ours_us"] = mo;
  st.counters["bare_us"] = mb;
  st.counters["layer_pct"] = 100.0 * (mo - mb) / mb;
}

void noPreparation() {}

// ------------------------------------------------------ vector paths

void BM_Backsubst(benchmark::State& st)
{
  const int n = int(st.range(0));
  const bool trans = st.range(1) != 0;
  StMatrix L;
  fillMatrix(L, n, n, MatStrct::lower);
  StVector x0, x;
  fillVector(x0, n);
  fillVector(x, n);
  paired(
    st, [&] { copyInto(x, x0); }, [&] { L.backsubst(x, trans); },
    [&] {
      if (trans)
        cblas_dtrsv(CblasColMajor, CblasLower, CblasTrans, CblasNonUnit, n,
                    L.buff, L.ld, x.buff, 1);
      else
        TriangularSolve::lower(L.buff, n, L.ld, false, x.buff);
    });
}

void BM_MulVec(benchmark::State& st)
{
  const int n = int(st.range(0));
  const bool symmetric = st.range(1) != 0;
  StMatrix A;
  fillMatrix(A, n, n, symmetric ? MatStrct::upper : MatStrct::normal);
  StVector x, y;
  fillVector(x, n);
  fillVector(y, n);
  paired(
    st, noPreparation, [&] { A.mulVec(y, x, false, 1.0, 0.0); },
    [&] {
      if (symmetric)
        cblas_dsymv(CblasColMajor, CblasUpper, n, 1.0, A.buff, A.ld, x.buff, 1,
                    0.0, y.buff, 1);
      else
        cblas_dgemv(CblasColMajor, CblasNoTrans, n, n, 1.0, A.buff, A.ld,
                    x.buff, 1, 0.0, y.buff, 1);
    });
}

// A := A + a*x*x' with a alternating in sign, so that A stays bounded.
void BM_RankOne(benchmark::State& st)
{
  const int n = int(st.range(0));
  const bool symmetric = st.range(1) != 0;
  StMatrix A;
  fillMatrix(A, n, n, symmetric ? MatStrct::lower : MatStrct::normal);
  StVector x;
  fillVector(x, n);
  double a = 1e-3;
  paired(
    st, [&] { a = -a; }, [&] { A.rankOne(x, a); },
    [&] {
      if (symmetric)
        cblas_dsyr(CblasColMajor, CblasLower, n, a, x.buff, 1, A.buff, A.ld);
      else
        cblas_dger(CblasColMajor, n, n, a, x.buff, 1, x.buff, 1, A.buff, A.ld);
    });
}

// ------------------------------------------------------ matrix paths

void BM_BacksubstPanel(benchmark::State& st)
{
  const int n = int(st.range(0));
  StMatrix L, B0, B;
  fillMatrix(L, n, n, MatStrct::lower);
  fillMatrix(B0, n, panel, MatStrct::normal);
  fillMatrix(B, n, panel, MatStrct::normal);
  paired(
    st, [&] { copyInto(B, B0); }, [&] { L.backsubst(B, true, false, 1.0); },
    [&] {
      cblas_dtrsm(CblasColMajor, CblasLeft, CblasLower, CblasNoTrans,
                  CblasNonUnit, n, panel, 1.0, L.buff, L.ld, B.buff, B.ld);
    });
}

void BM_Mul(benchmark::State& st)
{
  const int n = int(st.range(0));
  StMatrix A, B, C;
  fillMatrix(A, n, n, MatStrct::normal);
  fillMatrix(B, n, panel, MatStrct::normal);
  fillMatrix(C, n, panel, MatStrct::normal);
  paired(
    st, noPreparation, [&] { C.mul(A, false, B, false, 1.0, 0.0); },
    [&] {
      cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, panel, n, 1.0,
                  A.buff, A.ld, B.buff, B.ld, 0.0, C.buff, C.ld);
    });
}

void BM_SymMul(benchmark::State& st)
{
  const int n = int(st.range(0));
  StMatrix A, C;
  fillMatrix(A, n, panel, MatStrct::normal);
  fillMatrix(C, n, n, MatStrct::lower);
  paired(
    st, noPreparation, [&] { C.symMul(A, false, 1.0, 0.0); },
    [&] {
      cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, n, panel, 1.0,
                  A.buff, A.ld, 0.0, C.buff, C.ld);
    });
}

// C := A'*diag(d)*A (A panel x n, lower C): no BLAS routine computes it;
// the reference is the same kernel loop on the raw storage.
void BM_SymMulDiag(benchmark::State& st)
{
  const int n = int(st.range(0));
  StMatrix A, C;
  fillMatrix(A, panel, n, MatStrct::normal);
  fillMatrix(C, n, n, MatStrct::lower);
  StVector d;
  fillVector(d, panel);
  std::vector<double> w(panel);
  paired(
    st, noPreparation, [&] { C.symMulDiag(A, true, d, 1.0, 0.0); },
    [&] {
      for (int c = 0; c < n; ++c) {
        const double* colC = A.buff + std::ptrdiff_t(c) * A.ld;
        FastUtils::prod(w.data(), colC, d.buff, panel, 1, 1, 1, nullptr,
                        nullptr, nullptr);
        cblas_dscal(panel, 1.0, w.data(), 1);
        double* target = C.buff + c + std::ptrdiff_t(c) * C.ld;
        for (int r = 0; r < n - c; ++r)
          target[r] =
            FastUtils::inner(w.data(), A.buff + std::ptrdiff_t(c + r) * A.ld,
                             panel, 1, 1, nullptr, nullptr);
      }
    });
}

void sizes(benchmark::internal::Benchmark* b)
{
  for (int n : {250, 1000, 2000})
    b->Arg(n);
}

void sizesAndFlag(benchmark::internal::Benchmark* b)
{
  for (int flag : {0, 1})
    for (int n : {8, 250, 1000, 2000})
      b->Args({n, flag});
}

} // namespace

BENCHMARK(BM_Backsubst)->Apply(sizesAndFlag);
BENCHMARK(BM_MulVec)->Apply(sizesAndFlag);
BENCHMARK(BM_RankOne)->Apply(sizesAndFlag);
BENCHMARK(BM_BacksubstPanel)->Apply(sizes);
BENCHMARK(BM_Mul)->Apply(sizes);
BENCHMARK(BM_SymMul)->Apply(sizes);
BENCHMARK(BM_SymMulDiag)->Apply(sizes);

BENCHMARK_MAIN();
