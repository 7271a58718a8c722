#ifndef CORVASH_TESTS_SUPPORT_CALLERARRAYS_H
#define CORVASH_TESTS_SUPPORT_CALLERARRAYS_H

// The command's arrangement of one call, for tests and benchmarks: X, u,
// the site vectors, L, gamma and the work vectors are the caller's arrays,
// viewed in place; the engine works on them with Laplace sites, and L and
// gamma are rebuilt from the sites once.

#include "engine/EPSingleLaplaceManager.h"
#include "engine/ExpectPropLinear.h"
#include "engine/MaskEPPrior.h"
#include "matrix/MatStrct.h"
#include "support/Handle.h"
#include "support/Range.h"

#include <cstddef>
#include <memory>
#include <vector>

class CallerArrays
{
public:
  using Vec = std::vector<double>;

  // x is M x N column-major; every site starts at precision initPi and
  // linear parameter 0; the degenerate form (L of order M) when degen.
  CallerArrays(int m, int n, const Vec& x, const Vec& u, double sigsq,
               double tau, bool degen, double initPi)
    : m(m), n(n), d(degen ? m : n), xData(x), uData(u), bData(n, 0.0),
      piData(n, initPi), lData(std::size_t(d) * d), gData(d), wk1(n), wk2(n),
      wk3(n)
  {
    X.reassign(xData.data(), m, n, m, nullptr);
    U.reassign(uData.data(), m, RangeFull::defR, nullptr, false);
    b.reassign(bData.data(), n, RangeFull::defR, nullptr, false);
    pi.reassign(piData.data(), n, RangeFull::defR, nullptr, false);
    L.reassign(lData.data(), d, d, d, nullptr);
    L.strctPatt = MatStrct::lower;
    gam.reassign(gData.data(), d, RangeFull::defR, nullptr, false);
    w1.reassign(wk1.data(), n, RangeFull::defR, nullptr, false);
    w2.reassign(wk2.data(), n, RangeFull::defR, nullptr, false);
    w3.reassign(wk3.data(), n, RangeFull::defR, nullptr, false);
    Handle<EPPrior> prior(new MaskEPPrior(X, U, sigsq, false));
    Handle<EPSingleLaplaceManager> sites(
      new EPSingleLaplaceManager(b, pi, tau, false));
    Handle<StVector> w1H(&w1, false);
    eng = std::make_unique<ExpectPropLinear>(
      0.1, prior, Handle<EPSingleSiteManager>(sites), degen ? n : 0, 1,
      HandleZero<StMatrix>::zeroH, HandleZero<StMatrix>::zeroH,
      HandleZero<StMatrix>::zeroH, w1H);
    eng->provideBuffers(L, gam, w2, w3);
    eng->refresh();
  }

  // The views point into the arrays: neither copied nor moved.
  CallerArrays(const CallerArrays&) = delete;
  CallerArrays& operator=(const CallerArrays&) = delete;

  ExpectPropLinear& engine() { return *eng; }

  const int m, n, d;
  Vec xData, uData, bData, piData, lData, gData, wk1, wk2, wk3;

private:
  StMatrix X, L;
  StVector U, b, pi, gam, w1, w2, w3;
  std::unique_ptr<ExpectPropLinear> eng;
};

#endif
