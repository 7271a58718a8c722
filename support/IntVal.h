#ifndef CORVASH_SUPPORT_INTVAL_H
#define CORVASH_SUPPORT_INTVAL_H

// Common root of the intervals, through which an interval of any element
// type is passed when the receiver learns the type only at run time.
class IntVal
{
public:
  static constexpr int ivOpen = 0;   // the bound itself is outside
  static constexpr int ivClosed = 1; // the bound itself is inside
  static constexpr int ivInf = 2;    // no bound on that side
  static constexpr int ivLast = 2;

  virtual ~IntVal() = default;
};

#endif
