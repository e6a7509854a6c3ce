#!/usr/bin/env bash
# Assembles a folder for `net install tarvik, from(<out-dir>)` from the
# package's text files (tarvik.pkg, stata.toc and every file tarvik.pkg
# installs) and the module built for each platform:
#   stata/make_release.sh [--accept-stand-in-sdk] OUT_DIR BUILD_DIR...
# Each BUILD_DIR holds a Tarvik_Stata.plugin; its platform is read from the
# file itself (ELF x86-64: Linux; PE x86-64 DLL: Windows; Mach-O arm64 or
# x86_64 dynamic library: macOS on Apple silicon or Intel), and it is copied
# under the name that tarvik.pkg gives that platform. Exactly one module for
# each of the four platforms, each built against the host vendor's SDK
# (-DTARVIK_HOST_SDK_DIR=...); CHANGELOG.md with no entries left under an
# "## Unreleased" heading; and tarvik.pkg's Distribution-Date the date of the
# command's version in CHANGELOG.md or today, and after the date of every
# earlier release there: anything else stops the script with a message
# before OUT_DIR is created. OUT_DIR must not exist yet; it appears whole or
# not at all.
#
# A module built against the project's test stand-in for the SDK
# (tests/host_sdk_stand_in) is refused first, whatever else is wrong: in Stata
# it would call the wrong services. --accept-stand-in-sdk is for the
# project's own release test (tests/release/run.sh) only, which has no
# vendor SDK to build with.
#
# Runs with the bash 3.2 and the BSD mv of macOS as well as on Linux: no
# associative arrays, no GNU-only options.
set -euo pipefail

usage() {
  echo "usage: $0 [--accept-stand-in-sdk] OUT_DIR BUILD_DIR..." >&2
  echo "  one build folder per platform (Linux x86-64, Windows x86-64, macOS arm64, macOS x86_64)," >&2
  echo "  each built with -DTARVIK_HOST_SDK_DIR=<folder of the vendor's stplugin.h and stplugin.c>" >&2
  echo "  --accept-stand-in-sdk: for the project's release test only; such modules crash Stata" >&2
  exit 2
}
accept_stand_in=
if [ "${1:-}" = --accept-stand-in-sdk ]; then
  accept_stand_in=1
  shift
fi
[ $# -ge 2 ] || usage
here=$(cd "$(dirname "$0")" && pwd)
out=$1
shift

fail() {
  echo "make_release: $*" >&2
  exit 1
}

# The text compiled into a module only when it is built against the vendor's
# SDK (plugin/host_sdk_marker.cpp), and the text of the project's test
# stand-in for that SDK (tests/host_sdk_stand_in/stplugin.c).
marker=TARVIK_BUILT_AGAINST_THE_HOST_VENDOR_SDK
stand_in_marker=TARVIK_BUILT_AGAINST_THE_TEST_STAND_IN_SDK

# The platforms, by tarvik.pkg's code for each; index k of each list below
# belongs to platforms[k].
platforms=(LINUX64 WIN64 MACARM64 MACINTEL64)
described=("Linux x86-64 (ELF shared object)" "Windows x86-64 (PE DLL)"
           "macOS arm64 (Mach-O dynamic library)" "macOS x86_64 (Mach-O dynamic library)")
module_for=("" "" "" "")
release_name=("" "" "" "")

# index_of <code>: the index of that platform code.
index_of() {
  local k
  for k in 0 1 2 3; do
    [ "${platforms[$k]}" != "$1" ] || { echo "$k"; return; }
  done
  echo -1
}

# The stand-in SDK before anything else: its modules must never reach a user.
stand_ins=
for dir in "$@"; do
  module=$dir/Tarvik_Stata.plugin
  if [ -f "$module" ] && LC_ALL=C grep -qaF "$stand_in_marker" "$module"; then
    stand_ins="$stand_ins $module"
  fi
done
if [ -n "$stand_ins" ] && [ -z "$accept_stand_in" ]; then
  fail "built against the project's test stand-in SDK (tests/host_sdk_stand_in), not the vendor's:$stand_ins." \
       "In Stata such a module calls the wrong services and crashes it." \
       "Build it with -DTARVIK_HOST_SDK_DIR=<folder holding the vendor's stplugin.h and stplugin.c>"
fi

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

for dir in "$@"; do
  module=$dir/Tarvik_Stata.plugin
  [ -f "$module" ] || fail "missing $module"
  platform=$(platform_of "$module")
  case $platform in
    LINUX64 | WIN64 | MACARM64 | MACINTEL64) ;;
    not*) fail "$module is $platform" ;;
    *) fail "$module could not be read" ;;
  esac
  k=$(index_of "$platform")
  [ -z "${module_for[$k]}" ] ||
    fail "two modules for ${described[$k]}: ${module_for[$k]} and $module"
  LC_ALL=C grep -qaF "$marker" "$module" ||
    fail "$module (${described[$k]}) was not built against the vendor's SDK; it would crash Stata." \
         "Build it with -DTARVIK_HOST_SDK_DIR=<folder holding the vendor's stplugin.h and stplugin.c>"
  module_for[$k]=$module
done
for k in 0 1 2 3; do
  [ -n "${module_for[$k]}" ] || fail "no module for ${described[$k]} among the build folders given"
done

# The text files: tarvik.pkg, stata.toc, and each file of an "f FILE" line.
files="tarvik.pkg stata.toc $(awk '$1 == "f" {print $2}' "$here/tarvik.pkg" 2>/dev/null)"
for f in $files; do
  [ -f "$here/$f" ] || fail "missing $here/$f"
done
# Each platform's file name, from tarvik.pkg's "g CODE FILE Tarvik_Stata.plugin".
for k in 0 1 2 3; do
  names=$(awk -v code="${platforms[$k]}" '$1 == "g" && $2 == code {print $3}' "$here/tarvik.pkg")
  set -- $names
  [ $# -eq 1 ] || fail "tarvik.pkg has not exactly one g line for ${platforms[$k]}"
  release_name[$k]=$1
done
# Every file a g line installs is one the release holds.
while read -r code file; do
  found=
  for k in 0 1 2 3; do [ "${release_name[$k]}" = "$file" ] && found=1; done
  [ -n "$found" ] || fail "tarvik.pkg installs $file on $code, which no build folder provides"
done < <(awk '$1 == "g" {print $2, $3}' "$here/tarvik.pkg")

# The Distribution-Date tells `adoupdate` and users which package is newer:
# the date of this version in CHANGELOG.md, or today's for a release made now.
version=$(sed -n 's/^\*! version \([^ ]*\).*/\1/p' "$here/tarvik.ado" | head -n 1)
[ -n "$version" ] || fail "$here/tarvik.ado has no \"*! version\" line"
distributed=$(sed -n 's/^d Distribution-Date: *\([0-9]*\) *$/\1/p' "$here/tarvik.pkg" | head -n 1)
[ -n "$distributed" ] || fail "$here/tarvik.pkg has no \"d Distribution-Date: YYYYMMDD\" line"
today=$(date +%Y%m%d)
changelog=$here/../CHANGELOG.md
released=
if [ -f "$changelog" ]; then
  released=$(sed -n "s/^## $(printf '%s' "$version" | sed 's/\./\\./g') (\([0-9]\{4\}\)-\([0-9]\{2\}\)-\([0-9]\{2\}\)).*/\1\2\3/p" \
    "$changelog" | head -n 1)
fi
if [ -f "$changelog" ]; then
  # Entries under an "## Unreleased" heading (up to the next "## ") are
  # changes no version's entry records yet.
  pending=$(awk 'tolower($0) ~ /^## *\[?unreleased/ {inside = 1; next}
                 /^## / {inside = 0}
                 inside && NF > 0 {n++}
                 END {print n + 0}' "$changelog")
  [ "$pending" -eq 0 ] ||
    fail "$changelog has $pending lines under \"## Unreleased\": give them a version's heading," \
         "\"## $version (YYYY-MM-DD)\", before making the release"
fi
if [ "$distributed" != "$today" ] && [ "$distributed" != "$released" ]; then
  if [ -n "$released" ]; then
    fail "tarvik.pkg's Distribution-Date is $distributed; for version $version it must be $released" \
         "(its date in CHANGELOG.md) or today, $today. Correct the \"d Distribution-Date:\" line of $here/tarvik.pkg"
  fi
  fail "tarvik.pkg's Distribution-Date is $distributed and version $version has no dated entry" \
       "(\"## $version (YYYY-MM-DD)\") in $changelog: give today's date, $today, in the" \
       "\"d Distribution-Date:\" line of $here/tarvik.pkg, or the version's date in CHANGELOG.md"
fi

# The date must be after every earlier release's: adoupdate takes a package
# for newer by its Distribution-Date alone.
if [ -f "$changelog" ]; then
  latest=$(sed -n 's/^## \([^ ]*\) (\([0-9]\{4\}\)-\([0-9]\{2\}\)-\([0-9]\{2\}\)).*/\2\3\4 \1/p' "$changelog" |
    awk -v v="$version" '$2 != v' | sort -r | head -n 1)
  if [ -n "$latest" ] && [ "$distributed" -le "${latest%% *}" ]; then
    fail "tarvik.pkg's Distribution-Date, $distributed, is not after ${latest%% *}, the date of the earlier" \
         "release ${latest#* } in $changelog: adoupdate would not take version $version for newer"
  fi
fi

[ ! -e "$out" ] || fail "$out already exists; give a folder that does not exist yet"
parent=$(dirname "$out")
[ -d "$parent" ] || fail "the folder $parent, in which $out would be made, does not exist"
staging=$(mktemp -d "$parent/.tarvik-release.XXXXXX")
trap 'rm -rf "$staging"' EXIT
for f in $files; do
  cp "$here/$f" "$staging/"
done
for k in 0 1 2 3; do
  cp "${module_for[$k]}" "$staging/${release_name[$k]}"
done
chmod 755 "$staging"
# A rename, so OUT_DIR appears whole. Should a folder of that name have
# appeared since the check above, mv (GNU or BSD) moves the staging folder
# into it instead: that is undone, and the release refused.
mv "$staging" "$out"
if [ -e "$out/$(basename "$staging")" ]; then
  staging=$out/$(basename "$staging")
  fail "$out was created by something else while the release was being assembled; it was left as it was"
fi
trap - EXIT
echo "make_release: $out is ready for: net install tarvik, from(\"$out\")"
