#ifndef CORVASH_SUPPORT_MEXIFACE_H
#define CORVASH_SUPPORT_MEXIFACE_H

// The host's external interface (mx*/mex* functions). The library includes
// only this header; the build chooses the host that provides the functions:
// the numerical environment's own MEX header for plug-ins, the stand-in
// host for the C++ tests.
#if defined(CORVASH_HOST_OCTAVE)
#include <mex.h>
#else
#include "host/mex.h"
#endif

#endif
