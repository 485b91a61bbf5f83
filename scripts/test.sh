#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test
# through CTest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages groff-base  # groff checks the manual pages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVESKA_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$(build_jobs)"
ctest --test-dir build --output-on-failure -j"$(build_jobs)"
