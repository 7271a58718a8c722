/*
 * Wraps strtol and strtod so that a range error comes back as false and the output is written only
 * on success.
 */
#include "support/MachDep.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

bool MachDep::strToLong(const char* s, long& out)
{
  // The C functions do not clear errno, so a leftover ERANGE would be taken for a new failure.
  errno = 0;
  long v = std::strtol(s, nullptr, 10);
  if (errno == ERANGE)
    return false;
  out = v;
  return true;
}

bool MachDep::strToInt(const char* s, int& out)
{
  long v = 0;
  if (!strToLong(s, v) || v < INT_MIN || v > INT_MAX)
    return false;
  out = static_cast<int>(v);
  return true;
}

bool MachDep::strToDouble(const char* s, double& out)
{
  errno = 0;
  double v = std::strtod(s, nullptr);
  if (errno == ERANGE)
    return false;
  out = v;
  return true;
}
