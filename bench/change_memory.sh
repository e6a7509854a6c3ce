#!/usr/bin/env bash
# Peak memory (maximum resident set size) and wall time of tarvik --change on
# a long unsorted file: 1M tests of 250,000 ids (four each, ages 1.5 years
# apart), shuffled, CSV to CSV, with and without --change, whole process,
# measured by /usr/bin/time -v. The input is generated in a scratch folder
# and removed at the end; nothing is checked, the figures are printed.
#
#   bench/change_memory.sh [BUILD_DIR] [ROWS]   (default: build, 1000000; TARVIK=path/to/tarvik for another)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rows=${2:-1000000}
tarvik=${TARVIK:-$build/tarvik}
for tool in "$tarvik" /usr/bin/time shuf awk; do
  command -v "$tool" >/dev/null || [[ -x $tool ]] || { echo "change_memory.sh: $tool not found" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

measure() {
  local name=$1; shift
  /usr/bin/time -v "$@" 2>"$tmp/time.txt" >/dev/null || { cat "$tmp/time.txt" >&2; exit 1; }
  local kb wall
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/time.txt")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$tmp/time.txt")
  awk -v n="$name" -v kb="$kb" -v t="$wall" 'BEGIN { printf "%-34s %8.1f MB  %s\n", n, kb / 1024, t }'
}

# Ids S0 ... with four tests each: children from 8 and adults up to 70, FEV1
# falling a little from test to test; the rows shuffled (a fixed seed).
awk -v n="$rows" 'BEGIN {
  print "id,age,sex,height,ethnic,fev1,fvc"
  for (i = 0; i < n; i++) {
    s = int(i / 4); k = i % 4
    age = 8 + (s * 7) % 60 + 1.5 * k
    fev1 = 2.4 + (s % 10) * 0.1 - 0.04 * k
    printf "S%d,%.2f,%d,%d,1,%.2f,%.2f\n", s, age, 1 + s % 2, 150 + s % 30, fev1, fev1 * 1.25
  }
}' >"$tmp/sorted.csv"
{ head -n 1 "$tmp/sorted.csv"; tail -n +2 "$tmp/sorted.csv" | shuf --random-source=<(yes); } >"$tmp/in.csv"
label="$((rows / 1000))k tests"
measure "without --change, $label" "$tarvik" "$tmp/in.csv" "$tmp/out.csv" --quiet
measure "--change, $label, unsorted" "$tarvik" "$tmp/in.csv" "$tmp/out.csv" --change id --quiet
measure "--change, $label, threads 1" "$tarvik" "$tmp/in.csv" "$tmp/out.csv" --change id --quiet --threads 1
ls -l "$tmp/in.csv" "$tmp/out.csv" | awk '{printf "  %12d bytes  %s\n", $5, $NF}' | sed "s|$tmp/||"
