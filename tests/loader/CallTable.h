#ifndef CORVASH_TESTS_LOADER_CALLTABLE_H
#define CORVASH_TESTS_LOADER_CALLTABLE_H

// The table of calls that the stand-in loader makes of a module, case by
// case, with the outcome and the updated arrays of every call in its
// transcript: the same table for every build, so that two builds' runs can
// be compared line by line (compare_outputs.sh).
//
// Inputs are made with integer arithmetic and exactly rounded operations
// only (tests/support/Deviates.h), so that every build calls with the same
// bits. One input element of a case can be moved by one unit in the last
// place, for the spread of a build under such perturbations.

#include "tests/loader/HostCall.h"
#include "tests/loader/MexModule.h"
#include "tests/loader/Transcript.h"

#include <string>
#include <vector>

// One run of one case: the module, the host's conditions for its calls,
// the transcript, and the input element to perturb.
class TableRun
{
public:
  // perturbed: the element (numbered over the case's X then U, problem
  // after problem) moved by one ulp upwards; -1 for none.
  TableRun(MexModule& module, const HostCall& host, Transcript& out,
           int perturbed);

  // One call; prints its outcome ("ok" or "error: <text>", then its
  // output). A call must leave no host array behind, nor, when strict, a
  // host block; otherwise the transcript has a fault.
  bool call(int nlhs, mxArray* plhs[], const std::vector<const mxArray*>& prhs,
            bool strict = false);

  // Applies the perturbation to a problem's X and U, in place, and counts
  // their elements.
  void perturb(std::vector<double>& x, std::vector<double>& u);
  // The elements counted so far.
  int inputs() const { return counted; }

  // Unloads the module and loads it again; the unload must give back every
  // host block.
  void reload();

  Transcript& out;

private:
  MexModule& module;
  const HostCall& host;
  int perturbed;
  int counted = 0;
};

struct TableCase
{
  const char* name;
  void (*run)(TableRun& run);
  // Its numbers are results of X and U that the spread measures; the
  // others' are exact or follow from texts (errors, failures, a reload).
  bool perturbed;
};

// Every case, in the order they run.
const std::vector<TableCase>& callTable();

#endif
