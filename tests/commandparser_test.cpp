/*
 * Runs CommandParser on real files in a scratch directory and checks what a caller can observe:
 * the table of entries, the exact exception text, the command window and the number of live host
 * blocks. The constructor parses the file, and getValue then converts single entries by type code.
 * outcome turns a failure into a string, so accepted and refused inputs share the same
 * table-driven loops. Block counts are compared after the locals of a case are gone.
 */
#include "support/CommandParser.h"

#include "host/StandInHost.h"
#include "matrix/BaseVector.h"
#include "support/Interval.h"
#include "support/StandardException.h"
#include "tests/support/ControlFileTest.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using testutil::outcome;
using testutil::ScratchDir;
using testutil::settledBlocks;

typedef std::map<std::string, std::string> Entries;

std::string repeated(const std::string& s, int n)
{
  std::string r;
  for (int i = 0; i < n; ++i)
    r += s;
  return r;
}

// "k=" followed by enough v's for a line of len characters.
std::string lineOfLength(int len)
{
  // The prefix takes two characters, so a length of 9999 gives the 9997 v's that the table expects
  // as the value. A length below 2 would wrap to a huge unsigned count.
  return "k=" + std::string(len - 2, 'v');
}

// Copies the table by data and size into std::string pairs, so the result compares directly with
// an expected map and stays valid once the parser is destroyed.
Entries entriesOf(const CommandParser& p)
{
  Entries e;
  for (const auto& kv : p.entries())
    e[std::string(kv.first.data(), kv.first.size())] =
      std::string(kv.second.data(), kv.second.size());
  return e;
}

// One control file with everything its construction must produce. On a failure entries stays
// empty, because the exception leaves the constructor before there is a table to copy.
struct FileCase
{
  const char* name;
  std::optional<std::string> text; // none: the file does not exist
  Entries entries;
  std::string failure; // "ok", or the class and text raised
  std::string window;  // what the command window shows
};

// Printed once the file is open: a parse error leaves just this line in the window, while a file
// that cannot be opened leaves nothing.
const std::string kParsing = "Parsing control file...\n";

// Pins the line rules in one table. A repeated key keeps its first value but still counts, so "k =
// 1" and "k = 2" give one entry and "Found 2 entries". A line may hold 9999 characters and is
// refused at 10000. Error texts count blank and comment lines too: six comments and five blank
// lines put the bad line at 12, right-aligned in five columns.
TEST(CommandParser, ReadsLinesIntoTheTable)
{
  ScratchDir dir;
  const std::string missing = dir.path("missing.ctl");
  // clang-format off
  const std::vector<FileCase> cases = {
    {"empty file", std::string(""), {}, "ok", kParsing + "Found 0 entries.\n"},
    {"blank and comment lines",
     std::string("\n   \n# a = 1\n  #b=2\n\t\r\n"), {}, "ok",
     kParsing + "Found 0 entries.\n"},
    {"first line for a key wins, duplicates counted",
     std::string("k = 1\nk = 2\n"), {{"k", "1"}}, "ok",
     kParsing + "Found 2 entries.\n"},
    {"keys are case-sensitive", std::string("K=1\nk=2\n"),
     {{"K", "1"}, {"k", "2"}}, "ok", kParsing + "Found 2 entries.\n"},
    {"blanks and a hash inside a key", std::string("  key # x =  3  \n"),
     {{"key # x", "3"}}, "ok", kParsing + "Found 1 entries.\n"},
    {"value after the first equals sign", std::string("a = b=c # d\n"),
     {{"a", "b=c # d"}}, "ok", kParsing + "Found 1 entries.\n"},
    {"empty value", std::string("k =\n"), {{"k", ""}}, "ok",
     kParsing + "Found 1 entries.\n"},
    {"carriage return before the newline", std::string("k = v \r\n"),
     {{"k", "v"}}, "ok", kParsing + "Found 1 entries.\n"},
    {"last line without newline", std::string("a=1\nb=2"),
     {{"a", "1"}, {"b", "2"}}, "ok", kParsing + "Found 2 entries.\n"},
    {"line of 9999 characters", lineOfLength(9999) + "\nz=1\n",
     {{"k", std::string(9997, 'v')}, {"z", "1"}}, "ok",
     kParsing + "Found 2 entries.\n"},
    {"last line of 9999 characters without newline", lineOfLength(9999),
     {{"k", std::string(9997, 'v')}}, "ok", kParsing + "Found 1 entries.\n"},
    {"equals sign first", std::string("=1\n"), {},
     "ParseException: Parse error in line     1 of command file.", kParsing},
    {"blank key", std::string("a=1\n   = 3\n"), {},
     "ParseException: Parse error in line     2 of command file.", kParsing},
    {"no equals sign on line 12",
     repeated("# comment\n", 6) + repeated("\n", 5) + "novalue\n", {},
     "ParseException: Parse error in line    12 of command file.", kParsing},
    {"line of 10000 characters", lineOfLength(10000) + "\nz=1\n", {},
     "ParseException: Parse error in line     1 of command file.", kParsing},
    {"line of 10000 characters further down",
     "a=1\n\n" + lineOfLength(10000), {},
     "ParseException: Parse error in line     3 of command file.", kParsing},
    {"missing file", std::nullopt, {},
     "FileUtilsException: Cannot open file '" + missing + "' for reading!",
     ""},
  };
  // clang-format on
  standin::takeOutput();
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.text ? dir.write("c.ctl", *c.text) : missing;
    // The braces below destroy got and result before the count is compared, so a block that the
    // parser keeps, also after an exception, shows up as a difference.
    const long start = settledBlocks();
    {
      Entries got;
      const std::string result = outcome([&] {
        CommandParser p(MatlabString(path.c_str()));
        got = entriesOf(p);
      });
      EXPECT_EQ(c.failure, result);
      EXPECT_EQ(c.entries, got);
      EXPECT_EQ(c.window, standin::takeOutput());
    }
    EXPECT_EQ(start, standin::liveBlocks());
  }
}

// A directory opens on POSIX systems and fails at its first read: it is
// not read as an empty file but refused as a file that cannot be opened,
// with nothing printed.
TEST(CommandParser, ADirectoryCannotBeOpened)
{
  ScratchDir dir;
  // The dot names the scratch directory itself, which exists, so the refusal cannot come from a
  // missing path.
  const std::string path = dir.path(".");
  standin::takeOutput();
  const long start = settledBlocks();
  EXPECT_EQ("FileUtilsException: Cannot open file '" + path + "' for reading!",
            outcome([&] { CommandParser p(MatlabString(path.c_str())); }));
  EXPECT_EQ("", standin::takeOutput());
  EXPECT_EQ(start, standin::liveBlocks());
}

// --------------------------------------------------------------- values

std::string longText(long v)
{
  return std::to_string(v);
}

// LONG_MAX + 1 and LONG_MIN - 1 as text: the last digit of LONG_MAX is 7 and
// that of LONG_MIN 8 on every two's-complement host, so no digit carries.
std::string beyond(long v)
{
  std::string s = longText(v);
  // Raising the last digit increases the magnitude for either sign: with a 32-bit long, 2147483647
  // becomes 2147483648 and -2147483648 becomes -2147483649.
  s.back() = static_cast<char>(s.back() + 1);
  return s;
}

using namespace testutil::ctlrange;

std::string show(double d)
{
  return testutil::numberText(d);
}

template <class T>
std::string show(const BaseVector<T>& v)
{
  return testutil::listText(v, " ");
}

// Reads key as type into a variable that starts at a sentinel (-99, "unset",
// true, the list (-9)); returns that variable's text afterwards.
std::string readInto(const CommandParser& p, const std::string& key, int type,
                     const IntVal* range, std::string& result)
{
  const MatlabString k(key.c_str());
  // getValue takes an untyped address, so each branch below must pass a variable of the type that
  // its code writes. The exception is caught here, which lets the branch go on and report what the
  // variable holds after a failure.
  auto get = [&](void* out) {
    result = outcome([&] { p.getValue(k, type, out, range); });
  };
  switch (type) {
  case CommandParser::typeInt: {
    int v = -99;
    get(&v);
    return std::to_string(v);
  }
  case CommandParser::typeDouble: {
    double v = -99;
    get(&v);
    return show(v);
  }
  case CommandParser::typeString: {
    MatlabString v("unset");
    get(&v);
    return std::string(v.data(), v.size());
  }
  case CommandParser::typeBool: {
    // Starts at true so that a false result proves a write. When true comes back, the variable
    // alone cannot tell whether it was written, and the result text has to.
    bool v = true;
    get(&v);
    return v ? "true" : "false";
  }
  case CommandParser::typeLong: {
    long v = -99;
    get(&v);
    return std::to_string(v);
  }
  case CommandParser::typeListInt: {
    BaseVector<int> v(1, -9);
    get(&v);
    return show(v);
  }
  case CommandParser::typeListDouble: {
    BaseVector<double> v(1, -9.0);
    get(&v);
    return show(v);
  }
  default: {
    int v = -99;
    get(&v);
    return std::to_string(v);
  }
  }
}

// One line of the shared control file and one read of it. Keys must be unique: the parser keeps
// the first line for a key, so a repeat would test the wrong text.
struct ValueCase
{
  std::string key;
  std::string text;
  int type;
  // Null means unbounded. An int, long or int list read with an interval of another element type
  // fails with the text "range", while bool and string reads ignore the interval.
  const IntVal* range;
  std::string result; // "ok", or the class and text raised
  std::string out;    // the variable afterwards
};

std::vector<ValueCase> valueCases()
{
  const int I = CommandParser::typeInt, D = CommandParser::typeDouble,
            S = CommandParser::typeString, B = CommandParser::typeBool,
            L = CommandParser::typeLong, LI = CommandParser::typeListInt,
            LD = CommandParser::typeListDouble;
  auto parseFail = [](const std::string& key) {
    return "ParseException: Parse exception for value of parameter '" + key +
           "'";
  };
  auto rangeFail = [](const std::string& key) {
    return "OutOfRangeException: Parameter '" + key + "' out of range";
  };
  const std::string tokens100 = repeated("1 ", 100);
  // Drops the trailing blank: 100 tokens take 200 characters, and the first 199 equal the text
  // that show gives for the list, so this serves both as input and as expected output.
  const std::string vec100 = tokens100.substr(0, tokens100.size() - 1);
  // A scalar that fails leaves its variable at the sentinel. A list is resized to its token count,
  // with zeros, and filled in order, so "1 2147483648 3" fails as 1 0 0. An element out of range
  // is already stored when it is refused, hence 3 -1 0 for "3 -1 4". A 101st token or an interval
  // of the wrong type fails before the resize, and the -9 remains.
  return {
    // int: lenient, INT_MIN .. INT_MAX
    {"i.trailing", "12abc", I, nullptr, "ok", "12"},
    {"i.word", "abc", I, nullptr, "ok", "0"},
    {"i.empty", "", I, nullptr, "ok", "0"},
    {"i.neg", "-7", I, nullptr, "ok", "-7"},
    {"i.plus", "+5", I, nullptr, "ok", "5"},
    {"i.decimal", "2.5x", I, nullptr, "ok", "2"},
    {"i.hex", "0x1A", I, nullptr, "ok", "0"},
    {"i.max", "2147483647", I, nullptr, "ok", "2147483647"},
    {"i.max1", "2147483648", I, nullptr, parseFail("i.max1"), "-99"},
    {"i.min", "-2147483648", I, nullptr, "ok", "-2147483648"},
    {"i.min1", "-2147483649", I, nullptr, parseFail("i.min1"), "-99"},
    {"i.eleven", "99999999999", I, nullptr, parseFail("i.eleven"), "-99"},
    {"i.pos0", "0", I, &posInt, rangeFail("i.pos0"), "-99"},
    {"i.pos1", "1", I, &posInt, "ok", "1"},
    {"i.wrongRange", "1", I, &posDouble, "InvalidParameterException: range",
     "-99"},
    // bool: an integer, non-zero is true
    {"b.two", "2", B, nullptr, "ok", "true"},
    {"b.zero", "0", B, nullptr, "ok", "false"},
    {"b.true", "true", B, nullptr, "ok", "false"},
    {"b.yes", "yes", B, nullptr, "ok", "false"},
    {"b.on", "on", B, nullptr, "ok", "false"},
    {"b.decimal", "2.5x", B, nullptr, "ok", "true"},
    {"b.empty", "", B, nullptr, "ok", "false"},
    {"b.max", "2147483647", B, nullptr, "ok", "true"},
    {"b.max1", "2147483648", B, nullptr, parseFail("b.max1"), "true"},
    {"b.rangeIgnored", "0", B, &posDouble, "ok", "false"},
    // long: the build's long
    {"l.max", longText(LONG_MAX), L, nullptr, "ok", longText(LONG_MAX)},
    {"l.max1", beyond(LONG_MAX), L, nullptr, parseFail("l.max1"), "-99"},
    {"l.min", longText(LONG_MIN), L, nullptr, "ok", longText(LONG_MIN)},
    {"l.min1", beyond(LONG_MIN), L, nullptr, parseFail("l.min1"), "-99"},
    {"l.in", "10", L, &zeroToTen, "ok", "10"},
    {"l.above", "11", L, &zeroToTen, rangeFail("l.above"), "-99"},
    {"l.wrongRange", "1", L, &posInt, "InvalidParameterException: range",
     "-99"},
    // double
    {"d.trailing", "2.5x", D, nullptr, "ok", "2.5"},
    {"d.word", "x", D, nullptr, "ok", "0"},
    {"d.hex", "0x1A", D, nullptr, "ok", "26"},
    {"d.overflow", "1e999", D, nullptr, parseFail("d.overflow"), "-99"},
    {"d.negOverflow", "-1e999", D, nullptr, parseFail("d.negOverflow"), "-99"},
    {"d.underflow", "1e-999", D, nullptr, parseFail("d.underflow"), "-99"},
    {"d.nan", "nan", D, nullptr, "ok", "nan"},
    {"d.nanBounded", "nan", D, &posDouble, rangeFail("d.nanBounded"), "-99"},
    {"d.pos0", "0", D, &posDouble, rangeFail("d.pos0"), "-99"},
    // string: the text as it stands; a range is ignored
    {"s.text", "a b = c # d", S, nullptr, "ok", "a b = c # d"},
    {"s.empty", "", S, &posInt, "ok", ""},
    // lists: whitespace-separated tokens, each converted as its scalar
    {"li.blanks", "1 2\t 3", LI, nullptr, "ok", "1 2 3"},
    {"li.empty", "", LI, nullptr, "ok", ""},
    {"li.lenient", "4x 5", LI, nullptr, "ok", "4 5"},
    {"li.100", vec100, LI, nullptr, "ok", vec100},
    {"li.101", vec100 + " 1", LI, nullptr,
     "OutOfRangeException: ArrayHandle: pos", "-9"},
    {"li.max", "1 2147483647", LI, nullptr, "ok", "1 2147483647"},
    {"li.max1", "1 2147483648 3", LI, nullptr, parseFail("li.max1"), "1 0 0"},
    {"li.range", "3 -1 4", LI, &nonnegInt, rangeFail("li.range"), "3 -1 0"},
    {"li.wrongRange", "1", LI, &unitDouble, "InvalidParameterException: range",
     "-9"},
    {"ld.lenient", "1.5 2x 3", LD, nullptr, "ok", "1.5 2 3"},
    {"ld.overflow", "0.5 1e999", LD, nullptr, parseFail("ld.overflow"),
     "0.5 0"},
    {"ld.range", "0.5 2 0.25", LD, &unitDouble, rangeFail("ld.range"),
     "0.5 2 0"},
  };
}

// Reads all cases through one parser built before the loop, so its table is part of each starting
// count, and a refused read must not disturb the reads after it.
TEST(CommandParser, ConvertsValuesByType)
{
  ScratchDir dir;
  const std::vector<ValueCase> cases = valueCases();
  std::string text;
  for (const ValueCase& c : cases)
    text += c.key + " = " + c.text + "\n";
  CommandParser p(MatlabString(dir.write("values.ctl", text).c_str()));
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.key);
    const long start = settledBlocks();
    {
      std::string result;
      const std::string out = readInto(p, c.key, c.type, c.range, result);
      EXPECT_EQ(c.result, result);
      EXPECT_EQ(c.out, out);
    }
    EXPECT_EQ(start, standin::liveBlocks());
  }
}

// The codes 7 and -1 take the default branch of readInto and the other cases its typeInt branch,
// so -99 must survive both kinds of refusal. K fails although k exists, since lookup is
// case-sensitive.
TEST(CommandParser, RefusesBadTypeCodesAndAbsentKeys)
{
  ScratchDir dir;
  CommandParser p(MatlabString(dir.write("k.ctl", "k = 1\n").c_str()));
  struct Case
  {
    std::string key;
    int type;
    std::string result;
  };
  const std::vector<Case> cases = {
    {"k", 7, "KeyNotFoundException: Invalid type code"},
    {"k", -1, "KeyNotFoundException: Invalid type code"},
    // the type code is checked before the key
    {"absent", 7, "KeyNotFoundException: Invalid type code"},
    {"absent", CommandParser::typeInt,
     "KeyNotFoundException: Cannot find parameter 'absent'"},
    {"K", CommandParser::typeInt,
     "KeyNotFoundException: Cannot find parameter 'K'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.type));
    std::string result;
    EXPECT_EQ("-99", readInto(p, c.key, c.type, nullptr, result));
    EXPECT_EQ(c.result, result);
  }
}

// The file gives two tokens and the view has three elements. An owner would be resized to fit, but
// a view cannot change its length, so the read must be refused.
TEST(CommandParser, ListIntoAViewOfAnotherLengthFailsInTheView)
{
  ScratchDir dir;
  CommandParser p(MatlabString(dir.write("v.ctl", "v = 1 2\n").c_str()));
  BaseVector<int> owner(3, 7);
  BaseVector<int> view;
  view.reassign(owner, Range(0, 2, 1));
  EXPECT_NE("ok", outcome([&] {
              p.getValue(MatlabString("v"), CommandParser::typeListInt, &view,
                         nullptr);
            }));
  // The view covers positions 0 to 2, the whole owner, so an element written before the refusal
  // would replace one of the sevens.
  EXPECT_EQ((std::vector<int>{7, 7, 7}), testutil::elems(owner));
}

} // namespace
