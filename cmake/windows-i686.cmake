# Toolchain for corvash.dll: 32-bit Windows by mingw-w64 on Debian
# (g++-mingw-w64-i686), with the win32 thread model, so that the DLL
# imports no pthread library.
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/windows-i686.cmake \
#     -DCMAKE_PREFIX_PATH=<i386 tree>/usr
#
# The i386 tree (scripts/setup.sh deliverables) gives the GSL and CBLAS
# headers; the libraries themselves are the host's DLLs, bound through
# import libraries made from host/windows/*.def (cmake/WindowsDll.cmake).
# SSE2 arithmetic, as for corvash.mexglx (cmake/linux-i686.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# For the numerical DLLs of the run under wine (scripts/win32_deps.sh).
set(CMAKE_Fortran_COMPILER i686-w64-mingw32-gfortran-win32)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_Fortran_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
# Headers also from CMAKE_PREFIX_PATH as given (the i386 tree).
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
