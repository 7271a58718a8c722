#include "tests/loader/MexModule.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The program's folder first on PATH: the DLLs that the module binds (the
// host's and the numerical ones) sit beside the program, the module and
// the runtime it ships in a folder of their own, as in an installation.
void putProgramFolderOnPath()
{
  char exe[MAX_PATH];
  const DWORD len = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dir(exe, len);
  dir.erase(dir.find_last_of("\\/"));
  char old[32767];
  const DWORD oldLen = GetEnvironmentVariableA("PATH", old, sizeof old);
  const std::string path =
    oldLen > 0 && oldLen < sizeof old ? dir + ";" + old : dir;
  SetEnvironmentVariableA("PATH", path.c_str());
}

// GetProcAddress's result as the function it is; void (*)() converts to
// and from every function type without a warning.
template <class Fn>
Fn function(FARPROC p)
{
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p));
}

} // namespace

MexModule::MexModule(const std::string& path) : path(path)
{
  putProgramFolderOnPath();
  load();
}

MexModule::~MexModule()
{
  unload();
}

void MexModule::load()
{
  // The module's own folder first for what it imports.
  HMODULE dll =
    LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (dll == nullptr) {
    std::fprintf(stderr, "corvash_mex_loader: cannot load %s (error %lu)\n",
                 path.c_str(), static_cast<unsigned long>(GetLastError()));
    std::exit(2);
  }
  handle = dll;
  entryFn = function<MexEntry>(GetProcAddress(dll, "mexFunction"));
  versionFn = function<MexVersion>(GetProcAddress(dll, "mexVersion"));
  if (entryFn == nullptr) {
    std::fprintf(stderr, "corvash_mex_loader: %s has no mexFunction\n",
                 path.c_str());
    std::exit(2);
  }
}

void MexModule::unload()
{
  if (handle != nullptr)
    FreeLibrary(static_cast<HMODULE>(handle));
  handle = nullptr;
  entryFn = nullptr;
  versionFn = nullptr;
}
