/*
 * Copies library objects into the calling function's workspace and runs generated statements on
 * them there, to find NaN, to compare and to display. A setter checks status and name, builds a
 * host array, gives it to putOwned() and ends in checkNaN(), which acts only at status 3.
 * doCompare() puts a setter between startCompare() and compareAndAssign(). The functions share
 * status, diffThres and the single static buffer of evaluate(), where each statement overwrites
 * the one before.
 */
#include "support/MatlabDebug.h"

#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/MatStrct.h"
#include "matrix/MatlabMatrix.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/Handle.h"
#include "support/MatlabTools.h"
#include "support/Range.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cstdarg>
#include <cstdio>

int MatlabDebug::status = 0;
// Its 12 characters and the 51 of maxNameLength add up to the host's limit of 63, so a longer
// prefix needs a smaller maxNameLength.
const std::string MatlabDebug::commonPrefix = "MATLABDEBUG_";
double MatlabDebug::diffThres = 1e-5;
char MatlabDebug::cmdBuff[MatlabDebug::cmdBuffSize] = "";

namespace {

// Messages of the checks that the host reports; they come with the
// caller's position.
constexpr const char* msgSetMatrix = "MatlabDebug::setMatrix";
constexpr const char* msgSetVector = "MatlabDebug::setVector";
constexpr const char* msgCompare = "MatlabDebug::compare";
constexpr const char* msgOutput = "MatlabDebug::output error";

// Statement templates. %s and %d are filled here; %% leaves a % and \\n the
// two characters backslash and n for the host's sprintf and error.
namespace tmpl {
// The name is filled in twice, as the tested variable and as message text. File and line are read
// from the workspace when the host runs the statement, so putFileAndLine() has to come first.
constexpr const char* nanArrayFile =
  "if ~isempty(find(isnan(%s))), error(sprintf('** NaN DETECTED\\n   "
  "Var=%s\\n   File: %%s (line "
  "%%d)',MATDEBUGXYZ_file,MATDEBUGXYZ_line)); end";
constexpr const char* nanArray =
  "if ~isempty(find(isnan(%s))), error('** NaN DETECTED\\n   Var=%s'); end";
constexpr const char* nanScalarFile =
  "if isnan(%s), error(sprintf('** NaN DETECTED\\n   Var=%s\\n   File: %%s "
  "(line %%d)',MATDEBUGXYZ_file,MATDEBUGXYZ_line)); end";
constexpr const char* nanScalar =
  "if isnan(%s), error('** NaN DETECTED\\n   Var=%s'); end";
constexpr const char* nanTwoFile =
  "if ~isempty(find(isnan(%s))), error(sprintf('** NaN DETECTED\\n   "
  "Var=%s\\n   File: %%s (line "
  "%%d)',MATDEBUGXYZ_file,MATDEBUGXYZ_line)); end; if "
  "~isempty(find(isnan(%s))), error(sprintf('** NaN DETECTED\\n   "
  "Var=%s\\n   File: %%s (line "
  "%%d)',MATDEBUGXYZ_file,MATDEBUGXYZ_line)); end";
constexpr const char* nanTwo =
  "if ~isempty(find(isnan(%s))), error('** NaN DETECTED\\n   Var=%s'); "
  "end; if ~isempty(find(isnan(%s))), error('** NaN DETECTED\\n   "
  "Var=%s'); end";
// Leaves its result in MATDEBUGXYZ_diff, which the significance statements read, so it has to be
// evaluated before them. The double max reduces a matrix to one number.
constexpr const char* difference =
  "MATDEBUGXYZ_diff=max(max(reldiff(%s,%s,1)));";
// Also reads MATDEBUGXYZ_diffThres, which putDiffThres() has to supply. The operands are copied to
// diffvar1 and diffvar2 before the error is raised.
constexpr const char* significanceFile =
  "if MATDEBUGXYZ_diff>MATDEBUGXYZ_diffThres, diffvar1=%s; diffvar2=%s; "
  "error(sprintf('** SIGNIFICANT (diff=%%f)\\n   Vars=%s,%s\\n   File: %%s "
  "(line %%d)',MATDEBUGXYZ_diff,MATDEBUGXYZ_file,MATDEBUGXYZ_line)); end";
constexpr const char* significance =
  "if MATDEBUGXYZ_diff>MATDEBUGXYZ_diffThres, diffvar1=%s; diffvar2=%s; "
  "error(sprintf('** SIGNIFICANT (diff=%%f)\\n   "
  "Vars=%s,%s',MATDEBUGXYZ_diff)); end";
// The last number is n*n, formatted from 64 bits.
constexpr const char* unitDiagChol = "%s(1:%d:%lld)=1; ";
// The first %s takes the unit diagonal statement, or an empty text when the pattern has none.
constexpr const char* lowerTriangle = "%s%s=tril(%s,0)";
constexpr const char* upperTriangle = "%s%s=triu(%s,0)";
constexpr const char* unitDiagSymm = "%s((1:%d:%lld)')=1; ";
// The diagonal comes from the first term alone: the transposed term starts one place off it,
// otherwise the diagonal would be counted twice.
constexpr const char* symmFromUpper = "%s%s=triu(%s,0)+triu(%s,1)';";
constexpr const char* symmFromLower = "%s%s=tril(%s,0)+tril(%s,-1)';";
constexpr const char* display = "disp(%s)";
} // namespace tmpl

// Fits the longest name, two numbers of up to 20 digits and the template's
// own characters.
constexpr std::size_t unitDiagBuffSize = 128;

constexpr const char* fileVar = "MATDEBUGXYZ_file";
constexpr const char* lineVar = "MATDEBUGXYZ_line";
constexpr const char* diffThresVar = "MATDEBUGXYZ_diffThres";

bool isIdentifier(const std::string& s, std::size_t maxLength)
{
  if (s.empty() || s.size() > maxLength)
    return false;
  // Plain character ranges keep the test independent of the C locale.
  auto letter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!letter(s[0]))
    return false;
  for (char c : s)
    if (!letter(c) && !digit(c) && c != '_')
      return false;
  return true;
}

void checkName(const std::string& name, bool plain)
{
  if (!isIdentifier(name, plain ? MatlabDebug::maxPlainNameLength
                                : MatlabDebug::maxNameLength))
    throw MatIFException(("Invalid workspace name '" + name + "'").c_str());
}

std::string prefixed(const std::string& name)
{
  return MatlabDebug::commonPrefix + name;
}

// Puts the array as name (plain or prefixed) and destroys it, also when
// the put fails (then raising at failSite).
void putOwned(const std::string& name, bool plain, MatlabMatrix* copy,
              const ThrowSite& failSite)
{
  // Ownership is taken first, so the array is also destroyed when the name check inside
  // putVariable() throws.
  const Handle<MatlabMatrix> owner(copy);
  if (MatlabDebug::putVariable("caller", name, owner->arr, plain) != 0)
    CORVASH_THROW_AT(MatIFException, "", failSite);
}

// printf-style into buf of size characters; false when the text did not
// fit.
bool formatInto(char* buf, std::size_t size, const char* fmt, va_list ap)
{
  const int len = std::vsnprintf(buf, size, fmt, ap);
  // vsnprintf returns the length that the whole text needs, without the terminator: with a size of
  // 2000, a length of 1999 fits and 2000 does not. A negative value is a formatting error.
  return len >= 0 && static_cast<std::size_t>(len) < size;
}

// The statement or text would not fit its buffer.
[[noreturn]] void tooLong()
{
  throw MatIFException("Statement too long",
                       CORVASH_HERE(SrcName::MatlabDebug));
}

// A new n x 1 host array holding v's elements.
MatlabMatrix* columnOf(const BaseVector<double>& v)
{
  BaseLinVec<double> lin;
  // An empty vector skips getLinVec() and passes on lin as it was default constructed.
  if (v.n > 0)
    v.getLinVec(lin, false, false, false);
  return new MatlabMatrix(lin, true, true);
}

} // namespace

namespace {

// Failures of a put or of an internal statement; callers rely on the lines.
constexpr ThrowSite siteSetMatrixPut{SrcName::MatlabDebug, 135};
// The numbers are literals, so adding or removing lines in the code below does not change them.
constexpr ThrowSite siteSetLinMatPut{SrcName::MatlabDebug, 162};
constexpr ThrowSite siteSetVectorPut{SrcName::MatlabDebug, 207};
constexpr ThrowSite siteSetIntVectorPut{SrcName::MatlabDebug, 254};
constexpr ThrowSite siteSetDoubleArrayPut{SrcName::MatlabDebug, 299};
constexpr ThrowSite siteCholNotSquare{SrcName::MatlabDebug, 320};
constexpr ThrowSite siteCholPut{SrcName::MatlabDebug, 346};
constexpr ThrowSite siteCholTriangle{SrcName::MatlabDebug, 362};
constexpr ThrowSite siteSymmNormal{SrcName::MatlabDebug, 382};
constexpr ThrowSite siteSymmNotSquare{SrcName::MatlabDebug, 385};
constexpr ThrowSite siteSymmPut{SrcName::MatlabDebug, 399};
constexpr ThrowSite siteSymmTriangle{SrcName::MatlabDebug, 421};
constexpr ThrowSite siteSetScalarPut{SrcName::MatlabDebug, 447};
constexpr ThrowSite sitePrintVarDisp{SrcName::MatlabDebug, 500};
constexpr ThrowSite siteOutputNoFile{SrcName::MatlabDebug, 516};
constexpr ThrowSite siteReadMatrix{SrcName::MatlabDebug, 531};
constexpr ThrowSite siteFileNotPut{SrcName::MatlabDebug, 628};
constexpr ThrowSite siteLineNotPut{SrcName::MatlabDebug, 636};
constexpr ThrowSite siteDiffThresPut{SrcName::MatlabDebug, 649};

} // namespace

// ---------------------------------------------------------------- formatting

bool MatlabDebug::formatBounded(char* buf, std::size_t size, const char* fmt,
                                ...)
{
  va_list ap;
  va_start(ap, fmt);
  const bool fits = formatInto(buf, size, fmt, ap);
  va_end(ap);
  return fits;
}

int MatlabDebug::evaluate(const char* fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  const bool fits = formatInto(cmdBuff, cmdBuffSize, fmt, ap);
  // The list is ended before tooLong() can throw.
  va_end(ap);
  if (!fits)
    tooLong();
  return mexEvalString(cmdBuff);
}

void MatlabDebug::checkNaN(const std::string& name, bool scalar,
                           const char* file, int line, const char* msg)
{
  if (status != 3)
    return;
  // Comes before the statement, whose file variants read both variables. A null file puts nothing,
  // and the variants chosen below then do without them.
  putFileAndLine(file, line);
  const char* t = file != nullptr
                    ? (scalar ? tmpl::nanScalarFile : tmpl::nanArrayFile)
                    : (scalar ? tmpl::nanScalar : tmpl::nanArray);
  const std::string P = prefixed(name);
  // Non-zero covers the error raised for a NaN and also any other failure of the statement, such
  // as a missing variable; both end in msg.
  if (evaluate(t, P.c_str(), P.c_str()) != 0)
    throw MatIFException(msg, file, line);
}

// Rewrites the variable in the workspace in place, so the matrix has to be put first. The unit
// diagonal is set at the start of the same statement text, so the triangle taken after it already
// contains the ones.
int MatlabDebug::evaluateTriangle(const std::string& name, const StMatrix& A,
                                  bool symm)
{
  const std::string P = prefixed(name);
  const unsigned char p = A.getStrctPatt();
  char unit[unitDiagBuffSize] = "";
  if (MatStrct::isUnitDiagonal(p)) {
    // Widened before multiplying, since n * n no longer fits a 32-bit int from n = 46341 on. For n
    // = 3 the statement addresses 1:4:9, the column-major positions 1, 5 and 9 of the diagonal.
    const long long nn = static_cast<long long>(A.rows) * A.rows;
    if (!formatBounded(unit, sizeof unit,
                       symm ? tmpl::unitDiagSymm : tmpl::unitDiagChol,
                       P.c_str(), A.rows + 1, nn))
      tooLong();
  }
  // Any other pattern takes the lower triangle, normal included; setSymm() has refused normal
  // before it gets here.
  const bool upper = p == MatStrct::upper || p == MatStrct::uppNDg;
  if (symm)
    return evaluate(upper ? tmpl::symmFromUpper : tmpl::symmFromLower, unit,
                    P.c_str(), P.c_str(), P.c_str());
  return evaluate(upper ? tmpl::upperTriangle : tmpl::lowerTriangle, unit,
                  P.c_str(), P.c_str());
}

// ------------------------------------------------------------ the set family

void MatlabDebug::setMatrix(const std::string& name, const StMatrix& A,
                            const char* file, int line)
{
  // At status 0 nothing is looked at, so an invalid name shows up only once a status is set.
  if (status == 0)
    return;
  checkName(name, false);
  putOwned(name, false, new MatlabMatrix(A, true), siteSetMatrixPut);
  checkNaN(name, false, file, line, msgSetMatrix);
}

void MatlabDebug::setMatrix(const std::string& name,
                            const BaseLinMat<double>& A, const char* file,
                            int line)
{
  if (status == 0)
    return;
  checkName(name, false);
  putOwned(name, false, new MatlabMatrix(A, true), siteSetLinMatPut);
  checkNaN(name, false, file, line, msgSetMatrix);
}

void MatlabDebug::setVector(const std::string& name, const StVector& v,
                            const char* file, int line)
{
  if (status == 0)
    return;
  checkName(name, false);
  // columnOf() builds the array before putOwned() is entered, which then takes it over.
  putOwned(name, false, columnOf(v), siteSetVectorPut);
  checkNaN(name, false, file, line, msgSetVector);
}

void MatlabDebug::setIntVector(const std::string& name,
                               const BaseVector<int>& v, bool plusOne,
                               const char* file, int line)
{
  // The shift below depends on the status: with plusOne, a stored 0 goes over as 1 at status 1 and
  // 2, but as 0 at status 3.
  if (status == 0)
    return;
  checkName(name, false);
  // At status 3 the values are checked as they are.
  putOwned(name, false,
           new MatlabMatrix(v, true, plusOne && status != 3, true),
           siteSetIntVectorPut);
  checkNaN(name, false, file, line, msgSetMatrix);
}

void MatlabDebug::setDoubleArray(const std::string& name, const double* p,
                                 int n, const char* file, int line)
{
  if (status == 0)
    return;
  checkName(name, false);
  // A raw view of no elements would quietly be an empty vector.
  if (n <= 0 || p == nullptr)
    throw InvalidParameterException("", CORVASH_HERE(SrcName::MatlabDebug));
  StVector view;
  // The view has to last only until columnOf() has built the host array from it.
  view.reassign(p, n, RangeFull::defR, nullptr, false);
  putOwned(name, false, columnOf(view), siteSetDoubleArrayPut);
  checkNaN(name, false, file, line, msgSetMatrix);
}

void MatlabDebug::setScalar(const std::string& name, double x,
                            const char* file, int line)
{
  if (status == 0)
    return;
  checkName(name, false);
  putOwned(name, false, new MatlabMatrix(mxCreateDoubleScalar(x), true),
           siteSetScalarPut);
  // The scalar flag selects the templates that call isnan directly, without the search through an
  // array.
  checkNaN(name, true, file, line, msgSetMatrix);
}

void MatlabDebug::setCholFact(const std::string& name, const StMatrix& L,
                              const char* file, int line)
{
  if (status == 0)
    return;
  checkName(name, false);
  // Tested before the put, so a refused matrix leaves the workspace as it was.
  if (L.rows != L.cols)
    CORVASH_THROW_AT(WrongDimensionException, "", siteCholNotSquare);
  putOwned(name, false, new MatlabMatrix(L, true), siteCholPut);
  // The whole array has been put by now and the host cuts it down. If this statement fails, the
  // variable stays in the workspace.
  if (evaluateTriangle(name, L, false) != 0)
    CORVASH_THROW_AT(MatIFException, "", siteCholTriangle);
  // Runs after the cut, so a NaN in the triangle that L does not use, or on a diagonal replaced by
  // ones, is not reported.
  checkNaN(name, false, file, line, msgSetMatrix);
}

void MatlabDebug::setSymm(const std::string& name, const StMatrix& A,
                          const char* file, int line)
{
  if (status == 0)
    return;
  checkName(name, false);
  // The byte itself: reading the pattern would reset a non-square matrix
  // to normal and hide its shape.
  if (A.strctPatt == MatStrct::normal)
    CORVASH_THROW_AT(WrongStatusException, "", siteSymmNormal);
  if (A.rows != A.cols)
    CORVASH_THROW_AT(WrongDimensionException, "", siteSymmNotSquare);
  putOwned(name, false, new MatlabMatrix(A, true), siteSymmPut);
  // With an upper pattern and elements [1 2; 9 3], triu(A,0) gives [1 2; 0 3] and triu(A,1)' gives
  // [0 0; 2 0], so the variable becomes [1 2; 2 3] and the 9 is dropped.
  if (evaluateTriangle(name, A, true) != 0)
    CORVASH_THROW_AT(MatIFException, "", siteSymmTriangle);
  // Checks the mirrored matrix, so a NaN in the triangle that was not used does not count.
  checkNaN(name, false, file, line, msgSetMatrix);
}

// --------------------------------------------- comparison and statements

void MatlabDebug::compare(const std::string& name1, const std::string& name2,
                          const char* file, int line)
{
  if (status != 1)
    return;
  checkName(name1, false);
  checkName(name2, false);
  putFileAndLine(file, line);
  // Sent with each comparison, so a change of diffThres takes effect from the next one on.
  putDiffThres();
  const std::string A = prefixed(name1), B = prefixed(name2);
  // Both pointers refer into A and B, which therefore have to live until the last statement has
  // been formatted.
  const char* a = A.c_str();
  const char* b = B.c_str();
  // The order matters, and || stops at the first failure. NaN has to be ruled out first, because a
  // comparison with NaN is false and would not trigger the threshold test; the difference must
  // exist before its significance is judged.
  if (evaluate(file != nullptr ? tmpl::nanTwoFile : tmpl::nanTwo, a, a, b,
               b) != 0 ||
      evaluate(tmpl::difference, a, b) != 0 ||
      evaluate(file != nullptr ? tmpl::significanceFile : tmpl::significance,
               a, b, a, b) != 0)
    throw MatIFException(msgCompare, file, line);
}

void MatlabDebug::output(const std::string& text, const char* file, int line)
{
  if (status == 0 || status == 3)
    return;
  std::string stmt;
  // "%x=%y;" becomes "MATLABDEBUG_x=MATLABDEBUG_y;". There is no escape, so a literal % cannot
  // reach the host this way.
  for (char c : text) {
    if (c == '%')
      stmt += commonPrefix;
    else
      stmt += c;
  }
  // Goes to the host directly and not through evaluate(), so the text is neither limited by
  // cmdBuff nor read as a format.
  if (mexEvalString(stmt.c_str()) == 0)
    return;
  // Without a caller's position the failure is reported at this file's own, with an empty message.
  if (file == nullptr)
    CORVASH_THROW_AT(MatIFException, "", siteOutputNoFile);
  throw MatIFException(msgOutput, file, line);
}

bool MatlabDebug::startCompare(const std::string& cmd, const std::string& ref,
                               const std::string& tmp, const char* file,
                               int line)
{
  if (status == 0)
    return false;
  // Only the names that this status uses.
  if (status != 2)
    checkName(tmp, false);
  if (status == 1)
    checkName(ref, false);
  // Runs after the name checks, so a name refused there stops the call before cmd has any effect.
  // At status 3 output() returns at once and cmd is skipped.
  if (!cmd.empty())
    output(cmd, file, line);
  return status != 2;
}

void MatlabDebug::compareAndAssign(const std::string& tmp,
                                   const std::string& ref, bool assign,
                                   const char* file, int line)
{
  // At status 3 the work is done already: the setter has had its copy checked for NaN.
  if (status != 1)
    return;
  // Throws on a significant difference, so ref is overwritten only with a value that passed the
  // comparison.
  compare(tmp, ref, file, line);
  if (assign)
    output("%" + ref + "=%" + tmp + ";", file, line);
}

void MatlabDebug::doCompare(const StMatrix& obj, const std::string& cmd,
                            const std::string& ref, bool assign,
                            const char* tmpName, const char* file, int line)
{
  // The default name is shared between calls, so each one replaces the variable that the previous
  // one left.
  const std::string tmp = tmpName != nullptr ? tmpName : "tmat";
  if (!startCompare(cmd, ref, tmp, file, line))
    return;
  setMatrix(tmp, obj, file, line);
  compareAndAssign(tmp, ref, assign, file, line);
}

void MatlabDebug::doCompare(const StVector& obj, const std::string& cmd,
                            const std::string& ref, bool assign,
                            const char* tmpName, const char* file, int line)
{
  const std::string tmp = tmpName != nullptr ? tmpName : "tvec";
  if (!startCompare(cmd, ref, tmp, file, line))
    return;
  setVector(tmp, obj, file, line);
  compareAndAssign(tmp, ref, assign, file, line);
}

void MatlabDebug::doCompare(const BaseVector<int>& obj, const std::string& cmd,
                            const std::string& ref, bool assign,
                            const char* tmpName, const char* file, int line)
{
  // The same default as for an StVector, so the two overloads overwrite each other's variable.
  const std::string tmp = tmpName != nullptr ? tmpName : "tvec";
  if (!startCompare(cmd, ref, tmp, file, line))
    return;
  // The integers go over without the shift by one, so ref has to count its positions from the same
  // base as obj.
  setIntVector(tmp, obj, false, file, line);
  compareAndAssign(tmp, ref, assign, file, line);
}

void MatlabDebug::doCompare(double obj, const std::string& cmd,
                            const std::string& ref, bool assign,
                            const char* tmpName, const char* file, int line)
{
  const std::string tmp = tmpName != nullptr ? tmpName : "tscal";
  if (!startCompare(cmd, ref, tmp, file, line))
    return;
  // The position is left out of this put only; the comparison after it still receives file and
  // line.
  setScalar(tmp, obj, nullptr, 0);
  compareAndAssign(tmp, ref, assign, file, line);
}

// ----------------------------------------------------- reading and printing

void MatlabDebug::putMatrix(const std::string& name, StMatrix& A, const char*,
                            int)
{
  if (status != 1 && status != 2)
    return;
  checkName(name, false);
  const std::string P = prefixed(name);
  mxArray* a = getVariable("caller", name, false);
  if (a == nullptr)
    throw MatIFException(("No workspace variable '" + P + "'").c_str());
  // Takes over the fetched array at once, so it is released on the normal return and also when the
  // class check below throws.
  const Handle<MatlabMatrix> fetched(new MatlabMatrix(a, true));
  // Any other class would be read as rows*cols doubles past its data.
  MatlabTools::checkDoubleArray(P.c_str(), a, "Expect double matrix for %s");
  A.setStrctPatt(MatStrct::normal);
  // One zero extent is enough: a 0 x 5 variable also asks A for 0 x 0, so the 5 is not carried
  // over.
  if (mxGetM(a) == 0 || mxGetN(a) == 0) {
    A.ensureCapacity(0, 0, false);
    return;
  }
  // Declared after fetched and so destroyed before it, which keeps the host array alive for as
  // long as the view exists.
  StMatrix view;
  view.maskMatlab(*fetched, RangeFull::defR, RangeFull::defR);
  A.assignInt(view, MatStrct::normal);
  A.strctPatt = view.strctPatt;
}

void MatlabDebug::readMatrix(StMatrix&, const char*)
{
  if (status != 0)
    CORVASH_THROW_AT(NotImplemException, "", siteReadMatrix);
}

void MatlabDebug::print(const std::string& text)
{
  if (status != 1)
    return;
  // The text is passed as an argument, not as the format, so a % in it is printed as it stands.
  mexPrintf("%s\n", text.c_str());
}

void MatlabDebug::printVar(const std::string& name)
{
  if (status != 1)
    return;
  checkName(name, false);
  const std::string P = prefixed(name);
  mexPrintf("'%s' =\n", P.c_str());
  // The heading is out by now, so for a variable that does not exist it is printed and the
  // exception follows.
  if (evaluate(tmpl::display, P.c_str()) != 0)
    CORVASH_THROW_AT(MatIFException, "", sitePrintVarDisp);
}

// ------------------------------------------------------ workspace primitives

void MatlabDebug::putFileAndLine(const char* file, int line)
{
  // Values from an earlier call stay in the workspace in this case, so a statement that reads them
  // must not be used without a file.
  if (file == nullptr)
    return;
  putOwned(fileVar, true, new MatlabMatrix(mxCreateString(file), true),
           siteFileNotPut);
  putOwned(lineVar, true, new MatlabMatrix(mxCreateDoubleScalar(line), true),
           siteLineNotPut);
}

void MatlabDebug::putDiffThres()
{
  putOwned(diffThresVar, true,
           new MatlabMatrix(mxCreateDoubleScalar(diffThres), true),
           siteDiffThresPut);
}

int MatlabDebug::putVariable(const char* workspace, const std::string& name,
                             mxArray* a, bool plain)
{
  // Checked here too, because this function and getVariable() are public and can be called without
  // going through a setter.
  checkName(name, plain);
  const std::string full = plain ? name : prefixed(name);
  return mexPutVariable(workspace, full.c_str(), a);
}

mxArray* MatlabDebug::getVariable(const char* workspace,
                                  const std::string& name, bool plain)
{
  checkName(name, plain);
  const std::string full = plain ? name : prefixed(name);
  return mexGetVariable(workspace, full.c_str());
}
