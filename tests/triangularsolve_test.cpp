#include "matrix/MatStrct.h"
#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "matrix/TriangularSolve.h"
#include "tests/support/KernelChoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

using Vec = std::vector<double>;

// Guard elements around the solved vector: a write outside it shows.
constexpr int kGuard = 3;

struct SolveCase
{
  int n;
  int pad;    // ld − n
  int offset; // doubles between the allocation and the storage
  bool unit;  // unit diagonal (never read)
};

void PrintTo(const SolveCase& c, std::ostream* os)
{
  *os << "n" << c.n << "_pad" << c.pad << "_off" << c.offset
      << (c.unit ? "_unit" : "");
}

std::string caseName(const SolveCase& c)
{
  return "n" + std::to_string(c.n) + "_pad" + std::to_string(c.pad) + "_off" +
         std::to_string(c.offset) + (c.unit ? "_unit" : "");
}

// A random well-conditioned lower factor at an offset into its storage:
// diagonal magnitudes in [1, 2] of either sign, elements below it at most
// 1/n in magnitude. Everything else the storage holds (above the diagonal,
// the rows from n to ld, the diagonal of a unit factor, the offset) is NaN,
// so that a kernel reading it would spoil its result.
struct TestFactor
{
  SolveCase c;
  int ld;
  Vec buf;

  TestFactor(const SolveCase& c, std::mt19937& rng)
    : c(c), ld(c.n + c.pad), buf(c.offset + std::size_t(ld) * c.n, kNaN)
  {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < c.n; ++j) {
      if (!c.unit)
        at(j, j) = std::copysign(1.5 + 0.5 * u(rng), u(rng));
      for (int i = j + 1; i < c.n; ++i)
        at(i, j) = u(rng) / c.n;
    }
  }

  double& at(int i, int j) { return buf[c.offset + i + std::size_t(j) * ld]; }
  const double* data() const { return buf.data() + c.offset; }
  double elem(int i, int j) const
  {
    if (i == j && c.unit)
      return 1.0;
    return buf[c.offset + i + std::size_t(j) * ld];
  }
};

// x := L⁻¹x by the kernel k, on storage offset like the factor's, with
// guards around it.
Vec solveBy(VectorKernel k, const TestFactor& f, const Vec& b)
{
  const KernelChoice choice(k);
  EXPECT_TRUE(choice.available());
  const int n = f.c.n;
  Vec store(f.c.offset + 2 * kGuard + std::size_t(n), kNaN);
  double* x = store.data() + f.c.offset + kGuard;
  std::copy(b.begin(), b.end(), x);
  TriangularSolve::lower(f.data(), n, f.ld, f.c.unit, x);
  for (int g = 0; g < kGuard; ++g) {
    EXPECT_TRUE(std::isnan(x[-1 - g])) << "guard before x written";
    EXPECT_TRUE(std::isnan(x[n + g])) << "guard after x written";
  }
  return Vec(x, x + n);
}

Vec randomVector(int n, std::mt19937& rng)
{
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Vec v(n);
  for (double& e : v)
    e = u(rng);
  return v;
}

bool sameBits(const Vec& a, const Vec& b)
{
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// clang-format off
const SolveCase kSolveCases[] = {
  {1, 0, 0, false},   {1, 2, 1, true},    {2, 0, 1, false},   {3, 1, 0, false},
  {3, 0, 1, true},    {4, 0, 0, false},   {4, 3, 1, true},    {5, 1, 1, false},
  {7, 0, 1, false},   {8, 0, 0, false},   {8, 1, 1, true},    {9, 2, 1, false},
  {15, 0, 0, true},   {16, 1, 1, false},  {17, 0, 1, false},  {17, 3, 0, true},
  {33, 1, 1, false},  {64, 0, 0, false},  {64, 5, 1, true},   {101, 1, 1, false},
  {101, 0, 0, true},  {250, 0, 1, false}, {250, 7, 0, true},
};
// clang-format on

// Every kernel, the portable one first.
std::vector<VectorKernel> allKernels()
{
  std::vector<VectorKernel> k = {VectorKernel::portable};
  k.insert(k.end(), std::begin(kVectorKernels), std::end(kVectorKernels));
  return k;
}

// ---------------------------------------------------------------------------
// The solution: backward stable, as forward substitution is. The residual
// b − L x̂, formed in long double, must lie within (n + 2) u |L| |x̂| in
// every component; a lost, repeated or misplaced term breaks it by far
// more than rounding, whatever the condition of L.

class TriangularSolveResult
  : public ::testing::TestWithParam<std::tuple<VectorKernel, SolveCase>>
{};

TEST_P(TriangularSolveResult, ResidualWithinBackwardErrorBound)
{
  const VectorKernel kernel = std::get<0>(GetParam());
  SKIP_UNLESS_AVAILABLE(kernel);
  const SolveCase& c = std::get<1>(GetParam());
  std::mt19937 rng(500 + c.n);
  const TestFactor f(c, rng);
  const Vec b = randomVector(c.n, rng);

  const Vec x = solveBy(kernel, f, b);

  const long double tol = (c.n + 2) * (DBL_EPSILON / 2);
  for (int i = 0; i < c.n; ++i) {
    long double r = b[i];
    long double scale = 0.0L;
    for (int j = 0; j <= i; ++j) {
      r -= static_cast<long double>(f.elem(i, j)) * x[j];
      scale += std::fabs(static_cast<long double>(f.elem(i, j)) * x[j]);
    }
    EXPECT_LE(std::fabs(r), tol * scale) << "row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
  Orders, TriangularSolveResult,
  ::testing::Combine(::testing::ValuesIn(allKernels()),
                     ::testing::ValuesIn(kSolveCases)),
  [](const ::testing::TestParamInfo<TriangularSolveResult::ParamType>& i) {
    return std::string(kernelName(std::get<0>(i.param))) + "_" +
           caseName(std::get<1>(i.param));
  });

// Leading zeros of b stay exact zeros and a single non-zero b_k gives the
// column k of L⁻¹ exactly at k: x_k = b_k / L(k, k).
TEST(TriangularSolveResult, LeadingZerosStayZero)
{
  std::mt19937 rng(7);
  const TestFactor f({37, 1, 1, false}, rng);
  for (VectorKernel k : allKernels()) {
    if (!VectorKernels::available(k))
      continue;
    SCOPED_TRACE(kernelName(k));
    for (int at : {0, 5, 20, 36}) {
      Vec b(37, 0.0);
      b[at] = 0.75;
      const Vec x = solveBy(k, f, b);
      for (int i = 0; i < at; ++i)
        EXPECT_EQ(x[i], 0.0) << "at " << at << ", row " << i;
      const double first = 0.75 / f.elem(at, at);
      EXPECT_EQ(x[at], first) << "at " << at;
    }
  }
}

// ---------------------------------------------------------------------------
// The vectorised kernels give the portable kernel's bits, at orders that
// leave every remainder of the blocks and of the vector steps, on storage
// off any vector alignment.

class TriangularSolveKernels
  : public ::testing::TestWithParam<std::tuple<VectorKernel, SolveCase>>
{};

TEST_P(TriangularSolveKernels, VectorisedEqualsPortable)
{
  const VectorKernel kernel = std::get<0>(GetParam());
  SKIP_UNLESS_AVAILABLE(kernel);
  const SolveCase& c = std::get<1>(GetParam());
  std::mt19937 rng(900 + c.n);
  const TestFactor f(c, rng);
  const Vec b = randomVector(c.n, rng);
  EXPECT_TRUE(
    sameBits(solveBy(VectorKernel::portable, f, b), solveBy(kernel, f, b)));
}

INSTANTIATE_TEST_SUITE_P(
  Orders, TriangularSolveKernels,
  ::testing::Combine(::testing::ValuesIn(kVectorKernels),
                     ::testing::ValuesIn(kSolveCases)),
  [](const ::testing::TestParamInfo<TriangularSolveKernels::ParamType>& i) {
    return std::string(kernelName(std::get<0>(i.param))) + "_" +
           caseName(std::get<1>(i.param));
  });

// ---------------------------------------------------------------------------
// StMatrix::backsubst hands a lower, untransposed solve of a contiguous
// vector to the kernel: the member's result is the kernel's, to the bit,
// for both diagonal kinds and with the diagonal factor D (x := (D L)⁻¹x).

struct MemberCase
{
  const char* name;
  unsigned char pattern;
  bool withD;
};

void PrintTo(const MemberCase& c, std::ostream* os)
{
  *os << c.name;
}

class TriangularSolveMember : public ::testing::TestWithParam<MemberCase>
{};

TEST_P(TriangularSolveMember, BacksubstGivesTheKernelResult)
{
  const MemberCase& c = GetParam();
  const int n = 45;
  std::mt19937 rng(31);
  const TestFactor f({n, 0, 0, c.pattern == MatStrct::lowNDg}, rng);
  const Vec b = randomVector(n, rng);
  const Vec d = {2.0, -0.5, 4.0};

  StMatrix L;
  L.fill(n, n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i)
      L.buff[i + std::size_t(j) * L.ld] =
        i == j && f.c.unit ? kNaN : f.elem(i, j);
  L.setStrctPatt(c.pattern);
  StVector x, dv;
  x.fill(n, 0.0);
  std::copy(b.begin(), b.end(), x.buff);
  dv.fill(n, 0.0);
  for (int i = 0; i < n; ++i)
    dv.buff[i] = d[i % d.size()];

  Vec want = b;
  if (c.withD) {
    for (int i = 0; i < n; ++i)
      want[i] /= dv.buff[i];
    L.backsubst(x, dv, false);
  } else {
    L.backsubst(x, false);
  }
  TriangularSolve::lower(L.buff, n, L.ld, f.c.unit, want.data());
  EXPECT_TRUE(sameBits(Vec(x.buff, x.buff + n), want));
}

const MemberCase kMemberCases[] = {
  {"lower", MatStrct::lower, false},
  {"lowNDg", MatStrct::lowNDg, false},
  {"lower_D", MatStrct::lower, true},
  {"lowNDg_D", MatStrct::lowNDg, true},
};

INSTANTIATE_TEST_SUITE_P(Patterns, TriangularSolveMember,
                         ::testing::ValuesIn(kMemberCases),
                         [](const ::testing::TestParamInfo<MemberCase>& i) {
                           return i.param.name;
                         });

} // namespace
