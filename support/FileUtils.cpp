/*
 * Moves numbers, tags and flags between memory and binary streams in big-endian form. saveSeq and
 * loadSeq carry the numbers: they check their arguments, which also settles byteOrder, then either
 * copy bytes straight through or pass each element through a work buffer that reverses and resizes
 * it. The header functions handle a tag and then a four-byte value, and the compact flag functions
 * pack eight flags to a byte. Transfers end in writeBytes or readBytes, which turn a failed stream
 * into an exception.
 */
#include "support/FileUtils.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cstdint>
#include <cstring>
#include <iostream>

int FileUtils::byteOrder = FileUtils::boOther;
bool FileUtils::tested = false;

void FileUtils::testFormats()
{
  if (tested)
    return;
  std::cout << "FileUtils::testFormats:\n  Byte size int:     " << sizeof(int)
            << std::endl
            << "  Byte size double:  " << sizeof(double) << std::endl;
  // A little-endian host holds the probe in memory as 04 03 02 01, a big-endian one as 01 02 03
  // 04.
  const std::uint32_t probe = 0x01020304u;
  unsigned char b[4];
  std::memcpy(b, &probe, 4);
  const char* line;
  if (b[0] == 1 && b[1] == 2 && b[2] == 3 && b[3] == 4) {
    byteOrder = boBigEndian;
    line = "  System bute order: big endian.";
  } else if (b[0] == 4 && b[1] == 3 && b[2] == 2 && b[3] == 1) {
    byteOrder = boLittleEndian;
    line = "  System byte order: little endian.";
  } else {
    byteOrder = boOther;
    line = "  WARNING: System byte order neither big nor little endian!";
  }
  std::cout << line << std::endl;
  tested = true;
}

void FileUtils::checkSeqArgs(int size, int& fsize, const char* fsizeName,
                             int n, int step, const int* index)
{
  if (size <= 0)
    throw InvalidParameterException("size", CORVASH_HERE(SrcName::FileUtils));
  // fsize is a reference, so the caller sees the replacement: size 4 with fsize -1 gives 4, while
  // 0 or -2 raises.
  if (fsize == -1)
    fsize = size;
  else if (fsize <= 0)
    throw InvalidParameterException(fsizeName,
                                    CORVASH_HERE(SrcName::FileUtils));
  // Both callers ask needsReversal after this check, so byteOrder has to be settled here.
  testFormats();
  // Without an index, step 0 would put all elements at one offset. A negative step passes and
  // walks backwards from buf.
  if (n > 0 && index == nullptr && step == 0)
    throw InvalidParameterException("step", CORVASH_HERE(SrcName::FileUtils));
}

bool FileUtils::needsReversal(int size)
{
  // A single byte has no order, and a big-endian host already matches the file.
  return size > 1 && byteOrder == boLittleEndian;
}

void FileUtils::writeBytes(std::ofstream& os, const char* p, std::size_t n)
{
  os.write(p, static_cast<std::streamsize>(n));
  if (!os)
    throw FileUtilsException("Cannot write to file",
                             CORVASH_HERE(SrcName::FileUtils));
}

void FileUtils::readBytes(std::ifstream& is, char* p, std::size_t n)
{
  is.read(p, static_cast<std::streamsize>(n));
  // read sets failbit when it gets fewer than n bytes, so stopping exactly at the end of the file
  // passes.
  if (!is)
    throw FileFormatException("Unexpected end of file",
                              CORVASH_HERE(SrcName::FileUtils));
}

namespace {

// Copies the element's bytes into big-endian order (or back).
void toFileOrder(char* dst, const char* src, int count, bool reverse)
{
  if (reverse)
    FileUtils::reverseBO(dst, src, count);
  else
    std::memcpy(dst, src, static_cast<std::size_t>(count));
}

bool allZero(const char* p, int count)
{
  for (int i = 0; i < count; ++i)
    if (p[i] != 0)
      return false;
  return true;
}

std::ptrdiff_t elemOffset(int size, int step, const int* index, int i)
{
  // The cast comes before the multiplication so that the product is not computed in int: size 8
  // and index 300000000 give 2400000000 with a 64-bit ptrdiff_t.
  return index != nullptr ? static_cast<std::ptrdiff_t>(size) * index[i]
                          : static_cast<std::ptrdiff_t>(size) * step * i;
}

} // namespace

// Elements go out one after another, so when a later one does not fit, the earlier ones are
// already written.
void FileUtils::saveSeq(std::ofstream& os, const void* buf, int size, int n,
                        int step, const int* index, int fsize)
{
  checkSeqArgs(size, fsize, "Fsize", n, step, index);
  if (n <= 0)
    return;
  const bool rev = needsReversal(size);
  const char* b = static_cast<const char*>(buf);
  if (fsize == size && !rev) {
    if (step == 1 && index == nullptr) {
      writeBytes(os, b, static_cast<std::size_t>(n) * size);
    } else {
      for (int i = 0; i < n; ++i)
        writeBytes(os, b + elemOffset(size, step, index, i), size);
    }
    return;
  }
  // The buffer takes the wider of the two widths. Elements lie in it in big-endian order with the
  // least significant byte last.
  const int wsize = size > fsize ? size : fsize;
  ArrayHandle<char> work(wsize);
  std::memset(work.rep, 0, static_cast<std::size_t>(wsize));
  for (int i = 0; i < n; ++i) {
    const char* e = b + elemOffset(size, step, index, i);
    if (fsize < size) {
      toFileOrder(work.rep, e, size, rev);
      // The surplus bytes are the leading ones. With size 4 and fsize 2, 300 becomes 00 00 01 2C
      // and 01 2C is written, but 70000 becomes 00 01 11 70 and raises, as does a negative two's
      // complement integer.
      if (!allZero(work.rep, size - fsize))
        throw FileFormatException("Byte size insufficient",
                                  CORVASH_HERE(SrcName::FileUtils));
      writeBytes(os, work.rep + (size - fsize), fsize);
    } else {
      // Zero extension, never sign extension.
      toFileOrder(work.rep + (fsize - size), e, size, rev);
      // Only the tail is rewritten for each element, so the leading bytes keep the zeros of the
      // memset: a 2-byte -1 goes out in 4 bytes as 00 00 FF FF.
      writeBytes(os, work.rep, fsize);
    }
  }
}

void FileUtils::loadSeq(std::ifstream& is, void* buf, int size, int n,
                        int step, const int* index, int fsize)
{
  checkSeqArgs(size, fsize, "fsize", n, step, index);
  if (n <= 0)
    return;
  const bool rev = needsReversal(size);
  char* b = static_cast<char*>(buf);
  if (fsize == size && !rev) {
    if (step == 1 && index == nullptr) {
      readBytes(is, b, static_cast<std::size_t>(n) * size);
    } else {
      for (int i = 0; i < n; ++i)
        readBytes(is, b + elemOffset(size, step, index, i), size);
    }
    return;
  }
  const int wsize = size > fsize ? size : fsize;
  ArrayHandle<char> work(wsize);
  std::memset(work.rep, 0, static_cast<std::size_t>(wsize));
  for (int i = 0; i < n; ++i) {
    char* e = b + elemOffset(size, step, index, i);
    if (fsize > size) {
      readBytes(is, work.rep, fsize);
      // With fsize 4 and size 2, 00 00 01 2C loads as 300, while 00 01 11 70 raises instead of
      // losing its upper part.
      if (!allZero(work.rep, fsize - size))
        throw FileFormatException("Byte size insufficient",
                                  CORVASH_HERE(SrcName::FileUtils));
      toFileOrder(e, work.rep + (fsize - size), size, rev);
    } else {
      // The zeros in front stay from the memset, so a 2-byte FF FF loads into a 4-byte int as
      // 65535. With equal widths the offset is 0 and only the reversal remains.
      readBytes(is, work.rep + (size - fsize), fsize);
      toFileOrder(e, work.rep, size, rev);
    }
  }
}

// dst and src must not overlap: in place, the first store would overwrite a byte still to be read.
void FileUtils::reverseBO(char* dst, const char* src, int count)
{
  switch (count) {
  case 2:
    dst[0] = src[1];
    dst[1] = src[0];
    return;
  case 4:
    dst[0] = src[3];
    dst[1] = src[2];
    dst[2] = src[1];
    dst[3] = src[0];
    return;
  case 8:
    for (int i = 0; i < 8; ++i)
      dst[i] = src[7 - i];
    return;
  default:
    for (int i = 0; i < count; ++i)
      dst[i] = src[count - 1 - i];
  }
}

void FileUtils::saveHeader(std::ofstream& os, const std::string& tag,
                           int value, bool at)
{
  if (at)
    writeBytes(os, "@", 1);
  writeBytes(os, tag.data(), tag.size());
  // The 32-bit copy gives saveSeq exactly four bytes whatever the width of int.
  const std::int32_t v = value;
  saveSeq(os, &v, 4, 1, 1, nullptr, 4);
}

int FileUtils::loadValue(std::ifstream& is)
{
  std::int32_t v = 0;
  loadSeq(is, &v, 4, 1, 1, nullptr, 4);
  return static_cast<int>(v);
}

int FileUtils::loadHeader(std::ifstream& is, const std::string& tag, bool at,
                          bool noValue)
{
  const std::string expected = at ? "@" + tag : tag;
  std::string got(expected.size(), '\0');
  if (!got.empty())
    readBytes(is, &got[0], got.size());
  // On a mismatch the tag's bytes are already consumed; nothing seeks back.
  if (got != expected)
    throw FileFormatException(
      ("Unknown tag. Expected: '" + expected + "'").c_str());
  return noValue ? 0 : loadValue(is);
}

int FileUtils::loadHeaderFlex(std::ifstream& is, const std::string& tag,
                              bool* unused, bool noValue)
{
  (void)unused;
  const std::size_t len = tag.size();
  std::string got(len, '\0');
  if (len > 0) {
    char first;
    readBytes(is, &first, 1);
    // One byte decides the form: after "@" the whole tag follows, otherwise this byte is already
    // the tag's first character.
    if (first == '@') {
      readBytes(is, &got[0], len);
    } else {
      got[0] = first;
      if (len > 1)
        readBytes(is, &got[1], len - 1);
    }
  }
  if (got != tag)
    throw FileFormatException(
      ("Unknown tag. Expected: '" + tag + "' or '@" + tag + "'").c_str());
  return noValue ? 0 : loadValue(is);
}

int FileUtils::loadHeaderMulti(std::ifstream& is,
                               const ArrayHandle<std::string>& tags,
                               int& which, bool noValue)
{
  const int count = tags.size;
  if (count == 0)
    throw InvalidParameterException("tagList");
  // The first left entries of cand index the tags that still match. For "Matrix" and "Vector", the
  // byte V leaves only the second, and "ector" is then read and compared in one go.
  ArrayHandle<int> cand(count);
  for (int i = 0; i < count; ++i)
    cand.rep[i] = i;
  int left = count;
  std::size_t pos = 0;
  while (left > 1) {
    char c;
    readBytes(is, &c, 1);
    int k = 0;
    while (k < left) {
      const std::string& t = tags.rep[cand.rep[k]];
      // The position just past the last character counts as the char 0.
      bool keep = pos < t.size() ? t[pos] == c : (pos == t.size() && c == 0);
      // A dropped candidate is replaced by the last live one, so k stays put to test the newcomer.
      if (keep)
        ++k;
      else
        cand.rep[k] = cand.rep[--left];
    }
    ++pos;
  }
  if (left == 0)
    throw FileFormatException("Unknown file tag");
  const std::string& t = tags.rep[cand.rep[0]];
  // With a single tag in the list the loop above never runs, pos is 0 and the whole tag is
  // compared here.
  if (t.size() > pos) {
    std::string rest(t.size() - pos, '\0');
    readBytes(is, &rest[0], rest.size());
    if (rest != t.substr(pos))
      throw FileFormatException("Unknown file tag");
  }
  which = cand.rep[0];
  return noValue ? 0 : loadValue(is);
}

void FileUtils::saveBoolCompact(std::ofstream& os, const bool* flags, int n)
{
  if (n < 0)
    throw InvalidParameterException("", CORVASH_HERE(SrcName::FileUtils));
  unsigned char acc = 0;
  int filled = 0;
  for (int i = 0; i < n; ++i) {
    acc = static_cast<unsigned char>((acc << 1) | (flags[i] ? 1 : 0));
    if (++filled == 8) {
      writeBytes(os, reinterpret_cast<const char*>(&acc), 1);
      acc = 0;
      filled = 0;
    }
  }
  // A last group of fewer than eight flags stays in the low bits: true, false, true gives binary
  // 101, the byte 5.
  if (filled > 0)
    writeBytes(os, reinterpret_cast<const char*>(&acc), 1);
}

void FileUtils::loadBoolCompact(std::ifstream& is, bool* flags, int n)
{
  if (n < 0)
    throw InvalidParameterException("", CORVASH_HERE(SrcName::FileUtils));
  int i = 0;
  for (int g = 0; g < n / 8; ++g) {
    char c;
    readBytes(is, &c, 1);
    unsigned char b = static_cast<unsigned char>(c);
    for (int bit = 7; bit >= 0; --bit)
      flags[i++] = ((b >> bit) & 1) != 0;
  }
  // The remaining r flags start at bit r - 1, matching saveBoolCompact: with r = 3, the byte 5
  // gives true, false, true. Higher bits are ignored.
  const int r = n % 8;
  if (r != 0) {
    char c;
    readBytes(is, &c, 1);
    unsigned char b = static_cast<unsigned char>(c);
    for (int bit = r - 1; bit >= 0; --bit)
      flags[i++] = ((b >> bit) & 1) != 0;
  }
}
