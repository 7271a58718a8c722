/*
 * Defines the two shared log handles, both starting out empty.
 */
#include "support/DefaultLogs.h"

Handle<LogFile> DefaultLogs::globalLog;
Handle<LogFile> DefaultLogs::errorLog;
