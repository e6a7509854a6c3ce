#!/usr/bin/env bash
# The project as a packager and another project's build see it:
#  1. cmake --install of the native build (build/) into a scratch prefix: the
#     installed tarvik finds its installed module and computes what build/tarvik
#     computes, byte for byte;
#  2. configuring with GoogleTest and Google Benchmark hidden succeeds and says
#     that the tests and benchmarks are not built;
#  3. a project of its own that adds this one with add_subdirectory
#     (build-subproject/) configures and builds it, its targets linked to
#     tarvik::reference, without building a test or a benchmark.
# Exits non-zero on the first failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=${TARVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}

fail() { echo "tests/packaging: $*" >&2; exit 1; }
step() { echo "-- $*" >&2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

step "cmake --install build --prefix <scratch>"
cmake -S "$root" -B "$root/build" -DTARVIK_WERROR=ON >/dev/null
cmake --build "$root/build" --target tarvik Tarvik_Stata -j "$jobs" >/dev/null
prefix=$scratch/prefix
cmake --install "$root/build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/tarvik" ] || fail "no bin/tarvik in the installed tree"
[ ! -e "$prefix/bin/Tarvik_Stata.plugin" ] || fail "the module was installed among the programs, in bin/"
ls "$prefix"/lib*/tarvik/Tarvik_Stata.plugin >/dev/null 2>&1 || fail "no Tarvik_Stata.plugin in lib/tarvik/"
[ -f "$prefix/share/doc/tarvik/LICENSE" ] || fail "no LICENSE in share/doc/tarvik/"
"$root/build/tarvik" "$root/examples/subjects.csv" "$scratch/built.csv" --quiet
# Run from another folder, through a link, as a user's PATH would reach it.
mkdir "$scratch/elsewhere"
ln -s "$prefix/bin/tarvik" "$scratch/elsewhere/tarvik"
(cd "$scratch/elsewhere" && ./tarvik "$root/examples/subjects.csv" "$scratch/installed.csv" --quiet) ||
  fail "the installed tarvik failed on examples/subjects.csv"
cmp -s "$scratch/built.csv" "$scratch/installed.csv" || fail "the installed tarvik computes otherwise than build/tarvik"
# --version: the runner's version as build/tarvik's, and the module it found
# where it was installed, of the same release.
installed_version=$("$prefix/bin/tarvik" --version)
runner_line=$(echo "$installed_version" | head -n 1)
[ "$runner_line" = "$("$root/build/tarvik" --version | head -n 1)" ] ||
  fail "the installed tarvik's --version differs from build/tarvik's"
case "$(echo "$installed_version" | sed -n 2p)" in
  "module ${runner_line#tarvik } ($prefix"*) ;;
  *) fail "the installed tarvik's --version does not name the installed module of its release: $installed_version" ;;
esac
echo "   $(cd "$prefix" && find . -type f -name 'tarvik' -o -type f -name '*.plugin' | sort | tr '\n' ' ')" >&2

step "configure without GoogleTest and Google Benchmark"
cmake -S "$root" -B "$scratch/without" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$scratch/without.log" 2>&1 ||
  { cat "$scratch/without.log" >&2; fail "configuring without the test libraries failed"; }
for said in "tests: off (GoogleTest not found)" "benchmarks: off (Google Benchmark not found)"; do
  grep -qF "$said" "$scratch/without.log" || { cat "$scratch/without.log" >&2; fail "the configure output does not say \"$said\""; }
done

step "add_subdirectory from another project (build-subproject)"
parent=$root/build-subproject/parent
mkdir -p "$parent"
cat >"$parent/CMakeLists.txt" <<EOF_CMAKE
cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES C CXX)
add_subdirectory("$root" tarvik)
add_executable(parent_program main.cpp)
target_link_libraries(parent_program PRIVATE tarvik::reference)
EOF_CMAKE
cat >"$parent/main.cpp" <<'EOF_CPP'
#include "tarvik_reference.h"
int main() { return 0; }
EOF_CPP
cmake -S "$parent" -B "$root/build-subproject/build" >"$scratch/sub.log" 2>&1 ||
  { cat "$scratch/sub.log" >&2; fail "the parent project did not configure"; }
grep -qF "tests: off" "$scratch/sub.log" || fail "as a subproject, the tests are not said to be off"
cmake --build "$root/build-subproject/build" -j "$jobs" >"$scratch/sub-build.log" 2>&1 ||
  { tail -30 "$scratch/sub-build.log" >&2; fail "the parent project did not build"; }
sub=$root/build-subproject/build
for f in tarvik/tarvik tarvik/Tarvik_Stata.plugin parent_program; do
  [ -f "$sub/$f" ] || fail "the parent project's build has no $f"
done
built_tests=$(find "$sub" -type f -perm -u+x \( -name '*_tests' -o -name 'tarvik_bench*' \) | head -5)
[ -z "$built_tests" ] || fail "as a subproject it built tests or benchmarks: $built_tests"
[ ! -f "$sub/CTestTestfile.cmake" ] && [ ! -f "$sub/tarvik/CTestTestfile.cmake" ] ||
  fail "as a subproject it registered tests with CTest"
echo "tests/packaging: install, missing test libraries and add_subdirectory all passed" >&2
