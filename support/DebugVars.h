#ifndef CORVASH_SUPPORT_DEBUGVARS_H
#define CORVASH_SUPPORT_DEBUGVARS_H

#include <string>

class CommandParser;

// Debugging switches set from a control file: the workspace debugging
// bridge (MatlabDebug::status) and four settings for the debugging of
// exceptions. The activation messages go to the standard output stream.
class DebugVars
{
public:
  static std::string matDebBaseFName; // "debug-matlab-base-fname"
  static std::string messUpName;      // "debug-messup-exc-name"
  static bool doMessUpExc;            // "debug-messup-exc-activate"
  static bool doPrintExc;             // "debug-print-exc-early"

  // Reads, in this order, "debug-matlab-base-fname" (text),
  // "debug-matlab-activate" (int: non-zero activates the bridge, 0
  // deactivates it, absent leaves it), "debug-messup-exc-activate" (flag),
  // "debug-messup-exc-name" (text) and "debug-print-exc-early" (int). The
  // two texts and the two flags are reset first, so an absent key leaves
  // them empty or false. Only an absent key is tolerated: any other failure
  // of a read (a number out of range: ParseException) leaves init, and the
  // later keys are not read.
  static void init(const CommandParser& parser);

  // MatlabDebug::status := 1.
  static void matlabDebugActivate();
  // MatlabDebug::status := 0.
  static void matlabDebugDeactivate();
};

#endif
