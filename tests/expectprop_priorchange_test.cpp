// Prior change: after the likelihood term gains one observation in place,
// L and gamma equal a rebuild, through the rank-one update, the crossing
// into the non-degenerate form and the degenerate border extension.

#include "tests/support/EngineFixtures.h"

#include "support/Range.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// A likelihood term that gains rows in place: the engine holding it is not
// told, as with a term whose caller extends its data.
class GrowingPrior : public EPPrior
{
public:
  explicit GrowingPrior(const Model& md) : sigsq(md.sigsq)
  {
    X.resize(md.m, md.n);
    for (int j = 0; j < md.n; ++j)
      for (int i = 0; i < md.m; ++i)
        X.set(i, j, md.X(i, j));
    setAll(u, md.u);
    rebind();
  }
  // Appends row x' of X and element uM of u.
  void append(const Vals& x, double uM)
  {
    const int m = X.rows;
    X.expand(m + 1, X.cols);
    for (int j = 0; j < X.cols; ++j)
      X.set(m, j, x[std::size_t(j)]);
    u.expand(m + 1);
    u[m] = uM;
    rebind();
  }

  int rows() const override { return in->rows(); }
  int cols() const override { return in->cols(); }
  double getSigSq() const override { return in->getSigSq(); }
  const StVector& getBVec() const override { return in->getBVec(); }
  void getVVec(StVector& v, bool add) const override { in->getVVec(v, add); }
  void getRow(int i, StVector& v) const override { in->getRow(i, v); }
  void getCol(int j, StVector& v) const override { in->getCol(j, v); }
  void getXMat(StMatrix& A) const override { in->getXMat(A); }
  void multT(const StVector& v, StVector& w) const override
  {
    in->multT(v, w);
  }
  void multT(const StMatrix& B, StMatrix& P) const override
  {
    in->multT(B, P);
  }
  void mult(const StVector& v, StVector& w) const override { in->mult(v, w); }
  void mult(const StMatrix& B, StMatrix& P) const override { in->mult(B, P); }
  void outerProd(const StVector& d, StMatrix& P) const override
  {
    in->outerProd(d, P);
  }
  void outerTProd(StMatrix& P) const override { in->outerTProd(P); }

private:
  void rebind() { in = std::make_unique<MaskEPPrior>(X, u, sigsq, false); }

  double sigsq;
  StMatrix X;
  StVector u;
  std::unique_ptr<MaskEPPrior> in;
};

// The model md with one more observation: row x, value uM.
Model extended(Model md, const Vals& x, double uM)
{
  Vals xx;
  for (int j = 0; j < md.n; ++j) {
    for (int i = 0; i < md.m; ++i)
      xx.push_back(md.X(i, j));
    xx.push_back(x[std::size_t(j)]);
  }
  md.x = xx;
  md.u.push_back(uM);
  ++md.m;
  return md;
}

// An engine on a growing term over md's data and sites.
struct Growing
{
  // wk1: the engine's first work vector, or none (its own).
  Growing(const Model& md, int nonDegM, StVector* wk1 = nullptr)
    : term(new GrowingPrior(md))
  {
    setAll(b, md.b);
    setAll(pi, md.pi);
    prior = Handle<EPPrior>(term, true);
    sites = Handle<EPSingleSiteManager>(
      new EPSingleLaplaceManager(b, pi, md.tau, false));
    eng = std::make_unique<TestEngine>(
      0.1, prior, sites, nonDegM, 1, HandleZero<StMatrix>::zeroH,
      HandleZero<StMatrix>::zeroH, HandleZero<StMatrix>::zeroH,
      wk1 != nullptr ? Handle<StVector>(wk1, false)
                     : HandleZero<StVector>::zeroH);
  }
  StVector b, pi;
  GrowingPrior* term;
  Handle<EPPrior> prior;
  Handle<EPSingleSiteManager> sites;
  std::unique_ptr<TestEngine> eng;
};

struct ChangeCase
{
  const char* name;
  int m, n, nonDegM;
  bool refreshFirst; // false: the representation is not valid
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
  *os << c.name;
}

class PriorChange : public ::testing::TestWithParam<ChangeCase>
{};

TEST_P(PriorChange, EqualsARebuildOfTheExtendedTerm)
{
  const ChangeCase c = GetParam();
  const Model md = makeModel(c.m, c.n, 40 + c.m);
  Vals x(c.n);
  for (int j = 0; j < c.n; ++j)
    x[j] = std::sin(2.0 + j);
  const double uM = 0.8;
  Growing g(md, c.nonDegM);
  if (c.refreshFirst)
    g.eng->refresh();
  g.term->append(x, uM);
  g.eng->priorChange();
  EXPECT_TRUE(g.eng->valid());

  const Model ext = extended(md, x, uM);
  Growing ref(ext, c.nonDegM);
  ref.eng->refresh();
  const StMatrix& L = g.eng->getFactL();
  const StMatrix& R = ref.eng->getFactL();
  ASSERT_EQ(R.rows, L.rows);
  EXPECT_LT(scaledErr(vals(L), vals(R)), 1e-12);
  EXPECT_LT(scaledErr(vals(g.eng->getGamma()), vals(ref.eng->getGamma())),
            1e-12);
}

INSTANTIATE_TEST_SUITE_P(
  Cases, PriorChange,
  ::testing::Values(ChangeCase{"RankOne", 6, 4, 0, true},
                    ChangeCase{"RankOneAfterCrossing", 4, 4, 4, true},
                    ChangeCase{"Crossing", 3, 4, 4, true},
                    ChangeCase{"DegenerateExtension", 3, 6, 6, true},
                    ChangeCase{"NotValidOnlyRebuilds", 3, 6, 6, false},
                    ChangeCase{"NotValidRankOne", 6, 4, 0, false}),
  [](const auto& i) { return std::string(i.param.name); });

// The degenerate extension grows L and gamma: views of caller memory are
// refused before anything changes.
TEST(PriorChangeRefusal, DegenerateExtensionOfViews)
{
  const Model md = makeModel(3, 6, 2);
  Growing g(md, md.n);
  StMatrix L;
  L.fill(3, 3, 0.0);
  StVector gam(3), wk2(6), wk3(6);
  g.eng->provideBuffers(L, gam, wk2, wk3);
  g.eng->refresh();
  const Vals l0 = vals(L), g0 = vals(gam);
  g.term->append(Vals(6, 0.5), 1.0);
  try {
    g.eng->priorChange();
    ADD_FAILURE() << "no exception";
  } catch (const MaskObjectException& e) {
    EXPECT_EQ(0u, e.msg().rfind("Extension needs own storage", 0));
  }
  EXPECT_EQ(l0, vals(L));
  EXPECT_EQ(g0, vals(gam));
}

// A caller's work vector of length N cannot hold u when M > N; the rank-one
// path reads u_M without it.
TEST(PriorChangeBuffers, WorkVectorOfLengthNWithMoreRows)
{
  const Model md = makeModel(6, 4, 12);
  std::vector<double> wkData(md.n, 0.0);
  StVector wk1;
  wk1.reassign(wkData.data(), md.n, RangeFull::defR, nullptr, false);
  Growing g(md, 0, &wk1);
  g.eng->refresh();
  const Vals x{0.3, -0.2, 0.9, 0.1};
  g.term->append(x, -0.4);
  g.eng->priorChange();
  Growing ref(extended(md, x, -0.4), 0);
  ref.eng->refresh();
  EXPECT_LT(scaledErr(vals(g.eng->getFactL()), vals(ref.eng->getFactL())),
            1e-12);
  EXPECT_LT(scaledErr(vals(g.eng->getGamma()), vals(ref.eng->getGamma())),
            1e-12);
}

} // namespace
