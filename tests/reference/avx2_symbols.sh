#!/bin/sh
# avx2_symbols.sh <nm> <avx2 object> <baseline object>: the AVX2 kernel's
# object defines no function another object may also define. Its global and
# weak functions must each be its own (named for AVX2, or xsimd's
# instantiations for AVX2 and the SSE halves it is built from, which no
# baseline code instantiates) and none may be defined by the baseline object
# too: else the linker may keep the AVX2 copy for both, and a processor
# without AVX2 would run it.
set -eu
nm=$1 avx2=$2 baseline=$3
defined() { "$nm" -C --defined-only "$1" | awk '$2 ~ /^[TWViu]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' | sort -u; }
ours=$(defined "$avx2")
[ -n "$ours" ] || { echo "avx2_symbols: $avx2 defines no function" >&2; exit 1; }
status=0
foreign=$(printf '%s\n' "$ours" | grep -v -e 'avx2' -e '^xsimd::' -e '^DW\.ref\.' || true)
if [ -n "$foreign" ]; then
  echo "avx2_symbols: functions of the AVX2 object that are not its own:" >&2
  printf '  %s\n' "$foreign" >&2
  status=1
fi
shared=$(defined "$baseline" | comm -12 - "$(printf '%s\n' "$ours" | grep -v '^DW\.ref\.' > "${TMPDIR:-/tmp}/avx2_symbols.$$"; echo "${TMPDIR:-/tmp}/avx2_symbols.$$")")
rm -f "${TMPDIR:-/tmp}/avx2_symbols.$$"
if [ -n "$shared" ]; then
  echo "avx2_symbols: functions defined by both the AVX2 and the baseline object:" >&2
  printf '  %s\n' "$shared" >&2
  status=1
fi
[ $status -eq 0 ] && echo "avx2_symbols: $(printf '%s\n' "$ours" | wc -l) functions, all the AVX2 object's own"
exit $status
