#ifndef CORVASH_TESTS_SUPPORT_STMATRIXFIXTURES_H
#define CORVASH_TESTS_SUPPORT_STMATRIXFIXTURES_H

// Fixtures of the structured-matrix tests, on top of TestUtil.h:
// - operands and dense references for the products and solves: the same
//   numbers held by containers of every layout (owner, block view, index
//   views; contiguous, strided, reversed and listed vectors), each view
//   inside a parent whose other elements are NaN, so that a kernel that
//   reads or writes outside its operand shows;
// - the layouts of the element-wise members and the diagonal scalings: an
//   owner, a block view with gaps between its columns and an index view
//   whose rows and columns run backwards, inside a parent whose border
//   holds a sentinel, so that a stray write shows;
// - references for the factorisations and rank-one modifications, computed
//   with plain loops on column-major arrays, independent of the library.

#include "tests/support/TestUtil.h"

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/ArrayHandle.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace testutil {

typedef std::vector<double> Vals;

const unsigned char normal = MatStrct::normal;
const unsigned char upper = MatStrct::upper;
const unsigned char lower = MatStrct::lower;
const unsigned char uppNDg = MatStrct::uppNDg;
const unsigned char lowNDg = MatStrct::lowNDg;

// The location part of a failure raised in the StMatrix source.
inline std::string at(int line)
{
  return "\nFile: quarn/matrix/StMatrix (line " + std::to_string(line) + ")";
}

// What outcome() reports for the empty-message WrongDimensionException of
// the StMatrix source at line.
inline std::string emptyDimText(int line)
{
  return "WrongDimensionException: WrongDimensionException: unspecified" +
         at(line);
}

// What outcome() reports for the stale-view check at line of the StMatrix
// source: for a view whose root changed size, resp. took a new block.
inline std::string sizeStaleText(int line)
{
  return "MaskObjectException: Parent object of mask has changed size "
         "(file: quarn/matrix/StMatrix, line: " +
         std::to_string(line) + ")";
}

inline std::string bufferStaleText(int line)
{
  return "MaskObjectException: Parent object of mask has changed buffer "
         "association (file: quarn/matrix/StMatrix, line: " +
         std::to_string(line) + ")";
}

// ===================================== factorisation references

inline std::size_t at2(int i, int j, int ld)
{
  return std::size_t(i) + std::size_t(j) * std::size_t(ld);
}

// An owner of size m x n holding vals column by column, with pattern p.
inline void setTo(StMatrix& a, int m, int n, const Vals& vals,
                  unsigned char p = MatStrct::normal)
{
  a.resize(m, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      a.set(i, j, vals[at2(i, j, m)]);
  a.strctPatt = p;
}

// C = op(A) op(B), A m x k (or k x m), B k x n (or n x k), column-major.
inline Vals mul(const Vals& a, bool tA, const Vals& b, bool tB, int m, int k,
                int n)
{
  Vals c(std::size_t(m) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double sum = 0.0;
      for (int l = 0; l < k; ++l)
        sum += (tA ? a[at2(l, i, k)] : a[at2(i, l, m)]) *
               (tB ? b[at2(j, l, n)] : b[at2(l, j, k)]);
      c[at2(i, j, m)] = sum;
    }
  return c;
}

inline double maxAbs(const Vals& v)
{
  double m = 0.0;
  for (double e : v)
    m = std::max(m, std::fabs(e));
  return m;
}

// max |got - want| relative to max |want|.
inline double relErr(const Vals& got, const Vals& want)
{
  double m = 0.0;
  for (std::size_t k = 0; k < want.size(); ++k)
    m = std::max(m, std::fabs(got[k] - want[k]));
  return m / maxAbs(want);
}

inline Vals uniform(std::size_t len, std::mt19937& rng)
{
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vals v(len);
  for (double& e : v)
    e = u(rng);
  return v;
}

// A well-conditioned symmetric positive definite n x n matrix.
inline Vals randomSpd(int n, std::mt19937& rng)
{
  const Vals m = uniform(std::size_t(n) * n, rng);
  Vals a = mul(m, false, m, true, n, n, n);
  for (int i = 0; i < n; ++i)
    a[at2(i, i, n)] += n;
  return a;
}

inline Vals identity(int n)
{
  Vals a(std::size_t(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    a[at2(i, i, n)] = 1.0;
  return a;
}

// The lower factor G (A = G G') held in the stored triangle of f: f itself
// for pattern lower, its transpose for upper; zeros above the diagonal.
inline Vals lowerFactor(const StMatrix& f)
{
  const int n = f.rows;
  const bool upper = f.strctPatt == MatStrct::upper;
  Vals g(std::size_t(n) * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i)
      g[at2(i, j, n)] = upper ? f.get(j, i) : f.get(i, j);
  return g;
}

// ============================================ operands of every layout

inline std::string patternName(unsigned char p)
{
  static const char* const names[] = {"normal", "upper", "lower", "uppNDg",
                                      "lowNDg"};
  return p <= MatStrct::last ? names[p] : "?";
}

// NaN equals NaN: "unchanged" also for the NaN fill of unused elements.
inline bool same(double a, double b)
{
  return a == b || (std::isnan(a) && std::isnan(b));
}

// ------------------------------------------------------------ references

// Column-major dense matrix.
struct Dense
{
  Dense(int rows, int cols, double v = 0.0)
    : m(rows), n(cols), e(static_cast<std::size_t>(rows) * cols, v)
  {
  }
  // elems column by column; rows * cols of them.
  Dense(int rows, int cols, const Vals& elems) : m(rows), n(cols), e(elems) {}
  double& operator()(int i, int j)
  {
    return e[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * m];
  }
  double operator()(int i, int j) const
  {
    return e[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * m];
  }

  int m, n;
  Vals e;
};

// Deterministic values of moderate size; square matrices get a dominant
// diagonal, so that every triangle of them is well conditioned.
inline Dense sample(int m, int n, int seed)
{
  Dense a(m, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      a(i, j) = std::sin(1.3 * (i + 1) + 0.7 * (j + 1) * (j + 2) + seed) +
                (m == n && i == j ? m + 1.5 : 0.0);
  return a;
}

inline Vals sampleVec(int n, int seed)
{
  Vals v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] = std::cos(0.9 * (i + 1) + seed) + 0.25;
  return v;
}

// The symmetric matrix whose stored triangle (pattern upper or lower) a
// holds; a itself for normal.
inline Dense symmetricOf(const Dense& a, unsigned char p)
{
  if (p == normal)
    return a;
  Dense s(a.m, a.n);
  for (int j = 0; j < a.n; ++j)
    for (int i = 0; i < a.m; ++i)
      s(i, j) = covers(p, i, j) ? a(i, j) : a(j, i);
  return s;
}

// The triangular matrix that pattern p reads from a (unit diagonal for the
// NDg patterns).
inline Dense triangularOf(const Dense& a, unsigned char p)
{
  Dense t(a.m, a.n);
  for (int j = 0; j < a.n; ++j)
    for (int i = 0; i < a.m; ++i)
      t(i, j) = covers(p, i, j) ? a(i, j) : i == j ? 1.0 : 0.0;
  return t;
}

inline Dense transposed(const Dense& a)
{
  Dense t(a.n, a.m);
  for (int j = 0; j < a.n; ++j)
    for (int i = 0; i < a.m; ++i)
      t(j, i) = a(i, j);
  return t;
}

inline Dense opOf(const Dense& a, bool trans)
{
  return trans ? transposed(a) : a;
}

inline Dense product(const Dense& a, const Dense& b)
{
  Dense c(a.m, b.n);
  for (int j = 0; j < b.n; ++j)
    for (int l = 0; l < a.n; ++l)
      for (int i = 0; i < a.m; ++i)
        c(i, j) += a(i, l) * b(l, j);
  return c;
}

// a*x + b*y
inline Dense combine(double a, const Dense& x, double b, const Dense& y)
{
  Dense c(x.m, x.n);
  for (std::size_t k = 0; k < c.e.size(); ++k)
    c.e[k] = a * x.e[k] + (b != 0.0 ? b * y.e[k] : 0.0);
  return c;
}

inline Dense column(const Vals& v)
{
  Dense c(static_cast<int>(v.size()), 1);
  c.e = v;
  return c;
}

inline Dense diagonal(const Vals& d)
{
  const int n = static_cast<int>(d.size());
  Dense c(n, n);
  for (int i = 0; i < n; ++i)
    c(i, i) = d[static_cast<std::size_t>(i)];
  return c;
}

// n deviates on [1, 2).
inline Vals positiveDeviates(int n, std::mt19937& rng)
{
  Vals d = uniform(std::size_t(n), rng);
  for (double& e : d)
    e = 1.5 + 0.5 * e;
  return d;
}

// An m x n matrix of uniform deviates on [-1, 1).
inline Dense randomDense(int m, int n, std::mt19937& rng)
{
  return Dense(m, n, uniform(std::size_t(m) * n, rng));
}

// ------------------------------------------------------------- matrices

enum class MatLayout { owner, block, listed, colListed };

const MatLayout allMatLayouts[] = {MatLayout::owner, MatLayout::block,
                                   MatLayout::listed, MatLayout::colListed};

inline std::string layoutName(MatLayout l)
{
  switch (l) {
  case MatLayout::owner: return "owner";
  case MatLayout::block: return "block view";
  case MatLayout::listed: return "row and column lists";
  case MatLayout::colListed: return "column list";
  }
  return "?";
}

// Positions 2, 4, ... in an order that is neither ascending nor uniform:
// neighbours swapped.
inline std::vector<int> scattered(int n)
{
  std::vector<int> p(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int q = (i ^ 1) < n ? (i ^ 1) : i;
    p[static_cast<std::size_t>(i)] = 2 * q + 2;
  }
  return p;
}

// An m x n structured matrix with pattern p holding vals over p's region
// and NaN elsewhere, as an owner or as a view into a NaN-filled parent.
class MatOperand
{
public:
  MatOperand(MatLayout l, const Dense& vals, unsigned char p)
    : layout(l), parent(new StMatrix())
  {
    const int m = vals.m, n = vals.n;
    switch (l) {
    case MatLayout::owner: parent->fill(m, n, kNaN); break;
    case MatLayout::block:
      parent->fill(m + 3, n + 2, kNaN);
      view.reset(new StMatrix());
      view->reassign(*parent, Range(1, m, 1), Range(2, n + 1, 1));
      break;
    case MatLayout::listed:
      parent->fill(2 * m + 3, 2 * n + 3, kNaN);
      view.reset(new StMatrix());
      view->reassign(*parent, listRange(scattered(m)),
                     listRange(scattered(n)));
      break;
    case MatLayout::colListed:
      parent->fill(m + 2, 2 * n + 3, kNaN);
      view.reset(new StMatrix());
      view->reassign(*parent, Range(1, m, 1), listRange(scattered(n)));
      break;
    }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        mat().set(i, j, covers(p, i, j) ? vals(i, j) : kNaN);
    mat().setStrctPatt(p);
    before = parentElems();
    inView = viewMask();
  }

  StMatrix& mat() { return view ? *view : *parent; }

  Dense values() const
  {
    const StMatrix& a = view ? *view : *parent;
    Dense d(a.rows, a.cols);
    for (int j = 0; j < a.cols; ++j)
      for (int i = 0; i < a.rows; ++i)
        d(i, j) = a.get(i, j);
    return d;
  }

  // The parent's elements outside the view are as they were.
  bool outsideIntact() const
  {
    const Vals now = parentElems();
    for (std::size_t k = 0; k < now.size(); ++k)
      if (!inView[k] && !same(now[k], before[k]))
        return false;
    return true;
  }

  MatLayout layout;

private:
  Vals parentElems() const { return elems(*parent); }

  // Marks the parent's elements that the view addresses (by writing a
  // tag through the view into a copy of the parent's values).
  std::vector<bool> viewMask()
  {
    std::vector<bool> mask(before.size(), !view);
    if (!view)
      return mask;
    const Dense saved = values();
    for (int j = 0; j < view->cols; ++j)
      for (int i = 0; i < view->rows; ++i)
        view->set(i, j, 1e300);
    const Vals tagged = parentElems();
    for (std::size_t k = 0; k < tagged.size(); ++k)
      mask[k] = tagged[k] == 1e300;
    for (int j = 0; j < view->cols; ++j)
      for (int i = 0; i < view->rows; ++i)
        view->set(i, j, saved(i, j));
    return mask;
  }

  std::unique_ptr<StMatrix> parent;
  std::unique_ptr<StMatrix> view;
  Vals before;
  std::vector<bool> inView;
};

// -------------------------------------------------------------- vectors

enum class VecLayout { owner, stride2, reversed, listed };

const VecLayout allVecLayouts[] = {VecLayout::owner, VecLayout::stride2,
                                   VecLayout::reversed, VecLayout::listed};

inline std::string layoutName(VecLayout l)
{
  switch (l) {
  case VecLayout::owner: return "owner";
  case VecLayout::stride2: return "step 2";
  case VecLayout::reversed: return "step -2";
  case VecLayout::listed: return "position list";
  }
  return "?";
}

// A numeric vector holding vals, as an owner or as a view into a
// NaN-filled parent.
class VecOperand
{
public:
  VecOperand(VecLayout l, const Vals& vals) : layout(l), parent(new StVector())
  {
    const int n = static_cast<int>(vals.size());
    if (l == VecLayout::owner) {
      parent->fill(n, 0.0);
    } else {
      parent->fill(2 * n + 3, kNaN);
      view.reset(new StVector());
      if (l == VecLayout::stride2)
        view->reassign(*parent, Range(1, 2 * n - 1, 2));
      else if (l == VecLayout::reversed)
        view->reassign(*parent, Range(2 * n, 2, -2));
      else
        view->reassign(*parent, listRange(scattered(n)));
    }
    for (int i = 0; i < n; ++i)
      vec()[i] = vals[static_cast<std::size_t>(i)];
    outside.assign(static_cast<std::size_t>(parent->n), view != nullptr);
    if (view)
      for (int i = 0; i < n; ++i)
        outside[static_cast<std::size_t>(&(*view)[i] - &(*parent)[0])] = false;
  }

  StVector& vec() { return view ? *view : *parent; }

  Vals values() const { return elems(view ? *view : *parent); }

  // The parent's elements outside the view are still NaN.
  bool outsideIntact() const
  {
    for (int k = 0; k < parent->n; ++k)
      if (outside[static_cast<std::size_t>(k)] && !std::isnan((*parent)[k]))
        return false;
    return true;
  }

  VecLayout layout;

private:
  std::unique_ptr<StVector> parent;
  std::unique_ptr<StVector> view;
  std::vector<bool> outside;
};

// ------------------------------------------------------------- checking

inline void expectNear(const Vals& got, const Vals& want, double tol = 1e-11)
{
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k)
    EXPECT_NEAR(got[k], want[k], tol * (1.0 + std::fabs(want[k])))
      << "element " << k;
}

// Element by element the same (NaN matching NaN).
inline void expectUnchanged(const Vals& got, const Vals& before)
{
  ASSERT_EQ(got.size(), before.size());
  for (std::size_t k = 0; k < got.size(); ++k)
    EXPECT_TRUE(same(got[k], before[k]))
      << "element " << k << ": " << got[k] << " was " << before[k];
}

// The elements of got in p's region near those of want; the others
// unchanged from before.
inline void expectRegion(const Dense& got, const Dense& want,
                         const Dense& before, unsigned char p,
                         double tol = 1e-11)
{
  ASSERT_EQ(got.m, want.m);
  ASSERT_EQ(got.n, want.n);
  for (int j = 0; j < got.n; ++j)
    for (int i = 0; i < got.m; ++i) {
      if (covers(p, i, j))
        EXPECT_NEAR(got(i, j), want(i, j), tol * (1.0 + std::fabs(want(i, j))))
          << "(" << i << ", " << j << ")";
      else
        EXPECT_TRUE(same(got(i, j), before(i, j)))
          << "(" << i << ", " << j << ") outside the region";
    }
}

// An owner of size m x n holding vals over all elements, pattern p.
inline void setTo(StMatrix& a, const Dense& vals, unsigned char p = normal)
{
  a.fill(vals.m, vals.n, 0.0);
  for (int j = 0; j < vals.n; ++j)
    for (int i = 0; i < vals.m; ++i)
      a.set(i, j, vals(i, j));
  a.setStrctPatt(p);
}

inline void setTo(StVector& v, const Vals& vals)
{
  v.fill(static_cast<int>(vals.size()), 0.0);
  for (std::size_t i = 0; i < vals.size(); ++i)
    v[static_cast<int>(i)] = vals[i];
}

inline Dense valuesOf(const BaseMatrix<double>& a)
{
  Dense d(a.rows, a.cols);
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i)
      d(i, j) = a.get(i, j);
  return d;
}

// ================================ layouts with a sentinel border

const double sentinel = -777.0;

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
        const bool border =
          i == 0 || j == 0 || i == parent.rows - 1 || j == parent.cols - 1;
        if (border && parent.get(i, j) != sentinel)
          return false;
      }
    return true;
  }

  static void fillFrom(StMatrix& a, int m, int n, const Vals& vals)
  {
    setTo(a, m, n, vals);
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

// Containers made for one test case and kept alive with it: the views of
// the entry-check tables and the roots they view.
class CaseContainers
{
public:
  StMatrix& newMat()
  {
    mats.push_back(std::make_unique<StMatrix>());
    return *mats.back();
  }
  StVector& newVec()
  {
    vecs.push_back(std::make_unique<StVector>());
    return *vecs.back();
  }
  // A view of a root of length len whose root has since shrunk.
  StVector& staleVec(int len)
  {
    StVector& r = newVec();
    r.resize(len + 1);
    StVector& v = newVec();
    v.reassign(r, Range(0, len - 1, 1));
    r.shrink(len);
    return v;
  }
  // A block view of m x n, all ones; stale: its root has since taken a
  // new block.
  StMatrix& viewMat(int m, int n, bool stale = false)
  {
    StMatrix& r = newMat();
    r.fill(m + 1, n + 1, 1.0);
    StMatrix& v = newMat();
    v.reassign(r, Range(0, m - 1, 1), Range(0, n - 1, 1));
    if (stale)
      r.fill(m + 5, n + 5, 1.0);
    return v;
  }

private:
  std::vector<std::unique_ptr<StMatrix>> mats;
  std::vector<std::unique_ptr<StVector>> vecs;
};

} // namespace testutil

#endif
