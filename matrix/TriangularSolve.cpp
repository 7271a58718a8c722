#include "matrix/TriangularSolve.h"
#include "matrix/VectorKernel.h"

// The vectorised row pass: x86-64 with GCC or Clang, chosen at run time by
// the CPU's features; every other target keeps the portable one.
#if defined(__x86_64__) && defined(__GNUC__)
#define CORVASH_TRISOLVE_AVX 1
#else
#define CORVASH_TRISOLVE_AVX 0
#endif

#if CORVASH_TRISOLVE_AVX
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

using Index = std::ptrdiff_t;

// Columns per block. The rows below a block take its columns' terms in one
// pass, which reads x once per kBlock columns. Measured (side-by-side
// variants, one core): 4 columns with the next block's components held in
// registers take 0.78–0.99× the time of 8 at orders 8 to 1000, where the
// chain of divisions bounds the small orders and 8 columns spill
// registers; at order 2000, out of the cache, 8 columns were 12–18 %
// faster until the 4-column pass prefetched the next block's columns (see
// AvxRows), which leaves 3 % (and costs up to 5 % at order 1000 while
// gaining 5–10 % at 200 to 667). 16 columns were slower from order 64 up.
constexpr int kBlock = 4;

// The columns of one block and their solved components.
struct BlockCols
{
  const double* col[kBlock]; // column j + q of L from its row 0
  double xb[kBlock];         // x_{j+q}
  // Distance from column j + q to column j + q + kBlock, or 0: where the
  // next block's columns hold the rows of this pass, the vectorised pass
  // asks for them ahead of use.
  Index prefetch;
};

// x_i −= L(i, j+q) x_{j+q} for q = 0 .. kBlock−1 in this order, rows
// i in [lo, hi). The portable pass, for every CPU.
struct PortableRows
{
  static void run(const BlockCols& b, double* x, Index lo, Index hi)
  {
    for (Index i = lo; i < hi; ++i) {
      double t = x[i];
      for (int q = 0; q < kBlock; ++q)
        t -= b.col[q][i] * b.xb[q];
      x[i] = t;
    }
  }
};

#if CORVASH_TRISOLVE_AVX
// The same pass in 256-bit AVX registers, eight rows a step and then four,
// unaligned loads and stores (any storage, any first row); the last rows % 4
// go through the portable pass. Separate multiplies and subtractions, as in
// the portable pass, give the same bits. Out of the cache (order 2000, a
// 16 MB triangle) four column streams leave memory idle; asking for the
// next block's four columns at the same rows brings the pass to the speed
// of eight streams.
struct AvxRows
{
  __attribute__((target("avx"))) static void run(const BlockCols& b, double* x,
                                                 Index lo, Index hi)
  {
    const double* c[kBlock];
    __m256d v[kBlock];
    for (int q = 0; q < kBlock; ++q) {
      c[q] = b.col[q];
      v[q] = _mm256_set1_pd(b.xb[q]);
    }
    Index i = lo;
    for (; i + 8 <= hi; i += 8) {
      if (b.prefetch != 0)
        for (int q = 0; q < kBlock; ++q)
          _mm_prefetch(reinterpret_cast<const char*>(c[q] + b.prefetch + i),
                       _MM_HINT_T0);
      __m256d t = _mm256_loadu_pd(x + i);
      __m256d u = _mm256_loadu_pd(x + i + 4);
      for (int q = 0; q < kBlock; ++q) {
        t = _mm256_sub_pd(t, _mm256_mul_pd(_mm256_loadu_pd(c[q] + i), v[q]));
        u =
          _mm256_sub_pd(u, _mm256_mul_pd(_mm256_loadu_pd(c[q] + i + 4), v[q]));
      }
      _mm256_storeu_pd(x + i, t);
      _mm256_storeu_pd(x + i + 4, u);
    }
    for (; i + 4 <= hi; i += 4) {
      __m256d t = _mm256_loadu_pd(x + i);
      for (int q = 0; q < kBlock; ++q)
        t = _mm256_sub_pd(t, _mm256_mul_pd(_mm256_loadu_pd(c[q] + i), v[q]));
      _mm256_storeu_pd(x + i, t);
    }
    PortableRows::run(b, x, i, hi);
  }
};
#endif

// Step q of the triangle of the m columns from j, on their components xn:
// xn_q /= L(j+q, j+q), then xn_r −= L(j+r, j+q) xn_q for q < r < m. The
// steps form the chain of dependent divisions that bounds small orders;
// with constant q and m the components stay in registers.
template <bool unit>
inline void triangleStep(const double* a, Index ld, Index j, int m, int q,
                         double* xn)
{
  const double* col = a + (j + q) * ld + j;
  if (!unit)
    xn[q] /= col[q];
  for (int r = q + 1; r < m; ++r)
    xn[r] -= col[r] * xn[q];
}

// The whole triangle of the m <= kBlock columns from j.
template <bool unit>
void solveTriangle(const double* a, Index ld, Index j, int m, double* x)
{
  double xn[kBlock];
  std::copy(x + j, x + j + m, xn);
  for (int q = 0; q < m; ++q)
    triangleStep<unit>(a, ld, j, m, q, xn);
  std::copy(xn, xn + m, x + j);
}

// The pass of block b over the rows from next + kBlock, in kBlock chunks of
// whole eight-row steps, each followed by one step of the triangle of the
// full block at next, whose rows b has already passed. Those steps touch
// only their own rows, so the core runs their division chain beside the
// streaming pass instead of after it.
template <class Rows, bool unit, int... q>
inline void passWithNextTriangle(const double* a, Index ld, Index next,
                                 Index n, const BlockCols& b, double* x,
                                 std::integer_sequence<int, q...>)
{
  double xn[kBlock];
  std::copy(x + next, x + next + kBlock, xn);
  Index lo = next + kBlock;
  const Index chunk = ((n - lo + kBlock - 1) / kBlock + 7) / 8 * 8;
  const auto stepAfterChunk = [&](int step) {
    const Index hi = std::min(n, lo + chunk);
    Rows::run(b, x, lo, hi);
    lo = hi;
    triangleStep<unit>(a, ld, next, kBlock, step, xn);
  };
  (stepAfterChunk(q), ...);
  std::copy(xn, xn + kBlock, x + next);
}

// Blocks of kBlock columns; a block's components are solved before its
// pass over the rows below it, which first takes the next block's rows so
// that their triangle can start. The terms reach each x_i in ascending
// column order, as in forward substitution by columns.
template <class Rows, bool unit>
inline void solveBlocks(const double* a, Index n, Index ld, double* x)
{
  solveTriangle<unit>(a, ld, 0, int(std::min<Index>(kBlock, n)), x);
  BlockCols b;
  for (Index j = 0; j + kBlock < n; j += kBlock) {
    for (int q = 0; q < kBlock; ++q) {
      b.col[q] = a + (j + q) * ld;
      b.xb[q] = x[j + q];
    }
    const Index next = j + kBlock;
    const int m = int(std::min<Index>(kBlock, n - next));
    b.prefetch = 0;
    Rows::run(b, x, next, next + m);
    if (m < kBlock) { // the last block, with no rows below it
      solveTriangle<unit>(a, ld, next, m, x);
      break;
    }
    // The next block's columns exist; their rows from next + kBlock lie in
    // the triangle.
    b.prefetch = kBlock * ld;
    passWithNextTriangle<Rows, unit>(
      a, ld, next, n, b, x, std::make_integer_sequence<int, kBlock>{});
  }
}

template <class Rows>
inline void solveWith(const double* a, Index n, Index ld, bool unit, double* x)
{
  if (unit)
    solveBlocks<Rows, true>(a, n, ld, x);
  else
    solveBlocks<Rows, false>(a, n, ld, x);
}

#if CORVASH_TRISOLVE_AVX
// Everything inlined into one AVX function: calls to the pass would spill
// the next block's components, which are on the chain of divisions
// (measured 0.75–0.87× the time of the called pass at orders 64 to 333).
__attribute__((target("avx"), flatten)) void
solveAvx(const double* a, Index n, Index ld, bool unit, double* x)
{
  solveWith<AvxRows>(a, n, ld, unit, x);
}
#endif

} // namespace

void TriangularSolve::lower(const double* a, int n, int ld, bool unitDiagonal,
                            double* x)
{
  if (n <= 0)
    return;
#if CORVASH_TRISOLVE_AVX
  // 512-bit vectors gain nothing here: from order 500 up the 256-bit pass
  // is within 1.1x of a read pass over the triangle.
  if (VectorKernels::selected() != VectorKernel::portable)
    return solveAvx(a, n, ld, unitDiagonal, x);
#endif
  solveWith<PortableRows>(a, n, ld, unitDiagonal, x);
}
