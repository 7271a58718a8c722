#include "engine/EPGaussLaguerreSite.h"

#include "matrix/FastUtils.h"
#include "matrix/StVector.h"
#include "quad/GaussQuad.h"
#include "rando/Random.h"
#include "specfun/Specfun.h"
#include "support/StandardException.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <iterator>

namespace {

// Blocks of n values in the work buffer.
enum WorkBlock { blockEll, blockLx, blockSum, blockD1, blockD2, numBlocks };

} // namespace

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteTau{SrcName::EPGaussLaguerreSite, 100};
constexpr ThrowSite siteAddVec{SrcName::EPGaussLaguerreSite, 223};
constexpr ThrowSite siteJointArgs{SrcName::EPGaussLaguerreSite, 252};
constexpr ThrowSite siteJointOrder{SrcName::EPGaussLaguerreSite, 254};
constexpr ThrowSite siteVariance{SrcName::EPGaussLaguerreSite, 321};
constexpr ThrowSite siteMeanArgs{SrcName::EPGaussLaguerreSite, 379};
constexpr ThrowSite siteMeanOrder{SrcName::EPGaussLaguerreSite, 381};

} // namespace

EPGaussLaguerreSite::EPGaussLaguerreSite(double tau)
  : tau(tau), numQuad(0), maxRules(0), ruleTol(0.0), verbose(0),
    lowerRule(false)
{
  if (tau <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteTau);
}

bool EPGaussLaguerreSite::suppFractional() const
{
  return true;
}

bool EPGaussLaguerreSite::suppJointMoments() const
{
  return numQuad > 0;
}

void EPGaussLaguerreSite::setJointQuadrature(int n, int maxRules,
                                             double ruleTol,
                                             const Handle<Generator>& gen,
                                             int verbose, bool lowerRule)
{
  // Both buffers are addressed by int.
  const bool fits = n >= 0 && maxRules >= 0 &&
                    (n == 0 || maxRules <= INT_MAX / 2 / n) &&
                    n <= INT_MAX / numBlocks;
  if (!fits || !(ruleTol >= 0.0))
    throw InvalidParameterException(nullptr, CORVASH_HERE(
                                               SrcName::EPGaussLaguerreSite));
  // Allocated before anything changes, so that a failure leaves the old
  // set-up whole.
  const ArrayHandle<double> rules(maxRules * 2 * n);
  const ArrayHandle<double> work(numBlocks * n);
  ruleBuff = rules;
  workBuff = work;
  ruleMap.clear();
  numQuad = n;
  this->maxRules = maxRules;
  this->ruleTol = ruleTol;
  ranGen = gen;
  this->verbose = verbose;
  this->lowerRule = lowerRule;
}

std::vector<std::pair<double, int>> EPGaussLaguerreSite::cachedRules() const
{
  return std::vector<std::pair<double, int>>(ruleMap.begin(), ruleMap.end());
}

bool EPGaussLaguerreSite::slotInUse(int slot) const
{
  for (const auto& entry : ruleMap)
    if (entry.second == slot)
      return true;
  return false;
}

void EPGaussLaguerreSite::updateWgtsAbsc(double e, double& eUsed,
                                         int& slot) const
{
  const int count = static_cast<int>(ruleMap.size());
  if (count < maxRules) {
    // Exact reuse only. The map's ordering cannot look up a NaN, which
    // matches nothing.
    const RuleMap::const_iterator it = ruleMap.find(e);
    if (it != ruleMap.end() && it->first == e) {
      eUsed = e;
      slot = it->second;
      return;
    }
    // The smallest slot no entry uses: after an eviction whose rule failed
    // that is the evicted slot, not the entry count.
    // The cache is small; this search runs only before a rule is computed.
    slot = 0;
    while (slotInUse(slot))
      ++slot;
  } else {
    if (!ruleMap.empty()) {
      // The nearest cached exponent: the first one >= e (the last one when
      // there is none, or for a NaN), or its predecessor when strictly
      // closer, so that a tie goes to the larger exponent.
      RuleMap::const_iterator cand =
        std::isnan(e) ? ruleMap.end() : ruleMap.lower_bound(e);
      if (cand == ruleMap.end())
        --cand;
      if (cand != ruleMap.begin() && !(cand->first == e)) {
        const RuleMap::const_iterator before = std::prev(cand);
        if (std::fabs(before->first - e) < std::fabs(cand->first - e))
          cand = before;
      }
      eUsed = cand->first;
      slot = cand->second;
      // Reuse, also for a NaN distance: the caller's factor x^delta is
      // then NaN and so are its sums.
      if (!(std::fabs(eUsed - e) > ruleTol))
        return;
    }
    // Evict the entry at a random position; a cache of capacity 0 fails
    // here with "Invalid range".
    const int j = Random::devIndex(maxRules - 1, ranGen.p());
    const RuleMap::iterator victim = std::next(ruleMap.begin(), j);
    slot = victim->second;
    ruleMap.erase(victim);
  }
  double* rule =
    ruleBuff.rep + 2 * static_cast<std::ptrdiff_t>(slot) * numQuad;
  GaussQuad::gaussLaguerre(numQuad, e, rule, rule + numQuad, workBuff.rep);
  ruleMap[e] = slot;
  eUsed = e;
}

EPGaussLaguerreSite::JointQuad
EPGaussLaguerreSite::setUpQuad(double h, double rho, double alpha, double zeta,
                               double frac, const ThrowSite& argsSite,
                               const ThrowSite& orderSite) const
{
  // A NaN passes.
  if (rho <= 0.0 || alpha <= 0.0 || zeta <= 0.0 || frac <= 0.0 || frac > 1.0)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, argsSite);
  if (numQuad == 0)
    CORVASH_THROW_AT(WrongStatusException, "Joint moments not supported",
                     orderSite);

  JointQuad q;
  q.r = frac * tau;
  const double e = alpha + frac * 0.5 - 1.0;
  const double requested = lowerRule ? e - 2.0 : e;
  double eUsed = 0.0;
  int slot = 0;
  updateWgtsAbsc(requested, eUsed, slot);
  q.lambda = ruleBuff.rep + 2 * static_cast<std::ptrdiff_t>(slot) * numQuad;
  q.x = q.lambda + numQuad;
  // x^e = x^eUsed x^delta: the rule of eUsed integrates the same function.
  q.delta = requested - eUsed;
  if (lowerRule)
    q.delta += 2.0;
  q.logZeta = std::log(zeta);
  q.w = (logLeadConst() + std::log(tau)) * frac - frac * 0.5 * q.logZeta -
        Specfun::logGamma(alpha);
  q.B = q.r * q.r * rho;
  q.D = q.r * h / std::sqrt(zeta);
  return q;
}

double EPGaussLaguerreSite::sumNodes(const JointQuad& q, bool derivs) const
{
  const int n = numQuad;
  double* ell = workBuff.rep + blockEll * n;
  double* lx = workBuff.rep + blockLx * n;
  double* sum = workBuff.rep + blockSum * n;
  double* d1 = workBuff.rep + blockD1 * n;
  double* d2 = workBuff.rep + blockD2 * n;
  for (int i = 0; i < n; ++i) {
    ell[i] = compLogI0(std::sqrt(q.x[i]) * q.D, q.B, derivs ? d1 + i : nullptr,
                       derivs ? d2 + i : nullptr) +
             q.lambda[i];
    lx[i] = std::log(q.x[i]);
    sum[i] = q.delta * lx[i] + (ell[i] + q.w);
  }
  return FastUtils::logsumexp(sum, n, 1, nullptr);
}

double EPGaussLaguerreSite::nextMoment(double shift) const
{
  const int n = numQuad;
  const double* lx = workBuff.rep + blockLx * n;
  double* sum = workBuff.rep + blockSum * n;
  for (int i = 0; i < n; ++i)
    sum[i] = shift - lx[i] + sum[i];
  return FastUtils::logsumexp(sum, n, 1, nullptr);
}

void EPGaussLaguerreSite::trace(const char* label, double v) const
{
  if (verbose > 1)
    std::cout << label << v << std::endl;
}

void EPGaussLaguerreSite::trace(const char* label1, double v1,
                                const char* label2, double v2) const
{
  if (verbose > 1)
    std::cout << label1 << v1 << label2 << v2 << std::endl;
}

double EPGaussLaguerreSite::compJointMoments(double h, double rho,
                                             double alpha, double zeta,
                                             double& hp, double& rhop,
                                             double& alphap, double& zetap,
                                             double frac, StVector* grad) const
{
  const JointQuad q =
    setUpQuad(h, rho, alpha, zeta, frac, siteJointArgs, siteJointOrder);
  const int n = numQuad;
  const double* ell = workBuff.rep + blockEll * n;
  const double* lx = workBuff.rep + blockLx * n;
  const double* d1 = workBuff.rep + blockD1 * n;
  const double* d2 = workBuff.rep + blockD2 * n;

  // log M0, then the tilted E[s] and E[s^2] (each step multiplies the
  // summands by s_i = zeta/x_i).
  const double logM0 = sumNodes(q, true);
  trace("compJointMoments: log M_0=", logM0);
  const double w = q.w - logM0;
  const double logM1 = nextMoment(q.logZeta - logM0);
  const double m1 = std::exp(logM1);
  trace("compJointMoments: M_1=", m1);
  const double logM2 = nextMoment(q.logZeta);
  trace("compJointMoments: M_2=", std::exp(logM2));

  // Inverse-Gamma shape and scale with mean M1 and second moment M2; they
  // need M1^2 < M2 (a NaN fails as well).
  const double logJ = 2.0 * logM1 - logM2;
  if (!(logJ < 0.0))
    CORVASH_THROW_AT(NumericalException, "Variance must be positive",
                     siteVariance);
  const double j = std::exp(logJ);
  alphap = 1.0 / (1.0 - j) + 1.0;
  zetap = std::exp(logM1 - std::log1p(-j));
  trace("compJointMoments: alphap=", alphap, ",zetap=", zetap);

  // E[1/s], E[a/s] and E[a^2/s] from the conditional moments of a given
  // s_i, whose tilting compLogI0's derivatives describe.
  const double bp = q.r * rho * std::sqrt(zeta);
  const double v = rho * zeta;
  double invS = 0.0, m3 = 0.0, m4 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double li =
      std::exp(w + ell[i] + (q.delta + 1.0) * lx[i] - q.logZeta);
    invS += li;
    const double ni = bp / std::sqrt(q.x[i]);
    const double oi = ni * d1[i] + h;
    m3 += oi * li;
    m4 += (oi * oi + v / q.x[i] - ni * ni * d2[i]) * li;
  }
  hp = m3 * zetap / alphap;
  trace("compJointMoments: M_3=", m3, ",hp=", hp);
  rhop = hp * (invS * hp - 2.0 * m3) + m4;
  trace("compJointMoments: M_4=", m4, ",rhop=", rhop);

  if (grad != nullptr)
    compAddVec(*grad, h, rho, alpha, zeta, hp, rhop, alphap, zetap, frac,
               logM0, w, q.delta, ell, lx, q.lambda, q.x, d1, d2);
  return logM0;
}

double EPGaussLaguerreSite::compMeanSigsq(double h, double rho, double alpha,
                                          double zeta, double frac) const
{
  const JointQuad q =
    setUpQuad(h, rho, alpha, zeta, frac, siteMeanArgs, siteMeanOrder);
  const double logM0 = sumNodes(q, false);
  trace("compMeanSigsq: log M_0=", logM0);
  const double m1 = std::exp(nextMoment(q.logZeta - logM0));
  trace("compMeanSigsq: M_1=", m1);
  return m1;
}

void EPGaussLaguerreSite::compAddVec(StVector&, double, double, double, double,
                                     double, double, double, double, double,
                                     double, double, double, const double*,
                                     const double*, const double*,
                                     const double*, const double*,
                                     const double*) const
{
  CORVASH_THROW_AT(NotImplemException, nullptr, siteAddVec);
}
