#ifndef CORVASH_SUPPORT_MACHDEP_H
#define CORVASH_SUPPORT_MACHDEP_H

// Text-to-number conversions of the runtime library, as the control files
// use them. They are lenient: leading white space is skipped, an optional
// sign is read, the number ends at the first character that cannot continue
// it and the rest is ignored, and a text without a number reads 0. The only
// failure is a range error: a number that the target type cannot hold.
// Each returns false for it and leaves out unchanged; nothing throws.
class MachDep
{
public:
  // Base 10, INT_MIN .. INT_MAX. The runtime's long conversion reports no
  // range error for numbers that fit a 64-bit long, so the int range is
  // checked here.
  static bool strToInt(const char* s, int& out);
  // Base 10, LONG_MIN .. LONG_MAX of the build (64 bits on LP64, 32 bits
  // on the 32-bit hosts).
  static bool strToLong(const char* s, long& out);
  // The runtime's double conversion; overflow and underflow are range
  // errors.
  static bool strToDouble(const char* s, double& out);
};

#endif
