#include "quad/GaussQuad.h"

#include "matrix/LapackDecl.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteNoGenerator{SrcName::GaussQuad, 46};
constexpr ThrowSite siteHermiteArgs{SrcName::GaussQuad, 69};
constexpr ThrowSite siteLaguerreArgs{SrcName::GaussQuad, 82};
constexpr ThrowSite siteHermiteOldArgs{SrcName::GaussQuad, 105};

constexpr double logPi = 1.1447298858494002;

// The three-term recurrence x p_k = b_{k+1} p_{k+1} + a_k p_k + b_k p_{k-1}
// of the orthonormal polynomials of a weight function, and the weight's
// total mass mu0. The Jacobi matrix has diagonal a_0 .. a_{n-1} and
// off-diagonal b_1 .. b_{n-1}; b_0 = 0.
class Recurrence
{
public:
  Recurrence(int kind, double alpha)
    : hermite(kind == GaussQuad::kindHermite), alpha(alpha)
  {
  }

  double a(int k) const { return hermite ? 0.0 : 2.0 * k + alpha + 1.0; }
  double b(int k) const
  {
    return hermite ? std::sqrt(0.5 * k) : std::sqrt(k * (k + alpha));
  }
  // log mu0: log sqrt(pi) for exp(-x^2), log Gamma(alpha + 1) for
  // x^alpha exp(-x), finite where Gamma(alpha + 1) itself overflows (alpha
  // above 170). The C library's lgamma rather than GSL's, whose default
  // error handler would abort the process on an infinite alpha.
  double logMu0() const
  {
    return hermite ? 0.5 * logPi : std::lgamma(alpha + 1.0);
  }

private:
  bool hermite;
  double alpha;
};

// log sum_{k<n} p_k(x)^2 for the orthonormal polynomials of r, p_0 = 1.
// At an eigenvalue x of the Jacobi matrix, (p_0(x), ..., p_{n-1}(x)) is an
// eigenvector, so this sum is 1/v_0^2 for the unit eigenvector v. The
// forward recurrence is stable inside the spectrum and sums only positive
// terms; far nodes of large rules make p_k grow beyond the double range
// (sum ~ 1/weight, e.g. 1e160 for the outer Laguerre node at n = 100), so
// the values are rescaled by 2^-300 whenever they pass 2^300, and the
// scale is kept in the logarithm.
double logChristoffelSum(const Recurrence& r, int n, double x)
{
  const double big = std::ldexp(1.0, 300);
  const double logBig2 = 600.0 * std::log(2.0);
  double prev = 0.0;
  double cur = 1.0;
  double sum = 1.0;
  double logScale = 0.0;
  for (int k = 0; k + 1 < n; ++k) {
    const double next = ((x - r.a(k)) * cur - r.b(k) * prev) / r.b(k + 1);
    prev = cur;
    cur = next;
    if (std::fabs(cur) > big) {
      cur = std::ldexp(cur, -300);
      prev = std::ldexp(prev, -300);
      sum = std::ldexp(sum, -600);
      logScale += logBig2;
    }
    sum += cur * cur;
  }
  return std::log(sum) + logScale;
}

// Status of the Golub-Welsch kernel.
constexpr int ruleOk = 0;
constexpr int ruleNotFinite = -1; // some node or log-weight is not finite
// > 0: LAPACK's dstev did not converge (its info)

// Golub-Welsch for the Jacobi matrix of r: nodes := its eigenvalues in
// ascending order (LAPACK dstev, root-free QL/QR), logWeights_i := log mu0
// + 2 log|v_0i|, the first eigenvector components taken from the
// recurrence at each node rather than from computed eigenvectors, whose
// small components are only accurate relative to 1 (measured against 50
// digits: nodes to 1e-13 relative, also the smallest Laguerre node at
// alpha = -1 + 1e-12, where the graded matrix keeps dstev accurate;
// log-weights to 5e-13, plus eps |log mu0| from log Gamma). work
// receives the n - 1 off-diagonal entries, which dstev destroys. O(n^2)
// operations, no storage besides the arrays.
int golubWelsch(const Recurrence& r, int n, double* nodes, double* logWeights,
                double* work)
{
  for (int k = 0; k < n; ++k)
    nodes[k] = r.a(k);
  for (int k = 1; k < n; ++k)
    work[k - 1] = r.b(k);
  // Neither the eigenvector array nor dstev's work array is referenced
  // when only eigenvalues are asked for.
  double unused = 0.0;
  const int info = lapackDstev("N", n, nodes, work, &unused, 1, &unused);
  if (info != 0)
    return info;
  const double logMu0 = r.logMu0();
  for (int i = 0; i < n; ++i) {
    logWeights[i] = logMu0 - logChristoffelSum(r, n, nodes[i]);
    if (!std::isfinite(nodes[i]) || !std::isfinite(logWeights[i]))
      return ruleNotFinite;
  }
  return ruleOk;
}

} // namespace

void GaussQuad::mygaussq(int kind, int n, double alpha, double* nodes,
                         double* logWeights, double* work)
{
  if (kind != kindHermite && kind != kindLaguerre)
    CORVASH_THROW_AT(NotImplemException, "NO EXTERNAL FORTRAN CODE",
                     siteNoGenerator);
  if (n < 1)
    throw InvalidParameterException("n", CORVASH_HERE(SrcName::GaussQuad));
  if (kind == kindLaguerre && !(alpha > -1.0))
    throw InvalidParameterException("alpha", CORVASH_HERE(SrcName::GaussQuad));
  std::vector<double> temp;
  if (work == nullptr) {
    temp.resize(static_cast<std::size_t>(n));
    work = temp.data();
  }
  const int status =
    golubWelsch(Recurrence(kind, alpha), n, nodes, logWeights, work);
  if (status > 0)
    throw NumericalException("Gauss rule: eigenvalues did not converge",
                             CORVASH_HERE(SrcName::GaussQuad));
  if (status != ruleOk)
    throw NumericalException("Gauss rule: nodes or weights not finite",
                             CORVASH_HERE(SrcName::GaussQuad));
}

void GaussQuad::gaussHermite(int n, double* weights, double* nodes,
                             double* work)
{
  if (n <= 0)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteHermiteArgs);
  mygaussq(kindHermite, n, 0.0, nodes, weights, work);
  for (int i = 0; i < n; ++i)
    weights[i] = std::exp(weights[i]);
}

void GaussQuad::gaussLaguerre(int n, double alpha, double* logWeights,
                              double* nodes, double* work)
{
  // A NaN alpha is refused with the others.
  if (n <= 0 || !(alpha > -1.0))
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteLaguerreArgs);
  mygaussq(kindLaguerre, n, alpha, nodes, logWeights, work);
}

void GaussQuad::gaussHermiteOld(int n, double* weights, double* nodes,
                                bool full)
{
  if (n < 1)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteHermiteOldArgs);
  // Newton stops once a step is below this; a root whose tenth step is
  // not has no reliable weight.
  const double stepTol = 5e-14;
  const int maxSteps = 10;
  const int m = n / 2;
  double total = 0.0;
  double z = 0.0;
  for (int i = 0; i < m; ++i) {
    // Initial guesses for the i-th largest root: an asymptotic formula for
    // the largest, then extrapolations from the roots already found.
    if (i == 0)
      z = std::sqrt(2.0 * n + 1.0) -
          1.85575 * std::exp(-std::log(2.0 * n + 1.0) / 6.0);
    else if (i == 1)
      z = z - 1.14 * std::exp(0.426 * std::log(static_cast<double>(n))) / z;
    else if (i == 2)
      z = 1.86 * z - 0.86 * nodes[0];
    else if (i == 3)
      z = 1.91 * z - 0.91 * nodes[1];
    else
      z = 2.0 * z - nodes[i - 2];
    double pp = 0.0;
    double delta = 0.0;
    for (int step = 0; step < maxSteps; ++step) {
      // Normalised recurrence: p_j = (sqrt2 z p_{j-1} - sqrt(j-1) p_{j-2})
      // / sqrt j, so that p_n' = sqrt(2n) p_{n-1}.
      double p1 = 1.0;
      double p2 = 0.0;
      for (int j = 1; j <= n; ++j) {
        const double p3 = p2;
        p2 = p1;
        p1 = (std::sqrt(2.0) * z * p2 - std::sqrt(j - 1.0) * p3) /
             std::sqrt(static_cast<double>(j));
      }
      pp = std::sqrt(2.0 * n) * p2;
      delta = -p1 / pp;
      z += delta;
      if (std::fabs(delta) < stepTol)
        break;
    }
    // A root that has not converged, or has converged to one found before
    // (the guesses of large rules can fall into a neighbour's basin), has
    // no place in the rule.
    if (!(std::fabs(delta) < stepTol))
      throw NumericalException(
        "Gauss-Hermite: Newton iteration for a node did not converge",
        CORVASH_HERE(SrcName::GaussQuad));
    if (!(z > 0.0) || (i > 0 && !(z < nodes[i - 1])))
      throw NumericalException(
        "Gauss-Hermite: Newton iteration found a node twice",
        CORVASH_HERE(SrcName::GaussQuad));
    nodes[i] = z;
    weights[i] = 2.0 / (pp * pp);
    total += weights[i];
  }
  if (n % 2 == 1) {
    weights[m] = 1.0 - 2.0 * total;
    nodes[m] = 0.0;
  }
  if (full)
    for (int i = 0; i < m; ++i) {
      weights[n - 1 - i] = weights[i];
      nodes[n - 1 - i] = -nodes[i];
    }
}
