#ifndef CORVASH_HOST_MEX_H
#define CORVASH_HOST_MEX_H

// The host's external interface as the stand-in host provides it to the
// C++ tests: the same functions, with the same meaning, as a real host's.

#include <cstddef>

typedef std::size_t mwSize;
typedef std::size_t mwIndex;

struct mxArray;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

extern "C" {
void* mxMalloc(std::size_t n);
void* mxCalloc(std::size_t n, std::size_t size);
void mxFree(void* ptr);
void mexMakeMemoryPersistent(void* ptr);

int mexPrintf(const char* fmt, ...);
void mexErrMsgTxt(const char* s);
int mexEvalString(const char* s);
int mexPutVariable(const char* space, const char* name, const mxArray* ptr);
mxArray* mexGetVariable(const char* space, const char* name);

bool mxIsDouble(const mxArray* ptr);
bool mxIsSparse(const mxArray* ptr);
bool mxIsComplex(const mxArray* ptr);
bool mxIsChar(const mxArray* ptr);
std::size_t mxGetM(const mxArray* ptr);
std::size_t mxGetN(const mxArray* ptr);
mwSize mxGetNumberOfDimensions(const mxArray* ptr);
double* mxGetPr(const mxArray* ptr);

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
mxArray* mxCreateDoubleScalar(double val);
mxArray* mxCreateString(const char* str);
void mxDestroyArray(mxArray* ptr);
void mexMakeArrayPersistent(mxArray* ptr);
}

#endif
