/*
 * Prints text and numbers to the host's command window through mexPrintf; each operator returns
 * the object, so calls chain.
 */
#include "support/PrintToStdout.h"

#include "support/MexIface.h"

#include <cstdio>

char PrintToStdout::sbuff[PrintToStdout::buffSize];

const PrintToStdout mycout;

const PrintToStdout& PrintToStdout::operator<<(const char* text) const
{
  // The fixed format keeps percent signs in text from being read as conversions.
  mexPrintf("%s", text != nullptr ? text : "");
  return *this;
}

const PrintToStdout& PrintToStdout::operator<<(int x) const
{
  std::snprintf(sbuff, buffSize, "%d", x);
  mexPrintf("%s", sbuff);
  return *this;
}

// A "%f" text longer than the buffer is cut to it.
const PrintToStdout& PrintToStdout::operator<<(double x) const
{
  std::snprintf(sbuff, buffSize, "%f", x);
  mexPrintf("%s", sbuff);
  return *this;
}
