#ifndef CORVASH_SUPPORT_FILEUTILSMACHDEP_H
#define CORVASH_SUPPORT_FILEUTILSMACHDEP_H

#include "support/ArrayHandle.h"

#include <string>

// The operating-system file services the library needs.
class FileUtilsMachDep
{
public:
  // Index of the most recently modified of the named files (the first of
  // equal times), -1 when none can be examined.
  static int lastModified(const ArrayHandle<std::string>& names);
  // 0 on success, -1 on failure.
  static int removeFile(const char* path);
};

#endif
