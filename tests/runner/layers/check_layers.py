#!/usr/bin/env python3
"""The runner's layers: each file includes only its own layer and those below.

    common   the error model, numbers as text
    formats  byte I/O, encodings, CSV, .dta: cells and metadata for whoever asks
    prepare  the options, the binding of columns, decoding cells into frames
    report   the findings, the summary, the report pages
    run      the host, the module loader, the files, the outputs, the pipeline
    main.cpp the command line

A file of a layer that includes one of a higher layer, directly or through
the headers it includes, is reported with the chain of includes, and the
check fails. Usage: check_layers.py RUNNER_DIR
"""
import pathlib
import re
import sys

ORDER = ["common", "formats", "prepare", "report", "run", "main"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(rel):
    top = rel.split("/")[0]
    if top in ORDER:
        return top
    if rel == "main.cpp":
        return "main"
    return None


def main():
    root = pathlib.Path(sys.argv[1])
    files = {p.relative_to(root).as_posix(): p for p in root.rglob("*") if p.suffix in (".h", ".cpp")}
    includes = {rel: [i for i in INCLUDE.findall(p.read_text()) if i in files] for rel, p in files.items()}
    bad = []
    unplaced = [rel for rel in files if layer_of(rel) is None]
    for rel in files:
        mine = layer_of(rel)
        if mine is None:
            continue
        # Every header reached from this file, with the chain that reaches it.
        seen = {rel: [rel]}
        todo = [rel]
        while todo:
            cur = todo.pop()
            for inc in includes[cur]:
                if inc not in seen:
                    seen[inc] = seen[cur] + [inc]
                    todo.append(inc)
        for inc, chain in sorted(seen.items()):
            theirs = layer_of(inc)
            if theirs is not None and ORDER.index(theirs) > ORDER.index(mine):
                bad.append(f"{rel} ({mine}) reaches {inc} ({theirs}): " + " -> ".join(chain))
    for rel in sorted(unplaced):
        print(f"{rel}: in no layer; put it in one of the folders {', '.join(ORDER[:-1])}")
    for line in bad:
        print(line)
    if bad or unplaced:
        return 1
    print(f"{len(files)} files, every include within its layer or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
