# Octave host: the library built against Octave's MEX interface, the MEX
# modules on it, and the tests that load them into octave-cli.
#
# Included from the top-level CMakeLists.txt when CORVASH_OCTAVE is ON.
# Provides
#   corvash_core_octave           the core library with CORVASH_HOST_OCTAVE
#   corvash_add_mex(name src...)  a MEX module ${PROJECT_BINARY_DIR}/<name>.mex
# and registers
#   mex_exports                   only mexFunction/mexVersion are exported
#   octave_<stem>                 tests/octave/<stem>_test.m, for each stem
#                                 listed below

find_program(CORVASH_MKOCTFILE NAMES mkoctfile)
find_program(CORVASH_OCTAVE_CLI NAMES octave-cli)

if(NOT CORVASH_MKOCTFILE)
  message(STATUS "corvash: mkoctfile not found, the Octave modules are not "
                 "built (install liboctave-dev, or -DCORVASH_OCTAVE=OFF)")
  return()
endif()
if(CORVASH_SANITIZE)
  # A sanitized module cannot be loaded into an unsanitized octave-cli.
  message(STATUS "corvash: CORVASH_SANITIZE is ON, the Octave modules are "
                 "not built")
  return()
endif()

function(_corvash_mkoctfile_var var out)
  execute_process(COMMAND ${CORVASH_MKOCTFILE} -p ${var}
    OUTPUT_VARIABLE value ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "corvash: `mkoctfile -p ${var}` failed (${rc})")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

_corvash_mkoctfile_var(INCFLAGS CORVASH_OCTAVE_INCFLAGS)
_corvash_mkoctfile_var(OCTLIBDIR CORVASH_OCTAVE_LIBDIR)

# "-I/a -I/b" -> include directories /a;/b
separate_arguments(_corvash_incflags UNIX_COMMAND "${CORVASH_OCTAVE_INCFLAGS}")
set(CORVASH_OCTAVE_INCLUDE_DIRS "")
foreach(flag ${_corvash_incflags})
  if(flag MATCHES "^-I(.+)$")
    get_filename_component(dir "${CMAKE_MATCH_1}" REALPATH)
    list(APPEND CORVASH_OCTAVE_INCLUDE_DIRS "${dir}")
  endif()
endforeach()
list(REMOVE_DUPLICATES CORVASH_OCTAVE_INCLUDE_DIRS)

find_library(CORVASH_OCTINTERP_LIBRARY octinterp
  PATHS ${CORVASH_OCTAVE_LIBDIR} NO_DEFAULT_PATH)
find_library(CORVASH_OCTAVE_LIBRARY octave
  PATHS ${CORVASH_OCTAVE_LIBDIR} NO_DEFAULT_PATH)
if(NOT CORVASH_OCTINTERP_LIBRARY OR NOT CORVASH_OCTAVE_LIBRARY)
  message(STATUS "corvash: liboctinterp/liboctave not found in "
                 "'${CORVASH_OCTAVE_LIBDIR}', the Octave modules are not built")
  return()
endif()
message(STATUS "corvash: Octave modules with ${CORVASH_MKOCTFILE} "
               "(libraries in ${CORVASH_OCTAVE_LIBDIR})")

# The library on Octave's MEX interface (support/MexIface.h picks <mex.h>).
corvash_add_core(corvash_core_octave)
target_compile_definitions(corvash_core_octave PUBLIC CORVASH_HOST_OCTAVE)
# SYSTEM: Octave's headers are not held to the project's warning flags.
target_include_directories(corvash_core_octave SYSTEM PUBLIC
  ${CORVASH_OCTAVE_INCLUDE_DIRS})
target_link_libraries(corvash_core_octave PUBLIC
  ${CORVASH_OCTINTERP_LIBRARY} ${CORVASH_OCTAVE_LIBRARY})

set(CORVASH_MEX_MAP ${PROJECT_SOURCE_DIR}/cmake/mex.map)
set(CORVASH_MEX_VERSION_SOURCE ${PROJECT_SOURCE_DIR}/host/octave/MexVersion.cpp)

# corvash_add_mex(name sources...)
# Builds the MEX module ${PROJECT_BINARY_DIR}/<name>.mex from the sources
# plus mexVersion, on corvash_core_octave. The module carries libstdc++ and
# libgcc inside itself and exports only mexFunction and mexVersion, under
# the version node MEX (cmake/mex.map); every other symbol is local.
function(corvash_add_mex name)
  if(NOT ARGN)
    message(FATAL_ERROR "corvash_add_mex(${name}): no sources")
  endif()
  add_library(${name} MODULE ${ARGN} ${CORVASH_MEX_VERSION_SOURCE})
  target_link_libraries(${name} PRIVATE corvash_core_octave corvash_flags)
  target_link_options(${name} PRIVATE
    -static-libstdc++ -static-libgcc
    -Wl,--version-script=${CORVASH_MEX_MAP}
    -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    LINK_DEPENDS ${CORVASH_MEX_MAP})
  set_property(GLOBAL APPEND PROPERTY CORVASH_MEX_MODULES ${name})
endfunction()

# The command.
corvash_add_mex(corvash ${PROJECT_SOURCE_DIR}/corvash.cpp)
# The help text beside the module, for "help corvash".
configure_file(${PROJECT_SOURCE_DIR}/host/octave/corvash.m
  ${PROJECT_BINARY_DIR}/corvash.m COPYONLY)

# The smoke module: proves the pipeline (loading, errors, in-place writes,
# host memory at load and call time, clear and reload) before the command.
corvash_add_mex(smoke_mex ${PROJECT_SOURCE_DIR}/tests/octave/smoke_mex.cpp)
# The workspace debugging bridge's operations, for debugbridge_test.m.
corvash_add_mex(debugbridge_mex
  ${PROJECT_SOURCE_DIR}/tests/octave/debugbridge_mex.cpp)

# corvash_add_octave_test(stem)
# Runs tests/octave/<stem>_test.m in octave-cli as the test octave_<stem>,
# from the build directory, with the build directory in CORVASH_BUILD_DIR.
function(corvash_add_octave_test stem)
  set(script ${PROJECT_SOURCE_DIR}/tests/octave/${stem}_test.m)
  add_test(NAME octave_${stem}
    COMMAND ${CORVASH_OCTAVE_CLI} --no-history -q --norc ${script}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set_tests_properties(octave_${stem} PROPERTIES
    ENVIRONMENT "OPENBLAS_NUM_THREADS=1;CORVASH_BUILD_DIR=${PROJECT_BINARY_DIR}"
    TIMEOUT 300)
endfunction()

if(CORVASH_OCTAVE_CLI)
  corvash_add_octave_test(corvash)
  corvash_add_octave_test(debugbridge)
  corvash_add_octave_test(exact_posterior)
  corvash_add_octave_test(main_example)
  corvash_add_octave_test(smoke)
else()
  message(STATUS "corvash: octave-cli not found, the Octave tests are not run")
endif()

# Export check over all modules, registered once every corvash_add_mex call
# of the top directory has been seen.
function(_corvash_add_mex_exports_test)
  get_property(modules GLOBAL PROPERTY CORVASH_MEX_MODULES)
  set(files "")
  foreach(m ${modules})
    list(APPEND files $<TARGET_FILE:${m}>)
  endforeach()
  add_test(NAME mex_exports
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_mex_exports.sh ${files})
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}
  CALL _corvash_add_mex_exports_test)
