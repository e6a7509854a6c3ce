#!/usr/bin/env bash
# Assembles a folder for `net install tarvik, from(<out-dir>)` from the
# package's text files and the module built for each platform:
#   stata/make_release.sh <linux-build-dir> <windows-build-dir> <out-dir>
# Each build folder must hold Tarvik_Stata.plugin (the Linux 64-bit ELF
# module, the Windows 64-bit DLL); they are copied under the per-platform
# names that tarvik.pkg installs as Tarvik_Stata.plugin. Any missing or
# wrong-kind file stops the script before anything is written.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 <linux-build-dir> <windows-build-dir> <out-dir>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
linux_module=$1/Tarvik_Stata.plugin
windows_module=$2/Tarvik_Stata.plugin
out=$3

fail() {
  echo "make_release: $*" >&2
  exit 1
}

# check_module <file> <expected first bytes, as hex> <what it should be>
check_module() {
  [ -f "$1" ] || fail "missing $1 ($3)"
  local magic
  magic=$(head -c $((${#2} / 2)) "$1" | od -An -tx1 | tr -d ' \n')
  [ "$magic" = "$2" ] || fail "$1 is not $3"
}
check_module "$linux_module" 7f454c4602 "a 64-bit Linux ELF module"
check_module "$windows_module" 4d5a "a Windows DLL"
for f in tarvik.ado tarvik.sthlp tarvik.pkg stata.toc; do
  [ -f "$here/$f" ] || fail "missing $here/$f"
done

mkdir -p "$out"
cp "$here/tarvik.ado" "$here/tarvik.sthlp" "$here/tarvik.pkg" "$here/stata.toc" "$out/"
cp "$linux_module" "$out/Tarvik_Stata.linux64.plugin"
cp "$windows_module" "$out/Tarvik_Stata.win64.plugin"
echo "make_release: $out is ready for: net install tarvik, from(\"$out\")"
