# Toolchain for corvash.mexglx: 32-bit Linux (i686) from an x86_64 Debian
# host with g++-multilib.
#
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake \
#     -DCMAKE_PREFIX_PATH=<i386 tree>/usr -DCORVASH_BLAS=reference \
#     -DBLA_STATIC=ON -DCORVASH_OCTAVE=OFF -DCORVASH_BENCH=OFF
#
# The i386 tree is what `scripts/setup.sh deliverables` unpacks (GSL,
# reference BLAS/LAPACK, GoogleTest as static archives).
#
# SSE2 arithmetic: with the x87 unit (the default for i686) intermediate
# results keep 80 bits, so 1 + 1e16 - 1e16 keeps the 1, and the library's
# compensated sums and the tests' exact comparisons fail. The module needs
# a processor with SSE2 (every x86 since 2003).
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Debian's multiarch folders of the i386 packages (lib/i386-linux-gnu,
# include/i386-linux-gnu) under every prefix.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
