#!/usr/bin/env bash
# Sets up this machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, fuzz targets included) and runs every test,
# fuzz targets for a few seconds each, in parallel.
#   BUILD_DIR   build folder (default build/ci)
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
    -DKESTRANE_SANITIZE=ON -DKESTRANE_FUZZ=ON
# An incremental build with Ninja can miss new Q_OBJECT headers that a subfolder
# adds to a target; dropping the autogen stamps makes every target rescan (cheap:
# moc still only reruns for headers that changed).
[ -d "$build" ] && find "$build" -path '*_autogen/timestamp' -delete
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# shellcheck disable=SC2086
ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error ${CTEST_ARGS:-}
