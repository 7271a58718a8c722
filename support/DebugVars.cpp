/*
 * Copies debugging settings from a parsed control file into static state. init asks the parser for
 * one key after another, and the helper read turns an absent key into false so that the caller's
 * default survives. Changes to the bridge go through the activate and deactivate methods into
 * MatlabDebug::status.
 */
#include "support/DebugVars.h"

#include "support/CommandParser.h"
#include "support/MatlabDebug.h"
#include "support/StandardException.h"

#include <iostream>

std::string DebugVars::matDebBaseFName;
std::string DebugVars::messUpName;
bool DebugVars::doMessUpExc = false;
bool DebugVars::doPrintExc = false;

namespace {

// Reads key into *out; false when the key is absent.
bool read(const CommandParser& parser, const char* key, int type, void* out)
{
  try {
    // The null range switches off range checking. For an absent key getValue raises before it
    // stores anything, so *out keeps its value.
    parser.getValue(MatlabString(key), type, out, nullptr);
  } catch (const KeyNotFoundException&) {
    return false;
  }
  return true;
}

// A text setting: the parser hands out host strings.
void readText(const CommandParser& parser, const char* key, std::string& out)
{
  MatlabString text;
  if (read(parser, key, CommandParser::typeString, &text))
    out.assign(text.data(), text.size());
}

void announce(const char* what)
{
  std::cout << "QUARN debug: " << what << std::endl;
}

} // namespace

void DebugVars::init(const CommandParser& parser)
{
  matDebBaseFName.clear();
  readText(parser, "debug-matlab-base-fname", matDebBaseFName);

  int status = 0;
  // The result of read, not the initial 0 in status, tells an absent key from an explicit 0, which
  // deactivates the bridge.
  if (read(parser, "debug-matlab-activate", CommandParser::typeInt, &status)) {
    if (status != 0) {
      matlabDebugActivate();
      announce("Matlab debug activated.");
    } else {
      matlabDebugDeactivate();
    }
  }

  doMessUpExc = false;
  doPrintExc = false;
  messUpName.clear();

  bool messUp = false;
  if (read(parser, "debug-messup-exc-activate", CommandParser::typeBool,
           &messUp)) {
    doMessUpExc = messUp;
    if (messUp)
      announce("Messing up exceptions activated");
  }

  readText(parser, "debug-messup-exc-name", messUpName);

  int printEarly = 0;
  if (read(parser, "debug-print-exc-early", CommandParser::typeInt,
           &printEarly)) {
    doPrintExc = printEarly != 0;
    if (doPrintExc)
      announce("Printing exc. messages early activated");
  }
}

void DebugVars::matlabDebugActivate()
{
  MatlabDebug::status = 1;
}

void DebugVars::matlabDebugDeactivate()
{
  if (MatlabDebug::status != 0)
    MatlabDebug::status = 0;
}
