/*
 * Runs the FastUtils kernels on small buffers and compares them with plain loops or with results
 * worked out by hand. For the table-driven tests, a case record pairs a kernel call with its
 * reference formula, and Operand supplies random data laid out by stride or position list. The
 * reference works on elements gathered in logical order, so addressing and arithmetic are both
 * checked. Later tests fix the order of summation, infinities and NaN, and diagonal scaling, where
 * MatRecord surrounds the matrix with sentinel rows. Element-wise references must be gathered
 * before the kernel runs, because the destination is overwritten and may also be an input.
 */
#include "matrix/FastUtils.h"

#include "matrix/BaseLinMat.h"
#include "matrix/BaseLinVec.h"
#include "matrix/MatStrct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Elements = std::vector<double>;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// One way to address a run of elements. When listed is set the positions come from a list and inc
// has no meaning; the listed constant below stores 0 there, and Operand::inc() hands out a decoy
// instead.
struct Layout
{
  const char* name;
  int inc;
  bool listed;
};

const Layout unit{"unit", 1, false};
const Layout stride3{"stride 3", 3, false};
const Layout rev1{"stride -1", -1, false};
const Layout rev2{"stride -2", -2, false};
// With stride 0 every logical element is the same single buffer entry, so it serves as a constant
// input. As a destination, all results would land on one another.
const Layout zero{"stride 0", 0, false};
const Layout listed{"listed", 0, true};

// n elements in an exactly sized buffer (so that the sanitizer sees every
// stray access), addressed as the layout says. offset(i) is the kernels'
// addressing rule written out directly: the pointer is the lowest address,
// a stride below 1 counts from the far end, a list replaces the stride.
class Operand
{
public:
  // The length may be zero or negative. The buffer then still holds one entry, so ptr() stays
  // valid and a stray write to that entry shows up when the buffer is compared.
  Operand(Layout l, int length, std::mt19937& gen) : layout(l), n(length)
  {
    const int count = n > 0 ? n : 0;
    // For n = 3 the buffer has 7 entries and pos is 5, 3, 1. The even indices are gaps, one on
    // each side of every listed entry, and the descending order tells a kernel that follows the
    // list from one that merely walks upwards.
    if (l.listed) {
      // Descending positions with gaps in between.
      buf.resize(2 * count + 1);
      for (int i = 0; i < count; ++i)
        pos.push_back(2 * (count - 1 - i) + 1);
      if (count == 0)
        pos.push_back(0); // a valid list pointer for nothing to visit
    } else {
      const int step = l.inc < 0 ? -l.inc : l.inc;
      // Exactly the span of the run: 6 elements at stride -2 need 5 * 2 + 1 = 11 entries, while
      // stride 0 needs one for any positive count.
      buf.resize(count > 0 ? (count - 1) * step + 1 : 1);
    }
    // Magnitudes stay between 0.5 and 2, so no divisor is zero and no result overflows or becomes
    // NaN. The buffers can therefore be compared with plain equality. The mixed signs let sums
    // cancel in part.
    std::uniform_real_distribution<double> mag(0.5, 2.0);
    std::bernoulli_distribution negative(0.4);
    for (double& v : buf)
      v = negative(gen) ? -mag(gen) : mag(gen);
  }

  double* ptr() { return buf.data(); }
  // A listed operand gets a stride that would address wrongly if read.
  int inc() const { return layout.listed ? -5 : layout.inc; }
  // A null list tells the kernel to use the stride, so a layout must never hand out a list it does
  // not mean to have followed.
  const int* list() const { return layout.listed ? pos.data() : nullptr; }

  // Buffer index of logical element i, for 0 <= i < n. With n = 6 and stride -2, element 0 is at
  // index 10 and element 5 at index 0.
  std::size_t offset(int i) const
  {
    if (layout.listed)
      return pos[i];
    if (layout.inc >= 1)
      return std::size_t(i) * layout.inc;
    // Stride 0 also ends up here and gives index 0 for each i. Negating the stride before the
    // multiplication keeps the unsigned product from wrapping.
    return std::size_t(n - 1 - i) * -layout.inc;
  }

  // Gathers a copy in logical order, which frees the reference loops from strides and lists. The
  // result is empty when n is zero or negative.
  Elements elements() const
  {
    Elements e;
    for (int i = 0; i < n; ++i)
      e.push_back(buf[offset(i)]);
    return e;
  }

  Layout layout;
  int n;
  // Public because the element-wise check compares the whole buffer, including entries the layout
  // never addresses.
  std::vector<double> buf;
  std::vector<int> pos;
};

// Tests use this both to pass over combinations that a stride-only overload cannot take and to
// choose between exact and tolerant comparison.
bool anyListed(std::initializer_list<const Operand*> runs)
{
  for (const Operand* r : runs)
    if (r->layout.listed)
      return true;
  return false;
}

struct Combo
{
  Layout first, second, third;
};

// Operand layouts in kernel parameter order (destination or first input,
// then the others). Zero stride only on inputs.
// clang-format off
const std::vector<Combo> combos = {
  {unit, unit, unit},       {stride3, stride3, stride3}, {rev1, rev1, rev1},
  {rev2, unit, stride3},    {unit, rev2, listed},        {listed, listed, listed},
  {stride3, listed, rev1},  {listed, unit, zero},        {rev1, zero, rev2},
  {unit, stride3, zero},    {listed, rev2, unit},
};
// clang-format on

// Counts covering nothing to do, the leading remainder and whole groups.
const std::vector<int> counts = {-2, 0, 1, 6, 19};

// Text for SCOPED_TRACE. It names all three layouts of the combination, even where the test put
// the unit layout in place of an operand the kernel does not read.
std::string describe(const Combo& c, int n)
{
  return std::string(c.first.name) + " / " + c.second.name + " / " +
         c.third.name + ", n = " + std::to_string(n);
}

// ---------------------------------------------------------------------------
// Element-wise kernels against a plain loop.

using ElementFn = std::function<double(double y, double x, double z)>;

// One kernel under test: how to call it and what it should compute. The tests rely on the flags
// matching the lambda in call, since the flags decide which layouts are tried and how strictly the
// results are compared.
struct ElementCase
{
  const char* name;
  // Also limits the aliasing test, which makes y each input in turn. Too small a number here would
  // leave an input tested only in the unit layout and never as an alias.
  int inputs;      // operands read besides the destination: x, then z
  // Such a call has no way to pass a list, so a listed operand would be walked with its decoy
  // stride of -5 and leave its buffer. The tests skip those combinations.
  bool strideOnly; // the overload without position lists
  bool blas;       // goes to BLAS when no operand is listed
  // Receives all three operands for every kernel; a lambda leaves those it does not need unnamed.
  std::function<void(Operand& y, Operand& x, Operand& z, int n)> call;
  // Plain loop over the gathered elements: new values of y.
  std::function<Elements(Elements y, const Elements& x, const Elements& z)>
    expected;
};

// Turns a formula for one element into a reference for the whole run. It suits kernels whose
// result at i depends on position i alone; a running sum needs its own loop. Inputs beyond the
// stated number reach the formula as 0.0.
std::function<Elements(Elements, const Elements&, const Elements&)>
each(int inputs, ElementFn f)
{
  // y arrives by value, so the loop can overwrite it while x and z keep the values from before the
  // call, even when they were gathered from the same operand.
  return [inputs, f](Elements y, const Elements& x, const Elements& z) {
    for (std::size_t i = 0; i < y.size(); ++i)
      y[i] = f(y[i], inputs > 0 ? x[i] : 0.0, inputs > 1 ? z[i] : 0.0);
    return y;
  };
}

ElementCase addsmul2(const char* name, double a)
{
  return {name,
          1,
          false,
          true,
          [a](Operand& y, Operand& x, Operand&, int n) {
            // The factor comes before the count here, whereas addprod and adddiv take the count
            // first. An int and a double convert to each other implicitly, so mixing up the two
            // need not stop the code from compiling.
            FastUtils::addsmul(y.ptr(), x.ptr(), a, n, y.inc(), x.inc(),
                               y.list(), x.list());
          },
          each(1, [a](double y, double x, double) { return y + a * x; })};
}

// In the three-operand form y is purely an output: the reference ignores its old values and stores
// x + a * z. The two-operand form above adds to y instead.
ElementCase addsmul3(const char* name, double a)
{
  return {name,
          2,
          false,
          false,
          [a](Operand& y, Operand& x, Operand& z, int n) {
            FastUtils::addsmul(y.ptr(), x.ptr(), z.ptr(), a, n, y.inc(),
                               x.inc(), z.inc(), y.list(), x.list(), z.list());
          },
          each(2, [a](double, double x, double z) { return x + a * z; })};
}

// The grouping (a * x) * z is part of the expectation. Results are compared for equality, and a *
// (x * z) can round differently in the last bit.
ElementCase addprod3(const char* name, double a)
{
  return {name,
          2,
          false,
          false,
          [a](Operand& y, Operand& x, Operand& z, int n) {
            FastUtils::addprod(y.ptr(), x.ptr(), z.ptr(), n, a, y.inc(),
                               x.inc(), z.inc(), y.list(), x.list(), z.list());
          },
          each(2,
               [a](double y, double x, double z) { return y + (a * x) * z; })};
}

// The reference a * x * x groups from the left as (a * x) * x, which matters for the same reason
// as in addprod3: the squares are compared bit for bit.
ElementCase addprod2(const char* name, double a)
{
  return {name,
          1,
          false,
          false,
          [a](Operand& y, Operand& x, Operand&, int n) {
            FastUtils::addprod(y.ptr(), x.ptr(), n, a, y.inc(), x.inc(),
                               y.list(), x.list());
          },
          each(1, [a](double y, double x, double) { return y + a * x * x; })};
}

// Multiplies before dividing. Computing a * (x / z) would round at another point and could fail
// the exact comparison when a is 2.5.
ElementCase adddiv(const char* name, double a)
{
  return {name,
          2,
          false,
          false,
          [a](Operand& y, Operand& x, Operand& z, int n) {
            FastUtils::adddiv(y.ptr(), x.ptr(), z.ptr(), n, a, y.inc(),
                              x.inc(), z.inc(), y.list(), x.list(), z.list());
          },
          each(2,
               [a](double y, double x, double z) { return y + (a * x) / z; })};
}

// The kernel table. Kernels with a scale factor that adds to y or x appear with 1, -1 and 2.5 for
// addsmul, addprod and adddiv; the remaining ones use 2.5 alone. An entry ending in _strides
// repeats its neighbour through the overload without lists and therefore sets strideOnly.
std::vector<ElementCase> elementCases()
{
  const double a = 2.5;
  return {
    addsmul2("addsmul_two_plus1", 1.0),
    addsmul2("addsmul_two_minus1", -1.0),
    addsmul2("addsmul_two_general", a),
    addsmul3("addsmul_three_plus1", 1.0),
    addsmul3("addsmul_three_minus1", -1.0),
    addsmul3("addsmul_three_general", a),
    addprod3("addprod_three_plus1", 1.0),
    addprod3("addprod_three_minus1", -1.0),
    addprod3("addprod_three_general", a),
    addprod2("addprod_squares_plus1", 1.0),
    addprod2("addprod_squares_minus1", -1.0),
    addprod2("addprod_squares_general", a),
    adddiv("adddiv_plus1", 1.0),
    adddiv("adddiv_minus1", -1.0),
    adddiv("adddiv_general", a),
    {"addinv_two", 1, false, false,
     [a](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::addinv(y.ptr(), x.ptr(), a, n, y.inc(), x.inc(), y.list(),
                         x.list());
     },
     each(1, [a](double y, double x, double) { return y + a / x; })},
    {"addinv_two_strides", 1, true, false,
     [a](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::addinv(y.ptr(), x.ptr(), a, n, y.inc(), x.inc());
     },
     each(1, [a](double y, double x, double) { return y + a / x; })},
    {"addinv_three", 2, false, false,
     [a](Operand& y, Operand& x, Operand& z, int n) {
       FastUtils::addinv(y.ptr(), x.ptr(), z.ptr(), a, n, y.inc(), x.inc(),
                         z.inc(), y.list(), x.list(), z.list());
     },
     each(2, [a](double, double x, double z) { return x + a / z; })},
    {"smul", 1, false, false,
     [a](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::smul(y.ptr(), x.ptr(), a, n, y.inc(), x.inc(), y.list(),
                       x.list());
     },
     each(1, [a](double, double x, double) { return a * x; })},
    {"smul_strides", 1, true, false,
     [a](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::smul(y.ptr(), x.ptr(), a, n, y.inc(), x.inc());
     },
     each(1, [a](double, double x, double) { return a * x; })},
    {"addscal_two", 1, false, false,
     [a](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::addscal(y.ptr(), x.ptr(), a, n, y.inc(), x.inc(), y.list(),
                          x.list());
     },
     each(1, [a](double, double x, double) { return a + x; })},
    {"addscal_two_strides", 1, true, false,
     [a](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::addscal(y.ptr(), x.ptr(), a, n, y.inc(), x.inc());
     },
     each(1, [a](double, double x, double) { return a + x; })},
    {"addscal_one", 0, false, false,
     [a](Operand& y, Operand&, Operand&, int n) {
       FastUtils::addscal(y.ptr(), a, n, y.inc(), y.list());
     },
     each(0, [a](double y, double, double) { return a + y; })},
    {"prod_three", 2, false, false,
     [](Operand& y, Operand& x, Operand& z, int n) {
       FastUtils::prod(y.ptr(), x.ptr(), z.ptr(), n, y.inc(), x.inc(), z.inc(),
                       y.list(), x.list(), z.list());
     },
     each(2, [](double, double x, double z) { return z * x; })},
    {"prod_two", 1, false, false,
     [](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::prod(y.ptr(), x.ptr(), n, y.inc(), x.inc(), y.list(),
                       x.list());
     },
     each(1, [](double y, double x, double) { return x * y; })},
    {"prod_two_strides", 1, true, false,
     [](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::prod(y.ptr(), x.ptr(), n, y.inc(), x.inc());
     },
     each(1, [](double y, double x, double) { return x * y; })},
    {"div_three", 2, false, false,
     [](Operand& y, Operand& x, Operand& z, int n) {
       FastUtils::div(y.ptr(), x.ptr(), z.ptr(), n, y.inc(), x.inc(), z.inc(),
                      y.list(), x.list(), z.list());
     },
     each(2, [](double, double x, double z) { return x / z; })},
    {"div_two", 1, false, false,
     [](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::div(y.ptr(), x.ptr(), n, y.inc(), x.inc(), y.list(),
                      x.list());
     },
     each(1, [](double y, double x, double) { return y / x; })},
    {"div_two_strides", 1, true, false,
     [](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::div(y.ptr(), x.ptr(), n, y.inc(), x.inc());
     },
     each(1, [](double y, double x, double) { return y / x; })},
    {"inv", 1, false, false,
     [a](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::inv(y.ptr(), x.ptr(), a, n, y.inc(), x.inc(), y.list(),
                      x.list());
     },
     each(1, [a](double, double x, double) { return a / x; })},
    {"inv_strides", 1, true, false,
     [a](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::inv(y.ptr(), x.ptr(), a, n, y.inc(), x.inc());
     },
     each(1, [a](double, double x, double) { return a / x; })},
    {"cumulSum", 1, false, false,
     [](Operand& y, Operand& x, Operand&, int n) {
       FastUtils::cumulSum(y.ptr(), x.ptr(), n, y.inc(), x.inc(), y.list(),
                           x.list());
     },
     [](Elements y, const Elements& x, const Elements&) {
       // Element i depends on all earlier inputs, so each() cannot express it. Adding in logical
       // order matters as well: on a reversed run the sum has to start at the far end.
       double s = 0.0;
       for (std::size_t i = 0; i < y.size(); ++i) {
         s += x[i];
         y[i] = s;
       }
       return y;
     }},
  };
}

class ElementKernel : public ::testing::TestWithParam<ElementCase>
{
protected:
  // Runs the kernel with x and/or z possibly being y itself and checks the
  // whole destination buffer: the addressed elements against the plain loop,
  // all others unchanged.
  void check(Operand& y, Operand& x, Operand& z, int n)
  {
    // The expected buffer is complete before the kernel is called. Since x or z may be y itself,
    // gathering them afterwards would feed the kernel's own output into the reference.
    const ElementCase& c = GetParam();
    std::vector<double> want = y.buf;
    const Elements newY = c.expected(y.elements(), x.elements(), z.elements());
    // With n zero or negative nothing is replaced, so the comparison below demands that the kernel
    // left the buffer as it was.
    for (int i = 0; i < n; ++i)
      want[y.offset(i)] = newY[i];

    c.call(y, x, z, n);

    // BLAS may fuse the multiply-add (one rounding less, on operands of
    // order one); the own loops must match exactly.
    const bool exact = !c.blas || anyListed({&y, &x, &z});
    // Walks the buffer by position, not by element, so a write into a gap between strided or
    // listed entries fails too.
    for (std::size_t k = 0; k < want.size(); ++k) {
      if (exact)
        EXPECT_EQ(y.buf[k], want[k]) << "buffer position " << k;
      else
        EXPECT_NEAR(y.buf[k], want[k], 1e-14) << "buffer position " << k;
    }
  }

  // True when the overload under test takes no lists but one of the given operands has one.
  bool skipped(std::initializer_list<const Operand*> runs) const
  {
    return GetParam().strideOnly && anyListed(runs);
  }
};

TEST_P(ElementKernel, MatchesPlainLoopOnEveryLayout)
{
  const int inputs = GetParam().inputs;
  std::mt19937 gen(17);
  for (const Combo& combo : combos)
    for (int n : counts) {
      SCOPED_TRACE(describe(combo, n));
      Operand y(combo.first, n, gen);
      // An operand the kernel does not read gets the unit layout. Otherwise a list on an unused
      // operand would count in anyListed, skipping a valid case or demanding exact equality from
      // BLAS.
      Operand x(inputs > 0 ? combo.second : unit, n, gen);
      Operand z(inputs > 1 ? combo.third : unit, n, gen);
      if (!skipped({&y, &x, &z}))
        check(y, x, z, n);
    }
}

// Passes the same Operand object as destination and input, so both sides share pointer, stride and
// list. An element-wise kernel then has to read position i before overwriting it.
TEST_P(ElementKernel, DestinationMayBeAnInputAddressedTheSameWay)
{
  const int inputs = GetParam().inputs;
  if (inputs == 0)
    GTEST_SKIP() << "no input to share the destination with";
  std::mt19937 gen(29);
  for (Layout layout : {unit, stride3, rev2, listed})
    for (int alias = 1; alias <= inputs; ++alias) {
      SCOPED_TRACE(std::string(layout.name) + ", y is input " +
                   std::to_string(alias));
      const int n = 11;
      Operand y(layout, n, gen);
      // The input that is not aliased runs backwards, so with y in any of the four layouts the two
      // runs are addressed differently. For one-input kernels it is passed as z and not read.
      Operand other(rev1, n, gen);
      if (skipped({&y}))
        continue;
      // The first input is x and the second is z, in the order of the parameters of check().
      if (alias == 1)
        check(y, y, other, n);
      else
        check(y, other, y, n);
    }
}

// GoogleTest builds the test names from these strings, so the names in the table must be unique
// and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
  Kernels, ElementKernel, ::testing::ValuesIn(elementCases()),
  [](const ::testing::TestParamInfo<ElementCase>& info) {
    return std::string(info.param.name);
  });

// ---------------------------------------------------------------------------
// Reductions against a plain loop.

struct ReductionCase
{
  const char* name;
  // How many of a, b and c the kernel reads, counted from a. The test gives the others the unit
  // layout so that they cannot influence the flags' meaning.
  int operands;
  bool strideOnly;
  bool blas;
  std::function<double(Operand& a, Operand& b, Operand& c, int n)> call;
  // Computes the result from gathered elements. The test calls it for positive counts only, so a
  // reference may rely on at least one element.
  std::function<double(const Elements& a, const Elements& b,
                       const Elements& c)>
    plain;
};

// Subtracts the maximum before exponentiating and adds it back at the end. For {1000, 1000} the
// shifted terms are exp(0) + exp(0) = 2 and the result is 1000 + log(2), whereas exp(1000) itself
// overflows. It needs a non-empty x of finite values, as x[0] is read first.
double plainLogSumExp(const Elements& x)
{
  double m = x[0];
  for (double v : x)
    if (v > m)
      m = v;
  double s = 0.0;
  for (double v : x)
    s += std::exp(v - m);
  return std::log(s) + m;
}

// Reduction table. Each reference adds strictly in element order with the grouping written out,
// because all but the BLAS-backed kernels must match it to the last bit.
std::vector<ReductionCase> reductionCases()
{
  return {
    {"inner_two", 2, false, true,
     [](Operand& x, Operand& y, Operand&, int n) {
       return FastUtils::inner(x.ptr(), y.ptr(), n, x.inc(), y.inc(), x.list(),
                               y.list());
     },
     [](const Elements& x, const Elements& y, const Elements&) {
       double s = 0.0;
       for (std::size_t i = 0; i < x.size(); ++i)
         s += x[i] * y[i];
       return s;
     }},
    {"inner_one", 1, false, true,
     [](Operand& x, Operand&, Operand&, int n) {
       return FastUtils::inner(x.ptr(), n, x.inc(), x.list());
     },
     [](const Elements& x, const Elements&, const Elements&) {
       double s = 0.0;
       for (double v : x)
         s += v * v;
       return s;
     }},
    {"mahal_three", 3, false, false,
     [](Operand& x, Operand& y, Operand& w, int n) {
       return FastUtils::mahal(x.ptr(), y.ptr(), w.ptr(), n, x.inc(), y.inc(),
                               w.inc(), x.list(), y.list(), w.list());
     },
     [](const Elements& x, const Elements& y, const Elements& w) {
       double s = 0.0;
       for (std::size_t i = 0; i < x.size(); ++i)
         s += (x[i] * w[i]) * y[i];
       return s;
     }},
    {"mahal_two", 2, false, false,
     [](Operand& x, Operand& w, Operand&, int n) {
       return FastUtils::mahal(x.ptr(), w.ptr(), n, x.inc(), w.inc(), x.list(),
                               w.list());
     },
     [](const Elements& x, const Elements& w, const Elements&) {
       double s = 0.0;
       for (std::size_t i = 0; i < x.size(); ++i)
         s += (x[i] * x[i]) * w[i];
       return s;
     }},
    {"mahal_two_strides", 2, true, false,
     [](Operand& x, Operand& w, Operand&, int n) {
       return FastUtils::mahal(x.ptr(), w.ptr(), n, x.inc(), w.inc());
     },
     [](const Elements& x, const Elements& w, const Elements&) {
       double s = 0.0;
       for (std::size_t i = 0; i < x.size(); ++i)
         s += (x[i] * x[i]) * w[i];
       return s;
     }},
    {"sum", 1, false, false,
     [](Operand& x, Operand&, Operand&, int n) {
       return FastUtils::sum(x.ptr(), n, x.inc(), x.list());
     },
     [](const Elements& x, const Elements&, const Elements&) {
       double s = 0.0;
       for (double v : x)
         s += v;
       return s;
     }},
    {"logsumexp", 1, false, false,
     [](Operand& x, Operand&, Operand&, int n) {
       return FastUtils::logsumexp(x.ptr(), n, x.inc(), x.list());
     },
     [](const Elements& x, const Elements&, const Elements&) {
       return plainLogSumExp(x);
     }},
  };
}

class ReductionKernel : public ::testing::TestWithParam<ReductionCase>
{};

TEST_P(ReductionKernel, MatchesPlainLoopOnEveryLayout)
{
  const ReductionCase& c = GetParam();
  std::mt19937 gen(41);
  for (const Combo& combo : combos)
    for (int n : counts) {
      SCOPED_TRACE(describe(combo, n));
      Operand a(combo.first, n, gen);
      Operand b(c.operands > 1 ? combo.second : unit, n, gen);
      Operand w(c.operands > 2 ? combo.third : unit, n, gen);
      if (c.strideOnly && anyListed({&a, &b, &w}))
        continue;
      const double got = c.call(a, b, w, n);
      // An empty run has to give exactly 0, for logsumexp too, although the logarithm of an empty
      // sum would be -inf. Leaving the loop body here also keeps plainLogSumExp from reading x[0]
      // of an empty vector.
      if (n <= 0) {
        EXPECT_EQ(got, 0.0);
        continue;
      }
      const double want = c.plain(a.elements(), b.elements(), w.elements());
      // BLAS adds in its own order; the own loops add in element order.
      if (c.blas && !anyListed({&a, &b, &w}))
        EXPECT_NEAR(got, want, 1e-13 * std::fabs(want));
      else
        EXPECT_EQ(got, want);
    }
}

INSTANTIATE_TEST_SUITE_P(
  Kernels, ReductionKernel, ::testing::ValuesIn(reductionCases()),
  [](const ::testing::TestParamInfo<ReductionCase>& info) {
    return std::string(info.param.name);
  });

// ---------------------------------------------------------------------------
// Order of traversal and summation, on values where another order would give
// another result.

TEST(FastUtilsOrder, NegativeStrideStartsAtTheFarEnd)
{
  const double x[] = {1, 2, 3};
  EXPECT_EQ(FastUtils::sum(x, 3, -1, nullptr), 6.0);
  double y[3] = {0, 0, 0};
  // The input is read as 3, 2, 1 while the output is written forwards, giving 3, 3 + 2 = 5 and 5 +
  // 1 = 6. Starting at the near end would give 1, 3, 6.
  FastUtils::cumulSum(y, x, 3, 1, -1, nullptr, nullptr);
  EXPECT_EQ(Elements(y, y + 3), (Elements{3, 5, 6}));

  // Visited as 1, 1e16, -1e16: the 1 is absorbed. From the near end the sum
  // would be 1.
  const double c[] = {-1e16, 1e16, 1};
  EXPECT_EQ(FastUtils::sum(c, 3, -1, nullptr), 0.0);
}

TEST(FastUtilsOrder, ListedInnerProductPicksListedElements)
{
  const double x[] = {1, 2, 3};
  const double y[] = {10, 20};
  const int ix[] = {2, 0};
  EXPECT_EQ(FastUtils::inner(x, y, 2, 1, 1, ix, nullptr), 50.0);
}

TEST(FastUtilsOrder, WeightedSquaresAddInElementOrderAcrossBlocks)
{
  // Element order absorbs every 1 into 1e16 and then cancels it: 0. Any
  // blocked or pairwise order that separates the two large terms keeps some
  // of the ones.
  std::vector<double> x(20, 1.0), w(20, 1.0);
  w[0] = 1e16;
  w[19] = -1e16;
  EXPECT_EQ(FastUtils::mahal(x.data(), w.data(), 20, 1, 1), 0.0);
  // The identity list selects the same elements in the same order as the stride does, so only the
  // way of addressing changes and the sum must still cancel to 0.
  const int iw[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                    10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  EXPECT_EQ(FastUtils::mahal(x.data(), w.data(), 20, 1, 1, nullptr, iw), 0.0);
  EXPECT_EQ(FastUtils::sum(w.data(), 20, 1, iw), 0.0);
}

// ---------------------------------------------------------------------------
// Accumulated squares, values worked out by hand.

TEST(FastUtilsSquares, AddsScaledSquares)
{
  const double x[] = {1, 2, 3};
  double y[] = {1, 1, 1};
  // Gives 1 + 2 * 1 = 3, 1 + 2 * 4 = 9 and 1 + 2 * 9 = 19.
  FastUtils::addprod(y, x, 3, 2.0, 1, 1, nullptr, nullptr);
  EXPECT_EQ(Elements(y, y + 3), (Elements{3, 9, 19}));

  double z[] = {1, 1, 1};
  FastUtils::addprod(z, x, 3, -1.0, 1, 1, nullptr, nullptr);
  EXPECT_EQ(Elements(z, z + 3), (Elements{0, -3, -8}));

  double r[] = {0, 0, 0};
  // Only x runs backwards, so its squares arrive as 9, 4, 1 in a forward destination.
  FastUtils::addprod(r, x, 3, 1.0, 1, -1, nullptr, nullptr);
  EXPECT_EQ(Elements(r, r + 3), (Elements{9, 4, 1}));
}

TEST(FastUtilsSquares, ListedDestinationTouchesOnlyListedPositions)
{
  const double x[] = {1, 2};
  double y[] = {5, 5, 5, 5};
  const int iy[] = {3, 1};
  // The list applies to y alone: x[0] = 1 goes to y[3], making 5 + 1 = 6, and x[1] = 2 goes to
  // y[1], making 5 + 4 = 9. Positions 0 and 2 keep their 5.
  FastUtils::addprod(y, x, 2, 1.0, 1, 1, iy, nullptr);
  EXPECT_EQ(Elements(y, y + 4), (Elements{5, 9, 5, 6}));
}

// ---------------------------------------------------------------------------
// Non-finite values.

struct LogSumExpCase
{
  Elements x;
  double expected; // NaN: a NaN is expected
};

class LogSumExp : public ::testing::TestWithParam<LogSumExpCase>
{};

TEST_P(LogSumExp, StableAndNonFiniteValues)
{
  const LogSumExpCase& c = GetParam();
  const double got =
    FastUtils::logsumexp(c.x.data(), int(c.x.size()), 1, nullptr);
  // NaN compares unequal to everything, itself included, so it needs its own check. Infinities
  // pass through EXPECT_DOUBLE_EQ, which treats equal ones as equal.
  if (std::isnan(c.expected))
    EXPECT_TRUE(std::isnan(got)) << got;
  else
    EXPECT_DOUBLE_EQ(got, c.expected);
}

// The pairs at 1000 and -1000 would overflow or vanish without shifting by the maximum. Where the
// maximum is itself infinite, the shift would compute inf - inf, which is NaN, yet the expected
// results are plain infinities. NaN is placed both first and last because a comparison with it is
// false whichever side it is on, so a maximum search can miss it.
INSTANTIATE_TEST_SUITE_P(
  Values, LogSumExp,
  ::testing::Values(
    LogSumExpCase{{}, 0.0}, LogSumExpCase{{0, 0}, std::log(2.0)},
    LogSumExpCase{{1000, 1000}, 1000 + std::log(2.0)},
    LogSumExpCase{{-1000, -1000}, -1000 + std::log(2.0)},
    LogSumExpCase{{-inf, -inf, -inf}, -inf}, LogSumExpCase{{-inf, 0}, 0.0},
    LogSumExpCase{{2, -inf}, 2.0}, LogSumExpCase{{1, inf}, inf},
    LogSumExpCase{{inf, -inf}, inf}, LogSumExpCase{{nan, 1}, nan},
    LogSumExpCase{{1, nan}, nan}, LogSumExpCase{{-inf, nan}, nan},
    LogSumExpCase{{inf, nan}, nan}));

TEST(FastUtilsIeee, DivisionByZeroStaysInItsElement)
{
  const double x[] = {1, 0, 4, 0, 9};
  double y[] = {2, 3, 8, 0, 27};
  // Covers 3 / 0 = inf and 0 / 0 = NaN between ordinary quotients; the neighbours 2 / 1, 8 / 4 and
  // 27 / 9 must come out unaffected.
  FastUtils::div(y, x, 5, 1, 1);
  EXPECT_EQ(y[0], 2.0);
  EXPECT_EQ(y[1], inf);
  EXPECT_EQ(y[2], 2.0);
  EXPECT_TRUE(std::isnan(y[3]));
  EXPECT_EQ(y[4], 3.0);
}

// ---------------------------------------------------------------------------
// Diagonal scaling over a pattern's region.

// An m x n matrix record with leading dimension m + 2; the two gap rows of
// each column hold a sentinel that no scaling may touch.
class MatRecord
{
public:
  static constexpr double gap = -999.0;

  // Takes the elements column by column without gaps and spreads them out. With m = 3 the leading
  // dimension is 5, so column 1 starts at index 5 and indices 3 and 4 are gap rows. The buffer is
  // filled with the sentinel first, then the elements are written over it.
  MatRecord(int m, int n, unsigned char p, const Elements& colMajor)
  {
    rec.rows = m;
    rec.cols = n;
    rec.ld = m + 2;
    rec.strpatt = p;
    rec.buff.changeRep(rec.ld * n);
    for (int k = 0; k < rec.ld * n; ++k)
      rec.buff[k] = gap;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i)
        at(i, j) = colMajor[std::size_t(i + j * m)];
  }

  double& at(int i, int j) { return rec.buff[i + j * rec.ld]; }
  // Every element column by column, the gap rows included.
  Elements all() const
  {
    // Comparing two of these compares the gaps as well, so a kernel that runs past row m - 1 is
    // noticed.
    return Elements(rec.buff.rep, rec.buff.rep + rec.ld * rec.cols);
  }

  BaseLinMat<double> rec;
};

// d as a record of the given step: exactly the buffer its run spans.
void diagRecord(BaseLinVec<double>& d, const Elements& vals, int step)
{
  // Sets length, step and buffer anew, so the same d can be refilled with another shape, as
  // NormalRectangularMatrix does when going from four values at step -1 to two at step 2. Values
  // are given in logical order whatever the step.
  d.n = int(vals.size());
  d.step = step;
  d.buff.changeRep(BaseLinVec<double>::extent(d.n, step));
  for (int k = 0; k < d.n; ++k)
    d[k] = vals[std::size_t(k)];
}

// The diagonal belongs to both triangles. A pattern other than these three selects nothing.
bool inRegion(unsigned char p, int i, int j)
{
  return p == MatStrct::normal || (p == MatStrct::upper && i <= j) ||
         (p == MatStrct::lower && i >= j);
}

TEST(FastUtilsMulDiag, WorkedExamples)
{
  // B = [1 2; 3 4], d = (2, 10)
  struct Case
  {
    const char* name;
    bool inverse, left;
    Elements expected; // column-major
  };
  // Scaling from the left uses d[i] for row i, from the right d[j] for column j. For the element 3
  // at row 1, column 0 that means 3 * 10 = 30 on the left and 3 * 2 = 6 on the right.
  const Case cases[] = {
    {"rows scaled", false, true, {2, 30, 4, 40}},
    {"columns scaled", false, false, {2, 6, 20, 40}},
    {"rows divided", true, true, {0.5, 0.3, 1, 0.4}},
    {"columns times the reciprocal",
     true,
     false,
     {1 * (1 / 2.0), 3 * (1 / 2.0), 2 * (1 / 10.0), 4 * (1 / 10.0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatRecord B(2, 2, MatStrct::normal, {1, 3, 2, 4});
    MatRecord C(2, 2, MatStrct::normal, {0, 0, 0, 0});
    BaseLinVec<double> d;
    diagRecord(d, {2, 10}, 1);
    FastUtils::mulDiag(C.rec, d, B.rec, c.inverse, c.left, false);
    EXPECT_EQ((Elements{C.at(0, 0), C.at(1, 0), C.at(0, 1), C.at(1, 1)}),
              c.expected);
  }
}

TEST(FastUtilsMulDiag, ColumnScalingMultipliesByOneReciprocal)
{
  // 5 * (1/3) and 5 / 3 differ in the last bit.
  MatRecord B(1, 1, MatStrct::normal, {5});
  MatRecord C(1, 1, MatStrct::normal, {0});
  BaseLinVec<double> d;
  diagRecord(d, {3}, 1);
  FastUtils::mulDiag(C.rec, d, B.rec, true, false, false);
  EXPECT_EQ(C.at(0, 0), 5 * (1 / 3.0));
  EXPECT_NE(C.at(0, 0), 5 / 3.0);
  // Row scaling divides each element directly, so here the result must be the correctly rounded
  // quotient. Without accumulation the earlier value in C is simply replaced.
  FastUtils::mulDiag(C.rec, d, B.rec, true, true, false);
  EXPECT_EQ(C.at(0, 0), 5 / 3.0);
}

// Every flag combination, pattern and diagonal step against the formula
// written out; dyadic values keep every result exact. Elements outside
// the region and the gaps keep their values, also when C is B (in place).
TEST(FastUtilsMulDiag, MatchesFormulaOverTheRegionOnly)
{
  const int m = 3;
  const Elements bVals{1, -2, 3, 4.5, 5, -6, 7, 8, -9.5};
  const Elements cVals{0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75, 2, 2.25};
  const Elements dVals{2, -0.5, 4};
  for (unsigned char p : {MatStrct::normal, MatStrct::upper, MatStrct::lower})
    for (int step : {1, 2, -1, -3})
      for (int flags = 0; flags < 8; ++flags) {
        // Bit 0 is inverse, bit 1 left and bit 2 accumulate; flags = 6, for example, scales rows
        // without inverting and adds to C.
        const bool inverse = flags & 1, left = flags & 2,
                   accumulate = flags & 4;
        SCOPED_TRACE(::testing::Message()
                     << "pattern " << int(p) << " step " << step << " inverse "
                     << inverse << " left " << left << " accumulate "
                     << accumulate);
        // C's expected elements when B holds bVals and C starts as c0.
        const auto expect = [&](const Elements& c0) {
          MatRecord e(m, m, MatStrct::normal, c0);
          for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
              if (!inRegion(p, i, j))
                continue;
              const double b = bVals[std::size_t(i + j * m)];
              const double v =
                left ? (inverse ? b / dVals[i] : dVals[i] * b)
                     : (inverse ? b * (1 / dVals[j]) : b * dVals[j]);
              e.at(i, j) = accumulate ? e.at(i, j) + v : v;
            }
          return e.all();
        };
        BaseLinVec<double> d;
        diagRecord(d, dVals, step);

        MatRecord B(m, m, p, bVals);
        // C is marked normal whatever p is, so the region has to be taken from B's pattern.
        MatRecord C(m, m, MatStrct::normal, cVals);
        FastUtils::mulDiag(C.rec, d, B.rec, inverse, left, accumulate);
        EXPECT_EQ(C.all(), expect(cVals));

        // In place the starting values are B's own, which is why the expectation begins from
        // bVals. With accumulate each element becomes b plus its scaled value.
        MatRecord self(m, m, p, bVals);
        FastUtils::mulDiag(self.rec, d, self.rec, inverse, left, accumulate);
        EXPECT_EQ(self.all(), expect(bVals));
      }
}

TEST(FastUtilsMulDiag, NormalRectangularMatrix)
{
  // 4 x 2: the rows come from B, d has 4 (left) or 2 (right) entries.
  const Elements bVals{1, 2, 3, 4, 5, 6, 7, 8};
  MatRecord B(4, 2, MatStrct::normal, bVals);
  MatRecord C(4, 2, MatStrct::normal, Elements(8, 0.0));
  BaseLinVec<double> d;
  diagRecord(d, {1, 2, 4, 8}, -1);
  FastUtils::mulDiag(C.rec, d, B.rec, false, true, false);
  // Row 3 is scaled by 8, so 4 becomes 32; row 2 is scaled by 4, so 7 becomes 28.
  EXPECT_EQ(C.at(3, 0), 32.0);
  EXPECT_EQ(C.at(2, 1), 28.0);
  diagRecord(d, {0.5, 2}, 2);
  // Accumulates onto the result of the first call, so the order of the two calls matters: 32 + 4 *
  // 0.5 = 34 and 28 + 7 * 2 = 42.
  FastUtils::mulDiag(C.rec, d, B.rec, false, false, true);
  EXPECT_EQ(C.at(3, 0), 34.0);
  EXPECT_EQ(C.at(2, 1), 42.0);
}

} // namespace
