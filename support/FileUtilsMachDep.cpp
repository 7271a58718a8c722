/*
 * Wraps stat and std::remove so that failures come back as values, not exceptions.
 */
#include "support/FileUtilsMachDep.h"

#include <cstdio>
#include <sys/stat.h>

int FileUtilsMachDep::lastModified(const ArrayHandle<std::string>& names)
{
  int best = -1;
  long long bestTime = 0;
  for (int i = 0; i < names.size; ++i) {
    struct stat st;
    if (stat(names.rep[i].c_str(), &st) != 0)
      continue;
    long long t = static_cast<long long>(st.st_mtime);
    // The test best < 0 admits the first readable file even when its time is not above 0.
    if (best < 0 || t > bestTime) {
      best = i;
      bestTime = t;
    }
  }
  return best;
}

int FileUtilsMachDep::removeFile(const char* path)
{
  return std::remove(path) == 0 ? 0 : -1;
}
