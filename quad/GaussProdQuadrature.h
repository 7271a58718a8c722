#ifndef CORVASH_QUAD_GAUSSPRODQUADRATURE_H
#define CORVASH_QUAD_GAUSSPRODQUADRATURE_H

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "quad/MultiQuadrature.h"
#include "support/ArrayHandle.h"
#include "support/SourceNames.h"

// The tensor product of the three-point Gauss-Hermite rule of N(0, 1):
// nodes 0, +sqrt 3, -sqrt 3 with weights 2/3, 1/6, 1/6 in each
// standardised coordinate, exact for polynomials of degree up to 5 in each
// coordinate. Node k, with digits c_i(k) in {0: middle, 1: plus, 2: minus}
// and k = sum_i c_i 3^(d-1-i) (dimension 0 most significant), lies at
// x_k = mu + sum_i z_i(k) * (column i of the factor); all of a column is
// used, so the factor should be lower triangular.
//
// The log partition and its Multi forms work in logarithms and combine the
// node terms by one shifted log-sum-exp. compLogPart leaves the normalised
// log terms log(w_k f(x_k) / Z) in nodeVals, compExpectLog the terms
// w_k log f(x_k); the moment operations read them without evaluating the
// integrand again. The integrand hooks are left to a derived class.
class GaussProdQuadrature : public virtual MultiQuadrature
{
public:
  // The node offset sqrt 3 and the log weights log(2/3), log(1/6).
  static const double off;
  static const double logw0;
  static const double logw1;

  // A rule in d >= 1 dimensions (InvalidParameterException otherwise, and
  // for d whose 3^d nodes do not fit an int).
  explicit GaussProdQuadrature(int d);
  // A copy would share the recursion buffers and views of the original.
  GaussProdQuadrature(const GaussProdQuadrature&) = delete;
  GaussProdQuadrature& operator=(const GaussProdQuadrature&) = delete;

  int getDim() const override;
  bool hasNonnegWeights() const override;

  // Full forms: mu of length d and cfact d x d, else WrongDimensionException
  // (no source location for compLogPart and compExpectLog). The Diag forms
  // check cfactDiag the same way and run the full form on diag(cfactDiag).
  // compLogPart and compExpectLog drop the held status before they write
  // nodeVals and set it once every node is in, so a failed pass leaves no
  // follow-up enabled. The Multi forms need getNumMulti() >= 1
  // (InvalidParameterException) and leave the status and nodeVals alone.
  double compLogPart(const StVector& mu, const StMatrix& cfact) override;
  double compLogPartDiag(const StVector& mu,
                         const StVector& cfactDiag) override;
  void compLogPartMulti(const StVector& mu, const StMatrix& cfact,
                        StVector& logPart) override;
  void compLogPartMultiDiag(const StVector& mu, const StVector& cfactDiag,
                            StVector& logPart) override;
  void compMultiSpecDiag(const StVector& mu, const StVector& cfactDiag,
                         StVector& res, double logZ) override;
  double compExpectLog(const StVector& mu, const StMatrix& cfact) override;
  double compExpectLogDiag(const StVector& mu,
                           const StVector& cfactDiag) override;
  void resetTransfer() override;

  // Moments from the node values of the last pass
  // (GaussProdQuadratureMoments.cpp).
  // With stdCoords false, compMoments needs cfact lower triangular (the
  // nodes used its full columns) and sets its pattern to lower.
  void compMoments(const StVector& mu, const StMatrix& cfact, StVector& mean,
                   StMatrix& cov, bool stdCoords) override;
  void compMomentsDiag(const StVector& mu, const StVector& cfactDiag,
                       StVector& mean, StVector& var, bool stdCoords) override;
  void compLogMoments(const StVector& mu, const StMatrix& cfact,
                      StVector& mean, StMatrix& cov) override;
  void compLogMomentsDiag(const StVector& mu, const StVector& cfactDiag,
                          StVector& mean, StVector& var,
                          double* extra) override;

protected:
  // One node recursion per kind of pass; they differ in what a node
  // contributes.
  void compLogPartHelper();
  void compExpectLogHelper();
  void compLogPartMultiHelper();
  void compMultiSpecDiagHelper();

  int dim;
  // One value per node (3^dim): see the class comment.
  StVector nodeVals;
  // 0: nothing held; 1: nodeVals from compLogPart; 2: from compExpectLog.
  int status;
  // Partial node position of each recursion level (entry 0 is mu).
  ArrayHandle<StVector> levelNodes;
  // Position of an outer node of the last dimension.
  StVector outerNode;
  // Views of the columns of factCopy.
  ArrayHandle<StVector> factCols;
  // Partial log weight of each recursion level (entry 0 is 0).
  ArrayHandle<double> levelLogWgts;
  int level;
  // The factor of the current pass.
  StMatrix factCopy;
  // Nodes written so far in the current pass.
  int nodeCount;
  // Work arrays of the moment sums.
  StVector nodeProbs;
  StVector margBuff;
  // Multi and SpecDiag passes: row k holds node k's log terms of the g_j.
  StMatrix multiVals;
  // compLogFactorMulti's output at one node.
  StVector multiBuff;
  // Views one row of multiVals.
  StVector multiRow;

private:
  // 3^dim.
  int numNodes() const;
  // mu of length dim and a factor of rows x cols = dim x dim, else
  // WrongDimensionException with msg at site.
  void checkSizes(const StVector& mu, int rows, int cols, const char* msg,
                  const ThrowSite& site) const;
  // factor := diag(cfactDiag), after the size check of the full form (msg
  // at site).
  void diagPassFactor(const StVector& mu, const StVector& cfactDiag,
                      const char* msg, const ThrowSite& site,
                      StMatrix& factor) const;
  // compLogPart and compExpectLog up to their results: the checks, the
  // status dropped, the node recursion by helper, the node count.
  void nodePass(const StVector& mu, const StMatrix& cfact,
                void (GaussProdQuadrature::*helper)(),
                const ThrowSite& countSite);
  // Starts a pass on mu and the factor already in factCopy.
  void startPass(const StVector& mu);
  // factCopy := cfact, with its pattern; then startPass.
  void startFullPass(const StVector& mu, const StMatrix& cfact);
  // Calls leaf(x, log weight) at every node in node order, counting them.
  template <class Leaf>
  void walkNodes(const Leaf& leaf);
  // multiRow := view of row nodeCount of multiVals.
  void pointMultiRow();
  // nodeCount must be expected, else InternalException at site.
  void checkNodeCount(int expected, const ThrowSite& site) const;
  // multiVals := (nodeVals.n) x n zeros; n must be positive.
  void startMultiPass(int n);
  // Column j of multiVals -= shift; out_j := its log-sum-exp.
  void columnLogSums(StVector& out, double shift);

  // The moment operations (GaussProdQuadratureMoments.cpp).
  void checkStatus(int want, const char* msg, const ThrowSite& site) const;
  // Sums over the node values: mean := E[z q], cov := E[z z' q] (lower
  // triangle and diagonal, pattern normal) or var := E[z_i^2 q], with q
  // the tilted probabilities (tilted) or log f. Returns sum_k q_k w_k
  // (the tilted probabilities' total, 1 up to rounding).
  double fullSums(bool tilted, StVector& mean, StMatrix& cov);
  double diagSums(bool tilted, StVector& mean, StVector& var);
  // nodeProbs := exp(nodeVals) (tilted) or nodeVals, 3^dim entries.
  void loadNodeProbs(bool tilted);
  // first_v := sum_k P_k s_v(k) and square_v := sum_k P_k s_v(k)^2 over
  // nodeProbs P, with s = +1, -1, 0 for the plus, minus and middle
  // digit; cross (when not null) cross[e + v*dim] := sum_k P_k s_v(k)
  // s_e(k) for e > v. Destroys nodeProbs; returns sum_k P_k.
  double productSums(double* first, double* square, double* cross);
};

#endif
