#include "matrix/BaseVector.h"
#include "matrix/IndexVector.h"
#include "matrix/TempIndexVector.h"
#include "support/StandardException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <class F>
std::string failureClass(F&& f)
{
  try {
    f();
  } catch (const StandardException&) {
    return StandardException::name;
  }
  return "ok";
}

BaseVector<int> intVec(const std::vector<int>& x)
{
  BaseVector<int> v(static_cast<int>(x.size()));
  for (std::size_t i = 0; i < x.size(); ++i)
    v[static_cast<int>(i)] = x[i];
  return v;
}

TEST(TempIndexVectorWithoutTarget, CannotBeAssignedTo)
{
  TempIndexVector none;
  const BaseVector<int> v = intVec({1, 2});
  const TempIndexVector other;
  EXPECT_EQ(failureClass([&] { none = v; }), "WrongStatusException");
  EXPECT_EQ(failureClass([&] { none = 3; }), "WrongStatusException");
  EXPECT_EQ(failureClass([&] { none = other; }), "WrongStatusException");
}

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
  EXPECT_EQ(&(t = intVec({2, 0, 1})), &target);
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
  EXPECT_EQ(failureClass([&] { t = intVec({0, -1}); }),
            "InvalidParameterException");
  EXPECT_EQ(failureClass([&] { t = -1; }), "InvalidParameterException");
  EXPECT_EQ(elems(target), (std::vector<int>{1, 1}));

  const TempIndexVector none;
  EXPECT_EQ(failureClass([&] { t = none; }), "InternalException");
}

} // namespace
