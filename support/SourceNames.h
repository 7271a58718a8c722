#ifndef CORVASH_SUPPORT_SOURCENAMES_H
#define CORVASH_SUPPORT_SOURCENAMES_H

// Source names attached to exception texts. They name the library file as a
// path without extension, independent of where the build keeps the sources,
// so that the texts stay the same on every platform and in every build.
namespace SrcName {
// library root
constexpr const char* Handle = "quarn/Handle";
constexpr const char* ArrayHandle = "quarn/ArrayHandle";
constexpr const char* Range = "quarn/Range";
constexpr const char* Interval = "quarn/Interval";
constexpr const char* FileUtils = "quarn/FileUtils";
constexpr const char* FileUtilsMachDep = "quarn/FileUtilsMachDep";
constexpr const char* CommandParser = "quarn/CommandParser";
constexpr const char* ArgBlock = "quarn/ArgBlock";
constexpr const char* DebugVars = "quarn/DebugVars";
constexpr const char* MatlabTools = "quarn/MatlabTools";
constexpr const char* MatlabDebug = "quarn/MatlabDebug";
// containers and structured matrices
constexpr const char* ArrayUtils = "quarn/matrix/ArrayUtils";
constexpr const char* ArrayUtilsBasic = "quarn/matrix/ArrayUtilsBasic";
constexpr const char* TransInPlace = "quarn/matrix/TransInPlace";
constexpr const char* MatTimeStamp = "quarn/matrix/MatTimeStamp";
constexpr const char* MatDefMembers = "quarn/matrix/MatDefMembers";
constexpr const char* MatlabMatrix = "quarn/matrix/MatlabMatrix";
constexpr const char* BaseVector = "quarn/matrix/BaseVector";
constexpr const char* BaseMatrix = "quarn/matrix/BaseMatrix";
constexpr const char* StVector = "quarn/matrix/StVector";
constexpr const char* StMatrix = "quarn/matrix/StMatrix";
constexpr const char* IndexVector = "quarn/matrix/IndexVector";
constexpr const char* LogVector = "quarn/matrix/LogVector";
constexpr const char* TempStVector = "quarn/matrix/TempStVector";
constexpr const char* TempStMatrix = "quarn/matrix/TempStMatrix";
constexpr const char* TempIndexVector = "quarn/matrix/TempIndexVector";
constexpr const char* FastUtils = "quarn/matrix/FastUtils";
// numerical methods
constexpr const char* Specfun = "quarn/specfun/Specfun";
constexpr const char* InvLogCdfNormal = "quarn/specfun/InvLogCdfNormal";
constexpr const char* OneDimSolver = "quarn/specfun/OneDimSolver";
constexpr const char* Random = "quarn/rando/Random";
constexpr const char* GaussQuad = "quarn/quad/GaussQuad";
constexpr const char* MultiQuadrature = "quarn/quad/MultiQuadrature";
constexpr const char* GaussProdQuadrature = "quarn/quad/GaussProdQuadrature";
constexpr const char* SingleLikehoodFactor = "quarn/quad/SingleLikehoodFactor";
constexpr const char* LaplaceSingleLikehood =
  "quarn/quad/LaplaceSingleLikehood";
// EP engine
constexpr const char* ExpectPropLinear = "src/mirefold/ExpectPropLinear";
constexpr const char* MaskEPPrior = "src/mirefold/MaskEPPrior";
constexpr const char* EPSingleSite = "src/mirefold/EPSingleSite";
constexpr const char* EPGaussLaguerreSite = "src/mirefold/EPGaussLaguerreSite";
constexpr const char* EPLaplaceSite = "src/mirefold/EPLaplaceSite";
constexpr const char* EPExponentialSite = "src/mirefold/EPExponentialSite";
constexpr const char* EPSingleLaplaceManager =
  "src/mirefold/EPSingleLaplaceManager";
} // namespace SrcName

// A throw site whose line is fixed. Exception texts end in the source name and
// a line, and callers compare those texts whole, so a check that callers rely
// on keeps the line it has always reported, whatever the layout of this tree.
// Each source file keeps its fixed sites in one table beside the checks, as
// `constexpr ThrowSite siteX` in an anonymous namespace of the .cpp (a block
// of its own above the members, after the file's other helpers); sites
// raised by inline code of a header are private static members of its class.
struct ThrowSite
{
  const char* src;
  int line;
};

// Raises exception class `cls` with message `msg` at a fixed site.
#define CORVASH_THROW_AT(cls, msg, site)                                      \
  throw cls((msg), (site).src, (site).line)

// Source name and line of a throw site whose line no caller relies on.
#define CORVASH_HERE(src) (src), __LINE__
// The same as a ThrowSite, for the checks that take one.
#define CORVASH_SITE(src)                                                     \
  ThrowSite                                                                   \
  {                                                                           \
    (src), __LINE__                                                           \
  }

#endif
