#ifndef CORVASH_ENGINE_EPGAUSSLAGUERRESITE_H
#define CORVASH_ENGINE_EPGAUSSLAGUERRESITE_H

#include "engine/EPSingleSite.h"
#include "rando/Generator.h"
#include "support/ArrayHandle.h"
#include "support/Handle.h"
#include "support/MatlabAlloc.h"

#include <functional>
#include <map>
#include <utility>

// Base of the potentials of the form c * (tau/sigma) * g(tau * a / sigma)
// with a rate tau > 0 in units of the noise standard deviation. Derived
// classes give the shape g through compLogI0 and the constant c through
// logLeadConst.
//
// The joint moments over a and an uncertain sigma^2 integrate over sigma^2
// with generalised Gauss-Laguerre rules of order numQuad, kept in a small
// cache keyed by the rule's exponent. Without a rule order (numQuad 0, as
// constructed) joint moments are unsupported.
class EPGaussLaguerreSite : public EPSingleSite
{
public:
  bool suppFractional() const override;
  bool suppJointMoments() const override;

  // The argument checks, then WrongStatusException while there is no rule
  // order.
  double compJointMoments(double h, double rho, double alpha, double zeta,
                          double& hp, double& rhop, double& alphap,
                          double& zetap, double frac,
                          StVector* grad) const override;
  double compMeanSigsq(double h, double rho, double alpha, double zeta,
                       double frac) const override;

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

private:
  // The rule cache and its settings, read only by the joint-moment
  // quadrature; nothing sets a rule order yet.
  typedef std::map<double, int, std::less<double>,
                   MatlabAlloc<std::pair<const double, int> > >
    RuleMap;

  // Order n of the rules.
  int numQuad;
  // Exponent of a cached rule -> its slot.
  mutable RuleMap ruleMap;
  // Slot k: n log-weights from 2kn, then n abscissas.
  mutable ArrayHandle<double> ruleBuff;
  // Capacity of the cache in slots.
  [[maybe_unused]] int maxRules;
  // How far a cached exponent may lie from the wanted one and be reused.
  [[maybe_unused]] double ruleTol;
  // Picks the entry to evict from a full cache.
  Handle<Generator> ranGen;
  // Scratch of the quadrature sums, at least 5n values.
  mutable ArrayHandle<double> workBuff;
  // The quadrature traces when above 1.
  [[maybe_unused]] int verbose;
  // Use the rule of the exponent lowered by 2.
  [[maybe_unused]] bool lowerRule;
};

#endif
