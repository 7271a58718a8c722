// EP site updates from the tilted moments of Laplace sites: where EP must be
// exact (one coefficient: EP's marginal is the posterior) it is, also for a
// vague coefficient whose cavity is many orders wider than the posterior;
// and where every cavity stays in the region of both tail arguments below
// 5, EP runs to the same fixed point as the update written with
// d = 1 - rho nu sigma^2 in both forms.

#include "engine/EPLaplaceSite.h"
#include "engine/ExpectPropLinear.h"
#include "quad/LaplaceSingleLikehood.h"
#include "support/StandardException.h"
#include "tests/support/CallerArrays.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Vec = std::vector<double>;

// The command's call on caller arrays, run to convergence.
class Command : public CallerArrays
{
public:
  using CallerArrays::CallerArrays;

  // Sweeps over all sites in order until the largest change is below tol;
  // false if a site update failed or it did not converge.
  bool converge(double tol, int maxSweeps = 200)
  {
    for (int sweep = 0; sweep < maxSweeps; ++sweep) {
      double worst = 0.0;
      for (int i = 0; i < n; ++i) {
        double delta = 0.0;
        try {
          engine().updateSite(i, 1e-300, 1.0, &delta, 0);
        } catch (const StandardException&) {
          return false;
        }
        worst = std::max(worst, delta);
      }
      if (worst < tol)
        return true;
    }
    return false;
  }
};

// ----------------------------------------------- one coefficient: exact

struct SingleCase
{
  int m;
  double x, u, sigsq, tau;
};

TEST(ExpectPropTilted, OneCoefficientGivesTheExactPosterior)
{
  // With one site the cavity is the likelihood N(x'u/x'x, sigma^2/x'x)
  // whatever the site, so EP's marginal is the tilted distribution of that
  // cavity: the posterior. The vague cases have cavities 1e8 to 3e11 times
  // wider than the posterior.
  // clang-format off
  const SingleCase cases[] = {
    {1, 1e-4, 0.3, 1.0, 1.0},   // two updates, then every update failed
    {3, 1e-6, 0.3, 1.0, 1.0},   // sd 2.9e4 times too large
    {1, 1.0, 0.0, 1.0, 5.1},    // sd 1.2e-2 off
    {10, 1.0, 0.0, 0.01, 5.0},  // sd 5e-3 off
    {4, 1e-3, 2.0, 1e-4, 15.0},
    {2, 0.5, 3.0, 1.0, 0.01},
    {5, 1.0, 0.2, 1e-4, 2.0},
  };
  // clang-format on
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "M=" << c.m << " x=" << c.x << " u=" << c.u
                 << " sigsq=" << c.sigsq << " tau=" << c.tau);
    // Columns and observations alternate in sign, so that x'u is c.m x u.
    Vec x(c.m), u(c.m);
    for (int k = 0; k < c.m; ++k) {
      x[k] = (k % 2 ? -1 : 1) * c.x;
      u[k] = (k % 2 ? -1 : 1) * c.u;
    }
    Command cmd(c.m, 1, x, u, c.sigsq, c.tau, false, 0.1);
    ASSERT_TRUE(cmd.converge(1e-14));
    const double xtx = c.m * c.x * c.x, xtu = c.m * c.x * c.u;
    const double prec = xtx + cmd.piData[0];
    const double mean = (xtu + cmd.bData[0]) / prec;
    const double sd = std::sqrt(c.sigsq / prec);
    // The posterior: the tilted distribution of the likelihood in a, rate
    // tau/sigma (checked against quadrature in laplace_tilted_test).
    const double sigma = std::sqrt(c.sigsq);
    const LaplaceSingleLikehood::Tilted post =
      LaplaceSingleLikehood::compTiltedStatic(xtu / xtx, c.sigsq / xtx,
                                              c.tau / sigma, 1.0);
    const double postSd = std::sqrt(post.var);
    EXPECT_NEAR(post.mean, mean, 1e-10 * (std::fabs(post.mean) + postSd));
    EXPECT_NEAR(postSd, sd, 1e-10 * postSd);
  }
}

// ------------------------------ fixed point where the cavities stay exact

// EP written with the derivatives only: the marginals from A = X'X +
// diag(pi) by a dense Cholesky, the new site from d = 1 - rho nu sigma^2.
// Records whether every cavity had both tail arguments below 5.
class DerivativeEP
{
public:
  DerivativeEP(int m, int n, const Vec& x, const Vec& u, double sigsq,
               double tau, double initPi)
    : m(m), n(n), x(x), u(u), sigsq(sigsq), tau(tau), site(tau), b(n, 0.0),
      pi(n, initPi)
  {
  }

  void converge(int sweeps)
  {
    for (int s = 0; s < sweeps; ++s)
      for (int i = 0; i < n; ++i)
        update(i);
  }

  int m, n;
  Vec x, u;
  double sigsq, tau;
  EPLaplaceSite site;
  Vec b, pi;
  bool allExact = true;

private:
  double X(int i, int j) const { return x[std::size_t(j) * m + i]; }

  // Mean and scaled variance of a_i.
  void marginal(int i, double& m0, double& w0) const
  {
    Vec a(std::size_t(n) * n), c(n);
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) {
        double s = 0.0;
        for (int r = 0; r < m; ++r)
          s += X(r, j) * X(r, k);
        a[std::size_t(j) * n + k] = s + (j == k ? pi[j] : 0.0);
      }
      double s = 0.0;
      for (int r = 0; r < m; ++r)
        s += X(r, j) * u[r];
      c[j] = s + b[j];
    }
    // Cholesky A = G G' in place (lower, column-major), then solves.
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < j; ++k)
        for (int r = j; r < n; ++r)
          a[std::size_t(j) * n + r] -=
            a[std::size_t(k) * n + r] * a[std::size_t(k) * n + j];
      const double dg = std::sqrt(a[std::size_t(j) * n + j]);
      for (int r = j; r < n; ++r)
        a[std::size_t(j) * n + r] /= dg;
    }
    auto solve = [&](Vec y) {
      for (int r = 0; r < n; ++r) {
        for (int k = 0; k < r; ++k)
          y[r] -= a[std::size_t(k) * n + r] * y[k];
        y[r] /= a[std::size_t(r) * n + r];
      }
      for (int r = n - 1; r >= 0; --r) {
        for (int k = r + 1; k < n; ++k)
          y[r] -= a[std::size_t(r) * n + k] * y[k];
        y[r] /= a[std::size_t(r) * n + r];
      }
      return y;
    };
    Vec e(n, 0.0);
    e[i] = 1.0;
    w0 = solve(e)[i];
    m0 = solve(c)[i];
  }

  void update(int i)
  {
    double m0 = 0.0, w0 = 0.0;
    marginal(i, m0, w0);
    const double k = 1.0 - pi[i] * w0;
    const double mu = (m0 - w0 * b[i]) / k, rho = w0 / k;
    // The tail arguments of the site's evaluation, in y = (tau/sigma) a.
    const double s = std::sqrt(rho) * tau;
    const double h = std::fabs(mu) / std::sqrt(sigsq * rho);
    allExact &= s + h < 5.0;
    double beta = 0.0, nu = 0.0;
    site.compCondMoments(sigsq, mu, rho, &beta, &nu, 1.0, nullptr);
    const double dd = 1.0 - rho * nu * sigsq;
    pi[i] = std::max(sigsq * nu / dd, ExpectPropLinear::minSitePi);
    b[i] = (beta + nu * mu) * sigsq / dd;
  }
};

struct FixedPointCase
{
  int m, n;
  bool degen;
};

TEST(ExpectPropTilted, SameFixedPointWhereEveryCavityStaysExact)
{
  const FixedPointCase cases[] = {{12, 5, false}, {6, 6, false}, {5, 9, true}};
  for (const FixedPointCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "M=" << c.m << " N=" << c.n
                                    << (c.degen ? " degenerate" : ""));
    // Small coefficients and unit-scale noise keep every cavity within
    // a few of its standard deviations of 0.
    testutil::Deviates dev(4242 + c.m);
    Vec x(std::size_t(c.m) * c.n), u(c.m, 0.0);
    for (double& v : x)
      v = dev.next();
    for (int j = 0; j < c.n; ++j) {
      const double a = 0.3 * dev.next();
      for (int r = 0; r < c.m; ++r)
        u[r] += x[std::size_t(j) * c.m + r] * a;
    }
    for (double& v : u)
      v += 0.5 * dev.next();
    const double sigsq = 0.5, tau = 1.0;

    DerivativeEP ref(c.m, c.n, x, u, sigsq, tau, 0.5);
    ref.converge(60);
    ASSERT_TRUE(ref.allExact);

    Command cmd(c.m, c.n, x, u, sigsq, tau, c.degen, 0.5);
    ASSERT_TRUE(cmd.converge(1e-12));
    for (int j = 0; j < c.n; ++j) {
      EXPECT_NEAR(ref.pi[j], cmd.piData[j], 1e-9 * ref.pi[j]);
      EXPECT_NEAR(ref.b[j], cmd.bData[j],
                  1e-9 * (std::fabs(ref.b[j]) + ref.pi[j]));
    }
  }
}

// A cavity beyond every scale (v t^2 above 1e300 in the units of the
// rate) has no finite moments: the site fails and stays as it was, never a
// wrong number.
TEST(ExpectPropTilted, CavityBeyondRangeFailsTheSite)
{
  const Vec x = {1.0}, u = {1.0};
  Command cmd(1, 1, x, u, 1.0, 1e151, false, 0.1);
  const Vec pi = cmd.piData, b = cmd.bData, l = cmd.lData;
  EXPECT_FALSE(cmd.converge(1e-12, 1));
  EXPECT_EQ(pi, cmd.piData);
  EXPECT_EQ(b, cmd.bData);
  EXPECT_EQ(l, cmd.lData);
}

} // namespace
