#ifndef CORVASH_QUAD_MULTIQUADRATURE_H
#define CORVASH_QUAD_MULTIQUADRATURE_H

class StMatrix;
class StVector;

// Parameters a quadrature may be given (setParams); none are defined here.
class MultiQuadParams
{
public:
  virtual ~MultiQuadParams() {}
};

// Quadrature of Gaussian expectations. x ~ N(mu, L L') in d = getDim()
// dimensions is given by mu (length d) and the lower triangular factor
// cfact = L (d x d), or by the diagonal cfactDiag of a diagonal factor; z
// are the standardised coordinates, x = mu + L z. The integrand f and the
// family g_0 ... g_(n-1) are supplied by a derived class through the hooks
// compLogFactor, compLogFactorMulti and getNumMulti. E denotes the
// quadrature approximation of the expectation under N(mu, L L').
//
// Protocol: compLogPart (or its Diag form) enables compMoments and
// compMomentsDiag; compExpectLog (or its Diag form) enables compLogMoments
// and compLogMomentsDiag; either disables the other's follow-ups, and so
// does resetTransfer. The follow-ups take the mu and factor of the pass.
//
// The virtual operations are declared in the order of their table slots.
class MultiQuadrature
{
public:
  virtual ~MultiQuadrature() {}

  virtual int getDim() const = 0;
  // Whether every quadrature weight is non-negative.
  virtual bool hasNonnegWeights() const = 0;
  // Ignored here.
  virtual void setParams(const MultiQuadParams* params);
  // False here.
  virtual bool hasParams() const;
  // WrongStatusException here: there are no parameters.
  virtual const MultiQuadParams& getParamObj() const;

  // log E[f(x)]; keeps what compMoments needs.
  virtual double compLogPart(const StVector& mu, const StMatrix& cfact) = 0;
  virtual double compLogPartDiag(const StVector& mu,
                                 const StVector& cfactDiag) = 0;
  // Mean and covariance of p(x) ~ f(x) N(x | mu, L L') (Diag form: the
  // marginal variances); with stdCoords E_p[z] and E_p[z z'] (E_p[z_i^2]).
  virtual void compMoments(const StVector& mu, const StMatrix& cfact,
                           StVector& mean, StMatrix& cov, bool stdCoords) = 0;
  virtual void compMomentsDiag(const StVector& mu, const StVector& cfactDiag,
                               StVector& mean, StVector& var,
                               bool stdCoords) = 0;
  // logPart_j := log E[g_j(x)], j < getNumMulti().
  virtual void compLogPartMulti(const StVector& mu, const StMatrix& cfact,
                                StVector& logPart) = 0;
  virtual void compLogPartMultiDiag(const StVector& mu,
                                    const StVector& cfactDiag,
                                    StVector& logPart) = 0;
  // res_j := log E[f(x) g_j(x)] - logZ. NotImplemException here.
  virtual void compMultiSpecDiag(const StVector& mu, const StVector& cfactDiag,
                                 StVector& res, double logZ);
  // E[log f(x)]; keeps what compLogMoments needs.
  virtual double compExpectLog(const StVector& mu, const StMatrix& cfact) = 0;
  virtual double compExpectLogDiag(const StVector& mu,
                                   const StVector& cfactDiag) = 0;
  // Expected logs of the family. NotImplemException here.
  virtual void compExpectLogMulti(const StVector& mu, const StMatrix& cfact,
                                  StVector& out);
  virtual void compExpectLogMultiDiag(const StVector& mu,
                                      const StVector& cfactDiag,
                                      StVector& out);
  // compLogPartMultiDiag, then the result of compExpectLogDiag.
  virtual double compExpectLogLogPartMultiDiag(const StVector& mu,
                                               const StVector& cfactDiag,
                                               StVector& logPart);
  // NotImplemException here.
  virtual void compExpectLogMultiLogPartMultiDiag(const StVector& mu,
                                                  const StVector& cfactDiag,
                                                  StVector& out,
                                                  StVector& logPart);
  // Whether compLogMomentsDiag delivers *extra. False here.
  virtual bool logMomentsProc() const;
  // mean_i := E[z_i log f(x)], cov_ij := E[z_i z_j log f(x)] (Diag form:
  // var_i := E[z_i^2 log f(x)]).
  virtual void compLogMoments(const StVector& mu, const StMatrix& cfact,
                              StVector& mean, StMatrix& cov) = 0;
  virtual void compLogMomentsDiag(const StVector& mu,
                                  const StVector& cfactDiag, StVector& mean,
                                  StVector& var, double* extra) = 0;
  // Log moments of the family. NotImplemException here.
  virtual void compLogMomentsMultiDiag(const StVector& mu,
                                       const StVector& cfactDiag,
                                       StMatrix& mean, StMatrix& cov);
  // Log moments of the family, full factor. No quadrature provides it yet.
  virtual void compLogMomentsMulti(const StVector& mu, const StMatrix& cfact,
                                   StMatrix& mean, StMatrix& cov) = 0;

  // Hooks of the integrand: log f(x); out := (log g_j(x))_j; n.
  virtual double compLogFactor(const StVector& x) = 0;
  virtual void compLogFactorMulti(const StVector& x, StVector& out) = 0;
  virtual int getNumMulti() = 0;

  // Disables the follow-ups until the next compLogPart or compExpectLog.
  virtual void resetTransfer() = 0;
};

#endif
