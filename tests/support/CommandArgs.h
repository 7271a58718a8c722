#ifndef CORVASH_TESTS_SUPPORT_COMMANDARGS_H
#define CORVASH_TESTS_SUPPORT_COMMANDARGS_H

namespace testutil {

// The command's argument positions, 1-based as in its help.
enum CommandArg {
  X = 1,
  U,
  SIGSQ,
  TAU,
  SITEPI,
  SITEB,
  UPDIND,
  L,
  GAMMA,
  PITHRES,
  REINIT,
  WKVEC1,
  WKVEC2,
  WKVEC3,
  METH,
  REFRESH,
  FRAC
};

} // namespace testutil

#endif
