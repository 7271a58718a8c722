#ifndef CORVASH_ENGINE_EXPECTPROPLINEAR_H
#define CORVASH_ENGINE_EXPECTPROPLINEAR_H

#include "engine/EPPrior.h"
#include "engine/EPSingleSiteManager.h"
#include "matrix/IndexVector.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "rando/Generator.h"
#include "support/Handle.h"
#include "support/SourceNames.h"

// EP engine of the sparse linear model u ~ N(X a, sigma^2 I) with one site
// (b_i, pi_i) per coefficient. With A = X'X + diag(pi) and c = X'u + b the
// approximate posterior is N(A^-1 c, sigma^2 A^-1); pi, b, L and gamma carry
// no sigma^2. It is kept in one of two forms:
//
//   non-degenerate (order N): L L' = A, gamma = L^-1 c;
//   degenerate (order M):     L L' = I + X diag(1/pi) X',
//                             gamma = L^-1 X diag(1/pi) c,
//
// the degenerate one exactly when M < nonDegM. L is lower triangular with
// a positive diagonal. Site updates carry L and gamma along by rank-one
// changes; refresh() rebuilds them from the site parameters.
//
// The prior and the site manager are shared with the caller. factL, gamma,
// wkVec2 and wkVec3 are the engine's own containers, which provideBuffers
// can turn into views on caller memory; wkVec1 and the work matrices are
// shared through handles.
//
// The virtual operations are declared in their table order. The members
// are defined by concern: ExpectPropLinear.cpp (construction, buffers and
// accessors, rebuild and adoption of the representation),
// ExpectPropLinearUpdate.cpp (the single-site update),
// ExpectPropLinearCriterion.cpp (log partition functions, the criterion
// and its gradients, the prior change), ExpectPropLinearMoments.cpp
// (marginals, variance ranking, scores, posterior covariance) and
// ExpectPropLinearSampling.cpp (posterior draws and the Gibbs steps).
class ExpectPropLinear
{
public:
  // Site precisions below this are not representable in the degenerate
  // form, and where X'X may be singular they are kept at least this large.
  static constexpr double minSitePi = 1e-8;

  // nonDegM: the form is degenerate iff M < nonDegM; -1 means N/2. With
  // keepSites = 0 every b_i := 0 and pi_i := initPi. Empty work handles are
  // replaced by new empty objects. No representation is built.
  ExpectPropLinear(double initPi, const Handle<EPPrior>& prior,
                   const Handle<EPSingleSiteManager>& sites, int nonDegM,
                   int keepSites, const Handle<StMatrix>& wkMat1,
                   const Handle<StMatrix>& wkMat2,
                   const Handle<StMatrix>& wkMat3,
                   const Handle<StVector>& wkVec1);

  // The containers would share or duplicate the caller's buffers.
  ExpectPropLinear(const ExpectPropLinear&) = delete;
  ExpectPropLinear& operator=(const ExpectPropLinear&) = delete;

  virtual ~ExpectPropLinear();

  // factL, gamma, wkVec2 and wkVec3 become views on L (d x d), gam
  // (length d), wk2 and wk3 (length N each), d the order of the form.
  // Refused (WrongStatusException) when one of them owns storage. Nothing
  // is copied; the representation stays as valid as it was.
  virtual void provideBuffers(const StMatrix& L, const StVector& gam,
                              const StVector& wk2, const StVector& wk3);
  virtual bool isDegenerate() const;
  virtual Handle<EPPrior>& getPrior();
  virtual void setPrior(const Handle<EPPrior>& p);
  virtual Handle<EPSingleSiteManager>& getSites();
  virtual void setSites(const Handle<EPSingleSiteManager>& s);
  // Rebuilds L and gamma from the prior and the site parameters.
  virtual void refresh();
  // Replaces site i by a new one (meth 0: EP, fractional EP with frac < 1;
  // 1: alternative update from the tilted moments; 2, 3: closed forms for
  // Laplace sites) and carries L and gamma along. A change of pi_i
  // (non-degenerate) or of 1/pi_i (degenerate) below piThres is ignored.
  // True when the site changed; *delta (if given) receives the relative
  // change of the marginal of a_i, 0 when unchanged.
  virtual bool updateSite(int i, double piThres, double frac, double* delta,
                          int meth);
  virtual void compLogZ(const StVector& margMean, const StVector& margVar,
                        StVector& siteLogZ, StVector* exabs);
  virtual StMatrix& getFactL();
  virtual StVector& getGamma();
  virtual void priorChange();
  // Every b_i := 0, pi_i := initPi, then refresh.
  virtual void reset();
  // Sets the site parameters to (b, pi), then rebuilds (L and gam null) or
  // adopts copies of *L and *gam (both given) as they are.
  virtual void initRepres(const StVector& b, const StVector& pi,
                          const StMatrix* L, const StVector* gam);
  // margMean := A^-1 c, the posterior means (length N).
  virtual void getMargMoments(StVector& margMean);
  // Also margVar_i := sigma^2 (A^-1)_ii, the marginal variances. Neither
  // form writes wkVec1, which may be an output.
  virtual void getMargMoments(StVector& margMean, StVector& margVar);
  // samples := N x numSamp, column c a draw mu + sigma S z from the
  // posterior (S S' = A^-1), z the standard normals N c ... N c + N - 1 of
  // gen. The degenerate form overwrites wkVec1 and the work matrices.
  virtual void sample(int numSamp, StMatrix& samples, Handle<Generator>& gen);
  // pi := newpi (every element positive), b := 0, then refresh.
  virtual void mcmcInitRepres(const StVector& newpi);
  // coef := one posterior draw (length N).
  virtual void mcmcSampleA(StVector& coef, Handle<Generator>& gen);
  // Gibbs step of the site precisions of Laplace sites: every pi_i drawn
  // from its full conditional given coef, IG(tau sigma/|coef_i|, tau^2),
  // then mcmcInitRepres. Overwrites wkVec2.
  virtual void mcmcSamplePi(const StVector& coef, Handle<Generator>& gen);
  // log N(coef | mu, sigma^2 A^-1); non-degenerate form only.
  virtual double mcmcEvalFullCond(const StVector& coef);
  // For the posterior N(m, sigma^2 A^-1): its entropy, its log density at
  // coef and the expectation of sum_i |a_i - coef_i| under it.
  virtual void compScores(const StVector& coef, double& entropy,
                          double& logDens, double& expAbsErr);
  // cov := sigma^2 A^-1, or sigma^2 A with skipInverse (no refresh then).
  virtual void debugGetPostCov(StMatrix& cov, bool skipInverse);
  // Non-degenerate form only. With idx[k] the site of the k-th largest
  // marginal variance (ties in no fixed order), rankAcc[k] += idx[k]: the
  // sum over calls of the site index found at each rank position, as the
  // callers accumulate it (not the rank of each site).
  virtual void addMargVarRank(BaseVector<int>& rankAcc);

  double compCritGrad(StMatrix& gradX, double& gradInvSigSq, double& gradTau,
                      int meth, StVector* residBuf, StVector* exabs,
                      int gradLevel);

protected:
  double initPi;
  Handle<EPSingleSiteManager> sites;
  StMatrix factL;
  StVector gamma;
  bool reprValid;
  Handle<EPPrior> prior;
  int nonDegM;
  int verbosity;
  Handle<StVector> wkVec1;
  Handle<StMatrix> wkMat1;
  Handle<StMatrix> wkMat2;
  Handle<StMatrix> wkMat3;
  StVector wkVec2;
  StVector wkVec3;
  IndexVector wkIndex;
  // An upper bound on the Euclidean norm of every row of L, set by the
  // rebuild and the adoption and raised by every rank-one update.
  double rowBound;

private:
  // Marginal of a_i from L and gamma, with what the cavity, the threshold
  // and the rank-one change reuse.
  struct Marginal
  {
    double m0; // mean
    double w0; // scaled variance (the variance is sigma^2 * w0)
    double xu; // (X'u)_i
    double g;  // v'gamma (degenerate form)
    double J;  // v'v (degenerate form)
  };
  // Cavity of the site (meth 0 and 1).
  struct Cavity
  {
    double mu;
    double rho;
  };
  // A new site (pn, bn); for meth 0 and 1 also the tilted marginal
  // (m1, w1).
  struct NewSite
  {
    double pn;
    double bn;
    double m1;
    double w1;
  };
  // The vectors of one site update at the order d of the factor: v holds
  // the solved vector of the marginal, c and s the rotations.
  struct SiteWork
  {
    StVector& v;
    StVector& c;
    StVector& s;
  };

  // cols() of the prior equals size() of the manager, else
  // InvalidParameterException at the caller's site.
  void checkConsistency(const ThrowSite& at) const;
  // The order of the factor in the current form.
  int reprOrder() const;
  // The manager has N sites, else InvalidParameterException at `at`; then
  // refresh when the representation is not valid.
  void requireSites(const ThrowSite& at);
  // Degenerate form: m := diag(1/pi) (X'u + b - m).
  void degenerateMeans(StVector& margMean) const;
  // The work vectors that are used as length-N vectors get that length.
  void sizeWorkVectors(int n);
  // a := chol(a) in place, lower; NumericalException at `at` on failure.
  static void factorise(StMatrix& a, const ThrowSite& at);
  // Refuses, before the rebuild writes anything, inputs that are not
  // finite and a factored matrix whose elements would overflow; returns
  // its largest diagonal element, which bounds the squared rows of L.
  double checkRebuildInputs(bool degen) const;
  // Refuses, before anything is written, a rank-one change of L by x (an
  // update, or a downdate) that could leave L or gamma not finite; returns
  // the row bound of L after it.
  double checkRankOneBound(bool up, const StVector& x, double y) const;
  void compMarginal(int i, double pi, double b, SiteWork& wk,
                    Marginal& mg) const;
  // False when the cavity variance is not positive (reported, at every
  // verbosity).
  bool compCavity(int i, double pi, double b, double frac, const Marginal& mg,
                  Cavity& cav) const;
  // The argument checks of updateSite; the rate tau of the Laplace sites
  // for the closed forms (meth >= 2), else 0.
  double checkUpdateArgs(int i, double piThres, double frac, int meth) const;
  // Meth 0 and 1, from the tilted moments of the cavity.
  NewSite compTiltedSite(int i, double pi, double b, double frac, int meth,
                         const Marginal& mg, const Cavity& cav) const;
  // Meth 2 and 3, closed forms for Laplace sites with rate tau.
  NewSite compClosedFormSite(int meth, double tau, const Marginal& mg) const;
  // The relative change of the marginal of a_i: to (ns.m1, ns.w1), or to
  // the marginal after the rank-one change when fromRankOne.
  double compChange(double pi, double b, const NewSite& ns, bool fromRankOne,
                    const Marginal& mg) const;
  // L, gamma := those of the site (pn, bn) instead of (pi, b); T the
  // threshold quantity of the form.
  void changeRankOne(int i, double pi, double b, double pn, double bn,
                     double T, const Marginal& mg, SiteWork& wk);
  // Degenerate form: samples (N x k, sigma z with z standard normal) :=
  // posterior draws, through the eigen-decomposition of the M x M matrix
  // I + X diag(1/pi) X' in wkMat1 to wkMat3.
  void sampleDegenerate(StMatrix& samples);
};

#endif
