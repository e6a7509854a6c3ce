#!/usr/bin/env bash
# Builds the module with TARVIK_HOST_SDK_DIR pointing at the stand-in files
# in this folder, checks that it exports exactly pginit and stata_call, and
# runs one observation through it with check_module.c.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build-host-sdk"
cmake -S "$root" -B "$out" -DTARVIK_HOST_SDK_DIR="$here" \
  -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_BENCH=OFF -DTARVIK_WERROR=ON >/dev/null
cmake --build "$out" --target Tarvik_Stata -j "${TARVIK_JOBS:-$(nproc)}" >/dev/null
exports=$(nm -D --defined-only "$out/Tarvik_Stata.plugin" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exports" != "pginit stata_call " ]; then
  echo "host SDK build exports: $exports (expected pginit stata_call)" >&2
  exit 1
fi
version=$(sed -n 's/^project(tarvik VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
cc -std=c11 -Wall -Wextra -Werror -DSYSTEM=OPUNIX -DTARVIK_VERSION="\"$version\"" -I"$here" "$here/check_module.c" -o "$out/check_module" -ldl -lm
"$out/check_module" "$out/Tarvik_Stata.plugin"
