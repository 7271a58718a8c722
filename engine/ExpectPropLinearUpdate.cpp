// The single-site update of ExpectPropLinear: marginal, cavity, new site
// and the rank-one change of L and gamma.

#include "engine/ExpectPropLinear.h"

#include "engine/ExpectPropLinearInternal.h"
#include "engine/EPSingleLaplaceManager.h"
#include "matrix/MatStrct.h"
#include "support/PrintToStdout.h"
#include "support/Range.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace epl;

namespace {

// Relative change, turning into an absolute one (scaled by 1000) near 0.
double relChange(double now, double before)
{
  return std::fabs(now - before) /
         std::max(std::fabs(now), std::max(std::fabs(before), 0.001));
}

// Whether a precision change pi -> pn passes the threshold. T receives the
// change in the form's measure: pn - pi (non-degenerate); 1 - pn/pi or
// pi/pn - 1 (degenerate), i.e. 1/pn - 1/pi times pn or pi. T > 0 means a
// rank-one update of the factor, T < 0 a downdate, in both forms. An equal
// value passes.
bool passesThreshold(bool degen, double pi, double pn, double piThres,
                     double& T)
{
  if (!degen) {
    T = pn - pi;
    return !(std::fabs(T) < piThres);
  }
  if (pi > pn) {
    T = 1.0 - pn / pi;
    return !(std::fabs(T) < piThres * pn);
  }
  T = pi / pn - 1.0;
  return !(std::fabs(T) < piThres * pi);
}

// A failed numerical step of a site update, raised before anything changes.
void requireFinite(double x)
{
  if (!std::isfinite(x))
    throw NumericalException("Site update: non-finite value",
                             CORVASH_HERE(src));
}

} // namespace

namespace {

// Callers rely on the lines of these failures.
constexpr ThrowSite siteUpdSizes{SrcName::ExpectPropLinear, 141};
constexpr ThrowSite siteUpdIndex{SrcName::ExpectPropLinear, 142};
constexpr ThrowSite siteUpdThres{SrcName::ExpectPropLinear, 143};
constexpr ThrowSite siteUpdFrac{SrcName::ExpectPropLinear, 145};
constexpr ThrowSite siteUpdFracSupport{SrcName::ExpectPropLinear, 147};
constexpr ThrowSite siteUpdMeth{SrcName::ExpectPropLinear, 149};
constexpr ThrowSite siteUpdFracMeth{SrcName::ExpectPropLinear, 151};
constexpr ThrowSite siteUpdLaplace{SrcName::ExpectPropLinear, 156};
constexpr ThrowSite siteUpdLinear{SrcName::ExpectPropLinear, 170};
constexpr ThrowSite siteUpdDndDegen{SrcName::ExpectPropLinear, 334};
constexpr ThrowSite siteUpdDnd{SrcName::ExpectPropLinear, 375};

} // namespace

// ------------------------------------ marginal, cavity and rank-one change

void ExpectPropLinear::sizeWorkVectors(int n)
{
  for (StVector* v : {&*wkVec1, &wkVec2, &wkVec3})
    if (v->n != n)
      v->zeros(n);
}

void ExpectPropLinear::compMarginal(int i, double pi, double b, SiteWork& wk,
                                    Marginal& mg) const
{
  mg.xu = prior->getBVec()[i];
  if (!isDegenerate()) {
    // v = L^-1 e_i: m0 = v'gamma, w0 = v'v. v has i leading zeros and its
    // rest solves the trailing block, L(i:, i:) v(i:) = e_1: a third of the
    // triangle on average over a sweep instead of all of it.
    const int n = prior->cols();
    wk.v.zeros(n);
    wk.v[i] = 1.0;
    const Range tail(i, n - 1, 1);
    StMatrix trail;
    trail.reassign(factL, tail, tail);
    trail.setStrctPatt(MatStrct::lower);
    StVector vTail, gTail;
    vTail.reassign(wk.v, tail);
    gTail.reassign(gamma, tail);
    trail.backsubst(vTail, false);
    mg.w0 = vTail.inner(vTail);
    mg.m0 = vTail.inner(gTail);
    mg.J = mg.g = 0.0;
  } else {
    // v = L^-1 x_i; Woodbury: m0 = (c_i - v'gamma)/pi, w0 = (1 - v'v/pi)/pi
    prior->getCol(i, wk.v);
    factL.backsubst(wk.v, false);
    mg.J = wk.v.inner(wk.v);
    mg.g = wk.v.inner(gamma);
    mg.m0 = (mg.xu + b - mg.g) / pi;
    mg.w0 = (1.0 - mg.J / pi) / pi;
  }
  if (verbosity > 1)
    mycout << "marg: mean=" << mg.m0 << ",rho=" << mg.w0 << "\n";
}

bool ExpectPropLinear::compCavity(int i, double pi, double b, double frac,
                                  const Marginal& mg, Cavity& cav) const
{
  if (!isDegenerate()) {
    const double k = 1.0 - frac * pi * mg.w0;
    if (k <= 0.0) {
      mycout << "i=" << i << ": Cavity variance not positive!\n";
      mycout << "temp=" << k << ",frac=" << frac << ",pi=" << pi
             << ",rho=" << mg.w0 << "\n";
      return false;
    }
    cav.mu = (mg.m0 - frac * mg.w0 * b) / k;
    cav.rho = mg.w0 / k;
    if (verbosity > 1)
      mycout << "cav:  mean=" << cav.mu << ",rho=" << cav.rho << "\n";
    return true;
  }
  // The same cavity, written without the cancellation in 1 - pi*w0.
  if (frac == 1.0) {
    cav.rho = 1.0 / mg.J - 1.0 / pi;
    cav.mu = (mg.xu - mg.g) / mg.J + b / pi;
  } else {
    const double k = 1.0 - frac * (1.0 - mg.J / pi);
    cav.rho = ((1.0 - mg.J / pi) / pi) / k;
    cav.mu = ((mg.xu - mg.g) / k + b) / pi;
  }
  if (verbosity > 1)
    mycout << "cav:  mean=" << cav.mu << ",rho=" << cav.rho << "\n";
  if (cav.rho <= 0.0) {
    mycout << "i=" << i << ": Cavity variance not positive!\n";
    return false;
  }
  return true;
}

void ExpectPropLinear::changeRankOne(int i, double pi, double b, double pn,
                                     double bn, double T, const Marginal& mg,
                                     SiteWork& wk)
{
  // gamma rides along as the dependent Z' = L^-1 B (one row), z = (y).
  double y = 0.0;
  StVector z;
  z.reassign(&y, 1, RangeFull::defR, nullptr, false);
  StMatrix Z;
  Z.reassign(gamma, false);
  const bool degen = isDegenerate();
  const bool up = T > 0.0;
  const double r = std::sqrt(std::fabs(T));
  if (!degen) {
    // A += (pn - pi) e_i e_i', c += (bn - b) e_i
    if (up) {
      wk.v.zeros(prior->cols());
      wk.v[i] = r;
      y = (bn - b) / r;
    } else {
      wk.v.prod(r); // v = L^-1 e_i, already solved
      y = (b - bn) / r;
    }
  } else {
    // I + X diag(1/pi) X' gains (1/pn - 1/pi) x_i x_i', and the term
    // x_i (xu_i + b)/pi of X diag(1/pi) c becomes x_i (xu_i + bn)/pn. For
    // bn = b, b T / r is taken as b r, without the rounding of T / r.
    if (up) {
      // 1/pn - 1/pi = T/pn
      const double sp = std::sqrt(pn);
      prior->getCol(i, wk.v);
      wk.v.prod(r / sp);
      y = bn == b ? r * (mg.xu + b) / sp
                  : ((bn - b * pn / pi) / r + mg.xu * r) / sp;
    } else {
      // 1/pi - 1/pn = -T/pi; v = L^-1 x_i, already solved
      const double sp = std::sqrt(pi);
      wk.v.prod(r / sp);
      y = bn == b ? r * (mg.xu + b) / sp
                  : ((b - bn * pi / pn) / r + mg.xu * r) / sp;
    }
  }
  requireFinite(y);
  const double bound = checkRankOneBound(up, wk.v, y);
  if (up) {
    factL.cholUpdRk1(wk.v, wk.c, wk.s, wk.v, &Z, &z);
  } else if (factL.cholDndRk1(wk.v, wk.c, wk.s, wkIndex, wk.v, true, &Z, &z) !=
             0) {
    CORVASH_THROW_AT(NumericalException, nullptr,
                     degen ? siteUpdDndDegen : siteUpdDnd);
  }
  rowBound = bound;
}

double ExpectPropLinear::checkRankOneBound(bool up, const StVector& x,
                                           double y) const
{
  // An update adds x_k^2 to the squared norm of row k of L; a downdate
  // takes it away and keeps every value within the old row norms, and the
  // downdate itself refuses dependents that would overflow.
  const double bound = up ? std::hypot(rowBound, maxAbs(x)) : rowBound;
  if (!(bound <= rowNormLimit))
    throw NumericalException("Site update: factor would overflow",
                             CORVASH_HERE(src));
  // The update's rotations keep the norm of [gamma, y].
  const double d1 = std::sqrt(static_cast<double>(gamma.n + 1));
  if (up && !(d1 * std::max(maxAbs(gamma), std::fabs(y)) <= valueLimit))
    throw NumericalException("Site update: gamma would overflow",
                             CORVASH_HERE(src));
  return bound;
}

// ----------------------------------------------------------- site update

double ExpectPropLinear::checkUpdateArgs(int i, double piThres, double frac,
                                         int meth) const
{
  checkConsistency(siteUpdSizes);
  if (i < 0 || i >= prior->cols())
    CORVASH_THROW_AT(OutOfRangeException, nullptr, siteUpdIndex);
  if (piThres <= 0.0)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteUpdThres);
  if (frac <= 0.0 || frac > 1.0)
    CORVASH_THROW_AT(InvalidParameterException, "frac", siteUpdFrac);
  if (frac != 1.0 && !sites->suppFractional(i))
    CORVASH_THROW_AT(InvalidParameterException,
                     "LH factor does not support fractional updates",
                     siteUpdFracSupport);
  if (meth < 0 || meth > 3)
    CORVASH_THROW_AT(InvalidParameterException, nullptr, siteUpdMeth);
  if (frac != 1.0 && meth >= 2)
    CORVASH_THROW_AT(NotImplemException, nullptr, siteUpdFracMeth);
  if (meth < 2)
    return 0.0;
  const auto* lap =
    dynamic_cast<const EPSingleLaplaceManager*>(sites.operator->());
  if (lap == nullptr)
    CORVASH_THROW_AT(WrongStatusException, "Need Laplace sites!",
                     siteUpdLaplace);
  return lap->tau;
}

ExpectPropLinear::NewSite
ExpectPropLinear::compTiltedSite(int i, double pi, double b, double frac,
                                 int meth, const Marginal& mg,
                                 const Cavity& cav) const
{
  const double sigsq = prior->getSigSq();
  const EPTiltedMoments tm =
    sites->compTiltedMoments(i, sigsq, cav.mu, cav.rho, frac);
  requireFinite(tm.alpha);
  requireFinite(tm.nu);
  requireFinite(tm.mean);
  requireFinite(tm.var);
  NewSite ns{0.0, 0.0, tm.mean, tm.var};
  if (meth == 0) {
    if (verbosity > 1)
      mycout << "beta=" << tm.alpha << ",nu=" << tm.nu << "\n";
    if (!(tm.var > 0.0))
      throw NumericalException("Site update: tilted variance not positive",
                               CORVASH_HERE(src));
    // The new site is the tilted distribution's natural parameters less
    // the cavity's. Formed from the tilted moments themselves, not from
    // d = 1 - rho nu sigma^2 = var/rho: where the cavity is far wider than
    // the tilted distribution (a vague coefficient) d is all rounding, and
    // beta + nu mu cancels to the same degree.
    ns.pn = (1.0 - frac) * pi + sigsq * tm.nu * (cav.rho / tm.var);
    ns.bn = (1.0 - frac) * b + (tm.mean / tm.var - cav.mu / cav.rho);
  } else {
    // t is the positive root of E t^2 - rho t - mu^2/sigma^2 = 0, with E
    // the tilted second moment over sigma^2.
    const double e2 = ns.m1 * ns.m1 / sigsq + ns.w1;
    const double disc = cav.rho * cav.rho + 4.0 * cav.mu * cav.mu * e2 / sigsq;
    const double t = (std::sqrt(disc) + cav.rho) * 0.5 / e2;
    ns.m1 = cav.mu / t;
    ns.w1 = cav.rho / t;
    ns.pn = (t - 1.0) / mg.w0 / frac;
  }
  return ns;
}

ExpectPropLinear::NewSite
ExpectPropLinear::compClosedFormSite(int meth, double tau,
                                     const Marginal& mg) const
{
  // s: the current second moment of a_i over sigma^2.
  const double s = mg.m0 * mg.m0 / prior->getSigSq() + mg.w0;
  const double pn = meth == 2
                      ? (std::sqrt(4.0 * s * tau * tau + 9.0) - 3.0) * 0.5 / s
                      : tau / std::sqrt(s);
  return NewSite{pn, 0.0, 0.0, 0.0};
}

double ExpectPropLinear::compChange(double pi, double b, const NewSite& ns,
                                    bool fromRankOne, const Marginal& mg) const
{
  double m1 = ns.m1;
  double w1 = ns.w1;
  if (fromRankOne) {
    // The marginal after the rank-one change (Sherman-Morrison).
    const double e = (ns.pn - pi) * mg.w0 + 1.0;
    m1 = ((ns.bn - b) * mg.w0 + mg.m0) / e;
    w1 = mg.w0 / e;
  }
  const double sigsq = prior->getSigSq();
  const double r1 = relChange(m1, mg.m0);
  const double r2 = relChange(std::sqrt(sigsq * w1), std::sqrt(sigsq * mg.w0));
  // Each on its own: std::max would pass over a NaN second argument.
  requireFinite(r1);
  requireFinite(r2);
  return std::max(r1, r2);
}

bool ExpectPropLinear::updateSite(int i, double piThres, double frac,
                                  double* delta, int meth)
{
  const double tau = checkUpdateArgs(i, piThres, frac, meth);
  if (!reprValid)
    refresh();
  const int m = prior->rows();
  const int n = prior->cols();
  const double pi = sites->getSitePi()[i];
  const double b = sites->getSiteB()[i];
  // Methods 1 to 3 presuppose sites without a linear part.
  if (meth != 0 && !(b == 0.0))
    CORVASH_THROW_AT(InternalException, nullptr, siteUpdLinear);
  if (verbosity > 1)
    mycout << "i=" << i << ": pi=" << pi << ",b=" << b << "\n";

  // The degenerate form works at order M, on the leading parts of the work
  // vectors; the non-degenerate one on the whole of them.
  const bool degen = isDegenerate();
  StVector vPart, cPart, sPart;
  if (degen) {
    sizeWorkVectors(n);
    const Range lead(0, m - 1, 1);
    vPart.reassign(*wkVec1, lead);
    cPart.reassign(wkVec2, lead);
    sPart.reassign(wkVec3, lead);
  }
  SiteWork wk{degen ? vPart : *wkVec1, degen ? cPart : wkVec2,
              degen ? sPart : wkVec3};

  Marginal mg;
  compMarginal(i, pi, b, wk, mg);
  Cavity cav{0.0, 0.0};
  if (meth <= 1 && !compCavity(i, pi, b, frac, mg, cav)) {
    if (delta != nullptr)
      *delta = 0.0;
    return false;
  }
  NewSite ns = meth <= 1 ? compTiltedSite(i, pi, b, frac, meth, mg, cav)
                         : compClosedFormSite(meth, tau, mg);
  requireFinite(ns.pn);
  requireFinite(ns.bn);
  if (verbosity > 1) {
    mycout << "pinew=" << ns.pn << ",bnew=" << ns.bn << "\n";
    if (meth <= 1)
      mycout << "tilt: mean=" << ns.m1 << ",rho=" << ns.w1 << "\n";
  }

  // pi >= 1e-8 except where X'X can be positive definite.
  const double floor = (degen || n >= m) ? minSitePi : 0.0;
  const bool clamped = ns.pn < floor;
  if (clamped) {
    ns.pn = floor;
    if (verbosity > 0)
      mycout << "i=" << i << ": pinew fix to " << floor << "\n";
  }
  double T = 0.0;
  if (!passesThreshold(degen, pi, ns.pn, piThres, T)) {
    if (delta != nullptr)
      *delta = 0.0;
    return false;
  }

  // Everything that can fail comes before L, gamma and the site change.
  const double change =
    delta != nullptr ? compChange(pi, b, ns, clamped || meth >= 2, mg) : 0.0;
  changeRankOne(i, pi, b, ns.pn, ns.bn, T, mg, wk);
  if (delta != nullptr)
    *delta = change;
  sites->setSitePi(i, ns.pn);
  if (meth == 0)
    sites->setSiteB(i, ns.bn);
  return true;
}
