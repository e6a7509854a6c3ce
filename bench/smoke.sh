#!/usr/bin/env bash
# Keeps the benchmark working: runs the already-built build/tarvik_bench once,
# as briefly as it allows, with JSON output, and checks that each of the
# benchmarks reported a run with an item rate. It never looks at a timing.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${TARVIK_BENCH:-build/tarvik_bench}  # another build's binary may be named here
if [ ! -x "$bin" ]; then
  echo "bench/smoke.sh: $bin is not built" >&2
  exit 1
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bin" --benchmark_min_time=0.000001 --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys

expected = ["BM_libm_floor", "BM_evaluate_subject", "BM_evaluate_subject_2022", "BM_libm_floor_all_2012",
            "BM_evaluate_subject_all_2012", "BM_evaluate_batch", "BM_evaluate_batch_2022",
            "BM_evaluate_batch_all_2012", "BM_stata_call_pass", "BM_bracket_scan", "BM_bracket_direct",
            "BM_runner_csv"]
with open(sys.argv[1]) as f:
    report = json.load(f)
runs = {b["name"]: b for b in report["benchmarks"]}
problems = []
for name in expected:
    b = runs.get(name)
    if b is None:
        problems.append(f"{name}: did not report")
    elif b.get("error_occurred"):
        problems.append(f"{name}: {b.get('error_message', 'error')}")
    elif not b.get("items_per_second", 0) > 0:
        problems.append(f"{name}: no item rate")
for p in problems:
    print(f"bench/smoke.sh: {p}", file=sys.stderr)
if problems:
    sys.exit(1)
print(f"bench/smoke.sh: all {len(expected)} benchmarks reported")
PY
