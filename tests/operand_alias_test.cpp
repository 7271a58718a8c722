// The aliasing contract of the structured-matrix and vector members, as one
// table: every member that writes one operand while it reads another runs
// with the two in one block, once with the same layout (another view of
// the very elements) and once overlapping in another stretch or with
// another step. The member must then either give exactly what it gives
// when the read operand is a private copy of the same values, or refuse
// with EqualArgsException before anything is written.

#include "tests/support/StMatrixFixtures.h"

#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace testutil;

// The order of the block that holds the aliased operands.
constexpr int N = 7;

enum class Overlap { sameLayout, otherStretchOrStep };

// A vector view of the block: part of a column, part of a row (step N) or
// part of a column backwards.
struct Line
{
  enum Dir { column, row, reversed } dir;
  int fixed; // the column, resp. the row
  int first; // the first row, resp. column
  int len;
};

Line col(int j, int first, int len)
{
  return {Line::column, j, first, len};
}
Line row(int i, int first, int len)
{
  return {Line::row, i, first, len};
}
Line rev(int j, int first, int len)
{
  return {Line::reversed, j, first, len};
}

// Hands a case its operands: written ones as views of the block, read ones
// as views of the block, or, for the reference run, as private owners with
// the same values; the other operands as owners of fixed values.
class Operands
{
public:
  Operands(StMatrix& block, bool privateReads)
    : block(block), privateReads(privateReads)
  {
  }

  StMatrix& outMat(int r0, int c0, int m, int n, unsigned char p = normal)
  {
    StMatrix& v = view(r0, c0, m, n, p);
    return v;
  }

  const StMatrix& inMat(int r0, int c0, int m, int n, unsigned char p = normal)
  {
    StMatrix& v = view(r0, c0, m, n, p);
    if (!privateReads)
      return v;
    mats.emplace_back(v);
    return mats.back();
  }

  StVector& outVec(const Line& l) { return view(l); }

  const StVector& inVec(const Line& l)
  {
    StVector& v = view(l);
    if (!privateReads)
      return v;
    vecs.emplace_back(v);
    return vecs.back();
  }

  const StMatrix& ownMat(int m, int n, int seed, unsigned char p = normal)
  {
    mats.emplace_back();
    setTo(mats.back(), sample(m, n, seed), p);
    return mats.back();
  }

  const StVector& ownVec(int n, int seed)
  {
    vecs.emplace_back();
    setTo(vecs.back(), sampleVec(n, seed));
    return vecs.back();
  }

private:
  StMatrix& view(int r0, int c0, int m, int n, unsigned char p)
  {
    matViews.emplace_back(static_cast<StMatrix*>(
      block.sublvalInt(Range(r0, r0 + m - 1, 1), Range(c0, c0 + n - 1, 1))));
    StMatrix& v = *matViews.back();
    v.strctPatt = p;
    return v;
  }

  StVector& view(const Line& l)
  {
    const Range span = l.dir == Line::reversed
                         ? Range(l.first + l.len - 1, l.first, -1)
                         : Range(l.first, l.first + l.len - 1, 1);
    BaseVector<double>* v = l.dir == Line::row
                              ? block.sublvalInt(l.fixed, span)
                              : block.sublvalInt(span, l.fixed);
    vecViews.emplace_back(static_cast<StVector*>(v));
    return *vecViews.back();
  }

  StMatrix& block;
  const bool privateReads;
  std::vector<std::unique_ptr<StMatrix>> matViews;
  std::vector<std::unique_ptr<StVector>> vecViews;
  std::list<StMatrix> mats;
  std::list<StVector> vecs;
};

// The block: distinct values, a dominant diagonal (every triangle along it
// is a well-conditioned factor).
void fillBlock(StMatrix& b)
{
  setTo(b, sample(N, N, 7));
}

enum class Expect { computed, refused };

struct AliasCase
{
  const char* name;
  // Runs the member; the overlap tells where the read operand lies.
  std::function<void(Operands&, Overlap)> run;
  Expect sameLayout;
  Expect otherStretchOrStep;
};

bool sameAt(Overlap o)
{
  return o == Overlap::sameLayout;
}

// A matrix operand of order 4 at the written one's place (0, 0), or moved
// by one row and one column.
int at(Overlap o)
{
  return sameAt(o) ? 0 : 1;
}

// For the element-wise members, which walk the columns in order: the
// target at (1, 1) and the operand there too, or one row and column before
// it, where it is read after the target overwrote it.
int before(Overlap o)
{
  return sameAt(o) ? 1 : 0;
}

// A vector of length 4 inside the written 4 x 4 block at (0, 0): part of a
// column, or part of a row.
Line within(Overlap o)
{
  return sameAt(o) ? col(2, 0, 4) : row(1, 0, 4);
}

// A vector of length 4 at column 5 rows 0..3, or one row further down.
Line besideAt(Overlap o)
{
  return col(5, sameAt(o) ? 0 : 1, 4);
}

const AliasCase aliasCases[] = {
  // ------------------------------------------------ matrix and vector
  {"mulVec: y within A",
   [](Operands& op, Overlap o) {
     StVector& y = op.outVec(sameAt(o) ? col(1, 0, 4) : row(2, 0, 4));
     op.inMat(0, 0, 4, 4).mulVec(y, op.ownVec(4, 1), false, 1.5, 0.5);
   },
   Expect::computed, Expect::computed},
  {"mulVec: y is x",
   [](Operands& op, Overlap o) {
     StVector& y = op.outVec(col(5, 0, 4));
     op.ownMat(4, 4, 2, lower)
       .mulVec(y, op.inVec(besideAt(o)), false, 1.5, 0.5);
   },
   Expect::computed, Expect::computed},
  {"triMulVec: x within T",
   [](Operands& op, Overlap o) {
     op.inMat(0, 0, 4, 4, lower).triMulVec(op.outVec(within(o)), false);
   },
   Expect::computed, Expect::computed},
  {"backsubst(x): x within T",
   [](Operands& op, Overlap o) {
     op.inMat(0, 0, 4, 4, upper).backsubst(op.outVec(within(o)), false);
   },
   Expect::computed, Expect::computed},
  {"backsubst(x, d): x within T",
   [](Operands& op, Overlap o) {
     op.inMat(0, 0, 4, 4, lower)
       .backsubst(op.outVec(within(o)), op.ownVec(4, 3), true);
   },
   Expect::computed, Expect::computed},
  {"backsubst(x, d): x is d",
   [](Operands& op, Overlap o) {
     StVector& x = op.outVec(col(5, 1, 4));
     op.ownMat(4, 4, 4, lower)
       .backsubst(x, op.inVec(col(5, before(o), 4)), false);
   },
   Expect::computed, Expect::computed},
  {"rankOne(x): x within A",
   [](Operands& op, Overlap o) {
     op.outMat(0, 0, 4, 4, lower).rankOne(op.inVec(within(o)), 0.5);
   },
   Expect::computed, Expect::computed},
  {"rankOne(x, y): x and y within A",
   [](Operands& op, Overlap o) {
     StMatrix& A = op.outMat(0, 0, 4, 4);
     A.rankOne(op.inVec(within(o)), 0.5, op.inVec(rev(3, 0, 4)));
   },
   Expect::computed, Expect::computed},
  {"addVec: v within A",
   [](Operands& op, Overlap o) {
     StMatrix& A = op.outMat(0, 0, 4, 3);
     A.addVec(op.inVec(sameAt(o) ? col(1, 0, 4) : rev(2, 0, 4)), 0.5, true);
   },
   Expect::computed, Expect::computed},
  {"symRankTwo: x and y within A",
   [](Operands& op, Overlap o) {
     StMatrix& A = op.outMat(0, 0, 4, 4, upper);
     A.symRankTwo(op.inVec(within(o)), op.inVec(col(0, 0, 4)), -0.25);
   },
   Expect::computed, Expect::computed},
  // ------------------------------------------------ matrix and matrix
  {"backsubst(B): B is T",
   [](Operands& op, Overlap o) {
     StMatrix& B = op.outMat(0, 0, 4, 4);
     op.inMat(at(o), at(o), 4, 4, lower).backsubst(B, true, false, 2.0);
   },
   Expect::computed, Expect::computed},
  {"backsubst(B, d): B is T",
   [](Operands& op, Overlap o) {
     StMatrix& B = op.outMat(0, 0, 4, 4);
     op.inMat(at(o), at(o), 4, 4, upper)
       .backsubst(B, op.ownVec(4, 5), false, true);
   },
   Expect::computed, Expect::computed},
  {"backsubst(B, d): d within B",
   [](Operands& op, Overlap o) {
     StMatrix& B = op.outMat(0, 0, 4, 4);
     op.ownMat(4, 4, 6, lower).backsubst(B, op.inVec(within(o)), true, false);
   },
   Expect::computed, Expect::computed},
  {"triMul: B is T",
   [](Operands& op, Overlap o) {
     StMatrix& B = op.outMat(0, 0, 4, 4);
     op.inMat(at(o), at(o), 4, 4, uppNDg).triMul(B, false, false, 0.5);
   },
   Expect::computed, Expect::computed},
  {"mul: C is A",
   [](Operands& op, Overlap o) {
     StMatrix& C = op.outMat(0, 0, 4, 4);
     C.mul(op.inMat(at(o), at(o), 4, 4), true, op.ownMat(4, 4, 8), false, 1.0,
           0.5);
   },
   Expect::computed, Expect::computed},
  {"mul: C is B (symmetric)",
   [](Operands& op, Overlap o) {
     StMatrix& C = op.outMat(0, 0, 4, 4);
     C.mul(op.ownMat(4, 4, 9), false, op.inMat(at(o), at(o), 4, 4, lower),
           false, 2.0, 0.0);
   },
   Expect::computed, Expect::computed},
  {"symMul(A): C is A",
   [](Operands& op, Overlap o) {
     StMatrix& C = op.outMat(0, 0, 4, 4, lower);
     C.symMul(op.inMat(at(o), at(o), 4, 4), false, 1.0, 0.5);
   },
   Expect::computed, Expect::computed},
  {"symMulDiag: C is A",
   [](Operands& op, Overlap o) {
     StMatrix& C = op.outMat(0, 0, 4, 4, upper);
     C.symMulDiag(op.inMat(at(o), at(o), 4, 4), true, op.ownVec(4, 10), 1.0,
                  0.5);
   },
   Expect::computed, Expect::computed},
  {"symMulDiag: d within C",
   [](Operands& op, Overlap o) {
     StMatrix& C = op.outMat(0, 0, 4, 4, lower);
     C.symMulDiag(op.ownMat(4, 4, 11), false, op.inVec(within(o)), 1.0, 0.0);
   },
   Expect::computed, Expect::computed},
  {"symMul(A, B): C is B",
   [](Operands& op, Overlap o) {
     StMatrix& C = op.outMat(0, 0, 4, 4, upper);
     C.symMul(op.ownMat(4, 4, 12), true, op.inMat(at(o), at(o), 4, 4), 1.0,
              0.5);
   },
   Expect::computed, Expect::computed},
  // ------------------------------------------ element-wise, reductions
  {"addsmul(B): C is B",
   [](Operands& op, Overlap o) {
     op.outMat(1, 1, 4, 4).addsmul(op.inMat(before(o), before(o), 4, 4), 2.0);
   },
   Expect::computed, Expect::computed},
  {"smul(B): C is B",
   [](Operands& op, Overlap o) {
     op.outMat(1, 1, 4, 4, lower)
       .smul(op.inMat(before(o), before(o), 4, 4, lower), -3.0);
   },
   Expect::computed, Expect::computed},
  {"prod(A, B): C is A",
   [](Operands& op, Overlap o) {
     op.outMat(1, 1, 4, 4)
       .prod(op.inMat(before(o), before(o), 4, 4), op.ownMat(4, 4, 13));
   },
   Expect::computed, Expect::computed},
  {"prod(B): C is B",
   [](Operands& op, Overlap o) {
     op.outMat(1, 1, 4, 4).prod(op.inMat(before(o), before(o), 4, 4));
   },
   Expect::computed, Expect::computed},
  {"sum: out within A",
   [](Operands& op, Overlap o) {
     op.inMat(0, 0, 4, 4).sum(op.outVec(within(o)), true, false);
   },
   Expect::computed, Expect::computed},
  {"sumSquares: v within A",
   [](Operands& op, Overlap o) {
     op.inMat(0, 0, 4, 4).sumSquares(op.outVec(within(o)), false, true);
   },
   Expect::computed, Expect::computed},
  {"sumSquares(w): v is w",
   [](Operands& op, Overlap o) {
     StVector& v = op.outVec(col(5, 0, 4));
     op.ownMat(4, 4, 14).sumSquares(v, op.inVec(besideAt(o)), true, true);
   },
   Expect::computed, Expect::computed},
  {"sumProd: v within B",
   [](Operands& op, Overlap o) {
     StVector& v = op.outVec(within(o));
     op.ownMat(4, 4, 15).sumProd(op.inMat(0, 0, 4, 4), v, true, false, true);
   },
   Expect::computed, Expect::computed},
  {"mulDiag(d, B): C is B",
   [](Operands& op, Overlap o) {
     op.outMat(1, 1, 4, 4)
       .mulDiag(op.ownVec(4, 16), op.inMat(before(o), before(o), 4, 4), false,
                true);
   },
   Expect::computed, Expect::computed},
  {"mulDiag(B, d): d within C",
   [](Operands& op, Overlap o) {
     op.outMat(0, 0, 4, 4)
       .mulDiag(op.ownMat(4, 4, 17), op.inVec(within(o)), true, false);
   },
   Expect::computed, Expect::computed},
  {"mulDiagSym: C is A",
   [](Operands& op, Overlap o) {
     op.outMat(0, 0, 4, 4, lower)
       .mulDiagSym(op.inMat(at(o), at(o), 4, 4, lower), op.ownVec(4, 18), 2.0,
                   0.5);
   },
   Expect::computed, Expect::computed},
  {"addMulDiagSym: d within C",
   [](Operands& op, Overlap o) {
     op.outMat(0, 0, 4, 4, upper)
       .addMulDiagSym(op.ownMat(4, 4, 19, upper), op.inVec(within(o)), 2.0,
                      0.5);
   },
   Expect::computed, Expect::computed},
  // ------------------------------------------------- vector arithmetic
  // The kernels pair element i of every operand: the same layout is
  // computed in place; an operand whose element i is another element of
  // the target is refused.
  {"StVector::prod(x, y): t is x",
   [](Operands& op, Overlap o) {
     op.outVec(col(5, 0, 4)).prod(op.inVec(besideAt(o)), op.ownVec(4, 20));
   },
   Expect::computed, Expect::refused},
  {"StVector::addprod(x, a, y): t is y",
   [](Operands& op, Overlap o) {
     op.outVec(col(5, 0, 4))
       .addprod(op.ownVec(4, 21), 0.5,
                op.inVec(sameAt(o) ? col(5, 0, 4) : rev(5, 0, 4)));
   },
   Expect::computed, Expect::refused},
  {"StVector::addprod(x, y, z): t is x",
   [](Operands& op, Overlap o) {
     op.outVec(row(6, 0, 4))
       .addprod(op.inVec(row(6, at(o), 4)), op.ownVec(4, 22),
                op.ownVec(4, 23));
   },
   Expect::computed, Expect::refused},
  {"StVector::cumulSum(x): t is x",
   [](Operands& op, Overlap o) {
     op.outVec(col(5, 0, 4)).cumulSum(op.inVec(besideAt(o)));
   },
   Expect::computed, Expect::refused},
};

class OperandAlias : public ::testing::TestWithParam<AliasCase>
{};

TEST_P(OperandAlias, SharedMemoryGivesThePrivateCopyResultOrIsRefused)
{
  const AliasCase& c = GetParam();
  for (Overlap o : {Overlap::sameLayout, Overlap::otherStretchOrStep}) {
    SCOPED_TRACE(sameAt(o) ? "same layout" : "other stretch or step");
    StMatrix live, reference;
    fillBlock(live);
    fillBlock(reference);
    const Vals before = valuesOf(live).e;
    {
      Operands op(reference, true);
      c.run(op, o);
    }
    Operands op(live, false);
    const std::string got = firstLine(outcome([&] { c.run(op, o); }));
    if ((sameAt(o) ? c.sameLayout : c.otherStretchOrStep) == Expect::refused) {
      EXPECT_EQ(got, "EqualArgsException: EqualArgsException: unspecified");
      expectUnchanged(valuesOf(live).e, before);
    } else {
      EXPECT_EQ(got, "ok");
      expectNear(valuesOf(live).e, valuesOf(reference).e, 1e-13);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBinaryMember, OperandAlias,
                         ::testing::ValuesIn(aliasCases),
                         [](const ::testing::TestParamInfo<AliasCase>& i) {
                           std::string s;
                           for (const char* p = i.param.name; *p; ++p)
                             s += std::isalnum(static_cast<unsigned char>(*p))
                                    ? *p
                                    : '_';
                           return s;
                         });

// The members that refuse their own target as an operand, whatever its
// values: the product writes C while it still reads A and B, and the
// symmetric diagonal scalings with b != 0 scale a line of C before they
// read the same line of A.
TEST(OperandAlias, TheTargetItselfIsRefusedWhereTheContractSaysSo)
{
  StMatrix C, other;
  setTo(C, sample(4, 4, 30), lower);
  setTo(other, sample(4, 4, 31));
  StVector d;
  setTo(d, sampleVec(4, 32));
  const struct
  {
    const char* name;
    std::function<void()> run;
  } refusals[] = {
    {"mul, C as A", [&] { C.mul(C, false, other, false, 1.0, 0.0); }},
    {"mul, C as B", [&] { C.mul(other, false, C, false, 1.0, 0.0); }},
    {"mulDiagSym, b != 0", [&] { C.mulDiagSym(C, d, 1.0, 0.5); }},
    {"addMulDiagSym, b != 0", [&] { C.addMulDiagSym(C, d, 1.0, 0.5); }},
  };
  const Vals before = valuesOf(C).e;
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(firstLine(outcome(r.run)),
              "EqualArgsException: EqualArgsException: unspecified");
    expectUnchanged(valuesOf(C).e, before);
  }
}

} // namespace
