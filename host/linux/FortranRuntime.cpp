// The two entries of the Fortran runtime that the static reference LAPACK
// calls, defined by the module itself: the i386 runtime archive is not
// position-independent, and its shared library would be one more library
// for the host to find. Every other runtime call stays out of the link
// (cmake/LinuxMex.cmake's linkage test says so).

#include <cstddef>
#include <cstring>

extern "C" {

// LAPACK's and BLAS's report of an invalid argument. The reference one
// prints and STOPs, which would end the host. The routine returns
// info = -(position) after this call, and the library's member that made
// the call raises on it.
void xerbla_(const char* /*name*/, const int* /*info*/,
             std::size_t /*nameLength*/)
{
}

// Fortran's concatenation dest = s1 // s2 into a blank-padded text of
// destLength characters (lengths passed as size_t since gfortran 8). LAPACK
// uses it to build option strings for ILAENV.
void _gfortran_concat_string(std::size_t destLength, char* dest,
                             std::size_t length1, const char* s1,
                             std::size_t length2, const char* s2)
{
  if (length1 >= destLength) {
    std::memmove(dest, s1, destLength);
    return;
  }
  std::memmove(dest, s1, length1);
  dest += length1;
  destLength -= length1;
  if (length2 >= destLength) {
    std::memmove(dest, s2, destLength);
    return;
  }
  std::memmove(dest, s2, length2);
  std::memset(dest + length2, ' ', destLength - length2);
}

} // extern "C"
