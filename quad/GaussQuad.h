#ifndef CORVASH_QUAD_GAUSSQUAD_H
#define CORVASH_QUAD_GAUSSQUAD_H

// Nodes and weights of one-dimensional Gauss quadrature rules.
//
// Arrays are the caller's, with room for n doubles each. A work array, when
// asked for, holds n doubles; null means a temporary of that size, released
// on every exit.
class GaussQuad
{
public:
  // Kind codes of the rule generator (the numbering of the classic GAUSSQ
  // routine): 4 Gauss-Hermite for exp(-x^2) on the real line, 6 generalised
  // Gauss-Laguerre for x^alpha exp(-x) on the positive half-line.
  static constexpr int kindHermite = 4;
  static constexpr int kindLaguerre = 6;

  // The n-point rule of the given kind (alpha > -1 for Laguerre, ignored
  // for Hermite): nodes[i] ascending, logWeights[i] the natural logarithm
  // of the weight of node i. Golub-Welsch: the nodes are the eigenvalues
  // of the rule's Jacobi matrix, the weights mu0 v_0i^2 with v_0i the first
  // component of the unit eigenvector. Other kinds: NotImplemException
  // "NO EXTERNAL FORTRAN CODE"; n < 1 or alpha <= -1 (or NaN):
  // InvalidParameterException; a rule that cannot be computed in double
  // precision (e.g. infinite alpha): NumericalException.
  static void mygaussq(int kind, int n, double alpha, double* nodes,
                       double* logWeights, double* work);

  // The n-point Gauss-Hermite rule for exp(-x^2): weights (not their
  // logarithms) and ascending nodes.
  static void gaussHermite(int n, double* weights, double* nodes,
                           double* work);
  // The n-point Gauss-Laguerre rule for x^alpha exp(-x), alpha > -1: the
  // logarithms of the weights and ascending nodes. Note the argument
  // order, (logWeights, nodes), unlike mygaussq's.
  static void gaussLaguerre(int n, double alpha, double* logWeights,
                            double* nodes, double* work);

  // The n-point Gauss-Hermite rule for exp(-x^2)/sqrt(pi), whose weights
  // sum to 1, by Newton's method on the normalised Hermite recurrence:
  // the non-negative nodes in decreasing order (the middle node 0 last for
  // odd n) in entries 0 .. ceil(n/2)-1, and with full also their mirror
  // images -nodes[i] in entries n-1-i; without full the other entries are
  // left as they were. A root whose tenth Newton step still moves it by
  // 5e-14 or more raises NumericalException (from n = 177 on the initial
  // guesses are too poor); the arrays are then partly written.
  static void gaussHermiteOld(int n, double* weights, double* nodes,
                              bool full);
};

#endif
