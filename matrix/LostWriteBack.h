#ifndef CORVASH_MATRIX_LOSTWRITEBACK_H
#define CORVASH_MATRIX_LOSTWRITEBACK_H

#include "support/StandardException.h"
#include "support/global.h"

#include <cstdio>
#include <exception>

// Runs the pending write-back of a record (BaseLinMat, BaseLinVec) from its
// destructor: a throw from there would end the host process during
// unwinding, so a failure is reported under the record's name instead.
template <class WriteBack>
void writeBackFromDestructor(const char* owner, WriteBack&& writeBack) noexcept
{
  // Allocates nothing, so that it cannot fail in turn.
  auto report = [owner](const char* why) noexcept {
    char msg[512];
    std::snprintf(msg, sizeof msg,
                  "ERROR (%s): write-back into target failed: %s", owner, why);
    printMsgStdout(msg);
  };
  try {
    writeBack();
  } catch (const StandardException& e) {
    report(e.msg().c_str());
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("unspecified exception");
  }
}

#endif
