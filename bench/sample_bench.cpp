// Posterior draws (ExpectPropLinear::sample, 100 columns) in both forms,
// next to what bounds their cost, timed alone in the same run:
//
//   non-degenerate: one solve with L' for 100 right-hand sides;
//   degenerate: the eigen-decomposition of the M x M matrix
//   I + X diag(1/pi) X' and the products with X and X' of width 100.
//
// The draws start from N x 100 normal deviates, one ratio-of-uniforms
// deviate (2.74 uniforms on average) each, through the caller's
// generator: their cost is the generator's. Two generators: the seeded
// Mersenne twister of the tests (GSL's mt19937, through a function
// pointer) and a xorshift generator inlined here, about 1 ns per uniform.

#include "bench/BenchModel.h"
#include "matrix/MatStrct.h"
#include "rando/Random.h"
#include "tests/support/TestGenerators.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

const int width = 100;

// xorshift64* on the open interval (0, 1).
class XorShiftGenerator : public Generator
{
public:
  double devUniform() override
  {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (double((state * 2685821657736338717ULL) >> 11) + 0.5) *
           (1.0 / 9007199254740992.0);
  }

private:
  std::uint64_t state = 88172645463325252ULL;
};

Generator* newGenerator(bool fast)
{
  if (fast)
    return new XorShiftGenerator();
  return new testutil::MtGenerator(1);
}

// An N x width block of standard normals.
void normals(StMatrix& z, int n, Generator& g)
{
  z.resize(n, width);
  for (int j = 0; j < width; ++j)
    for (int i = 0; i < n; ++i)
      z.set(i, j, Random::devNormalRatUnif(&g));
}

// (M, N, degenerate, fast generator)
void BM_Sample(benchmark::State& st)
{
  BenchModel md(int(st.range(0)), int(st.range(1)), st.range(2) != 0);
  Handle<Generator> gen(newGenerator(st.range(3) != 0));
  StMatrix out;
  for (auto _ : st)
    md.eng->sample(width, out, gen);
}

// (N, fast generator)
void BM_Normals(benchmark::State& st)
{
  Handle<Generator> gen(newGenerator(st.range(1) != 0));
  StMatrix z;
  for (auto _ : st)
    normals(z, int(st.range(0)), *gen);
}

// L'^-1 B for width right-hand sides; B is restored from a copy before
// each solve (N x width doubles, about 1 % of the solve), so that repeated
// solves do not drift towards denormal numbers.
void BM_SolveWithFactor(benchmark::State& st)
{
  BenchModel md(int(st.range(0)), int(st.range(1)), false);
  const StMatrix& L = md.eng->getFactL();
  testutil::MtGenerator g(2);
  StMatrix z, b;
  normals(z, L.rows, g);
  for (auto _ : st) {
    b.assignInt(z, MatStrct::normal);
    L.backsubst(b, true, true, 1.0);
  }
}

// The eigen-decomposition of B = I + X diag(1/pi) X' (formed once, copied
// before each decomposition, which destroys it), then X z and X' (X z) for
// an N x width block z.
void BM_EigenAndProducts(benchmark::State& st)
{
  BenchModel md(int(st.range(0)), int(st.range(1)), true);
  const int n = md.X.cols;
  const Handle<EPPrior>& prior = md.eng->getPrior();
  StVector inv, evals;
  inv.div(1.0, md.pi);
  StMatrix b, work, evecs, z, xz, xtxz;
  prior->outerProd(inv, b);
  b.diag()->addscal(1.0);
  testutil::MtGenerator g(3);
  normals(z, n, g);
  for (auto _ : st) {
    work.assignInt(b, MatStrct::normal);
    work.setStrctPatt(MatStrct::lower);
    benchmark::DoNotOptimize(work.eigenDecomp(evals, evecs));
    prior->mult(z, xz);
    prior->multT(xz, xtxz);
  }
}

// (M, N, degenerate)
BENCHMARK(BM_Sample)
  ->ArgsProduct({{400}, {1000}, {0}, {0, 1}})
  ->ArgsProduct({{200}, {2000}, {1}, {0, 1}})
  ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Normals)
  ->ArgsProduct({{1000, 2000}, {0, 1}})
  ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveWithFactor)
  ->Args({400, 1000})
  ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EigenAndProducts)
  ->Args({200, 2000})
  ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
