// Random mutations of valid container-file records, fed to every loader.
// A load must either succeed or raise a member of the StandardException
// family; a failed load leaves its target as it was, and no target ever
// holds elements that its class rejects.

#include "matrix/BaseMatrix.h"
#include "matrix/BaseVector.h"
#include "support/Range.h"
#include "support/StandardException.h"

#include "host/StandInHost.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace testutil;

const std::string recordPath = testutil::scratchPath("containerfile_fuzz");

// Elements as doubles, column-major for matrices (NaN compares by bits).
template <class T>
std::vector<std::uint64_t> snapshot(const BaseVector<T>& v)
{
  std::vector<std::uint64_t> out;
  for (int i = 0; i < v.n; ++i) {
    double d = static_cast<double>(v[i]);
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    out.push_back(u);
  }
  return out;
}

std::vector<std::uint64_t> snapshot(const BaseMatrix<double>& a)
{
  std::vector<std::uint64_t> out;
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i) {
      double d = a.get(i, j);
      std::uint64_t u;
      std::memcpy(&u, &d, 8);
      out.push_back(u);
    }
  return out;
}

template <class T>
bool allValid(const BaseVector<T>& v)
{
  for (int i = 0; i < v.n; ++i)
    if (!v.isValidElement(v[i]))
      return false;
  return true;
}

bool allValid(const BaseMatrix<double>& a)
{
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i)
      if (!a.isValidElement(a.get(i, j)))
        return false;
  return true;
}

// What a loader did with one file.
enum class Outcome { loaded, refused, foreign };

// Runs load: loaded, refused (a StandardException), or foreign (any
// other exception, described in problem).
template <class Load>
Outcome attempt(Load load, std::string& problem)
{
  try {
    load();
  } catch (const StandardException&) {
    return Outcome::refused;
  } catch (...) {
    problem = "exception outside the StandardException family";
    return Outcome::foreign;
  }
  return Outcome::loaded;
}

// Runs op on a freshly prepared target and checks the target afterwards.
// C is the container class, op reads the scratch file into it.
template <class C, class Prepare, class Op>
Outcome runLoader(Prepare prepare, Op op, std::string& problem)
{
  C target;
  prepare(target);
  const auto before = snapshot(target);
  Outcome out;
  {
    std::ifstream is(recordPath, std::ios::binary);
    out = attempt([&] { op(target, is); }, problem);
  }
  if (out == Outcome::foreign)
    return out;
  if (!target.checkTS(nullptr, 0, true))
    problem = "target left stale";
  else if (out == Outcome::refused && snapshot(target) != before)
    problem = "refused load changed the target";
  else if (!allValid(target))
    problem = "target holds rejected elements";
  return out;
}

template <class T>
void fillVector(BaseVector<T>& v)
{
  v.resize(4);
  for (int i = 0; i < 4; ++i)
    v[i] = static_cast<T>(i + 1);
}

void fillMatrix(BaseMatrix<double>& a)
{
  setTo(a, 2, 3, counting(2, 3));
}

// One loader: a name and a function that feeds the scratch file to a
// target and reports any problem.
struct Loader
{
  std::string name;
  std::function<Outcome(std::string&)> run;
};

template <class C, class Prepare>
void addLoaders(std::vector<Loader>& out, const std::string& cls,
                Prepare prepare)
{
  struct Form
  {
    const char* name;
    bool body, flag;
  };
  const Form forms[] = {{"load tagged", false, false},
                        {"load nested", false, true},
                        {"loadInt with byte size", true, true},
                        {"loadInt without byte size", true, false}};
  for (const Form& f : forms) {
    const bool body = f.body, flag = f.flag;
    out.push_back({cls + " " + f.name, [=](std::string& problem) {
                     return runLoader<C>(
                       prepare,
                       [body, flag](C& t, std::ifstream& is) {
                         if (body)
                           t.loadInt(is, flag);
                         else
                           t.load(is, flag);
                       },
                       problem);
                   }});
  }
}

// A view of the right length on a parent owner: whatever the file holds,
// the parent keeps its length and the view its positions.
Outcome loadIntoVectorView(std::string& problem)
{
  BaseVector<double> parent;
  parent.resize(7);
  BaseVector<double> view;
  view.reassign(parent, Range(5, 1, -2));
  std::ifstream is(recordPath, std::ios::binary);
  const Outcome out = attempt([&] { view.load(is, true); }, problem);
  if (out == Outcome::foreign)
    return out;
  if (parent.n != 7 || view.n != 3 || !view.checkTS(nullptr, 0, true))
    problem = "view or parent changed shape";
  return out;
}

Outcome loadIntoMatrixView(std::string& problem)
{
  BaseMatrix<double> parent;
  parent.resize(4, 4);
  BaseMatrix<double> view;
  view.reassign(parent, Range(1, 2, 1), Range(0, 2, 2));
  std::ifstream is(recordPath, std::ios::binary);
  const Outcome out = attempt([&] { view.load(is, false); }, problem);
  if (out == Outcome::foreign)
    return out;
  if (parent.rows != 4 || parent.cols != 4 || view.rows != 2 ||
      view.cols != 2 || !view.checkTS(nullptr, 0, true))
    problem = "view or parent changed shape";
  return out;
}

std::vector<Loader> allLoaders()
{
  std::vector<Loader> out;
  addLoaders<BaseVector<double>>(out, "double vector", fillVector<double>);
  addLoaders<BaseVector<int>>(out, "int vector", fillVector<int>);
  addLoaders<BaseVector<bool>>(out, "bool vector", fillVector<bool>);
  addLoaders<NonNegElemVector>(out, "non-negative vector",
                               [](NonNegElemVector& v) {
                                 fillVector<int>(v);
                               });
  addLoaders<BaseMatrix<double>>(out, "matrix", fillMatrix);
  addLoaders<NonNegElemMatrix>(out, "non-negative matrix",
                               [](NonNegElemMatrix& a) { fillMatrix(a); });
  out.push_back({"vector view", loadIntoVectorView});
  out.push_back({"matrix view", loadIntoMatrixView});
  return out;
}

// Valid records of every kind the loaders read: as written by the
// containers, and the older forms built by hand.
std::vector<Bytes> validRecords()
{
  std::vector<Bytes> out;
  auto record = [&out](const std::function<void(std::ofstream&)>& write) {
    {
      std::ofstream os(recordPath, std::ios::binary | std::ios::trunc);
      write(os);
    }
    out.push_back(readBytes(recordPath));
  };
  BaseVector<double> vd;
  vd.resize(3);
  vd[0] = -1.5, vd[1] = 2.0, vd[2] = 1e300;
  BaseVector<int> vi;
  vi.resize(3);
  vi[0] = -3, vi[1] = 0, vi[2] = 70000;
  BaseVector<bool> vb;
  vb.resize(5);
  vb[1] = vb[4] = true;
  BaseMatrix<double> m;
  fillMatrix(m);
  for (bool nested : {false, true}) {
    record([&](std::ofstream& os) { vd.save(os, nested); });
    record([&](std::ofstream& os) { vi.save(os, nested); });
    record([&](std::ofstream& os) { vb.save(os, nested); });
    record([&](std::ofstream& os) { m.save(os, nested); });
    record([&](std::ofstream& os) { vi.saveInt(os, nested); });
    record([&](std::ofstream& os) { m.saveInt(os, nested); });
  }
  out.push_back(
    Rec().tag("@BaseVector").i32(0).i32(3).i32(2).i32(5).i32(-6).b);
  out.push_back(Rec().tag("@OpenVector").i32(1).i32(2).i32(7).i32(8).b);
  return out;
}

Bytes mutate(const Bytes& seed, std::mt19937& rng)
{
  Bytes b = seed;
  auto pick = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  static const std::int32_t hostile[] = {INT32_MAX, INT32_MIN,  -1,
                                         0,         1,          2,
                                         8,         0x40000000, 0x20000001,
                                         65536,     46341,      0x7FFFFFF8};
  const int rounds = 1 + static_cast<int>(pick(3));
  for (int r = 0; r < rounds && !b.empty(); ++r) {
    switch (pick(5)) {
    case 0: // cut short
      b.resize(pick(b.size()));
      break;
    case 1: // flip a few bytes
      for (std::size_t k = 0, c = 1 + pick(4); k < c; ++k)
        b[pick(b.size())] = static_cast<unsigned char>(pick(256));
      break;
    case 2: // a hostile size or field, at any offset
      if (b.size() >= 4)
        putInt32(b, pick(b.size() - 3),
                 pick(4) == 0 ? static_cast<std::int32_t>(rng())
                              : hostile[pick(sizeof hostile / 4)]);
      break;
    case 3: // stray bytes inserted
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size() + 1)),
               1 + pick(9), static_cast<unsigned char>(pick(256)));
      break;
    default: // bytes dropped from the middle
    {
      const std::size_t at = pick(b.size());
      b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
              b.begin() +
                static_cast<std::ptrdiff_t>(at + 1 + pick(b.size() - at)));
      break;
    }
    }
  }
  return b;
}

class ContainerFileFuzz : public ::testing::TestWithParam<unsigned>
{
protected:
  void TearDown() override { std::remove(recordPath.c_str()); }
};

TEST_P(ContainerFileFuzz, EveryLoadSucceedsOrRefusesCleanly)
{
  const std::vector<Bytes> seeds = validRecords();
  const std::vector<Loader> loaders = allLoaders();
  std::mt19937 rng(GetParam());
  int loaded = 0, refused = 0;
  for (int iter = 0; iter < 1000; ++iter) {
    const std::size_t s = iter % seeds.size();
    writeBytes(recordPath, mutate(seeds[s], rng));
    for (const Loader& l : loaders) {
      std::string problem;
      Outcome o = l.run(problem);
      if (!problem.empty() || o == Outcome::foreign)
        FAIL() << l.name << ": " << problem << " (seed " << GetParam()
               << ", mutation " << iter << " of record " << s << ")";
      (o == Outcome::loaded ? loaded : refused)++;
    }
    standin::takeOutput();
  }
  // Mutations that keep a record readable and ones that break it both
  // occur, so both paths have been exercised.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, ContainerFileFuzz,
                         ::testing::Values(11u, 2024u, 90210u));

} // namespace
