#ifndef CORVASH_MATRIX_TRANSINPLACE_H
#define CORVASH_MATRIX_TRANSINPLACE_H

// In-place transposition of a column-major array by cycle following
// (ACM Algorithm 467), with O(m + n) extra memory.

#include "matrix/ArrayUtils.h"
#include "support/ArrayHandle.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cstddef>
#include <limits>

// The most distinct prime factors a positive int can have: the number of
// leading primes whose product still fits (9 for a 32-bit int).
constexpr int maxDistinctPrimeFactorsOfInt()
{
  int count = 0;
  int product = 1;
  for (int p = 2;; ++p) {
    bool prime = true;
    for (int d = 2; d * d <= p; ++d)
      if (p % d == 0)
        prime = false;
    if (!prime)
      continue;
    if (product > std::numeric_limits<int>::max() / p)
      return count;
    product *= p;
    ++count;
  }
}

template <class T>
class TransInPlace
{
public:
  // Size of each table passed to factor.
  static constexpr int maxFactors = maxDistinctPrimeFactorsOfInt();

  // Transposes the m x n column-major array of entries at a, each entry
  // being w consecutive values, into the n x m column-major array.
  static void trans(T* a, int m, int n, int w)
  {
    if (m < 2 || n < 2 || w < 1)
      return;
    // Entry positions and their count are ints.
    if (static_cast<long long>(m) * n > std::numeric_limits<int>::max())
      throw WrongDimensionException("", CORVASH_HERE(SrcName::TransInPlace));
    if (m == n)
      transSquare(a, m, w);
    else
      CycleMover(a, m, n, w).run();
  }

  // Distinct prime factors of n in increasing order (ifact), the prime
  // powers dividing n (ipower) and their exponents (nexp); returns their
  // number, 0 for n <= 1. Each table needs maxFactors entries.
  static int factor(int n, int* ifact, int* ipower, int* nexp)
  {
    if (n <= 1)
      return 0;
    int count = 0;
    const auto record = [&](int p) {
      if (count > 0 && ifact[count - 1] == p) {
        ipower[count - 1] *= p;
        ++nexp[count - 1];
      } else {
        ifact[count] = p;
        ipower[count] = p;
        nexp[count] = 1;
        ++count;
      }
    };
    int rest = n;
    int d = 2;
    for (;;) {
      if (rest % d == 0) {
        record(d);
        rest /= d;
      } else if (rest / d <= d) {
        break; // no divisor up to the square root is left: rest is prime
      } else {
        d = (d == 2) ? 3 : d + 2;
      }
    }
    if (rest > 1)
      record(rest);
    return count;
  }

private:
  static T* entry(T* a, int k, int w)
  {
    return a + static_cast<std::ptrdiff_t>(k) * w;
  }

  static void transSquare(T* a, int m, int w)
  {
    for (int j = 0; j < m - 1; ++j)
      for (int r = j + 1; r < m; ++r)
        ArrayUtils<T>::swap(entry(a, j * m + r, w), entry(a, r * m + j, w), w,
                            1, 1, nullptr, nullptr);
  }

  // The rectangular case. With M = m*n - 1, the entry that belongs at
  // position k (0 < k < M) comes from s(k) = m*k mod M; entries 0 and M
  // stay. Positions are handled by their greatest common divisor D with M:
  // for each divisor D < M/2, the cycles of the phi(M/D) positions with
  // gcd D are moved, each together with its mirror cycle through M - k.
  class CycleMover
  {
  public:
    CycleMover(T* a, int m, int n, int w)
      : a(a), m(m), n(n), w(w), last(m * n - 1), nwork((m + n) / 2),
        moved(nwork), npower(factor(last, ifact, ipower, nexp))
    {
      if (w > 1) {
        buffA.changeRep(w);
        buffB.changeRep(w);
        saveA = buffA.rep;
        saveB = buffB.rep;
      }
      for (int k = 0; k < npower; ++k)
        iexp[k] = 0;
    }

    CycleMover(const CycleMover&) = delete;
    CycleMover& operator=(const CycleMover&) = delete;

    void run()
    {
      int div = 1;
      while (div < last / 2) {
        moveClass(div);
        if (!nextDivisor(div))
          return;
      }
    }

  private:
    // Moves every cycle of the positions whose gcd with M is div; there
    // are phi(M / div) of them.
    void moveClass(int div)
    {
      int count = last / div;
      for (int k = 0; k < npower; ++k)
        if (iexp[k] != nexp[k])
          count = (count / ifact[k]) * (ifact[k] - 1);
      ArrayUtils<bool>::fill(moved.rep, false, nwork, 1, nullptr);
      for (int start = div; count > 0; start += div)
        if (start == div || isCycleStart(start, div))
          count -= moveCyclePair(start);
    }

    int source(int k) const { return k / n + (k % n) * m; }

    void mark(int k)
    {
      if (k <= nwork)
        moved.rep[k - 1] = true;
    }

    // Whether start (a multiple of div) opens a cycle not moved yet whose
    // positions all have gcd div with M.
    bool isCycleStart(int start, int div) const
    {
      if (start <= nwork && moved.rep[start - 1])
        return false;
      const int quot = start / div;
      for (int k = 0; k < npower; ++k)
        if (iexp[k] != nexp[k] && quot % ifact[k] == 0)
          return false;
      if (start <= nwork)
        return true;
      // Beyond the flags: the cycle was moved already if it passes a
      // smaller start or the mirror of one.
      const int mirror = last - start;
      int t = start;
      do {
        t = source(t);
        if (t < start || t > mirror)
          return false;
      } while (t != start && t != mirror);
      return true;
    }

    // Moves the cycle through start and its mirror; returns the number of
    // positions moved.
    int moveCyclePair(int start)
    {
      setEntry(saveA, at(start));
      setEntry(saveB, at(last - start));
      int done = 0;
      for (int u = start;;) {
        const int v = source(u);
        mark(u);
        mark(last - u);
        done += 2;
        if (v == start) {
          setEntry(at(u), saveA);
          setEntry(at(last - u), saveB);
          return done;
        }
        if (last - v == start) {
          setEntry(at(u), saveB);
          setEntry(at(last - u), saveA);
          return done;
        }
        setEntry(at(u), at(v));
        setEntry(at(last - u), at(last - v));
        u = v;
      }
    }

    // Steps the exponent counters to the next divisor of M; false when
    // every divisor has been visited.
    bool nextDivisor(int& div)
    {
      for (int k = 0; k < npower; ++k) {
        if (iexp[k] != nexp[k]) {
          ++iexp[k];
          div *= ifact[k];
          return true;
        }
        iexp[k] = 0;
        div /= ipower[k];
      }
      return false;
    }

    T* at(int k) const { return entry(a, k, w); }

    void setEntry(T* dst, const T* src) const
    {
      ArrayUtils<T>::copy(dst, src, w, 1, 1, nullptr, nullptr);
    }

    T* a;
    int m, n, w;
    int last;  // M = m*n - 1
    int nwork; // move flags for positions 1 .. nwork
    ArrayHandle<bool> moved;
    int ifact[maxFactors], ipower[maxFactors], nexp[maxFactors];
    int iexp[maxFactors];
    int npower;
    // The two saved entries: scalars for w = 1, buffers otherwise.
    T scalarA{}, scalarB{};
    ArrayHandle<T> buffA, buffB;
    T* saveA = &scalarA;
    T* saveB = &scalarB;
  };
};

#endif
