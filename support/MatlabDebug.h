#ifndef CORVASH_SUPPORT_MATLABDEBUG_H
#define CORVASH_SUPPORT_MATLABDEBUG_H

// Workspace debugging bridge. status 0: every operation does nothing;
// 1: active. Only the debug switches write it.
class MatlabDebug
{
public:
  static int status;
};

#endif
