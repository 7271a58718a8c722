#ifndef CORVASH_SUPPORT_MEXGUARD_H
#define CORVASH_SUPPORT_MEXGUARD_H

#include "support/MexIface.h"
#include "support/StandardException.h"

#include <cstdio>

// Runs the body of a mexFunction and turns an exception into the host's
// error. The text is copied out of the exception: mexErrMsgTxt does not
// return (the host may unwind by longjmp), so it is called only once every
// object of the call, the exception included, is gone.
template <class Body>
void runMexGuarded(Body&& body)
{
  char errText[1024];
  errText[0] = '\0';
  try {
    body();
  } catch (MatIFException& ex) {
    std::snprintf(errText, sizeof errText, "%s", ex.msg().c_str());
  } catch (StandardException& ex) {
    std::snprintf(errText, sizeof errText, "Caught QUARN exception:\n%s",
                  ex.msg().c_str());
  } catch (...) {
    std::snprintf(errText, sizeof errText, "Caught unspecified exception");
  }
  if (errText[0] != '\0')
    mexErrMsgTxt(errText);
}

#endif
