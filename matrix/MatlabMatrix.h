#ifndef CORVASH_MATRIX_MATLABMATRIX_H
#define CORVASH_MATRIX_MATLABMATRIX_H

#include "support/MexIface.h"

#include <cstddef>

template <class T>
class BaseVector;
template <class T>
class BaseMatrix;
template <class T>
class BaseLinVec;
template <class T>
class BaseLinMat;

// A host array's data and shape in the ints the containers count with:
// rows x cols doubles in one column-major block.
struct HostShape
{
  double* data;
  int rows;
  int cols;
};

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

  // New real double arrays holding a copy of a container. The source is
  // checked before the array is made, so a failure leaves no array behind
  // (and persFlag cleared).
  //
  // v's elements as doubles, each plus 1.0 with plusOne (0-based positions
  // to the host's 1-based ones); n x 1 when column, else 1 x n.
  MatlabMatrix(const BaseVector<int>& v, bool owned, bool plusOne,
               bool column);
  // A's rows x cols elements.
  MatlabMatrix(const BaseMatrix<double>& A, bool owned);
  // The rows x cols matrix that the record describes.
  MatlabMatrix(const BaseLinMat<double>& m, bool owned);
  // The record's elements in order; n x 1 when column, else 1 x n. Note
  // the order of the flags, unlike the int vector's.
  MatlabMatrix(const BaseLinVec<double>& v, bool column, bool owned);
  virtual ~MatlabMatrix();

  // Copying would leave two wrappers destroying one owned array.
  MatlabMatrix(const MatlabMatrix&) = delete;
  MatlabMatrix& operator=(const MatlabMatrix&) = delete;

  // The matrix that the record describes into the wrapped array, which
  // must be a full real double array of the record's shape (checked before
  // anything is written).
  void copyContent(const BaseLinMat<double>& m);

  // Only a full real double array holds its elements as doubles in one
  // column-major block; a null array is none.
  static bool isFullRealDouble(const mxArray* a);

  // How a container addresses a host array: as its rows x cols block, or
  // as one column of all its elements.
  enum class Addressing { block, column };
  // a's data and shape, addressed as asked, into shape. False, shape left
  // alone, when a dimension (block) or the element count (column) is
  // beyond int: the containers count with int, and a size must not be
  // truncated. An array without elements is a column of none, whatever
  // its dimensions.
  static bool intShape(const mxArray* a, Addressing how, HostShape& shape);

  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

  mxArray* arr;
  bool owned;

private:
  // Applies and clears persFlag for the array just wrapped or created.
  void takePersFlag();
  // arr := a new real double m x n array, with persFlag applied.
  void create(int m, int n);
};

#endif
