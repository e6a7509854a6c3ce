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
#
# BASELINE=OTHER (another build folder, or a tarvik executable beside its
# module) times that runner too, on the same file in the same run: each of
# its runs alternates with the same run of BUILD_DIR's, so that both meet
# the same load on a shared machine. It prints both, the ratio of their
# times (baseline / this: above 1, this one is faster), and whether their
# outputs are the same bytes.
set -euo pipefail
build=${1:-build}
rows=${2:-1000000}
extra=${3:-0}
runs=${RUNS:-5}
pin=${PIN:-}
baseline=${BASELINE:-}
if [ -n "$baseline" ] && [ -d "$baseline" ]; then baseline=$baseline/tarvik; fi
if [ -n "$baseline" ] && [ ! -x "$baseline" ]; then
  echo "io_floor: BASELINE=$baseline is neither a build folder holding tarvik nor an executable" >&2
  exit 2
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$build/tarvik_bench_csv" "$rows" "$dir/in.csv" "$extra"
$pin "$build/tarvik" "$dir/in.csv" "$dir/out.csv" --quiet
if [ -n "$baseline" ]; then $pin "$baseline" "$dir/in.csv" "$dir/base.csv" --quiet; fi

# once <file> <command...>: one run, as "seconds peak_kb"; the file the
# command writes is removed first, so that every run writes a new file
# (replacing a large file costs the file system more).
once() {
  local written=$1; shift
  rm -f "$written"
  sync
  local t0=$EPOCHREALTIME
  /usr/bin/time -o "$dir/rss" -f %M "$@"
  local t1=$EPOCHREALTIME
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }') $(tail -n 1 "$dir/rss")"
}

# best <file> <command...>: the fastest of $runs runs, as "seconds peak_kb".
best() {
  local written=$1 fastest="" peak=0 t kb; shift
  for ((i = 0; i < runs; i++)); do
    read -r t kb < <(once "$written" "$@")
    if [ -z "$fastest" ] || awk -v a="$t" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then fastest=$t; peak=$kb; fi
  done
  echo "$fastest $peak"
}

# best_pair <options...>: BUILD_DIR's tarvik and the baseline with the same
# options, run after run alternately; the fastest of each, as
# "seconds peak_kb seconds peak_kb".
best_pair() {
  local a="" a_kb=0 b="" b_kb=0 t kb
  for ((i = 0; i < runs; i++)); do
    read -r t kb < <(once "$dir/run.csv" $pin "$build/tarvik" "$dir/in.csv" "$dir/run.csv" --quiet "$@")
    if [ -z "$a" ] || awk -v x="$t" -v y="$a" 'BEGIN { exit !(x < y) }'; then a=$t; a_kb=$kb; fi
    read -r t kb < <(once "$dir/base_run.csv" $pin "$baseline" "$dir/in.csv" "$dir/base_run.csv" --quiet "$@")
    if [ -z "$b" ] || awk -v x="$t" -v y="$b" 'BEGIN { exit !(x < y) }'; then b=$t; b_kb=$kb; fi
  done
  echo "$a $a_kb $b $b_kb"
}

copy_both() { cat "$dir/in.csv" >/dev/null && cat "$dir/out.csv" >"$dir/copy.csv"; }
export -f copy_both
export dir

read -r copy copy_kb < <(best "$dir/copy.csv" $pin bash -c copy_both)
if [ -z "$baseline" ]; then
  read -r many many_kb < <(best "$dir/run.csv" $pin "$build/tarvik" "$dir/in.csv" "$dir/run.csv" --quiet)
  read -r one one_kb < <(best "$dir/run.csv" $pin "$build/tarvik" "$dir/in.csv" "$dir/run.csv" --quiet --threads 1)
  base_many=""; base_many_kb=0; base_one=""; base_one_kb=0
else
  read -r many many_kb base_many base_many_kb < <(best_pair)
  read -r one one_kb base_one base_one_kb < <(best_pair --threads 1)
  cmp -s "$dir/base_run.csv" "$dir/base.csv" || echo "io_floor: the baseline's outputs of the runs differ" >&2
fi
cmp -s "$dir/run.csv" "$dir/out.csv" || echo "io_floor: the outputs of the runs differ" >&2

in_mb=$(( $(stat -c %s "$dir/in.csv") / 1000000 ))
out_mb=$(( $(stat -c %s "$dir/out.csv") / 1000000 ))
echo "rows: $rows; columns: $((7 + extra)); input $in_mb MB, output $out_mb MB; best of $runs runs; threads by default: $(nproc)${pin:+; $pin}"
if [ -n "$baseline" ]; then
  echo "tarvik: $build/tarvik; baseline: $baseline"
  if cmp -s "$dir/out.csv" "$dir/base.csv"; then echo "outputs: the same bytes"; else echo "outputs: they differ"; fi
fi
awk -v rows="$rows" -v copy="$copy" -v many="$many" -v many_kb="$many_kb" -v one="$one" -v one_kb="$one_kb" \
    -v base_many="$base_many" -v base_many_kb="$base_many_kb" -v base_one="$base_one" -v base_one_kb="$base_one_kb" 'BEGIN {
  printf "%-28s %8s %14s %10s %14s %12s\n", "", "seconds", "rows/s", "x copy", "peak RSS KB", base_one == "" ? "" : "baseline / this"
  printf "%-28s %8.3f %14s %10s %14s\n", "byte copy (cat, cat)", copy, "", "1", ""
  printf "%-28s %8.3f %14.0f %10.2f %14d\n", "tarvik, default threads", many, rows / many, many / copy, many_kb
  if (base_many != "")
    printf "%-28s %8.3f %14.0f %10.2f %14d %12.2f\n", "baseline, default threads", base_many, rows / base_many, base_many / copy, base_many_kb, base_many / many
  printf "%-28s %8.3f %14.0f %10.2f %14d\n", "tarvik --threads 1", one, rows / one, one / copy, one_kb
  if (base_one != "")
    printf "%-28s %8.3f %14.0f %10.2f %14d %12.2f\n", "baseline --threads 1", base_one, rows / base_one, base_one / copy, base_one_kb, base_one / one
}'
