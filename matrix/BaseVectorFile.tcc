// Container-file records of vectors: "@BaseVector" (versions 0 and 1, with
// or without its tag) and the older "@OpenVector". Included by
// BaseVector.cpp ahead of the explicit instantiations.

#include "matrix/FileRecord.h"
#include "support/TypeCode.h"

#include <fstream>
#include <string>

template <class T>
void BaseVector<T>::save(std::ofstream& os, bool nested) const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  if (nested)
    FileRecord::saveInt32(os, 1);
  else
    FileUtils::saveHeader(os, "@BaseVector", 1, false);
  FileRecord::saveInt32(os, getTypeCode(T()));
  saveInt(os, true);
}

template <class T>
void BaseVector<T>::saveInt(std::ofstream& os, bool withByteSize) const
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  FileRecord::saveInt32(os, n);
  if (withByteSize)
    FileRecord::saveInt32(os, FileRecord::elemSize<T>());
  FileRecord::saveElems(os, buff, n, step, indexPtr());
}

template <class T>
void BaseVector<T>::load(std::ifstream& is, bool nested)
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  bool openVector = false;
  int version;
  if (nested) {
    version = FileRecord::loadInt32(is);
  } else {
    ArrayHandle<std::string> tags(2);
    tags.rep[0] = "@BaseVector";
    tags.rep[1] = "@OpenVector";
    int which = 0;
    version = FileUtils::loadHeaderMulti(is, tags, which, false);
    openVector = which == 1;
  }
  if (version != 1 && (version != 0 || openVector))
    throw FileFormatException("Unknown FF version number",
                              CORVASH_HERE(SrcName::BaseVector));
  // "@OpenVector" records carry neither type code nor byte size.
  if (!openVector)
    FileRecord::checkTypeCode(FileRecord::loadInt32(is), getTypeCode(T()),
                              "BaseVector::load");
  loadInt(is, !openVector && version == 1);
}

template <class T>
void BaseVector<T>::loadInt(std::ifstream& is, bool withByteSize)
{
  checkTS(CORVASH_HERE(SrcName::BaseVector));
  const int len = FileRecord::loadInt32(is);
  if (len < 0)
    throw FileFormatException("Negative vector length",
                              CORVASH_HERE(SrcName::BaseVector));
  loadElems(is, len, withByteSize);
}

template <class T>
void BaseVector<T>::loadElems(std::ifstream& is, int len, bool withByteSize)
{
  // A view keeps its length: ensureCapacity refuses any other before
  // anything is read.
  if (isMask())
    ensureCapacity(len);
  int fsize = FileRecord::elemSize<T>();
  if (withByteSize) {
    fsize = FileRecord::loadInt32(is);
    if (!FileRecord::validByteSize<T>(fsize))
      throw FileFormatException("Invalid byte size",
                                CORVASH_HERE(SrcName::BaseVector));
  }
  if (len == 0) {
    ensureCapacity(0);
    return;
  }
  ArrayHandle<T> elems = FileRecord::loadElems<T>(is, len, fsize);
  if (doCheckValid() && !isValidVec(elems.rep, len, Range(0, len - 1, 1)))
    throw FileFormatException(
      "Entries in file violate vector element constraints!",
      CORVASH_HERE(SrcName::BaseVector));
  ensureCapacity(len);
  ArrayUtils<T>::copy(buff, elems.rep, len, step, 1, indexPtr(), nullptr);
}
