#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays their seeds and committed
# regression inputs, then fuzzes every target at once for a bounded time:
#
#   tests/fuzz/run.sh          build, replay, fuzz
#   tests/fuzz/run.sh replay   build and replay only (./dev check)
#   tests/fuzz/run.sh fuzz     build and fuzz only (./dev test, after the replay of ./dev check)
#
# Exits non-zero on any finding (a crash, a sanitizer report, a violated
# property, a hang, a leak or running out of memory). libFuzzer saves the
# input that caused it in the build folder, <build>/fuzz-findings/<target>/,
# never in the source tree: once the fault is fixed, copy the input to
# tests/fuzz/regressions/<target>/ under a name that says what it holds and
# commit it with the fix, so that the replay runs it from then on.
#
#   TARVIK_FUZZ_SECONDS  fuzzing time per target (default 60)
#   TARVIK_FUZZ_TARGETS  the targets to fuzz (default all five)
#   TARVIK_FUZZ_BUILD    build folder (default build-fuzz)
#
# The corpus each target grows is kept in <build>/fuzz-corpus/<target>, so a
# later run starts where the last one stopped.
set -euo pipefail
cd "$(dirname "$0")/../.."
mode=${1:-all}
case $mode in
  all | replay | fuzz) ;;
  *) echo "usage: tests/fuzz/run.sh [replay | fuzz]  (no argument: both)" >&2; exit 2 ;;
esac

seconds=${TARVIK_FUZZ_SECONDS:-60}
build=${TARVIK_FUZZ_BUILD:-build-fuzz}
read -r -a targets <<<"${TARVIK_FUZZ_TARGETS:-evaluate_subject evaluate_batch plugin_pass csv_reader dta_reader}"
jobs=${TARVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S . -B "$build" -DTARVIK_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_BUILD_BENCH=OFF -DTARVIK_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"
# Replay only the targets just built: with TARVIK_FUZZ_TARGETS naming some of
# them, the others may not exist in this build folder.
if [ "$mode" != fuzz ]; then
  replay=$(IFS='|'; echo "${targets[*]}")
  ctest --test-dir "$build" -R "^fuzz_(${replay})_replay\$" --output-on-failure --no-tests=error
fi
[ "$mode" != replay ] || exit 0

echo "fuzz: ${targets[*]}, ${seconds} s each, in parallel" >&2
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/fuzz-corpus/$t" "$build/fuzz-findings/$t"
  # New inputs go to the first folder; the committed seeds are only read.
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$t/" \
    "$build/fuzz-corpus/$t" "tests/fuzz/corpus/$t" >"$build/fuzz_$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$build/fuzz_$t.log" || echo done), no finding" >&2
  else
    failed=1
    echo "fuzz_$t: FINDING (log $build/fuzz_$t.log, input saved in $build/fuzz-findings/$t/;" \
         "after the fix, commit it in tests/fuzz/regressions/$t/)" >&2
    grep -E -A3 '^inputs |ERROR|WARNING: |property violated|SUMMARY|Test unit written' "$build/fuzz_$t.log" | head -40 >&2 || true
  fi
done
exit "$failed"
