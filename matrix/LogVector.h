#ifndef CORVASH_MATRIX_LOGVECTOR_H
#define CORVASH_MATRIX_LOGVECTOR_H

#include "support/ArrayHandle.h"

#include <fstream>

class StVector;

// A sequence of doubles in a buffer whose capacity runs ahead of the
// number of values held, with an optional bound on how many values a load
// keeps (the most recent ones).
//
// Growth rule: when the capacity is below the number n of values to hold,
// the buffer is replaced by one of max(2 * capacity, n) elements; the old
// values are not carried over, since every operation that grows then
// writes positions 0 ... n-1 anew. Assignments copy values only; the
// bound applies to loads alone.
//
// Files: a log is one numeric-vector record ("@BaseVector") of its values.
class LogVector
{
public:
  // Not read by the log itself.
  static constexpr int maxEmptySize = 1000;
  // maxSize of a log without bound.
  static constexpr int noBound = -1;

  // An empty log without bound, logFlag false.
  LogVector();
  // An empty log keeping at most maxSize values on load (noBound: all).
  // maxSize below noBound: InvalidParameterException.
  explicit LogVector(int maxSize, bool logFlag = false);
  // An independent copy: its own buffer of the same capacity.
  LogVector(const LogVector& other);
  ~LogVector();

  // count := other's count, with its values, maxSize and logFlag.
  LogVector& operator=(const LogVector& other);
  // count := v's length, with its values; maxSize and logFlag stay.
  LogVector& operator=(const StVector& v);

  // The values as one numeric-vector record, with its tag.
  std::ofstream& save(std::ofstream& os) const;
  // Reads one numeric-vector record; keeps its last maxSize values when it
  // holds more. A failure of the record leaves the log as it was.
  std::ifstream& load(std::ifstream& is);

  int size() const { return count; }
  int capacity() const { return buff.size; }
  // Value i, 0 <= i < size() (OutOfRangeException otherwise).
  double operator[](int i) const;

  int getMaxSize() const { return maxSize; }
  // Refuses a bound below noBound (InvalidParameterException).
  void setMaxSize(int m);
  bool getLogFlag() const { return logFlag; }
  void setLogFlag(bool f) { logFlag = f; }

private:
  // Capacity for n values at least, by the growth rule.
  void grow(int n);
  // count := n, positions 0 ... n-1 := src[0 ... n-1].
  void take(const double* src, int n);
  static void checkMaxSize(int m);

  int count;
  ArrayHandle<double> buff;
  int maxSize;
  bool logFlag;
};

#endif
