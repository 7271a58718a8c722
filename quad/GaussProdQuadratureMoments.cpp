// The moment operations of the product rule: slice sums over the node
// values that the last compLogPart or compExpectLog pass left behind.

#include "matrix/FastUtils.h"
#include "quad/GaussProdQuadrature.h"
#include "support/StandardException.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

const char* const msgSize = "mu,cfact";
const char* const msgNeedLogPart = "'compLogPart' has to be called";
const char* const msgNeedLogPartDiag = "'compLogPartDiag' has to be called";
const char* const msgNeedExpectLog = "'compExpectLog' has to be called";

// w[j] := w[j] + w[J + j] + w[2J + j], j < J: sums out the leading
// dimension of a 3 x J block.
void collapse(double* w, int J)
{
  for (int j = 0; j < J; ++j)
    w[j] = w[2 * J + j] + w[J + j] + w[j];
}

double sumOf(const double* w, int n)
{
  return FastUtils::sum(w, n, 1, nullptr);
}

// The outputs of the centred transforms must not be their inputs: they are
// written before the inputs are read for the last time.
void checkNotInput(const void* out, const void* in, const char* msg)
{
  if (out == in)
    throw EqualArgsException(msg, CORVASH_HERE(SrcName::GaussProdQuadrature));
}

} // namespace

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteMomentsSize{SrcName::GaussProdQuadrature, 368};
constexpr ThrowSite siteMomentsOrder{SrcName::GaussProdQuadrature, 370};
constexpr ThrowSite siteMomentsDiagSize{SrcName::GaussProdQuadrature, 463};
constexpr ThrowSite siteMomentsDiagOrder{SrcName::GaussProdQuadrature, 465};
constexpr ThrowSite siteLogMomentsSize{SrcName::GaussProdQuadrature, 740};
constexpr ThrowSite siteLogMomentsOrder{SrcName::GaussProdQuadrature, 742};
constexpr ThrowSite siteLogMomentsDiagExtra{SrcName::GaussProdQuadrature, 818};
constexpr ThrowSite siteLogMomentsDiagSize{SrcName::GaussProdQuadrature, 820};
constexpr ThrowSite siteLogMomentsDiagOrder{SrcName::GaussProdQuadrature, 822};

} // namespace

void GaussProdQuadrature::checkStatus(int want, const char* msg,
                                      const ThrowSite& site) const
{
  if (status != want)
    CORVASH_THROW_AT(WrongStatusException, msg, site);
}

void GaussProdQuadrature::loadNodeProbs(bool tilted)
{
  const int n = numNodes();
  nodeProbs.zeros(n);
  double* p = nodeProbs.buff;
  for (int k = 0; k < n; ++k)
    p[k] = tilted ? std::exp(nodeVals[k]) : nodeVals[k];
}

// The node array P is a 3 x 3 x ... x 3 array, dimension 0 varying
// slowest (stride S[v] = 3^(d-1-v)). Dimension v is handled on P already
// summed over dimensions < v: its plus and minus slices give first_v and
// square_v, and, collapsed one dimension e > v at a time in W, the cross
// sums with e. Then P is summed over dimension v. Each slice of dimension
// v has 3^(d-1-v) entries, so the cost is a small multiple of 3^d.
double GaussProdQuadrature::productSums(double* first, double* square,
                                        double* cross)
{
  const int d = dim;
  std::vector<int> stride(static_cast<std::size_t>(d));
  for (int i = d - 1, s = 1; i >= 0; --i, s *= 3)
    stride[i] = s;
  double* P = nodeProbs.buff;
  double* W = margBuff.buff;
  for (int v = 0; v < d; ++v) {
    const int I = stride[v];
    for (int slice = 1; slice <= 2; ++slice) {
      const double sign = slice == 1 ? 1.0 : -1.0;
      const double* src = P + slice * I;
      double total;
      if (cross != nullptr) {
        for (int j = 0; j < I; ++j)
          W[j] = src[j];
        for (int e = v + 1; e < d; ++e) {
          const int J = stride[e];
          cross[e + v * d] += sign * (sumOf(W + J, J) - sumOf(W + 2 * J, J));
          collapse(W, J);
        }
        total = W[0];
      } else {
        total = sumOf(src, I);
      }
      first[v] += sign * total;
      square[v] += total;
    }
    collapse(P, I);
  }
  return P[0];
}

double GaussProdQuadrature::fullSums(bool tilted, StVector& mean,
                                     StMatrix& cov)
{
  const int d = dim;
  const std::size_t ud = static_cast<std::size_t>(d);
  loadNodeProbs(tilted);
  margBuff.zeros(numNodes() / 3);
  std::vector<double> first(ud, 0.0), square(ud, 0.0), cross(ud * ud, 0.0);
  const double p0 = productSums(first.data(), square.data(), cross.data());
  // z = off * s
  const double off2 = off * off;
  mean.zeros(d);
  cov.fill(d, d, 0.0);
  cov.setStrctPatt(MatStrct::normal);
  for (int v = 0; v < d; ++v) {
    mean[v] = off * first[v];
    cov.set(v, v, off2 * square[v]);
    for (int e = v + 1; e < d; ++e)
      cov.set(e, v, off2 * cross[e + v * d]);
  }
  return p0;
}

double GaussProdQuadrature::diagSums(bool tilted, StVector& mean,
                                     StVector& var)
{
  const std::size_t ud = static_cast<std::size_t>(dim);
  loadNodeProbs(tilted);
  std::vector<double> first(ud, 0.0), square(ud, 0.0);
  const double p0 = productSums(first.data(), square.data(), nullptr);
  const double off2 = off * off;
  mean.zeros(dim);
  var.zeros(dim);
  for (int v = 0; v < dim; ++v) {
    mean[v] = off * first[v];
    var[v] = off2 * square[v];
  }
  return p0;
}

void GaussProdQuadrature::compMoments(const StVector& mu,
                                      const StMatrix& cfact, StVector& mean,
                                      StMatrix& cov, bool stdCoords)
{
  checkSizes(mu, cfact.rows, cfact.cols, msgSize, siteMomentsSize);
  checkStatus(1, msgNeedLogPart, siteMomentsOrder);
  if (!stdCoords) {
    // The nodes were placed along the full columns of cfact, the transform
    // below reads its lower triangle only.
    for (int j = 1; j < dim; ++j)
      for (int i = 0; i < j; ++i)
        if (cfact.get(i, j) != 0.0)
          throw InvalidParameterException("'cfact' must be lower triangular",
                                          CORVASH_HERE(
                                            SrcName::GaussProdQuadrature));
    checkNotInput(&mean, &mu, "mean,mu");
    checkNotInput(&cov, &cfact, "cov,cfact");
  }
  const double p0 = fullSums(true, mean, cov);
  if (!stdCoords) {
    // mean = p0 mu + L E[z], cov = L (E[z z'] - E[z] E[z]') L': centred in
    // z, so that |mu| >> sd costs no accuracy (forming E[x x'] first and
    // subtracting mean mean' would lose eps (|mu| / sd)^2 relative).
    cfact.setStrctPatt(MatStrct::lower);
    cov.setStrctPatt(MatStrct::lower);
    cov.rankOne(mean, -1.0);
    cov.makeSymm(true);
    cfact.triMul(cov, false, true, 1.0);
    cfact.triMul(cov, true, false, 1.0);
    cfact.triMulVec(mean, false);
    mean.addprod(p0, mu);
  }
  cov.makeSymm(true);
}

void GaussProdQuadrature::compMomentsDiag(const StVector& mu,
                                          const StVector& cfactDiag,
                                          StVector& mean, StVector& var,
                                          bool stdCoords)
{
  checkSizes(mu, cfactDiag.n, dim, msgSize, siteMomentsDiagSize);
  checkStatus(1, msgNeedLogPartDiag, siteMomentsDiagOrder);
  if (!stdCoords) {
    checkNotInput(&mean, &mu, "mean,mu");
    checkNotInput(&mean, &cfactDiag, "mean,cfactDiag");
    checkNotInput(&var, &mu, "var,mu");
    checkNotInput(&var, &cfactDiag, "var,cfactDiag");
  }
  const double p0 = diagSums(true, mean, var);
  if (!stdCoords) {
    // var = cfactDiag^2 (E[z^2] - E[z]^2), mean = p0 mu + cfactDiag E[z]
    var.addsprod(var, mean, mean, -1.0);
    var.prod(cfactDiag);
    var.prod(cfactDiag);
    mean.prod(cfactDiag);
    mean.addprod(p0, mu);
  }
}

void GaussProdQuadrature::compLogMoments(const StVector& mu,
                                         const StMatrix& cfact, StVector& mean,
                                         StMatrix& cov)
{
  checkSizes(mu, cfact.rows, cfact.cols, msgSize, siteLogMomentsSize);
  checkStatus(2, msgNeedExpectLog, siteLogMomentsOrder);
  fullSums(false, mean, cov);
  cov.makeSymm(true);
}

void GaussProdQuadrature::compLogMomentsDiag(const StVector& mu,
                                             const StVector& cfactDiag,
                                             StVector& mean, StVector& var,
                                             double* extra)
{
  if (extra != nullptr && logMomentsProc())
    CORVASH_THROW_AT(NotImplemException, nullptr, siteLogMomentsDiagExtra);
  checkSizes(mu, cfactDiag.n, dim, msgSize, siteLogMomentsDiagSize);
  checkStatus(2, msgNeedExpectLog, siteLogMomentsDiagOrder);
  diagSums(false, mean, var);
}
