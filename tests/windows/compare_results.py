#!/usr/bin/env python3
"""Compare two result CSV files cell by cell.

    compare_results.py EXPECTED ACTUAL [--rel 1e-12]

Both files must have the same header and the same number of rows. A cell
that is empty in one file must be empty in the other; numeric cells must
agree to the relative tolerance (two C runtimes' math libraries may differ
in the last bits); any other cell must be equal as text. Line endings do not
matter. Exits 1 and lists the first differences when the files disagree.
"""
import argparse
import csv
import math
import sys


def read(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        return list(csv.reader(f))


def number(text):
    try:
        value = float(text)
    except ValueError:
        return None
    return value if math.isfinite(value) else None


def cell_difference(want, got, rel):
    """None when the two cells agree, else a short reason."""
    if want == got:
        return None
    if want.strip() == "" or got.strip() == "":
        return "missing in one file only"
    a, b = number(want), number(got)
    if a is None or b is None:
        return "text differs"
    if abs(a - b) > rel * max(abs(a), abs(b)):
        return f"relative difference {abs(a - b) / max(abs(a), abs(b)):.3g}"
    return None


def compare(expected, actual, rel):
    """The list of differences between two parsed CSV files."""
    if not expected:
        return ["expected file is empty"]
    if not actual or actual[0] != expected[0]:
        return [f"headers differ: {expected[0]} vs {actual[0] if actual else '(empty file)'}"]
    if len(actual) != len(expected):
        return [f"row counts differ: {len(expected) - 1} vs {len(actual) - 1}"]
    header = expected[0]
    problems = []
    for line, (want_row, got_row) in enumerate(zip(expected[1:], actual[1:]), start=2):
        if len(want_row) != len(got_row):
            problems.append(f"line {line}: {len(want_row)} vs {len(got_row)} fields")
            continue
        for column, want, got in zip(header, want_row, got_row):
            reason = cell_difference(want, got, rel)
            if reason:
                problems.append(f"line {line}, column {column}: {want!r} vs {got!r} ({reason})")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("expected")
    parser.add_argument("actual")
    parser.add_argument("--rel", type=float, default=1e-12, help="relative tolerance")
    args = parser.parse_args()
    expected, actual = read(args.expected), read(args.actual)
    problems = compare(expected, actual, args.rel)
    if problems:
        print(f"{args.actual} differs from {args.expected}:", file=sys.stderr)
        for p in problems[:20]:
            print("  " + p, file=sys.stderr)
        if len(problems) > 20:
            print(f"  ... and {len(problems) - 20} more", file=sys.stderr)
        return 1
    rows, columns = len(expected) - 1, len(expected[0])
    print(f"{args.actual}: {rows} rows x {columns} columns equal to {args.expected} "
          f"(relative {args.rel:g}, same cells missing)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
