// Shared by the tests of the element-wise members and of the diagonal
// scalings of StMatrix: the same numbers held by an owner, by a block view
// with gaps between its columns and by an index view whose rows and columns
// run backwards. Views lie inside a parent whose border holds a sentinel,
// so that a stray write shows.

#ifndef CORVASH_TESTS_STMATRIX_LAYOUTS_H
#define CORVASH_TESTS_STMATRIX_LAYOUTS_H

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/ArrayHandle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include <cstddef>
#include <string>
#include <vector>

namespace layouts {

typedef std::vector<double> Vals;

const unsigned char normal = MatStrct::normal;
const unsigned char upper = MatStrct::upper;
const unsigned char lower = MatStrct::lower;
const unsigned char uppNDg = MatStrct::uppNDg;
const unsigned char lowNDg = MatStrct::lowNDg;

const double sentinel = -777.0;

// Column-major elements.
inline Vals elems(const BaseMatrix<double>& a)
{
  Vals out;
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i)
      out.push_back(a.get(i, j));
  return out;
}

inline Vals elems(const BaseVector<double>& v)
{
  Vals out;
  for (int i = 0; i < v.n; ++i)
    out.push_back(v[i]);
  return out;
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

inline std::string firstLine(const std::string& s)
{
  return s.substr(0, s.find('\n'));
}

inline bool inRegion(unsigned char p, int i, int j)
{
  switch (p) {
  case upper:
    return i <= j;
  case lower:
    return i >= j;
  case uppNDg:
    return i < j;
  case lowNDg:
    return i > j;
  default:
    return true;
  }
}

// The layouts the members meet: an owner, a block view with gaps between
// its columns, and an index view whose rows and columns run backwards.
enum class Kind { owner, block, index };
const Kind kinds[] = {Kind::owner, Kind::block, Kind::index};

inline const char* kindName(Kind k)
{
  return k == Kind::owner ? "owner" : k == Kind::block ? "block" : "index";
}

// An m x n matrix of the given elements in layout k. A view lies in the
// middle of a parent one row and column larger on each side, whose border
// holds a sentinel: nothing may write there.
class Held
{
public:
  Held(Kind k, int m, int n, const Vals& vals, unsigned char p = normal)
    : kind(k)
  {
    if (k == Kind::owner) {
      fillFrom(parent, m, n, vals);
    } else {
      parent.fill(m + 2, n + 2, sentinel);
      if (k == Kind::block)
        view.reassign(parent, Range(1, m, 1), Range(1, n, 1));
      else
        view.reassign(parent, Range(m, 1, -1), Range(n, 1, -1));
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i)
          view.set(i, j, vals[std::size_t(i + j * m)]);
    }
    get().strctPatt = p;
  }

  StMatrix& get() { return kind == Kind::owner ? parent : view; }

  // The parent's border still holds the sentinel.
  bool borderIntact() const
  {
    if (kind == Kind::owner)
      return true;
    for (int j = 0; j < parent.cols; ++j)
      for (int i = 0; i < parent.rows; ++i) {
        const bool border = i == 0 || j == 0 || i == parent.rows - 1 ||
                            j == parent.cols - 1;
        if (border && parent.get(i, j) != sentinel)
          return false;
      }
    return true;
  }

  static void fillFrom(StMatrix& a, int m, int n, const Vals& vals)
  {
    a.resize(m, n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        a.set(i, j, vals[std::size_t(i + j * m)]);
  }

private:
  Kind kind;
  StMatrix parent;
  StMatrix view;
};

inline StMatrix owner(int m, int n, const Vals& vals, unsigned char p = normal)
{
  StMatrix a;
  Held::fillFrom(a, m, n, vals);
  a.setStrctPatt(p);
  return a;
}

// Dyadic values, so that every sum and product below is exact.
inline Vals values(int count, double scale, double shift)
{
  Vals v;
  for (int k = 0; k < count; ++k)
    v.push_back(scale * ((k * 7) % 11 - 5) + shift);
  return v;
}

} // namespace layouts

#endif
