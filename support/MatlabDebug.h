#ifndef CORVASH_SUPPORT_MATLABDEBUG_H
#define CORVASH_SUPPORT_MATLABDEBUG_H

#include "support/MexIface.h"

#include <cstddef>
#include <string>

template <class T>
class BaseVector;
template <class T>
class BaseLinMat;
class StMatrix;
class StVector;

// Bridge between the library's computations and the host workspace of the
// calling function: puts containers there under a common prefix, lets the
// host check them for NaN, compares them with reference variables, runs
// statements written in prefixed names and reads matrices back.
//
// status selects what runs (only the debug switches write it):
//   0  nothing, except the four workspace primitives (putVariable,
//      getVariable, putFileAndLine, putDiffThres), which always run
//   1  the set family puts; compare, output, doCompare (statement, put,
//      compare, optional assignment), putMatrix, print and printVar run
//   2  the set family puts; output and putMatrix run; doCompare runs its
//      statement only
//   3  the set family puts, then has the host check the copy for NaN;
//      doCompare puts with that check; nothing else runs
// readMatrix fails at every non-zero status.
//
// Variables: a library object named N is the host variable commonPrefix+N
// in the workspace "caller"; the bridge's own variables have plain names
// (MATDEBUGXYZ_file, MATDEBUGXYZ_line, MATDEBUGXYZ_diffThres, and
// MATDEBUGXYZ_diff, diffvar1, diffvar2 made by the comparison statements).
// Every array the bridge builds is a copy that it destroys once the host
// has copied it into the workspace, also when a later step fails.
//
// Names are spliced into host statements, and the host accepts any text as
// a variable name, so every name is checked first: an identifier
// ([A-Za-z][A-Za-z0-9_]*) of at most maxNameLength characters (plain names:
// maxPlainNameLength), else MatIFException "Invalid workspace name '<N>'",
// before anything is put or evaluated.
//
// file and line are the caller's source position (file null for none),
// used in workspace variables and messages only. Failures are
// MatIFException unless noted; a failed put or internal statement carries
// an empty message and this file's own source position, a check that the
// host reports carries the operation's message and the caller's position.
class MatlabDebug
{
public:
  MatlabDebug() = delete;

  static int status;
  static const std::string commonPrefix;
  // The comparison fails when the largest relative difference exceeds it.
  static double diffThres;

  // The host's limit on variable names is 63 characters, prefix included.
  static constexpr std::size_t maxPlainNameLength = 63;
  static constexpr std::size_t maxNameLength = 51;

  // ------------------------------------------------------- the set family
  // Each puts a copy of its object as the prefixed name and, at status 3,
  // puts the caller's position (putFileAndLine) and has the host check the
  // copy for NaN ("MatlabDebug::setMatrix", or "MatlabDebug::setVector"
  // for setVector, when it finds one).

  // A's rows x cols elements, both triangles, whatever its pattern.
  static void setMatrix(const std::string& name, const StMatrix& A,
                        const char* file, int line);
  static void setMatrix(const std::string& name, const BaseLinMat<double>& A,
                        const char* file, int line);
  // n x 1.
  static void setVector(const std::string& name, const StVector& v,
                        const char* file, int line);
  // n x 1 doubles; each plus 1 with plusOne (0-based positions to the
  // host's 1-based ones), except at status 3.
  static void setIntVector(const std::string& name, const BaseVector<int>& v,
                           bool plusOne, const char* file, int line);
  // The n doubles at p, n x 1. n <= 0 or p null: InvalidParameterException.
  static void setDoubleArray(const std::string& name, const double* p, int n,
                             const char* file, int line);
  static void setScalar(const std::string& name, double x, const char* file,
                        int line);
  // L must be square (WrongDimensionException). The host variable keeps
  // only the triangle of L's pattern (normal counts as lower), the unit
  // diagonal set to 1 for uppNDg and lowNDg.
  static void setCholFact(const std::string& name, const StMatrix& L,
                          const char* file, int line);
  // A's pattern must not be normal (WrongStatusException) and A square
  // (WrongDimensionException). The host variable holds the full symmetric
  // matrix that the stored triangle represents.
  static void setSymm(const std::string& name, const StMatrix& A,
                      const char* file, int line);

  // --------------------------------------------- comparison and statements

  // Status 1: commonPrefix+name1 against commonPrefix+name2, both already
  // in the workspace: NaN check, difference, significance. A failing step
  // ends it with "MatlabDebug::compare".
  static void compare(const std::string& name1, const std::string& name2,
                      const char* file, int line);
  // Status 1 and 2: evaluates text with every '%' replaced by
  // commonPrefix.
  static void output(const std::string& text, const char* file, int line);
  // Status 1 to 3: runs cmd (when not empty) through output; at status 1
  // and 3 puts obj as tmpName ("tmat", "tvec" or "tscal" when null); at
  // status 1 compares it with ref and, with assign, copies it to ref.
  static void doCompare(const StMatrix& obj, const std::string& cmd,
                        const std::string& ref, bool assign,
                        const char* tmpName, const char* file, int line);
  static void doCompare(const StVector& obj, const std::string& cmd,
                        const std::string& ref, bool assign,
                        const char* tmpName, const char* file, int line);
  static void doCompare(const BaseVector<int>& obj, const std::string& cmd,
                        const std::string& ref, bool assign,
                        const char* tmpName, const char* file, int line);
  // The scalar is put without file, so its NaN message has no file part.
  static void doCompare(double obj, const std::string& cmd,
                        const std::string& ref, bool assign,
                        const char* tmpName, const char* file, int line);

  // Status 1 and 2: A := a copy of the workspace variable
  // commonPrefix+name, pattern normal. A missing variable: "No workspace
  // variable '<prefixed name>'"; one that is not a full real 2-d double
  // array: "Expect double matrix for <prefixed name>".
  static void putMatrix(const std::string& name, StMatrix& A, const char* file,
                        int line);
  // Not provided: NotImplemException at every non-zero status.
  static void readMatrix(StMatrix& A, const char* name);
  // Status 1: text and a line break to the command window.
  static void print(const std::string& text);
  // Status 1: the prefixed name, then the host's display of the variable.
  static void printVar(const std::string& name);

  // ---------------------------------------- workspace primitives (any status)

  // MATDEBUGXYZ_file := file, MATDEBUGXYZ_line := line; nothing when file
  // is null.
  static void putFileAndLine(const char* file, int line);
  // MATDEBUGXYZ_diffThres := diffThres.
  static void putDiffThres();
  // Puts a copy of a as name (plain) or commonPrefix+name; the host's
  // status, 0 on success.
  static int putVariable(const char* workspace, const std::string& name,
                         mxArray* a, bool plain);
  // A copy of the variable, owned by the caller; null when there is none.
  static mxArray* getVariable(const char* workspace, const std::string& name,
                              bool plain);

  // ------------------------------------------------------------- formatting

  // printf-style formatting into buf of size characters, the terminator
  // included. False when the text did not fit: buf then holds the cut,
  // terminated text, which must not be used.
  static bool formatBounded(char* buf, std::size_t size, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

private:
  // Statements are formatted here before evaluation.
  static constexpr std::size_t cmdBuffSize = 2000;
  static char cmdBuff[cmdBuffSize];

  // Formats a statement into cmdBuff and evaluates it; the host's status.
  // A statement that does not fit is refused (MatIFException), not cut: a
  // cut statement may still parse and do something else.
  static int evaluate(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
  // Status 3: the caller's position put, then the host's NaN check of the
  // variable just put; msg when it finds one.
  static void checkNaN(const std::string& name, bool scalar, const char* file,
                       int line, const char* msg);
  // The triangle statement of setCholFact (symm false) or setSymm.
  static int evaluateTriangle(const std::string& name, const StMatrix& A,
                              bool symm);
  // doCompare's steps after its put, at status 1.
  static void compareAndAssign(const std::string& tmp, const std::string& ref,
                               bool assign, const char* file, int line);
  // doCompare's steps before its put; false when the put is not to run.
  static bool startCompare(const std::string& cmd, const std::string& ref,
                           const std::string& tmp, const char* file, int line);
};

#endif
