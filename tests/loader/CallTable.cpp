#include "tests/loader/CallTable.h"

#include "host/StandInHost.h"
#include "tests/support/CommandArgs.h"
#include "tests/support/Deviates.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

TableRun::TableRun(MexModule& module, const HostCall& host, Transcript& out,
                   int perturbed)
  : out(out), module(module), host(host), perturbed(perturbed)
{
}

bool TableRun::call(int nlhs, mxArray* plhs[],
                    const std::vector<const mxArray*>& prhs, bool strict)
{
  std::vector<const mxArray*> args(prhs);
  const CallRecord rec = host.run(module.entry(), nlhs, plhs,
                                  static_cast<int>(args.size()), args.data());
  out.text(rec.returned ? "ok" : "error: " + rec.error);
  // One line per printed line.
  std::size_t from = 0;
  while (from < rec.output.size()) {
    std::size_t to = rec.output.find('\n', from);
    if (to == std::string::npos)
      to = rec.output.size();
    out.text("output: " + rec.output.substr(from, to - from));
    from = to + 1;
  }
  if (!rec.fault.empty())
    out.fault(rec.fault);
  if (rec.arraysLeft != 0 || (strict && rec.blocksLeft != 0))
    out.fault("left behind: " + std::to_string(rec.blocksLeft) +
              " host blocks, " + std::to_string(rec.arraysLeft) + " arrays");
  return rec.returned;
}

void TableRun::perturb(std::vector<double>& x, std::vector<double>& u)
{
  const int k = perturbed - counted;
  const int nx = static_cast<int>(x.size());
  if (k >= 0 && k < nx + static_cast<int>(u.size())) {
    double& v = k < nx ? x[k] : u[k - nx];
    v = std::nextafter(v, std::numeric_limits<double>::infinity());
  }
  counted += nx + static_cast<int>(u.size());
}

void TableRun::reload()
{
  module.unload();
  // The static objects and the persistent blocks they hold are gone with
  // the module: no host block is left.
  const long blocks = standin::liveBlocks();
  out.text("unloaded: " + std::to_string(blocks) + " host blocks");
  if (blocks != 0)
    out.fault("the unload left host blocks");
  module.load();
}

namespace {

typedef std::vector<double> Values;

// X (m x n, column-major) and u of one problem.
struct Problem
{
  int m, n;
  Values x, u;
};

// A standard normal deviate: half the sum of twelve uniform ones on
// [-1, 1) (mean 0, variance 12/3/4 = 1), exact in every build.
double normal(testutil::Deviates& g)
{
  double s = 0.0;
  for (int k = 0; k < 12; ++k)
    s += g.next();
  return 0.5 * s;
}

// The README example's kind of problem: X with N(0, 1/m) entries, u from
// the coefficients 2, -1 and 1.5 on the first three columns plus noise of
// deviation 0.1.
Problem sparseRegression(int m, int n, std::uint64_t seed)
{
  testutil::Deviates g(seed);
  Problem p{m, n, Values(static_cast<std::size_t>(m) * n), Values(m)};
  const double scale = std::sqrt(static_cast<double>(m));
  for (double& v : p.x)
    v = normal(g) / scale;
  for (int i = 0; i < m; ++i)
    p.u[i] =
      2.0 * p.x[i] - p.x[i + m] + 1.5 * p.x[i + 2 * m] + 0.1 * normal(g);
  return p;
}

// A random order of 1..n (Fisher-Yates).
Values permutation(int n, testutil::Deviates& g)
{
  Values p(n);
  for (int k = 0; k < n; ++k)
    p[k] = k + 1;
  for (int k = n - 1; k > 0; --k) {
    int j = static_cast<int>((g.next() + 1.0) * 0.5 * (k + 1));
    if (j > k)
      j = k;
    std::swap(p[k], p[j]);
  }
  return p;
}

Values ordered(int n)
{
  Values p(n);
  for (int k = 0; k < n; ++k)
    p[k] = k + 1;
  return p;
}

// Host arrays that a call's inputs are made of, destroyed with the object.
class HostArrays
{
public:
  HostArrays() = default;
  HostArrays(const HostArrays&) = delete;
  HostArrays& operator=(const HostArrays&) = delete;
  ~HostArrays()
  {
    for (mxArray* a : arrays)
      mxDestroyArray(a);
  }
  mxArray* keep(mxArray* a)
  {
    arrays.push_back(a);
    return a;
  }
  mxArray* matrix(std::size_t m, std::size_t n, const Values& v = {})
  {
    return keep(standin::makeDouble(m, n, v));
  }
  mxArray* scalar(double v) { return matrix(1, 1, {v}); }

private:
  std::vector<mxArray*> arrays;
};

// The optional inputs METH, REFRESH and FRAC, as many as given.
typedef Values Options;

// A caller of the command on one problem: X and U, the site parameters, L,
// GAMMA and the work vectors as its host arrays, updated in place by the
// sweeps. L has order M < N (degenerate form) or N.
class Caller
{
public:
  Caller(TableRun& run, Problem p, double sigSq, double tau, bool degenerate)
    : run(run), p(std::move(p)), sigSq(sigSq), tau(tau),
      order(degenerate ? this->p.m : this->p.n)
  {
    run.perturb(this->p.x, this->p.u);
    const std::size_t m = this->p.m, n = this->p.n, d = order;
    x = arrays.matrix(m, n, this->p.x);
    u = arrays.matrix(m, 1, this->p.u);
    sitePi = arrays.matrix(n, 1, Values(n, 1.0));
    siteB = arrays.matrix(n, 1);
    factL = arrays.matrix(d, d);
    gamma = arrays.matrix(d, 1);
    for (mxArray*& w : wk)
      w = arrays.matrix(n, 1);
  }

  // The inputs of a sweep over updInd (1-based) with the options given;
  // scalars and UPDIND live in call.
  std::vector<const mxArray*> inputs(HostArrays& call, const Values& updInd,
                                     bool reinit,
                                     const Options& options = {}) const
  {
    std::vector<const mxArray*> in = {x,
                                      u,
                                      call.scalar(sigSq),
                                      call.scalar(tau),
                                      sitePi,
                                      siteB,
                                      call.matrix(1, updInd.size(), updInd),
                                      factL,
                                      gamma,
                                      call.scalar(1e-10),
                                      call.scalar(reinit ? 1.0 : 0.0),
                                      wk[0],
                                      wk[1],
                                      wk[2]};
    for (double o : options)
      in.push_back(call.scalar(o));
    return in;
  }

  // One sweep; prints its outcome and outputs. Returns the first output
  // (the largest change), NaN when the call failed.
  double sweep(const Values& updInd, bool reinit, const Options& options = {},
               bool strict = false)
  {
    HostArrays call;
    mxArray* plhs[2] = {nullptr, nullptr};
    double delta = std::numeric_limits<double>::quiet_NaN();
    if (run.call(2, plhs, inputs(call, updInd, reinit, options), strict)) {
      delta = standin::values(plhs[0])[0];
      run.out.numbers("delta", standin::values(plhs[0]));
      run.out.numbers("count", standin::values(plhs[1]));
    }
    for (mxArray* a : plhs)
      if (a != nullptr)
        mxDestroyArray(a);
    return delta;
  }

  // The arrays the sweeps update.
  void printState() const
  {
    run.out.numbers("sitepi", standin::values(sitePi));
    run.out.numbers("siteb", standin::values(siteB));
    run.out.numbers("l", standin::values(factL));
    run.out.numbers("gamma", standin::values(gamma));
  }

  int n() const { return p.n; }

  TableRun& run;
  Problem p;
  double sigSq, tau;
  int order;
  HostArrays arrays;
  mxArray* x;
  mxArray* u;
  mxArray* sitePi;
  mxArray* siteB;
  mxArray* factL;
  mxArray* gamma;
  mxArray* wk[3];
};

// The loader's first problem (m > n: order n): an argument error and a
// sweep, twice; the second round starts from the first one's sites and must
// leave no host block behind. scripts/i386_octave_host.sh makes the same
// calls in a real Octave.
void rounds(TableRun& run)
{
  constexpr int m = 8;
  constexpr int n = 5;
  Problem p{m, n, Values(m * n), Values(m)};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      p.x[i + j * m] = std::sin(1.0 + i + 3.0 * j);
  for (int i = 0; i < m; ++i)
    p.u[i] = std::cos(2.0 * i + 0.5);
  Caller c(run, p, 0.5, 1.5, false);
  for (int round = 1; round <= 2; ++round) {
    run.out.text("round " + std::to_string(round));
    HostArrays call;
    mxArray* plhs[2] = {nullptr, nullptr};
    std::vector<const mxArray*> few = c.inputs(call, ordered(n), true);
    few.resize(3);
    run.call(2, plhs, few, round > 1);
    c.sweep(ordered(n), true, {}, round > 1);
    c.printState();
  }
}

// The README example: M = 40 < N = 60 (degenerate form), σ² = 0.01, τ = 4,
// sweeps in a new random order each until the largest change is below
// 1e-4, at most 50; the first one builds L and γ, the later ones adopt
// them.
void readmeExample(TableRun& run)
{
  Caller c(run, sparseRegression(40, 60, 1), 0.01, 4.0, true);
  testutil::Deviates order(2);
  for (int sweep = 1; sweep <= 50; ++sweep) {
    run.out.numbers("sweep", {static_cast<double>(sweep)});
    const double delta = c.sweep(permutation(c.n(), order), sweep == 1);
    if (!(delta >= 1e-4))
      break;
  }
  c.printState();
}

// The non-degenerate form (M = 30 > N = 12) with fractional EP (FRAC 0.5)
// and no final rebuild (REFRESH 0): L and γ carry the rank-one updates of
// every sweep.
void fractionalNoRefresh(TableRun& run)
{
  Caller c(run, sparseRegression(30, 12, 3), 0.1, 2.0, false);
  testutil::Deviates order(4);
  for (int sweep = 1; sweep <= 5; ++sweep)
    c.sweep(permutation(c.n(), order), sweep == 1, {0.0, 0.0, 0.5});
  c.printState();
}

// The closed-form precision updates, METH 2 and 3, in both forms.
void closedForm(TableRun& run)
{
  for (double meth : {2.0, 3.0})
    for (bool degenerate : {true, false}) {
      run.out.numbers("meth", {meth, degenerate ? 1.0 : 0.0});
      Caller c(run,
               degenerate ? sparseRegression(12, 20, 5)
                          : sparseRegression(20, 8, 6),
               0.05, 3.0, degenerate);
      testutil::Deviates order(7);
      for (int sweep = 1; sweep <= 3; ++sweep)
        c.sweep(permutation(c.n(), order), sweep == 1, {meth});
      c.printState();
    }
}

// Argument errors: each call changes one input of a valid call (M = 4 >
// N = 3) and must end with the command's error.
void argumentErrors(TableRun& run)
{
  using namespace testutil;
  typedef std::vector<const mxArray*> Inputs;
  struct Change
  {
    const char* what;
    std::function<void(Inputs&, int& nlhs, HostArrays&)> apply;
  };
  // pos is 1-based, as in the command's help.
  auto set = [](int pos, std::function<mxArray*(HostArrays&)> make) {
    return [pos, make](Inputs& in, int&, HostArrays& h) {
      if (in.size() < static_cast<std::size_t>(pos))
        in.resize(pos, h.scalar(0.0));
      in[pos - 1] = make(h);
    };
  };
  auto scalar = [&set](int pos, double v) {
    return set(pos, [v](HostArrays& h) { return h.scalar(v); });
  };
  auto matrix = [&set](int pos, std::size_t m, std::size_t n) {
    return set(pos, [m, n](HostArrays& h) { return h.matrix(m, n); });
  };
  auto host = [&set](int pos, mxArray* (*make)(std::size_t, std::size_t)) {
    return set(pos, [make](HostArrays& h) { return h.keep(make(3, 3)); });
  };
  const Change changes[] = {
    {"too few inputs", [](Inputs& in, int&, HostArrays&) { in.resize(13); }},
    {"too many outputs", [](Inputs&, int& nlhs, HostArrays&) { nlhs = 3; }},
    {"empty X", matrix(X, 0, 0)},
    {"sparse X", host(X, standin::makeSparse)},
    {"complex X", host(X, standin::makeComplex)},
    {"integer X", host(X, standin::makeNonDouble)},
    {"3-d X",
     set(X, [](HostArrays& h) { return h.keep(standin::makeNd(4, 3, 2)); })},
    {"U of size 5", matrix(U, 5, 1)},
    {"U 2 x 2", matrix(U, 2, 2)},
    {"SIGSQ 0", scalar(SIGSQ, 0.0)},
    {"TAU -1", scalar(TAU, -1.0)},
    {"SIGSQ 1 x 2", matrix(SIGSQ, 1, 2)},
    {"SITEPI of size 2", matrix(SITEPI, 2, 1)},
    {"SITEB of size 4", matrix(SITEB, 4, 1)},
    {"UPDIND 0", scalar(UPDIND, 0.0)},
    {"UPDIND 1.5", scalar(UPDIND, 1.5)},
    {"L 2 x 2", matrix(L, 2, 2)},
    {"L of order M > N", matrix(L, 4, 4)},
    {"GAMMA of size 4", matrix(GAMMA, 4, 1)},
    {"PITHRES 0", scalar(PITHRES, 0.0)},
    {"REINIT 2", scalar(REINIT, 2.0)},
    {"WKVEC3 of size 2", matrix(WKVEC3, 2, 1)},
    {"METH 1", scalar(METH, 1.0)},
    {"METH 4", scalar(METH, 4.0)},
    {"METH 2.5", scalar(METH, 2.5)},
    {"REFRESH 0.5", scalar(REFRESH, 0.5)},
    {"FRAC 0", scalar(FRAC, 0.0)},
    {"FRAC 1.5", scalar(FRAC, 1.5)},
    {"FRAC 0.5 with METH 2",
     [](Inputs& in, int&, HostArrays& h) {
       in.push_back(h.scalar(2.0));
       in.push_back(h.scalar(1.0));
       in.push_back(h.scalar(0.5));
     }},
    {"WKVEC2 is WKVEC1",
     [](Inputs& in, int&, HostArrays&) { in[WKVEC2 - 1] = in[WKVEC1 - 1]; }},
    {"SITEB is SITEPI",
     [](Inputs& in, int&, HostArrays&) { in[SITEB - 1] = in[SITEPI - 1]; }},
  };
  Caller c(run, sparseRegression(4, 3, 8), 0.5, 1.0, false);
  for (const Change& change : changes) {
    run.out.text(std::string("change: ") + change.what);
    HostArrays call;
    Inputs in = c.inputs(call, ordered(3), true);
    int nlhs = 2;
    change.apply(in, nlhs, call);
    mxArray* plhs[3] = {nullptr, nullptr, nullptr};
    run.call(nlhs, plhs, in, true);
    for (mxArray* a : plhs)
      if (a != nullptr)
        mxDestroyArray(a);
  }
}

// Failures past the arguments. A zero column gives the second site no
// cavity (pi w = 1): the command prints so and goes on. With that site's
// precision 0 as well, a sweep over the first site on the adopted L and
// gamma runs, and the final rebuild fails ("Caught QUARN exception").
void siteFailures(TableRun& run)
{
  Caller c(run, Problem{2, 2, {1.0, 2.0, 0.0, 0.0}, {0.5, -0.25}}, 0.5, 1.0,
           false);
  c.sweep(ordered(2), true);
  c.printState();
  HostArrays call;
  mxArray* pi = call.matrix(2, 1, {1.0, 0.0});
  std::vector<const mxArray*> in = c.inputs(call, {1.0}, false);
  in[4] = pi; // SITEPI
  mxArray* plhs[2] = {nullptr, nullptr};
  run.call(2, plhs, in, true);
  run.out.numbers("sitepi", standin::values(pi));
}

// The module unloaded and loaded again: every host block is given back,
// and the new instance computes what the first did.
void unloadAndReload(TableRun& run)
{
  run.reload();
  Caller c(run, sparseRegression(30, 12, 3), 0.1, 2.0, false);
  testutil::Deviates order(4);
  for (int sweep = 1; sweep <= 2; ++sweep)
    c.sweep(permutation(c.n(), order), sweep == 1);
  c.printState();
}

} // namespace

const std::vector<TableCase>& callTable()
{
  static const std::vector<TableCase> table = {
    {"rounds", rounds, true},
    {"readme", readmeExample, true},
    {"fractional", fractionalNoRefresh, true},
    {"closed-form", closedForm, true},
    {"errors", argumentErrors, false},
    {"site-failures", siteFailures, false},
    {"reload", unloadAndReload, false},
  };
  return table;
}
