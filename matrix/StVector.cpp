/*
 * Does element-wise arithmetic, reductions and fills on vectors of doubles, be they contiguous,
 * strided or picked by an index list, and reads them from container files. A method with operands
 * first settles the lengths: it sizes this vector to its operands or, where the old elements are
 * an input too, demands equal lengths. withOperands then refuses operands that share elements with
 * the target at shifted positions, binds target and operands as pointer, increment and list, runs
 * a FastUtils or BLAS kernel on them and commits the target. The lengths must come first, since
 * sizing can change the elements that the sharing test compares. Reductions write nothing and skip
 * that test.
 */
#include "matrix/StVector.h"

#include "matrix/AccumulFunc.h"
#include "matrix/AddressSpan.h"
#include "matrix/ArrayUtils.h"
#include "matrix/FastUtils.h"
#include "matrix/FileRecord.h"
#include "matrix/MatlabMatrix.h"
#include "support/FileUtils.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

typedef BaseVector<double> BVec;

namespace {

// Operand lengths differ; callers rely on the lines of these failures.
constexpr ThrowSite siteAddScaledLength{SrcName::StVector, 525};
constexpr ThrowSite siteOperandLengths{SrcName::StVector, 532};
constexpr ThrowSite siteInnerLength{SrcName::StVector, 691};

// ---------------------------------------------------------------------------
// Shared elements of a target and an operand

// How the elements of a target t lie among those of an operand x.
enum class Sharing {
  none,    // no element in common
  same,    // element i of both is one element, for every i
  inPlace, // some common elements, each at the same position in both
  crossed  // some t_i is x_j with i != j
};

// Element addresses of a vector, in element order (the containers' rule:
// buff is element 0 also for a negative step), for the element-by-element
// comparison of vectors whose address spans meet.
class Placement
{
public:
  // Borrows the vector's buffer and index list without copying them, so a Placement must not
  // outlive v or a change of its layout. A null list marks a strided vector.
  explicit Placement(const BVec& v)
    : base(v.buff), step(v.step),
      list(v.maskStat == BVec::statMaskIndex ? v.index.rep : nullptr), n(v.n)
  {
  }

  std::uintptr_t at(int i) const
  {
    // A list entry counts elements from base and ignores step: with list {4, 1}, element 1 is base
    // + 1. Without a list, step -2 puts element 3 at base - 6, that is 48 bytes below base.
    const double* p = list != nullptr
                        ? base + list[i]
                        : base + static_cast<std::ptrdiff_t>(i) * step;
    return reinterpret_cast<std::uintptr_t>(p);
  }

  // Calls f(j) for every position j at which address a is an element.
  template <class F>
  void positionsOf(std::uintptr_t a, const F& f) const
  {
    // This branch needs prepareLookup to have run; before that the table is empty and no position
    // would be found.
    if (list != nullptr) {
      // Positions start at 0, so the pair with -1 sorts ahead of every real pair of the same
      // address and lower_bound lands on the first of them. An index list may name one element
      // twice; the loop then reports both positions.
      const std::pair<std::uintptr_t, int> key(a, -1);
      auto it = std::lower_bound(sorted.begin(), sorted.end(), key);
      for (; it != sorted.end() && it->first == a; ++it)
        f(it->second);
      return;
    }
    // The distance is made signed because a may lie below element 0, as it does for the elements
    // of a vector with negative step.
    const std::intptr_t d = static_cast<std::intptr_t>(a - at(0));
    const std::intptr_t s = static_cast<std::intptr_t>(step) *
                            static_cast<std::intptr_t>(sizeof(double));
    // The zero test comes first because a remainder by 0 is undefined. A remainder means that a
    // falls between two elements: with step 2, s is 16 bytes, so d = 24 is no element while d = 32
    // is element 2.
    if (s == 0 || d % s != 0)
      return;
    // Distance and step carry their signs into the quotient, so negative steps need no case of
    // their own: d = -32 with s = -16 gives j = 2. The range test then drops addresses before the
    // first or past the last element.
    const std::intptr_t j = d / s;
    if (j >= 0 && j < n)
      f(static_cast<int>(j));
  }

  // Looking up addresses of a listed vector needs them sorted.
  void prepareLookup()
  {
    // Positions in a strided vector are computed from the address, so only a listed one needs the
    // table.
    if (list == nullptr)
      return;
    sorted.resize(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
      sorted[static_cast<std::size_t>(j)] = std::make_pair(at(j), j);
    // Pairs order by address first and position second, which is the order the binary search in
    // positionsOf relies on.
    std::sort(sorted.begin(), sorted.end());
  }

private:
  const double* base;
  std::ptrdiff_t step;
  const int* list;
  int n;
  std::vector<std::pair<std::uintptr_t, int>> sorted;
};

// Views of one buffer are visited element by element only when their spans
// overlap; distinct blocks cost two comparisons (a scan of the list for an
// index view).
Sharing sharing(const BVec& t, const BVec& x)
{
  if (&t == &x)
    return Sharing::same;
  const AddressSpan st(t), sx(x);
  // An empty t is never called the same by its layout. Unless it is the very object x, it ends as
  // none, because the loop below finds no common element.
  if (st.sameLayout(sx) && t.n > 0)
    return Sharing::same;
  if (!st.meets(sx))
    return Sharing::none;
  // Only x is searched, so only x is sorted; t is walked in element order through at().
  Placement pt(t), px(x);
  px.prepareLookup();
  int common = 0;
  bool crossed = false;
  // One crossed pair settles the answer, so the walk stops there. If t is elements 1 to 3 of a
  // buffer and x is elements 0 to 2, then t_0 is x_1 and the loop ends at i = 0.
  for (int i = 0; i < t.n && !crossed; ++i)
    px.positionsOf(pt.at(i), [&](int j) {
      if (j == i)
        ++common;
      else
        crossed = true;
    });
  // This must be tested before common, which is incomplete when the loop stopped early and says
  // nothing of the shifted pairs.
  if (crossed)
    return Sharing::crossed;
  if (common == 0)
    return Sharing::none;
  // Without crossed pairs each i adds at most one to common, so common == t.n means that all of t
  // lies in x at equal positions. If x has 5 elements and t is its first 3, common is 3 but the
  // lengths differ, and the result is inPlace.
  return common == t.n && t.n == x.n ? Sharing::same : Sharing::inPlace;
}

// The element-wise kernels read the inputs of element i before writing
// element i; an element of t that is an operand's element at another
// position would be read after it was overwritten.
void checkNotCrossed(const BVec& t, const BVec& x)
{
  // The other three outcomes pass, which is what lets a target also be one of its own operands, as
  // in v.prod(v, w).
  if (sharing(t, x) == Sharing::crossed)
    throw EqualArgsException("", CORVASH_HERE(SrcName::StVector));
}

// Runs kernel(target, operands...) on t and the operands in the kernels'
// convention, after refusing crossed operands.
template <class K, class... V>
void withOperands(StVector& t, const K& kernel, const V&... v)
{
  (checkNotCrossed(t, v), ...);
  // All operands have been checked against t by now. They are not checked against each other,
  // since they are only read. The operand bindings are temporaries that live until the kernel call
  // ends, so a kernel must not keep their pointers. If the kernel throws, commit is not reached.
  StVector::Operand ot(t, true);
  kernel(ot, StVector::Operand(v, false)...);
  ot.commit();
}

// f(t_0), f(t_1), ... combined by op from 0.0.
template <class F, class Op>
double reduceElems(const StVector& t, const F& f, const Op& op)
{
  t.checkTS(CORVASH_HERE(SrcName::StVector));
  AccumulBinder<Op> acc(op, 0.0);
  ArrayUtils<double>::applyAccFunc(t.buff, t.n, f, acc, t.step,
                                   t.maskStat == BVec::statMaskIndex
                                     ? t.index.rep
                                     : nullptr);
  return acc.get();
}

} // namespace

// ---------------------------------------------------------------------------
// Kernel operands

StVector::Operand::Operand(const BVec& v, bool written)
  : ptr(nullptr), inc(1), list(nullptr)
{
  // An empty vector keeps the null pointer and increment 1; the kernels are then called with
  // length 0.
  if (v.n == 0)
    return;
  if (v.maskStat == BVec::statMaskIndex) {
    // The kernels walk the list themselves: nothing is gathered.
    v.checkTS(CORVASH_HERE(SrcName::StVector));
    ptr = v.buff;
    // With a list the offsets come from its entries, so there is no step to give. Code that must
    // tell the two forms apart tests list, as scaleInPlace does.
    inc = 0;
    list = v.index.rep;
    return;
  }
  v.getLinVec(lin, written, false, false);
  // The pointer belongs to the record held in lin, so it is good only as long as this Operand
  // exists.
  ptr = lin.buff.rep;
  inc = lin.step;
}

// ---------------------------------------------------------------------------
// Construction, factories, defaults

StVector::StVector()
{
  setDefValues();
}

StVector::StVector(int n) : BVec(n)
{
  setDefValues();
}

// Unlike the two constructors above, the copying ones do not call setDefValues; the defaults are
// what the BVec copy constructor leaves.
StVector::StVector(const BVec& v) : BVec(v) {}

StVector::StVector(const StVector& v) : BVec(v) {}

StVector::~StVector() {}

// The caller owns the returned object. Through a BVec pointer, copy and newEmpty still yield a
// StVector, so the concrete type is kept.
BVec* StVector::copy() const
{
  return new StVector(*this);
}

BVec* StVector::newEmpty() const
{
  return new StVector();
}

void StVector::setDefValues()
{
  // The general defaults go first so that the fill value 0.0 set next is the one that stands.
  MatDefMembers<double>::setDefValues();
  setDefFillValue(0.0);
}

// ---------------------------------------------------------------------------
// Views on host arrays

void StVector::maskMatlab(const MatlabMatrix& a, const Range& rng)
{
  HostShape host;
  if (!MatlabMatrix::intShape(a.arr, MatlabMatrix::Addressing::column, host))
    throw WrongDimensionException("", CORVASH_HERE(SrcName::StVector));
  // The vector becomes a view on the host's memory, with the row count as the length that rng
  // selects from. The host array must stay alive as long as the view is used.
  reassign(host.data, host.rows, rng, nullptr, false);
}

// ---------------------------------------------------------------------------
// Size rules

void StVector::allSameSize(const BVec& x, const BVec& y, bool sameAsThis)
{
  checkTS(CORVASH_HERE(SrcName::StVector));
  x.checkTS(CORVASH_HERE(SrcName::StVector));
  y.checkTS(CORVASH_HERE(SrcName::StVector));
  if (x.n != y.n)
    CORVASH_THROW_AT(DimMismatchException, "", siteOperandLengths);
  // Reached only when the operands agree, so a mismatch between them throws before this vector is
  // resized.
  takeCommonLength(x.n, sameAsThis);
}

void StVector::allSameSize(const BVec& x, const BVec& y, const BVec& z,
                           bool sameAsThis)
{
  checkTS(CORVASH_HERE(SrcName::StVector));
  x.checkTS(CORVASH_HERE(SrcName::StVector));
  y.checkTS(CORVASH_HERE(SrcName::StVector));
  z.checkTS(CORVASH_HERE(SrcName::StVector));
  // Two comparisons suffice for three lengths, since equality carries over from x to z through y.
  if (x.n != y.n || y.n != z.n)
    CORVASH_THROW_AT(DimMismatchException, "", siteOperandLengths);
  takeCommonLength(x.n, sameAsThis);
}

void StVector::takeCommonLength(int len, bool sameAsThis)
{
  // Without sameAsThis the old elements are not an input and the vector may be resized. With it
  // they are, so a different length is an error rather than a reason to resize. The kernels later
  // run over n, which therefore has to be the common length on return.
  if (!sameAsThis) {
    ensureCapacity(len);
    return;
  }
  if (n != len)
    throw DimMismatchException("", CORVASH_HERE(SrcName::StVector));
}

// The location comes from the caller, so that a mismatch is reported at that operation's own site
// and not at this shared helper.
void StVector::checkEqualLength(const BVec& x, const ThrowSite& at) const
{
  checkTS(CORVASH_HERE(SrcName::StVector));
  x.checkTS(CORVASH_HERE(SrcName::StVector));
  if (n != x.n)
    CORVASH_THROW_AT(DimMismatchException, "", at);
}

void StVector::takeLength(const BVec& x)
{
  checkTS(CORVASH_HERE(SrcName::StVector));
  x.checkTS(CORVASH_HERE(SrcName::StVector));
  // If x is this vector itself, the request is for the length it already has, which is what allows
  // calls such as cumulSum() to pass *this.
  ensureCapacity(x.n);
}

// ---------------------------------------------------------------------------
// Scaled additions and combinations

// With t holding x already one pass adds a*(y op z). Otherwise t first
// receives y op z, so that t may be y or z: copying x into t first would
// overwrite that operand before it is read.
void StVector::addCombination(const BVec& x, const BVec& y, const BVec& z,
                              double a, bool quotient)
{
  allSameSize(x, y, z, false);
  // Must follow the sizing above, which may give this vector another buffer or length and so
  // change what it shares with x.
  const Sharing sx = sharing(*this, x);
  if (sx == Sharing::same) {
    // The old elements are the x term already, so they must not be overwritten. y and z may still
    // share elements with t in place; withOperands refuses them only when crossed.
    withOperands(
      *this,
      [&](Operand& t, const Operand& p, const Operand& q) {
        if (quotient)
          FastUtils::adddiv(t.ptr, p.ptr, q.ptr, n, a, t.inc, p.inc, q.inc,
                            t.list, p.list, q.list);
        else
          FastUtils::addprod(t.ptr, p.ptr, q.ptr, n, a, t.inc, p.inc, q.inc,
                             t.list, p.list, q.list);
      },
      y, z);
    return;
  }
  // x would be overwritten in part before it is added.
  if (sx != Sharing::none)
    throw EqualArgsException("", CORVASH_HERE(SrcName::StVector));
  // Three passes build the result: y op z, then the factor a, then x. For a product with x = 2, y
  // = 3, z = 4 and a = 0.5 an element goes 12, 6, 8.
  withOperands(
    *this,
    [&](Operand& t, const Operand& p, const Operand& q) {
      if (quotient)
        FastUtils::div(t.ptr, p.ptr, q.ptr, n, t.inc, p.inc, q.inc, t.list,
                       p.list, q.list);
      else
        FastUtils::prod(t.ptr, p.ptr, q.ptr, n, t.inc, p.inc, q.inc, t.list,
                        p.list, q.list);
    },
    y, z);
  // Skipping the factor 1.0 saves a pass. A NaN compares unequal to 1.0 and so still reaches the
  // result.
  if (a != 1.0)
    scaleInPlace(a);
  // x shares no element with t at this point, so the two passes above have left it intact.
  withOperands(
    *this,
    [&](Operand& t, const Operand& p) {
      FastUtils::addsmul(t.ptr, p.ptr, 1.0, n, t.inc, p.inc, t.list, p.list);
    },
    x);
}

void StVector::addprod(const BVec& x, const BVec& y, const BVec& z)
{
  addCombination(x, y, z, 1.0, false);
}

void StVector::addprod(const BVec& x, double a, const BVec& y)
{
  // The result x + a*y replaces the old elements, hence the false: this vector takes the length of
  // x. The two-operand overload without a scalar adds to the old elements and passes true.
  allSameSize(x, y, false);
  withOperands(
    *this,
    [&](Operand& t, const Operand& p, const Operand& q) {
      FastUtils::addsmul(t.ptr, p.ptr, q.ptr, a, n, t.inc, p.inc, q.inc,
                         t.list, p.list, q.list);
    },
    x, y);
}

void StVector::addprod(const BVec& x, const BVec& y, double a)
{
  addprod(x, a, y);
}

void StVector::addprod(const BVec& x, const BVec& y)
{
  // The product is added to what this vector holds, so its length must already match and it is
  // never resized here.
  allSameSize(x, y, true);
  withOperands(
    *this,
    [&](Operand& t, const Operand& p, const Operand& q) {
      FastUtils::addprod(t.ptr, p.ptr, q.ptr, n, 1.0, t.inc, p.inc, q.inc,
                         t.list, p.list, q.list);
    },
    x, y);
}

void StVector::addprod(double a, const BVec& x)
{
  checkEqualLength(x, siteAddScaledLength);
  withOperands(
    *this,
    [&](Operand& t, const Operand& p) {
      FastUtils::addsmul(t.ptr, p.ptr, a, n, t.inc, p.inc, t.list, p.list);
    },
    x);
}

void StVector::addprod(const BVec& x, double a)
{
  addprod(a, x);
}

void StVector::adddiv(const BVec& x, const BVec& y, const BVec& z)
{
  addCombination(x, y, z, 1.0, true);
}

void StVector::adddiv(const BVec& x, double a, const BVec& y)
{
  allSameSize(x, y, false);
  withOperands(
    *this,
    [&](Operand& t, const Operand& p, const Operand& q) {
      FastUtils::addinv(t.ptr, p.ptr, q.ptr, a, n, t.inc, p.inc, q.inc, t.list,
                        p.list, q.list);
    },
    x, y);
}

void StVector::adddiv(const BVec& x, const BVec& y, double a)
{
  // The division becomes one reciprocal and a multiplication per element: y = 6 and a = 4 add 6 *
  // 0.25 = 1.5. The two roundings can differ from y / a in the last bit. With a = 0 the factor is
  // infinite, and an element y = 0 gives NaN.
  const double r = 1.0 / a;
  addprod(x, r, y);
}

void StVector::adddiv(const BVec& x, const BVec& y)
{
  allSameSize(x, y, true);
  withOperands(
    *this,
    [&](Operand& t, const Operand& p, const Operand& q) {
      FastUtils::adddiv(t.ptr, p.ptr, q.ptr, n, 1.0, t.inc, p.inc, q.inc,
                        t.list, p.list, q.list);
    },
    x, y);
}

void StVector::adddiv(double a, const BVec& x)
{
  checkEqualLength(x, CORVASH_SITE(SrcName::StVector));
  withOperands(
    *this,
    [&](Operand& t, const Operand& p) {
      FastUtils::addinv(t.ptr, p.ptr, a, n, t.inc, p.inc, t.list, p.list);
    },
    x);
}

void StVector::adddiv(const BVec& x, double a)
{
  const double r = 1.0 / a;
  // A length mismatch is therefore reported at the site of the scaled addition, not at one of its
  // own.
  addprod(r, x);
}

void StVector::addsprod(const BVec& x, const BVec& y, const BVec& z, double a)
{
  addCombination(x, y, z, a, false);
}

void StVector::addsdiv(const BVec& x, const BVec& y, const BVec& z, double a)
{
  addCombination(x, y, z, a, true);
}

void StVector::add(const BVec& x, const BVec& y)
{
  // Overwrites this vector with the sum and sizes it to x, whereas the one-operand add keeps the
  // old elements and adds to them. The two forms of sub differ in the same way.
  addprod(x, 1.0, y);
}

void StVector::add(const BVec& x)
{
  addprod(1.0, x);
}

void StVector::sub(const BVec& x, const BVec& y)
{
  // Multiplying by -1.0 is exact in floating point, so this rounds no more than a plain
  // subtraction.
  addprod(x, -1.0, y);
}

void StVector::sub(const BVec& x)
{
  addprod(-1.0, x);
}

// ---------------------------------------------------------------------------
// Products, quotients, scalings

void StVector::prod(const BVec& x, const BVec& y)
{
  // This vector may itself be x or y: each element is then read before it is overwritten at the
  // same position.
  allSameSize(x, y, false);
  withOperands(
    *this,
    [&](Operand& t, const Operand& p, const Operand& q) {
      FastUtils::prod(t.ptr, p.ptr, q.ptr, n, t.inc, p.inc, q.inc, t.list,
                      p.list, q.list);
    },
    x, y);
}

void StVector::prod(const BVec& x, double a)
{
  takeLength(x);
  withOperands(
    *this,
    [&](Operand& t, const Operand& p) {
      FastUtils::smul(t.ptr, p.ptr, a, n, t.inc, p.inc, t.list, p.list);
    },
    x);
}

void StVector::prod(double a, const BVec& x)
{
  prod(x, a);
}

void StVector::prod(const BVec& x)
{
  // This vector is the first factor, so it cannot be resized to x; the lengths must agree
  // beforehand.
  checkEqualLength(x, CORVASH_SITE(SrcName::StVector));
  withOperands(
    *this,
    [&](Operand& t, const Operand& p) {
      FastUtils::prod(t.ptr, p.ptr, n, t.inc, p.inc, t.list, p.list);
    },
    x);
}

void StVector::prod(double a)
{
  scaleInPlace(a);
}

// cblas_dscal ignores a negative increment: a reversed view goes to it by
// its lowest address with the positive step, which visits the same
// elements (the order does not matter for scaling).
void StVector::scaleInPlace(double a)
{
  withOperands(*this, [&](Operand& t) {
    // BLAS knows only fixed strides, so an index view goes to the list kernel instead, with t as
    // both source and target.
    if (t.list != nullptr)
      FastUtils::smul(t.ptr, t.ptr, a, n, 0, 0, t.list, t.list);
    else
      cblas_dscal(n, a, t.ptr, t.inc < 0 ? -t.inc : t.inc);
  });
}

void StVector::div(const BVec& x, const BVec& y)
{
  allSameSize(x, y, false);
  withOperands(
    *this,
    [&](Operand& t, const Operand& p, const Operand& q) {
      FastUtils::div(t.ptr, p.ptr, q.ptr, n, t.inc, p.inc, q.inc, t.list,
                     p.list, q.list);
    },
    x, y);
}

void StVector::div(const BVec& x, double a)
{
  // As in adddiv by a scalar, the quotient is formed with the rounded reciprocal and may differ
  // from a true division in the last bit.
  const double r = 1.0 / a;
  prod(x, r);
}

void StVector::div(double a, const BVec& x)
{
  // Here the scalar is the numerator and x holds the divisors, so there is no single reciprocal to
  // take out as in the overload above.
  takeLength(x);
  withOperands(
    *this,
    [&](Operand& t, const Operand& p) {
      FastUtils::inv(t.ptr, p.ptr, a, n, t.inc, p.inc, t.list, p.list);
    },
    x);
}

void StVector::div(const BVec& x)
{
  checkEqualLength(x, CORVASH_SITE(SrcName::StVector));
  withOperands(
    *this,
    [&](Operand& t, const Operand& p) {
      FastUtils::div(t.ptr, p.ptr, n, t.inc, p.inc, t.list, p.list);
    },
    x);
}

void StVector::div(double a)
{
  const double r = 1.0 / a;
  prod(r);
}

void StVector::addscal(const BVec& x, double a)
{
  takeLength(x);
  withOperands(
    *this,
    [&](Operand& t, const Operand& p) {
      FastUtils::addscal(t.ptr, p.ptr, a, n, t.inc, p.inc, t.list, p.list);
    },
    x);
}

void StVector::addscal(double a)
{
  // No length check is needed, as this vector is the only operand.
  withOperands(*this, [&](Operand& t) {
    FastUtils::addscal(t.ptr, a, n, t.inc, t.list);
  });
}

void StVector::cumulSum(const BVec& x)
{
  takeLength(x);
  withOperands(
    *this,
    [&](Operand& t, const Operand& p) {
      FastUtils::cumulSum(t.ptr, p.ptr, n, t.inc, p.inc, t.list, p.list);
    },
    x);
}

void StVector::cumulSum()
{
  // Source and target are one object, which the sharing test reports as the same, so the call is
  // accepted and the running sums replace the elements: 1, 2, 3 becomes 1, 3, 6.
  cumulSum(*this);
}

// ---------------------------------------------------------------------------
// Reductions

double StVector::inner(const BVec& y, const BVec* w) const
{
  checkEqualLength(y, siteInnerLength);
  // A null w means no weights. Given weights must have this vector's length too.
  if (w != nullptr) {
    w->checkTS(CORVASH_HERE(SrcName::StVector));
    if (w->n != n)
      throw DimMismatchException("", CORVASH_HERE(SrcName::StVector));
  }
  const Operand t(*this, false);
  // The test is on object identity: a vector with itself takes the one-operand kernels. A
  // different view of the same elements goes the general way below, where overlap does no harm
  // because nothing is written.
  if (&y == this) {
    if (w == nullptr)
      return FastUtils::inner(t.ptr, n, t.inc, t.list);
    const Operand q(*w, false);
    return FastUtils::mahal(t.ptr, q.ptr, n, t.inc, q.inc, t.list, q.list);
  }
  const Operand p(y, false);
  if (w == nullptr)
    return FastUtils::inner(t.ptr, p.ptr, n, t.inc, p.inc, t.list, p.list);
  const Operand q(*w, false);
  return FastUtils::mahal(t.ptr, p.ptr, q.ptr, n, t.inc, p.inc, q.inc, t.list,
                          p.list, q.list);
}

double StVector::norm1() const
{
  return reduceElems(
    *this, [](double v) { return std::fabs(v); }, std::plus<double>());
}

double StVector::norm2() const
{
  // Passing the vector itself makes inner take its one-operand path.
  return std::sqrt(inner(*this, nullptr));
}

double StVector::normInf() const
{
  // Starting the maximum from 0.0 is right only because the absolute value is taken first, so no
  // term can be negative.
  return reduceElems(
    *this, [](double v) { return std::fabs(v); }, BinFuncMax<double>());
}

double StVector::sum() const
{
  checkTS(CORVASH_HERE(SrcName::StVector));
  const Operand t(*this, false);
  return FastUtils::sum(t.ptr, n, t.inc, t.list);
}

double StVector::logDet() const
{
  // Adding logarithms avoids the overflow or underflow that the plain product of many elements
  // could reach: 2 and 8 give log 16, about 2.77. An element 0 contributes minus infinity and a
  // negative one NaN.
  return reduceElems(
    *this, [](double v) { return std::log(v); }, std::plus<double>());
}

double StVector::stableLogSum() const
{
  checkTS(CORVASH_HERE(SrcName::StVector));
  const Operand t(*this, false);
  return FastUtils::logsumexp(t.ptr, n, t.inc, t.list);
}

double StVector::logsumexp() const
{
  return stableLogSum();
}

double StVector::maxRelDiff(const BVec& v) const
{
  if (v.n != n)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::StVector));
  double result = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = (*this)[i], y = v[i];
    // The difference is taken relative to each side in turn and the larger ratio counts. For x = 2
    // and y = 3 these are 0.5 and 0.33, so r is 0.5. A zero side is left out to avoid dividing by
    // it: x = 0 and y = 3 give 1, and two zeros give 0.
    const double r1 = x != 0.0 ? std::fabs((y - x) / x) : 0.0;
    double r = r1;
    if (y != 0.0) {
      const double r2 = std::fabs((x - y) / y);
      if (r2 > r1)
        r = r2;
    }
    // A NaN ratio fails this comparison and leaves the result as it was. An empty vector returns
    // 0.
    if (r > result)
      result = r;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Fillers

void StVector::zeros()
{
  // Passing the present length keeps the size; the overload with m gives the vector that length.
  fill(n, 0.0);
}

void StVector::zeros(int m)
{
  fill(m, 0.0);
}

void StVector::ones()
{
  fill(n, 1.0);
}

void StVector::ones(int m)
{
  fill(m, 1.0);
}

void StVector::eye(int i)
{
  // The index is checked before anything is written, so a refused call leaves the elements
  // unchanged.
  if (i < 0 || i >= n)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::StVector));
  zeros();
  (*this)[i] = 1.0;
}

void StVector::eye(int i, int m)
{
  // The bound is the new length m, not the present n, because the vector is resized before the 1
  // is set. With m = 0 no index is valid and the call throws.
  if (i < 0 || i >= m)
    throw WrongDimensionException("", CORVASH_HERE(SrcName::StVector));
  zeros(m);
  (*this)[i] = 1.0;
}

// ---------------------------------------------------------------------------
// Container-file records

// The numeric records hold exactly the body of a version 0 "@BaseVector"
// record of doubles (length, then the elements), which the base reads.
void StVector::load(std::ifstream& is, bool nested)
{
  checkTS(CORVASH_HERE(SrcName::StVector));
  // The base load is told that it is nested, as it is further down once the tag has been consumed;
  // no tag is chosen here.
  if (nested) {
    BVec::load(is, true);
    return;
  }
  // The order matters: which comes back as an index into this list, and the branches below test it
  // by number.
  ArrayHandle<std::string> tags(3);
  tags.rep[0] = "@BaseVector";
  tags.rep[1] = "@StVector";
  tags.rep[2] = "StVector";
  int which = -1;
  FileUtils::loadHeaderMulti(is, tags, which, true);
  if (which == 0) {
    BVec::load(is, true);
    return;
  }
  // Only the "@StVector" form has a version number ahead of its length, and only version 0 is
  // accepted. The short circuit matters: reading an integer here for a "StVector" record would
  // consume its length.
  if (which == 1 && FileRecord::loadInt32(is) != 0)
    throw FileFormatException("Unknown FF version number");
  // The numeric records report their own length, without a location.
  const int len = FileRecord::loadInt32(is);
  // Checked before loadElems, so that a damaged record cannot ask for a negative number of
  // elements.
  if (len < 0)
    throw FileFormatException("Negative vector length");
  loadElems(is, len, false);
}
