// Laplace site moments as a site update asks for them, by region of the two
// tail arguments of the tilted partition function (both below 5, one at or
// above 5, both at or above 5), over a grid of cavities: means up to +-50
// cavity standard deviations, variances 1e-6 to 1e6, rate 1 (the units in
// which the site potential evaluates). The counter "per_call" is the time
// of one evaluation, the mean over the region's grid.

#include "engine/EPLaplaceSite.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

struct Cavity
{
  double mean, var;
};

enum Region { exact = 0, mixed = 1, series = 2 };

// The grid's cavities of one region.
std::vector<Cavity> cavities(Region region)
{
  std::vector<Cavity> out;
  for (int iv = 0; iv <= 48; ++iv) {
    const double var = std::pow(10.0, -6.0 + 0.25 * iv);
    const double sd = std::sqrt(var);
    for (int im = -100; im <= 100; ++im) {
      const double mean = 0.5 * im * sd;
      const double argm = sd - std::fabs(mean) / sd;
      const double argp = sd + std::fabs(mean) / sd;
      const Region r = argp < 5.0 ? exact : (argm < 5.0 ? mixed : series);
      if (r == region)
        out.push_back(Cavity{mean, var});
    }
  }
  return out;
}

// What the engine's site update calls: log Z with its two mean derivatives.
void condMoments(benchmark::State& state)
{
  const std::vector<Cavity> cav = cavities(Region(state.range(0)));
  const EPLaplaceSite site(1.0);
  for (auto _ : state) {
    for (const Cavity& c : cav) {
      double alpha = 0.0, nu = 0.0;
      double lz =
        site.compCondMoments(1.0, c.mean, c.var, &alpha, &nu, 1.0, nullptr);
      benchmark::DoNotOptimize(lz);
      benchmark::DoNotOptimize(alpha);
      benchmark::DoNotOptimize(nu);
    }
  }
  state.counters["per_call"] =
    benchmark::Counter(double(cav.size()),
                       benchmark::Counter::kIsIterationInvariantRate |
                         benchmark::Counter::kInvert);
  state.counters["cavities"] = double(cav.size());
}

// log Z alone.
void logZOnly(benchmark::State& state)
{
  const std::vector<Cavity> cav = cavities(Region(state.range(0)));
  const EPLaplaceSite site(1.0);
  for (auto _ : state) {
    for (const Cavity& c : cav) {
      double lz = site.compCondMoments(1.0, c.mean, c.var, nullptr, nullptr,
                                       1.0, nullptr);
      benchmark::DoNotOptimize(lz);
    }
  }
  state.counters["per_call"] =
    benchmark::Counter(double(cav.size()),
                       benchmark::Counter::kIsIterationInvariantRate |
                         benchmark::Counter::kInvert);
}

// What the engine's site update calls now: the same with the tilted mean
// and variance.
void tiltedMoments(benchmark::State& state)
{
  const std::vector<Cavity> cav = cavities(Region(state.range(0)));
  const EPLaplaceSite site(1.0);
  for (auto _ : state) {
    for (const Cavity& c : cav) {
      EPTiltedMoments tm = site.compTiltedMoments(1.0, c.mean, c.var, 1.0);
      benchmark::DoNotOptimize(tm);
    }
  }
  state.counters["per_call"] =
    benchmark::Counter(double(cav.size()),
                       benchmark::Counter::kIsIterationInvariantRate |
                         benchmark::Counter::kInvert);
  state.counters["cavities"] = double(cav.size());
}

} // namespace

BENCHMARK(condMoments)
  ->ArgName("region")
  ->DenseRange(0, 2)
  ->Unit(benchmark::kMicrosecond);
BENCHMARK(logZOnly)->ArgName("region")->DenseRange(0, 2)->Unit(
  benchmark::kMicrosecond);
BENCHMARK(tiltedMoments)
  ->ArgName("region")
  ->DenseRange(0, 2)
  ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
