// Test module of the workspace debugging bridge: each call runs one
// operation on containers made from its arguments, in the workspace of the
// function that calls the module.
//
//   debugbridge_mex('status', S)              MatlabDebug::status := S
//   debugbridge_mex('where', FILE, LINE)      caller position of later calls
//                                             (FILE '' for none)
//   debugbridge_mex('diffThres', T)           MatlabDebug::diffThres := T
//   debugbridge_mex('setMatrix', NAME, A)
//   debugbridge_mex('setVector', NAME, X)
//   debugbridge_mex('setIntVector', NAME, X, PLUSONE)
//   debugbridge_mex('setDoubleArray', NAME, X)
//   debugbridge_mex('setScalar', NAME, X)
//   debugbridge_mex('setCholFact', NAME, A, PATT)
//   debugbridge_mex('setSymm', NAME, A, PATT) PATT: structure pattern 0-4
//   debugbridge_mex('compare', NAME1, NAME2)
//   debugbridge_mex('output', TEXT)
//   debugbridge_mex('doCompare', KIND, OBJ, CMD, REF, ASSIGN)
//                                             KIND 'matrix', 'vector', 'int'
//                                             or 'scalar'; default tmpName
//   A = debugbridge_mex('putMatrix', NAME)
//   debugbridge_mex('print', TEXT)
//   debugbridge_mex('printVar', NAME)
//   debugbridge_mex('readMatrix', NAME)
//
// Failures reach Octave as errors with the bridge's texts.

#include "matrix/BaseVector.h"
#include "matrix/MatlabMatrix.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/MatlabDebug.h"
#include "support/MatlabTools.h"
#include "support/MexGuard.h"
#include "support/MexIface.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include <memory>
#include <string>

namespace {

std::string callerFile;
bool haveFile = false;
int callerLine = 0;

const char* file()
{
  return haveFile ? callerFile.c_str() : nullptr;
}

class Args
{
public:
  Args(int nrhs, const mxArray* prhs[]) : nrhs(nrhs), prhs(prhs) {}

  const mxArray* at(int i) const
  {
    if (i >= nrhs)
      MatlabTools::fail("argument %d missing", i + 1);
    return prhs[i];
  }

  std::string text(int i) const
  {
    const mxArray* a = at(i);
    if (!mxIsChar(a))
      MatlabTools::fail("argument %d must be text", i + 1);
    char* s = mxArrayToString(a);
    const std::string t(s != nullptr ? s : "");
    mxFree(s);
    return t;
  }

  double scalar(int i) const
  {
    return MatlabTools::readScalar("scalar argument", at(i), nullptr);
  }

  // A wrapper of argument i, not owning it.
  std::unique_ptr<MatlabMatrix> array(int i) const
  {
    return std::unique_ptr<MatlabMatrix>(
      MatlabTools::readMatrix("array argument", at(i), 0, 0));
  }

private:
  int nrhs;
  const mxArray** prhs;
};

// A view of a whole double array as a structured matrix or a vector.
struct MatrixArg
{
  MatrixArg(const Args& args, int i) : wrap(args.array(i))
  {
    if (mxGetM(wrap->arr) > 0 && mxGetN(wrap->arr) > 0)
      view.maskMatlab(*wrap, RangeFull::defR, RangeFull::defR);
  }
  std::unique_ptr<MatlabMatrix> wrap;
  StMatrix view;
};

struct VectorArg
{
  VectorArg(const Args& args, int i) : wrap(args.array(i))
  {
    view.maskMatlab(*wrap, RangeFull::defR);
  }
  std::unique_ptr<MatlabMatrix> wrap;
  StVector view;
};

void doCompare(const Args& a)
{
  const std::string kind = a.text(1);
  const std::string cmd = a.text(3), ref = a.text(4);
  const bool assign = a.scalar(5) != 0.0;
  if (kind == "matrix") {
    MatrixArg m(a, 2);
    MatlabDebug::doCompare(m.view, cmd, ref, assign, nullptr, file(),
                           callerLine);
  } else if (kind == "vector") {
    VectorArg v(a, 2);
    MatlabDebug::doCompare(v.view, cmd, ref, assign, nullptr, file(),
                           callerLine);
  } else if (kind == "int") {
    const BaseVector<int> v(*a.array(2));
    MatlabDebug::doCompare(v, cmd, ref, assign, nullptr, file(), callerLine);
  } else if (kind == "scalar") {
    MatlabDebug::doCompare(a.scalar(2), cmd, ref, assign, nullptr, file(),
                           callerLine);
  } else {
    MatlabTools::fail("unknown kind '%s'", kind.c_str());
  }
}

void run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
  const Args a(nrhs, prhs);
  const std::string op = a.text(0);
  if (op == "status") {
    MatlabDebug::status = static_cast<int>(a.scalar(1));
  } else if (op == "where") {
    callerFile = a.text(1);
    haveFile = !callerFile.empty();
    callerLine = static_cast<int>(a.scalar(2));
  } else if (op == "diffThres") {
    MatlabDebug::diffThres = a.scalar(1);
  } else if (op == "setMatrix") {
    MatrixArg m(a, 2);
    MatlabDebug::setMatrix(a.text(1), m.view, file(), callerLine);
  } else if (op == "setVector") {
    VectorArg v(a, 2);
    MatlabDebug::setVector(a.text(1), v.view, file(), callerLine);
  } else if (op == "setIntVector") {
    const BaseVector<int> v(*a.array(2));
    MatlabDebug::setIntVector(a.text(1), v, a.scalar(3) != 0.0, file(),
                              callerLine);
  } else if (op == "setDoubleArray") {
    const std::unique_ptr<MatlabMatrix> x = a.array(2);
    MatlabDebug::setDoubleArray(
      a.text(1), mxGetPr(x->arr),
      static_cast<int>(mxGetM(x->arr) * mxGetN(x->arr)), file(), callerLine);
  } else if (op == "setScalar") {
    MatlabDebug::setScalar(a.text(1), a.scalar(2), file(), callerLine);
  } else if (op == "setCholFact" || op == "setSymm") {
    MatrixArg m(a, 2);
    m.view.setStrctPatt(static_cast<unsigned char>(a.scalar(3)));
    if (op == "setCholFact")
      MatlabDebug::setCholFact(a.text(1), m.view, file(), callerLine);
    else
      MatlabDebug::setSymm(a.text(1), m.view, file(), callerLine);
  } else if (op == "compare") {
    MatlabDebug::compare(a.text(1), a.text(2), file(), callerLine);
  } else if (op == "output") {
    MatlabDebug::output(a.text(1), file(), callerLine);
  } else if (op == "doCompare") {
    doCompare(a);
  } else if (op == "putMatrix") {
    StMatrix A;
    MatlabDebug::putMatrix(a.text(1), A, file(), callerLine);
    if (nlhs > 0) {
      MatlabMatrix out(A, false);
      plhs[0] = out.arr;
    }
  } else if (op == "print") {
    MatlabDebug::print(a.text(1));
  } else if (op == "printVar") {
    MatlabDebug::printVar(a.text(1));
  } else if (op == "readMatrix") {
    StMatrix A;
    MatlabDebug::readMatrix(A, a.text(1).c_str());
  } else {
    MatlabTools::fail("unknown operation '%s'", op.c_str());
  }
}

} // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                            const mxArray* prhs[])
{
  runMexGuarded([&] { run(nlhs, plhs, nrhs, prhs); });
}
