// The command's protocol through the stand-in host: argument checks with
// their texts, in-place updates of the caller's arrays, outputs, absorbed
// site failures, errors after the sweep, and host memory after every call.

#include "host/StandInHost.h"
#include "support/Interval.h"
#include "support/StandardException.h"
#include "tests/support/CommandArgs.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <new>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                            const mxArray* prhs[]);

namespace {

using namespace testutil;

// ------------------------------------------------------ reference algebra

// Column-major d x d.
using Dense = std::vector<double>;

// Lower Cholesky factor of a symmetric positive definite matrix.
Dense cholesky(const Dense& a, int d)
{
  Dense l(a.size(), 0.0);
  for (int j = 0; j < d; ++j) {
    double s = a[j + j * d];
    for (int k = 0; k < j; ++k)
      s -= l[j + k * d] * l[j + k * d];
    l[j + j * d] = std::sqrt(s);
    for (int i = j + 1; i < d; ++i) {
      double t = a[i + j * d];
      for (int k = 0; k < j; ++k)
        t -= l[i + k * d] * l[j + k * d];
      l[i + j * d] = t / l[j + j * d];
    }
  }
  return l;
}

// y := L^-1 b
std::vector<double> forwardSolve(const Dense& l, std::vector<double> b, int d)
{
  for (int i = 0; i < d; ++i) {
    for (int k = 0; k < i; ++k)
      b[i] -= l[i + k * d] * b[k];
    b[i] /= l[i + i * d];
  }
  return b;
}

// A small problem: X (m x n), u, the site parameters and a representation
// of the right order (d = m in the degenerate form, else n).
struct Problem
{
  Problem(int m, int n, bool degenerate)
    : m(m), n(n), d(degenerate ? m : n), degenerate(degenerate),
      x(deviates(static_cast<std::size_t>(m) * n, 7)), u(deviates(m, 11)),
      sitePi(n, 1.0), siteB(n, 0.0),
      factL(static_cast<std::size_t>(d) * d, 0.0), gamma(d, 0.0)
  {
  }

  // L and gamma as the representation of the given site parameters.
  void representation(const std::vector<double>& pi,
                      const std::vector<double>& b, Dense& l,
                      std::vector<double>& g) const
  {
    std::vector<double> c(n);
    for (int j = 0; j < n; ++j) {
      c[j] = b[j];
      for (int i = 0; i < m; ++i)
        c[j] += x[i + j * m] * u[i];
    }
    Dense a(static_cast<std::size_t>(d) * d, 0.0);
    std::vector<double> rhs(d, 0.0);
    if (!degenerate) {
      // X'X + diag(pi), c
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k)
          for (int i = 0; i < m; ++i)
            a[j + k * n] += x[i + j * m] * x[i + k * m];
      for (int j = 0; j < n; ++j)
        a[j + j * n] += pi[j];
      rhs = c;
    } else {
      // I + X diag(1/pi) X', X (c ./ pi)
      for (int i = 0; i < m; ++i) {
        a[i + i * m] = 1.0;
        for (int k = 0; k < m; ++k)
          for (int j = 0; j < n; ++j)
            a[i + k * m] += x[i + j * m] * x[k + j * m] / pi[j];
        for (int j = 0; j < n; ++j)
          rhs[i] += x[i + j * m] * c[j] / pi[j];
      }
    }
    l = cholesky(a, d);
    g = forwardSolve(l, rhs, d);
  }

  int m, n, d;
  bool degenerate;
  std::vector<double> x, u, sitePi, siteB;
  Dense factL;
  std::vector<double> gamma;
};

// ------------------------------------------------------------------ calls

// Text in plain malloc storage: the global allocation operators take host
// blocks, which would blur the count that the calls are held to.
template <class T>
struct MallocAlloc
{
  typedef T value_type;
  MallocAlloc() = default;
  template <class S>
  MallocAlloc(const MallocAlloc<S>&)
  {
  }
  T* allocate(std::size_t n)
  {
    if (n > (std::size_t(-1) - 1) / sizeof(T))
      throw std::bad_alloc();
    void* p = std::malloc(n * sizeof(T) + 1);
    if (p == nullptr)
      throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <class S>
  bool operator==(const MallocAlloc<S>&) const
  {
    return true;
  }
  template <class S>
  bool operator!=(const MallocAlloc<S>&) const
  {
    return false;
  }
};
using HostText =
  std::basic_string<char, std::char_traits<char>, MallocAlloc<char>>;

struct Outcome
{
  std::string error; // "" on success
  int outputs = 0;   // output arrays created
  double delta = kNaN;
  double count = kNaN;
};

// The arguments of one call as host arrays, owned here. Starts from a
// valid call that updates every site once with a rebuild first.
class Call
{
public:
  explicit Call(const Problem& p)
  {
    std::vector<double> all(p.n);
    for (int j = 0; j < p.n; ++j)
      all[j] = j + 1;
    add(matrix(p.m, p.n, p.x));
    add(matrix(p.m, 1, p.u));
    add(scalar(0.5));
    add(scalar(1.5));
    add(matrix(p.n, 1, p.sitePi));
    add(matrix(p.n, 1, p.siteB));
    add(matrix(1, p.n, all));
    add(matrix(p.d, p.d, p.factL));
    add(matrix(p.d, 1, p.gamma));
    add(scalar(1e-10));
    add(scalar(1.0));
    for (int k = 0; k < 3; ++k)
      add(matrix(p.n, 1, {}));
  }
  ~Call()
  {
    for (mxArray* a : owned)
      mxDestroyArray(a);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  static mxArray* matrix(std::size_t m, std::size_t n,
                         const std::vector<double>& v)
  {
    return standin::makeDouble(m, n, v);
  }
  static mxArray* scalar(double x) { return standin::makeDouble(1, 1, {x}); }

  // Argument pos := a (owned); one past the end appends it.
  Call& set(int pos, mxArray* a)
  {
    owned.push_back(a);
    if (pos == static_cast<int>(args.size()) + 1)
      args.push_back(a);
    else
      args.at(pos - 1) = a;
    return *this;
  }
  Call& set(int pos, double x) { return set(pos, scalar(x)); }
  // Argument pos := the array of argument from (the same memory).
  Call& share(int pos, int from)
  {
    args.at(pos - 1) = args.at(from - 1);
    return *this;
  }
  // Only the first count arguments are passed.
  Call& inputs(int count)
  {
    nrhs = count;
    return *this;
  }

  std::vector<double> values(int pos) const
  {
    return standin::values(args.at(pos - 1));
  }

  // Runs the command; every host block it took must be gone afterwards,
  // whatever the outcome, and an output must be a new 1 x 1 real array.
  Outcome run(int nlhs = 2)
  {
    Outcome res;
    const long blocks = standin::liveBlocks();
    const long arrays = standin::liveArrays();
    mxArray* plhs[3] = {nullptr, nullptr, nullptr};
    HostText error;
    invoke(nlhs, plhs, error);
    EXPECT_EQ(standin::liveBlocks(), blocks) << "host blocks left behind";
    res.error = error.c_str();
    double* slots[2] = {&res.delta, &res.count};
    for (int k = 0; k < 3; ++k) {
      if (plhs[k] == nullptr)
        continue;
      ++res.outputs;
      EXPECT_LT(k, 2);
      EXPECT_TRUE(mxIsDouble(plhs[k]) && !mxIsComplex(plhs[k]));
      EXPECT_EQ(mxGetM(plhs[k]) * mxGetN(plhs[k]), 1u);
      if (k < 2)
        *slots[k] = mxGetPr(plhs[k])[0];
      mxDestroyArray(plhs[k]);
    }
    EXPECT_EQ(standin::liveArrays(), arrays) << "arrays left behind";
    return res;
  }

  // error := the host's error text, left empty when the command returns.
  void invoke(int nlhs, mxArray* plhs[], HostText& error)
  {
    const int n = nrhs >= 0 ? nrhs : static_cast<int>(args.size());
    try {
      mexFunction(nlhs, plhs, n, const_cast<const mxArray**>(args.data()));
    } catch (standin::HostError& e) {
      error = e.text.c_str();
    }
  }

private:
  void add(mxArray* a) { set(static_cast<int>(args.size()) + 1, a); }

  std::vector<mxArray*> args;
  std::vector<mxArray*> owned;
  int nrhs = -1;
};

class CorvashEntry : public testing::Test
{
protected:
  // Library state that is built once, on first use, and then kept (the
  // standard intervals, the recorded class name of the last exception) is
  // built here, so that every call can be held to leaving no host block.
  static void SetUpTestSuite()
  {
    DefIVal<double>::init();
    DefIVal<int>::init();
    InvalidParameterException longestName("");
    Problem p(3, 2, false);
    Call call(p);
    mxArray* plhs[2] = {nullptr, nullptr};
    HostText error;
    call.invoke(2, plhs, error);
    mxDestroyArray(plhs[0]);
    mxDestroyArray(plhs[1]);
    standin::takeOutput();
  }
};

// ------------------------------------------------------- argument checks

struct CheckCase
{
  const char* what;
  int m, n;
  bool degenerate;
  std::function<void(Call&, const Problem&)> change;
  int nlhs;
  std::string error;
};

void runChecks(const std::vector<CheckCase>& cases)
{
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    Problem p(c.m, c.n, c.degenerate);
    Call call(p);
    c.change(call, p);
    EXPECT_EQ(call.run(c.nlhs).error, c.error);
  }
}

// Changes that only replace one argument.
std::function<void(Call&, const Problem&)> with(int pos, double x)
{
  return [pos, x](Call& c, const Problem&) { c.set(pos, x); };
}
std::function<void(Call&, const Problem&)>
with(int pos, std::size_t m, std::size_t n, std::vector<double> v = {})
{
  return [=](Call& c, const Problem&) { c.set(pos, Call::matrix(m, n, v)); };
}
std::function<void(Call&, const Problem&)> with(int pos, mxArray* (*make)())
{
  return [=](Call& c, const Problem&) { c.set(pos, make()); };
}
const auto unchanged = [](Call&, const Problem&) {};

TEST_F(CorvashEntry, CountsAndShapesAreCheckedInOrder)
{
  runChecks({
    {"13 inputs", 3, 2, false, [](Call& c, const Problem&) { c.inputs(13); },
     2, "Expect at least 14 input arguments"},
    {"13 inputs, 3 outputs", 3, 2, false,
     [](Call& c, const Problem&) { c.inputs(13); }, 3,
     "Expect at least 14 input arguments"},
    {"3 outputs", 3, 2, false, unchanged, 3, "Too many return arguments"},
    {"X 0x5", 3, 5, true, with(X, 0, 5), 2, "X must not be empty"},
    {"X 5x0", 3, 5, true, with(X, 5, 0), 2, "X must not be empty"},
    {"U too short", 4, 4, false, with(U, 3, 1), 2,
     "Expect vector of size 4 for U"},
    {"U 2x2", 4, 4, false, with(U, 2, 2), 2, "Expect vector for U"},
    {"SITEPI too long", 3, 2, false, with(SITEPI, 1, 3), 2,
     "Expect vector of size 2 for SITEPI"},
    {"SITEB too short", 3, 2, false, with(SITEB, 1, 1), 2,
     "Expect vector of size 2 for SITEB"},
    {"L order 5 for M 5, N 3", 5, 3, false, with(L, 5, 5), 2,
     "Non-degenerate representation cannot be used"},
    {"L order 4 for M 4, N 3", 4, 3, false, with(L, 4, 4), 2,
     "Non-degenerate representation cannot be used"},
    {"L order 4 for M 3, N 5", 3, 5, true, with(L, 4, 4), 2, "L wrong size"},
    {"L 3x4", 3, 5, true, with(L, 3, 4), 2, "L wrong size"},
    {"L 0x0", 3, 5, true, with(L, 0, 0), 2, "L wrong size"},
    {"GAMMA of order N in the degenerate form", 3, 5, true, with(GAMMA, 5, 1),
     2, "Expect vector of size 3 for GAMMA"},
    {"WKVEC3 too short", 3, 2, false, with(WKVEC3, 1, 1), 2,
     "Expect vector of size 2 for WKVEC3"},
    {"the first failing argument is reported", 3, 2, false,
     [](Call& c, const Problem&) {
       c.set(UPDIND, Call::matrix(1, 1, {3})).set(L, Call::matrix(1, 1, {}));
     },
     2, "Components of UPDIND violate range"},
  });
}

TEST_F(CorvashEntry, ScalarsAndIndicesAreChecked)
{
  std::vector<CheckCase> cases;
  for (const char* name : {"SIGSQ", "TAU", "PITHRES"}) {
    const std::string n(name);
    const int pos = n == "SIGSQ" ? SIGSQ : n == "TAU" ? TAU : PITHRES;
    for (double x : {0.0, -1.0, kNaN})
      cases.push_back({name, 3, 2, false, with(pos, x), 2,
                       "Value of " + n + " out of range"});
  }
  for (double x : {0.5, 2.0, -1.0, kNaN})
    cases.push_back({"REINIT", 3, 2, false, with(REINIT, x), 2,
                     "Expect boolean scalar for REINIT"});
  const std::vector<CheckCase> more = {
    {"REINIT 1x2", 3, 2, false, with(REINIT, 1, 2), 2,
     "Expect double scalar for REINIT"},
    {"UPDIND 2.5", 3, 2, false, with(UPDIND, 1, 2, {1, 2.5}), 2,
     "Components of UPDIND must be integer"},
    {"UPDIND 0", 3, 2, false, with(UPDIND, 1, 2, {1, 0}), 2,
     "Components of UPDIND violate range"},
    {"UPDIND N+1", 3, 2, false, with(UPDIND, 2, 1, {3, 1}), 2,
     "Components of UPDIND violate range"},
    {"UPDIND N+1 and 2.5", 3, 2, false, with(UPDIND, 1, 2, {3, 2.5}), 2,
     "Components of UPDIND must be integer"},
    {"UPDIND 2x2", 3, 2, false, with(UPDIND, 2, 2, {1, 1, 1, 1}), 2,
     "Expect vector for UPDIND"},
    {"METH 1", 3, 2, false, with(METH, 1.0), 2, "METH must be in 0,2,3"},
    {"METH 4", 3, 2, false, with(METH, 4.0), 2, "METH must be in 0,2,3"},
    {"METH -1", 3, 2, false, with(METH, -1.0), 2,
     "Value of METH out of range"},
    {"METH 2.5", 3, 2, false, with(METH, 2.5), 2,
     "Expect integer scalar for METH"},
    {"METH NaN", 3, 2, false, with(METH, kNaN), 2,
     "Expect integer scalar for METH"},
    {"METH 2^32", 3, 2, false, with(METH, 4294967296.0), 2,
     "Value of METH out of range"},
    {"METH 1x2", 3, 2, false, with(METH, 1, 2), 2,
     "Expect double scalar for METH"},
    {"REFRESH 2", 3, 2, false,
     [](Call& c, const Problem&) { c.set(METH, 0.0).set(REFRESH, 2.0); }, 2,
     "Expect boolean scalar for REFRESH"},
    {"FRAC 0", 3, 2, false,
     [](Call& c, const Problem&) {
       c.set(METH, 0.0).set(REFRESH, 1.0).set(FRAC, 0.0);
     },
     2, "Value of FRAC out of range"},
    {"FRAC 1.5", 3, 2, false,
     [](Call& c, const Problem&) {
       c.set(METH, 0.0).set(REFRESH, 1.0).set(FRAC, 1.5);
     },
     2, "Value of FRAC out of range"},
    {"FRAC 0.5 with METH 2", 3, 2, false,
     [](Call& c, const Problem&) {
       c.set(METH, 2.0).set(REFRESH, 1.0).set(FRAC, 0.5);
     },
     2, "Cannot use fractional sites with METH!=0"},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  runChecks(cases);
}

TEST_F(CorvashEntry, AcceptedValues)
{
  // Accepted values that reach no numerical work: REINIT 0 adopts the
  // given L and gamma, nothing is updated and nothing rebuilt.
  const auto quiet = [](std::function<void(Call&)> f) {
    return [f](Call& c, const Problem& p) {
      Dense l;
      std::vector<double> g;
      p.representation(p.sitePi, p.siteB, l, g);
      c.set(L, Call::matrix(p.d, p.d, l)).set(GAMMA, Call::matrix(p.d, 1, g));
      c.set(REINIT, 0.0).set(UPDIND, Call::matrix(0, 0, {}));
      c.set(METH, 0.0).set(REFRESH, 0.0);
      f(c);
    };
  };
  runChecks({
    {"SIGSQ +Inf", 3, 2, false, quiet([](Call& c) { c.set(SIGSQ, kInf); }), 2,
     ""},
    {"TAU +Inf", 3, 2, false, quiet([](Call& c) { c.set(TAU, kInf); }), 2, ""},
    {"PITHRES +Inf", 3, 2, false, quiet([](Call& c) { c.set(PITHRES, kInf); }),
     2, ""},
    {"METH 3", 3, 2, false, quiet([](Call& c) { c.set(METH, 3.0); }), 2, ""},
    {"METH 2 with FRAC 1", 3, 2, false,
     quiet([](Call& c) { c.set(METH, 2.0).set(FRAC, 1.0); }), 2, ""},
    {"UPDIND 1x0", 3, 2, false,
     quiet([](Call& c) { c.set(UPDIND, Call::matrix(1, 0, {})); }), 2, ""},
    {"degenerate, M 3, N 5", 3, 5, true, quiet([](Call&) {}), 2, ""},
    {"non-degenerate, M 3, N 5", 3, 5, false, quiet([](Call&) {}), 2, ""},
    {"non-degenerate, M = N", 4, 4, false, quiet([](Call&) {}), 2, ""},
    {"vectors as rows", 3, 2, false, quiet([](Call& c) {
       c.set(SITEPI, Call::matrix(1, 2, {1, 1}))
         .set(WKVEC2, Call::matrix(1, 2, {}));
     }),
     2, ""},
  });
  // METH 2 and 3 need no FRAC.
  for (int inputs : {15, 16}) {
    Problem p(3, 2, false);
    Call call(p);
    call.set(METH, 2.0).set(REFRESH, 1.0).inputs(inputs);
    EXPECT_EQ(call.run().error, "") << inputs << " inputs";
  }
  // Further inputs are ignored.
  Problem p(3, 2, false);
  Call call(p);
  call.set(METH, 0.0).set(REFRESH, 1.0).set(FRAC, 1.0).set(18, 42.0);
  call.set(19, standin::makeString("ignored"));
  EXPECT_EQ(call.run().error, "");
}

mxArray* sparseArray()
{
  return standin::makeSparse(3, 2);
}
mxArray* complexArray()
{
  return standin::makeComplex(2, 1);
}
mxArray* complexScalar()
{
  return standin::makeComplex(1, 1);
}
mxArray* ndArray()
{
  return standin::makeNd(2, 1, 2);
}
mxArray* textArray()
{
  return standin::makeString("ab");
}
mxArray* intArray()
{
  return standin::makeNonDouble(2, 1);
}

TEST_F(CorvashEntry, ArraysMustBeFullRealDouble)
{
  runChecks({
    {"sparse X", 3, 2, false, with(X, sparseArray), 2,
     "Expect double matrix for X"},
    {"complex SITEPI", 3, 2, false, with(SITEPI, complexArray), 2,
     "Expect double vector for SITEPI"},
    {"3-d L", 3, 2, false, with(L, ndArray), 2, "Expect double matrix for L"},
    {"text SIGSQ", 3, 2, false, with(SIGSQ, textArray), 2,
     "Expect double scalar for SIGSQ"},
    {"complex TAU", 3, 2, false, with(TAU, complexScalar), 2,
     "Expect double scalar for TAU"},
    {"int32 UPDIND", 3, 2, false, with(UPDIND, intArray), 2,
     "Expect double vector for UPDIND"},
  });
}

TEST_F(CorvashEntry, WrittenArraysMustNotShareMemory)
{
  const auto sharing = [](int pos, int from) {
    return [pos, from](Call& c, const Problem&) { c.share(pos, from); };
  };
  runChecks({
    {"one work vector thrice", 3, 2, false,
     [](Call& c, const Problem&) {
       c.share(WKVEC2, WKVEC1).share(WKVEC3, WKVEC1);
     },
     2, "WKVEC1 and WKVEC2 must not share memory"},
    {"WKVEC3 = SITEB", 3, 2, false, sharing(WKVEC3, SITEB), 2,
     "SITEB and WKVEC3 must not share memory"},
    {"SITEPI = UPDIND", 3, 2, false,
     [](Call& c, const Problem&) {
       c.set(UPDIND, Call::matrix(2, 1, {1, 1})).share(SITEPI, UPDIND);
     },
     2, "SITEPI and UPDIND must not share memory"},
    {"L = X", 4, 4, false, sharing(L, X), 2, "X and L must not share memory"},
    {"GAMMA = U", 3, 5, true, sharing(GAMMA, U), 2,
     "U and GAMMA must not share memory"},
    // Arrays that are only read may share.
    {"UPDIND = U", 3, 2, false,
     [](Call& c, const Problem&) {
       c.set(U, Call::matrix(3, 1, {1, 2, 1})).share(UPDIND, U);
     },
     2, ""},
  });
}

// ------------------------------------------------------------- the sweep

// The caller's representation after the call equals the one built from the
// site parameters it holds.
void expectConsistent(const Call& call, const Problem& p, double tol)
{
  Dense l;
  std::vector<double> g;
  p.representation(call.values(SITEPI), call.values(SITEB), l, g);
  const Dense got = call.values(L);
  for (int j = 0; j < p.d; ++j)
    for (int i = j; i < p.d; ++i)
      EXPECT_NEAR(got[i + j * p.d], l[i + j * p.d], tol)
        << "L(" << i << "," << j << ")";
  const std::vector<double> gam = call.values(GAMMA);
  for (int i = 0; i < p.d; ++i)
    EXPECT_NEAR(gam[i], g[i], tol) << "gamma(" << i << ")";
}

TEST_F(CorvashEntry, SweepUpdatesTheCallersArraysInPlace)
{
  const struct
  {
    int m, n;
    bool degenerate;
  } forms[] = {{6, 4, false}, {4, 4, false}, {3, 5, false}, {3, 5, true}};
  for (const auto& f : forms) {
    SCOPED_TRACE(testing::Message() << f.m << " x " << f.n
                                    << (f.degenerate ? " degenerate" : ""));
    Problem p(f.m, f.n, f.degenerate);
    Call call(p);
    // Several sweeps, the later ones on the representation they left,
    // without the final rebuild: L and gamma are the rank-one results.
    call.set(METH, 0.0).set(REFRESH, 0.0);
    Outcome first = call.run();
    ASSERT_EQ(first.error, "");
    EXPECT_EQ(first.count, p.n);
    EXPECT_GT(first.delta, 0.0);
    call.set(REINIT, 0.0);
    for (int sweep = 0; sweep < 3; ++sweep)
      ASSERT_EQ(call.run().error, "");
    EXPECT_EQ(call.values(X), p.x);
    EXPECT_EQ(call.values(U), p.u);
    EXPECT_NE(call.values(SITEPI), p.sitePi);
    EXPECT_NE(call.values(SITEB), p.siteB);
    // Laplace sites are log-concave: no negative precision.
    for (double pi : call.values(SITEPI))
      EXPECT_GE(pi, 0.0);
    expectConsistent(call, p, 1e-9);
  }
}

TEST_F(CorvashEntry, OutputsAsRequested)
{
  for (int nlhs : {0, 1, 2}) {
    SCOPED_TRACE(nlhs);
    Problem p(3, 2, false);
    Call call(p);
    const Outcome res = call.run(nlhs);
    EXPECT_EQ(res.error, "");
    EXPECT_EQ(res.outputs, nlhs);
    // The sweep ran whatever was asked back.
    EXPECT_NE(call.values(SITEPI), p.sitePi);
    if (nlhs >= 1) {
      EXPECT_GT(res.delta, 0.0);
    }
    if (nlhs == 2) {
      EXPECT_EQ(res.count, 2.0);
    }
  }
}

TEST_F(CorvashEntry, DefaultsAreEPWithFinalRebuild)
{
  Problem p(3, 5, true);
  Call defaults(p);
  Call explicitOnes(p);
  explicitOnes.set(METH, 0.0).set(REFRESH, 1.0).set(FRAC, 1.0);
  const Outcome a = defaults.run();
  const Outcome b = explicitOnes.run();
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(a.delta, b.delta);
  EXPECT_EQ(a.count, b.count);
  for (int pos : {SITEPI, SITEB, L, GAMMA})
    EXPECT_EQ(defaults.values(pos), explicitOnes.values(pos)) << pos;
  expectConsistent(defaults, p, 1e-12);
}

TEST_F(CorvashEntry, EmptyUpdateListStillRebuilds)
{
  Problem p(3, 2, false);
  Dense l;
  std::vector<double> g;
  p.representation(p.sitePi, p.siteB, l, g);
  for (double refresh : {0.0, 1.0}) {
    SCOPED_TRACE(refresh);
    // A valid factor of another matrix, adopted as it is.
    Call call(p);
    call.set(L, Call::matrix(2, 2, {2, 0, 0, 2}))
      .set(UPDIND, Call::matrix(0, 0, {}))
      .set(REINIT, -0.0)
      .set(METH, 0.0)
      .set(REFRESH, refresh);
    const Outcome res = call.run();
    EXPECT_EQ(res.error, "");
    EXPECT_EQ(res.delta, 0.0);
    EXPECT_EQ(res.count, 0.0);
    if (refresh == 0.0) {
      EXPECT_EQ(call.values(L), (Dense{2, 0, 0, 2}));
    } else {
      expectConsistent(call, p, 1e-12);
    }
  }
}

TEST_F(CorvashEntry, RepeatedSiteCountsEachChange)
{
  Problem p(3, 5, true);
  Call call(p);
  // Fractional updates of one site keep moving it.
  call.set(UPDIND, Call::matrix(1, 2, {2, 2}))
    .set(METH, 0.0)
    .set(REFRESH, 0.0)
    .set(FRAC, 0.5);
  const Outcome res = call.run();
  EXPECT_EQ(res.error, "");
  EXPECT_EQ(res.count, 2.0);
  expectConsistent(call, p, 1e-9);
}

TEST_F(CorvashEntry, ClosedFormUpdateUsesTheMarginal)
{
  // METH 3 sets pi_i := tau / sqrt(m_i^2 / sigma^2 + w_i) from the current
  // marginal of a_i; the linear parameter stays.
  for (bool degenerate : {false, true}) {
    SCOPED_TRACE(degenerate);
    Problem p(3, 5, degenerate);
    // The marginal of a_0 from A = X'X + diag(pi), whatever the form.
    Problem full(3, 5, false);
    Dense lf;
    std::vector<double> gf;
    full.representation(p.sitePi, p.siteB, lf, gf);
    std::vector<double> e(5, 0.0);
    e[0] = 1.0;
    const std::vector<double> v = forwardSolve(lf, e, 5);
    double w = 0.0, mean = 0.0;
    for (int k = 0; k < 5; ++k) {
      w += v[k] * v[k];
      mean += v[k] * gf[k];
    }
    const double sigsq = 0.5, tau = 1.5;
    const double expected = tau / std::sqrt(mean * mean / sigsq + w);
    Call call(p);
    call.set(UPDIND, Call::matrix(1, 1, {1})).set(METH, 3.0);
    ASSERT_EQ(call.run().error, "");
    EXPECT_NEAR(call.values(SITEPI)[0], expected, 1e-10);
    EXPECT_EQ(call.values(SITEB), p.siteB);
    expectConsistent(call, p, 1e-12);
  }
}

TEST_F(CorvashEntry, FailedSiteIsAbsorbed)
{
  // The closed-form updates refuse a site with a linear part: that site
  // fails, the others are updated.
  Problem p(3, 4, false);
  p.siteB[1] = 0.3;
  {
    Call call(p);
    call.set(UPDIND, Call::matrix(1, 1, {2})).set(METH, 2.0);
    const Outcome res = call.run();
    EXPECT_EQ(res.error, "");
    EXPECT_EQ(res.count, 0.0);
    EXPECT_EQ(res.delta, 1.0);
  }
  Call call(p);
  call.set(UPDIND, Call::matrix(1, 3, {1, 2, 3})).set(METH, 2.0);
  const Outcome res = call.run();
  EXPECT_EQ(res.error, "");
  EXPECT_EQ(res.count, 2.0);
  EXPECT_GE(res.delta, 1.0);
  const std::vector<double> pi = call.values(SITEPI);
  EXPECT_NE(pi[0], 1.0);
  EXPECT_EQ(pi[1], 1.0);
  EXPECT_NE(pi[2], 1.0);
  EXPECT_EQ(pi[3], 1.0);
  expectConsistent(call, p, 1e-12);
}

TEST_F(CorvashEntry, FailedRebuildAfterTheSweep)
{
  // Coefficient 2 has a zero column and a zero site precision: the
  // adopted factor (of X'X + I) serves the sweep over site 1, the final
  // rebuild from the site parameters fails.
  Problem p(2, 2, false);
  p.x = {1.0, 2.0, 0.0, 0.0};
  Dense l;
  std::vector<double> g;
  p.representation({1.0, 1.0}, p.siteB, l, g);
  Call call(p);
  call.set(SITEPI, Call::matrix(2, 1, {1.0, 0.0}))
    .set(UPDIND, Call::matrix(1, 1, {1}))
    .set(L, Call::matrix(2, 2, l))
    .set(GAMMA, Call::matrix(2, 1, g))
    .set(REINIT, 0.0);
  const Outcome res = call.run();
  EXPECT_EQ(res.error.rfind("Caught QUARN exception:\n", 0), 0u) << res.error;
  EXPECT_NE(res.error.find("NumericalException"), std::string::npos)
    << res.error;
  EXPECT_EQ(res.outputs, 0);
  // The sweep's update of site 1 stays.
  EXPECT_NE(call.values(SITEPI)[0], 1.0);
  EXPECT_EQ(call.values(SITEPI)[1], 0.0);
}

TEST_F(CorvashEntry, InvalidCavityIsReportedAndSkipped)
{
  // A zero column gives pi_i * w_i = 1: no cavity.
  Problem p(2, 2, false);
  p.x = {1.0, 2.0, 0.0, 0.0};
  Call call(p);
  standin::takeOutput();
  const Outcome res = call.run();
  EXPECT_EQ(res.error, "");
  EXPECT_EQ(res.count, 1.0);
  EXPECT_EQ(call.values(SITEPI)[1], 1.0);
  EXPECT_NE(standin::takeOutput().find("i=1: Cavity variance not positive!\n"),
            std::string::npos);
}

} // namespace

// ------------------------------------------------- values that are not finite

// The arrays a call may write, as they are.
struct Written
{
  explicit Written(const Call& c)
    : pi(c.values(SITEPI)), b(c.values(SITEB)), l(c.values(L)),
      g(c.values(GAMMA))
  {
  }
  bool operator==(const Written& o) const
  {
    return sameBits(pi, o.pi) && sameBits(b, o.b) && sameBits(l, o.l) &&
           sameBits(g, o.g);
  }
  bool allFinite() const
  {
    for (const std::vector<double>* v : {&pi, &b, &l, &g})
      for (double x : *v)
        if (!std::isfinite(x))
          return false;
    return true;
  }
  std::vector<double> pi, b, l, g;
};

// One coefficient and one observation (order N), or two coefficients and
// one observation with L of order M = 1: X = 1 (resp. [1 1]), u = 1,
// unit site precisions, zero linear parts, L = 0, GAMMA = 0, nothing to
// update.
struct TinyCall
{
  explicit TinyCall(bool degenerate)
    : p(1, degenerate ? 2 : 1, degenerate), call((fix(p), p))
  {
    call.set(UPDIND, Call::matrix(0, 0, {}));
  }
  static void fix(Problem& p)
  {
    p.x.assign(p.x.size(), 1.0);
    p.u = {1.0};
  }
  Problem p;
  Call call;
};

struct NonFiniteCase
{
  const char* what;
  std::function<void(Call&, bool degenerate)> change;
  // The error's start, or "" when the call succeeds with failed sites.
  std::string error;
  std::string errorDegenerate;
};

// The start of the text of a refused input of the engine.
std::string rebuildInput(const char* name)
{
  return std::string("Caught QUARN exception:\n") + name +
         "\nFile: src/mirefold/ExpectPropLinear (line ";
}

std::string rebuildFailure(int line)
{
  return "Caught QUARN exception:\nNumericalException: unspecified\nFile: "
         "src/mirefold/ExpectPropLinear (line " +
         std::to_string(line) + ")";
}

// Element 0 of the array at pos := x (its other elements kept).
std::function<void(Call&, bool)> firstElement(int pos, double x)
{
  return [pos, x](Call& c, bool) {
    std::vector<double> v = c.values(pos);
    v[0] = x;
    // X has the one row of M = 1; the others are columns.
    const std::size_t len = v.size();
    c.set(pos, pos == X ? Call::matrix(1, len, v) : Call::matrix(len, 1, v));
  };
}

// The design matrix := x in every element.
std::function<void(Call&, bool)> designOf(double x)
{
  return [x](Call& c, bool degenerate) {
    c.set(X, Call::matrix(1, degenerate ? 2 : 1,
                          std::vector<double>(degenerate ? 2 : 1, x)));
  };
}

// Adopts L = l (order 1) and GAMMA = g, with nothing rebuilt afterwards.
std::function<void(Call&, bool)> adopting(double l, double g,
                                          std::vector<double> updind = {})
{
  return [=](Call& c, bool) {
    c.set(L, l).set(GAMMA, g).set(REINIT, 0.0);
    c.set(UPDIND, Call::matrix(1, updind.size(), updind));
    c.set(METH, 3.0).set(REFRESH, 0.0);
  };
}

// A call never reports success while something it wrote holds a value that
// is not finite: each case fails with its text (or, for a site update, the
// site fails) and leaves every written array as it was.
TEST_F(CorvashEntry, NonFiniteResultsAreRefusedWithNothingWritten)
{
  const std::vector<NonFiniteCase> cases = {
    {"X NaN", firstElement(X, kNaN), rebuildInput("X"), rebuildInput("X")},
    {"X Inf", firstElement(X, kInf), rebuildInput("X"), rebuildInput("X")},
    {"U NaN", firstElement(U, kNaN), rebuildInput("u"), rebuildInput("u")},
    {"U Inf", firstElement(U, -kInf), rebuildInput("u"), rebuildInput("u")},
    {"SITEPI NaN", firstElement(SITEPI, kNaN), rebuildInput("newpi"),
     rebuildInput("newpi")},
    {"SITEPI Inf", firstElement(SITEPI, kInf), rebuildInput("newpi"),
     rebuildInput("newpi")},
    {"SITEB NaN", firstElement(SITEB, kNaN), rebuildInput("b"),
     rebuildInput("b")},
    {"SITEB Inf", firstElement(SITEB, kInf), rebuildInput("b"),
     rebuildInput("b")},
    {"X 1e308: the factored matrix overflows", designOf(1e308),
     rebuildFailure(121), rebuildFailure(109)},
    {"U 1e308, X 2: X'u overflows",
     [](Call& c, bool d) {
       designOf(2.0)(c, d);
       c.set(U, 1e308);
     },
     rebuildFailure(121), rebuildFailure(109)},
    {"SITEPI 5e-324: 1/pi overflows (degenerate form)",
     [](Call& c, bool d) {
       if (d)
         firstElement(SITEPI, 5e-324)(c, d);
       else
         c.set(SIGSQ, kNaN); // the same refusal has no counterpart here
     },
     "Value of SIGSQ out of range", rebuildInput("newpi")},
    {"update of an adopted factor 1e300", adopting(1e300, 1.0, {1}), "", ""},
    {"adopted L Inf", adopting(kInf, 0.0), rebuildInput("L"),
     rebuildInput("L")},
    {"adopted L NaN", adopting(kNaN, 0.0), rebuildInput("L"),
     rebuildInput("L")},
    {"adopted GAMMA NaN", adopting(1.0, kNaN), rebuildInput("gamma"),
     rebuildInput("gamma")},
    {"adopted SITEB Inf",
     [](Call& c, bool d) {
       adopting(1.0, 0.0)(c, d);
       firstElement(SITEB, kInf)(c, d);
     },
     rebuildInput("b"), rebuildInput("b")},
    {"adopted SITEPI Inf",
     [](Call& c, bool d) {
       adopting(1.0, 0.0)(c, d);
       firstElement(SITEPI, kInf)(c, d);
     },
     rebuildInput("newpi") + "750)", rebuildInput("newpi") + "750)"},
  };
  for (const NonFiniteCase& c : cases)
    for (bool degenerate : {false, true}) {
      SCOPED_TRACE(std::string(c.what) +
                   (degenerate ? ", order M" : ", order N"));
      TinyCall t(degenerate);
      c.change(t.call, degenerate);
      const Written before(t.call);
      const Outcome res = t.call.run();
      const std::string& expected = degenerate ? c.errorDegenerate : c.error;
      if (expected.empty()) {
        EXPECT_EQ(res.error, "");
        EXPECT_EQ(res.count, 0.0);
        EXPECT_EQ(res.delta, 1.0);
      } else {
        EXPECT_EQ(res.error.rfind(expected, 0), 0u) << res.error;
        EXPECT_EQ(res.outputs, 0);
      }
      EXPECT_TRUE(Written(t.call) == before);
    }
}

// ------------------------------------------------------------------- fuzz

// A valid call on a random small problem, then one to three mutations of
// its arguments: an element set to a special value (not finite, huge,
// tiny, signed zero, non-integral), an array of another size, an array of
// another class, or a whole array scaled to the edge of the range.
class ArgumentFuzzer
{
public:
  explicit ArgumentFuzzer(std::uint64_t seed) : dev(seed) {}

  int below(int k) { return static_cast<int>((dev.next() + 1.0) * 0.5 * k); }

  struct Sample
  {
    Problem p;
    Call call;
    bool refresh;
  };

  std::unique_ptr<Sample> make()
  {
    const int m = 1 + below(4);
    const int n = 1 + below(4);
    const bool degenerate = m < n && below(2) == 1;
    Problem p(m, n, degenerate);
    for (double& v : p.x)
      v = dev.next();
    for (int j = 0; j < n; ++j) {
      p.sitePi[j] = 0.25 + dev.next() + 1.0;
      p.siteB[j] = 0.5 * dev.next();
    }
    const bool reinit = below(2) == 1;
    if (!reinit)
      p.representation(p.sitePi, p.siteB, p.factL, p.gamma);
    std::unique_ptr<Sample> s(new Sample{p, Call(p), true});
    Call& c = s->call;
    c.set(REINIT, reinit ? 1.0 : 0.0);
    std::vector<double> upd(below(2 * n + 1));
    for (double& i : upd)
      i = 1 + below(n);
    c.set(UPDIND, Call::matrix(1, upd.size(), upd));
    const int nrhs = 14 + below(4);
    const double meths[] = {0.0, 2.0, 3.0};
    const double meth = meths[below(3)];
    if (nrhs >= 15)
      c.set(METH, meth);
    if (nrhs >= 16) {
      s->refresh = below(2) == 1;
      c.set(REFRESH, s->refresh ? 1.0 : 0.0);
    }
    if (nrhs >= 17)
      c.set(FRAC, meth == 0.0 ? 0.5 + 0.5 * (dev.next() + 1.0) * 0.5 : 1.0);
    for (int k = 1 + below(3); k > 0; --k)
      mutate(*s, nrhs);
    c.inputs(nrhs);
    return s;
  }

private:
  void mutate(Sample& s, int nrhs)
  {
    static const double special[] = {kNaN,   kInf,   -kInf,   1e308,
                                     -1e308, 1e300,  1e154,   -1e154,
                                     1e-300, 5e-324, -5e-324, 0.0,
                                     -0.0,   1.0,    -1.0,    2.5};
    const int pos = 1 + below(nrhs);
    Call& c = s.call;
    std::vector<double> v = c.values(pos);
    const int kind = below(10);
    if (kind < 6 && !v.empty()) {
      v[below(static_cast<int>(v.size()))] =
        special[below(sizeof special / sizeof special[0])];
      c.set(pos,
            Call::matrix(v.size() == 1 ? 1 : rowsOf(s, pos),
                         v.size() == 1 ? 1 : v.size() / rowsOf(s, pos), v));
    } else if (kind < 8) {
      const std::size_t r = below(5), q = below(5);
      c.set(pos, Call::matrix(r, q, deviates(r * q, below(1000))));
    } else if (kind < 9) {
      mxArray* (*const odd[])() = {sparseArray, complexArray, complexScalar,
                                   ndArray,     textArray,    intArray};
      c.set(pos, odd[below(6)]());
    } else if (!v.empty()) {
      const double scales[] = {1e300, 1e-300, 1e154, 1e-154};
      const double f = scales[below(4)];
      for (double& x : v)
        x *= f;
      c.set(pos,
            Call::matrix(v.size() == 1 ? 1 : rowsOf(s, pos),
                         v.size() == 1 ? 1 : v.size() / rowsOf(s, pos), v));
    }
  }

  // Rows of the argument at pos as the valid call has it.
  static std::size_t rowsOf(const Sample& s, int pos)
  {
    const Problem& p = s.p;
    switch (pos) {
    case X:
    case U: return p.m;
    case L:
    case GAMMA: return p.d;
    case UPDIND: return 1;
    default: return p.n;
    }
  }

  Deviates dev;
};

// In every call: an error with nothing written, or success with everything
// written finite. One exception stays by design: when the sweep has run and
// the final rebuild fails, the sweep's (finite) changes stay.
TEST_F(CorvashEntry, FuzzedArgumentsNeverLeaveValuesThatAreNotFinite)
{
  ArgumentFuzzer fuzz(20261227);
  int succeeded = 0;
  for (int k = 0; k < 30000; ++k) {
    SCOPED_TRACE("call " + std::to_string(k));
    const std::unique_ptr<ArgumentFuzzer::Sample> s = fuzz.make();
    Call& c = s->call;
    const std::vector<double> x0 = c.values(X), u0 = c.values(U);
    const Written before(c);
    const Outcome res = c.run();
    EXPECT_TRUE(sameBits(c.values(X), x0) && sameBits(c.values(U), u0));
    const Written after(c);
    if (res.error.empty()) {
      ++succeeded;
      EXPECT_TRUE(after.allFinite());
      EXPECT_TRUE(std::isfinite(res.delta) && res.delta >= 0.0);
    } else if (!(after == before)) {
      EXPECT_TRUE(s->refresh && after.allFinite() &&
                  res.error.rfind("Caught QUARN exception:\n", 0) == 0)
        << res.error;
    }
  }
  // The mutations leave enough calls valid to reach the numerical work.
  EXPECT_GT(succeeded, 3000);
}
