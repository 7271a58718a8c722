#ifndef CORVASH_TESTS_LOADER_HOSTCALL_H
#define CORVASH_TESTS_LOADER_HOSTCALL_H

// One call of a module's entry as a host makes it, under conditions that a
// host may set: the x87 control word and the stack alignment at the call.
// mexErrMsgTxt jumps back here (a host cannot throw through a module with a
// runtime of its own), and the call's leftovers are counted.

#include "tests/loader/MexModule.h"

#include <string>

struct CallConditions
{
  // The stack pointer's offset from a 16-byte boundary at the call
  // instruction (0, 4, 8 or 12; 32-bit x86 only).
  unsigned stackOffset = 0;
  // The x87 control word the host calls with (32-bit x86 only); 0: the
  // program's own.
  unsigned x87Word = 0;
};

// What one call left.
struct CallRecord
{
  // The call returned; otherwise it ended with mexErrMsgTxt's error.
  bool returned = false;
  std::string error;
  // Printed by the command (mexPrintf).
  std::string output;
  // Host blocks and arrays left beside the outputs.
  long blocksLeft = 0;
  long arraysLeft = 0;
  // A fault of the call's contract with the host (the x87 control word
  // not given back), empty when none.
  std::string fault;
};

class HostCall
{
public:
  // Makes mexErrMsgTxt jump back to the call.
  explicit HostCall(const CallConditions& conditions);

  CallRecord run(MexEntry entry, int nlhs, mxArray* plhs[], int nrhs,
                 const mxArray* prhs[]) const;

private:
  CallConditions conditions;
};

#endif
