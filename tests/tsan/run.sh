#!/usr/bin/env bash
# ThreadSanitizer over the runner's threads: builds tarvik, the module and the
# runner's end-to-end tests with ThreadSanitizer (build-tsan/), then runs the
# tests that exercise the threads: every thread count on the same inputs
# (tarvik as a child process, itself built with ThreadSanitizer), the module
# called on several threads at once, input from a pipe. Any report fails the
# run: the tests' own process stops at once, and a tarvik that reports exits
# with status 66, which no test expects. suppressions.txt says what is
# suppressed and why.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build-tsan"
jobs=${TARVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_SANITIZE_THREAD=ON -DTARVIK_WERROR=ON \
  -DTARVIK_BUILD_TESTS=ON -DTARVIK_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" --target runner_end_to_end_tests -j "$jobs"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$here/suppressions.txt"
"$out/runner_end_to_end_tests" --gtest_filter='Runner/Threads.*:Threads.*:ModuleOnThreads.*:Pipe.*:ThreadsOption.*'
echo "tsan: no reports" >&2
