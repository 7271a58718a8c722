// Matrix-matrix products and triangular solves of StMatrix (backsubst and
// triMul with a matrix, mul, symMul, symMulDiag) against dense references
// on every pattern combination the operations take and every layout.

#include "tests/support/StMatrixFixtures.h"

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/Handle.h"
#include "support/Range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testutil;

namespace {

// The tests fill operands from plain Dense arrays, run one StMatrix call and compare what it
// leaves behind with the same arithmetic done on those arrays. Sweep tests loop over patterns,
// layouts and these flags, wrap the storage in MatOperand or VecOperand, and also ask whether
// memory outside the operand stayed intact. Failure tests walk a table of cases, turn the result
// of a call into text with outcome and compare that text. Further tests let operands share
// storage; their references come from the values as they were before the call.
const bool flags[] = {false, true};
// These are the patterns triMul and backsubst are run with. mul is swept over normal, upper and
// lower instead, since it refuses a unit-diagonal factor.
const unsigned char triangles[] = {upper, lower, uppNDg, lowNDg};
const MatLayout someLayouts[] = {MatLayout::owner, MatLayout::block,
                                 MatLayout::listed};

std::string describe(const std::string& what, MatLayout l, unsigned char p)
{
  return what + " " + layoutName(l) + " " + patternName(p);
}

std::string flagsText(bool left, bool trans)
{
  return std::string(left ? "left" : "right") + (trans ? ", transposed" : "");
}

// ------------------------------------------- triangular factor, matrix

TEST(StMatrixTriangularMat, ProductAndSolveMatchDenseTriangle)
{
  for (unsigned char p : triangles)
    for (MatLayout lt : allMatLayouts)
      for (MatLayout lb : someLayouts)
        for (bool left : flags)
          for (bool trans : flags) {
            SCOPED_TRACE(describe("T", lt, p) + ", B " + layoutName(lb) +
                         ", " + flagsText(left, trans));
            const Dense t = sample(4, 4, 1);
            // T has order 4, so B needs four rows when T stands on the left and four columns when
            // it stands on the right: 4 x 3 against 3 x 4.
            const Dense b0 = left ? sample(4, 3, 2) : sample(3, 4, 2);
            const Dense opT = opOf(triangularOf(t, p), trans);
            MatOperand T(lt, t, p);
            const Dense tBefore = T.values();

            MatOperand B(lb, b0, normal);
            // triMul takes trans before left, while backsubst below takes left before trans. Both
            // are bool, so swapping them still compiles and computes another product.
            T.mat().triMul(B.mat(), trans, left, -2.0);
            const Dense tb = left ? product(opT, b0) : product(b0, opT);
            expectNear(B.values().e, combine(-2.0, tb, 0.0, tb).e);
            EXPECT_TRUE(B.outsideIntact());

            MatOperand X(lb, b0, normal);
            T.mat().backsubst(X.mat(), left, trans, 0.5);
            const Dense x = X.values();
            // The solve is checked by multiplying back: op(T) * X, or X * op(T) on the right, must
            // give 0.5 * B0. This needs no dense solver for the reference.
            expectNear((left ? product(opT, x) : product(x, opT)).e,
                       combine(0.5, b0, 0.0, b0).e);
            EXPECT_TRUE(X.outsideIntact());

            expectUnchanged(T.values().e, tBefore.e);
            EXPECT_TRUE(T.outsideIntact());
          }
}

TEST(StMatrixTriangularMat, SolveWithDiagonalFactorMatchesDenseProduct)
{
  for (unsigned char p : triangles)
    for (MatLayout lb : someLayouts)
      for (VecLayout ld : allVecLayouts)
        for (bool left : flags)
          for (bool trans : flags) {
            SCOPED_TRACE("T " + patternName(p) + ", B " + layoutName(lb) +
                         ", d " + layoutName(ld) + ", " +
                         flagsText(left, trans));
            const Dense t = sample(4, 4, 3);
            const Vals d0 = {0.5, -2.0, 3.0, 1.5};
            const Dense b0 = left ? sample(4, 2, 4) : sample(2, 4, 4);
            // The factor solved with is D * T, where d scales the rows of T. Transposed it becomes
            // T' * D, so opOf has to wrap the whole product and not T alone.
            const Dense opDT =
              opOf(product(diagonal(d0), triangularOf(t, p)), trans);
            StMatrix T;
            setTo(T, t, p);
            MatOperand B(lb, b0, normal);
            VecOperand d(ld, d0);

            T.backsubst(B.mat(), d.vec(), left, trans);

            const Dense x = B.values();
            expectNear((left ? product(opDT, x) : product(x, opDT)).e, b0.e);
            EXPECT_TRUE(B.outsideIntact());
          }
}

TEST(StMatrixTriangularMat, SolveThenProductRestoresTheMatrix)
{
  const Dense b0 = sample(4, 3, 5);
  StMatrix T, B;
  setTo(T, sample(4, 4, 6), lower);
  setTo(B, b0);
  T.backsubst(B, true, false, 1.0);
  T.triMul(B, false, true, 1.0);
  expectNear(valuesOf(B).e, b0.e);
}

TEST(StMatrixTriangularMat, Failures)
{
  struct Case
  {
    const char* name;
    unsigned char pt, pb;
    int bRows, bCols, dLen;
    bool left;
    std::string solve, solveDiag, product;
  };
  const std::string strpatt = "WrongStatusException: strpatt";
  const std::string amatPatt = "WrongStatusException: amat.strpatt";
  // T has order 3. On the left a 2 x 3 B has one row too few, on the right a 3 x 2 B one column
  // too few. A d of length 4 matters to the solve with d alone, so the other two calls expect ok.
  const Case cases[] = {
    {"T normal", normal, normal, 3, 2, 3, true, strpatt, strpatt, strpatt},
    {"B upper", lower, upper, 3, 3, 3, true, amatPatt, amatPatt, amatPatt},
    {"rows of B, left", upper, normal, 2, 3, 3, true,
     "DimMismatchException: amat", "DimMismatchException: amat",
     "DimMismatchException: DimMismatchException: unspecified"},
    {"columns of B, right", uppNDg, normal, 3, 2, 3, false,
     "DimMismatchException: amat", "DimMismatchException: amat",
     "DimMismatchException: DimMismatchException: unspecified"},
    {"d too long", lowNDg, normal, 3, 2, 4, true, "ok",
     "DimMismatchException: dvec", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StMatrix T;
    setTo(T, sample(3, 3, 1), c.pt);
    const Dense b0 = sample(c.bRows, c.bCols, 2);
    StVector d;
    setTo(d, Vals(c.dLen, 2.0));
    StMatrix B;
    setTo(B, b0, c.pb);
    const std::string solve =
      outcome([&] { T.backsubst(B, c.left, false, 1.0); });
    EXPECT_EQ(firstLine(solve), c.solve);
    // The first solve may have succeeded and overwritten B, as in the row with the long d, so B is
    // refilled before the next call.
    setTo(B, b0, c.pb);
    // These two carry no source location.
    const std::string solveDiag =
      outcome([&] { T.backsubst(B, d, c.left, false); });
    // rfind with position 0 can match at the beginning only, so this is a prefix test. Size errors
    // are compared as whole text, the others by their first line.
    if (c.solveDiag.rfind("DimMismatchException", 0) == 0)
      EXPECT_EQ(solveDiag, c.solveDiag);
    else
      EXPECT_EQ(firstLine(solveDiag), c.solveDiag);
    // The tolerance 0.0 demands that a refused solve leaves B exactly as it was, so the arguments
    // have to be checked before B is written.
    if (c.solveDiag != "ok")
      expectNear(valuesOf(B).e, b0.e, 0.0);
    setTo(B, b0, c.pb);
    EXPECT_EQ(firstLine(outcome([&] { T.triMul(B, false, c.left, 1.0); })),
              c.product);
  }
}

TEST(StMatrixTriangularMat, RightHandSideSharingTheFactorsStorage)
{
  // T is the lower triangle of P, B all of P.
  const Dense p0 = sample(4, 4, 7);
  StMatrix P, T, B;
  setTo(P, p0);
  T.reassign(P, RangeFull::defR, RangeFull::defR);
  T.setStrctPatt(lower);
  B.reassign(P, RangeFull::defR, RangeFull::defR);
  // Writing the solution into P also overwrites the entries of T, since both lie in the same
  // memory, so the solve has to work from the old values of the factor.
  T.backsubst(B, true, false, 1.0);
  expectNear(product(triangularOf(p0, lower), valuesOf(P)).e, p0.e);
}

// ------------------------------------------------------------------- mul

// Shapes: op(A) is m x k, op(B) k x n; a symmetric factor is square.
struct MulShape
{
  // For a normal A and a triangle as B this gives m = 3, k = 4, n = 4, so op(A) is 3 x 4 and op(B)
  // is 4 x 4.
  MulShape(unsigned char pa, unsigned char pb)
    : k(4), m(pa == normal ? 3 : k), n(pb == normal ? 2 : k)
  {
  }
  // Members are initialized in declaration order, and m and n read k, so k has to stay first.
  int k, m, n;
};

TEST(StMatrixMul, MatchesDenseProductOnEveryPatternCombination)
{
  const unsigned char factors[] = {normal, upper, lower};
  const double betas[] = {0.0, 1.5};
  for (unsigned char pa : factors)
    for (unsigned char pb : factors)
      for (bool tA : flags)
        for (bool tB : flags)
          for (double b : betas)
            for (MatLayout lab : {MatLayout::owner, MatLayout::listed})
              for (MatLayout lc : someLayouts) {
                SCOPED_TRACE(patternName(pa) + (tA ? "'" : "") + " * " +
                             patternName(pb) + (tB ? "'" : "") + ", b " +
                             std::to_string(b) + ", factors " +
                             layoutName(lab) + ", C " + layoutName(lc));
                const MulShape s(pa, pb);
                const Dense a = tA ? sample(s.k, s.m, 1) : sample(s.m, s.k, 1);
                const Dense bm =
                  tB ? sample(s.n, s.k, 2) : sample(s.k, s.n, 2);
                // With b = 0 the old C must not be read. NaN makes such a read visible, because 0
                // * NaN is NaN and would spread into the result.
                const Dense c0 =
                  b != 0.0 ? sample(s.m, s.n, 3) : Dense(s.m, s.n, kNaN);
                MatOperand A(lab, a, pa), B(lab, bm, pb);
                const Dense aBefore = A.values(), bBefore = B.values();
                // An owner C with b = 0 starts empty: mul gives it its size.
                const bool emptyOwner = b == 0.0 && lc == MatLayout::owner;
                StMatrix fresh;
                MatOperand C(lc, c0, normal);
                StMatrix& target = emptyOwner ? fresh : C.mat();

                target.mul(A.mat(), tA, B.mat(), tB, -0.5, b);

                // An upper or lower factor stands for a full symmetric matrix in mul, not for a
                // triangle, so symmetricOf completes it before the dense product is formed.
                const Dense want =
                  combine(-0.5,
                          product(opOf(symmetricOf(a, pa), tA),
                                  opOf(symmetricOf(bm, pb), tB)),
                          b, c0);
                EXPECT_EQ(target.rows, s.m);
                EXPECT_EQ(target.cols, s.n);
                expectNear(valuesOf(target).e, want.e);
                EXPECT_EQ(target.strctPatt, normal);
                EXPECT_TRUE(C.outsideIntact());
                expectUnchanged(A.values().e, aBefore.e);
                expectUnchanged(B.values().e, bBefore.e);
              }
}

TEST(StMatrixMul, Failures)
{
  const std::string unspecified =
    "DimMismatchException: DimMismatchException: unspecified";
  StMatrix A, B, C, S, U;
  setTo(A, sample(3, 4, 1));
  setTo(B, sample(4, 2, 2));
  setTo(S, sample(3, 3, 3), upper);
  setTo(U, sample(4, 4, 4), uppNDg);

  // C is an operand: refused before anything else is looked at.
  S.setStrctPatt(upper);
  // S is upper while b = 1, and its order 3 does not meet the 4 rows of B. Either would be refused
  // by itself, so this outcome also fixes the order of the checks.
  EXPECT_EQ(firstLine(outcome([&] { S.mul(S, false, B, false, 1.0, 1.0); })),
            "EqualArgsException: EqualArgsException: unspecified");
  EXPECT_EQ(firstLine(outcome([&] { A.mul(S, false, A, false, 1.0, 0.0); })),
            "EqualArgsException: EqualArgsException: unspecified");

  struct Case
  {
    const char* name;
    const StMatrix* a;
    const StMatrix* b;
    bool tA;
    double beta;
    int cRows, cCols;
    unsigned char pc;
    std::string expected;
  };
  // A is 3 x 4 and B is 4 x 2, so C has to be 3 x 2. U has order 4 and fits in either place, which
  // leaves its pattern as the reason for refusal. Transposing A gives 4 x 3, whose 3 columns do
  // not meet the 4 rows of B.
  const Case cases[] = {
    {"b != 0 and C a triangle", &A, &B, false, 1.0, 3, 3, lower,
     "WrongStatusException: strpatt"},
    {"NaN b counts as not 0", &A, &B, false, kNaN, 3, 3, upper,
     "WrongStatusException: strpatt"},
    {"A unit-diagonal", &U, &B, false, 0.0, 0, 0, normal,
     "WrongStatusException: amat.strpatt"},
    {"B unit-diagonal", &A, &U, false, 0.0, 0, 0, normal,
     "WrongStatusException: bmat.strpatt"},
    {"inner sizes", &A, &B, true, 0.0, 0, 0, normal, unspecified},
    {"b != 0 and C of another size", &A, &B, false, 1.0, 3, 3, normal,
     unspecified},
    {"b = 0 sizes and resets C", &A, &B, false, 0.0, 2, 2, upper, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StMatrix target;
    if (c.cRows > 0)
      setTo(target, sample(c.cRows, c.cCols, 5), c.pc);
    const Dense before = valuesOf(target);
    EXPECT_EQ(firstLine(outcome(
                [&] { target.mul(*c.a, c.tA, *c.b, false, 1.0, c.beta); })),
              c.expected);
    if (c.expected == "ok") {
      EXPECT_EQ(target.rows, 3);
      EXPECT_EQ(target.cols, 2);
      EXPECT_EQ(target.strctPatt, normal);
    } else {
      expectUnchanged(valuesOf(target).e, before.e);
    }
  }

  // b = 0 on a view of another size: the view cannot be resized.
  StMatrix parent, view;
  setTo(parent, sample(3, 3, 6));
  view.reassign(parent, RangeFull::defR, RangeFull::defR);
  // The result would be 3 x 2 but the view is 3 x 3. The text is cut to the length of the
  // exception name, so what follows the name is left open.
  EXPECT_EQ(firstLine(outcome([&] { view.mul(A, false, B, false, 1.0, 0.0); }))
              .substr(0, std::string("MaskObjectException").size()),
            "MaskObjectException");
}

// mul refuses C itself as an operand, but a different object that looks at the same storage is
// accepted and must give the result for the old values.
TEST(StMatrixMul, ResultSharingAFactorsStorage)
{
  const Dense p0 = sample(3, 5, 8);
  const Dense b0 = sample(3, 3, 9);
  StMatrix B;
  setTo(B, b0);

  // A and C are overlapping blocks of one owner.
  {
    StMatrix P, A, C;
    setTo(P, p0);
    A.reassign(P, RangeFull::defR, Range(0, 2, 1));
    // Ranges include their end, so A covers columns 0 to 2 and C covers columns 1 to 3. Forming
    // the product in place would change the second column of A, through the first column of C,
    // while A is still needed.
    C.reassign(P, RangeFull::defR, Range(1, 3, 1));
    C.mul(A, false, B, false, 1.0, 0.0);
    Dense a0(3, 3);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        a0(i, j) = p0(i, j);
    const Dense want = product(a0, b0);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(P.get(i, j + 1), want(i, j), 1e-12);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(P.get(i, 0), p0(i, 0));
      EXPECT_EQ(P.get(i, 4), p0(i, 4));
    }
  }

  // The symmetric factor B is a view of the result C.
  {
    StMatrix C, Bv, A;
    setTo(C, b0);
    Bv.reassign(C, RangeFull::defR, RangeFull::defR);
    Bv.setStrctPatt(lower);
    setTo(A, sample(3, 3, 10));
    C.mul(A, true, Bv, false, 2.0, 1.0);
    // b = 1 keeps the old C, so the expected value is 2 * A' * S + C0, where S is the symmetric
    // matrix given by the lower triangle of C0 before the call.
    const Dense want =
      combine(2.0, product(transposed(valuesOf(A)), symmetricOf(b0, lower)),
              1.0, b0);
    expectNear(valuesOf(C).e, want.e);
  }
}

// ------------------------------------------------------ symmetric products

enum class SymOp { rankK, rank2K, weighted };

std::string opName(SymOp op)
{
  switch (op) {
  case SymOp::rankK: return "symMul";
  case SymOp::rank2K: return "symMul with B";
  case SymOp::weighted: return "symMulDiag";
  }
  return "?";
}

// The dense value of the product part of op for op(A) (n x k), op(B), d.
Dense symProduct(SymOp op, const Dense& opA, const Dense& opB, const Vals& d)
{
  switch (op) {
  case SymOp::rankK: return product(opA, transposed(opA));
  case SymOp::rank2K: {
    // The transpose of op(A) * op(B)' is op(B) * op(A)', so one product supplies both terms. With
    // 1 x 1 inputs 2 and 3 the result is 6 + 6 = 12.
    const Dense ab = product(opA, transposed(opB));
    return combine(1.0, ab, 1.0, transposed(ab));
  }
  case SymOp::weighted:
    return product(product(opA, diagonal(d)), transposed(opA));
  }
  return opA;
}

// This gives the three operations one signature so that the loops can choose among them by value.
// B is used by rank2K alone and d by weighted alone; a scales the product and b the old C.
void runSym(SymOp op, StMatrix& C, const StMatrix& A, bool trans,
            const StMatrix& B, const StVector& d, double a, double b)
{
  switch (op) {
  case SymOp::rankK: C.symMul(A, trans, a, b); break;
  case SymOp::rank2K: C.symMul(A, trans, B, a, b); break;
  case SymOp::weighted: C.symMulDiag(A, trans, d, a, b); break;
  }
}

TEST(StMatrixSymProducts, MatchDenseProductOnTheStoredTriangle)
{
  const SymOp ops[] = {SymOp::rankK, SymOp::rank2K, SymOp::weighted};
  struct Target
  {
    unsigned char p; // C's pattern before the call
    double b;
    unsigned char after;
  };
  // A nonzero b needs a triangle to start from, so normal appears with b = 0 alone, and there the
  // result becomes lower.
  const Target targets[] = {{upper, 1.25, upper},
                            {lower, -1.0, lower},
                            {upper, 0.0, upper},
                            {normal, 0.0, lower}};
  for (SymOp op : ops)
    for (const Target& tg : targets)
      for (bool trans : flags)
        for (MatLayout la : allMatLayouts)
          for (MatLayout lc : someLayouts)
            for (VecLayout ld : allVecLayouts) {
              if (op != SymOp::weighted && ld != VecLayout::owner)
                continue;
              SCOPED_TRACE(opName(op) + ", C " + patternName(tg.p) + " b " +
                           std::to_string(tg.b) +
                           (trans ? ", transposed" : "") + ", A " +
                           layoutName(la) + ", C " + layoutName(lc) + ", d " +
                           layoutName(ld));
              // op(A) is 3 x 5 with or without transposition, so C has order 3 and d needs 5
              // entries.
              const int n = 3, k = 5;
              const Dense a = trans ? sample(k, n, 1) : sample(n, k, 1);
              const Dense bm = trans ? sample(k, n, 2) : sample(n, k, 2);
              const Vals d0 = {1.0, -0.5, 2.0, 0.25, 3.0};
              MatOperand A(la, a, normal), B(la, bm, normal);
              VecOperand d(ld, d0);
              // The other triangle is NaN: never read, never written.
              const Dense c0 = sample(n, n, 3);
              // For a normal target C is first built as upper, which puts NaN into the lower
              // triangle, the one the result goes to. The next line then overwrites the pattern
              // byte directly.
              MatOperand C(lc, c0, tg.p == normal ? upper : tg.p);
              C.mat().strctPatt = tg.p;
              const Dense before = C.values();

              runSym(op, C.mat(), A.mat(), trans, B.mat(), d.vec(), 0.5, tg.b);

              const Dense want =
                combine(0.5,
                        symProduct(op, opOf(a, trans), opOf(bm, trans), d0),
                        tg.b, c0);
              EXPECT_EQ(C.mat().strctPatt, tg.after);
              const Dense got = C.values();
              if (tg.p == normal) {
                // Only the lower triangle is set.
                for (int j = 0; j < n; ++j)
                  for (int i = j; i < n; ++i)
                    EXPECT_NEAR(got(i, j), want(i, j), 1e-11);
              } else {
                expectRegion(got, want, before, tg.after);
              }
              EXPECT_TRUE(C.outsideIntact());
              expectUnchanged(d.values(), d0);
            }
}

TEST(StMatrixSymProducts, EmptyOwnerGetsSquareLowerResult)
{
  const Dense a = sample(3, 5, 4);
  StMatrix A;
  setTo(A, a);
  for (SymOp op : {SymOp::rankK, SymOp::rank2K, SymOp::weighted}) {
    SCOPED_TRACE(opName(op));
    StMatrix C;
    StVector d;
    setTo(d, Vals(5, 1.0));
    // A also serves as B and d is all ones, so A * D * A' equals A * A' and the form with two
    // factors is twice that. One dense product therefore covers the three operations.
    runSym(op, C, A, false, A, d, 1.0, 0.0);
    EXPECT_EQ(C.rows, 3);
    EXPECT_EQ(C.cols, 3);
    EXPECT_EQ(C.strctPatt, lower);
    const Dense aat = product(a, transposed(a));
    const double scale = op == SymOp::rank2K ? 2.0 : 1.0;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(C.get(i, j), i >= j ? scale * aat(i, j) : 0.0, 1e-11);
  }
}

TEST(StMatrixSymProducts, Failures)
{
  struct Case
  {
    const char* name;
    int aRows, aCols, bRows, bCols, dLen;
    unsigned char pa;
    int cOrder;
    unsigned char pc;
    double beta;
    bool trans;
    std::string rankK, rank2K, weighted;
  };
  const std::string strpatt = "WrongStatusException: strpatt";
  const std::string amatPatt = "WrongStatusException: amat.strpatt";
  const std::string dims =
    "DimMismatchException: DimMismatchException: unspecified";
  // With trans, a 5 x 3 A gives a result of order 3, so a C of order 4 is refused. In the last row
  // both B and d are wrong, yet rankK takes neither and succeeds.
  const Case cases[] = {
    {"b != 0 and C normal", 3, 5, 3, 5, 5, normal, 3, normal, 1.0, false,
     strpatt, strpatt, strpatt},
    {"A a triangle", 3, 3, 3, 3, 3, lower, 3, lower, 0.0, false, amatPatt,
     "WrongStatusException: amat/bmat.strpatt", amatPatt},
    {"C of the wrong order", 5, 3, 5, 3, 5, normal, 4, upper, 1.0, true,
     "WrongDimensionException: amat", "WrongDimensionException: amat",
     "WrongDimensionException: WrongDimensionException: unspecified"},
    {"B of another size, d too short", 3, 5, 3, 4, 4, normal, 3, lower, 1.0,
     false, "ok", dims, dims},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StMatrix A, B;
    setTo(A, sample(c.aRows, c.aCols, 1), c.pa);
    setTo(B, sample(c.bRows, c.bCols, 2));
    StVector d;
    setTo(d, Vals(c.dLen, 1.0));
    const Dense c0 = sample(c.cOrder, c.cOrder, 3);
    const SymOp ops[] = {SymOp::rankK, SymOp::rank2K, SymOp::weighted};
    const std::string* expected[] = {&c.rankK, &c.rank2K, &c.weighted};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(opName(ops[k]));
      StMatrix C;
      setTo(C, c0, c.pc);
      EXPECT_EQ(firstLine(outcome(
                  [&] { runSym(ops[k], C, A, c.trans, B, d, 1.0, c.beta); })),
                *expected[k]);
      if (*expected[k] != "ok")
        expectUnchanged(valuesOf(C).e, c0.e);
    }
  }
}

TEST(StMatrixSymProducts, ResultThatIsItsOwnInput)
{
  const Dense a = sample(4, 3, 11);
  const Vals d0 = {2.0, 0.5, -1.0};
  for (SymOp op : {SymOp::rankK, SymOp::rank2K, SymOp::weighted}) {
    SCOPED_TRACE(opName(op));
    StMatrix C;
    setTo(C, a);
    StVector d;
    setTo(d, d0);
    // C is the result, A and B at once. Its 4 x 3 values have to be read before it is resized to 4
    // x 4. Unlike mul, these operations accept their own target as input.
    runSym(op, C, C, false, C, d, 1.0, 0.0);
    const Dense want = symProduct(op, a, a, d0);
    // ASSERT_EQ ends the test here on a mismatch, because the loops below would otherwise index a
    // matrix of another size.
    ASSERT_EQ(C.rows, 4);
    for (int j = 0; j < 4; ++j)
      for (int i = j; i < 4; ++i)
        EXPECT_NEAR(C.get(i, j), want(i, j), 1e-11);
  }

  // d is the diagonal of the result, which the product keeps (b != 0).
  const Dense c0 = sample(3, 3, 12);
  StMatrix C, A;
  setTo(C, c0, upper);
  setTo(A, sample(3, 3, 13));
  Handle<StVector> d(C.diag());
  // This copy is taken before the call, since the update rewrites the diagonal that d views.
  const Vals dg = elems(*d);
  C.symMulDiag(A, false, *d, 1.0, 1.0);
  const Dense want = combine(
    1.0, product(product(valuesOf(A), diagonal(dg)), transposed(valuesOf(A))),
    1.0, c0);
  expectRegion(valuesOf(C), want, c0, upper);
}

} // namespace
