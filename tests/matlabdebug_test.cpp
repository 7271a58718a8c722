#include "support/MatlabDebug.h"

#include "matrix/BaseLinMat.h"
#include "matrix/MatStrct.h"
#include "matrix/MatlabMatrix.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/StandardException.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace testutil;

typedef std::vector<std::string> Texts;
typedef std::vector<double> Doubles;

const char* const kFile = "src/calc.cpp";
const int kLine = 77;

// The prefix that user variables get in the workspace. The bridge's own MATDEBUGXYZ_ variables do
// not carry it.
std::string P(const std::string& name)
{
  return "MATLABDEBUG_" + name;
}

// ----------------------------------------------- statements as the host sees
// them: \\n is backslash-n, and the host's sprintf fills %s, %d and %f.

std::string nanArrayFile(const std::string& p)
{
  // p is the name with its prefix already on. It is spliced into the text, while file and line are
  // read from workspace variables when the host runs the statement, so both must have been put
  // before.
  return "if ~isempty(find(isnan(" + p +
         "))), error(sprintf('** NaN DETECTED\\n   Var=" + p +
         "\\n   File: %s (line %d)',MATDEBUGXYZ_file,MATDEBUGXYZ_line)); end";
}

std::string nanArray(const std::string& p)
{
  // Without a file there is nothing to fill in, so error is called without sprintf and no helper
  // variables are needed.
  return "if ~isempty(find(isnan(" + p +
         "))), error('** NaN DETECTED\\n   Var=" + p + "'); end";
}

std::string nanScalarFile(const std::string& p)
{
  // A single value can be tested by isnan directly, without the find over elements that an array
  // needs.
  return "if isnan(" + p + "), error(sprintf('** NaN DETECTED\\n   Var=" + p +
         "\\n   File: %s (line %d)',MATDEBUGXYZ_file,MATDEBUGXYZ_line)); end";
}

std::string nanScalar(const std::string& p)
{
  return "if isnan(" + p + "), error('** NaN DETECTED\\n   Var=" + p +
         "'); end";
}

std::string difference(const std::string& a, const std::string& b)
{
  // The two max calls reduce the elementwise differences to one number, left in MATDEBUGXYZ_diff
  // for the significance statement that must follow.
  return "MATDEBUGXYZ_diff=max(max(reldiff(" + a + "," + b + ",1)));";
}

std::string significanceFile(const std::string& a, const std::string& b)
{
  // The test is strict, so a difference equal to the threshold passes. Both operands are copied to
  // diffvar1 and diffvar2 before the error stops the statement. The arguments after the format
  // match %f, %s and %d in that order.
  return "if MATDEBUGXYZ_diff>MATDEBUGXYZ_diffThres, diffvar1=" + a +
         "; diffvar2=" + b +
         "; error(sprintf('** SIGNIFICANT (diff=%f)\\n   Vars=" + a + "," + b +
         "\\n   File: %s (line "
         "%d)',MATDEBUGXYZ_diff,MATDEBUGXYZ_file,MATDEBUGXYZ_line)); end";
}

std::string significance(const std::string& a, const std::string& b)
{
  // Only the difference is filled in here; the file and line variables are not put when the caller
  // gives no file.
  return "if MATDEBUGXYZ_diff>MATDEBUGXYZ_diffThres, diffvar1=" + a +
         "; diffvar2=" + b +
         "; error(sprintf('** SIGNIFICANT (diff=%f)\\n   Vars=" + a + "," + b +
         "',MATDEBUGXYZ_diff)); end";
}

// ------------------------------------------------------- failure texts

// A failed put or internal statement: empty message, the bridge's line.
std::string atLine(const std::string& cls, int line)
{
  // The class appears twice because runOp writes it in front of the message, and the text of an
  // exception without a message begins with the class again.
  return cls + ": " + cls + ": unspecified\nFile: quarn/MatlabDebug (line " +
         std::to_string(line) + ")";
}

// A check that the host reports, with the caller's position.
std::string reported(const std::string& msg)
{
  // Carries a message, so the class appears once. The position is the caller's and repeats kFile
  // and kLine, which must be changed together with it.
  return "MatIFException: " + msg + "\nFile: src/calc.cpp (line 77)";
}

std::string reportedNoFile(const std::string& msg)
{
  return "MatIFException: " + msg;
}

// --------------------------------------------------------- host calls

// One call that an operation makes of the host, in order, with the outcome
// of the operation when the host fails that call.
struct Step
{
  bool put;
  // For a put the workspace and variable as "caller:name", for a statement its full text.
  std::string what;
  // The whole outcome text expected from the operation when the host refuses this call.
  std::string failure;
};

typedef std::vector<Step> Steps;

// failLine is the line that the bridge itself reports for this put, not the line of the caller.
Step put(const std::string& var, int failLine)
{
  return {true, "caller:" + var, atLine("MatIFException", failLine)};
}

Step eval(const std::string& stmt, const std::string& failure)
{
  return {false, stmt, failure};
}

Steps operator+(Steps a, const Steps& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// putFileAndLine with a file.
Steps fileAndLine()
{
  // The order matters: when the put of the file fails, the line must not be put at all.
  return {put("MATDEBUGXYZ_file", 628), put("MATDEBUGXYZ_line", 636)};
}

// The NaN check of the set family at status 3.
Steps nanCheck(const std::string& var, bool scalar, bool withFile,
               const std::string& msg)
{
  // With a file the check costs two puts before its statement, without one it is the statement
  // alone. The reported text differs in the same way, with or without a position.
  const std::string p = P(var);
  if (!withFile)
    return {eval(scalar ? nanScalar(p) : nanArray(p), reportedNoFile(msg))};
  return fileAndLine() +
         Steps{
           eval(scalar ? nanScalarFile(p) : nanArrayFile(p), reported(msg))};
}

// A set member: its put, the triangle statement, and at status 3 the NaN
// check.
Steps setSteps(int status, const std::string& var, int putLine,
               const std::string& nanMsg, bool scalar, bool withFile,
               const Steps& triangle = {})
{
  // The triangle statement runs right after the put, so the NaN check sees the variable in its
  // final form. Statuses 1 and 2 stop before that check. For example, a scalar with a file at
  // status 3 makes four calls: its put, file, line and the check.
  if (status == 0)
    return {};
  Steps s = Steps{put(P(var), putLine)} + triangle;
  if (status == 3)
    s = s + nanCheck(var, scalar, withFile, nanMsg);
  return s;
}

Steps compareSteps(int status, const std::string& a, const std::string& b)
{
  // Comparison is active at status 1 only.
  if (status != 1)
    return {};
  const std::string A = P(a), B = P(b);
  // All three statements fail with the same text, so only the recorded statements show which one
  // was refused.
  const std::string fail = reported("MatlabDebug::compare");
  // Three puts come before three statements, because the statements read file, line and threshold
  // from the workspace.
  return fileAndLine() +
         Steps{put("MATDEBUGXYZ_diffThres", 649),
               eval(nanArrayFile(A) + "; " + nanArrayFile(B), fail),
               eval(difference(A, B), fail),
               eval(significanceFile(A, B), fail)};
}

Steps outputSteps(int status, const std::string& stmt)
{
  // Commands run at statuses 1 and 2; status 3 makes no use of them.
  if (status != 1 && status != 2)
    return {};
  return {eval(stmt, reported("MatlabDebug::output error"))};
}

// doCompare with cmd "%r=2*%r;", ref r and assignment.
Steps doCompareSteps(int status, const std::string& tmp, int putLine,
                     const std::string& nanMsg, bool scalar)
{
  if (status == 0)
    return {};
  // The command runs before the value is put, so a reference that it computes is ready for the
  // comparison.
  const Steps cmd = outputSteps(status, "MATLABDEBUG_r=2*MATLABDEBUG_r;");
  // The scalar is put without the caller's file.
  const Steps putStep =
    setSteps(status, tmp, putLine, nanMsg, scalar, !scalar);
  // At status 2 the list for the put is dropped again: the command is run to keep the workspace
  // going, but no value is sent.
  if (status == 2)
    return cmd;
  // Status 3 is the reverse: the value is put and checked for NaN, and neither command nor
  // comparison takes place.
  if (status == 3)
    return putStep;
  // The assignment comes last, so the reference is overwritten with the caller's value only after
  // the two were compared.
  return cmd + putStep + compareSteps(status, tmp, "r") +
         outputSteps(status, "MATLABDEBUG_r=MATLABDEBUG_" + tmp + ";");
}

// ------------------------------------------------------------- fixtures

StMatrix matrixOf(int m, int n, const Doubles& colMajor,
                  unsigned char patt = MatStrct::normal)
{
  StMatrix a;
  // The full storage is filled whatever the pattern says, so a test can see what happens to the
  // half that the pattern leaves out.
  setTo(a, m, n, colMajor);
  a.setStrctPatt(patt);
  return a;
}

StVector stVec(const Doubles& x)
{
  return ownerOf<StVector>(x);
}

// What one operation did: its outcome, the host calls it made, and what
// it left allocated.
struct OpRun
{
  std::string outcome;
  Texts puts;
  Texts evals;
  // Change in live memory blocks over the call; 0 means that everything it allocated was released.
  long blocks;
  // The same for host arrays, leaving out those the workspace holds.
  long arrays;
};

// A put leaves an array in the workspace on purpose. Taking those off leaves the arrays that the
// library still holds itself.
long libraryArrays()
{
  return standin::liveArrays() - standin::workspaceArrays();
}

// Runs call with nothing allocated by the measurement itself between the
// counts: the outcome is formatted into a fixed buffer once the exception
// is gone.
OpRun runOp(const std::function<void()>& call)
{
  char text[2048];
  const long blocks0 = standin::liveBlocks();
  const long arrays0 = libraryArrays();
  try {
    // Only the library's exceptions become an outcome; anything else leaves runOp and fails the
    // test.
    call();
    std::snprintf(text, sizeof text, "ok");
  } catch (const StandardException& e) {
    std::snprintf(text, sizeof text, "%s: %s", StandardException::name.c_str(),
                  e.msg().c_str());
  }
  // Both counts are taken before the result is built, since its strings and lists allocate memory.
  const long blocks1 = standin::liveBlocks();
  const long arrays1 = libraryArrays();
  // The take calls also empty the host's records, so the next run starts with fresh lists.
  return {text, standin::takePuts(), standin::takeEvaluated(),
          blocks1 - blocks0, arrays1 - arrays0};
}

// count covers steps of both kinds, so the result may be shorter. Puts and statements are recorded
// apart, and their order relative to each other shows only in the failing runs, where a call made
// too early would turn up in its list.
Texts putsOf(const Steps& s, std::size_t count)
{
  Texts t;
  for (std::size_t i = 0; i < count; ++i)
    if (s[i].put)
      t.push_back(s[i].what);
  return t;
}

Texts evalsOf(const Steps& s, std::size_t count)
{
  Texts t;
  for (std::size_t i = 0; i < count; ++i)
    if (!s[i].put)
      t.push_back(s[i].what);
  return t;
}

class MatlabDebugTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The recorded class name would otherwise grow its buffer on the first
    // long name, inside a measured operation.
    StandardException::name.reserve(64);
    resetHost();
  }

  void TearDown() override
  {
    // These are static members that outlive the fixture. Tests that do not set them rely on status
    // 0 and a threshold of 1e-5.
    MatlabDebug::status = 0;
    MatlabDebug::diffThres = 1e-5;
    resetHost();
  }

  static void resetHost()
  {
    standin::clearWorkspaces();
    // The results are ignored; taking them drops whatever an earlier run recorded.
    standin::takePuts();
    standin::takeEvaluated();
    standin::takeOutput();
    standin::setEvalStatus(0);
    // An empty script removes any outcomes still queued from a run that stopped early.
    standin::scriptEvalStatuses({});
    standin::scriptPutStatuses({});
  }

  // Takes over a: the workspace keeps its own copy, so the array is destroyed here and the caller
  // must not use it again.
  static void putUser(const std::string& name, mxArray* a)
  {
    standin::setWorkspaceVariable("caller", name, a);
    mxDestroyArray(a);
  }

  // The array still belongs to the workspace and must not be destroyed by the test; a missing name
  // gives a null pointer.
  static const mxArray* var(const std::string& name)
  {
    return standin::workspaceVariable("caller", name);
  }
};

// ---------------------------------------------------------------------------
// What each operation puts and evaluates, per status, and what it does when
// the host fails each of those calls

struct Operation
{
  const char* what;
  std::function<void()> call;
  // A function of the status, because the same operation makes different calls at each level.
  std::function<Steps(int status)> steps;
  // The text expected when no host call fails, which is an exception for an operation that throws
  // by itself.
  std::function<std::string(int status)> outcome;
};

std::string okAlways(int)
{
  return "ok";
}

TEST_F(MatlabDebugTest, EveryOperationMakesItsHostCallsAndFailsAtEachOfThem)
{
  // The pattern must name a triangle, because setSymm below uses this matrix and refuses a normal
  // one.
  const StMatrix A = matrixOf(2, 2, {1.0, 3.0, 2.0, 4.0}, MatStrct::upper);
  BaseLinMat<double> rec;
  rec.rows = 2;
  rec.cols = 3;
  // Columns start 3 elements apart while only 2 rows count, so elements 2, 5 and 8 are padding
  // that must not reach the host.
  rec.ld = 3;
  rec.buff = ArrayHandle<double>(9);
  for (int i = 0; i < 9; ++i)
    rec.buff[i] = i;
  const StVector v = stVec({1.0, 2.0, 3.0});
  const BaseVector<int> x = ints({0, 4});
  const double d[] = {1.5, 2.5};
  const StMatrix L = matrixOf(3, 3, counting(3, 3), MatStrct::lower);
  // Of the variable's size, so that the copy reuses its block.
  StMatrix M = matrixOf(1, 2, {0.0, 0.0});
  const std::string cmd = "%r=2*%r;";

  const std::string lTri = "MATLABDEBUG_L=tril(MATLABDEBUG_L,0)";
  const std::string sTri =
    "MATLABDEBUG_S=triu(MATLABDEBUG_S,0)+triu(MATLABDEBUG_S,1)';";
  // Nearly the whole set family reports a NaN under this name; setVector has its own.
  const std::string setM = "MatlabDebug::setMatrix";

  // The numbers in the step lists are the lines the bridge reports when that call fails, and the
  // steps stand in the order in which the calls are made.
  const Operation ops[] = {
    {"setMatrix StMatrix",
     [&] { MatlabDebug::setMatrix("A", A, kFile, kLine); },
     [&](int s) { return setSteps(s, "A", 135, setM, false, true); },
     okAlways},
    {"setMatrix BaseLinMat",
     [&] { MatlabDebug::setMatrix("B", rec, kFile, kLine); },
     [&](int s) { return setSteps(s, "B", 162, setM, false, true); },
     okAlways},
    {"setVector", [&] { MatlabDebug::setVector("v", v, kFile, kLine); },
     [&](int s) {
       return setSteps(s, "v", 207, "MatlabDebug::setVector", false, true);
     },
     okAlways},
    {"setIntVector",
     [&] { MatlabDebug::setIntVector("x", x, true, kFile, kLine); },
     [&](int s) { return setSteps(s, "x", 254, setM, false, true); },
     okAlways},
    {"setDoubleArray",
     [&] { MatlabDebug::setDoubleArray("d", d, 2, kFile, kLine); },
     [&](int s) { return setSteps(s, "d", 299, setM, false, true); },
     okAlways},
    {"setScalar", [&] { MatlabDebug::setScalar("s", 2.0, kFile, kLine); },
     [&](int s) { return setSteps(s, "s", 447, setM, true, true); }, okAlways},
    {"setScalar without file",
     [&] { MatlabDebug::setScalar("s", 2.0, nullptr, kLine); },
     [&](int s) { return setSteps(s, "s", 447, setM, true, false); },
     okAlways},
    {"setCholFact", [&] { MatlabDebug::setCholFact("L", L, kFile, kLine); },
     [&](int s) {
       // The triangle statement has its own failure line, 362, apart from that of the put.
       return setSteps(s, "L", 346, setM, false, true,
                       {eval(lTri, atLine("MatIFException", 362))});
     },
     okAlways},
    {"setSymm", [&] { MatlabDebug::setSymm("S", A, kFile, kLine); },
     [&](int s) {
       return setSteps(s, "S", 399, setM, false, true,
                       {eval(sTri, atLine("MatIFException", 421))});
     },
     okAlways},
    {"compare", [&] { MatlabDebug::compare("a", "b", kFile, kLine); },
     [&](int s) { return compareSteps(s, "a", "b"); }, okAlways},
    {"compare without file",
     [&] { MatlabDebug::compare("a", "b", nullptr, kLine); },
     [&](int s) -> Steps {
       if (s != 1)
         return {};
       const std::string fail = reportedNoFile("MatlabDebug::compare");
       // The threshold is still put without a file; only the file and line variables are left out.
       return {put("MATDEBUGXYZ_diffThres", 649),
               eval(nanArray(P("a")) + "; " + nanArray(P("b")), fail),
               eval(difference(P("a"), P("b")), fail),
               eval(significance(P("a"), P("b")), fail)};
     },
     okAlways},
    {"output", [&] { MatlabDebug::output("%y=2*%x;", kFile, kLine); },
     [&](int s) { return outputSteps(s, "MATLABDEBUG_y=2*MATLABDEBUG_x;"); },
     okAlways},
    {"output without file",
     [&] { MatlabDebug::output("%y=1;", nullptr, kLine); },
     [&](int s) -> Steps {
       if (s != 1 && s != 2)
         return {};
       // Without a caller position a failed command reports the bridge's own line, not the usual
       // message text.
       return {eval("MATLABDEBUG_y=1;", atLine("MatIFException", 516))};
     },
     okAlways},
    {"doCompare StMatrix",
     [&] { MatlabDebug::doCompare(A, cmd, "r", true, nullptr, kFile, kLine); },
     [&](int s) { return doCompareSteps(s, "tmat", 135, setM, false); },
     okAlways},
    {"doCompare StVector",
     [&] { MatlabDebug::doCompare(v, cmd, "r", true, nullptr, kFile, kLine); },
     [&](int s) {
       // No name is passed for the temporary, so the default for the type is expected: tmat for a
       // matrix, tvec for either vector, tscal for a scalar.
       return doCompareSteps(s, "tvec", 207, "MatlabDebug::setVector", false);
     },
     okAlways},
    {"doCompare int vector",
     [&] { MatlabDebug::doCompare(x, cmd, "r", true, nullptr, kFile, kLine); },
     [&](int s) { return doCompareSteps(s, "tvec", 254, setM, false); },
     okAlways},
    {"doCompare double",
     [&] {
       MatlabDebug::doCompare(2.0, cmd, "r", true, nullptr, kFile, kLine);
     },
     [&](int s) { return doCompareSteps(s, "tscal", 447, setM, true); },
     okAlways},
    {"putMatrix", [&] { MatlabDebug::putMatrix("M", M, kFile, kLine); },
     [](int) { return Steps{}; }, okAlways},
    {"print", [] { MatlabDebug::print("text"); }, [](int) { return Steps{}; },
     okAlways},
    {"printVar", [] { MatlabDebug::printVar("v"); },
     [](int s) -> Steps {
       if (s != 1)
         return {};
       return {eval("disp(MATLABDEBUG_v)", atLine("MatIFException", 500))};
     },
     okAlways},
    {"readMatrix", [&] { MatlabDebug::readMatrix(M, "M"); },
     [](int) { return Steps{}; },
     [](int s) {
       // Reading back throws at every status tried except 0, before any host call.
       return s == 0 ? std::string("ok") : atLine("NotImplemException", 531);
     }},
  };

  for (const Operation& op : ops) {
    for (int status = 0; status <= 3; ++status) {
      SCOPED_TRACE(std::string(op.what) + " at status " +
                   std::to_string(status));
      // One run per step plus one without failure. A comparison with a file at status 1 makes six
      // calls and so gives seven runs.
      const Steps steps = op.steps(status);
      // Every host call succeeds, then each fails in turn.
      for (std::size_t fail = 0; fail <= steps.size(); ++fail) {
        SCOPED_TRACE(fail == steps.size() ? std::string("no failure")
                                          : "failing " + steps[fail].what);
        // Each run starts from a clean host, since a failed one leaves variables and possibly
        // queued outcomes behind.
        resetHost();
        // putMatrix reads this variable. Its size matches M, so the copy needs no new block that
        // would count as a leak.
        putUser(P("M"), standin::makeDouble(1, 2, {5.0, 6.0}));
        MatlabDebug::status = status;
        std::size_t last = steps.size();
        std::string expect = op.outcome(status);
        if (fail < steps.size()) {
          // Calls of the same kind before it succeed.
          std::size_t before = 0;
          // Puts and statements have separate scripts, so only earlier calls of the same kind
          // count. To fail the difference statement of a comparison, the fifth call, one earlier
          // statement has to succeed, which gives the script 0, 1.
          for (std::size_t i = 0; i < fail; ++i)
            before += steps[i].put == steps[fail].put ? 1 : 0;
          std::vector<int> script(before, 0);
          script.push_back(1);
          if (steps[fail].put)
            standin::scriptPutStatuses(script);
          else
            standin::scriptEvalStatuses(script);
          // The refused call is itself recorded, so it belongs to the expected list; nothing after
          // it may appear.
          last = fail + 1;
          expect = steps[fail].failure;
        }
        const OpRun r = runOp(op.call);
        MatlabDebug::status = 0;
        EXPECT_EQ(r.outcome, expect);
        EXPECT_EQ(r.puts, putsOf(steps, last));
        EXPECT_EQ(r.evals, evalsOf(steps, last));
        // Holds for the failing runs too, so the buffers and arrays in use must be released on the
        // way out of an exception.
        EXPECT_EQ(r.blocks, 0);
        EXPECT_EQ(r.arrays, 0);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Status 0 and the workspace primitives

TEST_F(MatlabDebugTest, StatusZeroLeavesTheWorkspaceEmpty)
{
  const StVector v = stVec({1.0});
  StMatrix M;
  MatlabDebug::setVector("v", v, kFile, kLine);
  MatlabDebug::setScalar("s", std::nan(""), kFile, kLine);
  MatlabDebug::doCompare(v, "%v=1;", "v", true, nullptr, kFile, kLine);
  // M does not exist in the workspace and readMatrix throws at higher statuses, so both calls
  // passing quietly shows that status 0 returns first.
  MatlabDebug::putMatrix("M", M, kFile, kLine);
  MatlabDebug::readMatrix(M, "M");
  MatlabDebug::print("text");
  EXPECT_EQ(standin::workspaceArrays(), 0);
  EXPECT_EQ(standin::takeOutput(), "");
}

TEST_F(MatlabDebugTest, PrimitivesRunAtStatusZero)
{
  // These calls act at status 0 as well; the gate on the status lies in the operations that use
  // them.
  MatlabDebug::putFileAndLine(kFile, kLine);
  ASSERT_NE(var("MATDEBUGXYZ_file"), nullptr);
  EXPECT_EQ(standin::textOf(var("MATDEBUGXYZ_file")), kFile);
  EXPECT_EQ(standin::values(var("MATDEBUGXYZ_line")), Doubles{77.0});

  MatlabDebug::diffThres = 0.25;
  MatlabDebug::putDiffThres();
  EXPECT_EQ(standin::values(var("MATDEBUGXYZ_diffThres")), Doubles{0.25});

  mxArray* a = standin::makeDouble(1, 1, {3.0});
  // The last argument says whether the name is plain: with false it gets the prefix, with true it
  // is stored as given.
  EXPECT_EQ(MatlabDebug::putVariable("base", "q", a, false), 0);
  EXPECT_EQ(MatlabDebug::putVariable("base", "plain_q", a, true), 0);
  mxDestroyArray(a);
  EXPECT_NE(standin::workspaceVariable("base", "MATLABDEBUG_q"), nullptr);
  EXPECT_NE(standin::workspaceVariable("base", "plain_q"), nullptr);

  // The array returned belongs to the caller, who has to destroy it.
  mxArray* back = MatlabDebug::getVariable("base", "q", false);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(standin::values(back), Doubles{3.0});
  mxDestroyArray(back);
  // A missing variable gives null and no exception, and a name in base is not found in caller.
  EXPECT_EQ(MatlabDebug::getVariable("base", "none", false), nullptr);
  EXPECT_EQ(MatlabDebug::getVariable("caller", "q", false), nullptr);

  standin::scriptPutStatuses({1});
  mxArray* b = standin::makeDouble(1, 1, {1.0});
  // A refused put comes back as a nonzero status here; turning it into an exception is left to the
  // operations above this level.
  EXPECT_NE(MatlabDebug::putVariable("caller", "r", b, false), 0);
  mxDestroyArray(b);
}

TEST_F(MatlabDebugTest, NoFileMeansNoFileAndLineVariables)
{
  MatlabDebug::putFileAndLine(nullptr, kLine);
  EXPECT_EQ(standin::takePuts(), Texts{});
}

// ---------------------------------------------------------------------------
// The set family

TEST_F(MatlabDebugTest, SetVectorPutsAColumnAndEvaluatesNothing)
{
  MatlabDebug::status = 1;
  const StVector v = stVec({1.0, 2.0, 3.0});
  MatlabDebug::setVector("v", v, kFile, kLine);
  const mxArray* a = var("MATLABDEBUG_v");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(mxIsDouble(a));
  EXPECT_EQ(mxGetM(a), 3u);
  EXPECT_EQ(mxGetN(a), 1u);
  EXPECT_EQ(standin::values(a), (Doubles{1.0, 2.0, 3.0}));
  EXPECT_EQ(standin::takeEvaluated(), Texts{});
}

TEST_F(MatlabDebugTest, VectorsOfAnyLayoutArePutInOrder)
{
  MatlabDebug::status = 2;
  StVector owner = stVec({1.0, 2.0, 3.0, 4.0, 5.0});
  StVector reversed;
  // Indices 4, 2, 0 of the owner. The host array is contiguous, so the elements have to be
  // gathered one by one in view order.
  reversed.reassign(owner, Range(4, 0, -2));
  MatlabDebug::setVector("r", reversed, kFile, kLine);
  EXPECT_EQ(standin::values(var("MATLABDEBUG_r")), (Doubles{5.0, 3.0, 1.0}));
  StVector picked;
  picked.reassign(owner, listRange({3, 0}));
  MatlabDebug::setVector("p", picked, kFile, kLine);
  EXPECT_EQ(standin::values(var("MATLABDEBUG_p")), (Doubles{4.0, 1.0}));
  // An empty vector still arrives as a column, 0 x 1 and not 0 x 0.
  MatlabDebug::setVector("e", StVector(), kFile, kLine);
  EXPECT_EQ(mxGetM(var("MATLABDEBUG_e")), 0u);
  EXPECT_EQ(mxGetN(var("MATLABDEBUG_e")), 1u);
}

TEST_F(MatlabDebugTest, MatricesArePutWithBothTriangles)
{
  MatlabDebug::status = 1;
  // The pattern says lower, yet the 2.0 above the diagonal must arrive as well: setMatrix sends
  // the stored values without cutting a triangle.
  const StMatrix A = matrixOf(2, 2, {1.0, 3.0, 2.0, 4.0}, MatStrct::lower);
  MatlabDebug::setMatrix("A", A, kFile, kLine);
  EXPECT_EQ(standin::values(var("MATLABDEBUG_A")),
            (Doubles{1.0, 3.0, 2.0, 4.0}));

  BaseLinMat<double> rec;
  rec.rows = 2;
  rec.cols = 2;
  rec.ld = 3;
  // Five elements suffice for two columns 3 apart, 3 + 2, as the last column needs no padding.
  // Element 2, the value 12.0, is the gap that is skipped.
  rec.buff = ArrayHandle<double>(5);
  for (int i = 0; i < 5; ++i)
    rec.buff[i] = 10.0 + i;
  MatlabDebug::setMatrix("B", rec, kFile, kLine);
  const mxArray* b = var("MATLABDEBUG_B");
  EXPECT_EQ(mxGetM(b), 2u);
  EXPECT_EQ(mxGetN(b), 2u);
  EXPECT_EQ(standin::values(b), (Doubles{10.0, 11.0, 13.0, 14.0}));
}

TEST_F(MatlabDebugTest, IntVectorIsShiftedExceptAtStatusThree)
{
  const BaseVector<int> x = ints({0, 4});
  // Indexed by status; the entry for 0 is not used. The shift of one turns zero-based indices into
  // the host's one-based ones, and status 3 sends them as they are.
  const Doubles expect[] = {{}, {1.0, 5.0}, {1.0, 5.0}, {0.0, 4.0}};
  for (int status = 1; status <= 3; ++status) {
    SCOPED_TRACE(status);
    MatlabDebug::status = status;
    MatlabDebug::setIntVector("x", x, true, kFile, kLine);
    const mxArray* a = var("MATLABDEBUG_x");
    EXPECT_EQ(standin::values(a), expect[status]);
    EXPECT_EQ(mxGetN(a), 1u);
  }
  MatlabDebug::status = 1;
  // With the flag off there is no shift at status 1 either.
  MatlabDebug::setIntVector("x", x, false, kFile, kLine);
  EXPECT_EQ(standin::values(var("MATLABDEBUG_x")), (Doubles{0.0, 4.0}));
}

TEST_F(MatlabDebugTest, ScalarWithNaNAtStatusThree)
{
  MatlabDebug::status = 3;
  standin::setEvalStatus(1); // the host finds the NaN
  const OpRun r =
    runOp([] { MatlabDebug::setScalar("s", std::nan(""), kFile, kLine); });
  EXPECT_EQ(r.outcome, reported("MatlabDebug::setMatrix"));
  // The variable and the position stay in the workspace after the exception, so the value can be
  // looked at there.
  ASSERT_NE(var("MATLABDEBUG_s"), nullptr);
  EXPECT_TRUE(std::isnan(standin::values(var("MATLABDEBUG_s"))[0]));
  EXPECT_EQ(standin::textOf(var("MATDEBUGXYZ_file")), kFile);
  EXPECT_EQ(standin::values(var("MATDEBUGXYZ_line")), Doubles{77.0});
  EXPECT_EQ(r.evals, Texts{nanScalarFile("MATLABDEBUG_s")});
}

TEST_F(MatlabDebugTest, DoubleArrayOfNoElementsIsRefusedBeforeAnyPut)
{
  MatlabDebug::status = 1;
  const double d[] = {1.0};
  // Zero, a negative count and a null pointer are each refused, and the empty put list shows that
  // nothing was sent first.
  const std::function<void()> calls[] = {
    [&] { MatlabDebug::setDoubleArray("d", d, 0, kFile, kLine); },
    [&] { MatlabDebug::setDoubleArray("d", d, -3, kFile, kLine); },
    [&] { MatlabDebug::setDoubleArray("d", nullptr, 2, kFile, kLine); },
  };
  for (const auto& call : calls) {
    const OpRun r = runOp(call);
    EXPECT_TRUE(startsWith(r.outcome, "InvalidParameterException: "))
      << r.outcome;
    EXPECT_EQ(r.puts, Texts{});
  }
  MatlabDebug::setDoubleArray("d", d, 1, kFile, kLine);
  EXPECT_EQ(standin::values(var("MATLABDEBUG_d")), Doubles{1.0});
}

// The statement that a structure pattern gives.
struct PatternCase
{
  unsigned char patt;
  std::string stmt;
};

TEST_F(MatlabDebugTest, CholFactStatementKeepsTheFactorsTriangle)
{
  MatlabDebug::status = 1;
  const std::string lower = "MATLABDEBUG_L=tril(MATLABDEBUG_L,0)";
  const std::string upper = "MATLABDEBUG_L=triu(MATLABDEBUG_L,0)";
  // A normal pattern is treated as lower. For the two NDg patterns the diagonal is set to 1 before
  // the cut: in a 3 x 3 matrix the linear indices 1:4:9 are 1, 5 and 9.
  const PatternCase cases[] = {
    {MatStrct::normal, lower},
    {MatStrct::lower, lower},
    {MatStrct::upper, upper},
    {MatStrct::uppNDg, "MATLABDEBUG_L(1:4:9)=1; " + upper},
    {MatStrct::lowNDg, "MATLABDEBUG_L(1:4:9)=1; " + lower},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(int(c.patt));
    const StMatrix L = matrixOf(3, 3, counting(3, 3), c.patt);
    MatlabDebug::setCholFact("L", L, kFile, kLine);
    EXPECT_EQ(standin::takeEvaluated(), Texts{c.stmt});
    // The whole storage goes to the host, which cuts the triangle.
    EXPECT_EQ(standin::values(var("MATLABDEBUG_L")), counting(3, 3));
  }
}

TEST_F(MatlabDebugTest, CholFactOfANonSquareMatrixIsRefusedBeforeAnyPut)
{
  MatlabDebug::status = 1;
  const StMatrix L = matrixOf(2, 3, counting(2, 3));
  const OpRun r =
    runOp([&] { MatlabDebug::setCholFact("L", L, kFile, kLine); });
  // The class and line show that the shape check stopped the call, while the empty lists show that
  // it came before the host was used.
  EXPECT_EQ(r.outcome, atLine("WrongDimensionException", 320));
  EXPECT_EQ(r.puts, Texts{});
  EXPECT_EQ(r.evals, Texts{});
}

TEST_F(MatlabDebugTest, SymmStatementRebuildsTheFullMatrix)
{
  MatlabDebug::status = 2;
  // The second term leaves out the diagonal, so it is not counted twice. From columns (1, 2) and
  // (3, 4) the upper form gives 1 and 4 on the diagonal and 3 on both sides.
  const std::string fromUpper =
    "MATLABDEBUG_S=triu(MATLABDEBUG_S,0)+triu(MATLABDEBUG_S,1)';";
  const std::string fromLower =
    "MATLABDEBUG_S=tril(MATLABDEBUG_S,0)+tril(MATLABDEBUG_S,-1)';";
  // For 2 x 2 the indices 1:3:4 are 1 and 4, the diagonal, which is set to 1 before the triangles
  // are combined.
  const PatternCase cases[] = {
    {MatStrct::upper, fromUpper},
    {MatStrct::lower, fromLower},
    {MatStrct::uppNDg, "MATLABDEBUG_S((1:3:4)')=1; " + fromUpper},
    {MatStrct::lowNDg, "MATLABDEBUG_S((1:3:4)')=1; " + fromLower},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(int(c.patt));
    const StMatrix S = matrixOf(2, 2, {1.0, 2.0, 3.0, 4.0}, c.patt);
    MatlabDebug::setSymm("S", S, kFile, kLine);
    EXPECT_EQ(standin::takeEvaluated(), Texts{c.stmt});
  }
}

TEST_F(MatlabDebugTest, SymmRefusesNormalAndNonSquareMatricesBeforeAnyPut)
{
  MatlabDebug::status = 1;
  const StMatrix normal = matrixOf(2, 2, counting(2, 2));
  StMatrix wide = matrixOf(2, 3, counting(2, 3));
  // A pattern byte left from before a size change.
  wide.strctPatt = MatStrct::upper;
  const OpRun r1 =
    runOp([&] { MatlabDebug::setSymm("S", normal, kFile, kLine); });
  // A normal pattern does not say which half to mirror. This test comes before the one for shape,
  // so the wide matrix needs a triangle pattern to reach the second check.
  EXPECT_EQ(r1.outcome, atLine("WrongStatusException", 382));
  const OpRun r2 =
    runOp([&] { MatlabDebug::setSymm("S", wide, kFile, kLine); });
  EXPECT_EQ(r2.outcome, atLine("WrongDimensionException", 385));
  EXPECT_EQ(r1.puts, Texts{});
  EXPECT_EQ(r2.puts, Texts{});
}

// ---------------------------------------------------------------------------
// Comparison and statements

TEST_F(MatlabDebugTest, DoCompareAtStatusTwoWithoutCommandDoesNothing)
{
  MatlabDebug::status = 2;
  const StVector v = stVec({1.0});
  // Status 2 only runs the command, so with an empty one no host call is left, not even an empty
  // statement.
  const OpRun r = runOp(
    [&] { MatlabDebug::doCompare(v, "", "r", true, "t", kFile, kLine); });
  EXPECT_EQ(r.outcome, "ok");
  EXPECT_EQ(r.puts, Texts{});
  EXPECT_EQ(r.evals, Texts{});
}

TEST_F(MatlabDebugTest, DoCompareAtStatusThreeOnlyPutsAndChecks)
{
  MatlabDebug::status = 3;
  const StVector v = stVec({1.0});
  const OpRun r = runOp([&] {
    MatlabDebug::doCompare(v, "%r=1;", "r", true, "mine", kFile, kLine);
  });
  EXPECT_EQ(r.outcome, "ok");
  // The given name replaces the default tvec, and the position is put only for the NaN check. The
  // command is not evaluated.
  EXPECT_EQ(r.puts,
            (Texts{"caller:MATLABDEBUG_mine", "caller:MATDEBUGXYZ_file",
                   "caller:MATDEBUGXYZ_line"}));
  EXPECT_EQ(r.evals, Texts{nanArrayFile("MATLABDEBUG_mine")});
}

TEST_F(MatlabDebugTest, DoCompareOfANaNScalarReportsNoFile)
{
  MatlabDebug::status = 3;
  standin::setEvalStatus(1);
  const OpRun r = runOp([] {
    MatlabDebug::doCompare(std::nan(""), "", "r", false, nullptr, kFile,
                           kLine);
  });
  // The scalar is put without the caller's file, so neither a position in the message nor the two
  // helper variables appear.
  EXPECT_EQ(r.outcome, "MatIFException: MatlabDebug::setMatrix");
  EXPECT_EQ(r.evals, Texts{nanScalar("MATLABDEBUG_tscal")});
  EXPECT_EQ(r.puts, Texts{"caller:MATLABDEBUG_tscal"});
}

TEST_F(MatlabDebugTest, DoCompareWithoutAssignmentStopsAfterTheComparison)
{
  MatlabDebug::status = 1;
  const StVector v = stVec({1.0});
  const OpRun r = runOp(
    [&] { MatlabDebug::doCompare(v, "", "r", false, "t", kFile, kLine); });
  EXPECT_EQ(r.outcome, "ok");
  // The NaN check, the difference and the significance test. The command is empty and assignment
  // is off, so no statement stands before or after them.
  ASSERT_EQ(r.evals.size(), 3u);
  EXPECT_EQ(r.evals.back(),
            significanceFile("MATLABDEBUG_t", "MATLABDEBUG_r"));
}

TEST_F(MatlabDebugTest, OutputReplacesEveryPercentSign)
{
  MatlabDebug::status = 1;
  // There is no escape for a percent sign: each one becomes a prefix, so %%z carries two.
  MatlabDebug::output("%y=2*%x; %%z", kFile, kLine);
  EXPECT_EQ(standin::takeEvaluated(),
            Texts{"MATLABDEBUG_y=2*MATLABDEBUG_x; MATLABDEBUG_MATLABDEBUG_z"});
  // An empty statement is still sent to the host when output is called directly, unlike the empty
  // command of doCompare.
  MatlabDebug::output("", kFile, kLine);
  EXPECT_EQ(standin::takeEvaluated(), Texts{""});
}

TEST_F(MatlabDebugTest, FailedComparisonRaises)
{
  MatlabDebug::status = 1;
  // NaN check and difference pass, the significance test fails.
  standin::scriptEvalStatuses({0, 0, 1});
  const OpRun r = runOp([] { MatlabDebug::compare("a", "b", kFile, kLine); });
  EXPECT_EQ(r.outcome, reported("MatlabDebug::compare"));
  // The default threshold was put before the failing statement, so it can be read after the
  // exception.
  EXPECT_EQ(standin::values(var("MATDEBUGXYZ_diffThres")), Doubles{1e-5});
}

// ---------------------------------------------------------------------------
// Reading back and printing

TEST_F(MatlabDebugTest, PutMatrixCopiesTheVariableWithPatternNormal)
{
  putUser(P("M"), standin::makeDouble(2, 3, counting(2, 3)));
  for (int status = 1; status <= 2; ++status) {
    SCOPED_TRACE(status);
    MatlabDebug::status = status;
    // Starts with another size and pattern, so both have to be replaced by those of the variable.
    StMatrix A = matrixOf(3, 3, counting(3, 3), MatStrct::upper);
    MatlabDebug::putMatrix("M", A, kFile, kLine);
    EXPECT_EQ(A.rows, 2);
    EXPECT_EQ(A.cols, 3);
    EXPECT_EQ(elems(A), counting(2, 3));
    EXPECT_EQ(A.strctPatt, MatStrct::normal);
    EXPECT_FALSE(A.isMask());
  }
  // The copy is the library's own.
  StMatrix A;
  // The status is still 2 from the loop, so this call does copy.
  MatlabDebug::putMatrix("M", A, kFile, kLine);
  standin::clearWorkspaces();
  // The values survive the workspace they came from, which a view on the host's memory would not.
  EXPECT_EQ(elems(A), counting(2, 3));
}

TEST_F(MatlabDebugTest, PutMatrixOfAnEmptyVariableEmptiesTheMatrix)
{
  MatlabDebug::status = 1;
  putUser(P("M"), standin::makeDouble(0, 3));
  StMatrix A = matrixOf(2, 2, counting(2, 2), MatStrct::lower);
  MatlabDebug::putMatrix("M", A, kFile, kLine);
  // An empty variable of 0 x 3 gives 0 x 0: the column count is not kept.
  EXPECT_EQ(A.rows, 0);
  EXPECT_EQ(A.cols, 0);
  EXPECT_EQ(A.strctPatt, MatStrct::normal);
}

TEST_F(MatlabDebugTest, PutMatrixRefusesMissingAndNonDoubleVariables)
{
  MatlabDebug::status = 1;
  StMatrix A = matrixOf(1, 1, {9.0});
  const OpRun missing =
    runOp([&] { MatlabDebug::putMatrix("M", A, kFile, kLine); });
  EXPECT_EQ(missing.outcome,
            "MatIFException: No workspace variable 'MATLABDEBUG_M'");

  struct Case
  {
    const char* what;
    std::function<mxArray*()> make;
  };
  // Being double is not enough: complex, sparse and three-dimensional arrays are refused with the
  // same text.
  const Case cases[] = {
    {"char", [] { return standin::makeString("abcdefgh"); }},
    {"int32", [] { return standin::makeNonDouble(2, 2); }},
    {"sparse", [] { return standin::makeSparse(2, 2); }},
    {"complex", [] { return standin::makeComplex(2, 2); }},
    {"3-d", [] { return standin::makeNd(2, 2, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    putUser(P("M"), c.make());
    const OpRun r =
      runOp([&] { MatlabDebug::putMatrix("M", A, kFile, kLine); });
    EXPECT_EQ(r.outcome,
              "MatIFException: Expect double matrix for MATLABDEBUG_M");
    // The array fetched from the workspace must be released although the call throws, and A keeps
    // its old value.
    EXPECT_EQ(r.blocks, 0);
    EXPECT_EQ(r.arrays, 0);
    EXPECT_EQ(elems(A), Doubles{9.0});
  }
}

TEST_F(MatlabDebugTest, PutMatrixTakesThePersistenceSwitch)
{
  MatlabDebug::status = 1;
  putUser(P("M"), standin::makeDouble(1, 1, {2.0}));
  StMatrix A;
  MatlabMatrix::persFlag = true;
  const OpRun r = runOp([&] { MatlabDebug::putMatrix("M", A, kFile, kLine); });
  EXPECT_EQ(r.outcome, "ok");
  // The call uses the switch up, so it does not carry over to a later one. The fetched array is
  // still released, as the count below shows.
  EXPECT_FALSE(MatlabMatrix::persFlag);
  EXPECT_EQ(r.arrays, 0);
}

TEST_F(MatlabDebugTest, PrintShowsTextAsData)
{
  MatlabDebug::status = 1;
  // The percent sign must come through unchanged, so the text may not be used as a format string.
  // A newline is added.
  MatlabDebug::print("100%s done");
  EXPECT_EQ(standin::takeOutput(), "100%s done\n");
  MatlabDebug::status = 2;
  MatlabDebug::print("hidden");
  EXPECT_EQ(standin::takeOutput(), "");
}

TEST_F(MatlabDebugTest, PrintVarNamesAndDisplaysTheVariable)
{
  MatlabDebug::status = 1;
  MatlabDebug::printVar("v");
  EXPECT_EQ(standin::takeOutput(), "'MATLABDEBUG_v' =\n");
  EXPECT_EQ(standin::takeEvaluated(), Texts{"disp(MATLABDEBUG_v)"});
}

// ---------------------------------------------------------------------------
// Names

TEST_F(MatlabDebugTest, InvalidNamesAreRefusedBeforeAnythingHappens)
{
  // The prefix has 12 characters, so 51 more reach the limit of 63 for a workspace name.
  const std::string longest(51, 'a');
  const std::string tooLong = std::string(51, 'a') + "b";
  // The name is judged as the caller gives it: _a would be a legal name once prefixed, yet it is
  // refused because it does not start with a letter.
  const std::string bad[] = {"1abc", "a b", "x;y", "",      "_a",
                             "a-b",  "a'",  "a\n", tooLong, "b=1,c"};
  const StMatrix A = matrixOf(2, 2, counting(2, 2), MatStrct::upper);
  const StVector v = stVec({1.0});
  const BaseVector<int> x = ints({1});
  const double d[] = {1.0};
  StMatrix M;
  for (const std::string& name : bad) {
    SCOPED_TRACE("'" + name + "'");
    const std::string expect =
      "MatIFException: Invalid workspace name '" + name + "'";
    // Made outside the measured call, so it does not count towards the arrays left by it.
    mxArray* one = standin::makeDouble(1, 1, {1.0});
    // The functions refer to name and one, so the table is rebuilt for each name and must not
    // outlive the loop pass.
    const std::function<void()> calls[] = {
      [&] { MatlabDebug::setMatrix(name, A, kFile, kLine); },
      [&] { MatlabDebug::setVector(name, v, kFile, kLine); },
      [&] { MatlabDebug::setIntVector(name, x, true, kFile, kLine); },
      [&] { MatlabDebug::setDoubleArray(name, d, 1, kFile, kLine); },
      [&] { MatlabDebug::setScalar(name, 1.0, kFile, kLine); },
      [&] { MatlabDebug::setCholFact(name, A, kFile, kLine); },
      [&] { MatlabDebug::setSymm(name, A, kFile, kLine); },
      [&] { MatlabDebug::compare(name, "b", kFile, kLine); },
      [&] { MatlabDebug::compare("a", name, kFile, kLine); },
      [&] {
        // At status 1 the command would run before the put. An empty statement list shows that the
        // names are checked before the command as well.
        MatlabDebug::doCompare(v, "%a=1;", name, true, "t", kFile, kLine);
      },
      [&] {
        MatlabDebug::doCompare(v, "%a=1;", "r", true, name.c_str(), kFile,
                               kLine);
      },
      [&] {
        MatlabDebug::doCompare(1.0, "%a=1;", "r", true, name.c_str(), kFile,
                               kLine);
      },
      [&] { MatlabDebug::putMatrix(name, M, kFile, kLine); },
      [&] { MatlabDebug::printVar(name); },
      [&] { MatlabDebug::putVariable("caller", name, one, false); },
      [&] { MatlabDebug::getVariable("caller", name, false); },
    };
    for (std::size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
      SCOPED_TRACE(i);
      MatlabDebug::status = 1;
      const OpRun r = runOp(calls[i]);
      MatlabDebug::status = 0;
      EXPECT_EQ(r.outcome, expect);
      EXPECT_EQ(r.puts, Texts{});
      EXPECT_EQ(r.evals, Texts{});
      // The put and file records could be empty while a variable was still stored, so the
      // workspace is counted too.
      EXPECT_EQ(standin::workspaceArrays(), 0);
      EXPECT_EQ(r.blocks, 0);
      EXPECT_EQ(r.arrays, 0);
    }
    mxDestroyArray(one);
  }

  // The longest names pass: 51 characters after the prefix, 63 plain.
  MatlabDebug::status = 1;
  MatlabDebug::setScalar(longest, 1.0, kFile, kLine);
  EXPECT_NE(var(P(longest)), nullptr);
  mxArray* one = standin::makeDouble(1, 1, {1.0});
  // A plain name gets no prefix, so it may use all 63 characters, and 64 are refused.
  EXPECT_EQ(
    MatlabDebug::putVariable("caller", std::string(63, 'p'), one, true), 0);
  EXPECT_EQ(failure([&] {
              MatlabDebug::putVariable("caller", std::string(64, 'p'), one,
                                       true);
            }).text,
            "Invalid workspace name '" + std::string(64, 'p') + "'");
  mxDestroyArray(one);
}

// ---------------------------------------------------------------------------
// Bounded formatting

TEST(MatlabDebugFormat, TextThatDoesNotFitIsReportedAndStaysInItsBuffer)
{
  // Longer than the size of 8 passed below, so a write past that limit lands on a marker and not
  // outside the array.
  char buf[12];
  std::memset(buf, '#', sizeof buf);
  // Seven characters and the terminator fill the 8 bytes exactly.
  EXPECT_TRUE(MatlabDebug::formatBounded(buf, 8, "%s=%d", "abc", 123));
  EXPECT_STREQ(buf, "abc=123");
  std::memset(buf, '#', sizeof buf);
  // Needs 9 bytes with the terminator, so the text is cut to seven characters, still terminated,
  // and false is returned.
  EXPECT_FALSE(MatlabDebug::formatBounded(buf, 8, "%s=%d", "abc", 1234));
  EXPECT_STREQ(buf, "abc=123");
  EXPECT_EQ(buf[8], '#');
  // With size 0 there is no room even for a terminator, so the old first character must remain.
  EXPECT_FALSE(MatlabDebug::formatBounded(buf, 0, "%s", "x"));
  EXPECT_EQ(buf[0], 'a');
}

} // namespace
