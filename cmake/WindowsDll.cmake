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
#   corvash::linalg     GSL, CBLAS and LAPACK headers and import libraries
#   corvash_dll         build/corvash.dll, exporting only mexFunction
#   corvash_mex_loader  wine-host/: the stand-in loader for Windows, with
#                       the host's libmx.dll and libmex.dll
# and registers
#   dll_linkage         the DLL's exports and imports (check_dll_linkage.sh)
#   dll_wine            the DLL under wine against the 64-bit module
#                       (tests/loader/loader_test.sh; with CORVASH_WIN32_DEPS)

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

# The run under wine (tests/loader/loader_test.sh), as a 32-bit Windows host
# would run the DLL. In wine-host/: the stand-in loader for Windows, the
# host in libmx.dll (host/StandInHost.cpp, every function exported) and
# libmex.dll (forwarders to libmx.dll: one host, one state), and the
# numerical DLLs of CORVASH_WIN32_DEPS (scripts/win32_deps.sh). The module
# and the libgcc DLL it ships stay in the build folder, as in an
# installation. Registered when CORVASH_WIN32_DEPS is given, against the
# loader and module of CORVASH_REFERENCE_BUILD (a 64-bit build folder).
set(CORVASH_WIN32_DEPS "" CACHE PATH
  "Folder of the numerical DLLs (scripts/win32_deps.sh) for the run under wine")
set(CORVASH_REFERENCE_BUILD "" CACHE PATH
  "Build folder whose corvash.mexa64 the run under wine is compared against")
set(_corvash_wine_host ${PROJECT_BINARY_DIR}/wine-host)

function(corvash_add_wine_host)
  add_library(corvash_host_mx SHARED ${PROJECT_SOURCE_DIR}/host/StandInHost.cpp)
  target_include_directories(corvash_host_mx PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(corvash_host_mx PRIVATE corvash_flags)
  target_link_options(corvash_host_mx PRIVATE -static-libstdc++
    -Wl,--export-all-symbols)
  set_target_properties(corvash_host_mx PROPERTIES OUTPUT_NAME mx
    RUNTIME_OUTPUT_DIRECTORY ${_corvash_wine_host})

  # libmex.dll: each function of host/windows/libmex.def forwarded to
  # libmx.dll.
  file(STRINGS ${_corvash_def_dir}/libmex.def mex_lines)
  set(forward "LIBRARY libmex.dll\nEXPORTS\n")
  set(in_exports FALSE)
  foreach(line IN LISTS mex_lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "EXPORTS")
      set(in_exports TRUE)
    elseif(in_exports AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      string(APPEND forward "  ${line} = libmx.${line}\n")
    endif()
  endforeach()
  set(forward_def ${PROJECT_BINARY_DIR}/libmex-forward.def)
  file(CONFIGURE OUTPUT ${forward_def} CONTENT "${forward}")
  set(empty ${PROJECT_BINARY_DIR}/libmex-forward.c)
  file(CONFIGURE OUTPUT ${empty}
    CONTENT "/* libmex.dll has no code of its own. */\n")
  add_library(corvash_host_mex SHARED ${empty} ${forward_def})
  set_target_properties(corvash_host_mex PROPERTIES OUTPUT_NAME mex
    RUNTIME_OUTPUT_DIRECTORY ${_corvash_wine_host})

  add_executable(corvash_mex_loader ${CORVASH_LOADER_SOURCES}
    ${PROJECT_SOURCE_DIR}/tests/loader/MexModuleWin32.cpp)
  target_link_libraries(corvash_mex_loader PRIVATE corvash_host_mx
    corvash_flags)
  target_link_options(corvash_mex_loader PRIVATE -static-libstdc++)
  set_target_properties(corvash_mex_loader PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${_corvash_wine_host})
  add_dependencies(corvash_mex_loader corvash_host_mex)

  if(NOT CORVASH_WIN32_DEPS)
    return()
  endif()
  find_program(CORVASH_WINE wine REQUIRED)
  if(NOT CORVASH_REFERENCE_BUILD)
    message(FATAL_ERROR
      "corvash: the run under wine needs CORVASH_REFERENCE_BUILD")
  endif()
  file(GLOB dlls ${CORVASH_WIN32_DEPS}/*.dll)
  if(NOT dlls)
    message(FATAL_ERROR "corvash: no DLLs in ${CORVASH_WIN32_DEPS}")
  endif()
  add_custom_target(corvash_wine_dlls ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dlls} ${_corvash_wine_host}
    COMMENT "Numerical DLLs into wine-host/")
  # Whatever x87 precision and stack alignment a Windows host calls with,
  # and wherever its arrays' data lie, the results are the same bits.
  add_test(NAME dll_wine
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/loader/loader_test.sh
            --wine ${CORVASH_WINE} ${PROJECT_BINARY_DIR}/wineprefix
            --condition "--x87 53" --condition "--x87 64"
            --condition "--stack-offset 4" --condition "--stack-offset 8"
            --condition "--stack-offset 12" --condition "--data-offset 8"
            $<TARGET_FILE:corvash_mex_loader> $<TARGET_FILE:corvash_dll>
            ${CORVASH_REFERENCE_BUILD}/corvash_mex_loader
            ${CORVASH_REFERENCE_BUILD}/corvash.mexa64)
endfunction()
