# Numerical libraries, found through CMake's own modules (FindGSL, FindBLAS,
# FindLAPACK), with no folder of any one machine.
#
# Included from the top-level CMakeLists.txt. Reads
#   CORVASH_BLAS   auto       OpenBLAS when present, else the reference ones
#                  OpenBLAS   OpenBLAS, required
#                  reference  the plain libblas/liblapack (BLA_VENDOR Generic)
# Provides
#   corvash::linalg   interface target: GSL, CBLAS and LAPACK with their
#                     include folders, in link order
#
# A library can be named by hand through FindBLAS/FindLAPACK's cache
# entries, e.g. -DBLAS_blas_LIBRARY=... -DLAPACK_lapack_LIBRARY=...

set(_corvash_blas_choices auto OpenBLAS reference)
if(NOT CORVASH_BLAS IN_LIST _corvash_blas_choices)
  message(FATAL_ERROR "corvash: CORVASH_BLAS is '${CORVASH_BLAS}', "
                      "expected one of ${_corvash_blas_choices}")
endif()

if(CORVASH_BLAS STREQUAL "reference")
  set(_corvash_openblas FALSE)
else()
  set(BLA_VENDOR OpenBLAS)
  if(CORVASH_BLAS STREQUAL "OpenBLAS")
    find_package(BLAS REQUIRED)
  else()
    find_package(BLAS QUIET)
  endif()
  set(_corvash_openblas ${BLAS_FOUND})
endif()
if(NOT _corvash_openblas)
  set(BLA_VENDOR Generic)
  find_package(BLAS REQUIRED)
endif()
# OpenBLAS carries LAPACK; FindLAPACK takes it from the same vendor.
find_package(LAPACK REQUIRED)

# cblas.h: OpenBLAS keeps its own beside its library on several systems
# (Debian: include/<arch>/openblas-pthread, Fedora: include/openblas); the
# reference header is in the plain include folder. One cache entry per
# choice, so that switching CORVASH_BLAS in a build folder takes effect.
if(_corvash_openblas)
  find_path(CORVASH_OPENBLAS_INCLUDE_DIR cblas.h
    PATH_SUFFIXES openblas-pthread openblas-openmp openblas-serial openblas
    REQUIRED)
  set(_corvash_cblas_include ${CORVASH_OPENBLAS_INCLUDE_DIR})
else()
  find_path(CORVASH_CBLAS_INCLUDE_DIR cblas.h REQUIRED)
  set(_corvash_cblas_include ${CORVASH_CBLAS_INCLUDE_DIR})
endif()

# The C interface is part of OpenBLAS and of Debian's reference libblas;
# elsewhere the reference CBLAS is a library of its own.
include(CheckFunctionExists)
set(CMAKE_REQUIRED_LIBRARIES ${BLAS_LIBRARIES})
set(CMAKE_REQUIRED_QUIET ON)
# The result is kept per library set, so that a changed choice checks again.
string(MAKE_C_IDENTIFIER "CORVASH_CBLAS_IN_${BLAS_LIBRARIES}"
  _corvash_cblas_check)
check_function_exists(cblas_dgemm ${_corvash_cblas_check})
unset(CMAKE_REQUIRED_LIBRARIES)
unset(CMAKE_REQUIRED_QUIET)
set(_corvash_cblas_library "")
if(NOT ${_corvash_cblas_check})
  find_library(CORVASH_CBLAS_LIBRARY cblas REQUIRED)
  set(_corvash_cblas_library ${CORVASH_CBLAS_LIBRARY})
endif()

# GSL_LIBRARY alone, not GSL::gsl: that target brings GSL's own CBLAS onto
# the link line, where it could take the calls meant for the BLAS above.
find_package(GSL REQUIRED)

add_library(corvash_linalg INTERFACE)
add_library(corvash::linalg ALIAS corvash_linalg)
target_include_directories(corvash_linalg INTERFACE
  ${GSL_INCLUDE_DIRS} ${_corvash_cblas_include})
target_link_libraries(corvash_linalg INTERFACE
  ${GSL_LIBRARY} ${_corvash_cblas_library} LAPACK::LAPACK BLAS::BLAS)
if(UNIX)
  target_link_libraries(corvash_linalg INTERFACE m)
endif()

if(_corvash_openblas)
  set(_corvash_linalg_name OpenBLAS)
else()
  set(_corvash_linalg_name reference)
endif()
message(STATUS "corvash: ${_corvash_linalg_name} BLAS/LAPACK "
               "(${LAPACK_LIBRARIES}), cblas.h in ${_corvash_cblas_include}")
