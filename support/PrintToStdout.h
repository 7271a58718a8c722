#ifndef CORVASH_SUPPORT_PRINTTOSTDOUT_H
#define CORVASH_SUPPORT_PRINTTOSTDOUT_H

// Stream-like output to the command window. Numbers are formatted into the
// shared buffer sbuff, never beyond its size, then printed as data.
class PrintToStdout
{
public:
  static constexpr int buffSize = 50;
  static char sbuff[buffSize];

  const PrintToStdout& operator<<(const char* text) const;
  const PrintToStdout& operator<<(int x) const;
  const PrintToStdout& operator<<(double x) const;
};

extern const PrintToStdout mycout;

#endif
