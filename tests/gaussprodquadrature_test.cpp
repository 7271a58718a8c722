/*
 * Checks the three-point Gauss-Hermite product rule for expectations under a Gaussian x = mu + L
 * z. TestQuad feeds plain functions into the integrand hooks and records the points visited; the
 * results are compared with closed forms for polynomial integrands, or with a direct node-by-node
 * sum built on GSL's rule. The computations come in two stages: a pass evaluates the integrand at
 * the nodes and leaves the node values and a status behind, and the moment methods then read that
 * held state. A later pass replaces it, so the order of calls inside a test matters. The last part
 * covers the default bodies in MultiQuadrature through a minimal subclass.
 */
#include "matrix/MatStrct.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "quad/GaussProdQuadrature.h"
#include "quad/MultiQuadrature.h"
#include "support/StandardException.h"
#include "tests/support/TestUtil.h"

#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using testutil::elems;
using testutil::failure;
using testutil::Rows;

namespace {

typedef std::vector<double> Vec;
// Takes the point x and returns a log value: the integrands are handed over as log f throughout.
typedef std::function<double(const Vec&)> Fn;

// The outer nodes of the three-point rule for N(0, 1) lie at plus and minus this value, the middle
// one at 0.
const double sqrt3 = std::sqrt(3.0);

// Location text that ends an exception message. The number is part of the expected string, so the
// values used in the tests have to follow when a throwing statement in GaussProdQuadrature moves.
std::string at(int line)
{
  return "\nFile: quarn/quad/GaussProdQuadrature (line " +
         std::to_string(line) + ")";
}

// ------------------------------------------------------- dense helpers

StVector vecOf(const Vec& v)
{
  StVector s(static_cast<int>(v.size()));
  for (int i = 0; i < s.n; ++i)
    s[i] = v[i];
  return s;
}

// Takes the row count as the size in both directions, so r must be square.
void setMat(StMatrix& m, const Rows& r)
{
  const int n = static_cast<int>(r.size());
  m.resize(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      m.set(i, j, r[i][j]);
}

Vec diagOf(const Rows& r)
{
  Vec d;
  for (std::size_t i = 0; i < r.size(); ++i)
    d.push_back(r[i][i]);
  return d;
}

double dot(const Vec& a, const Vec& b)
{
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    s += a[i] * b[i];
  return s;
}

Vec mulVec(const Rows& A, const Vec& x)
{
  Vec y(A.size(), 0.0);
  for (std::size_t i = 0; i < A.size(); ++i)
    y[i] = dot(A[i], x);
  return y;
}

// A'x, accumulated row by row. The result length is taken from A[0], so A needs at least one row.
Vec mulTVec(const Rows& A, const Vec& x)
{
  Vec y(A[0].size(), 0.0);
  for (std::size_t i = 0; i < A.size(); ++i)
    for (std::size_t j = 0; j < y.size(); ++j)
      y[j] += A[i][j] * x[i];
  return y;
}

// L C L'
Rows sandwich(const Rows& L, const Rows& C)
{
  // Sums over all four indices straight from the definition, which costs d^4 terms but needs no
  // intermediate product to be right. The dimensions used here are at most 4.
  const std::size_t d = L.size();
  Rows out(d, Vec(d, 0.0));
  for (std::size_t i = 0; i < d; ++i)
    for (std::size_t j = 0; j < d; ++j)
      for (std::size_t k = 0; k < d; ++k)
        for (std::size_t l = 0; l < d; ++l)
          out[i][j] += L[i][k] * C[k][l] * L[j][l];
  return out;
}

Vec sub(const Vec& a, const Vec& b)
{
  Vec c(a);
  for (std::size_t i = 0; i < c.size(); ++i)
    c[i] -= b[i];
  return c;
}

Rows identity(std::size_t d)
{
  Rows I(d, Vec(d, 0.0));
  for (std::size_t i = 0; i < d; ++i)
    I[i][i] = 1.0;
  return I;
}

// a*A + b*u v'
Rows plusOuter(const Rows& A, double a, const Vec& u, const Vec& v, double b)
{
  // A is taken as square, with u and v at least as long as its side. The second factor v is not
  // conjugated with a, so a = 1, b = -1 and u = v = mean turns a second moment into a covariance.
  Rows R(A);
  for (std::size_t i = 0; i < R.size(); ++i)
    for (std::size_t j = 0; j < R.size(); ++j)
      R[i][j] = a * A[i][j] + b * u[i] * v[j];
  return R;
}

double maxAbs(const Vec& v)
{
  double m = 0.0;
  for (double x : v)
    m = std::max(m, std::fabs(x));
  return m;
}

// The tolerance is absolute while the reference entries stay below 1 and relative to the largest
// one beyond that: rel = 1e-12 with a largest entry of 50 allows 5e-11. A size mismatch ends only
// this helper, before any element is read; the calling test goes on.
void expectClose(const Vec& ref, const StVector& got, double rel,
                 const std::string& what)
{
  ASSERT_EQ(static_cast<int>(ref.size()), got.n) << what;
  const double tol = rel * std::max(1.0, maxAbs(ref));
  for (int i = 0; i < got.n; ++i)
    EXPECT_NEAR(ref[i], got[i], tol) << what << " [" << i << "]";
}

void expectClose(const Rows& ref, const StMatrix& got, double rel,
                 const std::string& what)
{
  ASSERT_EQ(static_cast<int>(ref.size()), got.rows) << what;
  ASSERT_EQ(static_cast<int>(ref.size()), got.cols) << what;
  // One scale serves the whole matrix, so a small entry beside a large one is checked only to the
  // accuracy of the large one.
  double m = 1.0;
  for (const Vec& r : ref)
    m = std::max(m, maxAbs(r));
  for (int i = 0; i < got.rows; ++i)
    for (int j = 0; j < got.cols; ++j)
      EXPECT_NEAR(ref[i][j], got.get(i, j), rel * m)
        << what << " (" << i << "," << j << ")";
}

// ------------------------------------------------------------ Gaussians

struct Gauss
{
  Vec mu;
  // Factor of the covariance L L'. With shape full it is not a Cholesky factor, but x = mu + L z
  // still defines a Gaussian.
  Rows L;
};

// A factor with a positive diagonal; lower triangular, diagonal, or full
// (entries above the diagonal too).
enum class Shape { lower, diagonal, full };

Gauss gaussOf(int d, std::uint64_t seed, Shape shape)
{
  testutil::Deviates g(seed);
  Gauss G;
  for (int i = 0; i < d; ++i)
    G.mu.push_back(g.next());
  G.L.assign(d, Vec(d, 0.0));
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < d; ++j) {
      // Drawn for every entry, whether it is used or not. The sequence therefore stays in step,
      // and one seed gives the same mean and the same diagonal for each shape.
      const double u = g.next();
      if (i == j)
        G.L[i][j] = 0.8 + 0.4 * u;
      else if (shape == Shape::full || (shape == Shape::lower && i > j))
        G.L[i][j] = 0.5 * u;
    }
  return G;
}

Vec randomVec(int d, std::uint64_t seed, double scale)
{
  Vec v = testutil::deviates(static_cast<std::size_t>(d), seed);
  for (double& x : v)
    x *= scale;
  return v;
}

// t = c'(x - x0) = a + b'z under x = mu + L z.
struct Affine
{
  // c is the direction and x0 the point where t vanishes.
  Vec c, x0;
  double at(const Vec& x) const { return dot(c, sub(x, x0)); }
  // Value of t at the mean, which is also E[t] because E[z] = 0.
  double a(const Gauss& G) const { return dot(c, sub(G.mu, x0)); }
  // c'L z = (L'c)'z, so the slope in z is L'c, and b'b is the variance of t.
  Vec b(const Gauss& G) const { return mulTVec(G.L, c); }
};

Affine affineOf(int d, std::uint64_t seed)
{
  // Consumes two seeds, seed and seed + 1, so callers that want unrelated functions have to space
  // their seeds by at least 2.
  return {randomVec(d, seed, 0.7), randomVec(d, seed + 1, 0.5)};
}

// f = 1 + (1 + t)^2: a polynomial of degree 2, so that E[f], E[z f] and
// E[z z' f] have degree at most 4 in every coordinate and the rule is exact.
struct Bump
{
  Affine t;
  double logf(const Vec& x) const
  {
    const double u = 1.0 + t.at(x);
    // The argument of the logarithm is at least 1, so log f is finite and not negative at every
    // finite x.
    return std::log(1.0 + u * u);
  }
};

// Moments of the density p proportional to f(x) times the Gaussian. ez and ezz are in the
// standardised coordinates z, with ezz not centred; mean and cov belong to x and cov is centred.
struct Tilted
{
  double logZ;
  Vec ez;   // E_p[z]
  Rows ezz; // E_p[z z']
  Vec mean;
  Rows cov;
};

// With beta = 1 + a and s = b'b: Z = 1 + beta^2 + s, E[z f] = 2 beta b,
// E[z z' f] = Z I + 2 b b'.
Tilted tiltedOf(const Bump& f, const Gauss& G)
{
  // Uses 1 + t = beta + b'z. For d = 1 with beta = 1 and b = 1, f = 2 + 2z + z^2, which gives Z =
  // 3, E_p[z] = 2/3 and E_p[z^2] = 5/3; the variance of z is then 5/3 - 4/9 = 11/9.
  const double beta = 1.0 + f.t.a(G);
  const Vec b = f.t.b(G);
  const double Z = 1.0 + beta * beta + dot(b, b);
  Tilted r;
  r.logZ = std::log(Z);
  for (double bi : b)
    r.ez.push_back(2.0 * beta * bi / Z);
  const Rows I = identity(b.size());
  // This is (Z I + 2 b b') / Z, with the division by Z moved into the factor of the outer product.
  r.ezz = plusOuter(I, 1.0, b, b, 2.0 / Z);
  const Rows covz = plusOuter(r.ezz, 1.0, r.ez, r.ez, -1.0);
  r.mean = G.mu;
  // Back to x: the mean is mu + L E_p[z] and the covariance L cov(z) L'. Only the centred matrix
  // covz may go through the sandwich, as mu has no part in it.
  const Vec Lm = mulVec(G.L, r.ez);
  for (std::size_t i = 0; i < r.mean.size(); ++i)
    r.mean[i] += Lm[i];
  r.cov = sandwich(G.L, covz);
  return r;
}

// log E[g(x)] and log E[f g] for two bumps.
double logExpect(const Bump& f, const Gauss& G)
{
  return tiltedOf(f, G).logZ;
}

double logExpectProduct(const Bump& f, const Bump& g, const Gauss& G)
{
  // With U = bf + uf'z and V = bg + ug'z the product is f g = 1 + U^2 + V^2 + U^2 V^2, so only
  // E[U^2 V^2] needs the covariance c of U and V.
  const double bf = 1.0 + f.t.a(G), bg = 1.0 + g.t.a(G);
  const Vec uf = f.t.b(G), ug = g.t.b(G);
  const double sf = dot(uf, uf), sg = dot(ug, ug), c = dot(uf, ug);
  // Fourth-order Gaussian moment E[U^2 V^2]. Check with U = V = 1 + z: all five quantities are 1
  // and the sum is 1 + 1 + 1 + 4 + 1 + 2 = 10, which equals E[(1 + z)^4] = 1 + 6 + 3.
  const double eUV = bf * bf * bg * bg + bf * bf * sg + bg * bg * sf +
                     4.0 * bf * bg * c + sf * sg + 2.0 * c * c;
  return std::log(1.0 + (bf * bf + sf) + (bg * bg + sg) + eUV);
}

// log f = alpha + t1 + gamma t2^2 + delta t3^3: degree 3, so that E[log f],
// E[z log f] and E[z z' log f] have degree at most 5 in every coordinate.
struct Cubic
{
  double alpha, gamma, delta;
  Affine t1, t2, t3;
  double logf(const Vec& x) const
  {
    const double u2 = t2.at(x), u3 = t3.at(x);
    return alpha + t1.at(x) + gamma * u2 * u2 + delta * u3 * u3 * u3;
  }
};

struct LogMoments
{
  double expect;
  Vec ez;   // E[z log f]
  Rows ezz; // E[z z' log f]
};

LogMoments logMomentsOf(const Cubic& f, const Gauss& G)
{
  const double a1 = f.t1.a(G), a2 = f.t2.a(G), a3 = f.t3.a(G);
  const Vec b1 = f.t1.b(G), b2 = f.t2.b(G), b3 = f.t3.b(G);
  const double s2 = dot(b2, b2), s3 = dot(b3, b3);
  LogMoments r;
  // Uses E[(a + b'z)^2] = a^2 + s and E[(a + b'z)^3] = a^3 + 3 a s with s = b'b.
  r.expect = f.alpha + a1 + f.gamma * (a2 * a2 + s2) +
             f.delta * (a3 * a3 * a3 + 3.0 * a3 * s3);
  // For standard normal z, E[z h(z)] is the expected gradient of h. The square contributes 2 gamma
  // a2 b2 and the cube 3 delta E[t3^2] b3 = 3 delta (a3^2 + s3) b3.
  for (std::size_t i = 0; i < b1.size(); ++i)
    r.ez.push_back(b1[i] + 2.0 * f.gamma * a2 * b2[i] +
                   3.0 * f.delta * (a3 * a3 + s3) * b3[i]);
  const Rows I = identity(b1.size());
  const double diag = f.alpha + a1 + f.gamma * (a2 * a2 + s2) +
                      f.delta * (a3 * a3 * a3 + 3.0 * a3 * s3);
  r.ezz = plusOuter(I, diag, b2, b2, 2.0 * f.gamma);
  r.ezz = plusOuter(r.ezz, 1.0, b3, b3, 6.0 * f.delta * a3);
  return r;
}

Cubic cubicOf(int d, std::uint64_t seed)
{
  // The seed offsets of 10 keep the three affine functions on separate seeds, since each takes
  // two.
  return {0.3,
          -0.4,
          0.2,
          affineOf(d, seed),
          affineOf(d, seed + 10),
          affineOf(d, seed + 20)};
}

// ----------------------------------------------------- the integrands

// The product rule with test integrands: log f and the log g_j as plain
// functions; every point the hooks are called at is recorded.
class TestQuad : public GaussProdQuadrature
{
public:
  explicit TestQuad(int d) : GaussProdQuadrature(d) {}

  // The point is recorded before the failure check, so the failing call is counted too: failAt = n
  // lets n calls succeed and the next one throws. The count runs over all passes of the object
  // unless a test clears calls.
  double compLogFactor(const StVector& x) override
  {
    calls.push_back(elems(x));
    if (failAt >= 0 && static_cast<int>(calls.size()) > failAt)
      throw NumericalException("integrand failed");
    return logF(calls.back());
  }
  void compLogFactorMulti(const StVector& x, StVector& out) override
  {
    const Vec v = elems(x);
    // A nonzero extraMulti makes the vector longer than getNumMulti announces, which is how the
    // length check on the hook's output is provoked.
    out.zeros(static_cast<int>(logG.size()) + extraMulti);
    for (std::size_t j = 0; j < logG.size(); ++j)
      out[static_cast<int>(j)] = logG[j](v);
  }
  int getNumMulti() override { return static_cast<int>(logG.size()); }
  void compLogMomentsMulti(const StVector&, const StMatrix&, StMatrix&,
                           StMatrix&) override
  {
    throw NotImplemException();
  }
  // Lets a test claim the extra log moment without providing it.
  bool logMomentsProc() const override { return claimsExtra; }

  // A reference to the held node values, so that tests can read them after a pass and also give
  // them a wrong length before one.
  StVector& values() { return nodeVals; }
  // The tests expect 1 after a log partition pass, 2 after an expected-log pass and 0 once a pass
  // has failed.
  int state() const { return status; }

  // log f = 0, that is f = 1, unless a test sets another integrand.
  Fn logF = [](const Vec&) { return 0.0; };
  std::vector<Fn> logG;
  std::vector<Vec> calls;
  int failAt = -1;
  int extraMulti = 0;
  bool claimsExtra = false;
};

// The inputs of one computation in both forms.
struct Args
{
  explicit Args(const Gauss& g)
    : G(g), mu(vecOf(g.mu)), cdiag(vecOf(diagOf(g.L)))
  {
    setMat(L, g.L);
  }
  Gauss G;
  // cdiag is the diagonal of L alone. It describes the same Gaussian as L only when the shape is
  // diagonal.
  StVector mu, cdiag;
  StMatrix L;
};

// -------------------------------------------- reference product rule

// The three-point Gauss-Hermite rule of N(0, 1), computed by GSL
// (Golub-Welsch for the weight exp(-x^2/2)), in the node order of the
// product rule: middle, plus, minus.
struct Rule1
{
  // Nodes and weights in matching order; the weights are scaled to sum to 1.
  double z[3], w[3];
};

Rule1 hermite3()
{
  // GSL's Hermite weight is |x - a|^alpha exp(-b (x - a)^2), so a = 0, b = 0.5 and alpha = 0 give
  // the unnormalised N(0, 1) density.
  gsl_integration_fixed_workspace* ws =
    gsl_integration_fixed_alloc(gsl_integration_fixed_hermite, 3, 0.0, 0.5,
                                0.0, 0.0);
  const double* x = gsl_integration_fixed_nodes(ws);
  const double* w = gsl_integration_fixed_weights(ws);
  int order[3] = {0, 1, 2};
  // Sorts the indices by node value instead of relying on the order in which GSL returns the
  // nodes. Ascending order is minus, middle, plus, which slot rearranges to middle, plus, minus.
  std::sort(order, order + 3, [x](int a, int b) { return x[a] < x[b]; });
  const int slot[3] = {order[1], order[2], order[0]};
  Rule1 r;
  // The raw weights sum to the integral of exp(-x^2/2), which is sqrt(2 pi). Dividing by it yields
  // 2/3, 1/6 and 1/6.
  const double norm = std::sqrt(2.0 * M_PI);
  for (int c = 0; c < 3; ++c) {
    r.z[c] = x[slot[c]];
    r.w[c] = w[slot[c]] / norm;
  }
  // x and w point into the workspace, so their values have to be copied into r first.
  gsl_integration_fixed_free(ws);
  return r;
}

int numNodes(int d)
{
  int n = 1;
  for (int i = 0; i < d; ++i)
    n *= 3;
  return n;
}

// Digit c_i of node k, dimension 0 most significant.
std::vector<int> digitsOf(int k, int d)
{
  std::vector<int> c(static_cast<std::size_t>(d));
  // Peels off base-3 digits from the last dimension upwards: k = 5 with d = 2 gives 5 % 3 = 2,
  // then 1, hence the digits (1, 2) and the node (plus, minus).
  for (int i = d - 1; i >= 0; --i, k /= 3)
    c[i] = k % 3;
  return c;
}

// The rule's sums, node by node in node order: Z = sum w f, and the tilted
// E_p[z], E_p[z z'] and centred covariance of z. logfAt(k, x) gives log f
// at node k placed at x = mu + L z.
struct RuleSums
{
  // expectLog is E[log f] under the plain Gaussian, not under the tilted density.
  double logZ, expectLog;
  Vec ez;
  Rows ezz, covz;
};

RuleSums ruleSums(const Gauss& G,
                  const std::function<double(int, const Vec&)>& logfAt)
{
  const Rule1 r = hermite3();
  const int d = static_cast<int>(G.mu.size());
  const int n = numNodes(d);
  std::vector<double> w(n), lf(n);
  std::vector<Vec> z(n);
  double Z = 0.0, el = 0.0;
  for (int k = 0; k < n; ++k) {
    // The weight of a product node is the product of its one-dimensional weights. For d = 2 the
    // centre has 2/3 * 2/3 = 4/9 and a corner 1/36.
    const std::vector<int> c = digitsOf(k, d);
    w[k] = 1.0;
    for (int i = 0; i < d; ++i) {
      z[k].push_back(r.z[c[i]]);
      w[k] *= r.w[c[i]];
    }
    Vec x = mulVec(G.L, z[k]);
    for (int i = 0; i < d; ++i)
      x[i] += G.mu[i];
    // Passing k as well as x lets a caller ignore x and evaluate f at a recorded point instead.
    lf[k] = logfAt(k, x);
    Z += w[k] * std::exp(lf[k]);
    el += w[k] * lf[k];
  }
  RuleSums s;
  s.logZ = std::log(Z);
  s.expectLog = el;
  s.ez.assign(d, 0.0);
  s.ezz.assign(d, Vec(d, 0.0));
  s.covz.assign(d, Vec(d, 0.0));
  // A loop of its own, because the probabilities need the complete Z. The exponentials are not
  // rescaled, so log f must stay in a range where Z neither overflows nor becomes zero.
  for (int k = 0; k < n; ++k) {
    const double p = w[k] * std::exp(lf[k]) / Z;
    for (int i = 0; i < d; ++i) {
      s.ez[i] += p * z[k][i];
      for (int j = 0; j < d; ++j)
        s.ezz[i][j] += p * z[k][i] * z[k][j];
    }
  }
  // Centring needs the finished mean s.ez, hence a third loop. Summing products of differences
  // avoids the cancellation of subtracting ez ez' from ezz.
  for (int k = 0; k < n; ++k) {
    const double p = w[k] * std::exp(lf[k]) / Z;
    const Vec dz = sub(z[k], s.ez);
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j)
        s.covz[i][j] += p * dz[i] * dz[j];
  }
  return s;
}

// A smooth positive integrand that no rule integrates exactly.
Fn logistic(const Affine& t)
{
  // The log of the logistic function of t. t is captured by value, so the function can outlive the
  // temporary it was built from.
  return [t](const Vec& x) { return -std::log1p(std::exp(-t.at(x))); };
}

// ------------------------------------------------------------- the rule

TEST(GaussProdQuadratureRule, ConstantsAreTheThreePointHermiteRule)
{
  const Rule1 r = hermite3();
  // GSL may return the middle node with a rounding residue; anything below 1e-15 in size counts as
  // zero.
  EXPECT_EQ(0.0, std::fabs(r.z[0]) < 1e-15 ? 0.0 : r.z[0]);
  EXPECT_NEAR(GaussProdQuadrature::off, r.z[1], 1e-14);
  EXPECT_NEAR(-GaussProdQuadrature::off, r.z[2], 1e-14);
  EXPECT_NEAR(GaussProdQuadrature::logw0, std::log(r.w[0]), 1e-14);
  EXPECT_NEAR(GaussProdQuadrature::logw1, std::log(r.w[1]), 1e-14);
  EXPECT_NEAR(GaussProdQuadrature::logw1, std::log(r.w[2]), 1e-14);
}

TEST(GaussProdQuadratureRule, OneDimensionalNodesAndLogWeights)
{
  TestQuad q(1);
  StVector mu = vecOf({0.25});
  StMatrix L;
  setMat(L, {{2.0}});
  // With f = 1 the result is the log of the sum of the weights, 2/3 + 1/6 + 1/6 = 1.
  EXPECT_NEAR(0.0, q.compLogPart(mu, L), 1e-15);
  ASSERT_EQ(3u, q.calls.size());
  // The middle node adds nothing to mu, so this comparison can be exact.
  EXPECT_EQ(0.25, q.calls[0][0]);
  EXPECT_DOUBLE_EQ(0.25 + 2.0 * sqrt3, q.calls[1][0]);
  EXPECT_DOUBLE_EQ(0.25 - 2.0 * sqrt3, q.calls[2][0]);
  // Since log f = 0 everywhere, the held node values are the log weights themselves.
  const Vec v = elems(q.values());
  const Vec logw = {GaussProdQuadrature::logw0, GaussProdQuadrature::logw1,
                    GaussProdQuadrature::logw1};
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(logw[k], v[k], 1e-15) << k;
}

// Node k = 3 c_0 + c_1 lies at mu + z_0 (column 0) + z_1 (column 1), with
// all of each column, also above the diagonal.
TEST(GaussProdQuadratureRule, TwoDimensionalNodeOrderUsesFullColumns)
{
  for (Shape shape : {Shape::lower, Shape::full}) {
    const Args a(gaussOf(2, 7, shape));
    TestQuad q(2);
    q.compLogPart(a.mu, a.L);
    ASSERT_EQ(9u, q.calls.size());
    const double z[3] = {0.0, sqrt3, -sqrt3};
    for (int k = 0; k < 9; ++k) {
      // The first coordinate changes slowest: k = 5 gives z[1] and z[2], the node (sqrt 3, -sqrt
      // 3).
      const Vec zk = {z[k / 3], z[k % 3]};
      Vec x = mulVec(a.G.L, zk);
      for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(a.G.mu[i] + x[i], q.calls[k][i], 1e-15) << k;
    }
  }
}

TEST(GaussProdQuadratureRule, ConstantIntegrand)
{
  const Args a(gaussOf(3, 3, Shape::lower));
  TestQuad q(3);
  EXPECT_NEAR(0.0, q.compLogPart(a.mu, a.L), 1e-14);
  q.logF = [](const Vec&) { return -2.5; };
  // The expectation is taken of log f, so a constant comes back unchanged instead of being
  // exponentiated.
  EXPECT_NEAR(-2.5, q.compExpectLog(a.mu, a.L), 1e-14);
}

// A non-polynomial integrand against the rule summed node by node.
TEST(GaussProdQuadratureRule, MatchesTheProductRuleSummedDirectly)
{
  for (int d = 1; d <= 4; ++d)
    for (Shape shape : {Shape::lower, Shape::full}) {
      SCOPED_TRACE("d=" + std::to_string(d));
      const Args a(gaussOf(d, 11 + d, shape));
      const Fn lf = logistic(affineOf(d, 40 + d));
      const RuleSums ref =
        ruleSums(a.G, [&lf](int, const Vec& x) { return lf(x); });
      TestQuad q(d);
      q.logF = lf;
      EXPECT_NEAR(ref.logZ, q.compLogPart(a.mu, a.L), 1e-13);
      StVector mean;
      StMatrix cov;
      // The final argument true asks for standardised coordinates, where the second output is
      // E_p[z z'] and not a covariance.
      q.compMoments(a.mu, a.L, mean, cov, true);
      expectClose(ref.ez, mean, 1e-13, "E_p[z]");
      expectClose(ref.ezz, cov, 1e-13, "E_p[zz']");
      // Has to come last: this pass replaces the log partition pass that compMoments reads.
      EXPECT_NEAR(ref.expectLog, q.compExpectLog(a.mu, a.L), 1e-13);
    }
}

// ------------------------------------------------------ tilted moments

TEST(GaussProdQuadratureMoments, QuadraticIntegrandIsExact)
{
  for (int d = 1; d <= 4; ++d)
    for (Shape shape : {Shape::lower, Shape::diagonal}) {
      const bool diag = shape == Shape::diagonal;
      SCOPED_TRACE("d=" + std::to_string(d) + (diag ? " diag" : " full"));
      const Args a(gaussOf(d, 100 + d, shape));
      const Bump f{affineOf(d, 200 + d)};
      const Tilted ref = tiltedOf(f, a.G);
      TestQuad q(d);
      q.logF = [&f](const Vec& x) { return f.logf(x); };
      // Either pass may feed both moment methods below, because what they read is the held node
      // values and not the form of the factor used.
      const double logZ =
        diag ? q.compLogPartDiag(a.mu, a.cdiag) : q.compLogPart(a.mu, a.L);
      EXPECT_NEAR(ref.logZ, logZ, 1e-13);
      for (bool stdCoords : {true, false}) {
        const Vec& refMean = stdCoords ? ref.ez : ref.mean;
        const Rows& refCov = stdCoords ? ref.ezz : ref.cov;
        StVector mean, var;
        StMatrix cov;
        q.compMoments(a.mu, a.L, mean, cov, stdCoords);
        expectClose(refMean, mean, 1e-12, "mean");
        expectClose(refCov, cov, 1e-12, "cov");
        EXPECT_EQ(MatStrct::normal, cov.getStrctPatt());
        q.compMomentsDiag(a.mu, a.cdiag, mean, var, stdCoords);
        // For a factor with entries below the diagonal, cdiag does not describe the Gaussian of
        // the pass, so the result of the diagonal form is not compared.
        if (!diag)
          continue;
        expectClose(refMean, mean, 1e-12, "diag mean");
        expectClose(diagOf(refCov), var, 1e-12, "var");
      }
    }
}

TEST(GaussProdQuadratureMoments, MarginalsOfAFullFactorFromTheDiagForm)
{
  // compMomentsDiag after a pass with a full factor, standardised: the
  // diagonal of E_p[z z'].
  const Args a(gaussOf(3, 5, Shape::lower));
  const Bump f{affineOf(3, 6)};
  const Tilted ref = tiltedOf(f, a.G);
  TestQuad q(3);
  q.logF = [&f](const Vec& x) { return f.logf(x); };
  q.compLogPart(a.mu, a.L);
  StVector mean, var;
  q.compMomentsDiag(a.mu, a.cdiag, mean, var, true);
  expectClose(ref.ez, mean, 1e-12, "E_p[z]");
  expectClose(diagOf(ref.ezz), var, 1e-12, "E_p[z_i^2]");
}

TEST(GaussProdQuadratureMoments, SingleNodeProbabilities)
{
  // d = 2, all mass on node (+, -): z = (sqrt 3, -sqrt 3).
  TestQuad q(2);
  // exp(-1e4) underflows to zero in double precision, so the chosen node gets the whole
  // probability and the moments are the plain products of its coordinates, such as sqrt 3 * -sqrt
  // 3 = -3.
  q.logF = [](const Vec& x) { return x[0] > 1.0 && x[1] < -1.0 ? 0.0 : -1e4; };
  StVector mu = vecOf({0.0, 0.0});
  StMatrix L;
  setMat(L, {{1.0, 0.0}, {0.0, 1.0}});
  q.compLogPart(mu, L);
  StVector mean;
  StMatrix cov;
  q.compMoments(mu, L, mean, cov, true);
  expectClose({sqrt3, -sqrt3}, mean, 1e-15, "mean");
  expectClose({{3.0, -3.0}, {-3.0, 3.0}}, cov, 1e-15, "cov");
}

TEST(GaussProdQuadratureMoments, FarFromTheOriginKeepsTheCovariance)
{
  // |mu| / sd = 1e6: forming E[x x'] - mean mean' would leave about
  // eps 1e12 = 1e-4 relative. The reference is the rule at the nodes the
  // hook saw, centred in z.
  const int d = 2;
  Gauss G = gaussOf(d, 9, Shape::lower);
  G.mu = {1e6, -1e6};
  const Args a(G);
  Affine t = affineOf(d, 10);
  // Puts the zero of t at the mean. With x0 near the origin t would be of the order of 1e6 and f
  // practically constant in relative terms over the nodes.
  t.x0 = G.mu;
  const Bump f{t};
  TestQuad q(d);
  q.logF = [&f](const Vec& x) { return f.logf(x); };
  q.compLogPart(a.mu, a.L);
  // Near 1e6 neighbouring doubles are about 1e-10 apart, so mu + L z is rounded noticeably.
  // Evaluating the reference at the recorded points gives both sides the same values of f, leaving
  // only the covariance arithmetic to be compared.
  const std::vector<Vec> seen = q.calls;
  const RuleSums ref =
    ruleSums(G, [&](int k, const Vec&) { return f.logf(seen[k]); });
  StVector mean;
  StMatrix cov;
  q.compMoments(a.mu, a.L, mean, cov, false);
  expectClose(sandwich(G.L, ref.covz), cov, 1e-12, "cov");
  Vec refMean = mulVec(G.L, ref.ez);
  for (int i = 0; i < d; ++i)
    EXPECT_NEAR(G.mu[i] + refMean[i], mean[i], 1e-15 * 1e6) << i;

  StVector var;
  Gauss D = G;
  D.L = {{G.L[0][0], 0.0}, {0.0, G.L[1][1]}};
  const Args b(D);
  // The lookup by node number below needs the new pass to start at index 0.
  q.calls.clear();
  q.compLogPartDiag(b.mu, b.cdiag);
  const std::vector<Vec> seenDiag = q.calls;
  const RuleSums refDiag =
    ruleSums(D, [&](int k, const Vec&) { return f.logf(seenDiag[k]); });
  q.compMomentsDiag(b.mu, b.cdiag, mean, var, false);
  expectClose(diagOf(sandwich(D.L, refDiag.covz)), var, 1e-12, "var");
}

TEST(GaussProdQuadratureMoments, TransformSetsTheFactorPatternLower)
{
  const Args a(gaussOf(2, 1, Shape::lower));
  TestQuad q(2);
  StMatrix L;
  setMat(L, a.G.L);
  q.compLogPart(a.mu, L);
  StVector mean;
  StMatrix cov;
  q.compMoments(a.mu, L, mean, cov, false);
  // compMoments takes the factor by const reference and still leaves its structure pattern
  // changed. That is why this test works on its own L instead of a.L.
  EXPECT_EQ(MatStrct::lower, L.getStrctPatt());
  // log f = 0: the Gaussian itself
  expectClose(a.G.mu, mean, 1e-14, "mean");
  expectClose(sandwich(a.G.L, identity(2)), cov, 1e-14, "cov");
}

TEST(GaussProdQuadratureMoments, TransformRefusesEntriesAboveTheDiagonal)
{
  // The nodes used the full columns, the transform would read the lower
  // triangle only.
  const Args a(gaussOf(2, 1, Shape::full));
  TestQuad q(2);
  q.compLogPart(a.mu, a.L);
  // The 7 is a marker: after the refusal the output must still hold it, so the check has to come
  // before any output is resized or written.
  StVector mean = vecOf({7.0});
  StMatrix cov;
  const testutil::Failure f =
    failure([&] { q.compMoments(a.mu, a.L, mean, cov, false); });
  EXPECT_EQ("InvalidParameterException", f.cls);
  EXPECT_EQ("'cfact' must be lower triangular", testutil::firstLine(f.text));
  EXPECT_EQ((Vec{7.0}), elems(mean));
  EXPECT_EQ(MatStrct::normal, a.L.getStrctPatt());
  // standardised moments do not read the factor
  EXPECT_EQ("ok", testutil::outcome(
                    [&] { q.compMoments(a.mu, a.L, mean, cov, true); }));
}

TEST(GaussProdQuadratureMoments, TransformRefusesAnOutputThatIsItsInput)
{
  const Args a(gaussOf(2, 1, Shape::lower));
  TestQuad q(2);
  q.compLogPart(a.mu, a.L);
  // Non-const copies, since an input can only be passed again as an output if it is modifiable. In
  // the second call cdiag merely serves as a spare vector for the mean.
  StVector mu = vecOf(a.G.mu), cdiag = vecOf(diagOf(a.G.L)), var;
  StMatrix L, cov;
  setMat(L, a.G.L);
  const std::string cls = "EqualArgsException";
  EXPECT_EQ(cls, failure([&] { q.compMoments(mu, L, mu, cov, false); }).cls);
  EXPECT_EQ(cls, failure([&] { q.compMoments(mu, L, cdiag, L, false); }).cls);
  EXPECT_EQ(cls, failure([&] {
                   q.compMomentsDiag(mu, cdiag, var, cdiag, false);
                 }).cls);
  EXPECT_EQ(a.G.mu, elems(mu));
}

// ------------------------------------------------------------ log f

TEST(GaussProdQuadratureLogMoments, CubicLogIntegrandIsExact)
{
  for (int d = 1; d <= 4; ++d)
    for (Shape shape : {Shape::lower, Shape::diagonal}) {
      const bool diag = shape == Shape::diagonal;
      SCOPED_TRACE("d=" + std::to_string(d) + (diag ? " diag" : " full"));
      const Args a(gaussOf(d, 300 + d, shape));
      const Cubic f = cubicOf(d, 400 + d);
      const LogMoments ref = logMomentsOf(f, a.G);
      TestQuad q(d);
      q.logF = [&f](const Vec& x) { return f.logf(x); };
      const double e =
        diag ? q.compExpectLogDiag(a.mu, a.cdiag) : q.compExpectLog(a.mu, a.L);
      EXPECT_NEAR(ref.expect, e, 1e-12);
      StVector mean, var;
      StMatrix cov;
      q.compLogMoments(a.mu, a.L, mean, cov);
      expectClose(ref.ez, mean, 1e-12, "E[z log f]");
      expectClose(ref.ezz, cov, 1e-12, "E[zz' log f]");
      EXPECT_EQ(MatStrct::normal, cov.getStrctPatt());
      // logMomentsProc() is false here, so a non-null pointer is accepted and the value behind it
      // has to stay untouched.
      double extra = 5.0;
      // Compared for both shapes, unlike the tilted moments: log moments are in z only, so the
      // diagonal form agrees even when cdiag is not the whole factor.
      q.compLogMomentsDiag(a.mu, a.cdiag, mean, var, &extra);
      EXPECT_EQ(5.0, extra);
      expectClose(ref.ez, mean, 1e-12, "diag E[z log f]");
      expectClose(diagOf(ref.ezz), var, 1e-12, "E[z_i^2 log f]");
    }
}

// --------------------------------------------------------- Multi forms

TEST(GaussProdQuadratureMulti, LogPartsOfTheFamilyAreExact)
{
  for (int d = 1; d <= 3; ++d)
    for (Shape shape : {Shape::lower, Shape::diagonal}) {
      const bool diag = shape == Shape::diagonal;
      SCOPED_TRACE("d=" + std::to_string(d) + (diag ? " diag" : " full"));
      const Args a(gaussOf(d, 500 + d, shape));
      const Bump f{affineOf(d, 600 + d)};
      std::vector<Bump> g;
      TestQuad q(d);
      q.logF = [&f](const Vec& x) { return f.logf(x); };
      for (int j = 0; j < 3; ++j)
        g.push_back(Bump{affineOf(d, 700 + 10 * d + j)});
      for (const Bump& b : g)
        q.logG.push_back([b](const Vec& x) { return b.logf(x); });
      // a held log partition pass stays as it is
      const double logZ = q.compLogPartDiag(a.mu, a.cdiag);
      // A copy, to be compared exactly after the Multi calls. These must use storage of their own
      // and leave the held pass alone.
      const Vec held = elems(q.values());

      StVector logPart;
      if (diag)
        q.compLogPartMultiDiag(a.mu, a.cdiag, logPart);
      else
        q.compLogPartMulti(a.mu, a.L, logPart);
      Vec ref;
      for (const Bump& b : g)
        ref.push_back(logExpect(b, a.G));
      expectClose(ref, logPart, 1e-13, "log E[g]");

      if (diag) {
        StVector res;
        // The last argument is subtracted from every entry: log E[f g] - log Z = log E_p[g].
        // Passing 0 in the next call therefore gives log E[f g], and the reference gets logZ added
        // back.
        q.compMultiSpecDiag(a.mu, a.cdiag, res, logZ);
        Vec refSpec;
        for (const Bump& b : g)
          refSpec.push_back(logExpectProduct(f, b, a.G) - logZ);
        expectClose(refSpec, res, 1e-13, "log E_p[g]");
        q.compMultiSpecDiag(a.mu, a.cdiag, res, 0.0);
        for (double& r : refSpec)
          r += logZ;
        expectClose(refSpec, res, 1e-13, "log E[f g]");
        EXPECT_EQ(1, q.state());
        EXPECT_EQ(held, elems(q.values()));

        StVector logPart2;
        // One call that delivers both E[log f] and the log partitions. Its results have to equal
        // those of the separate calls bit for bit.
        const double e =
          q.compExpectLogLogPartMultiDiag(a.mu, a.cdiag, logPart2);
        EXPECT_EQ(elems(logPart), elems(logPart2));
        EXPECT_EQ(q.compExpectLogDiag(a.mu, a.cdiag), e);
        // The expected-log pass has just replaced the held log partition pass, so the checks after
        // this block would no longer apply.
        continue;
      }
      EXPECT_EQ(1, q.state());
      EXPECT_EQ(held, elems(q.values()));
    }
}

// ------------------------------------------------------------- errors

TEST(GaussProdQuadratureErrors, FollowUpsNeedTheirPass)
{
  const Args a(gaussOf(2, 1, Shape::lower));
  StVector mean, var;
  StMatrix cov;
  const std::string logPart = "'compLogPart' has to be called" + at(370);
  const std::string logPartDiag =
    "'compLogPartDiag' has to be called" + at(465);
  auto moments = [&](TestQuad& q) {
    return failure([&] { q.compMoments(a.mu, a.L, mean, cov, true); }).text;
  };
  auto momentsDiag = [&](TestQuad& q) {
    return failure([&] { q.compMomentsDiag(a.mu, a.cdiag, mean, var, true); })
      .text;
  };
  auto logMoments = [&](TestQuad& q) {
    return failure([&] { q.compLogMoments(a.mu, a.L, mean, cov); }).text;
  };
  auto logMomentsDiag = [&](TestQuad& q) {
    return failure(
             [&] { q.compLogMomentsDiag(a.mu, a.cdiag, mean, var, nullptr); })
      .text;
  };
  struct Case
  {
    const char* name;
    std::function<void(TestQuad&)> before;
    // Expected message of each follow-up, an empty string meaning success. All four run in turn on
    // the same object, so the table also relies on a follow-up leaving the state as it found it.
    std::string moments, momentsDiag, logMoments, logMomentsDiag;
  };
  const std::string e742 = "'compExpectLog' has to be called" + at(742);
  const std::string e822 = "'compExpectLog' has to be called" + at(822);
  const Case cases[] = {
    {"fresh", [](TestQuad&) {}, logPart, logPartDiag, e742, e822},
    {"compLogPart", [&](TestQuad& q) { q.compLogPart(a.mu, a.L); }, "", "",
     e742, e822},
    {"compExpectLog", [&](TestQuad& q) { q.compExpectLog(a.mu, a.L); },
     logPart, logPartDiag, "", ""},
    {"compLogPart, compExpectLog",
     [&](TestQuad& q) {
       q.compLogPart(a.mu, a.L);
       // The later pass wins, and its form does not matter: after the diagonal pass the follow-ups
       // of both forms are available.
       q.compExpectLogDiag(a.mu, a.cdiag);
     },
     logPart, logPartDiag, "", ""},
    {"compLogPart, resetTransfer",
     [&](TestQuad& q) {
       q.compLogPart(a.mu, a.L);
       q.resetTransfer();
     },
     logPart, logPartDiag, e742, e822},
    // a pass that fails half-way leaves nothing to follow up
    {"compLogPart, failed compLogPart",
     [&](TestQuad& q) {
       q.compLogPart(a.mu, a.L);
       // The first pass takes 3^2 = 9 calls, so the fourteenth call, the fifth node of the second
       // pass, throws. The values of the first pass must not be offered afterwards.
       q.failAt = 13;
       failure([&] { q.compLogPart(a.mu, a.L); });
     },
     logPart, logPartDiag, e742, e822},
    {"compExpectLog, failed compExpectLog",
     [&](TestQuad& q) {
       q.compExpectLog(a.mu, a.L);
       q.failAt = 13;
       failure([&] { q.compExpectLog(a.mu, a.L); });
     },
     logPart, logPartDiag, e742, e822},
  };
  for (const Case& c : cases) {
    TestQuad q(2);
    q.logG.push_back([](const Vec&) { return 0.0; });
    c.before(q);
    EXPECT_EQ(c.moments, moments(q)) << c.name;
    EXPECT_EQ(c.momentsDiag, momentsDiag(q)) << c.name;
    EXPECT_EQ(c.logMoments, logMoments(q)) << c.name;
    EXPECT_EQ(c.logMomentsDiag, logMomentsDiag(q)) << c.name;
  }
}

TEST(GaussProdQuadratureErrors, ArgumentSizes)
{
  const Args a(gaussOf(2, 1, Shape::lower));
  const Args b(gaussOf(3, 1, Shape::lower));
  // q has dimension 2; b with dimension 3 and mu1 with length 1 supply sizes that are too long and
  // too short.
  StVector mu1 = vecOf({0.0}), out, out2;
  StMatrix cov;
  const std::string sizes = "mu, cfact have wrong size";
  const std::string unspecified = "WrongDimensionException: unspecified";
  TestQuad q(2);
  q.logG.push_back([](const Vec&) { return 0.0; });
  q.compLogPart(a.mu, a.L);
  // This pass replaces the one before. compMoments and compMomentsDiag would now be refused for
  // want of their pass, so getting the size message from them shows that sizes are checked first.
  q.compExpectLog(a.mu, a.L);
  struct Case
  {
    const char* name;
    std::function<void()> call;
    std::string text;
  };
  const Case cases[] = {
    {"compLogPart mu", [&] { q.compLogPart(mu1, a.L); }, sizes},
    {"compLogPart cfact", [&] { q.compLogPart(a.mu, b.L); }, sizes},
    {"compLogPartDiag", [&] { q.compLogPartDiag(a.mu, b.cdiag); }, sizes},
    {"compLogPartDiag short", [&] { q.compLogPartDiag(a.mu, mu1); }, sizes},
    {"compExpectLog", [&] { q.compExpectLog(b.mu, a.L); }, sizes},
    {"compExpectLogDiag", [&] { q.compExpectLogDiag(a.mu, mu1); }, sizes},
    {"compLogPartMulti", [&] { q.compLogPartMulti(a.mu, b.L, out); },
     unspecified + at(520)},
    {"compLogPartMultiDiag", [&] { q.compLogPartMultiDiag(a.mu, mu1, out); },
     unspecified + at(520)},
    {"compMultiSpecDiag", [&] { q.compMultiSpecDiag(b.mu, a.cdiag, out, 0); },
     unspecified + at(593)},
    {"compMoments", [&] { q.compMoments(a.mu, b.L, out, cov, true); },
     "mu,cfact" + at(368)},
    {"compMomentsDiag",
     [&] { q.compMomentsDiag(mu1, a.cdiag, out, out2, true); },
     "mu,cfact" + at(463)},
    {"compLogMoments", [&] { q.compLogMoments(b.mu, a.L, out, cov); },
     "mu,cfact" + at(740)},
    {"compLogMomentsDiag",
     [&] { q.compLogMomentsDiag(a.mu, b.cdiag, out, out2, nullptr); },
     "mu,cfact" + at(820)},
  };
  for (const Case& c : cases) {
    const testutil::Failure f = failure(c.call);
    EXPECT_EQ("WrongDimensionException", f.cls) << c.name;
    EXPECT_EQ(c.text, f.text) << c.name;
  }
  // the held pass is intact
  EXPECT_EQ(2, q.state());
}

TEST(GaussProdQuadratureErrors, ExtraLogMomentIsNotImplemented)
{
  const Args a(gaussOf(2, 1, Shape::lower));
  TestQuad q(2);
  // Claims the extra moment without supplying it: a non-null pointer is then refused, while the
  // null pointer further down still gets the ordinary moments.
  q.claimsExtra = true;
  q.compExpectLog(a.mu, a.L);
  StVector mean, var;
  double extra = 0.0;
  const testutil::Failure f =
    failure([&] { q.compLogMomentsDiag(a.mu, a.cdiag, mean, var, &extra); });
  EXPECT_EQ("NotImplemException", f.cls);
  EXPECT_EQ("NotImplemException: unspecified" + at(818), f.text);
  EXPECT_EQ("ok", testutil::outcome([&] {
              q.compLogMomentsDiag(a.mu, a.cdiag, mean, var, nullptr);
            }));
}

// One node value too many: every node is evaluated, then the pass fails.
TEST(GaussProdQuadratureErrors, NodeValuesOfTheWrongLength)
{
  const Args a(gaussOf(2, 1, Shape::lower));
  StVector out;
  struct Case
  {
    const char* name;
    std::function<void(TestQuad&)> call;
    int line;
  };
  const Case cases[] = {
    {"compLogPart", [&](TestQuad& q) { q.compLogPart(a.mu, a.L); }, 277},
    {"compLogPartMulti",
     [&](TestQuad& q) { q.compLogPartMulti(a.mu, a.L, out); }, 531},
    {"compMultiSpecDiag",
     [&](TestQuad& q) { q.compMultiSpecDiag(a.mu, a.cdiag, out, 0.0); }, 605},
    {"compExpectLog", [&](TestQuad& q) { q.compExpectLog(a.mu, a.L); }, 681},
  };
  for (const Case& c : cases) {
    TestQuad q(2);
    q.logG.push_back([](const Vec&) { return 0.0; });
    // Two dimensions give nine nodes, so ten entries leave one over. The pass keeps a vector that
    // is already there and notices the surplus only at the end.
    q.values().zeros(10);
    const testutil::Failure f = failure([&] { c.call(q); });
    EXPECT_EQ("InternalException", f.cls) << c.name;
    EXPECT_EQ("InternalException: unspecified" + at(c.line), f.text) << c.name;
    EXPECT_EQ(0, q.state()) << c.name;
    // calls records compLogFactor only, so the node count is checked just for entries whose pass
    // goes through that hook.
    if (c.line == 277 || c.line == 605) {
      EXPECT_EQ(9u, q.calls.size()) << c.name;
    }

    TestQuad shorter(2);
    shorter.logG.push_back([](const Vec&) { return 0.0; });
    // One entry too few: storing the ninth node value already runs out of range, so a different
    // exception appears than for the surplus entry.
    shorter.values().zeros(8);
    EXPECT_EQ("OutOfRangeException", failure([&] { c.call(shorter); }).cls)
      << c.name;
  }
}

TEST(GaussProdQuadratureErrors, HookFailuresAndCounts)
{
  const Args a(gaussOf(2, 1, Shape::lower));
  StVector out;
  TestQuad q(2);
  q.logG.push_back([](const Vec&) { return 0.0; });
  // The hook now returns two values while getNumMulti() says one.
  q.extraMulti = 1;
  EXPECT_EQ("DimMismatchException",
            failure([&] { q.compLogPartMulti(a.mu, a.L, out); }).cls);
  // Without any log g the number of functions is zero, which is refused as a parameter error and
  // not as a size mismatch.
  TestQuad none(2);
  EXPECT_EQ("InvalidParameterException",
            failure([&] { none.compLogPartMulti(a.mu, a.L, out); }).cls);
  // The fourth evaluated point throws, and the hook's own exception class has to reach the caller.
  q.failAt = 3;
  EXPECT_EQ("NumericalException",
            failure([&] { q.compLogPart(a.mu, a.L); }).cls);
  // Both ends of the dimension range are refused by the constructor. For d = 20 the rule would
  // need 3^20 = 3486784401 nodes, more than a 32-bit int can count.
  for (int d : {0, 20})
    EXPECT_EQ("InvalidParameterException",
              failure([d] { TestQuad bad(d); }).cls)
      << d;
}

// ---------------------------------------------- interface defaults

class BareQuad : public MultiQuadrature
{
public:
  // The overrides in this class return constants or do nothing, so whatever the tests below
  // observe beyond them comes from the bodies in MultiQuadrature.
  int getDim() const override { return 1; }
  bool hasNonnegWeights() const override { return true; }
  double compLogPart(const StVector&, const StMatrix&) override
  {
    ++logPartCalls;
    return 0.0;
  }
  double compLogPartDiag(const StVector&, const StVector&) override
  {
    return 0.0;
  }
  void compMoments(const StVector&, const StMatrix&, StVector&, StMatrix&,
                   bool) override
  {
  }
  void compMomentsDiag(const StVector&, const StVector&, StVector&, StVector&,
                       bool) override
  {
  }
  void compLogPartMulti(const StVector&, const StMatrix&, StVector&) override
  {
  }
  void compLogPartMultiDiag(const StVector&, const StVector&,
                            StVector& lp) override
  {
    // Throws before lp is resized. The length 2 set otherwise serves as a trace that this override
    // was reached.
    if (failMulti)
      throw NumericalException("multi");
    lp.zeros(2);
  }
  double compExpectLog(const StVector&, const StMatrix&) override
  {
    return 0.0;
  }
  double compExpectLogDiag(const StVector&, const StVector&) override
  {
    ++expectLogCalls;
    return 1.5;
  }
  void compLogMoments(const StVector&, const StMatrix&, StVector&,
                      StMatrix&) override
  {
  }
  void compLogMomentsDiag(const StVector&, const StVector&, StVector&,
                          StVector&, double*) override
  {
  }
  void compLogMomentsMulti(const StVector&, const StMatrix&, StMatrix&,
                           StMatrix&) override
  {
  }
  double compLogFactor(const StVector&) override { return 0.0; }
  void compLogFactorMulti(const StVector&, StVector&) override {}
  int getNumMulti() override { return 0; }
  void resetTransfer() override {}

  // expectLogCalls shows whether the expected-log step was reached after the Multi step.
  int logPartCalls = 0, expectLogCalls = 0;
  bool failMulti = false;
};

TEST(MultiQuadratureDefaults, AnswerAndRefuse)
{
  BareQuad q;
  // Calls go through the base class, so that its default bodies and its interface are what is
  // tested.
  MultiQuadrature& m = q;
  m.setParams(nullptr);
  EXPECT_FALSE(m.hasParams());
  EXPECT_FALSE(m.logMomentsProc());
  StVector v, w;
  StMatrix A, B;
  // Location text of the base class. The numbers appended in the table belong to the throwing
  // statements there and have to follow when those move.
  const std::string src = "\nFile: quarn/quad/MultiQuadrature (line ";
  const std::string notImpl = "NotImplemException: unspecified" + src;
  struct Case
  {
    const char* name;
    std::function<void()> call;
    std::string cls, text;
  };
  const Case cases[] = {
    {"getParamObj", [&] { m.getParamObj(); }, "WrongStatusException",
     "No additional parameters" + src + "148)"},
    {"compMultiSpecDiag", [&] { m.compMultiSpecDiag(v, v, w, 0.0); },
     "NotImplemException", notImpl + "250)"},
    {"compExpectLogMulti", [&] { m.compExpectLogMulti(v, A, w); },
     "NotImplemException", notImpl + "285)"},
    {"compExpectLogMultiDiag", [&] { m.compExpectLogMultiDiag(v, v, w); },
     "NotImplemException", notImpl + "295)"},
    {"compExpectLogMultiLogPartMultiDiag",
     [&] { m.compExpectLogMultiLogPartMultiDiag(v, v, w, w); },
     "NotImplemException", notImpl + "334)"},
    {"compLogMomentsMultiDiag", [&] { m.compLogMomentsMultiDiag(v, v, A, B); },
     "NotImplemException", notImpl + "406)"},
  };
  for (const Case& c : cases) {
    const testutil::Failure f = failure(c.call);
    EXPECT_EQ(c.cls, f.cls) << c.name;
    EXPECT_EQ(c.text, f.text) << c.name;
  }
}

TEST(MultiQuadratureDefaults, ExpectLogWithLogPartsCallsBothInOrder)
{
  BareQuad q;
  StVector v, lp;
  // The default body combines two overrides: 1.5 comes from compExpectLogDiag and the two entries
  // of lp from compLogPartMultiDiag.
  EXPECT_EQ(1.5, q.compExpectLogLogPartMultiDiag(v, v, lp));
  EXPECT_EQ(2, lp.n);
  EXPECT_EQ(1, q.expectLogCalls);
  q.failMulti = true;
  EXPECT_EQ("NumericalException",
            failure([&] { q.compExpectLogLogPartMultiDiag(v, v, lp); }).cls);
  // Still 1 after the failure, so the log partitions are computed first and an exception there
  // keeps compExpectLogDiag from being called. In a subclass with held state, swapping the two
  // calls would change what a failure leaves behind.
  EXPECT_EQ(1, q.expectLogCalls);
}

} // namespace
