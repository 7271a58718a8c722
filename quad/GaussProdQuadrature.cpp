/*
 * Integrates a function given by its logarithm against a Gaussian, by visiting the 3^d nodes of a
 * product rule. A pass checks its sizes, loads the factor into factCopy, points the column views
 * at it, and then recurses over the dimensions, handing each node and its log weight to a small
 * leaf function. Single-function passes store one value per node in nodeVals and record in status
 * which kind it is; the Multi passes fill a node-by-function table instead and reduce its columns.
 * The passes share the recursion buffers, so one object cannot run two of them at once.
 */
#include "quad/GaussProdQuadrature.h"

#include "support/Range.h"
#include "support/StandardException.h"

#include <cmath>
#include <memory>

namespace {

const char* const msgWrongSize = "mu, cfact have wrong size";
// The argument sizes of the other passes carry no source.
constexpr ThrowSite noSource{nullptr, 0};

// 3^19 is the largest power of 3 below 2^31.
const int maxDim = 19;

} // namespace

namespace {

// Callers rely on the lines of these failures: argument sizes of the
// passes that callers tell apart by their lines, and the passes that did
// not write exactly one value per node.
constexpr ThrowSite siteMultiSize{SrcName::GaussProdQuadrature, 520};
constexpr ThrowSite siteSpecDiagSize{SrcName::GaussProdQuadrature, 593};
constexpr ThrowSite siteLogPartCount{SrcName::GaussProdQuadrature, 277};
constexpr ThrowSite siteMultiCount{SrcName::GaussProdQuadrature, 531};
constexpr ThrowSite siteSpecDiagCount{SrcName::GaussProdQuadrature, 605};
constexpr ThrowSite siteExpectLogCount{SrcName::GaussProdQuadrature, 681};

} // namespace

// The outer nodes give the rule its unit variance: 2 * (1/6) * 3 = 1.
const double GaussProdQuadrature::off = 1.7320508075688772;
const double GaussProdQuadrature::logw0 = -0.4054651081081644;
const double GaussProdQuadrature::logw1 = -1.791759469228055;

GaussProdQuadrature::GaussProdQuadrature(int d)
  : dim(d), status(0), level(0), nodeCount(0)
{
  // Must come before numNodes(), whose int product would overflow from d = 20 on.
  if (d < 1 || d > maxDim)
    throw InvalidParameterException(
      "'d' must lie in 1..19", CORVASH_HERE(SrcName::GaussProdQuadrature));
  nodeVals.zeros(numNodes());
  levelNodes.changeRep(d);
  factCols.changeRep(d);
  levelLogWgts.changeRep(d);
}

int GaussProdQuadrature::numNodes() const
{
  int n = 1;
  for (int i = 0; i < dim; ++i)
    n *= 3;
  return n;
}

int GaussProdQuadrature::getDim() const
{
  return dim;
}

bool GaussProdQuadrature::hasNonnegWeights() const
{
  // The weights are products of 2/3 and 1/6, hence positive.
  return true;
}

void GaussProdQuadrature::resetTransfer()
{
  // Only the flag is dropped; nodeVals keeps its size and its old contents.
  status = 0;
}

// ------------------------------------------------------------------ passes

void GaussProdQuadrature::checkSizes(const StVector& mu, int rows, int cols,
                                     const char* msg,
                                     const ThrowSite& site) const
{
  if (mu.n != dim || rows != dim || cols != dim)
    CORVASH_THROW_AT(WrongDimensionException, msg, site);
}

void GaussProdQuadrature::startPass(const StVector& mu)
{
  // The leaves use nodeCount as the index they write to, so it has to be back at 0 before the
  // walk.
  nodeCount = 0;
  levelNodes[0].assignInt(mu);
  levelLogWgts[0] = 0.0;
  for (int i = 0; i < dim; ++i) {
    // subrvalInt hands over a view object that is owned here; factCols[i] is pointed at the same
    // column before that object goes. The views are taken anew in each pass because factCopy has
    // just been refilled.
    const std::unique_ptr<BaseVector<double>> col(
      factCopy.subrvalInt(RangeFull::defR, i));
    factCols[i].reassign(*col, RangeFull::defR);
  }
  level = 0;
}

void GaussProdQuadrature::startFullPass(const StVector& mu,
                                        const StMatrix& cfact)
{
  factCopy.assignInt(cfact, MatStrct::normal);
  factCopy.setStrctPatt(cfact.getStrctPatt());
  startPass(mu);
}

// Levels below the last add one scaled column to the parent's position for
// each digit; the last level forms its outer nodes in outerNode.
template <class Leaf>
void GaussProdQuadrature::walkNodes(const Leaf& leaf)
{
  // Each call handles dimension L and leaves level as it found it, which lets the three calls
  // below follow one another. For dim = 2, node 5 has digits (1, 2): it lies at mu + sqrt 3 *
  // column 0 - sqrt 3 * column 1 with log weight 2 * logw1, that is weight 1/36. With dim = 1 the
  // walk goes straight to the leaves.
  const int L = level;
  const StVector& here = levelNodes[L];
  if (L < dim - 1) {
    StVector& next = levelNodes[L + 1];
    level = L + 1;
    next.assignInt(here);
    levelLogWgts[L + 1] = levelLogWgts[L] + logw0;
    walkNodes(leaf);
    next.addprod(here, off, factCols[L]);
    levelLogWgts[L + 1] = levelLogWgts[L] + logw1;
    walkNodes(leaf);
    // Formed from here again, not from the plus position. The log weight set for the plus digit
    // still holds, as both outer nodes weigh the same.
    next.addprod(here, -off, factCols[L]);
    walkNodes(leaf);
    level = L;
    return;
  }
  const double lw = levelLogWgts[L];
  leaf(here, lw + logw0);
  // Counted after the leaf has run, since the leaf reads nodeCount as its own node's index.
  ++nodeCount;
  outerNode.addprod(here, off, factCols[L]);
  leaf(outerNode, lw + logw1);
  ++nodeCount;
  outerNode.addprod(here, -off, factCols[L]);
  leaf(outerNode, lw + logw1);
  ++nodeCount;
}

void GaussProdQuadrature::compLogPartHelper()
{
  walkNodes([this](const StVector& x, double logWgt) {
    nodeVals[nodeCount] = compLogFactor(x) + logWgt;
  });
}

void GaussProdQuadrature::compExpectLogHelper()
{
  walkNodes([this](const StVector& x, double logWgt) {
    // The weight multiplies log f instead of being added to it, so that the plain sum of nodeVals
    // is the expectation of log f.
    nodeVals[nodeCount] = std::exp(logWgt) * compLogFactor(x);
  });
}

void GaussProdQuadrature::compLogPartMultiHelper()
{
  walkNodes([this](const StVector& x, double logWgt) {
    // The row view has to be moved to the current node first; the addprod below writes through it
    // into multiVals.
    pointMultiRow();
    compLogFactorMulti(x, multiBuff);
    multiBuff.addscal(logWgt);
    multiRow.addprod(1.0, multiBuff);
  });
}

void GaussProdQuadrature::compMultiSpecDiagHelper()
{
  walkNodes([this](const StVector& x, double logWgt) {
    pointMultiRow();
    compLogFactorMulti(x, multiBuff);
    // Adding log f makes each entry log(w f g_j), so the column sums weight g_j by the integrand
    // as well as by the Gaussian.
    multiBuff.addscal(compLogFactor(x) + logWgt);
    multiRow.addprod(1.0, multiBuff);
  });
}

void GaussProdQuadrature::pointMultiRow()
{
  const std::unique_ptr<BaseVector<double>> row(
    multiVals.subrvalInt(nodeCount, RangeFull::defR));
  multiRow.reassign(*row, RangeFull::defR);
}

void GaussProdQuadrature::checkNodeCount(int expected,
                                         const ThrowSite& site) const
{
  if (nodeCount != expected)
    CORVASH_THROW_AT(InternalException, nullptr, site);
}

void GaussProdQuadrature::startMultiPass(int n)
{
  if (n < 1)
    throw InvalidParameterException("'getNumMulti' must be positive",
                                    CORVASH_HERE(
                                      SrcName::GaussProdQuadrature));
  // The zeros matter: the leaves add their terms to the rows, so leftovers of an earlier pass
  // would be counted in. nodeVals serves here only for its length, the number of nodes.
  multiVals.fill(nodeVals.n, n, 0.0);
}

void GaussProdQuadrature::columnLogSums(StVector& out, double shift)
{
  out.zeros(multiVals.cols);
  for (int j = 0; j < multiVals.cols; ++j) {
    // The column views of a structured matrix are numeric vectors.
    const std::unique_ptr<StVector> col(
      static_cast<StVector*>(multiVals.subrvalInt(RangeFull::defR, j)));
    // The shift is subtracted in multiVals itself through the view, so a second call on the same
    // table would subtract it twice.
    col->addscal(-shift);
    out[j] = col->stableLogSum();
  }
}

// The passes. A pass that overwrites nodeVals first drops the status, so
// that a pass that fails half-way does not leave the follow-ups reading a
// mix of two passes; the status is set only once all nodes are in.

void GaussProdQuadrature::nodePass(const StVector& mu, const StMatrix& cfact,
                                   void (GaussProdQuadrature::*helper)(),
                                   const ThrowSite& countSite)
{
  // Done before the status is dropped, so a call with wrong sizes leaves the results of an earlier
  // pass usable.
  checkSizes(mu, cfact.rows, cfact.cols, msgWrongSize, noSource);
  status = 0;
  startFullPass(mu, cfact);
  (this->*helper)();
  checkNodeCount(nodeVals.n, countSite);
}

void GaussProdQuadrature::diagPassFactor(const StVector& mu,
                                         const StVector& cfactDiag,
                                         const char* msg,
                                         const ThrowSite& site,
                                         StMatrix& factor) const
{
  // The vector's length stands in for the row count and dim for the columns, so the one check
  // covers the diagonal form too.
  checkSizes(mu, cfactDiag.n, dim, msg, site);
  factor.fill(dim, dim, 0.0);
  for (int i = 0; i < dim; ++i)
    factor.set(i, i, cfactDiag[i]);
}

double GaussProdQuadrature::compLogPart(const StVector& mu,
                                        const StMatrix& cfact)
{
  nodePass(mu, cfact, &GaussProdQuadrature::compLogPartHelper,
           siteLogPartCount);
  // log Z by the shifted log-sum-exp; the node terms are then normalised
  // to the log probabilities of the tilted distribution.
  const double logZ = nodeVals.stableLogSum();
  // Afterwards the exponentials of nodeVals sum to 1 up to rounding. For f = 2 everywhere and d =
  // 1, logZ = log 2 and the middle node's term goes from log(4/3) back to log(2/3).
  nodeVals.addscal(-logZ);
  status = 1;
  return logZ;
}

double GaussProdQuadrature::compLogPartDiag(const StVector& mu,
                                            const StVector& cfactDiag)
{
  // A local matrix, because the full form copies its argument into factCopy.
  StMatrix factor;
  diagPassFactor(mu, cfactDiag, msgWrongSize, noSource, factor);
  return compLogPart(mu, factor);
}

void GaussProdQuadrature::compLogPartMulti(const StVector& mu,
                                           const StMatrix& cfact,
                                           StVector& logPart)
{
  const int n = getNumMulti();
  checkSizes(mu, cfact.rows, cfact.cols, nullptr, siteMultiSize);
  startMultiPass(n);
  startFullPass(mu, cfact);
  compLogPartMultiHelper();
  checkNodeCount(multiVals.rows, siteMultiCount);
  columnLogSums(logPart, 0.0);
}

void GaussProdQuadrature::compLogPartMultiDiag(const StVector& mu,
                                               const StVector& cfactDiag,
                                               StVector& logPart)
{
  StMatrix factor;
  diagPassFactor(mu, cfactDiag, nullptr, siteMultiSize, factor);
  compLogPartMulti(mu, factor, logPart);
}

void GaussProdQuadrature::compMultiSpecDiag(const StVector& mu,
                                            const StVector& cfactDiag,
                                            StVector& res, double logZ)
{
  const int n = getNumMulti();
  // The diagonal factor is built directly in factCopy, which is why startPass follows and not
  // startFullPass.
  diagPassFactor(mu, cfactDiag, nullptr, siteSpecDiagSize, factCopy);
  startMultiPass(n);
  startPass(mu);
  compMultiSpecDiagHelper();
  checkNodeCount(multiVals.rows, siteSpecDiagCount);
  // With logZ the log partition of the same mu and factor, res_j is the log of the mean of g_j
  // under the tilted distribution; with logZ = 0 it is the unnormalised log integral of f g_j.
  columnLogSums(res, logZ);
}

double GaussProdQuadrature::compExpectLog(const StVector& mu,
                                          const StMatrix& cfact)
{
  nodePass(mu, cfact, &GaussProdQuadrature::compExpectLogHelper,
           siteExpectLogCount);
  status = 2;
  // The weights are already in the terms. For log f(x) = x^2 with d = 1, mu = 0 and factor 1, the
  // terms are 0, 1/2 and 1/2, and the sum is the variance, 1.
  return nodeVals.sum();
}

double GaussProdQuadrature::compExpectLogDiag(const StVector& mu,
                                              const StVector& cfactDiag)
{
  StMatrix factor;
  diagPassFactor(mu, cfactDiag, msgWrongSize, noSource, factor);
  return compExpectLog(mu, factor);
}
