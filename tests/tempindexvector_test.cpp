/*
 * Tests that a TempIndexVector passes assignments on to the IndexVector it was built from, whose
 * element rules then decide whether they succeed. One without a target raises on either side of an
 * assignment, with a different exception class for each.
 */
#include "matrix/BaseVector.h"
#include "matrix/IndexVector.h"
#include "matrix/TempIndexVector.h"
#include "support/StandardException.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace testutil;

TEST(TempIndexVectorWithoutTarget, CannotBeAssignedTo)
{
  TempIndexVector none;
  const BaseVector<int> v = ints({1, 2});
  const TempIndexVector other;
  EXPECT_EQ(failure([&] { none = v; }).cls, "WrongStatusException");
  EXPECT_EQ(failure([&] { none = 3; }).cls, "WrongStatusException");
  // Neither side has a target here; the expected class shows that the left side is the one
  // reported.
  EXPECT_EQ(failure([&] { none = other; }).cls, "WrongStatusException");
}

// Hides testutil's template of the same name, which the using directive makes visible only as if
// at global scope.
std::vector<int> elems(const BaseVector<int>& v)
{
  std::vector<int> out;
  for (int i = 0; i < v.n; ++i)
    out.push_back(v[i]);
  return out;
}

TEST(TempIndexVectorDispatch, AssignmentsReachTheIndexVector)
{
  IndexVector target;
  TempIndexVector t(target);
  EXPECT_EQ(&(t = ints({2, 0, 1})), &target);
  EXPECT_EQ(elems(target), (std::vector<int>{2, 0, 1}));

  t = 4;
  EXPECT_EQ(elems(target), (std::vector<int>{4, 4, 4}));

  IndexVector other;
  other.fill(2, 7);
  const TempIndexVector o(other);
  EXPECT_EQ(&(t = o), &target);
  EXPECT_EQ(elems(target), (std::vector<int>{7, 7}));
}

TEST(TempIndexVectorDispatch, TheIndexVectorsRulesApply)
{
  IndexVector target;
  target.fill(2, 1);
  TempIndexVector t(target);
  EXPECT_EQ(failure([&] {
              t = ints({0, -1});
            }).cls,
            "InvalidParameterException");
  EXPECT_EQ(failure([&] { t = -1; }).cls, "InvalidParameterException");
  // Had the valid leading 0 been stored before -1 was refused, this would read {0, 1}.
  EXPECT_EQ(elems(target), (std::vector<int>{1, 1}));

  const TempIndexVector none;
  EXPECT_EQ(failure([&] { t = none; }).cls, "InternalException");
}

} // namespace
