/*
 * Moves single integers to and from container files in four bytes each, and tests what a file
 * claims before its elements are loaded. Both checks return quietly or throw; loadElems runs the
 * length check ahead of its allocations.
 */
#include "matrix/FileRecord.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"
#include "support/global.h"
#include "support/TypeCode.h"

#include <cstdint>
#include <cstdio>

void FileRecord::saveInt32(std::ofstream& os, int v)
{
  const std::int32_t w = v;
  FileUtils::saveSeq(os, &w, 4, 1, 1, nullptr, 4);
}

int FileRecord::loadInt32(std::ifstream& is)
{
  std::int32_t w = 0;
  FileUtils::loadSeq(is, &w, 4, 1, 1, nullptr, 4);
  return static_cast<int>(w);
}

void FileRecord::checkTypeCode(int stored, int required, const char* who)
{
  if (stored == required)
    return;
  // Holds either text with any two int values.
  char text[101];
  if (stored == TypeCodeConsts::typeOther) {
    // A long who is cut off at 100 characters, never written past the buffer.
    std::snprintf(text, sizeof text,
                  "%s: File has wrong type code %d (required: %d). "
                  "Continuing...",
                  who, stored, required);
    printMsgStdout(text);
    return;
  }
  std::snprintf(text, sizeof text,
                "%s: File has wrong type code %d (required: %d)", who, stored,
                required);
  throw WrongTypeException(text);
}

void FileRecord::checkAvailable(std::ifstream& is, int count, int fsize)
{
  if (count <= 0)
    return;
  // Asked of the buffer, so that the stream's state stays as it is.
  std::streambuf* sb = is.rdbuf();
  const std::streampos here = sb->pubseekoff(0, std::ios::cur, std::ios::in);
  const std::streampos end = sb->pubseekoff(0, std::ios::end, std::ios::in);
  // Measuring the end moved the read position there, so the last operand seeks back; without it
  // the next read would start at the end of the file.
  if (here == std::streampos(-1) || end == std::streampos(-1) ||
      sb->pubseekpos(here, std::ios::in) != here)
    throw FileUtilsException("Cannot determine the file length",
                             CORVASH_HERE(SrcName::FileUtils));
  // Both factors are below 2^31, so the product fits.
  const long long need = static_cast<long long>(count) * fsize;
  // An exact fit passes: 1000 elements of 8 bytes need 8000, so 8000 bytes left are enough and
  // 7999 throw.
  if (need > static_cast<long long>(end - here))
    throw FileFormatException("Unexpected end of file",
                              CORVASH_HERE(SrcName::FileUtils));
}
