// The command corvash: one sweep of EP site updates for the sparse linear
// model with Laplace prior, on the caller's arrays in place (see corvash.m
// for the calling sequence).
//
// Every object of a call is built on views of the caller's arrays and
// released before the call returns; nothing is kept between calls.

#include "engine/EPSingleLaplaceManager.h"
#include "engine/ExpectPropLinear.h"
#include "engine/MaskEPPrior.h"
#include "matrix/MatStrct.h"
#include "matrix/MatlabMatrix.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/Handle.h"
#include "support/Interval.h"
#include "support/MatlabTools.h"
#include "support/MexGuard.h"
#include "support/MexIface.h"
#include "support/Range.h"
#include "support/StandardException.h"
#include "support/X87Precision.h"

#include <cmath>

namespace {

constexpr int minInputs = 14;
constexpr int maxOutputs = 2;
// The site precision the engine would start from; the command always
// keeps the caller's site parameters.
constexpr double initSitePi = 0.1;

// An integer scalar within range.
int readIntScalar(const char* name, const mxArray* a,
                  const Interval<int>& range)
{
  const double x = MatlabTools::readScalar(name, a, nullptr);
  if (std::isnan(x) || x != std::floor(x))
    MatlabTools::fail("Expect integer scalar for %s", name);
  const int n = MatlabTools::truncToInt(x);
  if (range.check(n) != 0)
    MatlabTools::fail("Value of %s out of range", name);
  return n;
}

// Views on the caller's data, without copy.
void viewArray(StMatrix& view, MatlabMatrix& a)
{
  view.maskMatlab(a, RangeFull::defR, RangeFull::defR);
}

void viewArray(StVector& view, MatlabMatrix& a)
{
  view.maskMatlab(a, RangeFull::defR);
}

// One array argument: the wrapper that the reader returned and the view on
// the array. The view goes first when the argument is released.
template <class View>
struct ArrayArg
{
  // Holds the wrapper; the view follows once the shape has passed.
  void hold(MatlabMatrix* wrapper) { arr.changeRep(wrapper, true); }
  void makeView() { viewArray(view, *arr); }
  void take(MatlabMatrix* wrapper)
  {
    hold(wrapper);
    makeView();
  }
  int rows() const { return static_cast<int>(mxGetM(arr->arr)); }
  int cols() const { return static_cast<int>(mxGetN(arr->arr)); }

  Handle<MatlabMatrix> arr;
  View view;
};

// The checked arguments of one call. Construction runs the argument checks
// in positional order and views the arrays as they pass; a failing check
// releases what the earlier ones built.
class Arguments
{
public:
  Arguments(int nlhs, int nrhs, const mxArray* prhs[]);
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  int m = 0;
  int n = 0;
  bool degenerate = false;
  double sigSq = 0.0;
  double tau = 0.0;
  double piThres = 0.0;
  bool reinit = false;
  int meth = 0;
  bool refresh = true;
  double frac = 1.0;

  ArrayArg<StMatrix> x;
  ArrayArg<StVector> u;
  ArrayArg<StVector> sitePi;
  ArrayArg<StVector> siteB;
  ArrayArg<StVector> updInd;
  ArrayArg<StMatrix> factL;
  ArrayArg<StVector> gamma;
  ArrayArg<StVector> wkVec1;
  ArrayArg<StVector> wkVec2;
  ArrayArg<StVector> wkVec3;

private:
  // L: sets degenerate and returns the order of L.
  int readFactor(const mxArray* a);
  void readOptions(int nrhs, const mxArray* prhs[]);
  // The written arrays must not share memory with any array of the call.
  static void checkNoSharedMemory(const mxArray* prhs[]);
};

Arguments::Arguments(int nlhs, int nrhs, const mxArray* prhs[])
{
  if (nrhs < minInputs)
    MatlabTools::fail("Expect at least %d input arguments", minInputs);
  if (nlhs > maxOutputs)
    MatlabTools::fail("Too many return arguments");

  DefIVal<double>::init();
  const Interval<double>* positive = DefIVal<double>::ivPos.p();
  x.hold(MatlabTools::readMatrix("X", prhs[0], 0, 0));
  m = x.rows();
  n = x.cols();
  if (m == 0 || n == 0)
    MatlabTools::fail("X must not be empty");
  x.makeView();
  u.take(MatlabTools::readVector("U", prhs[1], m, 0));
  sigSq = MatlabTools::readScalar("SIGSQ", prhs[2], positive);
  tau = MatlabTools::readScalar("TAU", prhs[3], positive);
  sitePi.take(MatlabTools::readVector("SITEPI", prhs[4], n, 0));
  siteB.take(MatlabTools::readVector("SITEB", prhs[5], n, 0));
  const Interval<double> sites(1.0, n, IntVal::ivClosed, IntVal::ivClosed);
  updInd.take(MatlabTools::readIntVector("UPDIND", prhs[6], 0, 0, &sites));
  const int order = readFactor(prhs[7]);
  gamma.take(MatlabTools::readVector("GAMMA", prhs[8], order, 0));
  piThres = MatlabTools::readScalar("PITHRES", prhs[9], positive);
  reinit = MatlabTools::readBoolScalar("REINIT", prhs[10]);
  wkVec1.take(MatlabTools::readVector("WKVEC1", prhs[11], n, 0));
  wkVec2.take(MatlabTools::readVector("WKVEC2", prhs[12], n, 0));
  wkVec3.take(MatlabTools::readVector("WKVEC3", prhs[13], n, 0));
  readOptions(nrhs, prhs);
  checkNoSharedMemory(prhs);
}

int Arguments::readFactor(const mxArray* a)
{
  factL.hold(MatlabTools::readMatrix("L", a, 0, 0));
  const int d = factL.rows();
  if (d != factL.cols() || (d != n && d != m))
    MatlabTools::fail("L wrong size");
  if (d != n && m > n)
    MatlabTools::fail("Non-degenerate representation cannot be used");
  degenerate = d != n;
  factL.makeView();
  factL.view.strctPatt = MatStrct::lower;
  return d;
}

void Arguments::readOptions(int nrhs, const mxArray* prhs[])
{
  if (nrhs >= 15) {
    DefIVal<int>::init();
    meth = readIntScalar("METH", prhs[14], *DefIVal<int>::ivNonneg);
    if (meth == 1 || meth > 3)
      MatlabTools::fail("METH must be in 0,2,3");
  }
  if (nrhs >= 16)
    refresh = MatlabTools::readBoolScalar("REFRESH", prhs[15]);
  if (nrhs >= 17) {
    const Interval<double> unitFrac(0.0, 1.0, IntVal::ivOpen,
                                    IntVal::ivClosed);
    frac = MatlabTools::readScalar("FRAC", prhs[16], &unitFrac);
    if (frac < 1.0 && meth != 0)
      MatlabTools::fail("Cannot use fractional sites with METH!=0");
  }
}

void Arguments::checkNoSharedMemory(const mxArray* prhs[])
{
  struct Named
  {
    const char* name;
    int pos;
    bool written;
  };
  static const Named arrays[] = {{"X", 0, false},      {"U", 1, false},
                                 {"SITEPI", 4, true},  {"SITEB", 5, true},
                                 {"UPDIND", 6, false}, {"L", 7, true},
                                 {"GAMMA", 8, true},   {"WKVEC1", 11, true},
                                 {"WKVEC2", 12, true}, {"WKVEC3", 13, true}};
  const int count = sizeof arrays / sizeof arrays[0];
  for (int j = 1; j < count; ++j)
    for (int i = 0; i < j; ++i)
      if (arrays[i].written || arrays[j].written)
        MatlabTools::checkDisjoint(arrays[i].name, prhs[arrays[i].pos],
                                   arrays[j].name, prhs[arrays[j].pos]);
}

// Result of one sweep.
struct SweepResult
{
  double largest;
  int count;
};

// Builds the likelihood term, the site manager and the engine on the
// views, runs the sweep over UPDIND and the final rebuild. Everything
// built here is released when it returns, normally or not.
SweepResult runSweep(Arguments& args)
{
  Handle<EPPrior> prior(
    new MaskEPPrior(args.x.view, args.u.view, args.sigSq, false), true);
  Handle<EPSingleLaplaceManager> manager(
    new EPSingleLaplaceManager(args.siteB.view, args.sitePi.view, args.tau,
                               false),
    true);
  ExpectPropLinear engine(
    initSitePi, prior, Handle<EPSingleSiteManager>(manager),
    args.degenerate ? args.n : 0, 1, HandleZero<StMatrix>::zeroH,
    HandleZero<StMatrix>::zeroH, HandleZero<StMatrix>::zeroH,
    Handle<StVector>(&args.wkVec1.view, false));
  engine.provideBuffers(args.factL.view, args.gamma.view, args.wkVec2.view,
                        args.wkVec3.view);
  if (args.reinit)
    engine.refresh();
  else
    engine.initRepres(args.siteB.view, args.sitePi.view, &args.factL.view,
                      &args.gamma.view);

  SweepResult res{0.0, 0};
  const StVector& updInd = args.updInd.view;
  for (int k = 0; k < updInd.n; ++k) {
    const int i = static_cast<int>(updInd[k]) - 1;
    // Written by every normal return of updateSite.
    double change = 0.0;
    try {
      if (engine.updateSite(i, args.piThres, args.frac, &change, args.meth))
        ++res.count;
      // A NaN change compares false and is never taken.
      if (change > res.largest)
        res.largest = change;
    } catch (StandardException&) {
      // A failed site counts as unchanged; the sweep goes on.
      if (1.0 > res.largest)
        res.largest = 1.0;
    }
  }
  if (args.refresh)
    engine.refresh();
  return res;
}

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
  Arguments args(nlhs, nrhs, prhs);
  const SweepResult res = runSweep(args);
  if (nlhs >= 1) {
    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(plhs[0])[0] = res.largest;
  }
  if (nlhs >= 2) {
    plhs[1] = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxGetPr(plhs[1])[0] = res.count;
  }
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                            const mxArray* prhs[])
{
  // Inside the guarded body: an error gives the host its x87 word back
  // before mexErrMsgTxt, which need not return.
  runMexGuarded([&] {
    const X87Precision precision;
    run(nlhs, plhs, nrhs, prhs);
  });
}
