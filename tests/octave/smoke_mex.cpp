// Smoke module for the Octave pipeline: built by corvash_add_mex like the
// command, on the same library and with the same link rules, it exercises
// what the command relies on before the command exists.
//
//   smoke_mex(1)           throws a library exception; the host reports
//                          "Caught QUARN exception:\n" + its text
//   smoke_mex(2, X)        writes X(k) = 41 + k in place through mxGetPr
//   [S, T] = smoke_mex(3, N)
//                          allocates with new at call time and returns
//                          S = 0 + 1 + ... + (N-1), and T, the checksum of a
//                          block allocated at load time (128)
//   smoke_mex(4)           throws a non-library exception; the host reports
//                          "Caught unspecified exception"
//   C = smoke_mex(5)       the number of calls since the module was loaded,
//                          this one included (1 after a reload)
//   anything else          an argument error with its own text

#include "support/MexGuard.h"
#include "support/MexIface.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Load-time state: constructed by static initialisation when the host loads
// the module (through the global operator new, i.e. in host memory marked
// persistent), destroyed when the host unloads it.
class LoadTimeBlock
{
public:
  static const int size = 16;

  LoadTimeBlock() : data(new double[size])
  {
    for (int i = 0; i < size; ++i)
      data[i] = i + 0.5;
  }
  ~LoadTimeBlock() { delete[] data; }
  LoadTimeBlock(const LoadTimeBlock&) = delete;
  LoadTimeBlock& operator=(const LoadTimeBlock&) = delete;

  // 0.5 + 1.5 + ... + 15.5 = 128
  double checksum() const
  {
    double s = 0.0;
    for (int i = 0; i < size; ++i)
      s += data[i];
    return s;
  }

private:
  double* data;
};

const LoadTimeBlock loadTimeBlock;
// Zero at every load: tells the test whether "clear" really unloaded.
int callsSinceLoad = 0;
// Longer than any short-string buffer, so it lives on the heap too.
const std::string loadTimeText =
  "smoke_mex: this text was allocated when the module was loaded";

double scalarArg(const mxArray* a, const char* what)
{
  if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetM(a) != 1 ||
      mxGetN(a) != 1)
    throw MatIFException(what);
  return mxGetPr(a)[0];
}

void writeInPlace(int nrhs, const mxArray* prhs[])
{
  if (nrhs < 2)
    throw MatIFException("mode 2 needs an array X");
  const mxArray* x = prhs[1];
  if (!mxIsDouble(x) || mxIsComplex(x) || mxIsSparse(x))
    throw MatIFException("X must be a full real double array");
  double* p = mxGetPr(x);
  std::size_t n = mxGetM(x) * mxGetN(x);
  for (std::size_t k = 0; k < n; ++k)
    p[k] = 42.0 + static_cast<double>(k);
}

void allocateAndReturn(int nlhs, mxArray* plhs[], int nrhs,
                       const mxArray* prhs[])
{
  double nd = nrhs >= 2 ? scalarArg(prhs[1], "N must be a scalar") : 1000.0;
  if (!(nd >= 0.0 && nd <= 1e7))
    throw MatIFException("N must be in [0, 1e7]");
  std::size_t n = static_cast<std::size_t>(nd);

  // Call-time allocations of every kind the library makes: a single
  // object, an array, a container and a string, all released before the
  // results are created.
  std::vector<double>* values = new std::vector<double>(n);
  for (std::size_t i = 0; i < n; ++i)
    (*values)[i] = static_cast<double>(i);
  double* copy = new double[n + 1];
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    copy[i] = (*values)[i];
    sum += copy[i];
  }
  std::string text = loadTimeText + " and read at call time";
  delete[] copy;
  delete values;
  if (text.size() <= loadTimeText.size())
    throw InternalException("string concatenation");
  // The load-time objects must still be intact.
  if (loadTimeText.compare(0, 10, "smoke_mex:") != 0)
    throw InternalException("load-time text damaged");

  plhs[0] = mxCreateDoubleScalar(sum);
  if (nlhs >= 2)
    plhs[1] = mxCreateDoubleScalar(loadTimeBlock.checksum());
}

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
  if (nrhs < 1)
    throw MatIFException("MODE missing");
  if (nlhs > 2)
    throw MatIFException("at most 2 outputs");
  ++callsSinceLoad;
  double mode = scalarArg(prhs[0], "MODE must be a scalar");
  if (mode == 1.0)
    throw WrongStatusException("smoke failure", SrcName::Handle, 241);
  else if (mode == 2.0)
    writeInPlace(nrhs, prhs);
  else if (mode == 3.0)
    allocateAndReturn(nlhs, plhs, nrhs, prhs);
  else if (mode == 4.0)
    throw std::runtime_error("not a library exception");
  else if (mode == 5.0)
    plhs[0] = mxCreateDoubleScalar(callsSinceLoad);
  else
    throw MatIFException("MODE must be 1, 2, 3, 4 or 5");
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                            const mxArray* prhs[])
{
  runMexGuarded([&] { run(nlhs, plhs, nrhs, prhs); });
}
