#!/usr/bin/env python3
"""The benchmark ratios and their targets from one tarvik_bench JSON report.

    tarvik_bench --benchmark_format=json [--benchmark_repetitions=N
        --benchmark_enable_random_interleaving=true] > report.json
    bench/ratios.py report.json

Each benchmark's cost per item is taken from its fastest repetition (on a
shared machine the least disturbed one), and printed in nanoseconds beside
the ratios and their targets.
"""
import json
import sys

RATIOS = [
    ("BM_evaluate_subject", "BM_libm_floor", 1.2),
    ("BM_evaluate_subject_2022", "BM_libm_floor", 1.2),
    ("BM_stata_call_pass", "BM_evaluate_subject", 1.15),
    ("BM_evaluate_subject_all_2012", "BM_libm_floor_all_2012", 1.2),
    ("BM_evaluate_batch", "BM_libm_floor", 0.6),
    ("BM_evaluate_batch_2022", "BM_libm_floor", 0.6),
    ("BM_evaluate_batch_all_2012", "BM_libm_floor_all_2012", 0.6),
    ("BM_evaluate_batch_sse2", "BM_libm_floor", None),
    ("BM_xsimd_floor", "BM_libm_floor", None),
    ("BM_xsimd_floor_all_2012", "BM_libm_floor_all_2012", None),
    ("BM_vector_floor", "BM_libm_floor", None),
    ("BM_vector_floor_all_2012", "BM_libm_floor_all_2012", None),
    ("BM_evaluate_batch", "BM_vector_floor", None),
    ("BM_evaluate_batch_all_2012", "BM_vector_floor_all_2012", None),
]


def per_item_ns(report):
    best = {}
    for b in report["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        rate = b.get("items_per_second")
        if rate:
            best[name] = min(best.get(name, float("inf")), 1e9 / rate)
    return best


def main():
    with open(sys.argv[1]) as f:
        report = json.load(f)
    ns = per_item_ns(report)
    for name in sorted(ns):
        print(f"{name:24s} {ns[name]:10.1f} ns per item")
    for num, den, target in RATIOS:
        if num in ns and den in ns:
            r = ns[num] / ns[den]
            if target is None:
                print(f"{num} / {den} = {r:.3f}")
                continue
            verdict = "met" if r <= target else "missed"
            print(f"{num} / {den} = {r:.3f} (target <= {target}: {verdict})")


if __name__ == "__main__":
    main()
