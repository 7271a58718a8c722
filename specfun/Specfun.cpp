#include "specfun/Specfun.h"

#include <cstdio>
#include <cstring>
#include <vector>

bool Specfun::gslInit = false;

void Specfun::throwGslError(int status, double arg, int line)
{
  const char* text = gsl_strerror(status);
  // Room for the frame and a short number; a longer "%f" rendering of an
  // extreme argument is cut off rather than overrunning the buffer.
  std::vector<char> buf(std::strlen(text) + 40);
  std::snprintf(buf.data(), buf.size(), "GSL: %s. Argument=%f", text, arg);
  throw NumericalException(buf.data(), SrcName::Specfun, line);
}
