#!/usr/bin/env bash
# Every speed goal of the project in one run, side by side on this machine:
#   launch to first frame, idle CPU with the panel shown and resident memory (against a bare Qt
#   Quick window), media change to the first control change, the fuzzy match of a cloud miss on a
#   50,000-row mirror (alone and through the song change), the main thread while a sync mirrors
#   rows, and a full sync of 50,000 rows.
# Each program prints its own table; the lines with the goals are repeated at the end.
#
#   bench/speed-goals.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: speed-goals.sh BUILD_DIR}
bench="$build/bench"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run() {
  echo "== $*"
  "$@" 2>&1 | tee -a "$log"
  echo
}

run "$bench/kadenzo_state_bench" --benchmark_filter=BM_MediaChangeToCloudKeyOnMidi
run "$bench/kadenzo_storage_bench" --benchmark_filter='BM_FuzzyScan|BM_PlainRead'
run "$bench/kadenzo_state_bench" --benchmark_filter=BM_SongChange
run "$bench/kadenzo_cloud_bench"
run "$bench/kadenzo_library_bench"
run "$bench/kadenzo_shell_launch_bench"

echo "== the goals, side by side"
grep -E 'BM_MediaChangeToCloudKeyOnMidi|goal|full sync of|exact hit|titles|right after' "$log" | grep -v '^==' || true
