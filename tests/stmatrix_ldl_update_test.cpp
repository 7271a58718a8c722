// The product-form rank-one update of A = L D L' (L unit lower triangular):
// L̃ D̃ L̃' = L D L' + α x x' reconstructed densely, the deferred completion
// of L, the dependents carried along in both directions, the positivity
// test, x in the memory of each output, the refusal of a non-finite x, and
// the entry checks.

#include "tests/support/StMatrixFixtures.h"

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/ArrayHandle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// The unit lower triangular matrix of a's strict lower part.
Dense unitLowerOf(const Dense& a)
{
  return triangularOf(a, lowNDg);
}

// L D L'
Dense ldl(const Dense& L, const Vals& d)
{
  return product(product(L, diagonal(d)), transposed(L));
}

// Solution of L y = b for unit lower L.
Dense unitLowerSolve(const Dense& L, const Dense& B)
{
  Dense X = B;
  // Forward substitution, one right-hand side (column k) at a time. Row i subtracts L(i, l) times
  // the already solved rows l < i, so i must ascend. There is no division because the diagonal
  // counts as 1, and neither the diagonal nor the upper triangle of L is read.
  for (int k = 0; k < B.n; ++k)
    for (int i = 0; i < L.m; ++i)
      for (int l = 0; l < i; ++l)
        X(i, k) -= L(i, l) * X(l, k);
  return X;
}

// L̄ = I + strict lower part of p β' (β has one element less than p).
Dense productFactor(const Vals& p, const Vals& beta)
{
  const int n = static_cast<int>(p.size());
  Dense f = diagonal(Vals(std::size_t(n), 1.0));
  // Row r takes p_r times β_0 to β_{r−1}. For n = 3 that fills (1,0) with p1 β0, (2,0) with p2 β0
  // and (2,1) with p2 β1, so p0 goes unused and β needs just two elements.
  for (int r = 1; r < n; ++r)
    for (int k = 0; k < r; ++k)
      f(r, k) = p[std::size_t(r)] * beta[std::size_t(k)];
  return f;
}

ArrayHandle<double> handleOf(const Vals& v)
{
  ArrayHandle<double> h(int(v.size()));
  for (int i = 0; i < h.size; ++i)
    h[i] = v[std::size_t(i)];
  return h;
}

// -------------------------------------------------------------- n = 1

TEST(LdlUpdate, OrderOneAddsAlphaPSquared)
{
  // With n = 1 the strict lower part is empty and L counts as 1, so D becomes 2 − 0.125 · 9 =
  // 0.875. These numbers are exact in binary, hence the plain equality. The NaN on the stored
  // diagonal must neither reach D nor be overwritten.
  StMatrix L;
  setTo(L, Dense(1, 1, kNaN), lower);
  StVector d, x;
  setTo(d, {2.0});
  setTo(x, {3.0});
  EXPECT_EQ(0, L.cholDecUpdateSpec(d, x, -0.125, false, true, nullptr, nullptr,
                                   nullptr));
  EXPECT_EQ(Vals{2.0 - 0.125 * 9.0}, elems(d));
  EXPECT_TRUE(std::isnan(L.get(0, 0)));
  EXPECT_EQ(lower, L.getStrctPatt());
}

// ------------------------------------------------------------- random

// L a block view whose stored diagonal and upper triangle are NaN (never
// read or written), entering with pattern upper; Z a first-kind dependent.
TEST(LdlUpdate, ReconstructsUpdatedProductAndDependent)
{
  std::mt19937 rng(41);
  for (int n : {1, 2, 5, 9})
    for (double alpha : {0.7, -0.3})
      for (bool solved : {false, true}) {
        SCOPED_TRACE("n=" + std::to_string(n) + " alpha=" +
                     std::to_string(alpha) + (solved ? " solved" : ""));
        const Dense Lv = randomDense(n, n, rng);
        const Dense Lu = unitLowerOf(Lv);
        const Vals dv = positiveDeviates(n, rng);
        Dense xv(n, 1, uniform(std::size_t(n), rng));
        // Halving x quarters α x x'. The positivity test is on and the call below must return 0,
        // also for α = −0.3, where the update takes away from the diagonal.
        for (double& e : xv.e)
          e *= 0.5;
        const Dense Rr = randomDense(n, 2, rng);
        MatOperand L(MatLayout::block, Lv, lowNDg);
        // The pattern is overwritten after the operand has been built from the strict lower part,
        // so the update must work on that part whatever pattern it meets, and leave the pattern as
        // it was.
        L.mat().strctPatt = upper;
        StVector d, x;
        setTo(d, dv);
        // In the solved case the caller passes p = L⁻¹x in place of x. The expected product below
        // is formed from xv in both cases, so the two entries must lead to the same factor.
        setTo(x, solved ? unitLowerSolve(Lu, xv).e : xv.e);
        StMatrix Z;
        // Z holds (L⁻¹R)', one column for each column of L. After the call it must be (L̃⁻¹R)' for
        // the same R, which is what the last comparison solves for with the new factor.
        setTo(Z, transposed(unitLowerSolve(Lu, Rr)));
        ASSERT_EQ(0, L.mat().cholDecUpdateSpec(d, x, alpha, solved, true,
                                               nullptr, nullptr, &Z));
        EXPECT_EQ(upper, L.mat().getStrctPatt());
        const Dense got = L.values();
        for (int j = 0; j < n; ++j)
          for (int i = 0; i <= j; ++i)
            EXPECT_TRUE(std::isnan(got(i, j))) << i << "," << j;
        EXPECT_TRUE(L.outsideIntact());
        const Dense Lt = unitLowerOf(got);
        const Dense want =
          combine(1.0, ldl(Lu, dv), alpha, product(xv, transposed(xv)));
        EXPECT_LT(relErr(ldl(Lt, elems(d)).e, want.e), 1e-12);
        EXPECT_LT(relErr(valuesOf(Z).e, transposed(unitLowerSolve(Lt, Rr)).e),
                  1e-12);
      }
}

// With betaVec the factor waits; completing it later gives the same L.
TEST(LdlUpdate, DeferredCompletionGivesTheSameFactor)
{
  std::mt19937 rng(7);
  const int n = 6;
  const Dense Lv = randomDense(n, n, rng);
  const Vals dv = positiveDeviates(n, rng);
  const Vals xv = uniform(n, rng);
  StMatrix now, later;
  setTo(now, Lv, lowNDg);
  setTo(later, Lv, lowNDg);
  StVector d1, d2, x, p, beta;
  setTo(d1, dv);
  setTo(d2, dv);
  setTo(x, xv);
  // Without pVec and betaVec the call finishes L itself. The next call gets both, so it updates D
  // at once but must leave L untouched, with p = L⁻¹x and β holding what the completion needs.
  ASSERT_EQ(0, now.cholDecUpdateSpec(d1, x, 0.9, false, false, nullptr,
                                     nullptr, nullptr));
  ASSERT_EQ(0, later.cholDecUpdateSpec(d2, x, 0.9, false, false, &p, &beta,
                                       nullptr));
  EXPECT_EQ(elems(d1), elems(d2));
  EXPECT_EQ(Lv.e, valuesOf(later).e);
  expectNear(elems(p), unitLowerSolve(unitLowerOf(Lv), column(xv)).e, 1e-14);
  // Completion works in place on the old L, so it needs the p and β of this same update. The check
  // that L is still unchanged has to come before it.
  later.cholDecUpdateSpecComplete(p.getFlatBuff(), beta.getFlatBuff());
  expectNear(valuesOf(later).e, valuesOf(now).e, 1e-15);
}

// x, used as p itself when solved, may be D's own memory shifted by one
// element, so that element j of x is D_{j−1}, written before x_j is read:
// the result is that of a private copy.
TEST(LdlUpdate, XSharingTheDiagonalsMemory)
{
  std::mt19937 rng(19);
  const int n = 5;
  const Dense Lv = randomDense(n, n, rng);
  const Vals all = positiveDeviates(n + 1, rng);
  StMatrix L1, L2;
  setTo(L1, Lv, lowNDg);
  setTo(L2, Lv, lowNDg);
  StVector d1, x1;
  // D takes elements 1 to 5 of the six values and x elements 0 to 4, in separate memory. This is
  // the reference for the shared run below, which uses the same numbers.
  setTo(d1, Vals(all.begin() + 1, all.end()));
  setTo(x1, Vals(all.begin(), all.end() - 1));
  ASSERT_EQ(0, L1.cholDecUpdateSpec(d1, x1, 0.4, true, false, nullptr, nullptr,
                                    nullptr));
  StVector parent, d2, x2;
  setTo(parent, all);
  // The two views overlap in elements 1 to 4 of the parent. Writing D_0 changes x_1, so an update
  // that read x_1 afterwards would go on with the new value. The results are compared for exact
  // equality, not within a tolerance.
  d2.reassign(parent, Range(1, n, 1));
  x2.reassign(parent, Range(0, n - 1, 1));
  ASSERT_EQ(0, L2.cholDecUpdateSpec(d2, x2, 0.4, true, false, nullptr, nullptr,
                                    nullptr));
  EXPECT_EQ(elems(d1), elems(d2));
  EXPECT_EQ(valuesOf(L1).e, valuesOf(L2).e);
}

TEST(LdlUpdate, PositivityTestOnlyWhenAsked)
{
  // D = (1, 1), L = I, x = (1, 1): 1 + α p'D⁻¹p = 1 + 2α.
  for (double alpha : {-0.5, -0.499999, -0.6, -0.4}) {
    SCOPED_TRACE(alpha);
    // The four values give 0, 0.000002, −0.2 and 0.2, so the first three are refused and only α =
    // −0.4 is accepted. The second is positive yet below the bound of 1e-5.
    const bool refused = 1.0 + 2.0 * alpha < 1e-5;
    StMatrix L;
    setTo(L, Dense(2, 2, 0.0), lower);
    StVector d, x, p, beta;
    setTo(d, {1.0, 1.0});
    setTo(x, {1.0, 1.0});
    StMatrix Z;
    setTo(Z, Dense(1, 2, Vals{3.0, 4.0}));
    EXPECT_EQ(refused ? 1 : 0,
              L.cholDecUpdateSpec(d, x, alpha, false, true, &p, &beta, &Z));
    // A refused update returns 1 and leaves D and the dependent as they were. β then has as many
    // elements as p, not one less as in the product factor.
    if (refused) {
      EXPECT_EQ((Vals{1.0, 1.0}), elems(d));
      EXPECT_EQ((Vals{3.0, 4.0}), elems(Z));
      EXPECT_EQ((Vals{1.0, 1.0}), elems(beta)); // p ./ D
    }
    EXPECT_EQ(lower, L.getStrctPatt());
    // An accepted call has rewritten D, so it is set again. With the test off the same update must
    // return 0 even for α = −0.6, where the determinant 1 + 2α of the result is negative.
    setTo(d, {1.0, 1.0});
    EXPECT_EQ(0, L.cholDecUpdateSpec(d, x, alpha, false, false, nullptr,
                                     nullptr, nullptr));
  }
  // A NaN does not pass.
  StMatrix L;
  setTo(L, Dense(2, 2, 0.0), lower);
  StVector d, x;
  setTo(d, {1.0, 1.0});
  // The NaN makes 1 + α p'D⁻¹p NaN as well, and NaN < 1e-5 is false. A test that merely refused
  // small values would let it through.
  setTo(x, {kNaN, 1.0});
  EXPECT_EQ(1, L.cholDecUpdateSpec(d, x, -0.1, false, true, nullptr, nullptr,
                                   nullptr));
  EXPECT_EQ((Vals{1.0, 1.0}), elems(d));
}

TEST(LdlUpdate, DragUndoneByProductFactor)
{
  std::mt19937 rng(12);
  const int n = 7;
  const Vals pv = uniform(n, rng), bv = uniform(n - 1, rng);
  const Dense Lbar = productFactor(pv, bv);
  for (bool backward : {false, true}) {
    SCOPED_TRACE(backward ? "backward" : "forward");
    const Dense Z0 = randomDense(3, n, rng);
    MatOperand Z(MatLayout::listed, Z0, normal);
    StMatrix::cholDecUpdateSpecDrag(Z.mat(), handleOf(pv), handleOf(bv),
                                    backward);
    // Multiplying back by the factor must return Z0. Forward therefore means solving Z L̄' = Z0
    // and backward Z L̄ = Z0, both from the right, with p as long as Z has columns and β one
    // shorter.
    const Dense back = product(Z.values(), backward ? Lbar : transposed(Lbar));
    EXPECT_LT(relErr(back.e, Z0.e), 1e-13);
    EXPECT_TRUE(Z.outsideIntact());
  }
}

// ------------------------------------------------------------ aliasing

// The operands of one update of order 4, each output in the memory of a
// root vector so that x can be placed on it: L at the start of its root,
// D, p and beta as views at offset 1 of roots one element longer, Z (2 x 4)
// the whole of its root.
struct LdlOperands
{
  static constexpr int n = 4;
  LdlOperands(bool withP, bool withBeta) : withP(withP), withBeta(withBeta)
  {
    // L: strict lower part below a stored diagonal and upper triangle that
    // are never read
    setTo(lRoot, {0.5, 0.25, -0.5, 0.125, 7.0, 0.5, 0.75, -0.25, 7.0, 7.0, 0.5,
                  0.375, 7.0, 7.0, 7.0, 0.5});
    L.reassign(lRoot.getFlatBuff(), n, n, n);
    L.setStrctPatt(lower);
    setTo(dRoot, {9.0, 1.0, 2.0, 3.0, 4.0});
    d.reassign(dRoot, Range(1, n, 1));
    setTo(zRoot, {1.0, -2.0, 0.5, 3.0, -1.5, 2.5, 0.25, -0.75});
    Z.reassign(zRoot.getFlatBuff(), 2, n, 2);
    setTo(pRoot, Vals(n + 1, 8.0));
    p.reassign(pRoot, Range(1, n, 1));
    setTo(betaRoot, Vals(n + 1, 6.0));
    beta.reassign(betaRoot, Range(1, n, 1));
  }
  int run(const StVector& x, double alpha, bool solved, bool checkPD)
  {
    return L.cholDecUpdateSpec(d, x, alpha, solved, checkPD,
                               withP ? &p : nullptr,
                               withBeta ? &beta : nullptr, &Z);
  }
  // Every element of every root, in one list.
  Vals state() const
  {
    Vals all;
    for (const StVector* r : {&lRoot, &dRoot, &zRoot, &pRoot, &betaRoot})
      for (double e : elems(*r))
        all.push_back(e);
    return all;
  }
  bool withP, withBeta;
  StVector lRoot, dRoot, zRoot, pRoot, betaRoot;
  StMatrix L, Z;
  StVector d, p, beta, view;
};

enum class Output { L, D, Z, p, beta };

// Where x lies: an output vector itself (no range), or the positions
// first .. last (step) of an output's root: a second view of its elements,
// or one that pairs x's elements with other elements of it.
struct Placement
{
  const char* name;
  Output out;
  bool itself;
  int first, last, step;
};

const Placement placements[] = {
  {"D itself", Output::D, true, 0, 0, 0},
  {"D, a second view", Output::D, false, 1, 4, 1},
  {"D, shifted: x_j is D_{j-1}", Output::D, false, 0, 3, 1},
  {"L, its first column", Output::L, false, 0, 3, 1},
  {"L, its last row", Output::L, false, 3, 15, 4},
  {"Z, its first row", Output::Z, false, 0, 6, 2},
  {"Z, across its columns", Output::Z, false, 1, 4, 1},
  {"p itself", Output::p, true, 0, 0, 0},
  {"p, a second view", Output::p, false, 1, 4, 1},
  {"p, shifted: x_j is p_{j-1}", Output::p, false, 0, 3, 1},
  {"beta itself", Output::beta, true, 0, 0, 0},
  {"beta, a second view", Output::beta, false, 1, 4, 1},
  {"beta, shifted: x_j is beta_{j-1}", Output::beta, false, 0, 3, 1},
};

// x placed in o as pl says.
StVector& placed(LdlOperands& o, const Placement& pl)
{
  StVector* const vecs[] = {nullptr, &o.d, nullptr, &o.p, &o.beta};
  const StVector* const roots[] = {&o.lRoot, &o.dRoot, &o.zRoot, &o.pRoot,
                                   &o.betaRoot};
  const std::size_t k = static_cast<std::size_t>(pl.out);
  if (pl.itself)
    return *vecs[k];
  o.view.reassign(*roots[k], Range(pl.first, pl.last, pl.step));
  return o.view;
}

void setElems(StVector& v, const Vals& vals)
{
  for (int i = 0; i < v.n; ++i)
    v[i] = vals[std::size_t(i)];
}

// x in the memory of any output gives the result of a separate x holding
// the same values, all outputs compared to the bit.
TEST(LdlUpdateAliasing, XInAnOutputGivesTheSeparateResult)
{
  struct Config
  {
    bool solved, withP, withBeta;
  };
  const Config configs[] = {{true, false, false}, {true, false, true},
                            {true, true, false},  {true, true, true},
                            {false, true, true},  {false, true, false},
                            {false, false, false}};
  const Vals xv{0.5, 0.75, 1.0, 1.25};
  for (const Placement& pl : placements)
    for (const Config& c : configs)
      for (double alpha : {0.8, -0.3}) {
        if ((pl.out == Output::p && !c.withP) ||
            (pl.out == Output::beta && !c.withBeta))
          continue;
        SCOPED_TRACE(std::string(pl.name) + (c.solved ? ", solved" : "") +
                     (c.withP ? ", p" : "") + (c.withBeta ? ", beta" : "") +
                     ", alpha=" + std::to_string(alpha));
        // The separate run starts from the same contents: x's values
        // written to the same place, x itself an owner.
        LdlOperands shared(c.withP, c.withBeta), apart(c.withP, c.withBeta);
        StVector& x = placed(shared, pl);
        setElems(x, xv);
        setElems(placed(apart, pl), xv);
        StVector xApart;
        setTo(xApart, xv);
        ASSERT_EQ(0, apart.run(xApart, alpha, c.solved, false));
        EXPECT_EQ(0, shared.run(x, alpha, c.solved, false));
        expectUnchanged(shared.state(), apart.state());
      }
}

// The reported case: x solved is beta itself and p is not asked for.
TEST(LdlUpdateAliasing, XAsBetaItselfUpdatesD)
{
  LdlOperands o(false, true);
  setElems(o.beta, {0.5, 0.75, 1.0, 1.25});
  ASSERT_EQ(0, o.run(o.beta, 0.8, true, false));
  expectNear(elems(o.d),
             {1.2, 2.375, 6.34375 / 1.78125, 4.0 + 1.5625 / (6.34375 / 3.0)},
             1e-15);
  expectNear(elems(o.beta), {0.5 / 1.5, 0.75 / 3.5625, 1.0 / 6.34375, 0.0},
             1e-15);
}

// ------------------------------------------------------------ failures

// A value that is not finite in x is refused with nothing changed, x
// included, whatever the sign of alpha and with or without the positivity
// test.
TEST(LdlUpdateFailures, NonFiniteXChangesNothing)
{
  for (double bad : {kNaN, kInf, -kInf})
    for (int at : {0, 2, 3})
      for (double alpha : {0.8, -0.3})
        for (bool checkPD : {false, true})
          for (bool solved : {false, true}) {
            SCOPED_TRACE(std::to_string(bad) + " at " + std::to_string(at) +
                         " alpha=" + std::to_string(alpha) +
                         (checkPD ? " checkPD" : "") +
                         (solved ? " solved" : ""));
            LdlOperands o(true, true);
            Vals xv{0.5, 0.75, 1.0, 1.25};
            xv[std::size_t(at)] = bad;
            StVector x;
            setTo(x, xv);
            const Vals before = o.state();
            EXPECT_EQ(1, o.run(x, alpha, solved, checkPD));
            expectUnchanged(o.state(), before);
            expectUnchanged(elems(x), xv);
            EXPECT_EQ(lower, o.L.getStrctPatt());
          }
}

// A finite x whose update overflows D̃ (α p² beyond DBL_MAX, or below
// -DBL_MAX without the positivity test) is refused with D, L and Z as they
// were.
TEST(LdlUpdateFailures, OverflowingUpdateChangesNothing)
{
  for (double alpha : {0.8, -0.3})
    for (int at : {0, 3}) {
      SCOPED_TRACE("alpha=" + std::to_string(alpha) + " at " +
                   std::to_string(at));
      LdlOperands o(false, false);
      Vals xv{0.5, 0.75, 1.0, 1.25};
      xv[std::size_t(at)] = 1e200;
      StVector x;
      setTo(x, xv);
      const Vals before = o.state();
      EXPECT_EQ(1, o.run(x, alpha, true, false));
      expectUnchanged(o.state(), before);
    }
}

struct Bad
{
  // A consistent problem of order 3, from which the table's cases depart. The pointer members are
  // set to members of the same object, so a copy would still point into the original; the cases
  // take it by reference.
  Bad()
  {
    setTo(L, Dense(3, 3, 0.25), lower);
    setTo(d, {1.0, 2.0, 3.0});
    setTo(x, {0.1, 0.2, 0.3});
    setTo(Zown, Dense(2, 3, 1.0));
  }
  int run()
  {
    return L.cholDecUpdateSpec(dAlt ? *dAlt : d, x, alpha, solved, true, pVec,
                               betaVec, Z);
  }
  StVector& staleVec()
  {
    // The view must be taken before the parent shrinks. Its elements 0 to 2 still exist afterwards
    // and its length fits L, so the change of the parent alone has to raise the error.
    root.resize(4);
    view.reassign(root, Range(0, 2, 1));
    root.shrink(3);
    return view;
  }
  StMatrix& staleMat()
  {
    mroot.resize(4, 4);
    mview.reassign(mroot, Range(0, 2, 1), Range(0, 2, 1));
    mroot.resize(5, 5);
    return mview;
  }
  StMatrix L, Zown, mroot, mview;
  StVector d, x, root, view, pOwn, betaOwn;
  StVector* dAlt = nullptr;
  StVector* pVec = nullptr;
  StVector* betaVec = nullptr;
  StMatrix* Z = nullptr;
  double alpha = 0.5;
  bool solved = false;
};

TEST(LdlUpdateFailures, TableOfEntryChecks)
{
  struct Case
  {
    const char* name;
    std::function<std::string(Bad&)> call;
    std::string want;
  };
  auto run = [](std::function<void(Bad&)> prep) {
    // Turns a preparation step into a whole case: change the object, run the update, return the
    // text of what it raised. prep is captured by value because the returned function outlives
    // this call.
    return [prep](Bad& b) {
      prep(b);
      return outcome([&] { b.run(); });
    };
  };
  const Case cases[] = {
    {"stale diagVec", run([](Bad& b) { b.dAlt = &b.staleVec(); }),
     sizeStaleText(3782)},
    {"not square", run([](Bad& b) { setTo(b.L, Dense(3, 2, 1.0)); }),
     emptyDimText(3783)},
    {"x length", run([](Bad& b) { b.x.resize(2); }), emptyDimText(3784)},
    {"index view",
     [](Bad& b) {
       b.mroot.fill(5, 5, 0.0);
       // Rows 0, 1, 3 are unevenly spaced, so a list is needed. The view is 3 x 3, which keeps the
       // shape check from answering first.
       b.mview.reassign(b.mroot, listRange({0, 1, 3}), listRange({0, 2, 4}));
       return outcome([&] {
         b.mview.cholDecUpdateSpec(b.d, b.x, 0.5, false, true, nullptr,
                                   nullptr, nullptr);
       });
     },
     "MaskObjectException: StMatrix::cholDecUpdateSpec not implemented for "
     "indexed masks!"},
    {"beta without p", run([](Bad& b) { b.betaVec = &b.betaOwn; }),
     "InvalidParameterException: Need 'pVec' for return" + at(3788)},
    {"stale Z", run([](Bad& b) { b.Z = &b.staleMat(); }),
     bufferStaleText(3790)},
    {"Z columns", run([](Bad& b) {
       setTo(b.Zown, Dense(2, 2, 1.0));
       b.Z = &b.Zown;
     }),
     emptyDimText(3791)},
    {"alpha zero", run([](Bad& b) { b.alpha = 0.0; }),
     "InvalidParameterException: InvalidParameterException: unspecified" +
       at(3793)},
    {"pVec strided", run([](Bad& b) {
       b.root.fill(7, 0.0);
       // Elements 0, 2 and 4 give the right length of 3, so the gaps between them are what is
       // refused.
       b.view.reassign(b.root, Range(0, 4, 2));
       b.pVec = &b.view;
     }),
     "MaskObjectException: pVec must be contiguous"},
    {"betaVec view of another length", run([](Bad& b) {
       b.root.fill(7, 0.0);
       b.view.reassign(b.root, Range(0, 3, 1));
       // pVec has to be set too, or the check for β without p would answer first. The β view has
       // four elements, more than p itself has for order 3.
       b.pVec = &b.pOwn;
       b.betaVec = &b.view;
     }),
     "WrongDimensionException: betaVec"},
    {"complete: stale",
     [](Bad& b) {
       return outcome([&] {
         b.staleMat().cholDecUpdateSpecComplete(handleOf({1, 2, 3}),
                                                handleOf({1, 2}));
       });
     },
     bufferStaleText(3866)},
    {"complete: not square",
     [](Bad& b) {
       setTo(b.L, Dense(3, 2, 1.0));
       return outcome([&] {
         b.L.cholDecUpdateSpecComplete(handleOf({1, 2, 3}), handleOf({1, 2}));
       });
     },
     emptyDimText(3867)},
    {"complete: index view",
     [](Bad& b) {
       b.mroot.fill(5, 5, 0.0);
       b.mview.reassign(b.mroot, listRange({0, 1, 3}), listRange({0, 2, 4}));
       return outcome([&] {
         b.mview.cholDecUpdateSpecComplete(handleOf({1, 2, 3}),
                                           handleOf({1, 2}));
       });
     },
     "MaskObjectException: StMatrix::cholDecUpdateSpecComplete not "
     "implemented for indexed mask"},
    {"complete: beta short",
     [](Bad& b) {
       return outcome([&] {
         b.L.cholDecUpdateSpecComplete(handleOf({1, 2, 3}), handleOf({1}));
       });
     },
     emptyDimText(3871)},
    {"drag: stale",
     [](Bad& b) {
       return outcome([&] {
         StMatrix::cholDecUpdateSpecDrag(b.staleMat(), handleOf({1, 2, 3}),
                                         handleOf({1, 2}), false);
       });
     },
     bufferStaleText(3897)},
    {"drag: p short",
     [](Bad& b) {
       return outcome([&] {
         // β has the two elements that three columns call for, so p is the one that is short.
         StMatrix::cholDecUpdateSpecDrag(b.Zown, handleOf({1, 2}),
                                         handleOf({1, 2}), true);
       });
     },
     emptyDimText(3900)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Bad b;
    // Taken before the case runs, since its preparation happens inside the call and may replace L
    // or Zown.
    const Vals before = elems(b.L), dBefore = elems(b.d),
               zBefore = elems(b.Zown);
    const unsigned char patt = b.L.getStrctPatt();
    const std::string got = k.call(b);
    // The expected text is compared as a prefix, so an entry may leave out the end of a message; a
    // result shorter than the entry still differs.
    EXPECT_EQ(k.want, got.substr(0, k.want.size())) << got;
    // The cases that make L 3 x 2 replace it themselves, so the earlier elements no longer apply
    // and the comparison is skipped.
    if (b.L.rows == b.L.cols) {
      EXPECT_EQ(before, elems(b.L));
      EXPECT_EQ(patt, b.L.getStrctPatt());
    }
    EXPECT_EQ(dBefore, elems(b.d));
    if (std::string(k.name) == "drag: p short") {
      EXPECT_EQ(zBefore, elems(b.Zown));
    }
  }
}

} // namespace
