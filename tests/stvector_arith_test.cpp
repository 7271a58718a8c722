/*
 * Compares the arithmetic of StVector with plain loops over std::vector. Two tables, elemCases and
 * reduceCases, pair a library call with its expected value, and the tests run each table entry
 * over operands that Placed lays out as owners or as views inside a larger parent. For the
 * element-wise members, further rounds pass the target as its own operand, let it cross an
 * operand's memory, or interleave the two in one buffer. Expected values come from copies taken
 * before the call, because the call overwrites the target. The remaining tests work small cases by
 * hand: lengths, fillers, and views gone stale after their parent was resized.
 */
#include "matrix/StVector.h"

#include "support/Range.h"
#include "support/StandardException.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using Elements = std::vector<double>;
using namespace testutil;

const double inf = std::numeric_limits<double>::infinity();
// Random inputs stay below 2 in magnitude, so this value cannot be mistaken for an element.
const double sentinel = 777.0;
// The reciprocal of this value is not exact in binary, so multiplying by 1.0 / a and dividing by a
// may differ in the last bit.
const double a = -1.75;

StVector owner(const Elements& x)
{
  return ownerOf<StVector>(x);
}

// ---------------------------------------------------------------------------
// Operands in every layout

enum class Layout { owner, flat, strided, reversed, reversed2, listed };
// The order matters: tests pick operand layouts by counting on from the target's index, wrapping
// at the end.
const Layout layouts[] = {Layout::owner,    Layout::flat,      Layout::strided,
                          Layout::reversed, Layout::reversed2, Layout::listed};
// Must equal the number of entries in layouts, since it is both the loop bound and the modulus for
// indexing that array.
const int layoutCount = 6;

const char* layoutName(Layout l)
{
  switch (l) {
  case Layout::owner: return "owner";
  case Layout::flat: return "contiguous view";
  case Layout::strided: return "step 3";
  case Layout::reversed: return "step -1";
  case Layout::reversed2: return "step -2";
  case Layout::listed: return "index view";
  }
  return "?";
}

// n elements laid out as the layout says inside a parent whose other
// positions hold a sentinel, so that a stray write shows.
class Placed
{
public:
  // Needs at least one value, because the ranges below are built from n - 1 and inclusive ends.
  Placed(Layout l, const Elements& vals) : layout(l)
  {
    const int n = static_cast<int>(vals.size());
    // An owner is the parent itself and has no surrounding positions, so untouchedOutside holds
    // for it whatever is written.
    if (l == Layout::owner) {
      parent.resize(n);
      for (int i = 0; i < n; ++i)
        pos.push_back(i);
    } else {
      // The parent gets its final length and sentinels before the view is made; resizing it
      // afterwards would leave the view stale.
      parent.fill(parentLength(l, n), sentinel);
      for (int i = 0; i < n; ++i)
        pos.push_back(position(l, n, i));
      view.reassign(parent, range(l, n));
    }
    // Values go in through the vector, while pos was computed separately. If the view addressed
    // other positions than pos lists, a sentinel would be lost and untouchedOutside would report
    // it.
    for (int i = 0; i < n; ++i)
      vec()[i] = vals[static_cast<std::size_t>(i)];
  }
  // The view addresses the parent held in the same object, so a copy would need its view rebuilt
  // on its own parent.
  Placed(const Placed&) = delete;
  Placed& operator=(const Placed&) = delete;

  StVector& vec() { return layout == Layout::owner ? parent : view; }

  // The parent positions outside the vector still hold the sentinel.
  bool untouchedOutside() const
  {
    // Positions listed in pos may hold anything; every other one must still equal the sentinel
    // exactly.
    for (int p = 0; p < parent.n; ++p)
      if (std::find(pos.begin(), pos.end(), p) == pos.end() &&
          parent[p] != sentinel)
        return false;
    return true;
  }

  // Position of element i in the parent.
  static int position(Layout l, int n, int i)
  {
    // Must agree with range(). With n = 6, strided gives 1, 4, ..., 16, reversed gives 6 down to
    // 1, and reversed2 gives 11, 9, ..., 1.
    switch (l) {
    case Layout::owner: return i;
    case Layout::flat: return 2 + i;
    case Layout::strided: return 1 + 3 * i;
    case Layout::reversed: return n - i;
    case Layout::reversed2: return 2 * (n - 1) + 1 - 2 * i;
    case Layout::listed:
      // Uses the odd positions 1 to 2n - 1 in shuffled order, so there is a sentinel on both sides
      // of each element.
      return 2 * shuffled(n)[static_cast<std::size_t>(i)] + 1;
    }
    return 0;
  }

private:
  static int parentLength(Layout l, int n)
  {
    // Leaves at least one spare position at either end. For n = 6 the contiguous view covers 2 to
    // 7 of 10 positions, and step 3 covers 1 to 16 of 18.
    switch (l) {
    case Layout::flat: return n + 4;
    case Layout::strided: return 3 * n;
    case Layout::reversed: return n + 2;
    default: return 2 * n + 1;
    }
  }

  static Range range(Layout l, int n)
  {
    // Range ends are inclusive. With n = 6, Range(11, 1, -2) names the six positions 11, 9, 7, 5,
    // 3, 1, the same as position() gives for reversed2.
    switch (l) {
    case Layout::flat: return Range(2, n + 1, 1);
    case Layout::strided: return Range(1, 1 + 3 * (n - 1), 3);
    case Layout::reversed: return Range(n, 1, -1);
    case Layout::reversed2: return Range(2 * n - 1, 1, -2);
    default: {
      std::vector<int> p;
      for (int i = 0; i < n; ++i)
        p.push_back(position(l, n, i));
      return listRange(p);
    }
    }
  }

  static std::vector<int> shuffled(int n)
  {
    std::vector<int> p(static_cast<std::size_t>(n));
    std::iota(p.begin(), p.end(), 0);
    // Seeded by n alone, so that each call yields the same permutation. position() rebuilds it for
    // every element, and a differing shuffle could name one position twice.
    std::mt19937 gen(static_cast<unsigned>(n));
    std::shuffle(p.begin(), p.end(), gen);
    return p;
  }

  Layout layout;
  // Declared before the view, so that the view is destroyed first, while the elements it addresses
  // still exist.
  StVector parent;
  StVector view;
  // Parent position of each element, in element order.
  std::vector<int> pos;
};

// Values away from 0, of both signs.
Elements randomValues(int n, unsigned seed)
{
  // A fixed seed makes the values repeatable, so a test can compute expectations and operands from
  // the same numbers. Magnitudes from 0.5 to 2 keep quotients bounded when a value serves as
  // divisor.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> mag(0.5, 2.0);
  std::bernoulli_distribution negative(0.4);
  Elements v;
  // The sign is drawn before the magnitude; the conditional operator fixes that order, which keeps
  // the sequence the same for a seed.
  for (int i = 0; i < n; ++i)
    v.push_back(negative(gen) ? -mag(gen) : mag(gen));
  return v;
}

// ---------------------------------------------------------------------------
// Element-wise members against plain loops

struct Inputs
{
  // The values before the call, t being the target's. All four need the same length, because ELEM
  // reads each of them at i even where the formula uses fewer.
  Elements t, x, y, z;
};

struct ElemCase
{
  // Shown in failure traces and turned into the test name.
  const char* name;
  // The aliasing tests put the target in each role below this count. A count too high would alias
  // an operand that the call ignores, and the expected refusal would not come.
  int operands; // x, y, z in this order
  std::function<void(StVector& t, const StVector& x, const StVector& y,
                     const StVector& z)>
    apply;
  // Expected element i from the values before the call.
  std::function<double(const Inputs& in, std::size_t i)> expect;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ElemCase& c)
{
  return os << c.name;
}

// Binds t, x, y and z to element i of the inputs, so that an entry can state its formula directly.
// The casts to void silence warnings for names a formula leaves out; a is not bound here and means
// the constant above.
#define ELEM(expr)                                                            \
  [](const Inputs& in, std::size_t i) -> double {                             \
    const double t = in.t[i], x = in.x[i], y = in.y[i], z = in.z[i];          \
    (void)t;                                                                  \
    (void)x;                                                                  \
    (void)y;                                                                  \
    (void)z;                                                                  \
    return expr;                                                              \
  }

// Forms dividing by the scalar are expected as a product with 1.0 / a, forms dividing by a vector
// as a true quotient. Entries with fewer operands ignore the trailing parameters, which the tests
// pass all the same.
const ElemCase elemCases[] = {
  {"addprod(x,y,z)", 3,
   [](StVector& t, const StVector& x, const StVector& y, const StVector& z) {
     t.addprod(x, y, z);
   },
   ELEM(x + y * z)},
  {"addprod(x,a,y)", 2,
   [](StVector& t, const StVector& x, const StVector& y, const StVector&) {
     t.addprod(x, a, y);
   },
   ELEM(x + a * y)},
  {"addprod(x,y,a)", 2,
   [](StVector& t, const StVector& x, const StVector& y, const StVector&) {
     t.addprod(x, y, a);
   },
   ELEM(x + a * y)},
  {"addprod(x,y)", 2,
   [](StVector& t, const StVector& x, const StVector& y, const StVector&) {
     // With two vectors and no scalar the target is itself the addend, so its old values enter the
     // result.
     t.addprod(x, y);
   },
   ELEM(t + x * y)},
  {"addprod(a,x)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.addprod(a, x);
   },
   ELEM(t + a * x)},
  {"addprod(x,a)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.addprod(x, a);
   },
   ELEM(t + a * x)},
  {"adddiv(x,y,z)", 3,
   [](StVector& t, const StVector& x, const StVector& y, const StVector& z) {
     t.adddiv(x, y, z);
   },
   ELEM(x + y / z)},
  {"adddiv(x,a,y)", 2,
   [](StVector& t, const StVector& x, const StVector& y, const StVector&) {
     // The scalar in the middle is the dividend, and y holds the divisors.
     t.adddiv(x, a, y);
   },
   ELEM(x + a / y)},
  {"adddiv(x,y,a)", 2,
   [](StVector& t, const StVector& x, const StVector& y, const StVector&) {
     // The scalar in last place is the divisor, so this differs from the form above and is not
     // just a reordering of it, as it is for addprod.
     t.adddiv(x, y, a);
   },
   ELEM(x + (1.0 / a) * y)},
  {"adddiv(x,y)", 2,
   [](StVector& t, const StVector& x, const StVector& y, const StVector&) {
     t.adddiv(x, y);
   },
   ELEM(t + x / y)},
  {"adddiv(a,x)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     // Scalar first means a / x is added to the target; with the arguments swapped, as in the next
     // entry, x is divided by the scalar.
     t.adddiv(a, x);
   },
   ELEM(t + a / x)},
  {"adddiv(x,a)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.adddiv(x, a);
   },
   ELEM(t + (1.0 / a) * x)},
  {"prod(x,y)", 2,
   [](StVector& t, const StVector& x, const StVector& y, const StVector&) {
     t.prod(x, y);
   },
   ELEM(x* y)},
  {"prod(x,a)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.prod(x, a);
   },
   ELEM(a* x)},
  {"prod(a,x)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.prod(a, x);
   },
   ELEM(a* x)},
  {"prod(x)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.prod(x);
   },
   ELEM(t* x)},
  {"prod(a)", 0,
   [](StVector& t, const StVector&, const StVector&, const StVector&) {
     t.prod(a);
   },
   ELEM(a* t)},
  {"div(x,y)", 2,
   [](StVector& t, const StVector& x, const StVector& y, const StVector&) {
     t.div(x, y);
   },
   ELEM(x / y)},
  {"div(x,a)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.div(x, a);
   },
   ELEM(x*(1.0 / a))},
  {"div(a,x)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.div(a, x);
   },
   ELEM(a / x)},
  {"div(x)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.div(x);
   },
   ELEM(t / x)},
  {"div(a)", 0,
   [](StVector& t, const StVector&, const StVector&, const StVector&) {
     t.div(a);
   },
   ELEM(t*(1.0 / a))},
  {"addsprod(x,y,z,a)", 3,
   [](StVector& t, const StVector& x, const StVector& y, const StVector& z) {
     // The scalar comes last in the call but multiplies the product of y and z; x is added
     // unscaled.
     t.addsprod(x, y, z, a);
   },
   ELEM(x + a * (y * z))},
  {"addsdiv(x,y,z,a)", 3,
   [](StVector& t, const StVector& x, const StVector& y, const StVector& z) {
     t.addsdiv(x, y, z, a);
   },
   ELEM(x + a * (y / z))},
  {"addscal(x,a)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.addscal(x, a);
   },
   ELEM(x + a)},
  {"addscal(a)", 0,
   [](StVector& t, const StVector&, const StVector&, const StVector&) {
     t.addscal(a);
   },
   ELEM(t + a)},
  {"add(x,y)", 2,
   [](StVector& t, const StVector& x, const StVector& y, const StVector&) {
     t.add(x, y);
   },
   ELEM(x + y)},
  {"add(x)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.add(x);
   },
   ELEM(t + x)},
  {"sub(x,y)", 2,
   [](StVector& t, const StVector& x, const StVector& y, const StVector&) {
     t.sub(x, y);
   },
   ELEM(x - y)},
  {"sub(x)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.sub(x);
   },
   ELEM(t - x)},
  {"cumulSum(x)", 1,
   [](StVector& t, const StVector& x, const StVector&, const StVector&) {
     t.cumulSum(x);
   },
   [](const Inputs& in, std::size_t i) {
     // Sums the prefix afresh for each element, so that one element's expectation does not rest on
     // another's: 1, 2, 4 gives 1, 3, 7.
     double s = 0.0;
     for (std::size_t j = 0; j <= i; ++j)
       s += in.x[j];
     return s;
   }},
  {"cumulSum()", 0,
   [](StVector& t, const StVector&, const StVector&, const StVector&) {
     t.cumulSum();
   },
   [](const Inputs& in, std::size_t i) {
     // Reads the saved values, since the running sum replaces the target's elements as it goes.
     double s = 0.0;
     for (std::size_t j = 0; j <= i; ++j)
       s += in.t[j];
     return s;
   }},
};

#undef ELEM

// Takes the inputs and not the vectors, so it gives the same answer before and after the call,
// even when the target was an operand.
Elements expected(const ElemCase& c, const Inputs& in)
{
  Elements out;
  for (std::size_t i = 0; i < in.t.size(); ++i)
    out.push_back(c.expect(in, i));
  return out;
}

// The terms are of order 1; the members may round differently from the
// loop (BLAS may fuse a*x + y, a scaled product may group its factors
// otherwise), which shows most after cancellation.
void expectElements(const Elements& want, const BaseVector<double>& got)
{
  // Leaves this helper on a length mismatch, before the loop could index beyond the end of want;
  // the calling test goes on.
  ASSERT_EQ(static_cast<int>(want.size()), got.n);
  for (int i = 0; i < got.n; ++i) {
    const double w = want[static_cast<std::size_t>(i)];
    // The bound is absolute up to magnitude 1 and relative above it: 1e-14 for a result of 0.001,
    // 4e-14 for a result of 4.
    EXPECT_NEAR(w, got[i], 1e-14 * std::max(1.0, std::fabs(w)))
      << "element " << i;
  }
}

// Holds no state of its own; every test of this suite runs once for each entry of elemCases.
class ElementWise : public testing::TestWithParam<ElemCase>
{};

// Target and operands in every layout, each operand in the target's layout
// and, in a second round, in the layouts following it, so that differently
// addressed operands meet.
TEST_P(ElementWise, MatchesLoopInEveryLayout)
{
  const ElemCase& c = GetParam();
  // At length 1 the first and last position coincide, so the step of a range has no effect.
  for (int n : {1, 6, 19}) {
    for (int k = 0; k < layoutCount; ++k) {
      for (int shift : {0, 1}) {
        Layout lt = layouts[k];
        Layout lo[3];
        // Shift 0 gives all operands the target's layout. Shift 1 moves each one further along:
        // for a step -2 target (k = 4) they are the index view, the owner and the contiguous view.
        for (int r = 0; r < 3; ++r)
          lo[r] = layouts[(k + shift * (r + 1)) % layoutCount];
        SCOPED_TRACE(std::string("n=") + std::to_string(n) + " target " +
                     layoutName(lt) + ", operands " + layoutName(lo[0]) +
                     ", " + layoutName(lo[1]) + ", " + layoutName(lo[2]));
        // A different seed for each vector, so that mixed-up operands show as wrong values.
        Inputs in{randomValues(n, 1), randomValues(n, 2), randomValues(n, 3),
                  randomValues(n, 4)};
        // Each vector sits in a parent of its own, so nothing overlaps here.
        Placed t(lt, in.t), x(lo[0], in.x), y(lo[1], in.y), z(lo[2], in.z);
        c.apply(t.vec(), x.vec(), y.vec(), z.vec());
        expectElements(expected(c, in), t.vec());
        EXPECT_TRUE(t.untouchedOutside());
        // Operands are compared exactly, without the tolerance granted to the target, because they
        // must not be written at all.
        EXPECT_EQ(elems(x.vec()), in.x);
        EXPECT_EQ(elems(y.vec()), in.y);
        EXPECT_EQ(elems(z.vec()), in.z);
        EXPECT_TRUE(x.untouchedOutside() && y.untouchedOutside() &&
                    z.untouchedOutside());
      }
    }
  }
}

// The target passed as one of its own operands: the result is computed
// from the values before the call, whichever operand it is, as the same
// object or as another view addressing the same elements.
TEST_P(ElementWise, TargetAsOperandGivesTheValueFromBefore)
{
  const ElemCase& c = GetParam();
  const int n = 7;
  for (Layout l : layouts) {
    // Entries without vector operands, such as prod(a), do nothing in this loop and pass.
    for (int role = 0; role < c.operands; ++role) {
      for (bool twin : {false, true}) {
        SCOPED_TRACE(std::string(layoutName(l)) + ", target is operand " +
                     std::to_string(role) + (twin ? " (twin view)" : ""));
        Inputs in{randomValues(n, 11), randomValues(n, 12),
                  randomValues(n, 13), randomValues(n, 14)};
        // The role's input is replaced by the target's values, so that the usual formula describes
        // the aliased call: addprod(x,y,z) with role 1 expects x + t * z.
        Elements* roleVals[] = {&in.x, &in.y, &in.z};
        *roleVals[role] = in.t;
        Placed t(l, in.t);
        // The twin is a separate object over the same elements in the same order. For a placed
        // view it is built as a view of that view, which must resolve to the same addresses.
        StVector other;
        if (l == Layout::owner)
          other.reassign(t.vec(), RangeFull::defR);
        else
          other.reassign(t.vec(), Range(0, n - 1, 1));
        // The other operands keep parents of their own, so the chosen role is the sole overlap
        // with the target.
        Placed x(Layout::strided, in.x), y(Layout::listed, in.y),
          z(Layout::reversed, in.z);
        const StVector* ops[] = {&x.vec(), &y.vec(), &z.vec()};
        ops[role] = twin ? &other : &t.vec();
        c.apply(t.vec(), *ops[0], *ops[1], *ops[2]);
        expectElements(expected(c, in), t.vec());
        EXPECT_TRUE(t.untouchedOutside());
      }
    }
  }
}

// A view of an operand's memory in another order would read elements that
// it has already overwritten: refused before anything is written.
TEST_P(ElementWise, TargetCrossingAnOperandIsRefusedUntouched)
{
  // Each overlap is built in one shared buffer, with the remaining operands in separate owners.
  const ElemCase& c = GetParam();
  const int n = 6;
  const char* kinds[] = {"reversed", "shifted", "permuted index"};
  for (int role = 0; role < c.operands; ++role) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(kinds[kind]) + " view of operand " +
                   std::to_string(role));
      // Two windows shifted by one within n elements hold n - 1 each. The free operands take this
      // length too, so the refusal cannot come from a length mismatch.
      const int len = kind == 1 ? n - 1 : n;
      StVector shared = owner(randomValues(n, 21));
      const Elements before = elems(shared);
      StVector target, operand;
      if (kind == 0) {
        // Target element 0 lies on operand element 5, so writing it would spoil a value needed at
        // the end of the loop.
        target.reassign(shared, Range(n - 1, 0, -1));
        operand.reassign(shared, RangeFull::defR);
      } else if (kind == 1) {
        // Target element i lies at position i and operand element i at i + 1. A loop going upwards
        // would read each value before losing it, yet the refusal is expected here too.
        target.reassign(shared, Range(0, n - 2, 1));
        operand.reassign(shared, Range(1, n - 1, 1));
      } else {
        // Just the last two positions are swapped. Length and first four addresses agree with the
        // operand, so the difference shows only when the addresses are compared to the end.
        target.reassign(shared, listRange({0, 1, 2, 3, 5, 4}));
        operand.reassign(shared, Range(0, n - 1, 1));
      }
      StVector p = owner(randomValues(len, 22)),
               q = owner(randomValues(len, 23)),
               r = owner(randomValues(len, 24));
      const StVector* ops[] = {&p, &q, &r};
      ops[role] = &operand;
      EXPECT_THROW(c.apply(target, *ops[0], *ops[1], *ops[2]),
                   EqualArgsException);
      // The whole buffer is compared, which covers the elements of both the target and the
      // operand.
      EXPECT_EQ(elems(shared), before);
    }
  }
}

// Interleaved views of one buffer share no element: no false alarm.
TEST_P(ElementWise, InterleavedViewsOfOneBufferWork)
{
  const ElemCase& c = GetParam();
  const int n = 5;
  for (int role = 0; role < c.operands; ++role) {
    SCOPED_TRACE("odd positions as operand " + std::to_string(role));
    Inputs in{randomValues(n, 31), randomValues(n, 32), randomValues(n, 33),
              randomValues(n, 34)};
    // With n = 5 the target takes positions 0 to 8 and the operand 1 to 9. Their address spans
    // overlap although no element is shared, so comparing spans alone would refuse a valid call.
    StVector shared(2 * n);
    StVector evens, odds;
    evens.reassign(shared, Range(0, 2 * n - 2, 2));
    odds.reassign(shared, Range(1, 2 * n - 1, 2));
    // The odd positions receive the values of the role they stand in for, which keeps the
    // expectation valid.
    const Elements& oddVals = role == 0 ? in.x : role == 1 ? in.y : in.z;
    for (int i = 0; i < n; ++i) {
      evens[i] = in.t[static_cast<std::size_t>(i)];
      odds[i] = oddVals[static_cast<std::size_t>(i)];
    }
    StVector x = owner(in.x), y = owner(in.y), z = owner(in.z);
    const StVector* ops[] = {&x, &y, &z};
    ops[role] = &odds;
    c.apply(evens, *ops[0], *ops[1], *ops[2]);
    expectElements(expected(c, in), evens);
  }
}

INSTANTIATE_TEST_SUITE_P(
  StVectorArith, ElementWise, testing::ValuesIn(elemCases),
  [](const testing::TestParamInfo<ElemCase>& info) {
    // Test names may hold only letters, digits and underscores, so other characters are replaced:
    // addprod(x,y,z) becomes addprod_x_y_z__0. The index keeps names apart that would otherwise
    // coincide. The cast is needed because isalnum is undefined for negative char values.
    std::string s;
    for (const char* p = info.param.name; *p != '\0'; ++p)
      s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s + "_" + std::to_string(info.index);
  });

// ---------------------------------------------------------------------------
// Reductions against plain loops

struct ReduceCase
{
  const char* name;
  // The test passes w as the absolute values of t, for use as weights or where logarithms need
  // positive elements.
  std::function<double(const StVector& t, const StVector& y,
                       const StVector& w)>
    apply;
  std::function<double(const Elements& t, const Elements& y,
                       const Elements& w)>
    expect;
};

// Only the length of v is used; the terms come from f. An empty v gives 0.
double loopSum(const Elements& v, const std::function<double(std::size_t)>& f)
{
  double s = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i)
    s += f(i);
  return s;
}

const ReduceCase reduceCases[] = {
  {"inner(y)",
   [](const StVector& t, const StVector& y, const StVector&) {
     return t.inner(y);
   },
   [](const Elements& t, const Elements& y, const Elements&) {
     return loopSum(t, [&](std::size_t i) { return t[i] * y[i]; });
   }},
  {"inner(t)",
   [](const StVector& t, const StVector&, const StVector&) {
     // The vector is its own operand here, so both factors are read from the same elements.
     return t.inner(t);
   },
   [](const Elements& t, const Elements&, const Elements&) {
     return loopSum(t, [&](std::size_t i) { return t[i] * t[i]; });
   }},
  {"inner(y,w)",
   [](const StVector& t, const StVector& y, const StVector& w) {
     // The weights go in by pointer; leaving the argument out gives the unweighted product.
     return t.inner(y, &w);
   },
   [](const Elements& t, const Elements& y, const Elements& w) {
     return loopSum(t, [&](std::size_t i) { return t[i] * y[i] * w[i]; });
   }},
  {"inner(t,w)",
   [](const StVector& t, const StVector&, const StVector& w) {
     return t.inner(t, &w);
   },
   [](const Elements& t, const Elements&, const Elements& w) {
     return loopSum(t, [&](std::size_t i) { return t[i] * t[i] * w[i]; });
   }},
  {"norm1",
   [](const StVector& t, const StVector&, const StVector&) {
     return t.norm1();
   },
   [](const Elements& t, const Elements&, const Elements&) {
     return loopSum(t, [&](std::size_t i) { return std::fabs(t[i]); });
   }},
  {"norm2",
   [](const StVector& t, const StVector&, const StVector&) {
     return t.norm2();
   },
   [](const Elements& t, const Elements&, const Elements&) {
     return std::sqrt(loopSum(t, [&](std::size_t i) { return t[i] * t[i]; }));
   }},
  {"normInf",
   [](const StVector& t, const StVector&, const StVector&) {
     return t.normInf();
   },
   [](const Elements& t, const Elements&, const Elements&) {
     double m = 0.0;
     for (double v : t)
       m = std::max(m, std::fabs(v));
     return m;
   }},
  {"sum",
   [](const StVector& t, const StVector&, const StVector&) { return t.sum(); },
   [](const Elements& t, const Elements&, const Elements&) {
     return loopSum(t, [&](std::size_t i) { return t[i]; });
   }},
  {"logDet of |t|",
   [](const StVector&, const StVector&, const StVector& w) {
     // Called on w, because t has negative elements, whose logarithm is NaN.
     return w.logDet();
   },
   [](const Elements&, const Elements&, const Elements& w) {
     return loopSum(w, [&](std::size_t i) { return std::log(w[i]); });
   }},
  {"stableLogSum",
   [](const StVector& t, const StVector&, const StVector&) {
     return t.stableLogSum();
   },
   [](const Elements& t, const Elements&, const Elements&) {
     // The direct formula is good enough as a reference here: elements stay within 2 of zero, so
     // no exponential overflows.
     return std::log(
       loopSum(t, [&](std::size_t i) { return std::exp(t[i]); }));
   }},
  {"logsumexp",
   [](const StVector& t, const StVector&, const StVector&) {
     return t.logsumexp();
   },
   [](const Elements& t, const Elements&, const Elements&) {
     return std::log(
       loopSum(t, [&](std::size_t i) { return std::exp(t[i]); }));
   }},
};

TEST(StVectorReductions, MatchLoopInEveryLayout)
{
  for (const ReduceCase& c : reduceCases) {
    for (int n : {1, 6, 19}) {
      for (int k = 0; k < layoutCount; ++k) {
        SCOPED_TRACE(std::string(c.name) + ", n=" + std::to_string(n) + ", " +
                     layoutName(layouts[k]));
        // The weights start as a copy of t and become its absolute values, hence at least 0.5.
        Elements t = randomValues(n, 41), y = randomValues(n, 42), w(t);
        for (double& v : w)
          v = std::fabs(v);
        // Three neighbouring layouts, wrapping at the end, so a reduction over several vectors
        // meets differently addressed ones.
        Placed pt(layouts[k], t), py(layouts[(k + 1) % layoutCount], y),
          pw(layouts[(k + 2) % layoutCount], w);
        const double want = c.expect(t, y, w);
        // Wider than the bound for single elements, since a sum of up to 19 terms gathers more
        // rounding.
        EXPECT_NEAR(c.apply(pt.vec(), py.vec(), pw.vec()), want,
                    1e-13 * std::max(1.0, std::fabs(want)));
      }
    }
  }
}

// By convention the log-sum of no elements is 0 here, although the logarithm of an empty sum would
// be minus infinity; elements that are all minus infinity do give that, as the next test shows.
TEST(StVectorReductions, EmptyVectorGivesZero)
{
  StVector e;
  EXPECT_EQ(e.norm1(), 0.0);
  EXPECT_EQ(e.norm2(), 0.0);
  EXPECT_EQ(e.normInf(), 0.0);
  EXPECT_EQ(e.sum(), 0.0);
  EXPECT_EQ(e.logDet(), 0.0);
  EXPECT_EQ(e.stableLogSum(), 0.0);
  EXPECT_EQ(e.inner(e), 0.0);
}

TEST(StVectorReductions, LogSumExpIsStable)
{
  // exp(1000) overflows a double, so the direct formula would give infinity. Taking out the
  // largest element first leaves 1000 + log(1 + 1).
  EXPECT_DOUBLE_EQ(owner({1000.0, 1000.0}).stableLogSum(),
                   1000.0 + std::log(2.0));
  EXPECT_DOUBLE_EQ(owner({0.0, 0.0}).logsumexp(), std::log(2.0));
  // No term at all is log 0, not NaN.
  EXPECT_EQ(owner({-inf, -inf}).stableLogSum(), -inf);
}

TEST(StVectorReductions, WeightOfOnesChangesNothing)
{
  StVector t = owner({1.5, -2.0, 0.25}), ones(3);
  ones.ones();
  EXPECT_DOUBLE_EQ(t.inner(t, &ones), t.inner(t));
  EXPECT_DOUBLE_EQ(t.inner(t), 1.5 * 1.5 + 4.0 + 0.0625);
}

TEST(StVectorReductions, InnerChecksBothLengths)
{
  StVector t(3), y(2), w(2), w3(3);
  // Only a part of the message is compared, the location that it carries; the rest of the wording
  // is free to change.
  EXPECT_NE(failureText<DimMismatchException>([&] {
              t.inner(y);
            }).find("quarn/matrix/StVector (line 691)"),
            std::string::npos);
  // A short weight vector would be read beyond its end.
  EXPECT_THROW(t.inner(t, &w), DimMismatchException);
  // Three weights fit the three elements, which shows that the refusal above was about length and
  // not about passing weights.
  EXPECT_NO_THROW(t.inner(t, &w3));
}

// ---------------------------------------------------------------------------
// Sizes

TEST(StVectorSizes, SizedTargetTakesTheOperandsLength)
{
  // The target starts empty and takes length 2: 1 + 2 * 3 = 7 and 2 + 2 * 4 = 10.
  StVector t, x = owner({1.0, 2.0}), y = owner({3.0, 4.0});
  t.addprod(x, 2.0, y);
  EXPECT_EQ(elems(t), (Elements{7.0, 10.0}));
}

TEST(StVectorSizes, TargetsTakingXsLength)
{
  // All four targets start empty. These forms do not read the target, so they are free to size it
  // from x.
  StVector x = owner({1.0, 2.0, 4.0});
  StVector p, d, s, c;
  p.prod(x, 2.0);
  d.div(1.0, x);
  s.addscal(x, 1.0);
  c.cumulSum(x);
  EXPECT_EQ(elems(p), (Elements{2.0, 4.0, 8.0}));
  EXPECT_EQ(elems(d), (Elements{1.0, 0.5, 0.25}));
  EXPECT_EQ(elems(s), (Elements{2.0, 3.0, 5.0}));
  EXPECT_EQ(elems(c), (Elements{1.0, 3.0, 7.0}));
}

TEST(StVectorSizes, ViewOfAnotherLengthIsNotResized)
{
  StVector parent = owner({1.0, 2.0, 3.0, 4.0}), view;
  view.reassign(parent, Range(0, 2, 1));
  StVector x = owner({5.0, 6.0});
  // An owner would be resized to 2 here. A view cannot be, and the error is the one about views,
  // not the one about unequal lengths.
  EXPECT_THROW(view.prod(x, 2.0), MaskObjectException);
  EXPECT_THROW(view.addprod(x, 1.0, x), MaskObjectException);
  EXPECT_THROW(view.zeros(2), MaskObjectException);
  EXPECT_EQ(elems(parent), (Elements{1.0, 2.0, 3.0, 4.0}));
}

TEST(StVectorSizes, LengthMismatchesAreRefusedUntouched)
{
  // Forms that also read the target need its length to match, because resizing would discard the
  // values they add to or scale.
  StVector t3 = owner({1.0, 2.0, 3.0}), t2 = owner({1.0, 2.0});
  StVector x2(2), y2(2), y3(3);
  EXPECT_NE(failureText<DimMismatchException>([&] {
              t3.addprod(2.0, x2);
            }).find("quarn/matrix/StVector (line 525)"),
            std::string::npos);
  EXPECT_THROW(t2.addprod(x2, y3), DimMismatchException);
  EXPECT_THROW(t3.addprod(x2, y2), DimMismatchException);
  EXPECT_THROW(t3.prod(x2), DimMismatchException);
  EXPECT_THROW(t3.div(x2), DimMismatchException);
  EXPECT_THROW(t3.adddiv(1.0, x2), DimMismatchException);
  EXPECT_THROW(t3.adddiv(x2, y2), DimMismatchException);
  // Here the operands disagree with each other. That must be found before the target is given a
  // new length, as the check below expects t3 still to hold its three elements.
  EXPECT_NE(failureText<DimMismatchException>([&] {
              t3.prod(x2, y3);
            }).find("quarn/matrix/StVector (line 532)"),
            std::string::npos);
  EXPECT_THROW(t3.addprod(x2, y2, y3), DimMismatchException);
  EXPECT_EQ(elems(t3), (Elements{1.0, 2.0, 3.0}));
  EXPECT_EQ(elems(t2), (Elements{1.0, 2.0}));
}

// ---------------------------------------------------------------------------
// Single cases

TEST(StVectorArith, QuotientForms)
{
  // The scalar's place decides its part: first 1 + 4 / 2 = 3, then 1 + 2 / 4 = 1.5.
  StVector x = owner({1.0}), y = owner({2.0}), t;
  t.adddiv(x, 4.0, y);
  EXPECT_EQ(elems(t), Elements{3.0});
  t.adddiv(x, y, 4.0);
  EXPECT_EQ(elems(t), Elements{1.5});
}

TEST(StVectorArith, ScaledProductIntoItselfOrAnotherTarget)
{
  StVector x = owner({1.0, -2.0, 3.0}), y = owner({0.5, 4.0, -1.0}),
           z = owner({2.0, 0.25, 3.0}), t;
  // Computed into t first, because the second call overwrites x. The values are exact in binary,
  // so both results can be compared without a tolerance; the first element is 1 + 0.5 * (0.5 * 2)
  // = 1.5.
  t.addsprod(x, y, z, 0.5);
  x.addsprod(x, y, z, 0.5);
  EXPECT_EQ(elems(t), elems(x));
  EXPECT_EQ(elems(x), (Elements{1.5, -1.5, 1.5}));
}

TEST(StVectorArith, ScalingAReversedViewScalesExactlyItsElements)
{
  StVector parent = owner({1.0, 2.0, 3.0, 4.0, 5.0, 6.0}), rev;
  rev.reassign(parent, Range(4, 0, -2)); // elements 5, 3, 1
  // The even-valued neighbours 2, 4 and 6 lie between the scaled elements and must stay as they
  // are.
  rev.prod(2.0);
  EXPECT_EQ(elems(parent), (Elements{2.0, 2.0, 6.0, 4.0, 10.0, 6.0}));
  rev.div(4.0);
  EXPECT_EQ(elems(parent), (Elements{0.5, 2.0, 1.5, 4.0, 2.5, 6.0}));
  EXPECT_EQ(elems(rev), (Elements{2.5, 1.5, 0.5}));
}

TEST(StVectorArith, IndexViewChangesOnlyItsElements)
{
  StVector parent = owner({1.0, 2.0, 3.0, 4.0}), idx;
  idx.reassign(parent, listRange({3, 0}));
  // Position 3 goes 4, 40, 41 and position 0 goes 1, 10, 11; positions 1 and 2 are not listed.
  idx.prod(10.0);
  idx.addscal(1.0);
  EXPECT_EQ(elems(parent), (Elements{11.0, 2.0, 3.0, 41.0}));
}

TEST(StVectorArith, ReversedViewPairsElementsInViewOrder)
{
  StVector parent = owner({0.0, 1.0, 2.0, 3.0, 4.0}), rev;
  rev.reassign(parent, Range(4, 2, -1)); // elements 4, 3, 2
  // The view's first element is the parent's last, so 4 + 100 = 104 lands at position 4. Pairing
  // in memory order would put 102 at position 2 instead.
  rev.addprod(1.0, owner({100.0, 200.0, 300.0}));
  EXPECT_EQ(elems(parent), (Elements{0.0, 1.0, 302.0, 203.0, 104.0}));
}

TEST(StVectorArith, CopyFirstFormWithIndexedOperand)
{
  StVector zParent = owner({2.0, 3.0, 5.0}), z;
  z.reassign(zParent, listRange({2, 0})); // (5, 2)
  StVector t, x = owner({1.0, 1.0}), y = owner({10.0, 100.0});
  // The index view supplies 5 and then 2, giving 1 + 10 * 5 = 51 and 1 + 100 * 2 = 201.
  t.addprod(x, y, z);
  EXPECT_EQ(elems(t), (Elements{51.0, 201.0}));
}

// A target sharing only some of x's elements cannot be given x first
// without losing the rest: refused rather than computed wrong.
TEST(StVectorArith, TargetPartlyXIsRefused)
{
  // Both views begin at position 0 and part at the second element, 3 against 2, so equal first
  // addresses do not make them the same vector.
  StVector shared = owner({1.0, 2.0, 3.0, 4.0}), t, x;
  t.reassign(shared, listRange({0, 3}));
  x.reassign(shared, listRange({0, 2}));
  StVector y = owner({1.0, 1.0}), z = owner({1.0, 1.0});
  EXPECT_THROW(t.addprod(x, y, z), EqualArgsException);
  EXPECT_EQ(elems(shared), (Elements{1.0, 2.0, 3.0, 4.0}));
}

// Told apart by the addresses of its elements, not by its layout.
TEST(StVectorArith, IndexViewOverTheOperandsElementsCountsAsTheOperand)
{
  StVector shared = owner({1.0, 2.0, 3.0}), t;
  t.reassign(shared, listRange({0, 1, 2}));
  StVector y = owner({2.0, 3.0, 4.0});
  // Each element is read as x and then replaced: 1 + 4, 2 + 9, 3 + 16. The list is in ascending
  // order; a permuted one is refused in the crossing test above.
  t.addprod(shared, y, y);
  EXPECT_EQ(elems(shared), (Elements{5.0, 11.0, 19.0}));
}

TEST(StVectorArith, ZeroDivisorGivesIeeeValues)
{
  StVector t = owner({1.0, 2.0});
  // The division follows IEEE rules, so 1 / 0 gives infinity without an exception.
  t.div(owner({0.0, 2.0}));
  EXPECT_EQ(t[0], inf);
  EXPECT_EQ(t[1], 1.0);
}

// ---------------------------------------------------------------------------
// Fillers

TEST(StVectorFillers, ZerosOnesAndUnitVectors)
{
  // The steps build on one another: a filler with a length resizes the owner, and one without
  // keeps the current length, so eye(2) relies on the 3 set by eye(1, 3).
  StVector v(3);
  v.ones();
  EXPECT_EQ(elems(v), (Elements{1.0, 1.0, 1.0}));
  v.zeros(2);
  EXPECT_EQ(elems(v), (Elements{0.0, 0.0}));
  v.ones(4);
  EXPECT_EQ(elems(v), (Elements{1.0, 1.0, 1.0, 1.0}));
  v.eye(1, 3);
  EXPECT_EQ(elems(v), (Elements{0.0, 1.0, 0.0}));
  v.eye(2);
  EXPECT_EQ(elems(v), (Elements{0.0, 0.0, 1.0}));
  v.zeros();
  EXPECT_EQ(elems(v), (Elements{0.0, 0.0, 0.0}));
}

TEST(StVectorFillers, OutOfRangeUnitIndexIsRefusedUntouched)
{
  StVector v = owner({5.0, 6.0});
  EXPECT_THROW(v.eye(2), WrongDimensionException);
  EXPECT_THROW(v.eye(-1), WrongDimensionException);
  // The index is checked against the requested length, and the vector must still have its two old
  // elements after the refusal.
  EXPECT_THROW(v.eye(3, 3), WrongDimensionException);
  EXPECT_THROW(v.zeros(-1), WrongDimensionException);
  EXPECT_EQ(elems(v), (Elements{5.0, 6.0}));
}

TEST(StVectorFillers, FillerOnStridedViewWritesOnlyItsElements)
{
  StVector parent = owner({1.0, 2.0, 3.0, 4.0, 5.0}), view;
  view.reassign(parent, Range(4, 0, -2));
  // View element 0 is parent position 4, so the 1 lands at the end and positions 2 and 0 become 0.
  view.eye(0);
  EXPECT_EQ(elems(parent), (Elements{0.0, 2.0, 0.0, 4.0, 1.0}));
}

// ---------------------------------------------------------------------------
// Stale views

TEST(StVectorStaleViews, EveryMemberRefusesAStaleView)
{
  StVector parent = owner({1.0, 2.0, 3.0}), view;
  view.reassign(parent, Range(0, 1, 1));
  StVector ok = owner({1.0, 1.0});
  // Resizing the parent makes the view stale, even though positions 0 and 1 still exist in the
  // longer parent.
  parent.resize(5);
  EXPECT_THROW(view.prod(2.0), MaskObjectException);
  EXPECT_THROW(view.addscal(1.0), MaskObjectException);
  EXPECT_THROW(view.sum(), MaskObjectException);
  EXPECT_THROW(view.norm1(), MaskObjectException);
  EXPECT_THROW(view.addprod(1.0, ok), MaskObjectException);
  // The stale view is refused in every role: as target above, here as operand, and below as
  // weights.
  EXPECT_THROW(ok.addprod(1.0, view), MaskObjectException);
  EXPECT_THROW(ok.inner(ok, &view), MaskObjectException);
}

} // namespace
