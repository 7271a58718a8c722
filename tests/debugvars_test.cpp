/*
 * Runs DebugVars::init on small control files in a scratch directory and compares the static
 * switches, the text on std::cout and the outcome string with a table of expectations. The
 * switches are shared by the whole process, so each table row first sets them all to known values,
 * and the table test ends by turning them off. Switch messages go to std::cout and the parser's
 * messages to the host's command window, so the two are captured separately. The remaining tests
 * check that the default logs hold nothing and that a LogFile lives as long as its handle.
 */
#include "support/DebugVars.h"

#include "host/StandInHost.h"
#include "support/CommandParser.h"
#include "support/DefaultLogs.h"
#include "support/LogFile.h"
#include "support/MatlabDebug.h"
#include "tests/support/ControlFileTest.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testutil::CoutCapture;
using testutil::outcome;
using testutil::ScratchDir;

// Init prints these when it turns a switch on, even one that was on already. Turning a switch off
// prints nothing.
const std::string kMatlab = "QUARN debug: Matlab debug activated.\n";
const std::string kMessUp = "QUARN debug: Messing up exceptions activated\n";
const std::string kEarly =
  "QUARN debug: Printing exc. messages early activated\n";

// A snapshot of the five static settings, so that a row can be applied, read back and compared as
// one value.
struct Settings
{
  int status;
  std::string baseFName;
  std::string messUpName;
  bool messUp;
  bool printEarly;
};

bool operator==(const Settings& a, const Settings& b)
{
  return a.status == b.status && a.baseFName == b.baseFName &&
         a.messUpName == b.messUpName && a.messUp == b.messUp &&
         a.printEarly == b.printEarly;
}

// Lets a failed EXPECT_EQ print the settings in readable form.
std::ostream& operator<<(std::ostream& os, const Settings& s)
{
  return os << "{status " << s.status << ", base '" << s.baseFName
            << "', name '" << s.messUpName << "', messUp " << s.messUp
            << ", printEarly " << s.printEarly << "}";
}

Settings current()
{
  // The order must follow the members of Settings: swapping the two strings or the two flags would
  // still compile.
  return {MatlabDebug::status, DebugVars::matDebBaseFName,
          DebugVars::messUpName, DebugVars::doMessUpExc,
          DebugVars::doPrintExc};
}

void setTo(const Settings& s)
{
  MatlabDebug::status = s.status;
  DebugVars::matDebBaseFName = s.baseFName;
  DebugVars::messUpName = s.messUpName;
  DebugVars::doMessUpExc = s.messUp;
  DebugVars::doPrintExc = s.printEarly;
}

// Every setting away from what init resets it to.
Settings before(int status)
{
  // The status is a parameter because init keeps it when its key is absent, whereas the other four
  // settings are reset.
  return {status, "old base", "old name", true, true};
}

struct Case
{
  const char* name;
  std::string file;
  int status; // before init
  Settings after;
  std::string cout;
  // Either "ok" or the exception's type and message, as outcome returns them.
  std::string result;
};

std::vector<Case> cases()
{
  const std::string early =
    "ParseException: Parse exception for value of parameter "
    "'debug-print-exc-early'";
  // Init works in its own order, not the file's: the row with all five keys lists them shuffled,
  // yet the messages come as bridge, messing up, printing early. A failure therefore keeps what
  // was done before it. Eleven digits do not fit a 32-bit int: for printing early, the other keys
  // have already taken effect, while for the bridge the old names and flags remain. Numbers act as
  // flags, so 5 gives status 1 and -1 turns printing early on.
  return {
    {"none of the keys, inactive",
     "other = 1\n",
     0,
     {0, "", "", false, false},
     "",
     "ok"},
    {"none of the keys, active",
     "other = 1\n",
     1,
     {1, "", "", false, false},
     "",
     "ok"},
    {"activate",
     "debug-matlab-activate = 1\n",
     0,
     {1, "", "", false, false},
     kMatlab,
     "ok"},
    {"activate when active",
     "debug-matlab-activate = 5\n",
     1,
     {1, "", "", false, false},
     kMatlab,
     "ok"},
    {"deactivate",
     "debug-matlab-activate = 0\n",
     1,
     {0, "", "", false, false},
     "",
     "ok"},
    {"a word deactivates",
     "debug-matlab-activate = yes\n",
     1,
     {0, "", "", false, false},
     "",
     "ok"},
    {"messing up on",
     "debug-messup-exc-activate = 2\n",
     0,
     {0, "", "", true, false},
     kMessUp,
     "ok"},
    {"messing up off",
     "debug-messup-exc-activate = 0\n",
     0,
     {0, "", "", false, false},
     "",
     "ok"},
    {"texts",
     "debug-matlab-base-fname = /tmp/base name\n"
     "debug-messup-exc-name = ParseException\n",
     0,
     {0, "/tmp/base name", "ParseException", false, false},
     "",
     "ok"},
    {"printing early on",
     "debug-print-exc-early = 1\n",
     0,
     {0, "", "", false, true},
     kEarly,
     "ok"},
    {"printing early off",
     "debug-print-exc-early = 0\n",
     0,
     {0, "", "", false, false},
     "",
     "ok"},
    {"all five keys",
     "debug-print-exc-early = -1\ndebug-messup-exc-name = X\n"
     "debug-messup-exc-activate = 1\ndebug-matlab-activate = 1\n"
     "debug-matlab-base-fname = f\n",
     0,
     {1, "f", "X", true, true},
     kMatlab + kMessUp + kEarly,
     "ok"},
    {"eleven digits for printing early",
     "debug-print-exc-early = 99999999999\ndebug-messup-exc-activate = 1\n"
     "debug-messup-exc-name = kept\n",
     0,
     {0, "", "kept", true, false},
     kMessUp,
     early},
    {"eleven digits for the bridge stop before the resets",
     "debug-matlab-activate = 99999999999\ndebug-print-exc-early = 0\n",
     0,
     {0, "", "old name", true, true},
     "",
     "ParseException: Parse exception for value of parameter "
     "'debug-matlab-activate'"},
  };
}

TEST(DebugVars, InitSetsTheSwitchesFromTheFile)
{
  ScratchDir dir;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    CommandParser p(MatlabString(dir.write("debug.ctl", c.file).c_str()));
    // Discards what the parser wrote while reading the file, so that the last check of the loop
    // sees only output from init.
    standin::takeOutput();
    setTo(before(c.status));
    std::string result, out;
    {
      CoutCapture cap;
      // An exception becomes text here, so the settings can be checked after a failing init too.
      result = outcome([&] { DebugVars::init(p); });
      out = cap.text();
    }
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.after, current());
    EXPECT_EQ(c.cout, out);
    EXPECT_EQ("", standin::takeOutput()); // nothing in the command window
  }
  // The statics outlive this test; the last row would otherwise leave both flags on for later
  // tests.
  setTo({0, "", "", false, false});
}

TEST(DebugVars, BridgeSetAndResetAcrossInits)
{
  ScratchDir dir;
  const std::string on = dir.write("on.ctl", "debug-matlab-activate = 1\n");
  const std::string off = dir.write("off.ctl", "debug-matlab-activate = 0\n");
  MatlabDebug::status = 0;
  std::string out;
  {
    CoutCapture cap;
    DebugVars::init(CommandParser(MatlabString(on.c_str())));
    EXPECT_EQ(1, MatlabDebug::status);
    DebugVars::init(CommandParser(MatlabString(off.c_str())));
    EXPECT_EQ(0, MatlabDebug::status);
    // The direct calls change the status silently: the captured text holds kMatlab once, from the
    // first init.
    DebugVars::matlabDebugActivate();
    EXPECT_EQ(1, MatlabDebug::status);
    DebugVars::matlabDebugDeactivate();
    EXPECT_EQ(0, MatlabDebug::status);
    // Deactivating twice is deliberate: the second call must leave the status at 0.
    DebugVars::matlabDebugDeactivate();
    EXPECT_EQ(0, MatlabDebug::status);
    out = cap.text();
  }
  EXPECT_EQ(kMatlab, out);
  EXPECT_EQ("Parsing control file...\nFound 1 entries.\n"
            "Parsing control file...\nFound 1 entries.\n",
            standin::takeOutput());
}

// ----------------------------------------------------------------- logs

TEST(DefaultLogs, StayEmpty)
{
  EXPECT_EQ(nullptr, DefaultLogs::globalLog.p());
  EXPECT_EQ(nullptr, DefaultLogs::errorLog.p());
}

TEST(LogFile, OpensItsFileAndClosesItWithTheHandle)
{
  ScratchDir dir;
  const std::string missingDir = dir.path("no/such/dir.log");
  struct Case
  {
    const char* name;
    std::string path;
    std::string result;
  };
  const std::vector<Case> cases = {
    {"writable", dir.write("run.log", "stale text\n"), "ok"},
    {"directory missing", missingDir,
     "FileUtilsException: Cannot open file '" + missingDir + "' for writing!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, outcome([&] {
                // The handle is local to the lambda, so the file is closed before outcome returns.
                // With the directory missing, the constructor throws and the two lines below are
                // not reached.
                Handle<LogFile> log(new LogFile(MatlabString(c.path.c_str())));
                EXPECT_EQ(c.path, std::string(log->name.c_str()));
                log->stream << "line one\n";
              }));
  }
  // The handle's release closed the file, so the line is there, alone.
  std::ifstream is(cases[0].path);
  EXPECT_EQ("line one\n", std::string(std::istreambuf_iterator<char>(is),
                                      std::istreambuf_iterator<char>()));
}

} // namespace
