#include "support/StandardException.h"

#include <cstdio>

std::string StandardException::name;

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
