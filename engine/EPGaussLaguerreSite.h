#ifndef CORVASH_ENGINE_EPGAUSSLAGUERRESITE_H
#define CORVASH_ENGINE_EPGAUSSLAGUERRESITE_H

#include "engine/EPSingleSite.h"
#include "rando/Generator.h"
#include "support/ArrayHandle.h"
#include "support/Handle.h"
#include "support/MatlabAlloc.h"
#include "support/SourceNames.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

// Base of the potentials of the form c * (tau/sigma) * g(tau * a / sigma)
// with a rate tau > 0 in units of the noise standard deviation. Derived
// classes give the shape g through compLogI0 and the constant c through
// logLeadConst.
//
// Joint moments: the cavity is Normal-inverse-Gamma, a | s ~ N(h, s rho)
// and x = zeta/s ~ Gamma(alpha, 1); the tilted distribution multiplies it
// by t(a | s)^frac, the potential at sigma = sqrt(s). The integral over a
// is compLogI0's closed form, the one over x an n-point generalised
// Gauss-Laguerre rule for the weight x^e exp(-x), e = alpha + frac/2 - 1.
// Rules are kept in a small cache keyed by their exponent; a cached rule
// of a nearby exponent e' is reused exactly, the factor x^(e - e') moving
// into the integrand. Without a rule order (numQuad 0, as constructed)
// joint moments are unsupported.
class EPGaussLaguerreSite : public EPSingleSite
{
public:
  // Not copyable: a copy would share the rule buffer (a handle) but keep a
  // map of its own, and its new rules would overwrite rules that the
  // original still lists.
  EPGaussLaguerreSite(const EPGaussLaguerreSite&) = delete;
  EPGaussLaguerreSite& operator=(const EPGaussLaguerreSite&) = delete;

  bool suppFractional() const override;
  bool suppJointMoments() const override;

  // Sets up the joint-moment quadrature: rules of order n (0: joint moments
  // unsupported), a cache of maxRules rules, reuse of a cached exponent
  // within ruleTol, evictions drawn on gen, traces to standard output when
  // verbose > 1, and with lowerRule the rule of the exponent lowered by 2
  // (x^2 then moves into the integrand and cancels the 1/x^2 of E[s^2],
  // on which a rule for x^e converges slowly when e is small; the
  // exponent must stay above 1). Empties the cache. n >= 0, maxRules >= 0
  // and ruleTol >= 0, else InvalidParameterException, nothing changed.
  void setJointQuadrature(int n, int maxRules, double ruleTol,
                          const Handle<Generator>& gen, int verbose,
                          bool lowerRule);

  // Returns log M0, M0 the tilted normaliser, and h', rho', alpha', zeta'
  // of the Normal-inverse-Gamma distribution matching the tilted E[s],
  // E[s^2], E[a/s] and E[(a - h')^2/s]; with grad, compAddVec's
  // derivative. rho, alpha, zeta > 0 and frac in (0, 1], else
  // InvalidParameterException (a NaN passes); then WrongStatusException
  // while there is no rule order; NumericalException "Variance must be
  // positive" when the rule gives E[s]^2 >= E[s^2] (or NaN), with no
  // output written.
  double compJointMoments(double h, double rho, double alpha, double zeta,
                          double& hp, double& rhop, double& alphap,
                          double& zetap, double frac,
                          StVector* grad) const override;
  // The tilted E[s]; the checks of compJointMoments.
  double compMeanSigsq(double h, double rho, double alpha, double zeta,
                       double frac) const override;

  // Finds or computes the rule for the weight x^e exp(-x): eUsed := the
  // exponent of the rule to use, slot := its slot. While the cache is not
  // full only the exact exponent is reused; a new rule goes to the
  // smallest slot no entry uses. A full cache offers its nearest exponent
  // (a tie to the larger one), reused within ruleTol; otherwise the entry
  // at a random position (one draw on the generator) is evicted and its
  // slot takes the new rule. A failing rule computation leaves no entry
  // for e.
  void updateWgtsAbsc(double e, double& eUsed, int& slot) const;
  // The cache's entries (exponent, slot) in increasing exponent.
  std::vector<std::pair<double, int>> cachedRules() const;

  // log E[g(y)] for y ~ N(mean, var). If d1 is given, *d1 := the
  // derivative with respect to mean and *d2 (then required) := minus the
  // second derivative.
  virtual double compLogI0(double mean, double var, double* d1,
                           double* d2) const = 0;
  // log c, the potential's constant at unit rate and unit sigma.
  virtual double logLeadConst() const = 0;
  // Derivative of the joint log normaliser with respect to the potential's
  // parameter, from the quadrature terms of compJointMoments: the ell_i,
  // log x_i, log-weights lambda_i, abscissas x_i and derivatives of
  // compLogI0 d1_i, d2_i at the rule's nodes. None here.
  virtual void compAddVec(StVector& grad, double h, double rho, double alpha,
                          double zeta, double hp, double rhop, double alphap,
                          double zetap, double frac, double logM0, double w,
                          double delta, const double* ell, const double* lx,
                          const double* lambda, const double* x,
                          const double* d1, const double* d2) const;

protected:
  // tau > 0, else InvalidParameterException (a NaN passes).
  explicit EPGaussLaguerreSite(double tau);

  // The rate; it never changes.
  const double tau;

  // The rule order n.
  int quadOrder() const { return numQuad; }
  // One trace line "label value" on standard output when verbose > 1.
  void trace(const char* label, double v) const;
  void trace(const char* label1, double v1, const char* label2,
             double v2) const;

private:
  // The per-call quantities of the quadrature over x.
  struct JointQuad
  {
    // The rate frac*tau and the weights' log constant w; delta = e - eUsed.
    double r, w, delta;
    double logZeta;
    // Under the cavity, the potential's argument r a / sigma at node x has
    // mean sqrt(x) D and variance B.
    double B, D;
    // The rule: log-weights and abscissas.
    const double* lambda;
    const double* x;
  };

  // The common start of the joint-moment routines: argument checks and
  // rule order (failures at the two given sites), the rule and the
  // constants of the sums.
  JointQuad setUpQuad(double h, double rho, double alpha, double zeta,
                      double frac, const ThrowSite& argsSite,
                      const ThrowSite& orderSite) const;
  // Fills the work blocks ell, lx and S (and d1, d2 with derivs) at the
  // nodes and returns log M0 = logsumexp S.
  double sumNodes(const JointQuad& q, bool derivs) const;
  // S_i := shift - lx_i + S_i, the next moment in s, and returns
  // logsumexp S.
  double nextMoment(double shift) const;
  // Whether an entry of the cache uses the slot.
  bool slotInUse(int slot) const;

  // The rule cache and its settings, read only by the joint-moment
  // quadrature.
  typedef std::map<double, int, std::less<double>,
                   MatlabAlloc<std::pair<const double, int>>>
    RuleMap;

  // Order n of the rules.
  int numQuad;
  // Exponent of a cached rule -> its slot.
  mutable RuleMap ruleMap;
  // Slot k: n log-weights from 2kn, then n abscissas.
  mutable ArrayHandle<double> ruleBuff;
  // Capacity of the cache in slots.
  int maxRules;
  // How far a cached exponent may lie from the wanted one and be reused.
  double ruleTol;
  // Picks the entry to evict from a full cache.
  Handle<Generator> ranGen;
  // Scratch of the quadrature sums, at least 5n values.
  mutable ArrayHandle<double> workBuff;
  // The quadrature traces when above 1.
  int verbose;
  // Use the rule of the exponent lowered by 2.
  bool lowerRule;
};

#endif
