#ifndef CORVASH_TESTS_SUPPORT_CONTROLFILETEST_H
#define CORVASH_TESTS_SUPPORT_CONTROLFILETEST_H

// Helpers of the control-file tests: control files in a temporary
// directory, the standard output stream captured, and the stand-in host's
// count of live blocks taken where it is stable.

#include "host/StandInHost.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace testutil {

// A fresh directory under $TMPDIR (or /tmp), removed with the files written
// into it.
class ScratchDir
{
public:
  ScratchDir()
  {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") +
                          "/corvash_ctl_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
      ADD_FAILURE() << "cannot create a directory from " << pattern;
    dir = buf.data();
  }
  ~ScratchDir()
  {
    for (const std::string& f : files)
      std::remove(f.c_str());
    ::rmdir(dir.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The path of name in the directory (nothing written).
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // Writes text, byte for byte, as the file name; returns its path.
  // Rewriting a file keeps the directory's own bookkeeping as it was.
  std::string write(const std::string& name, const std::string& text)
  {
    const std::string p = path(name);
    std::ofstream os(p, std::ios::binary | std::ios::trunc);
    os << text;
    if (std::find(files.begin(), files.end(), p) == files.end())
      files.push_back(p);
    return p;
  }

private:
  std::string dir;
  std::vector<std::string> files;
};

// Text written to std::cout while the object lives.
class CoutCapture
{
public:
  CoutCapture() : saved(std::cout.rdbuf(sink.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(saved); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;

  std::string text() const { return sink.str(); }

private:
  std::ostringstream sink;
  std::streambuf* saved;
};

// Live host blocks, counted once the exception family's record of the last
// class name holds a block large enough for every name, so that raising an
// exception leaves the count as it was.
inline long settledBlocks()
{
  {
    InvalidParameterException longestName;
    (void)longestName;
  }
  return standin::liveBlocks();
}

} // namespace testutil

#endif
