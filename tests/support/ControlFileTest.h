#ifndef CORVASH_TESTS_SUPPORT_CONTROLFILETEST_H
#define CORVASH_TESTS_SUPPORT_CONTROLFILETEST_H

// Helpers of the control-file tests: control files in a temporary
// directory, the standard output stream captured, and the stand-in host's
// count of live blocks taken where it is stable.

#include "host/StandInHost.h"
#include "matrix/BaseVector.h"
#include "support/Interval.h"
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

// Live host blocks, counted once GoogleTest's trace stack has grown (it
// keeps its storage, which the host counts), so that a SCOPED_TRACE in the
// counted stretch leaves the count as it was.
inline long settledBlocks()
{
  {
    SCOPED_TRACE("settling");
  }
  return standin::liveBlocks();
}

// Ranges of the control-file tests.
namespace ctlrange {
const Interval<int> posInt(0, 0, IntVal::ivOpen, IntVal::ivInf);
const Interval<int> nonnegInt(0, 0, IntVal::ivClosed, IntVal::ivInf);
const Interval<int> percent(0, 100, IntVal::ivClosed, IntVal::ivClosed);
const Interval<long> zeroToTen(0, 10, IntVal::ivClosed, IntVal::ivClosed);
const Interval<double> posDouble(0, 0, IntVal::ivOpen, IntVal::ivInf);
const Interval<double> unitDouble(0, 1, IntVal::ivClosed, IntVal::ivClosed);
} // namespace ctlrange

// A number as its shortest exact text ("%.17g": 0.5, 2147483647, nan).
inline std::string numberText(double d)
{
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

// The elements of v as numberText, separated by sep.
template <class T>
std::string listText(const BaseVector<T>& v, const char* sep)
{
  std::string s;
  for (int i = 0; i < v.n; ++i)
    s += (i ? sep : "") + numberText(static_cast<double>(v[i]));
  return s;
}

} // namespace testutil

#endif
