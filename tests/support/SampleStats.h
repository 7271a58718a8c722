#ifndef CORVASH_TESTS_SUPPORT_SAMPLESTATS_H
#define CORVASH_TESTS_SUPPORT_SAMPLESTATS_H

// Goodness-of-fit statistics for samples of random deviates. The tests
// draw from seeded generators, so a verdict never changes between runs;
// the significance levels only decide how large a deviation counts as a
// fault.

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

namespace testutil {

// Kolmogorov-Smirnov distance between the empirical cdf of x and cdf; 1,
// the largest, when a draw is NaN (it belongs to no distribution).
inline double ksDistance(std::vector<double> x,
                         const std::function<double(double)>& cdf)
{
  for (double v : x)
    if (std::isnan(v))
      return 1.0;
  std::sort(x.begin(), x.end());
  const double n = static_cast<double>(x.size());
  double d = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double f = cdf(x[i]);
    d = std::max(d, std::max((i + 1) / n - f, f - i / n));
  }
  return d;
}

// P(D >= d) for the KS distance of n draws from the true distribution:
// the Kolmogorov tail with Stephens' finite-n correction of the argument
// (accurate to a few per cent in p for n >= 100, plenty for a verdict).
inline double ksPValue(double d, std::size_t n)
{
  const double rn = std::sqrt(static_cast<double>(n));
  const double lam = (rn + 0.12 + 0.11 / rn) * d;
  if (lam < 0.2)
    return 1.0;
  double sum = 0.0;
  for (int k = 1; k <= 100; ++k) {
    const double term = std::exp(-2.0 * k * k * lam * lam);
    sum += (k % 2 == 1 ? 2.0 : -2.0) * term;
    if (term < 1e-16)
      break;
  }
  return std::min(1.0, std::max(0.0, sum));
}

inline double ksPValue(const std::vector<double>& x,
                       const std::function<double(double)>& cdf)
{
  return ksPValue(ksDistance(x, cdf), x.size());
}

// p-value of Pearson's chi-square for counts over equally likely cells.
inline double chiSquareUniformPValue(const std::vector<long>& counts)
{
  double total = 0.0;
  for (long c : counts)
    total += static_cast<double>(c);
  const double expected = total / static_cast<double>(counts.size());
  double chi2 = 0.0;
  for (long c : counts)
    chi2 += (c - expected) * (c - expected) / expected;
  return gsl_cdf_chisq_Q(chi2, static_cast<double>(counts.size() - 1));
}

// The same for the counts of a map from cells to counts.
template <class Cell>
double chiSquareUniformPValue(const std::map<Cell, long>& freq)
{
  std::vector<long> counts;
  for (const auto& kv : freq)
    counts.push_back(kv.second);
  return chiSquareUniformPValue(counts);
}

inline double mean(const std::vector<double>& x)
{
  double s = 0.0;
  for (double v : x)
    s += v;
  return s / static_cast<double>(x.size());
}

inline double variance(const std::vector<double>& x)
{
  const double m = mean(x);
  double s = 0.0;
  for (double v : x)
    s += (v - m) * (v - m);
  return s / static_cast<double>(x.size() - 1);
}

// The mean, variance and fourth central moment of a law.
struct LawMoments
{
  double mean, var, mu4;
};

// How many standard errors the sample mean and the sample variance of x
// lie from the law's (the variance's error from the fourth moment, which
// matters for the heavy tails and U shapes of extreme parameters).
struct MomentZ
{
  double mean, var;
};

inline MomentZ momentZScores(const std::vector<double>& x,
                             const LawMoments& law)
{
  const double n = static_cast<double>(x.size());
  return {(testutil::mean(x) - law.mean) / std::sqrt(law.var / n),
          (testutil::variance(x) - law.var) /
            std::sqrt((law.mu4 - law.var * law.var) / n)};
}

// Sample mean and covariance of vectors of dimension d.
struct Moments
{
  std::vector<double> mean;
  std::vector<double> cov; // d x d, column-major
};

inline Moments moments(const std::vector<std::vector<double>>& xs)
{
  const std::size_t d = xs.front().size();
  const double n = static_cast<double>(xs.size());
  Moments m{std::vector<double>(d, 0.0), std::vector<double>(d * d, 0.0)};
  for (const auto& x : xs)
    for (std::size_t i = 0; i < d; ++i)
      m.mean[i] += x[i] / n;
  for (const auto& x : xs)
    for (std::size_t j = 0; j < d; ++j)
      for (std::size_t i = 0; i < d; ++i)
        m.cov[i + j * d] +=
          (x[i] - m.mean[i]) * (x[j] - m.mean[j]) / (n - 1.0);
  return m;
}

} // namespace testutil

#endif
