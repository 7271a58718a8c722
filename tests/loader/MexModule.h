#ifndef CORVASH_TESTS_LOADER_MEXMODULE_H
#define CORVASH_TESTS_LOADER_MEXMODULE_H

// A MEX module loaded the way its host loads it: dlopen on Linux
// (MexModuleDl.cpp), LoadLibraryEx on Windows (MexModuleWin32.cpp).

#include "host/mex.h"

#include <string>

typedef void (*MexEntry)(int nlhs, mxArray* plhs[], int nrhs,
                         const mxArray* prhs[]);
typedef const char* (*MexVersion)();

class MexModule
{
public:
  // Loads the module; a module that does not load, or has no mexFunction,
  // ends the program with the loader's message (status 2).
  explicit MexModule(const std::string& path);
  ~MexModule();
  MexModule(const MexModule&) = delete;
  MexModule& operator=(const MexModule&) = delete;

  // Unloads the module (its static objects are destroyed); load() loads
  // it again.
  void unload();
  void load();

  MexEntry entry() const { return entryFn; }
  // The text of mexVersion, or null where the module has none (a DLL).
  const char* version() const
  {
    return versionFn != nullptr ? versionFn() : nullptr;
  }

private:
  std::string path;
  void* handle = nullptr;
  MexEntry entryFn = nullptr;
  MexVersion versionFn = nullptr;
};

#endif
