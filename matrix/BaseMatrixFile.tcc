// Container-file record of matrices: "@BaseMatrix" (versions 0 and 1, with
// or without its tag). Included by BaseMatrix.cpp ahead of the explicit
// instantiations.

#include "matrix/FileRecord.h"
#include "support/TypeCode.h"

#include <fstream>

namespace {

// Calls run(p, count, index) for the runs that hold mat's elements column
// by column: one run when the columns follow each other in memory, else
// one per column (index: the row positions of an index view, or null).
template <class T, class Run>
void forEachRecordRun(const BaseMatrix<T>& mat, Run run)
{
  if (mat.rows == 0 || mat.cols == 0)
    return;
  if (mat.isFlat()) {
    run(mat.buff, mat.rows * mat.cols, nullptr);
    return;
  }
  for (int j = 0; j < mat.cols; ++j) {
    const std::ptrdiff_t c =
      mat.colIndex.rep != nullptr ? mat.colIndex.rep[j] : j;
    run(mat.buff + c * mat.ld, mat.rows, mat.rowIndex.rep);
  }
}

} // namespace

template <class T>
void BaseMatrix<T>::save(std::ofstream& os, bool nested) const
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  if (nested)
    FileRecord::saveInt32(os, 1);
  else
    FileUtils::saveHeader(os, "@BaseMatrix", 1, false);
  FileRecord::saveInt32(os, getTypeCode(T()));
  saveInt(os, true);
}

template <class T>
void BaseMatrix<T>::saveInt(std::ofstream& os, bool withByteSize) const
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  FileRecord::saveInt32(os, rows);
  FileRecord::saveInt32(os, cols);
  if (withByteSize)
    FileRecord::saveInt32(os, FileRecord::elemSize<T>());
  forEachRecordRun(*this, [&os](const T* p, int count, const int* index) {
    FileRecord::saveElems(os, p, count, 1, index);
  });
}

template <class T>
void BaseMatrix<T>::load(std::ifstream& is, bool nested)
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  const int version =
    nested ? FileRecord::loadInt32(is)
           : FileUtils::loadHeader(is, "@BaseMatrix", false, false);
  if (version != 0 && version != 1)
    throw FileFormatException("BaseMatrix::load: Unknown FF version number");
  FileRecord::checkTypeCode(FileRecord::loadInt32(is), getTypeCode(T()),
                            "BaseMatrix::load");
  loadInt(is, version == 1);
}

template <class T>
void BaseMatrix<T>::loadInt(std::ifstream& is, bool withByteSize)
{
  checkTS(CORVASH_HERE(SrcName::BaseMatrix));
  const int m = FileRecord::loadInt32(is);
  const int n = FileRecord::loadInt32(is);
  int fsize = FileRecord::elemSize<T>();
  if (withByteSize) {
    fsize = FileRecord::loadInt32(is);
    if (!FileRecord::validByteSize<T>(fsize))
      throw FileFormatException("File format error",
                                CORVASH_HERE(SrcName::BaseMatrix));
  }
  if (m < 0 || n < 0 ||
      static_cast<long long>(m) * n > static_cast<long long>(INT_MAX))
    throw FileFormatException("File format error",
                              CORVASH_HERE(SrcName::BaseMatrix));
  if (m == 0 || n == 0) {
    ensureCapacity(0, 0, false);
    return;
  }
  // A view keeps its size: ensureCapacity refuses any other before
  // anything is read.
  if (isMask())
    ensureCapacity(m, n, false);
  ArrayHandle<T> elems = FileRecord::loadElems<T>(is, m * n, fsize);
  if (doCheckValid() && !isValidMat(elems.rep, m, n, m))
    throw WrongTypeException(
      "Entries in file violate matrix element constraints!",
      CORVASH_HERE(SrcName::BaseMatrix));
  ensureCapacity(m, n, false);
  const T* src = elems.rep;
  forEachRecordRun(*this, [&src](T* p, int count, const int* index) {
    ArrayUtils<T>::copy(p, src, count, 1, 1, index, nullptr);
    src += count;
  });
}
