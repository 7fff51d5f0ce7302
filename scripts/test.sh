#!/usr/bin/env bash
# Sets up this machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, fuzz targets included), builds the product
# and its tests once more with GCC, and runs every test, fuzz targets for a few
# seconds each, in parallel. A compiler warning in either build fails the run,
# and so does a test that writes into the home the tests were started with.
#   BUILD_DIR   build folder (default build/ci)
#   GCC_BUILD_DIR  build folder of the GCC build (default build/ci-gcc)
#   CTEST_ARGS  extra arguments for ctest, e.g. "-R tst_ipc"
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${BUILD_DIR:-build/ci}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DKESTRANE_SANITIZE=ON -DKESTRANE_FUZZ=ON -DKESTRANE_WERROR=ON
# An incremental build with Ninja can miss new Q_OBJECT headers that a subfolder
# adds to a target; dropping the autogen stamps makes every target rescan (cheap:
# moc still only reruns for headers that changed).
[ -d "$build" ] && find "$build" -path '*_autogen/timestamp' -delete
cmake --build "$build" -j "$jobs"

# GCC warns about things clang does not: the plain development build (GCC, no
# build type) must stay free of warnings too. Built only, never run.
gcc_build=${GCC_BUILD_DIR:-build/ci-gcc}
cmake -S . -B "$gcc_build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DKESTRANE_WERROR=ON -DKESTRANE_BENCH=OFF
[ -d "$gcc_build" ] && find "$gcc_build" -path '*_autogen/timestamp' -delete
cmake --build "$gcc_build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# shellcheck disable=SC2086
scripts/ctest-fresh-home.sh "$build" -j "$jobs" --output-on-failure --no-tests=error ${CTEST_ARGS:-}
