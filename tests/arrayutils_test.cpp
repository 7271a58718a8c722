/*
 * Tests the strided array kernels: copy, swap, fill, sort, gather, convert and the ones that apply
 * functions or accumulators. An operand is addressed by a pointer to its element 0 plus either a
 * step, which may be negative, or a list of positions that replaces the step. The first part
 * drives the kernels through tables of uniform wrappers to check that a zero step without a list
 * is refused before anything is written. The later parts trace small arrays through the different
 * addressings, and cover overlapping copies, NaN ordering and saturating conversion.
 */
#include "matrix/ArrayUtils.h"
#include "matrix/ArrayUtilsBasic.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

// NaN compares unequal to itself, so results that may hold it are checked with std::isnan and not
// with EXPECT_EQ.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Takes the array by reference to deduce its length. Raw arrays would decay to pointers in
// EXPECT_EQ and compare by address, while vectors compare by content.
template <class T, std::size_t N>
std::vector<T> asVec(const T (&a)[N])
{
  return std::vector<T>(a, a + N);
}

// ---------------------------------------------------------------------------
// The zero-step check

// The operands every refused call works on; a refusal must leave them as
// they were.
struct Operands
{
  double a[3] = {1, 2, 3};
  double b[3] = {4, 5, 6};
  int ia[3] = {7, 8, 9};
  bool fa[3] = {true, false, true};
  bool fb[3] = {false, true, true};
  // accuMap reads its list as source, advance, source and so on, 2n - 1 entries for n sources.
  // This one adds source i to destination i for n = 3.
  int map[5] = {0, 1, 1, 1, 2};

  // Compares with the initial values above, so a changed initializer needs the same change here.
  // map is left out, as accuMap takes it as const.
  bool untouched() const
  {
    return a[0] == 1 && a[1] == 2 && a[2] == 3 && b[0] == 4 && b[1] == 5 &&
           b[2] == 6 && ia[0] == 7 && ia[1] == 8 && ia[2] == 9 && fa[0] &&
           !fa[1] && fa[2] && !fb[0] && fb[1] && fb[2];
  }
};

class CountingFunc : public NullaryFunc<double>
{
public:
  // The value is the number of the call, starting at 1, so the results show the order in which
  // elements were served. calls is mutable because the operator is const.
  double operator()() const override { return ++calls; }
  mutable int calls = 0;
};

typedef std::function<void(Operands&, int n, int aStep, int bStep,
                           const int* aInd, const int* bInd)>
  KernelCall;

// file is the source path the refusal must name; it is kept per kernel because applyFunc reports a
// different one from the rest.
struct TwoOperandKernel
{
  const char* name;
  const char* file;
  KernelCall call;
};

const std::vector<TwoOperandKernel>& twoOperandKernels()
{
  static const std::vector<TwoOperandKernel> k = {
    {"copy", "quarn/matrix/ArrayUtils",
     [](Operands& o, int n, int as, int bs, const int* ai, const int* bi) {
       ArrayUtils<double>::copy(o.a, o.b, n, as, bs, ai, bi);
     }},
    {"swap", "quarn/matrix/ArrayUtils",
     [](Operands& o, int n, int as, int bs, const int* ai, const int* bi) {
       ArrayUtils<double>::swap(o.a, o.b, n, as, bs, ai, bi);
     }},
    {"convert", "quarn/matrix/ArrayUtils",
     [](Operands& o, int n, int as, int bs, const int* ai, const int* bi) {
       // The class is instantiated for the destination type, so ArrayUtils<int> reads doubles from
       // b and writes ints to ia.
       ArrayUtils<int>::convert(o.ia, o.b, n, as, bs, ai, bi);
     }},
    {"accuMap", "quarn/matrix/ArrayUtils",
     [](Operands& o, int n, int as, int bs, const int* ai, const int* bi) {
       ArrayUtils<bool>::accuMap(o.fa, o.fb, o.map, n, as, bs, ai, bi);
     }},
    {"applyFunc", "quarn/matrix/ArrayUtilsBasic",
     [](Operands& o, int n, int as, int bs, const int* ai, const int* bi) {
       ArrayUtilsBasic<double>::applyFunc(
         o.a, o.b, n, [](double x) { return -x; }, as, bs, ai, bi);
     }},
  };
  return k;
}

// Has no file member, because the test that walks this table expects the same path for each kernel
// in it.
struct OneOperandKernel
{
  const char* name;
  std::function<void(Operands&, int n, int aStep, const int* aInd)> call;
};

const std::vector<OneOperandKernel>& oneOperandKernels()
{
  static const std::vector<OneOperandKernel> k = {
    {"fill",
     [](Operands& o, int n, int as, const int* ai) {
       ArrayUtils<double>::fill(o.a, 0.0, n, as, ai);
     }},
    {"applyAcc",
     [](Operands& o, int n, int as, const int* ai) {
       AccumMax<double> acc;
       ArrayUtils<double>::applyAcc(o.a, n, acc, as, ai);
     }},
    {"applyAccFunc",
     [](Operands& o, int n, int as, const int* ai) {
       // The explicit template arguments of ptrFun below pick the double overload of std::sqrt,
       // which would otherwise be ambiguous.
       AccumulBinder<std::plus<double>> acc(std::plus<double>(), 0.0);
       ArrayUtils<double>::applyAccFunc(o.a, n,
                                        ptrFun<double, double>(std::sqrt), acc,
                                        as, ai);
     }},
    {"applyNulFunc",
     [](Operands& o, int n, int as, const int* ai) {
       CountingFunc f;
       ArrayUtils<double>::applyNulFunc(o.a, n, f, as, ai);
     }},
  };
  return k;
}

// Expects the call to fail with InvalidParameterException naming the step
// and the kernel's source file, leaving the operands alone.
void expectRefused(const std::function<void(Operands&)>& call,
                   const std::string& step, const std::string& file)
{
  // Operands are new for each call, so the writes of a call that was accepted can't show up in the
  // check of a later one.
  Operands o;
  try {
    call(o);
    // ADD_FAILURE doesn't return, so the operands are still compared when the exception is
    // missing.
    ADD_FAILURE() << "no exception";
  } catch (const InvalidParameterException& e) {
    // The compared prefix ends just before the line number, which may therefore change without
    // breaking the test.
    EXPECT_EQ(e.msg().rfind(step + "\nFile: " + file + " (line ", 0), 0u)
      << e.msg();
  }
  EXPECT_TRUE(o.untouched());
}

void expectAccepted(const std::function<void(Operands&)>& call)
{
  // An accepted call may write its operands, so they aren't compared; the results are the business
  // of the later tests.
  Operands o;
  EXPECT_NO_THROW(call(o));
}

// Reverses three elements; its positions 2, 1, 0 stay inside the three-element operands.
const int list3[3] = {2, 1, 0};

// A step of 0 is an error unless that operand has a position list. The a operand is checked first:
// with both steps 0 and no list the name is aStep, and with a list for a alone it is bStep.
struct StepCase
{
  int aStep, bStep;
  const int* aInd;
  const int* bInd;
  const char* refused; // the step named, or null when accepted
};

// clang-format off
const StepCase stepCases[] = {
  {0, 1, nullptr, nullptr, "aStep"},
  {0, 0, nullptr, nullptr, "aStep"},
  {1, 0, nullptr, nullptr, "bStep"},
  {-1, 0, nullptr, nullptr, "bStep"},
  {0, 0, list3, nullptr, "bStep"},
  {0, 1, list3, nullptr, nullptr},
  {1, 0, nullptr, list3, nullptr},
  {0, 0, list3, list3, nullptr},
};
// clang-format on

TEST(ZeroStepCheck, TwoOperandKernelsCheckBothSteps)
{
  // The count 0 is included because the check must come before any shortcut for empty input: a bad
  // step is refused even when no element would be touched.
  for (const TwoOperandKernel& k : twoOperandKernels())
    for (const StepCase& c : stepCases)
      for (int n : {0, 3}) {
        SCOPED_TRACE(std::string(k.name) + " n=" + std::to_string(n) +
                     " aStep=" + std::to_string(c.aStep) +
                     " bStep=" + std::to_string(c.bStep) +
                     (c.aInd ? " aInd" : "") + (c.bInd ? " bInd" : ""));
        auto call = [&](Operands& o) {
          k.call(o, n, c.aStep, c.bStep, c.aInd, c.bInd);
        };
        if (c.refused)
          expectRefused(call, c.refused, k.file);
        else
          expectAccepted(call);
      }
}

TEST(ZeroStepCheck, OneOperandKernelsCheckTheirStep)
{
  for (const OneOperandKernel& k : oneOperandKernels())
    for (int n : {0, 3}) {
      SCOPED_TRACE(std::string(k.name) + " n=" + std::to_string(n));
      expectRefused([&](Operands& o) { k.call(o, n, 0, nullptr); }, "aStep",
                    "quarn/matrix/ArrayUtils");
      expectAccepted([&](Operands& o) { k.call(o, n, 0, list3); });
    }
}

TEST(ZeroStepCheck, SortIndChecksValuesThenCompanions)
{
  const std::string file = "quarn/matrix/ArrayUtils";
  for (int n : {0, 3}) {
    SCOPED_TRACE(n);
    expectRefused(
      [n](Operands& o) {
        ArrayUtils<double>::sortInd(o.a, o.ia, n, 0, 0, nullptr, nullptr,
                                    true);
      },
      "aStep", file);
    expectRefused(
      [n](Operands& o) {
        // Starts at the last value because the step is -1. That operand is valid, so the companion
        // step is the one at fault.
        ArrayUtils<double>::sortInd(o.a + 2, o.ia, n, -1, 0, nullptr, nullptr,
                                    false);
      },
      "iStep", file);
    expectAccepted([n](Operands& o) {
      ArrayUtils<double>::sortInd(o.a, o.ia, n, 0, 0, list3, list3, true);
    });
  }
}

// ---------------------------------------------------------------------------
// copy

// Reference copy: every source element is read before anything is written.
std::vector<double> copiedReference(std::vector<double> buf, int aOff,
                                    int bOff, int n, int step)
{
  std::vector<double> src;
  for (int i = 0; i < n; ++i)
    src.push_back(buf[bOff + i * step]);
  for (int i = 0; i < n; ++i)
    buf[aOff + i * step] = src[i];
  return buf;
}

// The offsets give element 0 and not the lowest address, so with a negative step the run extends
// downwards. For {16, 19, -3} the sources are 19, 16, 13, 10, 7 and the last write goes to 4.
struct OverlapCase
{
  int aOff, bOff, step;
};

TEST(Copy, OverlappingRunsOfEqualStepDoNotSmear)
{
  // Offsets of element 0 within a buffer of 20; n = 5.
  // clang-format off
  const OverlapCase cases[] = {
    {1, 0, 1},   {0, 1, 1},   {3, 0, 1},   {5, 5, 1},    // step 1
    {18, 19, -1}, {19, 18, -1}, {15, 19, -1},             // step -1
    {2, 0, 2},   {0, 2, 2},   {16, 19, -3}, {19, 16, -3}, // wider steps
  };
  // clang-format on
  for (const OverlapCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.aOff) + " <- " + std::to_string(c.bOff) +
                 " step " + std::to_string(c.step));
    std::vector<double> buf(20);
    // Values 100 to 119 are all distinct, so an element read after it was overwritten shows. For
    // {1, 0, 1} a plain forward loop would spread 100 over positions 1 to 5, where 100 to 104
    // belong.
    std::iota(buf.begin(), buf.end(), 100.0);
    const std::vector<double> expected =
      copiedReference(buf, c.aOff, c.bOff, 5, c.step);
    ArrayUtils<double>::copy(buf.data() + c.aOff, buf.data() + c.bOff, 5,
                             c.step, c.step, nullptr, nullptr);
    EXPECT_EQ(buf, expected);
  }
}

TEST(Copy, NegativeStepStartsAtElementZeroAndGoesDown)
{
  const int src[5] = {1, 2, 3, 4, 5};
  int dst[5] = {};
  ArrayUtils<int>::copy(dst, src + 4, 5, 1, -1, nullptr, nullptr);
  EXPECT_EQ(asVec(dst), (std::vector<int>{5, 4, 3, 2, 1}));

  int dst2[6] = {};
  // Element 0 of the destination is dst2[4], so 1, 2, 3 land at positions 4, 2, 0 and the odd
  // positions keep their 0.
  ArrayUtils<int>::copy(dst2 + 4, src, 3, -2, 1, nullptr, nullptr);
  EXPECT_EQ(asVec(dst2), (std::vector<int>{3, 0, 2, 0, 1, 0}));
}

TEST(Copy, PositionListsOverrideSteps)
{
  const bool src[4] = {true, false, false, true};
  bool dst[4] = {false, false, false, false};
  const int dstInd[3] = {3, 0, 2};
  const int srcInd[3] = {0, 3, 0};
  // Both steps are 0 and are ignored, as both lists are given: dst[3] and dst[2] take src[0],
  // dst[0] takes src[3], and dst[1] is not addressed.
  ArrayUtils<bool>::copy(dst, src, 3, 0, 0, dstInd, srcInd);
  EXPECT_EQ(asVec(dst), (std::vector<bool>{true, false, true, true}));

  double a[3] = {};
  const double b[6] = {0, 1, 2, 3, 4, 5};
  ArrayUtils<double>::copy(a, b + 5, 3, 1, -2, nullptr, nullptr);
  EXPECT_EQ(asVec(a), (std::vector<double>{5, 3, 1}));
}

// ---------------------------------------------------------------------------
// fill, swap

TEST(Fill, WritesExactlyTheAddressedElements)
{
  double a[7] = {};
  // Element 0 is a[6], and a step of -3 goes on to a[3] and a[0].
  ArrayUtils<double>::fill(a + 6, 2.5, 3, -3, nullptr);
  EXPECT_EQ(asVec(a), (std::vector<double>{2.5, 0, 0, 2.5, 0, 0, 2.5}));

  char c[5] = {'x', 'x', 'x', 'x', 'x'};
  const int ind[2] = {4, 1};
  ArrayUtils<char>::fill(c, '\0', 2, 0, ind);
  // The length must be given on both sides: the text contains null characters, at the first of
  // which a plain C string would end.
  EXPECT_EQ(std::string(c, 5), std::string("x\0xx\0", 5));
}

TEST(Swap, ExchangesElementPairsThroughEachAddressing)
{
  int a[4] = {1, 2, 3, 4};
  int b[6] = {10, 20, 30, 40, 50, 60};
  // Pairs a[3] with b[0], a[2] with b[2] and a[1] with b[4], so 4 and 10, 3 and 30, 2 and 50
  // change places.
  ArrayUtils<int>::swap(a + 3, b, 3, -1, 2, nullptr, nullptr);
  EXPECT_EQ(asVec(a), (std::vector<int>{1, 50, 30, 10}));
  EXPECT_EQ(asVec(b), (std::vector<int>{4, 20, 3, 40, 2, 60}));

  bool x[3] = {true, true, false};
  bool y[3] = {true, false, false};
  const int ind[2] = {2, 0};
  // x goes through the list and y through its step: x[2] is exchanged with y[0], then x[0] with
  // y[1].
  ArrayUtils<bool>::swap(x, y, 2, 0, 1, ind, nullptr);
  EXPECT_EQ(asVec(x), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(asVec(y), (std::vector<bool>{false, true, false}));
}

// ---------------------------------------------------------------------------
// sortInd

TEST(SortInd, CompanionsFollowTheirValues)
{
  struct Case
  {
    bool asc;
    std::vector<double> values, sorted;
    std::vector<int> companions;
  };
  const Case cases[] = {
    {true, {3, 1, 2}, {1, 2, 3}, {11, 12, 10}},
    {false, {3, 1, 2}, {3, 2, 1}, {10, 12, 11}},
    {true, {-1, 5, 0, -7}, {-7, -1, 0, 5}, {13, 10, 12, 11}},
  };
  for (const Case& c : cases) {
    std::vector<double> a = c.values;
    std::vector<int> ind(a.size());
    // Companion 10 + i marks the value that started at position i. For 3, 1, 2 in ascending order
    // the value 1 comes first, so 11 leads.
    std::iota(ind.begin(), ind.end(), 10);
    ArrayUtils<double>::sortInd(a.data(), ind.data(), int(a.size()), 1, 1,
                                nullptr, nullptr, c.asc);
    EXPECT_EQ(a, c.sorted);
    EXPECT_EQ(ind, c.companions);
  }
}

TEST(SortInd, WorksThroughStepsAndLists)
{
  // Values at positions 4, 2, 0 (step -2), companions through a list.
  int a[5] = {9, -1, 4, -1, 6};
  int comp[4] = {0, 1, 2, 3};
  const int cInd[3] = {3, 0, 2};
  // The values 6, 4, 9 carry companions 3, 0, 2. Sorting gives 4, 6, 9 with 0, 3, 2, written to
  // comp[3], comp[0], comp[2]; comp[1] and the -1 entries stay.
  ArrayUtils<int>::sortInd(a + 4, comp, 3, -2, 0, nullptr, cInd, true);
  // Elements 0, 1, 2 of the value operand are a[4], a[2], a[0].
  EXPECT_EQ(asVec(a), (std::vector<int>{9, -1, 6, -1, 4}));
  // Companion element i is comp[cInd[i]]: 3, 0, 2 went with 6, 4, 9.
  EXPECT_EQ(asVec(comp), (std::vector<int>{3, 1, 2, 0}));
}

TEST(SortInd, BoolPutsFalseFirst)
{
  bool a[6] = {true, false, true, false, false, true};
  int ind[6] = {0, 1, 2, 3, 4, 5};
  ArrayUtils<bool>::sortInd(a, ind, 6, 1, 1, nullptr, nullptr, true);
  EXPECT_EQ(asVec(a),
            (std::vector<bool>{false, false, false, true, true, true}));
  // Asks that a true value comes with a companion from positions 0, 2 or 5, where true stood
  // before. The order among equal values is left open.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(a[i], ind[i] == 0 || ind[i] == 2 || ind[i] == 5);
}

// NaN ranks above every number; many NaNs among many values must neither
// break the order of the numbers nor make the sort leave its buffer.
TEST(SortInd, NaNRanksAboveEveryNumber)
{
  for (bool asc : {true, false}) {
    std::vector<double> a;
    for (int i = 0; i < 200; ++i)
      a.push_back(i % 3 == 0 ? nan : double((i * 37) % 101));
    std::vector<int> ind(a.size());
    std::iota(ind.begin(), ind.end(), 0);
    const std::vector<double> orig = a;
    ArrayUtils<double>::sortInd(a.data(), ind.data(), int(a.size()), 1, 1,
                                nullptr, nullptr, asc);
    // Multiples of 3 from 0 to 198 make 67 NaNs, leaving 133 numbers.
    const int nNan = 67;
    // Ascending order puts the numbers at 0 to 132 and the NaNs behind them; descending order puts
    // the NaNs at 0 to 66 and the numbers from 67 on.
    const int firstNum = asc ? 0 : nNan;
    for (int i = 0; i < 200; ++i) {
      const bool inNumbers = i >= firstNum && i < firstNum + 200 - nNan;
      EXPECT_EQ(std::isnan(a[i]), !inNumbers) << i;
      // Checks that the companion still leads to the value it started with. The NaN pair needs its
      // own test, since == is false for it.
      EXPECT_TRUE(a[i] == orig[ind[i]] ||
                  (std::isnan(a[i]) && std::isnan(orig[ind[i]])));
    }
    for (int i = firstNum + 1; i < firstNum + 200 - nNan; ++i)
      EXPECT_TRUE(asc ? a[i - 1] <= a[i] : a[i - 1] >= a[i]) << i;
  }
}

TEST(SortInd, NegativeCountIsRefusedByTheBuffer)
{
  Operands o;
  try {
    // The steps are valid, so the call gets as far as its temporary array, which refuses the
    // length -1. Nothing may have been written by then.
    ArrayUtils<double>::sortInd(o.a, o.ia, -1, 1, 1, nullptr, nullptr, true);
    FAIL();
  } catch (const InvalidParameterException& e) {
    EXPECT_EQ(e.msg(), "ArrayHandle: Negative array length");
  }
  EXPECT_TRUE(o.untouched());
}

// ---------------------------------------------------------------------------
// accuMap

TEST(AccuMap, AddsSourcesAtTheCursor)
{
  double a[2] = {0, 0};
  const double b[3] = {5, 6, 7};
  const int map[3] = {2, 1, 0};
  // The list reads source 2, advance 1, source 0: b[2] = 7 is added to a[0], then b[0] = 5 to
  // a[1].
  ArrayUtils<double>::accuMap(a, b, map, 2, 1, 1, nullptr, nullptr);
  EXPECT_EQ(a[0], 7);
  EXPECT_EQ(a[1], 5);

  // Advances of 0 gather several sources; the cursor moves through the
  // destination's list, the sources through their step.
  int x[4] = {1, 1, 1, 1};
  const int y[4] = {10, 20, 30, 40};
  const int xInd[3] = {3, 1, 0};
  // Sources 0, 3, 1, 1 with advances 0, 2, 0 between them. The cursor stands at 0, 0, 2, 2, which
  // xInd turns into x[3] twice and x[0] twice: 1 + 40 + 10 = 51 and 1 + 30 + 30 = 61.
  const int map2[7] = {0, 0, 3, 2, 1, 0, 1};
  ArrayUtils<int>::accuMap(x, y + 3, map2, 4, 0, -1, xInd, nullptr);
  // sources y[3], y[0] into x[3]; y[2], y[2] into x[0]
  EXPECT_EQ(asVec(x), (std::vector<int>{61, 1, 1, 51}));
}

TEST(AccuMap, BoolAddsByLogicalOr)
{
  bool a[3] = {false, true, false};
  const bool b[2] = {false, true};
  const int map[5] = {1, 1, 0, 1, 0};
  // Gathers true, false, false into a[0], a[1], a[2]. a[1] stays true, which a plain assignment
  // would have cleared.
  ArrayUtils<bool>::accuMap(a, b, map, 3, 1, 1, nullptr, nullptr);
  EXPECT_EQ(asVec(a), (std::vector<bool>{true, true, false}));
}

// ---------------------------------------------------------------------------
// Accumulators and functions

TEST(ApplyAcc, FeedsElementsInElementOrder)
{
  const double a[5] = {4, 1, 3, 1, 0};
  AccumMinPos<double> acc;
  // Elements 4, 3, ..., 0 of memory: the first minimum fed is a[3].
  ArrayUtils<double>::applyAcc(a + 3, 4, acc, -1, nullptr);
  // The value 1 is fed at positions 0 and 2, and the earlier position wins the tie.
  EXPECT_EQ(acc.get(), 0);
  // Not reset by the kernel: further elements continue the count.
  const int ind[2] = {4, 0};
  ArrayUtils<double>::applyAcc(a, 2, acc, 0, ind);
  // The first call fed four elements, so a[4] = 0 arrives at position 4 and is the new minimum.
  EXPECT_EQ(acc.get(), 4);

  const int ia[3] = {2, 9, 9};
  AccumMax<int> mx;
  ArrayUtils<int>::applyAcc(ia, 3, mx, 1, nullptr);
  EXPECT_EQ(mx.get(), std::make_pair(9, 1));
}

TEST(ApplyAccFunc, FeedsFunctionValues)
{
  const double a[4] = {-3, 2, -5, 1};
  const auto absVal = ptrFun<double, double>(std::fabs);
  AccumulBinder<std::plus<double>> sum(std::plus<double>(), 0.0);
  // A step of 2 picks -3 and -5, whose absolute values sum to 8.
  ArrayUtils<double>::applyAccFunc(a, 2, absVal, sum, 2, nullptr);
  EXPECT_EQ(sum.get(), 8.0);
  AccumulBinder<BinFuncMax<double>> mx(BinFuncMax<double>(), 0.0);
  const int ind[3] = {3, 1, 0};
  // The list leaves out a[2] = -5, so the maximum is 3 and not 5.
  ArrayUtils<double>::applyAccFunc(a, 3, absVal, mx, 0, ind);
  EXPECT_EQ(mx.get(), 3.0);
}

TEST(ApplyNulFunc, OneFreshCallPerElementInOrder)
{
  double a[5] = {0, 0, 0, 0, 0};
  CountingFunc f;
  // Calls 1, 2, 3 fill a[4], a[2], a[0]. f must be used by reference, as its counter is read
  // afterwards.
  ArrayUtils<double>::applyNulFunc(a + 4, 3, f, -2, nullptr);
  EXPECT_EQ(f.calls, 3);
  EXPECT_EQ(asVec(a), (std::vector<double>{3, 0, 2, 0, 1}));
}

TEST(Convert, DoubleToIntTruncatesTowardZeroAndSaturates)
{
  const double inf = std::numeric_limits<double>::infinity();
  // Converting a double whose truncated value doesn't fit an int is undefined in C++, so the
  // kernel has to limit it first. 2147483647.9 still truncates to INT_MAX, while 2147483648.0 has
  // to be limited to it; NaN becomes 0.
  const std::vector<double> from = {
    2.7,           -2.7,          0.9,   -0.9, 2147483647.9, 2147483648.0,
    -2147483648.9, -2147483649.0, 1e300, -inf, nan};
  const std::vector<int> expected = {2,       -2,      0,       0,
                                     INT_MAX, INT_MAX, INT_MIN, INT_MIN,
                                     INT_MAX, INT_MIN, 0};
  // Prefilled with 99, a value not expected anywhere, so that a skipped element shows.
  std::vector<int> to(from.size(), 99);
  ArrayUtils<int>::convert(to.data(), from.data(), int(from.size()), 1, 1,
                           nullptr, nullptr);
  EXPECT_EQ(to, expected);
}

TEST(Convert, IntToDoubleIsExactThroughEachAddressing)
{
  const int from[3] = {INT_MIN, 7, INT_MAX};
  double to[3] = {};
  const int ind[3] = {1, 2, 0};
  // Reads INT_MAX, 7, INT_MIN downwards and stores them at positions 1, 2, 0.
  ArrayUtils<double>::convert(to, from + 2, 3, 0, -1, ind, nullptr);
  EXPECT_EQ(to[1], double(INT_MAX));
  EXPECT_EQ(to[2], 7.0);
  EXPECT_EQ(to[0], double(INT_MIN));
}

TEST(ApplyFunc, MapsSourceIntoDestination)
{
  const int src[4] = {1, 2, 3, 4};
  int dst[4] = {};
  const int shift = -1; // 1-based to 0-based
  // The lambda captures shift, so the kernel must accept function objects with state. The source
  // is read as 4, 3, 2, 1.
  ArrayUtilsBasic<int>::applyFunc(
    dst, src + 3, 4, [shift](int i) { return i + shift; }, 1, -1, nullptr,
    nullptr);
  EXPECT_EQ(asVec(dst), (std::vector<int>{3, 2, 1, 0}));
}

TEST(ApplyFunc, InPlaceWithTheSameAddressing)
{
  double a[5] = {1, 4, 9, 16, 25};
  const int ind[3] = {4, 2, 0};
  // In place works because both operands use the same list, so an element is read and then written
  // at one position: 25, 9, 1 become 5, 3, 1.
  ArrayUtilsBasic<double>::applyFunc(a, a, 3,
                                     ptrFun<double, double>(std::sqrt), 0, 0,
                                     ind, ind);
  EXPECT_EQ(asVec(a), (std::vector<double>{1, 4, 3, 16, 5}));
  ArrayUtilsBasic<double>::applyFunc(
    a + 3, a + 3, 2, [](double x) { return x + 1; }, -1, -1, nullptr, nullptr);
  EXPECT_EQ(asVec(a), (std::vector<double>{1, 4, 4, 17, 5}));
}

} // namespace
