#include "tests/loader/HostCall.h"

#include "host/StandInHost.h"

#include <csetjmp>
#include <cstdio>

namespace {

// Where mexErrMsgTxt returns to, and the text it was given.
std::jmp_buf* errorReturn = nullptr;
char errorText[2048];

void jumpBack(const char* text)
{
  std::snprintf(errorText, sizeof errorText, "%s", text);
  std::longjmp(*errorReturn, 1);
}

#if defined(__i386__)
// corvash_loader_call_at(entry, nlhs, plhs, nrhs, prhs, offset) calls
// entry(nlhs, plhs, nrhs, prhs) with the stack pointer at offset from a
// 16-byte boundary at the call instruction (cdecl, arguments on the stack).
extern "C" void callAt(MexEntry entry, int nlhs, mxArray* plhs[], int nrhs,
                       const mxArray* prhs[],
                       unsigned offset) __asm__("corvash_loader_call_at");
__asm__(R"(
        .text
        .globl corvash_loader_call_at
corvash_loader_call_at:
        pushl %ebp
        movl %esp, %ebp
        andl $-16, %esp
        subl $16, %esp
        addl 28(%ebp), %esp
        pushl 24(%ebp)
        pushl 20(%ebp)
        pushl 16(%ebp)
        pushl 12(%ebp)
        call *8(%ebp)
        movl %ebp, %esp
        popl %ebp
        ret
)");

unsigned short x87Word()
{
  unsigned short w;
  __asm__ volatile("fnstcw %0" : "=m"(w));
  return w;
}

void setX87Word(unsigned short w)
{
  __asm__ volatile("fldcw %0" : : "m"(w));
}
#endif

// The call itself; false when mexErrMsgTxt jumped back. Nothing of this
// frame changes between setjmp and the jump.
bool callGuarded(MexEntry entry, int nlhs, mxArray* plhs[], int nrhs,
                 const mxArray* prhs[], unsigned stackOffset)
{
  std::jmp_buf here;
  errorReturn = &here;
  if (setjmp(here) != 0)
    return false;
#if defined(__i386__)
  callAt(entry, nlhs, plhs, nrhs, prhs, stackOffset);
#else
  (void)stackOffset;
  entry(nlhs, plhs, nrhs, prhs);
#endif
  return true;
}

} // namespace

HostCall::HostCall(const CallConditions& conditions) : conditions(conditions)
{
  standin::setErrorExit(&jumpBack);
}

CallRecord HostCall::run(MexEntry entry, int nlhs, mxArray* plhs[], int nrhs,
                         const mxArray* prhs[]) const
{
  CallRecord rec;
  const long blocks = standin::liveBlocks();
  const long arrays = standin::liveArrays();
#if defined(__i386__)
  const unsigned short own = x87Word();
  if (conditions.x87Word != 0)
    setX87Word(static_cast<unsigned short>(conditions.x87Word));
  const unsigned short host = x87Word();
#endif
  rec.returned =
    callGuarded(entry, nlhs, plhs, nrhs, prhs, conditions.stackOffset);
#if defined(__i386__)
  const unsigned short after = x87Word();
  setX87Word(own);
  if (after != host) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "x87 control word left at 0x%X, the host's is 0x%X", after,
                  host);
    rec.fault = text;
  }
#endif
  errorReturn = nullptr;
  if (!rec.returned)
    rec.error = errorText;
  rec.output = standin::takeOutput();
  int outputs = 0;
  for (int k = 0; k < nlhs; ++k)
    outputs += plhs[k] != nullptr;
  rec.blocksLeft = standin::liveBlocks() - blocks;
  rec.arraysLeft = standin::liveArrays() - arrays - outputs;
  return rec;
}
