#ifndef CORVASH_SUPPORT_LOGFILE_H
#define CORVASH_SUPPORT_LOGFILE_H

#include "support/MatlabAlloc.h"

#include <fstream>

// A named log file, held through Handle<LogFile>; deleting it closes the
// file.
class LogFile
{
public:
  // Opens (truncates) the file for writing. FileUtilsException when it
  // cannot be opened.
  explicit LogFile(const MatlabString& fname);

  std::ofstream stream;
  MatlabString name;
};

#endif
