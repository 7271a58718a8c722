#ifndef CORVASH_SUPPORT_FILEUTILS_H
#define CORVASH_SUPPORT_FILEUTILS_H

#include "support/ArrayHandle.h"

#include <fstream>
#include <string>

// Byte-level primitives of the container files. Every multi-byte number in
// a file is big-endian whatever the host. The callers open the streams.
//
// Every transfer tests the stream afterwards: a read past the end raises
// FileFormatException, a failed write FileUtilsException, so that a
// truncated or unwritable file never passes as data.
class FileUtils
{
public:
  static constexpr int boBigEndian = 0;
  static constexpr int boLittleEndian = 1;
  static constexpr int boOther = 2;

  static int byteOrder;
  static bool tested;

  // Finds the host byte order once and reports it on the standard output.
  static void testFormats();

  // n elements of `size` bytes in memory, each `fsize` bytes in the file
  // (-1: same width). Element i is at byte offset size*index[i], or
  // size*step*i without index.
  static void saveSeq(std::ofstream& os, const void* buf, int size, int n,
                      int step, const int* index, int fsize);
  static void loadSeq(std::ifstream& is, void* buf, int size, int n, int step,
                      const int* index, int fsize);

  static void reverseBO(char* dst, const char* src, int count);

  static void saveHeader(std::ofstream& os, const std::string& tag, int value,
                         bool at);
  static int loadHeader(std::ifstream& is, const std::string& tag, bool at,
                        bool noValue);
  // Accepts the tag with or without a leading "@".
  static int loadHeaderFlex(std::ifstream& is, const std::string& tag,
                            bool* unused, bool noValue);
  // Reads whichever of the distinct tags the file holds, byte by byte.
  static int loadHeaderMulti(std::ifstream& is,
                             const ArrayHandle<std::string>& tags, int& which,
                             bool noValue);

  static void saveBoolCompact(std::ofstream& os, const bool* flags, int n);
  static void loadBoolCompact(std::ifstream& is, bool* flags, int n);

private:
  // The argument checks of saveSeq and loadSeq, with the formats tested
  // in between; fsize -1 becomes size, fsizeName names fsize in a failure.
  static void checkSeqArgs(int size, int& fsize, const char* fsizeName, int n,
                           int step, const int* index);
  static bool needsReversal(int size);
  static void writeBytes(std::ofstream& os, const char* p, std::size_t n);
  static void readBytes(std::ifstream& is, char* p, std::size_t n);
  static int loadValue(std::ifstream& is);
};

#endif
