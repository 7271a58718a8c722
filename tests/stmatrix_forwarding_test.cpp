#include "matrix/StMatrix.h"
#include "matrix/StVector.h"
#include "tests/support/StMatrixFixtures.h"

#include <gtest/gtest.h>

#include <vector>

// The members of StMatrix that copy an operand or make a vector and then
// hand over to the element-wise and product members.

namespace {

using namespace testutil;

TEST(StMatrixForwarding, AddsmulOfTwoMatrices)
{
  StMatrix p, q, c;
  setTo(p, 2, 2, {1, 2, 3, 4});
  setTo(q, 2, 2, {10, 20, 30, 40});
  p.setStrctPatt(lower);
  q.setStrctPatt(lower);
  c.addsmul(p, q, 2.0);
  EXPECT_EQ(c.strctPatt, lower);
  EXPECT_EQ(c.get(0, 0), 21.0);
  EXPECT_EQ(c.get(1, 0), 42.0);
  EXPECT_EQ(c.get(1, 1), 84.0);

  // The result may be Q itself.
  p.setStrctPatt(normal);
  q.setStrctPatt(normal);
  q.addsmul(p, q, 2.0);
  EXPECT_EQ(elems(q), (Vals{21, 42, 63, 84}));
}

TEST(StMatrixForwarding, AddsmulOfACopyAndAProduct)
{
  StMatrix b, c;
  setTo(b, 2, 2, {1, 2, 3, 4});
  b.setStrctPatt(uppNDg);
  c.addsmul(b, 2.0, 3.0);
  EXPECT_EQ(c.strctPatt, uppNDg);
  EXPECT_EQ(c.get(0, 1), 9.0);
}

TEST(StMatrixForwarding, SumIntoANewVector)
{
  StMatrix a;
  setTo(a, 2, 2, {1, 3, 2, 4});
  a.setStrctPatt(upper);
  EXPECT_EQ(elems(a.sum(true)), (Vals{4, 6}));
  EXPECT_EQ(elems(a.sum(false)), (Vals{3, 7}));
}

TEST(StMatrixForwarding, MulWithoutTransposes)
{
  StMatrix a, b, c;
  setTo(a, 2, 2, {1, 3, 2, 4});
  setTo(b, 2, 1, {1, 1});
  c.mul(a, b, 2.0, 0.0);
  EXPECT_EQ(elems(c), (Vals{6, 14}));
}

} // namespace
