#ifndef CORVASH_MATRIX_MATLABMATRIX_H
#define CORVASH_MATRIX_MATLABMATRIX_H

#include "support/MexIface.h"

#include <cstddef>

// One host array and whether this wrapper owns it (an owned array is
// destroyed with the wrapper). Containers view or read the array's real
// double data through arr.
//
// Wrappers live within one command call: a heap wrapper takes plain host
// memory, not marked persistent, unlike the library's other objects.
class MatlabMatrix
{
public:
  // One-shot switch: the next wrapper constructed makes its array
  // persistent across command calls. Every constructor clears it.
  static bool persFlag;

  // Wraps a. The command works on its caller's arrays in place, so an
  // argument array is wrapped for writing although the host passes it as
  // const.
  MatlabMatrix(const mxArray* a, bool owned);
  virtual ~MatlabMatrix();

  // Copying would leave two wrappers destroying one owned array.
  MatlabMatrix(const MatlabMatrix&) = delete;
  MatlabMatrix& operator=(const MatlabMatrix&) = delete;

  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

  mxArray* arr;
  bool owned;

private:
  // Applies and clears persFlag for the array just wrapped or created.
  void takePersFlag();
};

#endif
