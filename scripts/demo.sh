#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) in build/ and shows
# it at work.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(build_jobs)" --target veska

VESKA="$REPO_ROOT/build/src/veska"

echo "== veska ohne Argumente: der Hilfetext"
# Without arguments the program prints its usage text and ends with 1.
set +e
"$VESKA"
rc=$?
set -e
if [ "$rc" -ne 1 ]; then
  echo "unerwarteter Rueckgabewert: $rc" >&2
  exit 1
fi
echo "== Rueckgabewert: $rc (Hilfetext), Protokoll in build/src/veska.log"
