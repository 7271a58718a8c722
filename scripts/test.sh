#!/usr/bin/env bash
# Usage: scripts/test.sh [BUILD...]
# The test command: installs what is missing, then builds and tests
#   build/       the normal build with the Octave modules and their tests
#   build-asan/  AddressSanitizer + UBSan, C++ tests only
#   build-i686/  corvash.mexglx (cmake/linux-i686.cmake): the 32-bit C++
#                suite, the module's exports and linkage, and the stand-in
#                loader against build/'s 64-bit module
#   build-win32/ corvash.dll (cmake/windows-i686.cmake): its exports and
#                imports, and its run under wine against build/'s 64-bit
#                module, with the numerical DLLs of scripts/win32_deps.sh
#                (built once into build-deps/win32)
# (the last two skipped with one line when their packages cannot be
# installed, the run under wine when wine cannot be)
# and ends with one line "N passed, N failed" over all runs. Exits non-zero
# on any failure (a failed configure or build counts as one failure).
# BUILD names the builds to make, of those above (all by default); the
# 32-bit ones compare with a build/ made before. $CORVASH_JOBS parallel
# jobs (default: the processors).
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
start=$(date +%s)

bash scripts/setup.sh || { echo "0 passed, 1 failed"; exit 1; }
deliverables=1
if ! bash scripts/setup.sh deliverables; then
  deliverables=0
fi

builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=(build build-asan build-i686 build-win32)
for b in "${builds[@]}"; do
  case "$b" in
    build | build-asan | build-i686 | build-win32) ;;
    *) echo "usage: test.sh [build] [build-asan] [build-i686] [build-win32]" >&2; exit 2 ;;
  esac
done
wanted() { case " ${builds[*]} " in *" $1 "*) return 0 ;; esac; return 1; }

jobs=${CORVASH_JOBS:-$(nproc 2>/dev/null || echo 4)}
export OPENBLAS_NUM_THREADS=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
asan_options=halt_on_error=1:abort_on_error=0:print_stacktrace=1:strict_string_checks=1:check_initialization_order=1:detect_stack_use_after_return=1

# LeakSanitizer needs ptrace-like access to the process; where the container
# forbids it LSan dies with a fatal error instead of checking. Probe once
# and switch leak detection off only there.
lsan_probe() {
  local dir out
  dir=$(mktemp -d)
  printf '#include <cstdlib>\nint main(){ void* volatile p = std::malloc(8); std::free(p); return 0; }\n' \
    > "$dir/probe.cpp"
  if ! g++ -fsanitize=address "$dir/probe.cpp" -o "$dir/probe" 2>/dev/null; then
    rm -rf "$dir"
    return 1
  fi
  out=$(ASAN_OPTIONS=detect_leaks=1 "$dir/probe" 2>&1)
  local rc=$?
  rm -rf "$dir"
  [ $rc -eq 0 ] && ! grep -q "LeakSanitizer has encountered a fatal error" <<< "$out"
}
if lsan_probe; then
  asan_options="$asan_options:detect_leaks=1"
else
  echo "test: LeakSanitizer cannot run here, leak detection is off"
  asan_options="$asan_options:detect_leaks=0"
fi
export ASAN_OPTIONS=$asan_options

total_passed=0
total_failed=0
ctest_extra=()

# Keep building what does not depend on a failed target, so that one broken
# test file does not keep the others from running (make's -k).
keep_going=()
case "${CMAKE_GENERATOR:-Unix Makefiles}" in
  "Unix Makefiles") keep_going=(-- -k) ;;
  Ninja*) keep_going=(-- -k 0) ;;
esac

# run_build DIR CMAKE-OPTIONS...: configure, build, ctest; adds the counts.
run_build() {
  local dir=$1
  shift
  local log="$dir/ctest.log"
  echo "=== $dir: configure and build"
  if ! cmake -S "$root" -B "$dir" "$@"; then
    echo "test: configuring $dir FAILED"
    total_failed=$((total_failed + 1))
    return
  fi
  if ! cmake --build "$dir" -j"$jobs" "${keep_going[@]}"; then
    echo "test: building $dir FAILED (running the tests that were built)"
    total_failed=$((total_failed + 1))
  fi
  echo "=== $dir: ctest"
  (cd "$dir" && ctest -j"$jobs" --output-on-failure --timeout 900 \
     "${ctest_extra[@]}") 2>&1 | tee "$log"
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local failed total
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<< "$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<< "$line")
    total_passed=$((total_passed + total - failed))
    total_failed=$((total_failed + failed))
  elif grep -q "No tests were found" "$log"; then
    echo "test: $dir has no tests"
  else
    echo "test: no ctest summary for $dir"
    total_failed=$((total_failed + 1))
  fi
}

# Warnings are errors here: the tree builds without any.
wanted build && run_build build -DCORVASH_OCTAVE=ON -DCORVASH_WERROR=ON
wanted build-asan && run_build build-asan -DCORVASH_SANITIZE=ON \
  -DCORVASH_OCTAVE=OFF -DCORVASH_BENCH=OFF -DCORVASH_WERROR=ON

if [ $deliverables -eq 1 ]; then
  if wanted build-i686; then
    # This case pins the last bits of x86_64 results. Debian's i386 GSL is
    # compiled for the x87 unit (the i386 baseline has no SSE2), and one of
    # its rows differs there by 2 to 8 units in the last place.
    ctest_extra=(-E '^laplace_tilted_test\.LaplaceTiltedMoments\.RegionBelowFiveKeepsItsValues$')
    echo "test: build-i686 leaves out ${ctest_extra[1]} (bits of x86_64)"
    run_build build-i686 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i686.cmake" \
      -DCMAKE_PREFIX_PATH="${CORVASH_I386_TREE:-$root/build-deps/i386}/usr" -DCORVASH_BLAS=reference \
      -DBLA_STATIC=ON -DCORVASH_OCTAVE=OFF -DCORVASH_BENCH=OFF \
      -DCORVASH_WERROR=ON -DCORVASH_REFERENCE_BUILD="$root/build"
    ctest_extra=()
  fi
  if wanted build-win32; then
    # The run under wine: the numerical DLLs (once), then the test.
    win32_deps=
    if ! command -v wine >/dev/null 2>&1; then
      echo "test: corvash.dll is not run under wine: wine could not be installed (scripts/setup.sh deliverables)"
    elif CORVASH_JOBS=$jobs bash scripts/win32_deps.sh; then
      win32_deps=${CORVASH_WIN32_TREE:-$root/build-deps/win32}
    else
      echo "test: building the numerical DLLs for wine FAILED (scripts/win32_deps.sh)"
      total_failed=$((total_failed + 1))
    fi
    run_build build-win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-i686.cmake" \
      -DCMAKE_PREFIX_PATH="${CORVASH_I386_TREE:-$root/build-deps/i386}/usr" \
      -DCORVASH_WERROR=ON -DCORVASH_WIN32_DEPS="$win32_deps" \
      -DCORVASH_REFERENCE_BUILD="$root/build"
  fi
else
  echo "test: corvash.mexglx and corvash.dll skipped: their packages are missing (run scripts/setup.sh deliverables as root)"
fi

echo "test: took $(( $(date +%s) - start )) s"
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ] && [ "$total_passed" -gt 0 ]
