#ifndef CORVASH_TESTS_FACTORTESTSUPPORT_H
#define CORVASH_TESTS_FACTORTESTSUPPORT_H

// Reference data and helpers shared by the tests of the factorisations and
// the rank-one modifications of StMatrix. References are computed with
// plain loops on column-major arrays, independent of the library.

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/StandardException.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace factortest {

using Vals = std::vector<double>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

inline std::size_t at2(int i, int j, int ld)
{
  return std::size_t(i) + std::size_t(j) * std::size_t(ld);
}

// What f raises: the class and the whole text, or "ok".
template <class F>
std::string outcome(F&& f)
{
  try {
    f();
  } catch (const StandardException& e) {
    return StandardException::name + ": " + e.msg();
  }
  return "ok";
}

inline std::string firstLine(const std::string& s)
{
  return s.substr(0, s.find('\n'));
}

// The location part of a failure in the StMatrix sources.
inline std::string at(int line)
{
  return "\nFile: quarn/matrix/StMatrix (line " + std::to_string(line) + ")";
}

// An owner of size m x n holding vals column by column, with pattern p.
inline void setTo(StMatrix& a, int m, int n, const Vals& vals,
                  unsigned char p = MatStrct::normal)
{
  a.resize(m, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      a.set(i, j, vals[at2(i, j, m)]);
  a.strctPatt = p;
}

inline void setTo(BaseVector<double>& v, const Vals& vals)
{
  v.resize(int(vals.size()));
  for (std::size_t i = 0; i < vals.size(); ++i)
    v[int(i)] = vals[i];
}

// Column-major elements.
inline Vals elems(const BaseMatrix<double>& a)
{
  Vals out;
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i)
      out.push_back(a.get(i, j));
  return out;
}

inline Vals elems(const BaseVector<double>& v)
{
  Vals out;
  for (int i = 0; i < v.n; ++i)
    out.push_back(v[i]);
  return out;
}

inline std::vector<int> elems(const BaseVector<int>& v)
{
  std::vector<int> out;
  for (int i = 0; i < v.n; ++i)
    out.push_back(v[i]);
  return out;
}

// Bytewise equality, so that NaN sentinels compare equal.
inline bool sameBits(const Vals& a, const Vals& b)
{
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// C = op(A) op(B), A m x k (or k x m), B k x n (or n x k), column-major.
inline Vals mul(const Vals& a, bool tA, const Vals& b, bool tB, int m, int k,
                int n)
{
  Vals c(std::size_t(m) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double sum = 0.0;
      for (int l = 0; l < k; ++l)
        sum += (tA ? a[at2(l, i, k)] : a[at2(i, l, m)]) *
               (tB ? b[at2(j, l, n)] : b[at2(l, j, k)]);
      c[at2(i, j, m)] = sum;
    }
  return c;
}

inline double maxAbs(const Vals& v)
{
  double m = 0.0;
  for (double e : v)
    m = std::max(m, std::fabs(e));
  return m;
}

// max |got - want| relative to max |want|.
inline double relErr(const Vals& got, const Vals& want)
{
  double m = 0.0;
  for (std::size_t k = 0; k < want.size(); ++k)
    m = std::max(m, std::fabs(got[k] - want[k]));
  return m / maxAbs(want);
}

inline Vals uniform(std::size_t len, std::mt19937& rng)
{
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vals v(len);
  for (double& e : v)
    e = u(rng);
  return v;
}

// A well-conditioned symmetric positive definite n x n matrix.
inline Vals randomSpd(int n, std::mt19937& rng)
{
  const Vals m = uniform(std::size_t(n) * n, rng);
  Vals a = mul(m, false, m, true, n, n, n);
  for (int i = 0; i < n; ++i)
    a[at2(i, i, n)] += n;
  return a;
}

inline Vals identity(int n)
{
  Vals a(std::size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    a[at2(i, i, n)] = 1.0;
  return a;
}

// The lower factor G (A = G G') held in the stored triangle of f: f itself
// for pattern lower, its transpose for upper; zeros above the diagonal.
inline Vals lowerFactor(const StMatrix& f)
{
  const int n = f.rows;
  const bool upper = f.strctPatt == MatStrct::upper;
  Vals g(std::size_t(n) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i)
      g[at2(i, j, n)] = upper ? f.get(j, i) : f.get(i, j);
  return g;
}

} // namespace factortest

#endif
