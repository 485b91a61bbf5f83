#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test
# through CTest; then builds the same suite with the address and
# undefined-behaviour sanitizers in build-sanitize/ and runs it again.
# Compiler warnings are errors in both builds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
jobs="$(build_jobs)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESKA_BUILD_TESTS=ON -DVESKA_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVESKA_BUILD_TESTS=ON -DVESKA_WERROR=ON \
  -DVESKA_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
# A finding ends the program with a report; the test that ran it fails.
ASAN_OPTIONS=abort_on_error=0:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
