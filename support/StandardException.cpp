#include "support/StandardException.h"

#include <cstdio>

namespace {
// Room for the longest class name of the family, taken when the module
// loads, so that recording a name never allocates during a call (and the
// host's block count does not depend on which exception came first).
std::string emptyWithRoom()
{
  std::string s;
  s.reserve(sizeof "InvalidParameterException" + 7);
  return s;
}
} // namespace

std::string StandardException::name = emptyWithRoom();

StandardException::StandardException(const char* nm, const char* msg,
                                     const char* file, int line)
{
  name = nm;
  if (msg != nullptr && msg[0] != '\0')
    message = msg;
  else
    message = name + ": unspecified";
  if (file != nullptr) {
    // " (line " + at most 11 characters of an int + ")" fits with room.
    char buf[32];
    std::snprintf(buf, sizeof buf, " (line %d)", line);
    message += "\nFile: ";
    message += file;
    message += buf;
  }
}
