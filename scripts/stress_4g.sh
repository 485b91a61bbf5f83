#!/usr/bin/env bash
# Stress run over a buffer larger than 4 GiB (not part of the tests or CI).
#
# Builds veska (Release), writes a buffer of STRESS_BYTES bytes (default
# 4400000000, above 4 GiB) with numbered messages of varied sizes, some of
# them spam-like (scripts/stress_4g.py), trains a small database from
# examples/good.zer and examples/bad.zer, and filters the buffer with
# `veska -t -u -e`.  Then it checks that the buffer holds every message
# exactly once, ordered by EMP, BET and EDA and among equal keys in the
# original order, and reports wall and CPU time and peak memory (GNU time).
# Unless STRESS_COMPARE=0 the same run without -e goes first, on a copy,
# for comparison (its result must keep the original order).
#
#   bash scripts/stress_4g.sh
#
# Environment: STRESS_DIR   directory for the scratch folder (default: the
#                           repository's build/ folder; it should be on a
#                           disk, not in memory)
#              STRESS_BYTES size of the buffer
#              STRESS_MIX=small  mostly messages below 3 KB (many more
#                           messages for the same size; default: varied)
#              STRESS_COMPARE=0  skip the run without -e
#              STRESS_KEEP=1     keep the scratch folder
# It needs about three times STRESS_BYTES of free space and says so before
# it starts.  Exit code 0 when every check passed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BUILD_PACKAGES+=(time python3)
install_missing_packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(build_jobs)" --target veska >/dev/null
VESKA="$REPO_ROOT/build/src/veska"
GEN="$REPO_ROOT/scripts/stress_4g.py"

BYTES="${STRESS_BYTES:-4400000000}"
BASE="${STRESS_DIR:-$REPO_ROOT/build}"
mkdir -p "$BASE"
WORK="$(mktemp -d "$BASE/veska-stress.XXXXXX")"
if [ "${STRESS_KEEP:-0}" = 1 ]; then
  trap 'echo "scratch folder kept: $WORK"' EXIT
else
  trap 'rm -rf "$WORK"' EXIT
fi

# The input, the result buffer and the sorted buffer (or the copy for the
# comparison run) exist at the same time, plus database and logs.
need=$((3 * BYTES + 512 * 1024 * 1024))
avail=$(df -B1 --output=avail "$WORK" | tail -n 1 | tr -d ' ')
echo "scratch folder: $WORK"
echo "free space: $((avail / 1024 / 1024)) MB, needed: $((need / 1024 / 1024)) MB"
if [ "$avail" -lt "$need" ]; then
  echo "not enough free space; set STRESS_DIR to a folder on a larger disk" >&2
  exit 1
fi

cd "$WORK"
export TMP="$WORK"  # temporary buffers beside the buffer: replaced by rename

echo "== generating $BYTES bytes"
start=$(date +%s)
summary=$(python3 "$GEN" gen big.zer "$BYTES" ${STRESS_MIX:+"$STRESS_MIX"})
echo "$summary ($(($(date +%s) - start)) s)"
COUNT=$(sed -n 's/.*messages=\([0-9]*\).*/\1/p' <<<"$summary")

echo "== training the database"
cp "$REPO_ROOT/examples/good.zer" g.zer
cp "$REPO_ROOT/examples/bad.zer" b.zer
for mode in g b; do
  if ! "$VESKA" -dspam.db -ostress.log "-$mode" "$mode.zer" >train.txt 2>&1; then
    tail -n 5 train.txt >&2
    exit 1
  fi
done

# Filters one buffer under GNU time; prints exit code, wall time and peak
# memory, then checks the result.
filter() {
  local name="$1" order="$2"
  shift 2
  local rc=0
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  /usr/bin/time -v -o "time_$name.txt" "$VESKA" -dspam.db -ostress.log "$@" "$name" \
    >"out_$name.txt" 2>"err_$name.txt" || rc=$?
  local wall user sys rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): *//p' "time_$name.txt")
  user=$(sed -n 's/.*User time (seconds): *//p' "time_$name.txt")
  sys=$(sed -n 's/.*System time (seconds): *//p' "time_$name.txt")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "time_$name.txt")
  echo "veska $* $name: exit $rc, wall $wall, cpu ${user}s user + ${sys}s system," \
    "peak memory $((rss / 1024)) MB ($rss KB)"
  grep -h "Zeit Gesamt" "out_$name.txt" || true
  if [ "$rc" -ne 0 ]; then
    tail -n 5 "err_$name.txt" >&2
    return 1
  fi
  python3 "$GEN" check "$name" "$COUNT" "$order"
}

ok=0
if [ "${STRESS_COMPARE:-1}" != 0 ]; then
  echo "== without -e (for comparison)"
  cp big.zer plain.zer
  filter plain.zer original -t -u || ok=1
  rm -f plain.zer
fi
echo "== with -e"
filter big.zer sorted -t -u -e || ok=1
exit "$ok"
