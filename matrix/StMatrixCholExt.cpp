// Extension of a triangular Cholesky factor by a border, with the
// dependents that follow it.
//
// The factored matrix A = G G' (G = F for a lower factor, G = F' for an
// upper one) grows to [A V; V' D]. The new lower factor is
//   G~ = [G 0; Λ' S],  Λ = G⁻¹V,  S S' = D − Λ'Λ,
// so the old factor stays the leading block. First-kind dependents
// Z' = G⁻¹R grow to Z~' = G~⁻¹[R; B'], that is Z~ = [Z  (B − ZΛ)S'⁻¹];
// second-kind ones W = P G grow to W~ = [P M] G~ = [W + MΛ'  M S].
//
// The member checks everything first (sizes, patterns, stale views, and
// that every dependent can grow), then computes every new block into
// temporaries before it changes anything: a numerical failure leaves the
// factor and all dependents as they were, and no operand is read after an
// operand it may lie in has been written. The two operands read after the
// growth (Λ and each M) are used in place unless their memory meets a
// written one (the factor or a dependent), in which case a private copy is
// used; the operands come as lists of any length, so this file resolves
// the overlap itself by the rule of OperandBinder (docs/DESIGN.md,
// "Operands that share memory"). The vector form is the block form with
// one column.

#include "matrix/StMatrix.h"

#include "matrix/AddressSpan.h"
#include "matrix/BaseLinMat.h"
#include "matrix/EntryChecks.h"
#include "matrix/LapackDecl.h"
#include "support/ArrayHandle.h"
#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <cblas.h>

#include <cmath>
#include <cstddef>
#include <list>
#include <vector>

namespace {

constexpr const char* src = SrcName::StMatrix;

// The sites of the entry checks of the two forms, which check the same
// things in the same order; only the block form has a matrix D to check.
struct ExtSites
{
  ThrowSite shape;
  ThrowSite view;
  ThrowSite pattern;
  ThrowSite border;       // V (v): stale view, rows (length)
  ThrowSite schur;        // D: stale view, size (block form)
  ThrowSite schurPattern; // D's pattern (block form)
  ThrowSite zCount;
  ThrowSite zPair;   // Z_i stale; B_i's rows, Z_i's columns
  ThrowSite zBorder; // B_i stale; B_i's columns
  ThrowSite wCount;
  ThrowSite wPair;
  ThrowSite wBorder;
};

// ------------------------------------------------------------- kernel

// A column-major operand: element (i, j) at a[i + j*ld].
struct ConstBlock
{
  const double* a;
  int rows;
  int cols;
  int ld;
};

struct Block
{
  double* a;
  int rows;
  int cols;
  int ld;
};

// The numerical steps of the extension on raw storage. Λ is n × k with
// n ≥ 1, S is k × k lower triangular, contiguous (ld = k). Never throws.
class CholExtKernel
{
public:
  // s := the lower Cholesky factor of D − Λ'Λ, its strict upper triangle
  // zero; D's stored triangle is the upper one when dUpper. Result 1 when
  // D − Λ'Λ is not positive definite or the factor has a diagonal element
  // that is not finite (dpotrf lets a NaN pivot pass, and a NaN anywhere
  // in row i of the complement reaches the diagonal element i); s is then
  // scratch. Otherwise 0.
  static int schurFactor(const ConstBlock& lam, const ConstBlock& d,
                         bool dUpper, double* s)
  {
    const int k = d.rows;
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < k; ++i)
        s[i + j * k] = i < j    ? 0.0
                       : dUpper ? d.a[j + i * d.ld]
                                : d.a[i + j * d.ld];
    cblas_dsyrk(CblasColMajor, CblasLower, CblasTrans, k, lam.rows, -1.0,
                lam.a, lam.ld, 1.0, s, k);
    if (lapackDpotrf("L", k, s, k) != 0)
      return 1;
    for (int j = 0; j < k; ++j)
      if (!std::isfinite(s[j + j * k]))
        return 1;
    return 0;
  }

  // out := (B − ZΛ) S'⁻¹, the new block of a first-kind dependent Z.
  static void firstKindBlock(const ConstBlock& z, const ConstBlock& lam,
                             const ConstBlock& b, const double* s,
                             const Block& out)
  {
    copy(b, out);
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, out.rows, out.cols,
                lam.rows, -1.0, z.a, z.ld, lam.a, lam.ld, 1.0, out.a, out.ld);
    cblas_dtrsm(CblasColMajor, CblasRight, CblasLower, CblasTrans,
                CblasNonUnit, out.rows, out.cols, 1.0, s, out.cols, out.a,
                out.ld);
  }

  // out := M S, the new block of a second-kind dependent.
  static void secondKindBlock(const ConstBlock& m, const double* s,
                              const Block& out)
  {
    copy(m, out);
    cblas_dtrmm(CblasColMajor, CblasRight, CblasLower, CblasNoTrans,
                CblasNonUnit, out.rows, out.cols, 1.0, s, out.cols, out.a,
                out.ld);
  }

  // w := w + MΛ', the old columns of a second-kind dependent.
  static void secondKindShift(const Block& w, const ConstBlock& m,
                              const ConstBlock& lam)
  {
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, w.rows, w.cols,
                m.cols, 1.0, m.a, m.ld, lam.a, lam.ld, 1.0, w.a, w.ld);
  }

  // The border of the grown factor f (order n + k): Λ' and S in the new
  // rows (lower), or Λ and S' in the new columns (upper); the new part of
  // the other triangle zero.
  static void border(const Block& f, bool upper, const ConstBlock& lam,
                     const double* s)
  {
    const int n = lam.rows;
    const int k = lam.cols;
    for (int r = 0; r < k; ++r) {
      for (int c = 0; c < n; ++c) {
        const double v = lam.a[c + r * lam.ld];
        f.a[(n + r) + c * f.ld] = upper ? 0.0 : v;
        f.a[c + (n + r) * f.ld] = upper ? v : 0.0;
      }
      for (int q = 0; q < k; ++q)
        f.a[(n + r) + (n + q) * f.ld] = upper ? s[q + r * k] : s[r + q * k];
    }
  }

  // out := a (same size).
  static void copy(const ConstBlock& a, const Block& out)
  {
    for (int j = 0; j < a.cols; ++j)
      for (int i = 0; i < a.rows; ++i)
        out.a[i + j * out.ld] = a.a[i + j * a.ld];
  }
};

// ------------------------------------------------------------ operands

int rowsOf(const StVector& v)
{
  return v.n;
}
int rowsOf(const StMatrix& m)
{
  return m.rows;
}
int colsOf(const StVector&)
{
  return 1;
}
int colsOf(const StMatrix& m)
{
  return m.cols;
}

// The checks of the factor, common to both forms.
void checkFactor(const StMatrix& f, const ExtSites& at)
{
  if (f.rows != f.cols || f.cols == 0)
    CORVASH_THROW_AT(WrongDimensionException, "", at.shape);
  if (f.isMask())
    CORVASH_THROW_AT(MaskObjectException, "", at.view);
  requirePattern(f.getStrctPatt(), PatternNeed::stored,
                 "Need triangular matrix", at.pattern);
}

// The checks of one list pair (dependents and their new rows or columns),
// k columns each.
template <class B>
void checkPairs(const ArrayHandle<StMatrix*>& mats,
                const ArrayHandle<B*>& borders, int n, int k,
                const ThrowSite& count, const ThrowSite& pair,
                const ThrowSite& border)
{
  if (mats.size == 0)
    return;
  if (borders.size != mats.size)
    CORVASH_THROW_AT(WrongDimensionException, "", count);
  for (int i = 0; i < mats.size; ++i) {
    const StMatrix* z = mats[i];
    const B* b = borders[i];
    if (z == nullptr || b == nullptr)
      throw InvalidParameterException("Null dependent", CORVASH_HERE(src));
    requireCurrent(pair, *z);
    if (rowsOf(*b) != z->rows || z->cols != n)
      CORVASH_THROW_AT(WrongDimensionException, "", pair);
    requireCurrent(border, *b);
    if (colsOf(*b) != k)
      CORVASH_THROW_AT(WrongDimensionException, "", border);
  }
}

// Every dependent grows, so it must own its storage, and be neither the
// factor nor listed twice (it would grow twice). Checked before anything
// changes: a view found out while growing would leave F already grown.
void checkGrowable(const StMatrix& f, const ArrayHandle<StMatrix*>& zMats,
                   const ArrayHandle<StMatrix*>& wMats)
{
  std::vector<const StMatrix*> seen{&f};
  for (const ArrayHandle<StMatrix*>* list : {&zMats, &wMats})
    for (int i = 0; i < list->size; ++i) {
      const StMatrix* m = (*list)[i];
      if (m->isMask())
        throw MaskObjectException("Dependents must own their storage",
                                  CORVASH_HERE(src));
      for (const StMatrix* s : seen)
        if (s == m)
          throw EqualArgsException("", CORVASH_HERE(src));
      seen.push_back(m);
    }
}

// A dependent and its new rows (first kind) or columns (second kind), the
// latter as a matrix of k columns.
struct DepPair
{
  StMatrix* mat;
  const StMatrix* border;
};

ConstBlock constBlock(const BaseLinMat<double>& r)
{
  return {r.buff.rep, r.rows, r.cols, r.ld};
}

// A contiguous temporary of rows × cols (ld at least 1, as BLAS asks).
struct Scratch
{
  Scratch(int rows, int cols)
    : elems(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)),
      block{elems.data(), rows, cols, rows > 0 ? rows : 1}
  {
  }
  std::vector<double> elems;
  Block block;
};

bool meetsAny(const StMatrix& a, const std::vector<AddressSpan>& spans)
{
  const AddressSpan s(a);
  for (const AddressSpan& w : spans)
    if (s.meets(w))
      return true;
  return false;
}

// The extension once every check has passed: V (n × k, solved when
// isSolved), D (k × k, stored triangle upper or lower), the dependents.
int extend(StMatrix& f, const StMatrix& V, const StMatrix& D, bool isSolved,
           const std::vector<DepPair>& zs, const std::vector<DepPair>& ws)
{
  const int n = f.cols;
  const int k = V.cols;
  const bool upper = f.getStrctPatt() == MatStrct::upper;
  if (k == 0)
    return 0;

  std::vector<AddressSpan> written{AddressSpan(f)};
  for (const std::vector<DepPair>* list : {&zs, &ws})
    for (const DepPair& p : *list)
      written.emplace_back(*p.mat);

  // Private copies, held until return.
  std::list<StMatrix> copies;
  auto privateIfWritten = [&](const StMatrix& a) -> const StMatrix& {
    if (!meetsAny(a, written))
      return a;
    copies.emplace_back(a);
    copies.back().strctPatt = MatStrct::normal;
    return copies.back();
  };

  // Λ := V, or G⁻¹V solved on a copy.
  const StMatrix* lam;
  if (isSolved) {
    lam = &privateIfWritten(V);
  } else {
    copies.emplace_back(V);
    StMatrix& solved = copies.back();
    solved.strctPatt = MatStrct::normal;
    f.backsubst(solved, true, upper, 1.0);
    lam = &solved;
  }
  BaseLinMat<double> lamRec, dRec;
  lam->getLinMat(lamRec, false, MatStrct::normal);
  D.getLinMat(dRec, false, D.getStrctPatt());
  const ConstBlock lamB = constBlock(lamRec);

  // S S' = D − Λ'Λ; nothing has changed yet when it fails.
  Scratch s(k, k);
  if (CholExtKernel::schurFactor(lamB, constBlock(dRec),
                                 D.getStrctPatt() == MatStrct::upper,
                                 s.block.a) != 0)
    return 1;

  // The new blocks of the first-kind dependents, from their old columns.
  std::vector<Scratch> zNew;
  for (const DepPair& p : zs) {
    zNew.emplace_back(p.mat->rows, k);
    if (p.mat->rows == 0)
      continue;
    BaseLinMat<double> zRec, bRec;
    p.mat->getLinMat(zRec, false, MatStrct::normal);
    p.border->getLinMat(bRec, false, MatStrct::normal);
    CholExtKernel::firstKindBlock(constBlock(zRec), lamB, constBlock(bRec),
                                  s.block.a, zNew.back().block);
  }
  // The new blocks of the second-kind dependents; their M is read again
  // after the growth.
  std::vector<Scratch> wNew;
  std::vector<const StMatrix*> ms;
  for (const DepPair& p : ws) {
    wNew.emplace_back(p.mat->rows, k);
    ms.push_back(&privateIfWritten(*p.border));
    if (p.mat->rows == 0)
      continue;
    BaseLinMat<double> mRec;
    ms.back()->getLinMat(mRec, false, MatStrct::normal);
    CholExtKernel::secondKindBlock(constBlock(mRec), s.block.a,
                                   wNew.back().block);
  }

  // Growth: the factor, then the dependents in list order.
  f.expand(n + k, n + k);
  CholExtKernel::border({f.buff, n + k, n + k, f.ld}, upper, lamB, s.block.a);
  for (std::size_t i = 0; i < zs.size(); ++i) {
    StMatrix& z = *zs[i].mat;
    z.expand(z.rows, n + k);
    if (z.rows > 0)
      CholExtKernel::copy({zNew[i].block.a, z.rows, k, zNew[i].block.ld},
                          {z.buff + static_cast<std::ptrdiff_t>(n) * z.ld,
                           z.rows, k, z.ld});
  }
  for (std::size_t j = 0; j < ws.size(); ++j) {
    StMatrix& w = *ws[j].mat;
    w.expand(w.rows, n + k);
    if (w.rows == 0)
      continue;
    BaseLinMat<double> mRec;
    ms[j]->getLinMat(mRec, false, MatStrct::normal);
    CholExtKernel::secondKindShift({w.buff, w.rows, n, w.ld}, constBlock(mRec),
                                   lamB);
    CholExtKernel::copy({wNew[j].block.a, w.rows, k, wNew[j].block.ld},
                        {w.buff + static_cast<std::ptrdiff_t>(n) * w.ld,
                         w.rows, k, w.ld});
  }
  return 0;
}

// A border as a matrix of k columns: a matrix itself, a vector as the
// one-column view held by views.
const StMatrix* asBlock(const StMatrix* b, std::list<StMatrix>&)
{
  return b;
}

const StMatrix* asBlock(const StVector* b, std::list<StMatrix>& views)
{
  views.emplace_back();
  views.back().reassign(*b, true);
  return &views.back();
}

// The list pairs as dependents of k-column borders.
template <class B>
std::vector<DepPair> pairsOf(const ArrayHandle<StMatrix*>& mats,
                             const ArrayHandle<B*>& borders,
                             std::list<StMatrix>& views)
{
  std::vector<DepPair> out;
  for (int i = 0; i < mats.size; ++i)
    out.push_back({mats[i], asBlock(borders[i], views)});
  return out;
}

} // namespace

namespace {

// Callers rely on the lines of these failures: the entry checks of the
// vector and the block form.
constexpr ThrowSite siteVectorShape{SrcName::StMatrix, 2667};
constexpr ThrowSite siteVectorView{SrcName::StMatrix, 2668};
constexpr ThrowSite siteVectorPattern{SrcName::StMatrix, 2672};
constexpr ThrowSite siteVectorBorder{SrcName::StMatrix, 2673};
constexpr ThrowSite siteVectorSchur{SrcName::StMatrix, 2673};
constexpr ThrowSite siteVectorSchurPattern{SrcName::StMatrix, 2673};
constexpr ThrowSite siteVectorZCount{SrcName::StMatrix, 2676};
constexpr ThrowSite siteVectorZPair{SrcName::StMatrix, 2678};
constexpr ThrowSite siteVectorZBorder{SrcName::StMatrix, 2679};
constexpr ThrowSite siteVectorWCount{SrcName::StMatrix, 2683};
constexpr ThrowSite siteVectorWPair{SrcName::StMatrix, 2685};
constexpr ThrowSite siteVectorWBorder{SrcName::StMatrix, 2686};
constexpr ThrowSite siteBlockShape{SrcName::StMatrix, 2744};
constexpr ThrowSite siteBlockView{SrcName::StMatrix, 2745};
constexpr ThrowSite siteBlockPattern{SrcName::StMatrix, 2749};
constexpr ThrowSite siteBlockBorder{SrcName::StMatrix, 2750};
constexpr ThrowSite siteBlockSchur{SrcName::StMatrix, 2752};
constexpr ThrowSite siteBlockSchurPattern{SrcName::StMatrix, 2756};
constexpr ThrowSite siteBlockZCount{SrcName::StMatrix, 2759};
constexpr ThrowSite siteBlockZPair{SrcName::StMatrix, 2761};
constexpr ThrowSite siteBlockZBorder{SrcName::StMatrix, 2762};
constexpr ThrowSite siteBlockWCount{SrcName::StMatrix, 2766};
constexpr ThrowSite siteBlockWPair{SrcName::StMatrix, 2768};
constexpr ThrowSite siteBlockWBorder{SrcName::StMatrix, 2769};

} // namespace

namespace {

// The sites of each form's checks.
constexpr ExtSites siteVector{siteVectorShape,   siteVectorView,
                              siteVectorPattern, siteVectorBorder,
                              siteVectorSchur,   siteVectorSchurPattern,
                              siteVectorZCount,  siteVectorZPair,
                              siteVectorZBorder, siteVectorWCount,
                              siteVectorWPair,   siteVectorWBorder};
constexpr ExtSites siteBlock{
  siteBlockShape,   siteBlockView,         siteBlockPattern, siteBlockBorder,
  siteBlockSchur,   siteBlockSchurPattern, siteBlockZCount,  siteBlockZPair,
  siteBlockZBorder, siteBlockWCount,       siteBlockWPair,   siteBlockWBorder};

} // namespace

int StMatrix::cholext(const StVector& v, double d, bool isSolved,
                      const ArrayHandle<StMatrix*>& zMats,
                      const ArrayHandle<StVector*>& zVecs,
                      const ArrayHandle<StMatrix*>& wMats,
                      const ArrayHandle<StVector*>& wVecs)
{
  const ExtSites& at = siteVector;
  checkFactor(*this, at);
  requireCurrent(at.border, v);
  if (v.n != cols)
    CORVASH_THROW_AT(WrongDimensionException, "", at.border);
  checkPairs(zMats, zVecs, cols, 1, at.zCount, at.zPair, at.zBorder);
  checkPairs(wMats, wVecs, cols, 1, at.wCount, at.wPair, at.wBorder);
  checkGrowable(*this, zMats, wMats);

  std::list<StMatrix> views;
  StMatrix vCol;
  vCol.reassign(v, true);
  StMatrix dMat;
  dMat.fill(1, 1, d);
  dMat.strctPatt = MatStrct::lower;
  return extend(*this, vCol, dMat, isSolved, pairsOf(zMats, zVecs, views),
                pairsOf(wMats, wVecs, views));
}

int StMatrix::cholext(const StMatrix& V, const StMatrix& D, bool isSolved,
                      const ArrayHandle<StMatrix*>& zMats,
                      const ArrayHandle<StMatrix*>& zBlocks,
                      const ArrayHandle<StMatrix*>& wMats,
                      const ArrayHandle<StMatrix*>& wBlocks)
{
  const ExtSites& at = siteBlock;
  checkFactor(*this, at);
  requireCurrent(at.border, V);
  if (V.rows != cols)
    CORVASH_THROW_AT(WrongDimensionException, "", at.border);
  const int k = V.cols;
  requireCurrent(at.schur, D);
  if (D.rows != k || D.cols != k)
    CORVASH_THROW_AT(WrongDimensionException, "", at.schur);
  requirePattern(D.getStrctPatt(), PatternNeed::stored, "", at.schurPattern);
  checkPairs(zMats, zBlocks, cols, k, at.zCount, at.zPair, at.zBorder);
  checkPairs(wMats, wBlocks, cols, k, at.wCount, at.wPair, at.wBorder);
  checkGrowable(*this, zMats, wMats);

  std::list<StMatrix> views;
  return extend(*this, V, D, isSolved, pairsOf(zMats, zBlocks, views),
                pairsOf(wMats, wBlocks, views));
}
