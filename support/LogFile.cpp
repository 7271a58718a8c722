/*
 * Opens the log stream while constructing the object and turns a failed open into an exception.
 */
#include "support/LogFile.h"

#include "support/StandardException.h"

LogFile::LogFile(const MatlabString& fname)
  : stream(fname.c_str(), std::ios::out | std::ios::trunc), name(fname)
{
  if (!stream.is_open())
    throw FileUtilsException(
      ("Cannot open file '" + fname + "' for writing!").c_str());
}
