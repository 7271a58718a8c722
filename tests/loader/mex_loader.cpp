// Usage: corvash_mex_loader MODULE
// Loads a MEX module the way a host does (dlopen; the host functions are
// this executable's stand-in host, exported with -rdynamic) and runs the
// command: with too few arguments, and a sweep over a fixed problem, twice
// (the second sweep starts from the first one's sites). Prints the module's
// version, the error text, the sweep's outputs and the arrays it updated, in
// full precision, for the comparison of two builds (loader_test.sh). Exit
// status 1 when a call leaves host blocks or arrays behind or the sweep fails.

#include "host/StandInHost.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

typedef void (*MexEntry)(int nlhs, mxArray* plhs[], int nrhs,
                         const mxArray* prhs[]);
typedef const char* (*MexVersion)();

// X (m x n) and u of a small well-posed problem; m > n, so the
// representation has order n.
constexpr int m = 8;
constexpr int n = 5;

void print(const char* name, const mxArray* a)
{
  std::printf("%s", name);
  for (double v : standin::values(a))
    std::printf(" %.17g", v);
  std::printf("\n");
}

// Calls the command; prints the host's error text or "ok". Returns 0 when
// the call left no host blocks or arrays behind (beside its outputs).
int call(MexEntry entry, int nlhs, mxArray* plhs[],
         std::vector<mxArray*>& args, int nrhs)
{
  const long blocks = standin::liveBlocks();
  const long arrays = standin::liveArrays();
  try {
    entry(nlhs, plhs, nrhs, const_cast<const mxArray**>(args.data()));
    std::printf("ok\n");
  } catch (standin::HostError& e) {
    std::printf("error: %s\n", e.text.c_str());
  }
  const std::string out = standin::takeOutput();
  if (!out.empty())
    std::printf("output: %s\n", out.c_str());
  int outputs = 0;
  for (int k = 0; k < nlhs; ++k)
    outputs += plhs[k] != nullptr;
  if (standin::liveBlocks() != blocks ||
      standin::liveArrays() != arrays + outputs) {
    std::printf("left behind: %ld host blocks, %ld arrays\n",
                standin::liveBlocks() - blocks,
                standin::liveArrays() - arrays - outputs);
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvash_mex_loader MODULE\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "corvash_mex_loader: %s\n", dlerror());
    return 2;
  }
  const auto entry = reinterpret_cast<MexEntry>(dlsym(module, "mexFunction"));
  const auto version =
    reinterpret_cast<MexVersion>(dlsym(module, "mexVersion"));
  if (entry == nullptr || version == nullptr) {
    std::fprintf(stderr, "corvash_mex_loader: no mexFunction/mexVersion\n");
    return 2;
  }
  std::printf("version: %s\n", version());

  std::vector<double> x(m * n), u(m), all(n);
  for (int j = 0; j < n; ++j) {
    all[j] = j + 1;
    for (int i = 0; i < m; ++i)
      x[i + j * m] = std::sin(1.0 + i + 3.0 * j);
  }
  for (int i = 0; i < m; ++i)
    u[i] = std::cos(2.0 * i + 0.5);
  // X, U, SIGSQ, TAU, SITEPI, SITEB, UPDIND, L, GAMMA, PITHRES, REINIT,
  // WKVEC1..3: every site once, the representation rebuilt first.
  std::vector<mxArray*> args = {
    standin::makeDouble(m, n, x),
    standin::makeDouble(m, 1, u),
    standin::makeDouble(1, 1, {0.5}),
    standin::makeDouble(1, 1, {1.5}),
    standin::makeDouble(n, 1, std::vector<double>(n, 1.0)),
    standin::makeDouble(n, 1, std::vector<double>(n, 0.0)),
    standin::makeDouble(1, n, all),
    standin::makeDouble(n, n),
    standin::makeDouble(n, 1),
    standin::makeDouble(1, 1, {1e-10}),
    standin::makeDouble(1, 1, {1.0}),
    standin::makeDouble(n, 1),
    standin::makeDouble(n, 1),
    standin::makeDouble(n, 1),
  };

  // The first call builds what the library keeps for the module's life;
  // the later ones must leave no host block behind.
  int status = 0;
  for (int round = 1; round <= 2; ++round) {
    std::printf("round %d\n", round);
    mxArray* plhs[2] = {nullptr, nullptr};
    const int leaks =
      call(entry, 2, plhs, args, 3) +
      call(entry, 2, plhs, args, static_cast<int>(args.size()));
    if (round > 1)
      status |= leaks;
    if (plhs[0] == nullptr || plhs[1] == nullptr) {
      std::printf("the sweep gave no outputs\n");
      status = 1;
    } else {
      print("delta", plhs[0]);
      print("count", plhs[1]);
    }
    for (mxArray* a : plhs)
      if (a != nullptr)
        mxDestroyArray(a);
    print("sitepi", args[4]);
    print("siteb", args[5]);
    print("l", args[7]);
    print("gamma", args[8]);
  }
  for (mxArray* a : args)
    mxDestroyArray(a);
  dlclose(module);
  return status;
}
