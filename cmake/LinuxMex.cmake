# The command as a Linux MEX module on the plain host interface
# (host/mex.h): built on corvash_library, with no host linked, so that the
# host binds the mx*/mex* functions when it loads the module.
#   32-bit build (cmake/linux-i686.cmake)   corvash.mexglx, the deliverable
#   64-bit build                            corvash.mexa64, the same recipe
# Included from the top-level CMakeLists.txt on Linux without sanitizers.
#
# Registers
#   linuxmex_exports   exports only mexFunction/mexVersion, version node MEX
#   linuxmex_linkage   with static numerical libraries (BLA_STATIC): binds
#                      only mx*/mex* and glibc, needs only libc, libm and
#                      the dynamic loader
#   linuxmex_loader    the stand-in loader runs the table of calls
#                      (tests/loader/loader_test.sh); against the loader and
#                      module of CORVASH_REFERENCE_BUILD (a 64-bit build
#                      folder) when given, to 1e-12 relative or the
#                      reference's measured spread

set(CORVASH_REFERENCE_BUILD "" CACHE PATH
  "Build folder whose corvash.mexa64 the loader test compares against")

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_corvash_mex_suffix .mexglx)
else()
  set(_corvash_mex_suffix .mexa64)
endif()

add_library(corvash_linux_mex MODULE
  ${PROJECT_SOURCE_DIR}/corvash.cpp
  ${PROJECT_SOURCE_DIR}/host/octave/MexVersion.cpp)
if(BLA_STATIC)
  # The static reference LAPACK calls into the Fortran runtime, whose i386
  # archive is not position-independent.
  target_sources(corvash_linux_mex PRIVATE
    ${PROJECT_SOURCE_DIR}/host/linux/FortranRuntime.cpp)
endif()
target_link_libraries(corvash_linux_mex PRIVATE corvash_library corvash_flags)
# -z text: no text relocations (a module with them cannot share its code
# pages and is refused where SELinux forbids them). --as-needed: the
# Fortran runtime on FindLAPACK's link line is not needed once
# FortranRuntime.cpp provides what LAPACK calls.
set(CORVASH_MEX_MAP ${PROJECT_SOURCE_DIR}/cmake/mex.map)
target_link_options(corvash_linux_mex PRIVATE
  -static-libstdc++ -static-libgcc
  -Wl,--version-script=${CORVASH_MEX_MAP}
  -Wl,-z,text -Wl,--as-needed)
set_target_properties(corvash_linux_mex PROPERTIES
  OUTPUT_NAME corvash
  PREFIX ""
  SUFFIX ${_corvash_mex_suffix}
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
  LINK_DEPENDS ${CORVASH_MEX_MAP})

# The stand-in loader: the host in the executable, its functions exported
# (-rdynamic) for the module that it loads with dlopen.
add_executable(corvash_mex_loader ${CORVASH_LOADER_SOURCES}
  ${PROJECT_SOURCE_DIR}/tests/loader/MexModuleDl.cpp)
target_link_libraries(corvash_mex_loader PRIVATE corvash_standin corvash_flags
  ${CMAKE_DL_LIBS})
set_target_properties(corvash_mex_loader PROPERTIES ENABLE_EXPORTS ON)

add_test(NAME linuxmex_exports
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_mex_exports.sh
          $<TARGET_FILE:corvash_linux_mex>)
if(BLA_STATIC)
  add_test(NAME linuxmex_linkage
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check_mex_linkage.sh
            $<TARGET_FILE:corvash_linux_mex>)
endif()
# Wherever the host's arrays' data lie, and in the 32-bit build whatever
# x87 precision the host calls with, the results are the same bits. (The
# stack stays aligned: the i386 Linux ABI wants 16 bytes at every call.)
set(_corvash_loader_args --condition "--data-offset 8")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  list(APPEND _corvash_loader_args
    --condition "--x87 53" --condition "--x87 64")
endif()
list(APPEND _corvash_loader_args
  $<TARGET_FILE:corvash_mex_loader> $<TARGET_FILE:corvash_linux_mex>)
if(CORVASH_REFERENCE_BUILD)
  list(APPEND _corvash_loader_args
    ${CORVASH_REFERENCE_BUILD}/corvash_mex_loader
    ${CORVASH_REFERENCE_BUILD}/corvash.mexa64)
endif()
add_test(NAME linuxmex_loader
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/loader/loader_test.sh
          ${_corvash_loader_args})
