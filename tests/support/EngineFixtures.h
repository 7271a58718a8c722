#ifndef CORVASH_TESTS_SUPPORT_ENGINEFIXTURES_H
#define CORVASH_TESTS_SUPPORT_ENGINEFIXTURES_H

// A small sparse linear model and EP engines on it in either form, with
// dense references of the posterior computed with plain loops: A =
// X'X + diag(pi), c = X'u + b, A^-1, log|A|.

#include "engine/EPSingleLaplaceManager.h"
#include "engine/ExpectPropLinear.h"
#include "engine/MaskEPPrior.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/Handle.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace testutil {

typedef std::vector<double> Vals;

struct Model
{
  int m, n;
  Vals x; // column-major m x n
  Vals u;
  double sigsq, tau;
  Vals b, pi;
  double X(int i, int j) const { return x[std::size_t(j) * m + i]; }
};

// Random X and u, site parameters of moderate size (pi in [0.5, 2]).
inline Model makeModel(int m, int n, unsigned seed, double sigsq = 0.7)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Model md{m,       n,      Vals(std::size_t(m) * n), Vals(m), sigsq, 1.3,
           Vals(n), Vals(n)};
  for (double& v : md.x)
    v = u(rng);
  for (double& v : md.u)
    v = 2.0 * u(rng);
  for (double& v : md.b)
    v = 0.3 * u(rng);
  for (double& v : md.pi)
    v = 1.25 + 0.75 * u(rng);
  return md;
}

// The posterior N(A^-1 c, sigma^2 A^-1) of the model, dense.
struct Dense
{
  explicit Dense(const Model& md) : n(md.n), A(std::size_t(n) * n), c(n)
  {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) {
        double s = 0.0;
        for (int i = 0; i < md.m; ++i)
          s += md.X(i, j) * md.X(i, k);
        A[at(j, k)] = s + (j == k ? md.pi[j] : 0.0);
      }
      double s = md.b[j];
      for (int i = 0; i < md.m; ++i)
        s += md.X(i, j) * md.u[i];
      c[j] = s;
    }
    // A = G G' by plain loops, then A^-1 column by column.
    Vals& g = G;
    g.assign(std::size_t(n) * n, 0.0);
    for (int j = 0; j < n; ++j) {
      double d = A[at(j, j)];
      for (int l = 0; l < j; ++l)
        d -= g[at(j, l)] * g[at(j, l)];
      g[at(j, j)] = std::sqrt(d);
      logDetA += 2.0 * std::log(g[at(j, j)]);
      for (int i = j + 1; i < n; ++i) {
        double s = A[at(i, j)];
        for (int l = 0; l < j; ++l)
          s -= g[at(i, l)] * g[at(j, l)];
        g[at(i, j)] = s / g[at(j, j)];
      }
    }
    Ainv.assign(std::size_t(n) * n, 0.0);
    for (int col = 0; col < n; ++col) {
      Vals y(n, 0.0);
      y[col] = 1.0;
      for (int i = 0; i < n; ++i) {
        for (int l = 0; l < i; ++l)
          y[i] -= g[at(i, l)] * y[l];
        y[i] /= g[at(i, i)];
      }
      for (int i = n - 1; i >= 0; --i) {
        for (int l = i + 1; l < n; ++l)
          y[i] -= g[at(l, i)] * y[l];
        y[i] /= g[at(i, i)];
      }
      for (int i = 0; i < n; ++i)
        Ainv[at(i, col)] = y[i];
    }
    mean.assign(n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k)
        mean[i] += Ainv[at(i, k)] * c[k];
  }
  std::size_t at(int i, int j) const
  {
    return std::size_t(i) + std::size_t(j) * n;
  }

  int n;
  Vals A, c, Ainv, mean;
  Vals G; // the lower Cholesky factor of A, column-major
  double logDetA = 0.0;
};

// Exposes whether the representation is current.
class TestEngine : public ExpectPropLinear
{
public:
  using ExpectPropLinear::ExpectPropLinear;
  bool valid() const { return reprValid; }
};

// The model held by owners, the likelihood term viewing them, a Laplace
// manager viewing the site vectors and an engine in the chosen form (not
// yet refreshed).
class EngineSetup
{
public:
  EngineSetup(const Model& md, bool degen) : md(md)
  {
    X.resize(md.m, md.n);
    for (int j = 0; j < md.n; ++j)
      for (int i = 0; i < md.m; ++i)
        X.set(i, j, md.X(i, j));
    for (auto vv : {std::make_pair(&u, &md.u), std::make_pair(&b, &md.b),
                    std::make_pair(&pi, &md.pi)}) {
      vv.first->zeros(static_cast<int>(vv.second->size()));
      setAll(*vv.first, *vv.second);
    }
    prior = Handle<EPPrior>(new MaskEPPrior(X, u, md.sigsq, false));
    laplace = Handle<EPSingleLaplaceManager>(
      new EPSingleLaplaceManager(b, pi, md.tau, false));
    sites = laplace;
    eng = std::make_unique<TestEngine>(0.1, prior, sites, degen ? md.n : 0, 1,
                                       HandleZero<StMatrix>::zeroH,
                                       HandleZero<StMatrix>::zeroH,
                                       HandleZero<StMatrix>::zeroH,
                                       HandleZero<StVector>::zeroH);
  }

  Model md;
  StMatrix X;
  StVector u, b, pi;
  Handle<EPPrior> prior;
  Handle<EPSingleLaplaceManager> laplace;
  Handle<EPSingleSiteManager> sites;
  std::unique_ptr<TestEngine> eng;
};

// One posterior, (M, N) = (5, 8), with its dense reference, seen in the
// degenerate form (parameter true) or not.
class BothForms : public ::testing::TestWithParam<bool>
{
protected:
  explicit BothForms(unsigned seed)
    : md(makeModel(5, 8, seed)), ref(md), s(md, GetParam())
  {
  }
  Model md;
  Dense ref;
  EngineSetup s;
};

// The elements, column by column for a matrix.
inline Vals vals(const StVector& v)
{
  Vals r;
  for (int i = 0; i < v.n; ++i)
    r.push_back(v[i]);
  return r;
}

inline Vals vals(const StMatrix& a)
{
  Vals r;
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i)
      r.push_back(a.get(i, j));
  return r;
}

// max |got - want| / max(1, max |want|)
inline double scaledErr(const Vals& got, const Vals& want)
{
  EXPECT_EQ(want.size(), got.size());
  double e = 0.0, s = 1.0;
  for (std::size_t k = 0; k < want.size() && k < got.size(); ++k) {
    e = std::max(e, std::fabs(got[k] - want[k]));
    s = std::max(s, std::fabs(want[k]));
  }
  return e / s;
}

} // namespace testutil

#endif
