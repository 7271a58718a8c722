#ifndef CORVASH_SUPPORT_DEFAULTLOGS_H
#define CORVASH_SUPPORT_DEFAULTLOGS_H

#include "support/Handle.h"
#include "support/LogFile.h"

// The library's two default logs. Nothing in the library opens one: both
// stay empty unless a user puts a log file into them.
class DefaultLogs
{
public:
  static Handle<LogFile> globalLog;
  static Handle<LogFile> errorLog;
};

#endif
