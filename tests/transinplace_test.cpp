/*
 * Tests the in-place transpose of column-major arrays, whose entries may span several values, and
 * the prime factorization offered by the same class. Transposes are compared with a simple
 * out-of-place one over many shapes, factorizations with a table that reaches up to INT_MAX.
 */
#include "matrix/TransInPlace.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// The m x n column-major array of w-value entries, transposed naively.
std::vector<double> naiveTranspose(const std::vector<double>& a, int m, int n,
                                   int w)
{
  // Entry (i, j) moves from i + j * m to j + i * n: in a 2 x 3 array, (0, 1) goes from 2 to 1. The
  // w values of an entry keep their order.
  std::vector<double> t(a.size());
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int v = 0; v < w; ++v)
        t[(j + i * n) * w + v] = a[(i + j * m) * w + v];
  return t;
}

// No two values are equal, so a misplaced one shows; whole numbers this small are exact in double,
// so plain equality is enough.
std::vector<double> distinctValues(int count)
{
  std::vector<double> a(count);
  for (int k = 0; k < count; ++k)
    a[k] = 1000.0 + k;
  return a;
}

TEST(Trans, AgreesWithNaiveTransposeForAllSmallShapes)
{
  for (int w : {1, 2})
    for (int m = 1; m <= 40; ++m)
      for (int n = 1; n <= 40; ++n) {
        std::vector<double> a = distinctValues(m * n * w);
        const std::vector<double> expected = naiveTranspose(a, m, n, w);
        TransInPlace<double>::trans(a.data(), m, n, w);
        ASSERT_EQ(a, expected) << m << " x " << n << ", w = " << w;
      }
}

TEST(Trans, SmallExamples)
{
  std::vector<double> a = {1, 2, 3, 4, 5, 6};
  TransInPlace<double>::trans(a.data(), 2, 3, 1);
  EXPECT_EQ(a, (std::vector<double>{1, 3, 5, 2, 4, 6}));

  // Entries of two values move as one.
  std::vector<double> b = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
  TransInPlace<double>::trans(b.data(), 2, 3, 2);
  EXPECT_EQ(b,
            (std::vector<double>{1, -1, 3, -3, 5, -5, 2, -2, 4, -4, 6, -6}));
}

TEST(Trans, EntryCountBeyondIntIsRefused)
{
  // 65536 * 32768 is 2^31, one more than INT_MAX. A single double is enough storage only because
  // the call must throw before touching any elements.
  double dummy = 0;
  EXPECT_THROW(TransInPlace<double>::trans(&dummy, 65536, 32768, 1),
               WrongDimensionException);
  EXPECT_EQ(dummy, 0);
}

struct FactorCase
{
  int n;
  // Parallel lists by ascending prime; each power is the prime raised to its exponent, as in 1960
  // = 8 * 5 * 49.
  std::vector<int> primes, powers, exponents;
};

TEST(Factor, PrimePowerTables)
{
  const FactorCase cases[] = {
    {1960, {2, 5, 7}, {8, 5, 49}, {3, 1, 2}},
    {5, {5}, {5}, {1}},
    {1, {}, {}, {}},
    {0, {}, {}, {}},
    {-12, {}, {}, {}},
    {2, {2}, {2}, {1}},
    {49, {7}, {49}, {2}},
    {1 << 30, {2}, {1 << 30}, {30}},
    {INT_MAX, {INT_MAX}, {INT_MAX}, {1}}, // 2^31 - 1 is prime
    {2 * 46337, {2, 46337}, {2, 46337}, {1, 1}},
    {46337 * 46337, {46337}, {46337 * 46337}, {2}},
    // The product of the first nine primes: the most an int can carry.
    {223092870,
     {2, 3, 5, 7, 11, 13, 17, 19, 23},
     {2, 3, 5, 7, 11, 13, 17, 19, 23},
     {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {2 * 2 * 3 * 5 * 7 * 11 * 13 * 17 * 19 * 23,
     {2, 3, 5, 7, 11, 13, 17, 19, 23},
     {4, 3, 5, 7, 11, 13, 17, 19, 23},
     {2, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  static_assert(TransInPlace<double>::maxFactors >= 9,
                "a 32-bit int can have nine distinct prime factors");
  for (const FactorCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.n));
    std::vector<int> primes(TransInPlace<double>::maxFactors, -1);
    std::vector<int> powers(primes), exponents(primes);
    const int count =
      TransInPlace<double>::factor(c.n, primes.data(), powers.data(),
                                   exponents.data());
    ASSERT_EQ(count, int(c.primes.size()));
    // Drops the unused -1 entries past count; for n below 2 this leaves empty lists to compare.
    primes.resize(count);
    powers.resize(count);
    exponents.resize(count);
    EXPECT_EQ(primes, c.primes);
    EXPECT_EQ(powers, c.powers);
    EXPECT_EQ(exponents, c.exponents);
  }
}

} // namespace
