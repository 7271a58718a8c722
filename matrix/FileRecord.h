#ifndef CORVASH_MATRIX_FILERECORD_H
#define CORVASH_MATRIX_FILERECORD_H

#include "support/ArrayHandle.h"
#include "support/FileUtils.h"

#include <cstddef>
#include <fstream>
#include <type_traits>

// The pieces that the container-file records of vectors and matrices have
// in common: the int32 fields, the type-code check and the transfer of
// element runs.
//
// Files are untrusted: an element count is checked against the bytes left
// in the file before anything is allocated, and elements are read into a
// fresh block, so that a container takes them over only once the whole
// run has arrived and passed its checks.
class FileRecord
{
public:
  static void saveInt32(std::ofstream& os, int v);
  static int loadInt32(std::ifstream& is);

  // A stored code that differs from the required one: 0 (no type given)
  // is reported and accepted, any other raises WrongTypeException. who
  // opens both texts ("BaseVector::load").
  static void checkTypeCode(int stored, int required, const char* who);

  // Raises FileFormatException "Unexpected end of file" unless count
  // elements of fsize bytes remain between the read position and the end
  // of the file.
  static void checkAvailable(std::ifstream& is, int count, int fsize);

  // Width of an element of T in the files: 8 (double), 4 (int), 1 (bool).
  template <class T>
  static constexpr int elemSize()
  {
    static_assert(std::is_same<T, double>::value ||
                    std::is_same<T, int>::value ||
                    std::is_same<T, bool>::value,
                  "container files hold double, int and bool elements");
    return std::is_same<T, double>::value ? 8
           : std::is_same<T, int>::value  ? 4
                                          : 1;
  }

  // Whether a file's element width can give a T back. Integers and flags
  // convert across widths; a double only survives in its own 8 bytes.
  template <class T>
  static bool validByteSize(int fsize)
  {
    return std::is_same<T, double>::value ? fsize == 8 : fsize >= 1;
  }

  // n elements at p + i * step, or at p + index[i] when index is given.
  template <class T>
  static void saveElems(std::ofstream& os, const T* p, int n, int step,
                        const int* index)
  {
    FileUtils::saveSeq(os, p, static_cast<int>(sizeof(T)), n, step, index,
                       elemSize<T>());
  }

  // n elements of fsize bytes each into a new block. A flag is true for
  // any non-zero byte; the raw bytes never land in a bool directly.
  template <class T>
  static ArrayHandle<T> loadElems(std::ifstream& is, int n, int fsize)
  {
    checkAvailable(is, n, fsize);
    ArrayHandle<T> elems(n);
    if constexpr (std::is_same<T, bool>::value) {
      ArrayHandle<unsigned char> raw(n);
      FileUtils::loadSeq(is, raw.rep, 1, n, 1, nullptr, fsize);
      for (int i = 0; i < n; ++i)
        elems.rep[i] = raw.rep[i] != 0;
    } else {
      FileUtils::loadSeq(is, elems.rep, static_cast<int>(sizeof(T)), n, 1,
                         nullptr, fsize);
    }
    return elems;
  }
};

#endif
