#include "tests/loader/MexModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

MexModule::MexModule(const std::string& path) : path(path)
{
  load();
}

MexModule::~MexModule()
{
  unload();
}

void MexModule::load()
{
  // The host's mx*/mex* functions are the program's (exported with
  // -rdynamic); the module sees nothing else of it.
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "corvash_mex_loader: %s\n", dlerror());
    std::exit(2);
  }
  entryFn = reinterpret_cast<MexEntry>(dlsym(handle, "mexFunction"));
  versionFn = reinterpret_cast<MexVersion>(dlsym(handle, "mexVersion"));
  if (entryFn == nullptr) {
    std::fprintf(stderr, "corvash_mex_loader: %s has no mexFunction\n",
                 path.c_str());
    std::exit(2);
  }
}

void MexModule::unload()
{
  if (handle != nullptr)
    dlclose(handle);
  handle = nullptr;
  entryFn = nullptr;
  versionFn = nullptr;
}
