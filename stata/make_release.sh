#!/usr/bin/env bash
# Assembles a folder for `net install tarvik, from(<out-dir>)` from the
# package's four text files and the module built for each platform:
#   stata/make_release.sh OUT_DIR BUILD_DIR...
# Each BUILD_DIR holds a Tarvik_Stata.plugin; its platform is read from the
# file itself (ELF x86-64: Linux; PE x86-64 DLL: Windows; Mach-O arm64 or
# x86_64 dynamic library: macOS on Apple silicon or Intel), and it is copied
# under the name that tarvik.pkg gives that platform. Exactly one module for
# each of the four platforms, each built against the host vendor's SDK
# (-DTARVIK_HOST_SDK_DIR=...): anything else stops the script with a message
# before OUT_DIR is created. OUT_DIR must not exist yet; it appears whole or
# not at all.
set -euo pipefail

usage() {
  echo "usage: $0 OUT_DIR BUILD_DIR..." >&2
  echo "  one build folder per platform (Linux x86-64, Windows x86-64, macOS arm64, macOS x86_64)," >&2
  echo "  each built with -DTARVIK_HOST_SDK_DIR=<folder of the vendor's stplugin.h and stplugin.c>" >&2
  exit 2
}
[ $# -ge 2 ] || usage
here=$(cd "$(dirname "$0")" && pwd)
out=$1
shift

fail() {
  echo "make_release: $*" >&2
  exit 1
}

# The text compiled into a module only when it is built against the vendor's
# SDK (plugin/host_sdk_marker.cpp).
marker=TARVIK_BUILT_AGAINST_THE_HOST_VENDOR_SDK

# The platforms, by tarvik.pkg's code for each, and how each is named here.
platforms=(LINUX64 WIN64 MACARM64 MACINTEL64)
declare -A described=(
  [LINUX64]="Linux x86-64 (ELF shared object)"
  [WIN64]="Windows x86-64 (PE DLL)"
  [MACARM64]="macOS arm64 (Mach-O dynamic library)"
  [MACINTEL64]="macOS x86_64 (Mach-O dynamic library)"
)

# hex <file> <offset> <count>: those bytes as lower-case hex, in file order.
hex() { od -An -v -tx1 -j "$2" -N "$3" "$1" 2>/dev/null | tr -d ' \n'; }

# le32 <file> <offset>: the little-endian 32-bit number there.
le32() {
  local h
  h=$(hex "$1" "$2" 4)
  [ ${#h} -eq 8 ] || { echo -1; return; }
  echo $((16#${h:6:2}${h:4:2}${h:2:2}${h:0:2}))
}

# platform_of <file>: prints the platform code of the module, or a reason
# why it is none of them (starting with "not").
platform_of() {
  local f=$1 pe flags
  case $(hex "$f" 0 4) in
    7f454c46)
      [ "$(hex "$f" 4 2)" = 0201 ] || { echo "not a 64-bit little-endian ELF file"; return; }
      [ "$(hex "$f" 16 2)" = 0300 ] || { echo "not an ELF shared object"; return; }
      [ "$(hex "$f" 18 2)" = 3e00 ] || { echo "not for x86-64 (ELF machine $(hex "$f" 18 2))"; return; }
      echo LINUX64 ;;
    4d5a*)
      pe=$(le32 "$f" 60)
      [ "$pe" -gt 0 ] && [ "$(hex "$f" "$pe" 4)" = 50450000 ] || { echo "not a PE file (MZ without a PE header)"; return; }
      [ "$(hex "$f" $((pe + 4)) 2)" = 6486 ] || { echo "not for x86-64 (PE machine $(hex "$f" $((pe + 4)) 2))"; return; }
      flags=$(hex "$f" $((pe + 23)) 1)
      [ ${#flags} -eq 2 ] && (( 16#$flags & 16#20 )) || { echo "not a DLL (a PE executable)"; return; }
      echo WIN64 ;;
    cffaedfe)
      [ "$(hex "$f" 12 4)" = 06000000 ] || { echo "not a Mach-O dynamic library"; return; }
      case $(hex "$f" 4 4) in
        0c000001) echo MACARM64 ;;
        07000001) echo MACINTEL64 ;;
        *) echo "not for arm64 or x86_64 (Mach-O CPU type $(hex "$f" 4 4))" ;;
      esac ;;
    cafebabe | bebafeca) echo "not a single-architecture file (a universal Mach-O file)" ;;
    *) echo "not a module for any platform (neither ELF, PE nor 64-bit Mach-O)" ;;
  esac
}

declare -A module_for=()
for dir in "$@"; do
  module=$dir/Tarvik_Stata.plugin
  [ -f "$module" ] || fail "missing $module"
  platform=$(platform_of "$module")
  case $platform in
    LINUX64 | WIN64 | MACARM64 | MACINTEL64) ;;
    not*) fail "$module is $platform" ;;
    *) fail "$module could not be read" ;;
  esac
  [ -z "${module_for[$platform]:-}" ] ||
    fail "two modules for ${described[$platform]}: ${module_for[$platform]} and $module"
  LC_ALL=C grep -qaF "$marker" "$module" ||
    fail "$module (${described[$platform]}) was not built against the vendor's SDK; it would crash Stata." \
         "Build it with -DTARVIK_HOST_SDK_DIR=<folder holding the vendor's stplugin.h and stplugin.c>"
  module_for[$platform]=$module
done
for platform in "${platforms[@]}"; do
  [ -n "${module_for[$platform]:-}" ] || fail "no module for ${described[$platform]} among the build folders given"
done

for f in tarvik.ado tarvik.sthlp tarvik.pkg stata.toc; do
  [ -f "$here/$f" ] || fail "missing $here/$f"
done
# Each platform's file name, from tarvik.pkg's "g CODE FILE Tarvik_Stata.plugin".
declare -A release_name=()
for platform in "${platforms[@]}"; do
  names=$(awk -v code="$platform" '$1 == "g" && $2 == code {print $3}' "$here/tarvik.pkg")
  [ "$(wc -w <<<"$names")" -eq 1 ] || fail "tarvik.pkg has not exactly one g line for $platform"
  release_name[$platform]=$names
done
# Every file a g line installs is one the release holds.
while read -r code file; do
  found=
  for platform in "${platforms[@]}"; do [ "${release_name[$platform]}" = "$file" ] && found=1; done
  [ -n "$found" ] || fail "tarvik.pkg installs $file on $code, which no build folder provides"
done < <(awk '$1 == "g" {print $2, $3}' "$here/tarvik.pkg")

[ ! -e "$out" ] || fail "$out already exists; give a folder that does not exist yet"
parent=$(dirname "$out")
[ -d "$parent" ] || fail "the folder $parent, in which $out would be made, does not exist"
staging=$(mktemp -d "$parent/.tarvik-release.XXXXXX")
trap 'rm -rf "$staging"' EXIT
cp "$here/tarvik.ado" "$here/tarvik.sthlp" "$here/tarvik.pkg" "$here/stata.toc" "$staging/"
for platform in "${platforms[@]}"; do
  cp "${module_for[$platform]}" "$staging/${release_name[$platform]}"
done
chmod 755 "$staging"
mv -T "$staging" "$out"
trap - EXIT
echo "make_release: $out is ready for: net install tarvik, from(\"$out\")"
