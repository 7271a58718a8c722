#include "matrix/MatlabMatrix.h"

bool MatlabMatrix::persFlag = false;

MatlabMatrix::MatlabMatrix(const mxArray* a, bool owned)
  : arr(const_cast<mxArray*>(a)), owned(owned)
{
  takePersFlag();
}

MatlabMatrix::~MatlabMatrix()
{
  if (owned && arr != nullptr)
    mxDestroyArray(arr);
}

void* MatlabMatrix::operator new(std::size_t size) { return mxMalloc(size); }

void MatlabMatrix::operator delete(void* p) noexcept { mxFree(p); }

void MatlabMatrix::takePersFlag()
{
  if (persFlag && arr != nullptr)
    mexMakeArrayPersistent(arr);
  persFlag = false;
}
