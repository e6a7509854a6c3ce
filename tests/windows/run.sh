#!/usr/bin/env bash
# The 64-bit Windows build, checked on Linux:
#  1. cross builds everything with MinGW-w64 (build-mingw), and the module
#     alone against the stand-in host SDK (build-mingw/host-sdk);
#  2. checks the module's export table (exactly pginit and stata_call) and the
#     import tables of the module and tarvik.exe (Windows system DLLs only);
#  3. under Wine, in a throw-away prefix: runs the Windows unit tests, then
#     tarvik.exe and the module, copied alone into an empty folder as a
#     Windows user would, on examples/subjects.csv, and compares the result
#     with the native Linux build's (build/, the tree of ./dev check; only
#     tarvik and the module are built there if missing) cell by cell.
# Exits non-zero on the first failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=${TARVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}
win="$root/build-mingw"
linux="$root/build"
objdump=x86_64-w64-mingw32-objdump

fail() { echo "tests/windows: $*" >&2; exit 1; }
step() { echo "-- $*" >&2; }

# The only DLLs a shipped file may import: the kernel and the C runtime
# (msvcrt, or the universal CRT's api sets).
allowed_import='^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\.dll$'

# check_imports <file>: every imported DLL is a Windows system DLL.
check_imports() {
  local dlls bad
  dlls=$("$objdump" -p "$1" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
  [ -n "$dlls" ] || fail "$1 imports nothing (not a PE file?)"
  bad=$(grep -Ev "$allowed_import" <<<"$dlls" || true)
  [ -z "$bad" ] || fail "$(basename "$1") imports $(tr '\n' ' ' <<<"$bad")(allowed: KERNEL32 and the C runtime)"
  echo "   $(basename "$1") imports: $(tr '\n' ' ' <<<"$dlls")" >&2
}

# check_module <file>: a 64-bit DLL whose export table names exactly pginit
# and stata_call, undecorated, with no entry exported by ordinal alone.
check_module() {
  local table names
  table=$("$objdump" -p "$1")
  grep -q 'file format pei-x86-64' <<<"$table" && grep -q '(PE32+)' <<<"$table" &&
    grep -Eq '^[[:space:]]+DLL$' <<<"$table" || fail "$1 is not a 64-bit Windows DLL"
  names=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
               on && /^[[:space:]]*\[ *[0-9]+\]/ {print $NF; next}
               on {on = 0}' <<<"$table" | sort | tr '\n' ' ')
  [ "$names" = "pginit stata_call " ] || fail "$(basename "$1") exports: '$names' (expected pginit stata_call)"
  grep -Eq 'Export Address Table[[:space:]]+0+2$' <<<"$table" ||
    fail "$(basename "$1"): export address table is not two entries"
  echo "   $(basename "$1") exports: $names" >&2
}

step "cross build (build-mingw)"
cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DTARVIK_WERROR=ON >/dev/null
cmake --build "$win" -j "$jobs" >/dev/null
step "cross build of the module against the stand-in host SDK (build-mingw/host-sdk)"
cmake -S "$root" -B "$win/host-sdk" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DTARVIK_HOST_SDK_DIR="$root/tests/host_sdk_stand_in" -DTARVIK_BUILD_TESTS=OFF -DTARVIK_WERROR=ON >/dev/null
cmake --build "$win/host-sdk" --target Tarvik_Stata -j "$jobs" >/dev/null

step "export and import tables"
for module in "$win/Tarvik_Stata.plugin" "$win/host-sdk/Tarvik_Stata.plugin"; do
  check_module "$module"
  check_imports "$module"
done
check_imports "$win/tarvik.exe"

step "native build to compare with (build)"
cmake -S "$root" -B "$linux" -DTARVIK_WERROR=ON >/dev/null
cmake --build "$linux" --target tarvik Tarvik_Stata -j "$jobs" >/dev/null

# A throw-away Wine prefix with a persistent server, so that each program
# starts quickly; no display, no desktop entries, no Mono or Gecko installers.
scratch=$(mktemp -d)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
step "Wine prefix (first start takes a while)"
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1 || fail "wineserver did not start"
"$wine" wineboot -i </dev/null >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log" >&2; fail "wineboot failed"; }

step "Windows unit tests under Wine"
ctest --test-dir "$win" --output-on-failure --no-tests=error -j "$jobs" </dev/null

step "tarvik.exe and the module alone in a folder, on examples/subjects.csv"
user="$scratch/user"
mkdir -p "$user"
cp "$win/tarvik.exe" "$win/Tarvik_Stata.plugin" "$root/examples/subjects.csv" "$root/examples/subjects.dta" "$user/"
in_user() { (cd "$user" && "$wine" tarvik.exe "$@" </dev/null); }
in_user subjects.csv results.csv || fail "tarvik.exe failed on examples/subjects.csv"
"$linux/tarvik" "$root/examples/subjects.csv" "$scratch/linux.csv"
python3 "$here/compare_results.py" "$scratch/linux.csv" "$user/results.csv"

# The comparison itself: a cell changed in its tenth digit, and a result
# present in one file only, must each fail it.
python3 - "$scratch/linux.csv" "$scratch" <<'EOF_PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
last = len(rows[0]) - 1
line = next(i for i in range(1, len(rows)) if rows[i][last] != "")  # a row with results
changed = [r[:] for r in rows]
changed[line][last] = repr(float(changed[line][last]) * (1 + 1e-10))
blanked = [r[:] for r in rows]
blanked[line][last] = ""
for name, table in (("changed", changed), ("blanked", blanked)):
    with open(f"{sys.argv[2]}/{name}.csv", "w", newline="") as f:
        csv.writer(f, lineterminator="\n").writerows(table)
EOF_PY
for bad in changed blanked; do
  if python3 "$here/compare_results.py" "$scratch/linux.csv" "$scratch/$bad.csv" 2>/dev/null; then
    fail "compare_results.py accepted a $bad result cell"
  fi
done

step "tarvik.exe without .dta support: said in --help, refused with a clear message"
in_user --help >"$scratch/help.txt" || fail "tarvik.exe --help failed"
grep -q 'no .dta support' "$scratch/help.txt" || fail "tarvik.exe --help does not say that .dta is not supported"
for case in "subjects.dta out.csv subjects.dta" "subjects.csv out.dta out.dta"; do
  read -r input output named <<<"$case"
  if in_user "$input" "$output" 2>"$scratch/dta.err"; then
    fail "tarvik.exe $input $output succeeded without .dta support"
  fi
  grep -q "$named: this build has no .dta support; use CSV" "$scratch/dta.err" ||
    fail "tarvik.exe $input $output: unexpected message: $(cat "$scratch/dta.err")"
  [ ! -e "$user/$output" ] || fail "tarvik.exe $input $output wrote $output"
done
echo "tests/windows: all Windows checks passed" >&2
