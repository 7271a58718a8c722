#ifndef CORVASH_HOST_STANDINHOST_H
#define CORVASH_HOST_STANDINHOST_H

// Controls of the stand-in host for the C++ tests: arrays as the host would
// pass them, the count of live host blocks, the captured command-window
// output, the workspaces and the scripted statement evaluation.

#include "host/mex.h"

#include <string>
#include <vector>

namespace standin {

// Thrown by mexErrMsgTxt: the host ends the command with this text.
struct HostError
{
  std::string text;
};

// How mexErrMsgTxt ends the command instead of throwing HostError: a host
// whose runtime is not the module's (a DLL with a C++ runtime of its own)
// cannot throw through the module, and jumps back to its call instead. The
// function gets the text and must not return (longjmp); null restores the
// throw.
typedef void (*ErrorExit)(const char* text);
void setErrorExit(ErrorExit exit);

// Offset from a 16-byte boundary of the data of the arrays made from now on
// (0 at start; a multiple of sizeof(double) below 16).
void setDataOffset(std::size_t bytes);

// Host memory blocks (mxMalloc/mxCalloc) not yet released with mxFree.
long liveBlocks();
// Arrays created and not yet destroyed.
long liveArrays();
// Of those, the copies that the workspaces hold.
long workspaceArrays();
// Blocks handed to mexMakeMemoryPersistent and not yet freed.
long persistentBlocks();
// The array was handed to mexMakeArrayPersistent.
bool isPersistent(const mxArray* a);

// Command-window text printed since the last call, then forgotten.
std::string takeOutput();

// Statements given to mexEvalString since the last call, then forgotten.
std::vector<std::string> takeEvaluated();
// Status that mexEvalString returns from now on (0: success).
void setEvalStatus(int status);
// Statuses that the next calls of mexEvalString return, one per call in
// order, replacing any script not used up; then setEvalStatus's again.
void scriptEvalStatuses(const std::vector<int>& statuses);

// Variables given to mexPutVariable since the last call, as "space:name",
// failed puts included, then forgotten.
std::vector<std::string> takePuts();
// Statuses that the next calls of mexPutVariable return, one per call in
// order, replacing any script not used up; then every put succeeds again.
// A failed put leaves the workspace as it was.
void scriptPutStatuses(const std::vector<int>& statuses);

// Workspace variables put by the library ("caller", "base", ...).
// Returns null when the variable is not there; the array stays the host's.
const mxArray* workspaceVariable(const std::string& space,
                                 const std::string& name);
// Puts a copy of a into the workspace, as the user would.
void setWorkspaceVariable(const std::string& space, const std::string& name,
                          const mxArray* a);
void clearWorkspaces();

// Arrays as the host passes them. The caller destroys them with
// mxDestroyArray.
mxArray* makeDouble(std::size_t m, std::size_t n,
                    const std::vector<double>& colMajor = {});
mxArray* makeSparse(std::size_t m, std::size_t n);
mxArray* makeComplex(std::size_t m, std::size_t n);
mxArray* makeNd(std::size_t m, std::size_t n, std::size_t p);
// A text array.
mxArray* makeString(const std::string& s);
// A numeric array of another class (e.g. int32).
mxArray* makeNonDouble(std::size_t m, std::size_t n);

// Real data of a as a vector (column-major).
std::vector<double> values(const mxArray* a);
// The text of a text array.
std::string textOf(const mxArray* a);

} // namespace standin

#endif
