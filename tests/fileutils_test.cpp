/*
 * Exercises the binary transfer helpers on small scratch files, mostly by writing through f.out(),
 * comparing the raw bytes with a literal list and reading them back through f.in(). Together the
 * byte lists fix the file format: values are big-endian and may take fewer or more bytes than in
 * memory, header tags carry no length or terminator, and flags are packed eight to a byte. Writers
 * sit in their own block so that the stream is closed before the file is read. The first test
 * depends on process-wide state in FileUtils and has to run ahead of the other transfers.
 */
#include "support/FileUtils.h"
#include "support/FileUtilsMachDep.h"
#include "support/TypeCode.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utime.h>
#include <vector>

namespace {

using namespace testutil;

// The second saveSeq must print nothing, since the expected text holds the report once. The text
// would be missing altogether if an earlier transfer in the process had already triggered it.
TEST(FileUtilsByteOrder, ReportedOnceOnFirstTransfer)
{
  ScratchFile f("bo");
  std::stringstream captured;
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  {
    auto os = f.out();
    int x = 1;
    FileUtils::saveSeq(os, &x, 4, 1, 1, nullptr, -1);
    FileUtils::saveSeq(os, &x, 4, 1, 1, nullptr, -1);
  }
  // Puts the old buffer back before captured is destroyed; otherwise std::cout would go on
  // pointing at a dead buffer for the rest of the run.
  std::cout.rdbuf(old);
  EXPECT_TRUE(FileUtils::tested);
  EXPECT_EQ(FileUtils::byteOrder, FileUtils::boLittleEndian);
  EXPECT_EQ(captured.str(), "FileUtils::testFormats:\n"
                            "  Byte size int:     4\n"
                            "  Byte size double:  8\n"
                            "  System byte order: little endian.\n");
}

struct WidthCase
{
  long long value; // stored in `size` bytes
  // size is the width in memory, fsize the width in the file.
  int size, fsize;
  Bytes file;
};

class FileUtilsWidths : public ::testing::TestWithParam<WidthCase>
{};

// T must have exactly c.size bytes, because saveSeq and loadSeq receive the pointer and the
// element size separately.
template <class T>
void roundTrip(const WidthCase& c, ScratchFile& f)
{
  T v = static_cast<T>(c.value);
  {
    auto os = f.out();
    FileUtils::saveSeq(os, &v, c.size, 1, 1, nullptr, c.fsize);
  }
  EXPECT_EQ(f.bytes(), c.file);
  T back = 0;
  auto is = f.in();
  FileUtils::loadSeq(is, &back, c.size, 1, 1, nullptr, c.fsize);
  EXPECT_EQ(back, v);
}

TEST_P(FileUtilsWidths, BigEndianWithZeroExtension)
{
  const WidthCase& c = GetParam();
  ScratchFile f("w");
  if (c.size == 4)
    roundTrip<int>(c, f);
  else
    roundTrip<long long>(c, f);
}

// 255 and 4294967295 have the top stored bit set and still come back positive, so widening fills
// with zeros. For the same reason a 4-byte -1 becomes four zero bytes and four 0xFF, and is
// restored when the zeros are dropped.
INSTANTIATE_TEST_SUITE_P(
  Cases, FileUtilsWidths,
  ::testing::Values(WidthCase{-3, 4, 4, {0xFF, 0xFF, 0xFF, 0xFD}},
                    WidthCase{255, 4, 1, {0xFF}},
                    WidthCase{-1, 4, 8, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
                    WidthCase{0x0102, 8, 2, {0x01, 0x02}},
                    WidthCase{4294967295LL, 8, 4, {0xFF, 0xFF, 0xFF, 0xFF}}));

TEST(FileUtilsSeq, DoubleIsItsIeeeBytes)
{
  ScratchFile f("d");
  double one = 1.0;
  {
    auto os = f.out();
    FileUtils::saveSeq(os, &one, 8, 1, 1, nullptr, 8);
  }
  EXPECT_EQ(f.bytes(), (Bytes{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  double back = 0;
  auto is = f.in();
  FileUtils::loadSeq(is, &back, 8, 1, 1, nullptr, 8);
  EXPECT_EQ(back, 1.0);
}

TEST(FileUtilsSeq, NarrowingThatLosesBytesFails)
{
  ScratchFile f("n");
  auto os = f.out();
  // 256 is 0x100 and needs two bytes. -1 is 0xFFFFFFFF in memory; its upper three bytes are not
  // zero, so it does not count as a one-byte value either.
  for (int v : {256, -1}) {
    try {
      FileUtils::saveSeq(os, &v, 4, 1, 1, nullptr, 1);
      ADD_FAILURE() << v;
    } catch (const FileFormatException& e) {
      // rfind with start 0 matches a prefix only, which leaves the rest of the location text open.
      EXPECT_EQ(
        e.msg().rfind("Byte size insufficient\nFile: quarn/FileUtils", 0), 0u);
    }
  }
}

TEST(FileUtilsSeq, WideFileValueThatDoesNotFitFails)
{
  ScratchFile f("nf");
  // As a big-endian number this is 2^32: the upper four bytes hold 1, so it cannot be narrowed to
  // an int.
  f.setBytes({0, 0, 0, 1, 0, 0, 0, 0});
  int v = 7;
  auto is = f.in();
  EXPECT_THROW(FileUtils::loadSeq(is, &v, 4, 1, 1, nullptr, 8),
               FileFormatException);
}

TEST(FileUtilsSeq, IndexAndNegativeStepAddressing)
{
  ScratchFile f("ix");
  const int buf[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  const int index[] = {2, 0};
  // The addressing has to come out the same whether the values keep their width, are narrowed to 2
  // bytes or are widened to 8.
  for (int fsize : {4, 2, 8}) {
    {
      auto os = f.out();
      // Index entries are element offsets as they stand, not multiplied by step: {2, 0} picks
      // buf[2] = 12 and buf[0] = 10. With step 5 applied the first value would be buf[10] = 20.
      FileUtils::saveSeq(os, buf, 4, 2, 5, index, fsize);
      // From buf[10], step -5 visits buf[10], buf[5] and buf[0], that is 20, 15, 10.
      FileUtils::saveSeq(os, buf + 10, 4, 3, -5, nullptr, fsize);
    }
    int back[6] = {0, 0, 0, 0, 0, 0};
    auto is = f.in();
    FileUtils::loadSeq(is, back, 4, 2, 1, nullptr, fsize);
    FileUtils::loadSeq(is, back + 2, 4, 3, 1, nullptr, fsize);
    EXPECT_EQ(back[0], 12) << fsize;
    EXPECT_EQ(back[1], 10) << fsize;
    EXPECT_EQ(back[2], 20) << fsize;
    EXPECT_EQ(back[3], 15) << fsize;
    EXPECT_EQ(back[4], 10) << fsize;
  }
}

TEST(FileUtilsSeq, ArgumentChecksComeFirst)
{
  ScratchFile f("args");
  auto os = f.out();
  int x = 0;
  struct Bad
  {
    int size, n, step, fsize;
    const char* msg;
  } cases[] = {{0, 1, 1, -1, "size"},
               {4, 1, 1, 0, "Fsize"},
               {4, 1, 0, -1, "step"}};
  for (const Bad& b : cases) {
    try {
      FileUtils::saveSeq(os, &x, b.size, b.n, b.step, nullptr, b.fsize);
      ADD_FAILURE() << b.msg;
    } catch (const InvalidParameterException& e) {
      // The text after the first newline is cut off, so only the name of the refused argument is
      // compared.
      EXPECT_EQ(e.msg().substr(0, e.msg().find('\n')), b.msg);
    }
  }
  // Nothing to transfer: step and index are not looked at.
  FileUtils::saveSeq(os, &x, 4, 0, 0, nullptr, -1);
  // Closing flushes the stream, so the empty file shows that neither the refused calls nor the
  // zero-length one wrote a byte.
  os.close();
  EXPECT_TRUE(f.bytes().empty());
  auto is = f.in();
  try {
    FileUtils::loadSeq(is, &x, 4, 1, 1, nullptr, -5);
    FAIL();
  } catch (const InvalidParameterException& e) {
    EXPECT_EQ(e.msg().substr(0, 5), "fsize");
  }
}

TEST(FileUtilsSeq, TruncatedFileIsRefused)
{
  ScratchFile f("trunc");
  // Six bytes hold the first int and only half of the second.
  f.setBytes({0, 0, 0, 1, 0, 0});
  int v[2] = {0, 0};
  auto is = f.in();
  EXPECT_THROW(FileUtils::loadSeq(is, v, 4, 2, 1, nullptr, 4),
               FileFormatException);
}

TEST(FileUtilsSeq, FailedWriteIsReported)
{
  std::ofstream os; // never opened
  int v = 1;
  // Writing to a stream without a file sets its error state, which saveSeq has to turn into an
  // exception.
  EXPECT_THROW(FileUtils::saveSeq(os, &v, 4, 1, 1, nullptr, 4),
               FileUtilsException);
}

TEST(FileUtilsHeader, LayoutWithAndWithoutAt)
{
  ScratchFile f("h");
  {
    auto os = f.out();
    FileUtils::saveHeader(os, "X", 5, true);
    FileUtils::saveHeader(os, "Tag", -2, false);
  }
  // The number follows the tag directly as four big-endian bytes, so -2 ends in FF FF FF FE.
  EXPECT_EQ(f.bytes(), (Bytes{'@', 'X', 0, 0, 0, 5, 'T', 'a', 'g', 0xFF, 0xFF,
                              0xFF, 0xFE}));
  auto is = f.in();
  EXPECT_EQ(FileUtils::loadHeader(is, "X", true, false), 5);
  EXPECT_EQ(FileUtils::loadHeader(is, "Tag", false, false), -2);
}

TEST(FileUtilsHeader, MismatchTexts)
{
  ScratchFile f("hm");
  f.setBytes({'@', 'A', 'b', 'c', 0, 0, 0, 1});
  {
    auto is = f.in();
    try {
      FileUtils::loadHeader(is, "Abd", true, false);
      FAIL();
    } catch (const FileFormatException& e) {
      EXPECT_EQ(e.msg(), "Unknown tag. Expected: '@Abd'");
    }
  }
  // Opened afresh, because the failed call above has already consumed bytes of the header.
  auto is = f.in();
  try {
    FileUtils::loadHeaderFlex(is, "Abd", nullptr, false);
    FAIL();
  } catch (const FileFormatException& e) {
    EXPECT_EQ(e.msg(), "Unknown tag. Expected: 'Abd' or '@Abd'");
  }
}

TEST(FileUtilsHeader, FlexAcceptsBothForms)
{
  ScratchFile f("hf");
  f.setBytes({'@', 'A', 'b', 'c', 0, 0, 0, 7, 'A', 'b', 'c', 0, 0, 0, 8});
  auto is = f.in();
  EXPECT_EQ(FileUtils::loadHeaderFlex(is, "Abc", nullptr, false), 7);
  EXPECT_EQ(FileUtils::loadHeaderFlex(is, "Abc", nullptr, false), 8);
}

ArrayHandle<std::string> tagList(std::initializer_list<const char*> tags)
{
  ArrayHandle<std::string> a(static_cast<int>(tags.size()));
  int i = 0;
  for (const char* t : tags)
    a[i++] = t;
  return a;
}

TEST(FileUtilsHeader, MultiDecidesByteByByte)
{
  ScratchFile f("hmu");
  {
    auto os = f.out();
    FileUtils::saveHeader(os, "OpenVector", 3, true);
  }
  auto is = f.in();
  int which = -1;
  // List entries spell out the '@', unlike the tag given to saveHeader. Both candidates match '@'
  // and part at the second byte, 'B' against 'O'. The result is the header's number; which
  // receives the index of the matching tag.
  EXPECT_EQ(FileUtils::loadHeaderMulti(
              is, tagList({"@BaseVector", "@OpenVector"}), which, false),
            3);
  EXPECT_EQ(which, 1);
}

TEST(FileUtilsHeader, MultiWithPrefixTags)
{
  // "StVector" against "@StVector": decided by the first byte.
  ScratchFile f("hp");
  {
    auto os = f.out();
    FileUtils::saveHeader(os, "StVector", 1, false);
  }
  auto is = f.in();
  int which = -1;
  FileUtils::loadHeaderMulti(is, tagList({"@StVector", "StVector"}), which,
                             false);
  EXPECT_EQ(which, 1);
}

TEST(FileUtilsHeader, MultiFailures)
{
  ScratchFile f("hmf");
  // The eleventh byte is the first to differ from "@BaseVector", so the mismatch shows up only at
  // the end of the tag.
  f.setBytes({'@', 'B', 'a', 's', 'e', 'V', 'e', 'c', 't', 'o', 'X'});
  int which = -1;
  {
    auto is = f.in();
    try {
      FileUtils::loadHeaderMulti(is, tagList({"@BaseVector"}), which, true);
      FAIL();
    } catch (const FileFormatException& e) {
      EXPECT_EQ(e.msg(), "Unknown file tag");
    }
  }
  {
    auto is = f.in();
    EXPECT_THROW(FileUtils::loadHeaderMulti(
                   is, tagList({"@Open", "@StMatrix"}), which, true),
                 FileFormatException);
  }
  auto is = f.in();
  try {
    FileUtils::loadHeaderMulti(is, ArrayHandle<std::string>(), which, true);
    FAIL();
  } catch (const InvalidParameterException& e) {
    EXPECT_EQ(e.msg(), "tagList");
  }
  // None of the failed calls may have stored an index.
  EXPECT_EQ(which, -1);
}

// Flags are shifted into a byte from the right, so the first of eight ends up in the top bit:
// 1,0,1,1,0,0,0,1 gives 0xB1. A last group of fewer than eight stays in the low bits: 1,0,0 gives
// 0x04, not 0x80.
TEST(FileUtilsFlags, PackedBitsRoundTrip)
{
  struct Case
  {
    std::vector<int> flags;
    Bytes file;
  } cases[] = {{{}, {}},
               {{1, 0, 1, 1, 0, 0, 0, 1, 1, 1}, {0xB1, 0x03}},
               {{1, 0, 0}, {0x04}},
               {{0, 0, 0, 0, 0, 0, 0, 1, 1}, {0x01, 0x01}}};
  ScratchFile f("flags");
  for (const Case& c : cases) {
    bool in[16], out[16];
    const int n = static_cast<int>(c.flags.size());
    for (int i = 0; i < n; ++i)
      in[i] = c.flags[i] != 0;
    {
      auto os = f.out();
      FileUtils::saveBoolCompact(os, in, n);
    }
    EXPECT_EQ(f.bytes(), c.file);
    auto is = f.in();
    FileUtils::loadBoolCompact(is, out, n);
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(out[i], in[i]);
  }
  auto os = f.out();
  EXPECT_THROW(FileUtils::saveBoolCompact(os, nullptr, -1),
               InvalidParameterException);
}

// The arguments all equal one in value, so only their static type can select the code.
TEST(TypeCodes, ByArgumentType)
{
  EXPECT_EQ(getTypeCode(1.0), TypeCodeConsts::typeDouble);
  EXPECT_EQ(getTypeCode(1), TypeCodeConsts::typeInt);
  EXPECT_EQ(getTypeCode(true), TypeCodeConsts::typeBool);
  EXPECT_EQ(getTypeCode(1UL), TypeCodeConsts::typeULong);
}

// b and c share the newest time and the lower index wins. The missing file is passed over but
// keeps its index, hence 2 and not 1. The result is -1 when no listed file exists, the empty list
// included.
TEST(FileUtilsMachDepTest, NewestFileFirstOfEqualTimes)
{
  ScratchFile a("ma"), b("mb"), c("mc");
  for (const ScratchFile* s : {&a, &b, &c})
    s->setBytes({1});
  auto setTime = [](const ScratchFile& s, long t) {
    struct utimbuf u;
    u.actime = u.modtime = t;
    ::utime(s.path.c_str(), &u);
  };
  setTime(a, 1000);
  setTime(b, 2000);
  setTime(c, 2000);
  ArrayHandle<std::string> names(4);
  names[0] = a.path;
  names[1] = "/nonexistent/corvash";
  names[2] = b.path;
  names[3] = c.path;
  EXPECT_EQ(FileUtilsMachDep::lastModified(names), 2);
  EXPECT_EQ(FileUtilsMachDep::lastModified(ArrayHandle<std::string>()), -1);
  ArrayHandle<std::string> missing(1);
  missing[0] = "/nonexistent/corvash";
  EXPECT_EQ(FileUtilsMachDep::lastModified(missing), -1);
  EXPECT_EQ(FileUtilsMachDep::removeFile(a.path.c_str()), 0);
  EXPECT_EQ(FileUtilsMachDep::removeFile(a.path.c_str()), -1);
}

} // namespace
