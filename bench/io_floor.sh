#!/usr/bin/env bash
# The runner against its I/O floor, whole process, CSV file to CSV file:
#   bench/io_floor.sh [BUILD_DIR [ROWS [EXTRA]]]     (default: build, 1000000, 0)
# Generates ROWS subjects (tarvik_bench_csv), with EXTRA more columns that
# tarvik passes through (a wide file), then times, best of RUNS runs
# each (default 5), in the same run of this script:
#   the byte-copy floor: cat INPUT > /dev/null, then cat OUTPUT > a copy;
#   tarvik INPUT OUTPUT with the default threads, and with --threads 1.
# Prints the times, rows per second, peak resident memory and each run's
# ratio to the floor. Set PIN (e.g. PIN="taskset -c 0-7") to pin every
# command to some cores. The files live in a temporary folder (TMPDIR),
# removed at the end. A benchmark, not a test: it checks nothing.
set -euo pipefail
build=${1:-build}
rows=${2:-1000000}
extra=${3:-0}
runs=${RUNS:-5}
pin=${PIN:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$build/tarvik_bench_csv" "$rows" "$dir/in.csv" "$extra"
$pin "$build/tarvik" "$dir/in.csv" "$dir/out.csv" --quiet

# best <file> <command...>: the fastest of $runs runs, as "seconds peak_kb";
# the file the command writes is removed before each run, so that every run
# writes a new file (replacing a large file costs the file system more).
best() {
  local written=$1 fastest="" peak=0; shift
  for ((i = 0; i < runs; i++)); do
    rm -f "$written"
    sync
    local t0=$EPOCHREALTIME
    /usr/bin/time -o "$dir/rss" -f %M "$@"
    local t1=$EPOCHREALTIME
    local t; t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    local kb; kb=$(tail -n 1 "$dir/rss")
    if [ -z "$fastest" ] || awk -v a="$t" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then fastest=$t; peak=$kb; fi
  done
  echo "$fastest $peak"
}

copy_both() { cat "$dir/in.csv" >/dev/null && cat "$dir/out.csv" >"$dir/copy.csv"; }
export -f copy_both
export dir

read -r copy copy_kb < <(best "$dir/copy.csv" $pin bash -c copy_both)
read -r many many_kb < <(best "$dir/run.csv" $pin "$build/tarvik" "$dir/in.csv" "$dir/run.csv" --quiet)
read -r one one_kb < <(best "$dir/run.csv" $pin "$build/tarvik" "$dir/in.csv" "$dir/run.csv" --quiet --threads 1)
cmp -s "$dir/run.csv" "$dir/out.csv" || echo "io_floor: the outputs of the runs differ" >&2

in_mb=$(( $(stat -c %s "$dir/in.csv") / 1000000 ))
out_mb=$(( $(stat -c %s "$dir/out.csv") / 1000000 ))
echo "rows: $rows; columns: $((7 + extra)); input $in_mb MB, output $out_mb MB; best of $runs runs; threads by default: $(nproc)${pin:+; $pin}"
awk -v rows="$rows" -v copy="$copy" -v many="$many" -v many_kb="$many_kb" -v one="$one" -v one_kb="$one_kb" 'BEGIN {
  printf "%-26s %8s %14s %10s %14s\n", "", "seconds", "rows/s", "x copy", "peak RSS KB"
  printf "%-26s %8.3f %14s %10s %14s\n", "byte copy (cat, cat)", copy, "", "1", ""
  printf "%-26s %8.3f %14.0f %10.2f %14d\n", "tarvik, default threads", many, rows / many, many / copy, many_kb
  printf "%-26s %8.3f %14.0f %10.2f %14d\n", "tarvik --threads 1", one, rows / one, one / copy, one_kb
}'
