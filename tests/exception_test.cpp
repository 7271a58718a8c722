/*
 * Pins down the text the exception classes compose from message, file and line, and which handlers
 * catch them. The name tests read a static member shared by the whole family, so their result
 * depends on which exception was constructed last.
 */
#include "support/StandardException.h"

#include <gtest/gtest.h>

namespace {

struct TextCase
{
  const char* msg;
  const char* file;
  int line;
  const char* expected;
};

class ExceptionText : public ::testing::TestWithParam<TextCase>
{};

TEST_P(ExceptionText, ComposedFromMessageFileAndLine)
{
  const TextCase& c = GetParam();
  EXPECT_EQ(OutOfRangeException(c.msg, c.file, c.line).msg(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
  Cases, ExceptionText,
  ::testing::Values(
    TextCase{nullptr, nullptr, 0, "OutOfRangeException: unspecified"},
    TextCase{"", nullptr, 0, "OutOfRangeException: unspecified"},
    TextCase{"pos", nullptr, 17, "pos"},
    TextCase{"pos", "quarn/Range", 0, "pos\nFile: quarn/Range (line 0)"},
    TextCase{"", "quarn/Range", 44,
             "OutOfRangeException: unspecified\nFile: quarn/Range (line 44)"},
    TextCase{"x", "f", -12, "x\nFile: f (line -12)"},
    TextCase{"x", "f", -2147483647 - 1, "x\nFile: f (line -2147483648)"}));

TEST(ExceptionName, RecordsMostRecentClass)
{
  OutOfRangeException a("a");
  EXPECT_EQ(StandardException::name, "OutOfRangeException");
  WrongStatusException b("b");
  EXPECT_EQ(StandardException::name, "WrongStatusException");
}

TEST(ExceptionName, NoGeneratorWithoutMessageNamesItsClass)
{
  EXPECT_EQ(NoGeneratorException().msg(), "NoGeneratorException: unspecified");
}

TEST(ExceptionCatch, RootCatchesEveryClassAndCopiesText)
{
  try {
    throw FileFormatException("Unknown file tag");
  } catch (const StandardException& e) {
    // The copy is a plain StandardException, so the text survives only if the base part holds it.
    StandardException copy(e);
    EXPECT_EQ(copy.msg(), "Unknown file tag");
  }
}

TEST(ExceptionCatch, MatIFHandlerCatchesOnlyItsClass)
{
  bool caughtByMatIF = false, caughtByRoot = false;
  try {
    try {
      throw InvalidParameterException("aStep");
    } catch (const MatIFException&) {
      caughtByMatIF = true;
    }
  } catch (const StandardException&) {
    caughtByRoot = true;
  }
  EXPECT_FALSE(caughtByMatIF);
  EXPECT_TRUE(caughtByRoot);
}

} // namespace
