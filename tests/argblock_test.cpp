/*
 * Tests how ArgBlock and ArgBlockType read parameters from control files, apply defaults, ranges
 * and presence rules, and own the values they keep. Cases write a small file, parse it with
 * CommandParser and hand it to init. Then the outcome text and the block's state, written out by
 * ProbeBlock, are compared with expected strings. Many cases also compare the number of live host
 * blocks before and after, so a value leaked on a normal or failing path shows as a difference.
 * The blocks under test must therefore be destroyed before the second count.
 */
#include "support/ArgBlock.h"

#include "host/StandInHost.h"
#include "matrix/BaseVector.h"
#include "matrix/StVector.h"
#include "support/CommandParser.h"
#include "support/Interval.h"
#include "support/StandardException.h"
#include "tests/support/ControlFileTest.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

static_assert(!std::is_copy_constructible<ArgBlock>::value &&
                !std::is_copy_assignable<ArgBlock>::value,
              "copies of a block would free its values twice");
static_assert(!std::is_copy_constructible<ArgBlockType>::value &&
                !std::is_copy_assignable<ArgBlockType>::value,
              "copies of a description would free its default twice");

namespace {

using testutil::CoutCapture;
using testutil::outcome;
using testutil::ScratchDir;
using testutil::settledBlocks;

// Short names for the type codes, which keep the tables below readable. They are compile-time
// constants, as the case labels in valueText need.
const int I = CommandParser::typeInt;
const int D = CommandParser::typeDouble;
const int S = CommandParser::typeString;
const int B = CommandParser::typeBool;
const int L = CommandParser::typeLong;
const int LI = CommandParser::typeListInt;
const int LD = CommandParser::typeListDouble;

using namespace testutil::ctlrange;

std::string show(double d)
{
  return testutil::numberText(d);
}

template <class T>
std::string show(const BaseVector<T>& v)
{
  return testutil::listText(v, ",");
}

// Copies by length and not up to a terminator, so a zero character inside the text would not cut
// it short.
std::string str(const MatlabString& s)
{
  return std::string(s.data(), s.size());
}

// A block whose state can be written out: each parameter as name=value, a
// star after the name of a given one.
class ProbeBlock : public ArgBlock
{
public:
  // Walks the table in its own order, so the text does not depend on the order of lines in the
  // control file. It relies on the getters, which fail before init has begun, so call it only
  // after an init, whether that succeeded or raised.
  std::string state() const
  {
    std::string out;
    for (int i = 0; i < descr.size; ++i) {
      const MatlabString& name = descr.rep[i]->name;
      // checkGiven raises for a parameter that still has its default, so "ok" means it was given.
      // A default and a given value that are equal differ only in this star, as in ld=0.5 and
      // ld*=0.5.
      const bool isGiven = outcome([&] { checkGiven(i); }) == "ok";
      out += (i ? " " : "") + str(name) + (isGiven ? "*=" : "=") +
             valueText(name, descr.rep[i]->type);
    }
    return out;
  }

private:
  std::string valueText(const MatlabString& name, int type) const
  {
    // The getter has to match the declared type, because each getter refuses a parameter of
    // another type. The default branch serves the list of doubles; any other code would raise
    // there instead of printing a wrong value.
    switch (type) {
    case I: return std::to_string(getInt(name));
    case D: return show(getDouble(name));
    case S: return str(getString(name));
    case B: return getBool(name) ? "1" : "0";
    case L: return std::to_string(getLong(name));
    case LI: return show(getListInt(name));
    default: return show(getListDouble(name));
    }
  }
};

// One parameter of each type, each optional with a range where the type
// takes one, and one parameter of each presence rule. An int 13 is refused
// for "n" by the hook.
class TestBlock : public ProbeBlock
{
public:
  // nAsDouble: "n" is a double, for a fallback of another type.
  explicit TestBlock(bool nAsDouble = false)
  {
    // The ten places are numbered from 0, and the presence rules below refer to other parameters
    // by these numbers. Reordering the definitions means changing those numbers and the expected
    // state strings as well.
    defineTable(10);
    // The defaults are locals passed by address and are gone when the constructor returns. The
    // block has to hold its own copies for the later states to show them.
    const int n = 1;
    const double nd = 1.0;
    const double x = 0.5;
    const MatlabString s("none");
    const bool b = false;
    const long l = 5;
    BaseVector<int> li(2);
    li[0] = 1;
    li[1] = 2;
    StVector ld(1);
    ld[0] = 0.5;
    const int zero = 0;
    // The double variant passes no range, because percent is an int range and a description
    // refuses a range of another element type.
    if (nAsDouble)
      define(0, "n", D, &nd, nullptr, ArgBlockType::presOptUncond);
    else
      define(0, "n", I, &n, &percent, ArgBlockType::presOptUncond);
    define(1, "x", D, &x, &posDouble, ArgBlockType::presOptUncond);
    define(2, "s", S, &s, nullptr, ArgBlockType::presOptUncond);
    define(3, "b", B, &b, nullptr, ArgBlockType::presOptUncond);
    define(4, "l", L, &l, &zeroToTen, ArgBlockType::presOptUncond);
    define(5, "li", LI, &li, &nonnegInt, ArgBlockType::presOptUncond);
    define(6, "ld", LD, &ld, &unitDouble, ArgBlockType::presOptUncond);
    define(7, "req", I, &zero, nullptr, ArgBlockType::presReqUncond);
    // The last argument is the place of the parameter the rule looks at: 3 is "b", so "ifdep" is
    // required once "b" is given. In the next definition 2 is "s", so "ifnotdep" is required while
    // "s" is absent.
    define(8, "ifdep", I, &zero, nullptr, ArgBlockType::presReqIfDep, 3);
    define(9, "ifnotdep", I, &zero, nullptr, ArgBlockType::presReqIfNotDep, 2);
  }

  void checkNewValue(const void* value, int i) const override
  {
    // The type is tested before the cast, since in the double variant the value points to a double
    // and must not be read as an int.
    if (i == 0 && descr.rep[0]->type == I &&
        *static_cast<const int*>(value) == 13)
      throw WrongStatusException("refused");
  }
};

// A conditional rule whose dependency lies outside the table.
class BadDepBlock : public ProbeBlock
{
public:
  BadDepBlock()
  {
    // Only places 0 and 1 exist, while the rule of "c" points to place 5. The constructor itself
    // raises nothing; the bad rule shows up in presConsistent and in init.
    defineTable(2);
    const int zero = 0;
    define(0, "a", I, &zero, nullptr, ArgBlockType::presOptUncond);
    define(1, "c", I, &zero, nullptr, ArgBlockType::presReqIfDep, 5);
  }
};

// ------------------------------------------------------------ reading

enum class Fallback { none, filled, wrongType };

// One run of init: the control file's content, the prefix and suffix put around each name, the
// fallback block to use, and what is expected. The state is compared after failures too, which
// pins down how far reading got.
struct InitCase
{
  const char* name;
  std::string file;
  std::string prefix;
  std::string suffix;
  Fallback fallback;
  std::string result; // "ok", or the class and text raised
  std::string state;  // the block afterwards
};

// The state with no star at all, expected where reading fails at the first parameter that the file
// gives.
const std::string kDefaults =
  "n=1 x=0.5 s=none b=0 l=5 li=1,2 ld=0.5 req=0 ifdep=0 ifnotdep=0";

// Builds a list of 101 tokens, each "1" with a space behind it. Every value is valid for "li", so
// only the length can make the case fail.
std::string hundredAndOne()
{
  std::string s;
  for (int i = 0; i < 101; ++i)
    s += "1 ";
  return s;
}

// The rows rest on reading in table order. For "l=11" followed by "n=3" the expected state has
// n*=3, because place 0 is read before place 4 fails, although the file lists them the other way
// round. A failing value itself leaves the default in place.
std::vector<InitCase> initCases()
{
  const Fallback none = Fallback::none;
  // Puts the class name in front of the text, the form in which outcome reports a failure.
  auto argFail = [](const std::string& text) {
    return "ArgBlockException: " + text;
  };
  // Range ends count as inside: n=100, l=10 and ld=0 1 pass, while 101, 11 and 2 fail. A flag
  // takes any int, so b=2 is stored as 1. With the prefix "ab-", the plain line req=9 is ignored
  // and ab-req=1 counts. Values taken from the fallback are marked as given, such as n*=42, but
  // the file's own req=3 wins over the fallback's 99. A parameter given in neither, such as x,
  // keeps its default without a star.
  return {
    {"optional parameters absent take their defaults",
     "req = 7\nifnotdep = 1\n", "", "", none, "ok",
     "n=1 x=0.5 s=none b=0 l=5 li=1,2 ld=0.5 req*=7 ifdep=0 ifnotdep*=1"},
    {"every parameter given",
     "n=100\nx=2.5\ns=some text\nb=2\nl=10\nli=0 3\nld=0 1\nreq=-4\nifdep=6\n",
     "", "", none, "ok",
     "n*=100 x*=2.5 s*=some text b*=1 l*=10 li*=0,3 ld*=0,1 req*=-4 "
     "ifdep*=6 ifnotdep=0"},
    {"prefix and suffix form the keys", "ab-req=1\nab-s=x\nreq=9\n", "ab-", "",
     none, "ok",
     "n=1 x=0.5 s*=x b=0 l=5 li=1,2 ld=0.5 req*=1 ifdep=0 ifnotdep=0"},
    {"required parameter absent", "req=1\np.s!=x\n", "p.", "!", none,
     argFail("Parameter 'p.req!' has to be given"),
     "n=1 x=0.5 s*=x b=0 l=5 li=1,2 ld=0.5 req=0 ifdep=0 ifnotdep=0"},
    {"required when the dependency is given", "req=1\nb=0\ns=x\n", "", "",
     none, argFail("Parameter 'ifdep' has to be given"),
     "n=1 x=0.5 s*=x b*=0 l=5 li=1,2 ld=0.5 req*=1 ifdep=0 ifnotdep=0"},
    {"required when the dependency is absent", "req=1\n", "", "", none,
     argFail("Parameter 'ifnotdep' has to be given"),
     "n=1 x=0.5 s=none b=0 l=5 li=1,2 ld=0.5 req*=1 ifdep=0 ifnotdep=0"},
    {"conditional rules not triggered", "req=1\ns=x\n", "", "", none, "ok",
     "n=1 x=0.5 s*=x b=0 l=5 li=1,2 ld=0.5 req*=1 ifdep=0 ifnotdep=0"},
    {"int out of range", "n=101\nreq=1\n", "", "", none,
     argFail("Value for parameter 'n' violates range constraints"), kDefaults},
    {"double out of range", "x=0\nreq=1\n", "", "", none,
     argFail("Value for parameter 'x' violates range constraints"),
     "n=1 x=0.5 s=none b=0 l=5 li=1,2 ld=0.5 req=0 ifdep=0 ifnotdep=0"},
    {"long out of range", "l=11\nn=3\n", "", "", none,
     argFail("Value for parameter 'l' violates range constraints"),
     "n*=3 x=0.5 s=none b=0 l=5 li=1,2 ld=0.5 req=0 ifdep=0 ifnotdep=0"},
    {"int list element out of range", "li=1 -2\n", "", "", none,
     argFail("Value for parameter 'li' violates range constraints"),
     kDefaults},
    {"double list element out of range", "ld=0.5 2\n", "", "", none,
     argFail("Value for parameter 'ld' violates range constraints"),
     kDefaults},
    {"int beyond INT_MAX", "n=2147483648\n", "", "", none,
     argFail("Value for parameter 'n' has invalid type"), kDefaults},
    {"flag beyond INT_MAX", "b=2147483648\n", "", "", none,
     argFail("Value for parameter 'b' has invalid type"), kDefaults},
    {"int list element beyond INT_MAX", "li=1 2147483648\n", "", "", none,
     argFail("Value for parameter 'li' has invalid type"), kDefaults},
    {"double list element overflowing", "ld=1e999\n", "", "", none,
     argFail("Value for parameter 'ld' has invalid type"), kDefaults},
    {"list of 101 tokens", "li=" + hundredAndOne() + "\n", "", "", none,
     "OutOfRangeException: ArrayHandle: pos", kDefaults},
    {"fallback fills what the file lacks", "req=3\nifnotdep=1\n", "", "",
     Fallback::filled, "ok",
     "n*=42 x=0.5 s=none b=0 l=5 li*=7,8 ld*=0.25 req*=3 ifdep=0 "
     "ifnotdep*=1"},
    {"fallback of another type", "req=1\nifnotdep=1\n", "", "",
     Fallback::wrongType, argFail("Cannot fill from 'block', has wrong type!"),
     kDefaults},
  };
}

// The fallback blocks, read from their own files.
std::unique_ptr<TestBlock> fallbackBlock(Fallback kind,
                                         const std::string& filled,
                                         const std::string& wrongType)
{
  // A null block stands for no fallback, and its pointer goes to init as it is.
  if (kind == Fallback::none)
    return nullptr;
  const bool wrong = kind == Fallback::wrongType;
  std::unique_ptr<TestBlock> fb(new TestBlock(wrong));
  // The parser lives only until this function returns, so the block handed back must hold its
  // values without it.
  CommandParser p(MatlabString((wrong ? wrongType : filled).c_str()));
  // This init is not wrapped in outcome, so both files must meet the presence rules. They give
  // "req", and also "ifnotdep" because they lack "s".
  fb->init(p, "", "", nullptr);
  return fb;
}

TEST(ArgBlock, InitReadsEveryParameterByItsRules)
{
  ScratchDir dir;
  const std::string filled =
    dir.write("filled.ctl", "n=42\nli=7 8\nld=0.25\nreq=99\nifnotdep=5\n");
  // 1.5 is valid here because "n" is a double in this variant. The clash with the int "n" arises
  // only when the block serves as fallback.
  const std::string wrongType =
    dir.write("wrong.ctl", "n=1.5\nreq=0\nifnotdep=0\n");
  for (const InitCase& c : initCases()) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file. The path string is built before the first count, so its
    // storage is in both counts.
    const std::string path = dir.write("block.ctl", c.file);
    const long start = settledBlocks();
    {
      // The inner scope destroys the fallback, the parser and the block before the second count,
      // whether init succeeded or raised.
      std::unique_ptr<TestBlock> fb =
        fallbackBlock(c.fallback, filled, wrongType);
      CommandParser p(MatlabString(path.c_str()));
      TestBlock blk;
      EXPECT_EQ(c.result, outcome([&] {
                  blk.init(p, c.prefix.c_str(), c.suffix.c_str(), fb.get());
                }));
      // Also run when init has raised: the block must still be readable, with a default wherever
      // no value was stored.
      EXPECT_EQ(c.state, blk.state());
    }
    EXPECT_EQ(start, standin::liveBlocks());
  }
  standin::takeOutput();
}

TEST(ArgBlock, DependencyOutsideTheTableFailsInRead)
{
  ScratchDir dir;
  const std::string path = dir.write("dep.ctl", "a=1\n");
  const long start = settledBlocks();
  {
    CommandParser p(MatlabString(path.c_str()));
    BadDepBlock blk;
    // The check reports the bad rule by its result and does not raise.
    EXPECT_FALSE(blk.presConsistent());
    // "a" is read first and kept. "c" is absent from the file, so its rule has to look at place 5
    // of a table with two places, and that lookup fails.
    EXPECT_EQ("OutOfRangeException: ArrayHandle: pos",
              outcome([&] { blk.init(p, "", "", nullptr); }));
    EXPECT_EQ("a*=1 c=0", blk.state());
  }
  EXPECT_EQ(start, standin::liveBlocks());
  standin::takeOutput();
}

// ------------------------------------------------------ after reading

struct OpCase
{
  const char* name;
  std::function<void(TestBlock&)> op;
  std::string result;
  std::string state;
};

// The state right after reading, also expected after each failing operation: a refused set must
// leave the old value and its mark alone. The string is long so that it needs a heap block, which
// makes a leak or a double release visible in the count.
const std::string kRead = "n=1 x=0.5 s*=a string too long for any inline "
                          "buffer b=0 l=5 li*=4,5 ld=0.5 req*=7 ifdep=0 "
                          "ifnotdep=0";

std::vector<OpCase> opCases()
{
  // The inner lambda keeps its own copies of the name and the value, because it runs long after
  // setInt has returned. set then receives the address of that copy.
  auto setInt = [](const char* name, int v) {
    return [name, v](TestBlock& b) { b.set(name, &v); };
  };
  // Callers use the bare name, such as "n", while messages about a refused or missing value show
  // the full key 'p.n.s'. An unknown name is reported as it was passed. In the rows that set a
  // parameter from its own stored object, the source is the very value being replaced, so it has
  // to be copied before the old one is released. For "ld" the source is the default object, which
  // must survive while the parameter becomes given.
  return {
    {"getter of another type", [](TestBlock& b) { b.getDouble("n"); },
     "ArgBlockException: Invalid return type", kRead},
    {"list getter of another type",
     [](TestBlock& b) { b.getListDouble("li"); },
     "ArgBlockException: Invalid return type", kRead},
    {"getter of an unknown name", [](TestBlock& b) { b.getInt("nope"); },
     "ArgBlockException: Cannot find parameter 'nope'", kRead},
    {"set of an unknown name", setInt("nope", 1),
     "ArgBlockException: Cannot find parameter 'nope'", kRead},
    {"set out of range", setInt("n", 101),
     "ArgBlockException: Value invalid for parameter 'p.n.s'", kRead},
    {"set of a list out of range",
     [](TestBlock& b) {
       // One element of -1, which the non-negative range of "li" refuses.
       BaseVector<int> v(1, -1);
       b.set("li", &v);
     },
     "ArgBlockException: Value invalid for parameter 'p.li.s'", kRead},
    {"set refused by the hook", setInt("n", 13),
     "WrongStatusException: refused", kRead},
    {"set without a value", [](TestBlock& b) { b.set("n", nullptr); },
     "InvalidParameterException: value", kRead},
    {"set of a parameter not given", setInt("n", 50), "ok",
     "n*=50 x=0.5 s*=a string too long for any inline buffer b=0 l=5 "
     "li*=4,5 ld=0.5 req*=7 ifdep=0 ifnotdep=0"},
    {"set from the stored string itself",
     [](TestBlock& b) { b.set("s", &b.getString("s")); }, "ok", kRead},
    {"set from the stored list itself",
     [](TestBlock& b) { b.set("li", &b.getListInt("li")); }, "ok", kRead},
    {"set from the default object itself",
     [](TestBlock& b) { b.set("ld", &b.getListDouble("ld")); }, "ok",
     "n=1 x=0.5 s*=a string too long for any inline buffer b=0 l=5 "
     "li*=4,5 ld*=0.5 req*=7 ifdep=0 ifnotdep=0"},
    {"set twice",
     [](TestBlock& b) {
       // The second set replaces the copy made by the first, which the block count expects to be
       // released. The local string stays with the test.
       const MatlabString t("another string long enough for a heap block");
       b.set("s", &t);
       b.set("s", &t);
     },
     "ok",
     "n=1 x=0.5 s*=another string long enough for a heap block b=0 l=5 "
     "li*=4,5 ld=0.5 req*=7 ifdep=0 ifnotdep=0"},
    {"checkGiven of a parameter not given",
     [](TestBlock& b) { b.checkGiven(0); },
     "ArgBlockException: Parameter 'p.n.s' missing", kRead},
    {"checkGiven outside the table", [](TestBlock& b) { b.checkGiven(10); },
     "OutOfRangeException: ArrayHandle: pos", kRead},
  };
}

TEST(ArgBlock, GettersAndSetAfterInit)
{
  ScratchDir dir;
  // "req" is required and "s" being present makes "ifnotdep" optional, so these three lines are
  // enough for init to succeed.
  const std::string path =
    dir.write("ops.ctl",
              "p.req.s = 7\np.s.s = a string too long for any inline buffer\n"
              "p.li.s = 4 5\n");
  for (const OpCase& c : opCases()) {
    SCOPED_TRACE(c.name);
    const long start = settledBlocks();
    {
      CommandParser p(MatlabString(path.c_str()));
      TestBlock blk;
      blk.init(p, "p.", ".s", nullptr);
      EXPECT_EQ(c.result, outcome([&] { c.op(blk); }));
      EXPECT_EQ(c.state, blk.state());
    }
    EXPECT_EQ(start, standin::liveBlocks());
  }
  standin::takeOutput();
}

TEST(ArgBlock, SecondInitStartsAfreshAndDefaultsStayUntouched)
{
  ScratchDir dir;
  // Gives values to parameters that the second file leaves out, so anything carried over from the
  // first init would show in the second state.
  const std::string first =
    dir.write("first.ctl", "req=1\ns=a string too long for any inline buffer\n"
                           "li=1 2 3\nld=0.125\nn=9\n");
  // "ifnotdep" must be given here because this file has no "s"; the "s" from the first init does
  // not count.
  const std::string second = dir.write("second.ctl", "req=2\nifnotdep=3\n");
  const long start = settledBlocks();
  {
    TestBlock blk;
    CommandParser p1(MatlabString(first.c_str()));
    blk.init(p1, "", "", nullptr);
    // A value stored by set must disappear with the next init just like one read from a file.
    const double x = 4.0;
    blk.set("x", &x);
    EXPECT_EQ("n*=9 x*=4 s*=a string too long for any inline buffer b=0 l=5 "
              "li*=1,2,3 ld*=0.125 req*=1 ifdep=0 ifnotdep=0",
              blk.state());
    CommandParser p2(MatlabString(second.c_str()));
    blk.init(p2, "", "", nullptr);
    // The defaults are back, li=1,2 and s=none among them, so the earlier values were kept apart
    // from the default objects and did not overwrite them.
    EXPECT_EQ("n=1 x=0.5 s=none b=0 l=5 li=1,2 ld=0.5 req*=2 ifdep=0 "
              "ifnotdep*=3",
              blk.state());
  }
  EXPECT_EQ(start, standin::liveBlocks());
  standin::takeOutput();
}

TEST(ArgBlock, TableStates)
{
  struct Chain : ProbeBlock
  {
    // "b" depends on "a", itself conditional on "c".
    Chain()
    {
      // A rule may only look at a parameter whose own presence is unconditional. The rule of "a"
      // on "c" is fine, but "b" looks at "a", which has a rule itself, so the table counts as
      // inconsistent.
      defineTable(3);
      const int zero = 0;
      define(0, "a", I, &zero, nullptr, ArgBlockType::presReqIfDep, 2);
      define(1, "b", I, &zero, nullptr, ArgBlockType::presReqIfNotDep, 0);
      define(2, "c", I, &zero, nullptr, ArgBlockType::presOptUncond);
    }
  };
  struct Empty : ProbeBlock
  {};
  struct Unfilled : ProbeBlock
  {
    // Reserves two places and defines neither, unlike Empty, which never sets up a table. init
    // must refuse both with the same text.
    Unfilled() { defineTable(2); }
  };
  struct Twice : ProbeBlock
  {
    explicit Twice(bool samePlace)
    {
      defineTable(2);
      const int zero = 0;
      define(0, "a", I, &zero, nullptr, ArgBlockType::presOptUncond);
      // With samePlace the second definition reuses place 0 under the new name "b"; otherwise it
      // repeats the name "a" at place 1. Either raises inside the constructor, so only the base
      // part is destroyed, and that has to release the first description.
      define(samePlace ? 0 : 1, samePlace ? "b" : "a", I, &zero, nullptr,
             ArgBlockType::presOptUncond);
    }
  };

  ScratchDir dir;
  CommandParser p(MatlabString(dir.write("t.ctl", "a=1\n").c_str()));
  const std::string notSetUp =
    "InternalException: ArgBlock::init: Description table has not been "
    "setup!";
  const std::string twice =
    "InternalException: ArgBlock::define: Parameter defined twice";
  struct Case
  {
    const char* name;
    // Writes its answer into a string owned by the loop, so that yes-or-no checks and exception
    // texts fit one table.
    std::function<void(std::string&)> run;
    std::string result;
  };
  const std::vector<Case> cases = {
    {"test block consistent",
     [](std::string& r) { r = TestBlock().presConsistent() ? "yes" : "no"; },
     "yes"},
    {"empty table consistent",
     [](std::string& r) { r = Empty().presConsistent() ? "yes" : "no"; },
     "yes"},
    {"rule on a conditional parameter",
     [](std::string& r) { r = Chain().presConsistent() ? "yes" : "no"; },
     "no"},
    {"rule outside the table",
     [](std::string& r) { r = BadDepBlock().presConsistent() ? "yes" : "no"; },
     "no"},
    {"getter before init",
     [](std::string& r) { r = outcome([] { TestBlock().getInt("n"); }); },
     "OutOfRangeException: ArrayHandle: pos"},
    {"init of an empty table",
     [&](std::string& r) {
       r = outcome([&] { Empty().init(p, "", "", nullptr); });
     },
     notSetUp},
    {"init of a table with empty places",
     [&](std::string& r) {
       r = outcome([&] { Unfilled().init(p, "", "", nullptr); });
     },
     notSetUp},
    {"one place defined twice",
     [](std::string& r) { r = outcome([] { Twice(true); }); }, twice},
    {"one name defined twice",
     [](std::string& r) { r = outcome([] { Twice(false); }); }, twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string result;
    const long start = settledBlocks();
    c.run(result);
    EXPECT_EQ(c.result, result);
    // The text was stored after the first count was taken, so its buffer has to be given back
    // before the counts are compared.
    result.clear();
    result.shrink_to_fit();
    EXPECT_EQ(start, standin::liveBlocks());
  }
  standin::takeOutput();
}

// ------------------------------------------------ descriptions, values

TEST(ArgBlockType, ConstructionChecksAndRanges)
{
  const int one = 1;
  const double half = 0.5;
  const MatlabString text("t");
  const bool flag = true;
  const long big = 7;
  // The arguments of one construction, with the outcome it must have. Presence codes run from 0 to
  // 3.
  struct Case
  {
    const char* name;
    int type;
    const void* defVal;
    const IntVal* range;
    int presence;
    std::string result;
  };
  // The checks have an order: type 7 with presence 9 reports the type. The row for the list of
  // doubles passes the address of an int as default, which works only because the range is refused
  // before the default is copied as a list. Strings and flags accept a range of whatever type and
  // ignore it.
  const std::vector<Case> cases = {
    {"type below 0", -1, &one, nullptr, 0,
     "InvalidParameterException: Invalid type"},
    {"type above 6", 7, &one, nullptr, 0,
     "InvalidParameterException: Invalid type"},
    {"type checked before presence", 7, &one, nullptr, 9,
     "InvalidParameterException: Invalid type"},
    {"presence below 0", I, &one, nullptr, -1,
     "InvalidParameterException: pcheck"},
    {"presence above 3", I, &one, nullptr, 4,
     "InvalidParameterException: pcheck"},
    {"no default", I, nullptr, nullptr, 0,
     "InvalidParameterException: defVal"},
    {"int with a double range", I, &one, &posDouble, 0,
     "InvalidParameterException: range"},
    {"long with an int range", L, &big, &percent, 0,
     "InvalidParameterException: range"},
    {"double list with an int range", LD, &one, &percent, 0,
     "InvalidParameterException: range"},
    {"string ignores a range", S, &text, &percent, 1, "ok"},
    {"flag ignores a range", B, &flag, &posDouble, 1, "ok"},
    {"double with its range", D, &half, &unitDouble, 3, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long start = settledBlocks();
    EXPECT_EQ(c.result, outcome([&] {
                // A description that does get built is destroyed at the end of the lambda, so the
                // count must match for accepted and refused arguments alike.
                ArgBlockType t("p", c.type, c.defVal, c.range, c.presence, 0);
              }));
    EXPECT_EQ(start, standin::liveBlocks());
  }
}

TEST(ArgBlockType, CheckIntValAgainstTheKeptRange)
{
  const int zero = 0;
  const double half = 0.5;
  const long five = 5;
  const bool flag = false;
  const ArgBlockType n("n", I, &zero, &percent, 1, 0);
  const ArgBlockType x("x", D, &half, &unitDouble, 1, 0);
  const ArgBlockType l("l", L, &five, &zeroToTen, 1, 0);
  const ArgBlockType free("f", I, &zero, nullptr, 1, 0);
  // The flag is given a range on purpose, to show that it plays no part in the check.
  const ArgBlockType b("b", B, &flag, &percent, 1, 0);
  BaseVector<int> ints(2, 50);
  StVector dbls(2);
  dbls[0] = 0.0;
  dbls[1] = 1.0;
  const ArgBlockType li("li", LI, &ints, &percent, 1, 0);
  const ArgBlockType ld("ld", LD, &dbls, &unitDouble, 1, 0);
  const int i101 = 101, im1 = -1;
  const double d2 = 2.0;
  const long l11 = 11;
  EXPECT_TRUE(n.checkIntVal(&zero));
  EXPECT_FALSE(n.checkIntVal(&i101));
  EXPECT_FALSE(n.checkIntVal(&im1));
  EXPECT_TRUE(x.checkIntVal(&half));
  EXPECT_FALSE(x.checkIntVal(&d2));
  EXPECT_TRUE(l.checkIntVal(&five));
  EXPECT_FALSE(l.checkIntVal(&l11));
  EXPECT_TRUE(free.checkIntVal(&i101));
  EXPECT_TRUE(b.checkIntVal(&flag));
  EXPECT_TRUE(li.checkIntVal(&ints));
  EXPECT_TRUE(ld.checkIntVal(&dbls));
  // The descriptions stay as they are and only the checked lists change. One bad element is
  // enough, whether it is the last, as in 50, 101, or the first, as in -0.5, 1.
  ints[1] = 101;
  dbls[0] = -0.5;
  EXPECT_FALSE(li.checkIntVal(&ints));
  EXPECT_FALSE(ld.checkIntVal(&dbls));
}

TEST(ArgBlock, ValueObjects)
{
  // A fresh object of each type, a copy of it, both released.
  const long start = settledBlocks();
  // The copy is made while the original is alive, and the original is released first, so the copy
  // must not share storage with it.
  for (int type = 0; type <= CommandParser::typeLast; ++type) {
    SCOPED_TRACE(type);
    void* fresh = ArgBlock::genObj(type);
    ASSERT_NE(nullptr, fresh);
    void* copy = ArgBlock::copyObj(fresh, type);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(fresh, copy);
    ArgBlock::freeObj(fresh, type);
    ArgBlock::freeObj(copy, type);
  }
  // An unknown type code gives null instead of an exception, and so does copying from null.
  EXPECT_EQ(nullptr, ArgBlock::genObj(7));
  int v = 3;
  EXPECT_EQ(nullptr, ArgBlock::copyObj(&v, -1));
  EXPECT_EQ(nullptr, ArgBlock::copyObj(nullptr, I));
  // v lives on the stack, so an attempt to release it would be an error.
  ArgBlock::freeObj(&v, 7); // an unknown code releases nothing
  EXPECT_EQ(start, standin::liveBlocks());

  // Empties the command window text, so that the last check sees only what freeObj prints.
  standin::takeOutput();
  std::string out;
  {
    CoutCapture cap;
    ArgBlock::freeObj(nullptr, I);
    out = cap.text();
  }
  EXPECT_EQ("WARNING: ArgBlock::freeObj: Called with zero pointer.\n", out);
  EXPECT_EQ("", standin::takeOutput()); // not the command window
}

} // namespace
