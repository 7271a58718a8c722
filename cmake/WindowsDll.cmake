# corvash.dll: the command for 32-bit Windows (cmake/windows-i686.cmake).
# Included from the top-level CMakeLists.txt in place of CorvashLinalg.cmake
# when building for Windows.
#
# The DLL binds at load, by import libraries made with dlltool from the
# .def files in host/windows (one per DLL, each naming the functions that
# corvash calls there): the host's libmx.dll and libmex.dll, GSL, a CBLAS
# library and the host's LAPACK. Their LIBRARY lines name the DLLs; adapt
# them (and spellings) to the DLLs of the installation that loads it.
# Provides
#   corvash::linalg   GSL, CBLAS and LAPACK headers and import libraries
#   corvash_dll       build/corvash.dll, exporting only mexFunction
# and registers
#   dll_linkage       the DLL's exports and imports (check_dll_linkage.sh)

# The toolchain's dlltool and objdump, as CMake found them beside the
# compiler.
foreach(tool CMAKE_DLLTOOL CMAKE_OBJDUMP)
  if(NOT ${tool})
    message(FATAL_ERROR "corvash: ${tool} not found (binutils-mingw-w64-i686)")
  endif()
endforeach()

# Import libraries at configure time, so that they are plain files for the
# link (made again when a .def file changes).
set(_corvash_def_dir ${PROJECT_SOURCE_DIR}/host/windows)
set(_corvash_implib_dir ${PROJECT_BINARY_DIR}/implib)
file(MAKE_DIRECTORY ${_corvash_implib_dir})
foreach(dll libmx libmex gsl cblas lapack)
  set(def ${_corvash_def_dir}/${dll}.def)
  set(lib ${_corvash_implib_dir}/${dll}.a)
  execute_process(COMMAND ${CMAKE_DLLTOOL} -d ${def} -l ${lib}
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "corvash: dlltool failed on ${def}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  add_library(corvash_import_${dll} STATIC IMPORTED)
  set_target_properties(corvash_import_${dll} PROPERTIES
    IMPORTED_LOCATION ${lib})
endforeach()

find_path(CORVASH_GSL_INCLUDE_DIR gsl/gsl_sf_erf.h REQUIRED)
find_path(CORVASH_CBLAS_INCLUDE_DIR cblas.h
  PATH_SUFFIXES i386-linux-gnu REQUIRED)

add_library(corvash_linalg INTERFACE)
add_library(corvash::linalg ALIAS corvash_linalg)
# SYSTEM: headers of Linux packages, not held to the project's warnings.
target_include_directories(corvash_linalg SYSTEM INTERFACE
  ${CORVASH_GSL_INCLUDE_DIR} ${CORVASH_CBLAS_INCLUDE_DIR})
target_link_libraries(corvash_linalg INTERFACE
  corvash_import_gsl corvash_import_cblas corvash_import_lapack)

# Called after the library is defined (corvash_library).
function(corvash_add_dll)
  add_library(corvash_dll SHARED ${PROJECT_SOURCE_DIR}/corvash.cpp
    ${_corvash_def_dir}/corvash.def)
  target_link_libraries(corvash_dll PRIVATE corvash_library
    corvash_import_libmx corvash_import_libmex corvash_flags)
  # libstdc++ inside; libgcc shared (libgcc_s_dw2-1.dll beside the DLL): a
  # DLL with its own static libgcc registers its unwind tables with the
  # copy already loaded, if any, and aborts at its first throw.
  # --no-undefined: a function missing from a .def fails the link.
  target_link_options(corvash_dll PRIVATE
    -static-libstdc++ -shared-libgcc -Wl,--no-undefined)
  set_target_properties(corvash_dll PROPERTIES
    OUTPUT_NAME corvash
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    LINK_DEPENDS ${_corvash_def_dir}/corvash.def)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_dw2-1.dll
    OUTPUT_VARIABLE libgcc_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_custom_command(TARGET corvash_dll POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${libgcc_dll}
            ${PROJECT_BINARY_DIR}/libgcc_s_dw2-1.dll)
  add_test(NAME dll_linkage
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_dll_linkage.sh
            ${CMAKE_OBJDUMP} $<TARGET_FILE:corvash_dll> ${_corvash_def_dir})
endfunction()
