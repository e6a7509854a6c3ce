#!/usr/bin/env bash
# The macOS modules, cross built on Linux and inspected (there is no macOS
# here to run them on):
#  1. builds Tarvik_Stata.plugin for arm64 and x86_64 with cmake/macos-*.cmake
#     (build-macos-<arch>), and each again against the stand-in host SDK
#     (build-macos-<arch>-host-sdk);
#  2. checks each of the four with llvm-objdump-14: a Mach-O 64-bit dynamic
#     library of its architecture, exporting exactly _pginit and _stata_call,
#     loading no library but /usr/lib/libSystem.B.dylib, and taking exp, log
#     and pow from it;
#  3. checks that those checks reject a module linked the wrong way: the same
#     objects linked by `zig c++`, which exports and binds its own runtime;
#  4. checks that cmake/install-zig.sh installs nothing when the tarball's
#     digest does not match the integrity string it holds.
# Exits non-zero on the first failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=${TARVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}
objdump=llvm-objdump-14

fail() { echo "tests/macos: $*" >&2; exit 1; }
step() { echo "-- $*" >&2; }

# module_problems <file> <cputype as llvm-objdump names it>: prints what is
# wrong with the module, one line each; prints nothing for a good one.
module_problems() {
  local file=$1 cpu=$2 name header exports dylibs binds
  name=$(basename "$(dirname "$file")")/$(basename "$file")
  if ! header=$("$objdump" --macho --private-headers "$file" 2>&1); then
    echo "$name: not a Mach-O file: $header"
    return
  fi
  # The row under "magic cputype cpusubtype caps filetype ...".
  read -r magic cputype _ _ filetype _ < <(awk '/^ +magic +cputype/ {getline; print; exit}' <<<"$header")
  [ "${magic:-}" = MH_MAGIC_64 ] || echo "$name: Mach-O magic is ${magic:-none}, not MH_MAGIC_64 (64-bit)"
  [ "${cputype:-}" = "$cpu" ] || echo "$name: built for ${cputype:-nothing}, not $cpu"
  [ "${filetype:-}" = DYLIB ] || echo "$name: file type ${filetype:-none}, not DYLIB"

  exports=$("$objdump" --macho --exports-trie "$file" | awk '$1 ~ /^0x/ {print $2}' | sort | tr '\n' ' ')
  [ "$exports" = "_pginit _stata_call " ] || echo "$name: exports '$exports' (expected _pginit _stata_call)"

  # Every library load command (plain, weak, re-exported, lazy, upward).
  dylibs=$(awk '/cmd LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB$/ {on = 1; next}
                on && $1 == "name" {print $2; on = 0}' <<<"$header" | sort -u | tr '\n' ' ')
  [ "$dylibs" = "/usr/lib/libSystem.B.dylib " ] ||
    echo "$name: loads '$dylibs' (expected /usr/lib/libSystem.B.dylib alone)"

  # Rows of the bind tables: "... <dylib> <symbol>", the last two columns.
  binds=$("$objdump" --macho --bind --lazy-bind --weak-bind "$file" |
          awk '$1 ~ /^__/ {print $(NF - 1), $NF}')
  for f in _exp _log _pow; do
    grep -qx "libSystem $f" <<<"$binds" || echo "$name: $f is not bound from libSystem"
  done
  local foreign
  foreign=$(awk '$1 != "libSystem" {print $2}' <<<"$binds" | tr '\n' ' ')
  [ -z "$foreign" ] || echo "$name: symbols bound from elsewhere: $foreign"
}

check_module() {
  local problems
  problems=$(module_problems "$@")
  [ -z "$problems" ] || fail "$problems"
  echo "   $(basename "$(dirname "$1")")/$(basename "$1"): $2 dylib, exports _pginit _stata_call, libSystem only" >&2
}

command -v "$objdump" >/dev/null || fail "$objdump is missing (Debian package llvm-14)"
for arch in arm64 x86_64; do
  for variant in "" -host-sdk; do
    out="$root/build-macos-$arch$variant"
    step "cross build for macOS $arch${variant:+ against the stand-in host SDK} (${out#"$root"/})"
    sdk=()
    [ -z "$variant" ] || sdk=(-DTARVIK_HOST_SDK_DIR="$root/tests/host_sdk_stand_in")
    cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/macos-$arch.cmake" "${sdk[@]}" -DTARVIK_WERROR=ON >/dev/null
    cmake --build "$out" -j "$jobs" >/dev/null
  done
done

step "Mach-O headers, export trie, load commands and bindings"
for arch in arm64 x86_64; do
  cpu=$([ "$arch" = arm64 ] && echo ARM64 || echo X86_64)
  for variant in "" -host-sdk; do
    check_module "$root/build-macos-$arch$variant/Tarvik_Stata.plugin" "$cpu"
  done
done

# The checks themselves: the objects linked by `zig c++` (its runtime linked
# in and exported, exp and log taken from it), and an arm64 module checked as
# x86_64, must each be reported.
step "the checks reject a module linked by zig c++, and the wrong architecture"
zig=$(sed -n 's/^TARVIK_ZIG_DIR:PATH=//p' "$root/build-macos-arm64/CMakeCache.txt")
[ -x "$zig/zig" ] || fail "no Zig toolchain recorded in build-macos-arm64/CMakeCache.txt"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/zig-linked"
mapfile -t objects < <(find "$root/build-macos-arm64/plugin" -path '*tarvik_plugin_objects.dir*' -name '*.o')
[ ${#objects[@]} -ge 2 ] || fail "the arm64 build's objects were not found"
# The module's batch evaluation is a library of its own, linked in too.
batch="$root/build-macos-arm64/reference/libtarvik_batch.a"
[ -f "$batch" ] || fail "the arm64 build's libtarvik_batch.a was not found"
"$zig/zig" c++ -target aarch64-macos.11.0 -shared "${objects[@]}" "$batch" \
  -o "$scratch/zig-linked/Tarvik_Stata.plugin" 2>"$scratch/zig.log" || { cat "$scratch/zig.log" >&2; fail "zig c++ could not link"; }
bad=$(module_problems "$scratch/zig-linked/Tarvik_Stata.plugin" ARM64)
grep -q "exports '.*___" <<<"$bad" || fail "a module linked by zig c++ passed the export check"
grep -q "_exp is not bound from libSystem" <<<"$bad" || fail "a module with its own exp passed the binding check"
echo "   zig c++ link reported: its runtime exported; $(grep -c 'not bound from libSystem' <<<"$bad") of exp, log, pow not from libSystem" >&2
bad=$(module_problems "$root/build-macos-arm64/Tarvik_Stata.plugin" X86_64)
grep -q "not X86_64" <<<"$bad" || fail "an arm64 module passed as x86_64"

step "install-zig.sh refuses a tarball whose digest is not the recorded one"
sed "s|^integrity='sha512-.|integrity='sha512-A|" "$root/cmake/install-zig.sh" >"$scratch/install-zig.sh"
! cmp -s "$root/cmake/install-zig.sh" "$scratch/install-zig.sh" || fail "could not alter the integrity string"
if TARVIK_CACHE_DIR="$scratch/cache" bash "$scratch/install-zig.sh" >"$scratch/install.out" 2>"$scratch/install.err"; then
  fail "install-zig.sh installed a tarball that does not match its integrity string"
fi
grep -q "does not match the recorded integrity" "$scratch/install.err" ||
  fail "install-zig.sh failed without saying why: $(cat "$scratch/install.err")"
[ -z "$(ls -A "$scratch/cache")" ] || fail "install-zig.sh left $(ls -A "$scratch/cache") behind after refusing"
echo "   refused: $(tail -n 1 "$scratch/install.err" | cut -c1-100)..." >&2
echo "tests/macos: all macOS checks passed" >&2
