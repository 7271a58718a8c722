#ifndef CORVASH_SUPPORT_GLOBAL_H
#define CORVASH_SUPPORT_GLOBAL_H

// The plug-in's global allocation operators (defined in global.cpp) take
// every block from the host and mark it persistent at once, so that the
// host never reclaims it behind the plug-in's back.

// Prints one diagnostic line to the command window: the text as data, then
// a newline.
void printMsgStdout(const char* text);

#endif
