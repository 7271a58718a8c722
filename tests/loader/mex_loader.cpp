// Usage: corvash_mex_loader [OPTIONS] MODULE
// Loads a MEX module the way a host does (MexModule) and runs the table of
// calls (CallTable) on it through the stand-in host, whose functions this
// program provides to the module. Prints the module's version where it has
// one, then per case "case NAME" and the case's transcript: every call's
// outcome, printed text and outputs and the arrays it updated, in full
// precision, for the comparison of two builds (compare_outputs.sh).
//
//   --case NAME        only this case (repeatable)
//   --spread           in place of each number of the perturbed cases, the
//                      sum over every element of the case's X and U of how
//                      far the number moves when that element alone moves
//                      up by one unit in the last place (the others: 0)
//   --x87 53|64        the host's x87 precision at the calls (32-bit x86)
//   --stack-offset N   the stack pointer at N mod 16 at the calls (N = 0,
//                      4, 8, 12; 32-bit x86)
//   --data-offset N    the data of the host's arrays at N mod 16 (0 or 8)
//
// Exit status 1 when a call breaks its contract with the host (host memory
// left behind, the x87 control word not given back) or a perturbation
// changes which lines a case prints; 2 for a usage or load error.

#include "host/StandInHost.h"
#include "tests/loader/CallTable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options
{
  std::vector<std::string> cases;
  bool spread = false;
  CallConditions conditions;
  unsigned dataOffset = 0;
  std::string module;
};

[[noreturn]] void usage(const char* why)
{
  std::fprintf(stderr,
               "corvash_mex_loader: %s\n"
               "usage: corvash_mex_loader [--case NAME]... [--spread] "
               "[--x87 53|64] [--stack-offset N] [--data-offset N] MODULE\n",
               why);
  std::exit(2);
}

Options parse(int argc, char** argv)
{
  Options o;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    const bool hasValue = k + 1 < argc;
    if (a == "--spread") {
      o.spread = true;
    } else if (a == "--case" && hasValue) {
      o.cases.push_back(argv[++k]);
    } else if (a == "--x87" && hasValue) {
      const std::string bits = argv[++k];
      if (bits != "53" && bits != "64")
        usage("--x87 takes 53 or 64");
      // Rounding to nearest and every exception masked, as a host runs.
      o.conditions.x87Word = bits == "53" ? 0x27F : 0x37F;
    } else if (a == "--stack-offset" && hasValue) {
      o.conditions.stackOffset =
        static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
      if (o.conditions.stackOffset % 4 != 0 || o.conditions.stackOffset > 12)
        usage("--stack-offset takes 0, 4, 8 or 12");
    } else if (a == "--data-offset" && hasValue) {
      o.dataOffset =
        static_cast<unsigned>(std::strtoul(argv[++k], nullptr, 10));
      if (o.dataOffset != 0 && o.dataOffset != 8)
        usage("--data-offset takes 0 or 8");
    } else if (a.rfind("--", 0) != 0 && o.module.empty() && k + 1 == argc) {
      o.module = a;
    } else {
      usage(("bad argument " + a).c_str());
    }
  }
  if (o.module.empty())
    usage("no module");
#if !defined(__i386__)
  if (o.conditions.x87Word != 0 || o.conditions.stackOffset != 0)
    usage("--x87 and --stack-offset need a 32-bit x86 build");
#endif
  return o;
}

bool selected(const Options& o, const char* name)
{
  if (o.cases.empty())
    return true;
  for (const std::string& c : o.cases)
    if (c == name)
      return true;
  return false;
}

// The case's transcript, or with --spread its spread (see above): the
// first-order change of each number when every element of X and U is off by
// up to one ulp, each in its worse direction. A 32-bit build rounds
// differently inside (the x87 unit's exp and log, another BLAS and its order
// of sums), which acts like such errors in the inputs; where a number is
// that sensitive, this is its bound in the comparison with another build
// (compare_outputs.sh). Measured on this table: the differences of
// corvash.dll and corvash.mexglx from the 64-bit module take at most 0.3% and
// 0.4% of their spread, but up to 1.5 and 2.1 times the largest move of any
// single element, so no single move would bound them.
Transcript runCase(const TableCase& c, MexModule& module, const HostCall& host,
                   bool spread)
{
  Transcript plain;
  TableRun first(module, host, plain, -1);
  c.run(first);
  if (!spread)
    return plain;
  Transcript sum = plain.zeroed();
  const int inputs = c.perturbed ? first.inputs() : 0;
  for (int k = 0; k < inputs; ++k) {
    Transcript moved;
    TableRun run(module, host, moved, k);
    c.run(run);
    if (!moved.sameShape(plain)) {
      std::fprintf(stderr,
                   "corvash_mex_loader: case %s: moving input %d changes its "
                   "lines\n",
                   c.name, k);
      std::exit(1);
    }
    sum.addDeviation(moved, plain);
  }
  return sum;
}

} // namespace

int main(int argc, char** argv)
{
  const Options o = parse(argc, argv);
  standin::setDataOffset(o.dataOffset);
  // Unless the host places the data where asked, a run at another offset
  // tests nothing.
  mxArray* probe = standin::makeDouble(1, 1);
  const bool placed =
    reinterpret_cast<std::uintptr_t>(mxGetPr(probe)) % 16 == o.dataOffset;
  mxDestroyArray(probe);
  if (!placed) {
    std::fprintf(stderr,
                 "corvash_mex_loader: the host's data are not at %u "
                 "mod 16\n",
                 o.dataOffset);
    return 2;
  }
  MexModule module(o.module);
  const HostCall host(o.conditions);
  if (module.version() != nullptr)
    std::printf("version: %s\n", module.version());
  int status = 0;
  for (const TableCase& c : callTable()) {
    if (!selected(o, c.name))
      continue;
    // Out before the case runs: a crash names its case.
    std::printf("case %s\n", c.name);
    std::fflush(stdout);
    const Transcript t = runCase(c, module, host, o.spread);
    t.print(stdout);
    if (t.faulty())
      status = 1;
  }
  return status;
}
