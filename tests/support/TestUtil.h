#ifndef CORVASH_TESTS_SUPPORT_TESTUTIL_H
#define CORVASH_TESTS_SUPPORT_TESTUTIL_H

// Helpers that many tests need: exception texts, elements of containers as
// standard vectors, position lists, reference matrices, element-constrained
// container classes, scratch files and big-endian record bytes. Header-only,
// so that every test stays one executable built from one source.

#include "matrix/BaseMatrix.h"
#include "matrix/BaseVector.h"
#include "support/Handle.h"
#include "support/Range.h"
#include "support/StandardException.h"
#include "tests/support/Deviates.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testutil {

// --------------------------------------------------------------- texts

inline std::string firstLine(const std::string& s)
{
  return s.substr(0, s.find('\n'));
}

inline bool startsWith(const std::string& s, const std::string& prefix)
{
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Runs f; true, with the text in text, when it raises an E.
template <class E, class F>
bool raises(F&& f, std::string& text)
{
  try {
    f();
  } catch (const E& e) {
    text = e.msg();
    return true;
  }
  return false;
}

// The text of the E that f raises, or none when it raises nothing.
template <class E, class F>
std::string failureText(F&& f, const std::string& none = "<no exception>")
{
  std::string text;
  return raises<E>(f, text) ? text : none;
}

// The text of the E that f raises; raising none fails the test.
template <class E, class F>
std::string messageOf(F&& f)
{
  std::string text;
  if (!raises<E>(f, text))
    ADD_FAILURE() << "expected exception not thrown";
  return text;
}

// call must raise an E whose text is msg.
template <class E>
void expectThrowMsg(const std::function<void()>& call, const std::string& msg)
{
  std::string text;
  if (raises<E>(call, text))
    EXPECT_EQ(msg, text);
  else
    ADD_FAILURE() << "no exception";
}

// What f raises: the class and the whole text, or "ok".
template <class F>
std::string outcome(F&& f)
{
  try {
    f();
  } catch (const StandardException& e) {
    return StandardException::name + ": " + e.msg();
  }
  return "ok";
}

// What f raises, class and text apart: {"ok", ""} when it raises nothing.
struct Failure
{
  std::string cls;
  std::string text;
};

template <class F>
Failure failure(F&& f)
{
  try {
    f();
  } catch (const StandardException& e) {
    return {StandardException::name, e.msg()};
  }
  return {"ok", ""};
}

// ------------------------------------------------------------- numbers

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Bytewise equality, so that NaN sentinels compare equal.
inline bool sameBits(const std::vector<double>& a,
                     const std::vector<double>& b)
{
  // memcmp must not see the null data of empty vectors.
  return a.size() == b.size() &&
         (a.empty() ||
          std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// ------------------------------------------------------------- vectors

template <class T>
std::vector<T> elems(const BaseVector<T>& v)
{
  std::vector<T> out;
  for (int i = 0; i < v.n; ++i)
    out.push_back(v[i]);
  return out;
}

// v becomes an owner of x's elements (resized, not constructed, so that
// the class of v stays).
template <class T>
void setAll(BaseVector<T>& v, const std::vector<T>& x)
{
  v.resize(static_cast<int>(x.size()));
  for (int i = 0; i < v.n; ++i)
    v[i] = x[static_cast<std::size_t>(i)];
}

inline BaseVector<int> ints(const std::vector<int>& x)
{
  BaseVector<int> v;
  setAll(v, x);
  return v;
}

inline BaseVector<double> doubles(const std::vector<double>& x)
{
  BaseVector<double> v;
  setAll(v, x);
  return v;
}

// T for a class derived from BaseVector<T>.
template <class T>
T elementOf(const BaseVector<T>&);
template <class V>
using ElementOf = decltype(elementOf(std::declval<const V&>()));

// An owner of class V made by its length constructor, holding x.
template <class V>
V ownerOf(const std::vector<ElementOf<V>>& x)
{
  V v(static_cast<int>(x.size()));
  for (int i = 0; i < v.n; ++i)
    v[i] = x[static_cast<std::size_t>(i)];
  return v;
}

// ----------------------------------------------------- position lists

inline ArrayHandle<int> handleOf(const std::vector<int>& v)
{
  ArrayHandle<int> h(static_cast<int>(v.size()));
  for (int i = 0; i < h.size; ++i)
    h[i] = v[static_cast<std::size_t>(i)];
  return h;
}

// An index range through the listed positions.
inline Range listRange(const std::vector<int>& pos)
{
  return Range(handleOf(pos));
}

inline std::vector<int> listOf(const ArrayHandle<int>& h)
{
  return std::vector<int>(h.rep, h.rep + h.size);
}

// ------------------------------------------------------------ matrices

// Column-major elements.
inline std::vector<double> elems(const BaseMatrix<double>& a)
{
  std::vector<double> out;
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i)
      out.push_back(a.get(i, j));
  return out;
}

// a becomes an owner of size m x n holding vals column by column.
inline void setTo(BaseMatrix<double>& a, int m, int n,
                  const std::vector<double>& vals)
{
  a.resize(m, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      a.set(i, j, vals[static_cast<std::size_t>(i + j * m)]);
}

// start, start + 1, ... for the m * n elements, column by column.
inline std::vector<double> counting(int m, int n, double start = 1.0)
{
  std::vector<double> v;
  for (int k = 0; k < m * n; ++k)
    v.push_back(start + k);
  return v;
}

// Matrices whose elements tell their position, so that misplaced ones show.
namespace pattern {

inline double val(int i, int j)
{
  return 100.0 * i + j + 1.0;
}

// An m x n owner holding val(i, j) at (i, j).
inline std::unique_ptr<BaseMatrix<double>> owner(int m, int n)
{
  auto a = std::make_unique<BaseMatrix<double>>();
  a->resize(m, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      a->set(i, j, val(i, j));
  return a;
}

} // namespace pattern

// Whether structure pattern s covers element (i, j) of a square matrix.
inline bool covers(unsigned char s, int i, int j)
{
  switch (s) {
  case MatStrct::upper: return i <= j;
  case MatStrct::lower: return i >= j;
  case MatStrct::uppNDg: return i < j;
  case MatStrct::lowNDg: return i > j;
  default: return true;
  }
}

// A dense reference matrix, row by row, to write expectations as they read.
using Rows = std::vector<std::vector<double>>;

inline std::unique_ptr<BaseMatrix<double>> fromRows(const Rows& r)
{
  auto a = std::make_unique<BaseMatrix<double>>();
  a->resize(static_cast<int>(r.size()), static_cast<int>(r[0].size()));
  for (int i = 0; i < a->rows; ++i)
    for (int j = 0; j < a->cols; ++j)
      a->set(i, j, r[i][j]);
  return a;
}

inline Rows rowsOf(const BaseMatrix<double>& a)
{
  Rows r(a.rows, std::vector<double>(a.cols));
  for (int i = 0; i < a.rows; ++i)
    for (int j = 0; j < a.cols; ++j)
      r[i][j] = a.get(i, j);
  return r;
}

// ------------------------------------------- element-constrained classes

// Constrained like the index vector: only non-negative elements, and no
// source class is trusted.
class NonNegVec : public BaseVector<int>
{
public:
  using BaseVector<int>::BaseVector;
  bool doCheckValid() const override { return true; }
  bool isValidElement(const int& v) const override { return v >= 0; }
  bool isValidVecType(const BaseVector<int>*) const override { return false; }
  BaseVector<int>* newEmpty() const override { return new NonNegVec(); }
};

// Elements must be positive; no source class is trusted.
class PositiveMat : public BaseMatrix<double>
{
public:
  bool doCheckValid() const override { return true; }
  bool isValidElement(const double& v) const override { return v > 0.0; }
  bool isValidMatType(const BaseMatrix<double>*) const override
  {
    return false;
  }
  bool isValidVecType(const BaseVector<double>*) const override
  {
    return false;
  }
};

// Only non-negative elements; the source classes are the default ones.
class NonNegElemVector : public BaseVector<int>
{
public:
  bool doCheckValid() const override { return true; }
  bool isValidElement(const int& x) const override { return x >= 0; }
};

class NonNegElemMatrix : public BaseMatrix<double>
{
public:
  bool doCheckValid() const override { return true; }
  bool isValidElement(const double& x) const override { return x >= 0.0; }
};

// ------------------------------------------------------- files, records

typedef std::vector<unsigned char> Bytes;

// A path under /tmp; the process id keeps concurrent test runs apart.
inline std::string scratchPath(const std::string& stem)
{
  return "/tmp/corvash_" + stem + "_" + std::to_string(::getpid());
}

inline Bytes readBytes(const std::string& path)
{
  std::ifstream is(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(is),
               std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& b)
{
  std::ofstream os(path, std::ios::binary | std::ios::trunc);
  os.write(reinterpret_cast<const char*>(b.data()),
           static_cast<std::streamsize>(b.size()));
}

// A scratch file of one test, removed at the end.
class ScratchFile
{
public:
  explicit ScratchFile(const std::string& stem) : path(scratchPath(stem)) {}
  ~ScratchFile() { std::remove(path.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  Bytes bytes() const { return readBytes(path); }
  void setBytes(const Bytes& b) const { writeBytes(path, b); }
  std::ofstream out() const { return std::ofstream(path, std::ios::binary); }
  std::ifstream in() const { return std::ifstream(path, std::ios::binary); }

  const std::string path;
};

// Writes v big-endian over the four bytes of b from position at.
inline void putInt32(Bytes& b, std::size_t at, std::int32_t v)
{
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  for (int k = 0; k < 4; ++k)
    b[at + k] = static_cast<unsigned char>(u >> (24 - 8 * k));
}

// Builds a record byte by byte, every number big-endian.
class Rec
{
public:
  Rec& tag(const std::string& t)
  {
    b.insert(b.end(), t.begin(), t.end());
    return *this;
  }
  Rec& i32(std::int32_t v)
  {
    b.resize(b.size() + 4);
    putInt32(b, b.size() - 4, v);
    return *this;
  }
  Rec& f64(double d)
  {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int s = 56; s >= 0; s -= 8)
      b.push_back(static_cast<unsigned char>(u >> s));
    return *this;
  }
  Rec& raw(const Bytes& r)
  {
    b.insert(b.end(), r.begin(), r.end());
    return *this;
  }
  Bytes b;
};

} // namespace testutil

#endif
