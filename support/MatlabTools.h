#ifndef CORVASH_SUPPORT_MATLABTOOLS_H
#define CORVASH_SUPPORT_MATLABTOOLS_H

#include "matrix/MatlabMatrix.h"
#include "support/Interval.h"
#include "support/MexIface.h"

// Validated reading of a command's arguments. Each reader checks one host
// array against what the command expects and hands it back, or throws
// MatIFException (no source file) with a message naming the argument.
//
// Only full, real, two-dimensional double arrays are accepted as double
// arrays: the containers view the real data as one column-major block.
// Anything else gets the reader's class message ("Expect double matrix for
// %s", ...). The containers count with int: a dimension above INT_MAX gets
// "Expect at most %d rows and columns for %s".
//
// Sizes: 0 accepts any size. kind (vectors): 1 column, 2 row, otherwise
// either. The length of an array with no rows or no columns is 0, whatever
// its shape.
//
// The array readers return a new wrapper that refers to the array without
// owning it and without making it persistent; the caller deletes it.
class MatlabTools
{
public:
  MatlabTools() = delete;

  static MatlabMatrix* readMatrix(const char* name, const mxArray* a, int m,
                                  int n);
  static MatlabMatrix* readVector(const char* name, const mxArray* a, int n,
                                  int kind);
  // A vector of integral entries, each within range when range is given
  // (every entry is tested for integrality before any range test). The
  // entries stay doubles.
  static MatlabMatrix* readIntVector(const char* name, const mxArray* a, int n,
                                     int kind, const Interval<double>* range);
  // A 1 x 1 double, within range when range is given.
  static double readScalar(const char* name, const mxArray* a,
                           const Interval<double>* range);
  // A scalar 0 or 1 (-0 counts as 0).
  static bool readBoolScalar(const char* name, const mxArray* a);

  // Arrays that the command writes must not share memory with any other
  // array it reads or writes: "<nameA> and <nameB> must not share memory"
  // when the data of a and b overlap. Arrays without elements share
  // nothing.
  static void checkDisjoint(const char* nameA, const mxArray* a,
                            const char* nameB, const mxArray* b);

  // x truncated toward zero; NaN and values outside the int range give
  // the most negative int.
  static int truncToInt(double x);

  // Throws MatIFException with the message formatted from fmt (printf
  // style) into a bounded buffer; a longer message is cut.
  [[noreturn]] static void fail(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

  // Full real double array of two dimensions (else fail(classMsg, name)),
  // each at most INT_MAX; its data and shape.
  static HostShape checkDoubleArray(const char* name, const mxArray* a,
                                    const char* classMsg);

private:
  // Messages are cut to this many characters, the terminator included.
  static constexpr int msgSize = 256;

  // Length of a vector argument by kind, from checkDoubleArray's shape.
  static int vectorLength(const char* name, const HostShape& shape, int kind);
  // readVector's checks; returns the length.
  static int checkVector(const char* name, const mxArray* a, int n, int kind);
};

#endif
