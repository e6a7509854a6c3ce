#!/usr/bin/env bash
# Peak memory (maximum resident set size) of tarvik on .dta files: .dta to
# .dta and .dta to CSV at 1M and 2M observations, and CSV to .dta, whole
# process, measured by /usr/bin/time -v. The inputs are generated (CSV by
# tarvik_bench_csv, made .dta by tarvik itself) in a scratch folder and
# removed at the end; nothing is checked, the figures are printed.
#
#   bench/dta_memory.sh [BUILD_DIR]     (default: build; TARVIK=path/to/tarvik for another tarvik)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tarvik=${TARVIK:-$build/tarvik}  # TARVIK=... measures another build of it
gen=$build/tarvik_bench_csv
for tool in "$tarvik" "$gen" /usr/bin/time; do
  [[ -x $tool ]] || { echo "dta_memory.sh: $tool not found (build first)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Peak RSS in MB and wall time of one run: "NAME  MB  SECONDS".
measure() {
  local name=$1; shift
  /usr/bin/time -v "$@" 2>"$tmp/time.txt" >/dev/null || { cat "$tmp/time.txt" >&2; exit 1; }
  local kb wall
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/time.txt")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$tmp/time.txt")
  awk -v n="$name" -v kb="$kb" -v t="$wall" 'BEGIN { printf "%-28s %8.1f MB  %s\n", n, kb / 1024, t }'
}

for rows in 1000000 2000000; do
  label=$((rows / 1000000))M
  "$gen" "$rows" "$tmp/in.csv" >/dev/null
  # The .dta input is tarvik's own CSV to .dta output: the seven inputs and
  # the twelve results, which the runs below compute anew under a prefix.
  measure "csv -> dta, $label" "$tarvik" "$tmp/in.csv" "$tmp/in.dta"
  measure "dta -> dta, $label" "$tarvik" "$tmp/in.dta" "$tmp/out.dta" --prefix r_
  measure "dta -> csv, $label" "$tarvik" "$tmp/in.dta" "$tmp/out.csv" --prefix r_
  ls -l "$tmp/in.csv" "$tmp/in.dta" "$tmp/out.dta" | awk '{printf "  %12d bytes  %s\n", $5, $NF}' | sed "s|$tmp/||"
  rm -f "$tmp"/*.dta "$tmp"/*.csv
done
