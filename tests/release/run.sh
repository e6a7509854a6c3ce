#!/usr/bin/env bash
# stata/make_release.sh on the real modules of all four platforms:
#  1. builds the module against the stand-in host SDK for Linux
#     (build-host-sdk), Windows (build-mingw/host-sdk) and macOS arm64 and
#     x86_64 (build-macos-<arch>-host-sdk), and the default module of each
#     (build, build-mingw, build-macos-<arch>); the folders are those of the
#     other stages, so after them nothing is rebuilt;
#  2. checks that without --accept-stand-in-sdk the stand-in-SDK modules are
#     refused as such, also when something else is wrong as well;
#  3. makes a release of the four stand-in-SDK modules with that flag (the
#     test-only one: there is no vendor SDK here) and checks that every file
#     tarvik.pkg names is there, each module under its platforms' name;
#  4. checks that each default module, put in place of its platform's
#     stand-in-SDK module, is refused and nothing is written.
# Exits non-zero on the first failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=${TARVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}
stand_in=$root/tests/host_sdk_stand_in

fail() { echo "tests/release: $*" >&2; exit 1; }
step() { echo "-- $*" >&2; }

# module <build-dir> [cmake options...]: configures and builds the module there.
module() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DTARVIK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" --target Tarvik_Stata -j "$jobs" >/dev/null
}

step "the four modules against the stand-in SDK, and the four default ones"
module "$root/build-host-sdk" -DTARVIK_HOST_SDK_DIR="$stand_in" -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_BENCH=OFF
module "$root/build"
mingw=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake")
module "$root/build-mingw/host-sdk" "${mingw[@]}" -DTARVIK_HOST_SDK_DIR="$stand_in" -DTARVIK_BUILD_TESTS=OFF
module "$root/build-mingw" "${mingw[@]}"
for arch in arm64 x86_64; do
  module "$root/build-macos-$arch-host-sdk" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/macos-$arch.cmake" \
    -DTARVIK_HOST_SDK_DIR="$stand_in"
  module "$root/build-macos-$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/macos-$arch.cmake"
done

vendor=("$root/build-host-sdk" "$root/build-mingw/host-sdk" "$root/build-macos-arm64-host-sdk"
        "$root/build-macos-x86_64-host-sdk")
default=("$root/build" "$root/build-mingw" "$root/build-macos-arm64" "$root/build-macos-x86_64")
codes=(LINUX64 WIN64 MACARM64 MACINTEL64)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pkg=$root/stata/tarvik.pkg

# The script runs from a copy of stata/ beside a CHANGELOG.md that dates the
# package's version with tarvik.pkg's Distribution-Date: the project's own may
# hold unreleased entries, which the script refuses.
mkdir -p "$scratch/package/stata"
cp "$root"/stata/* "$scratch/package/stata/"
version=$(sed -n 's/^\*! version \([^ ]*\).*/\1/p' "$root/stata/tarvik.ado" | head -n 1)
date=$(sed -n 's/^d Distribution-Date: *\([0-9]\{4\}\)\([0-9]\{2\}\)\([0-9]\{2\}\) *$/\1-\2-\3/p' "$pkg")
printf '# Changelog\n\n## %s (%s)\n\n- The release under test.\n' "$version" "$date" >"$scratch/package/CHANGELOG.md"
release=$scratch/package/stata/make_release.sh

step "the stand-in-SDK modules refused as such"
for k in 0 1 2 3; do
  LC_ALL=C grep -qaF TARVIK_BUILT_AGAINST_THE_TEST_STAND_IN_SDK "${vendor[$k]}/Tarvik_Stata.plugin" ||
    fail "${vendor[$k]#"$root"/}/Tarvik_Stata.plugin does not carry the stand-in SDK's marker"
done
# refused_as_stand_in <build-dir>...: make_release refuses these, naming the stand-in.
refused_as_stand_in() {
  local refused=$scratch/stand-in
  if bash "$release" "$refused" "$@" 2>"$scratch/message"; then
    fail "stand-in-SDK modules were packaged without --accept-stand-in-sdk"
  fi
  grep -q "built against the project's test stand-in SDK" "$scratch/message" ||
    fail "stand-in-SDK modules refused for another reason: $(cat "$scratch/message")"
  [ ! -e "$refused" ] || fail "a refused release still made $refused"
}
# All four; then one of them with a default module, two platforms missing.
refused_as_stand_in "${vendor[@]}"
refused_as_stand_in "${vendor[2]}" "${default[0]}"
echo "   refused, with its own message" >&2

step "a release of the four stand-in-SDK modules (--accept-stand-in-sdk)"
out=$scratch/release
bash "$release" --accept-stand-in-sdk "$out" "${vendor[3]}" "${vendor[1]}" "${vendor[0]}" "${vendor[2]}" >&2
for f in tarvik.pkg stata.toc $(awk '$1 == "f" {print $2}' "$pkg"); do
  cmp -s "$root/stata/$f" "$out/$f" || fail "$f in the release differs from stata/$f"
done
for k in 0 1 2 3; do
  # The file of this platform, and of the other code naming the same Mac.
  name=$(awk -v c="${codes[$k]}" '$1 == "g" && $2 == c {print $3}' "$pkg")
  [ -n "$name" ] || fail "tarvik.pkg has no g line for ${codes[$k]}"
  cmp -s "${vendor[$k]}/Tarvik_Stata.plugin" "$out/$name" ||
    fail "$name in the release is not ${vendor[$k]#"$root"/}/Tarvik_Stata.plugin"
done
while read -r code file; do
  [ -f "$out/$file" ] || fail "tarvik.pkg installs $file on $code; the release lacks it"
done < <(awk '$1 == "g" {print $2, $3}' "$pkg")
echo "   $(ls "$out" | wc -l) files: $(ls "$out" | tr '\n' ' ')" >&2

step "each default module is refused in its platform's place"
for k in 0 1 2 3; do
  dirs=("${vendor[@]}")
  dirs[$k]=${default[$k]}
  refused=$scratch/refused-$k
  if bash "$release" --accept-stand-in-sdk "$refused" "${dirs[@]}" 2>"$scratch/message"; then
    fail "the default ${codes[$k]} module (${default[$k]#"$root"/}) was packaged"
  fi
  grep -q "was not built against the vendor's SDK" "$scratch/message" ||
    fail "unexpected refusal of ${default[$k]#"$root"/}: $(cat "$scratch/message")"
  [ ! -e "$refused" ] || fail "a refused release still made $refused"
  echo "   ${default[$k]#"$root"/}: refused" >&2
done
echo "tests/release: all release checks passed" >&2
