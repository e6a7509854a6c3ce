#!/bin/sh
# Runs the "From R" and "From Python" snippets of docs/runner.md as they
# are written there, in a scratch folder holding examples/subjects.csv, with
# the built tarvik first on the PATH. A language whose tools are missing
# (Rscript with haven; python3 with pandas) is skipped, saying so; both
# missing is a skip (status 77).
#   run.sh DOCS TARVIK EXAMPLES_DIR
set -eu
docs=$1 examples=$3
tarvik=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$tarvik" "$work/bin/tarvik"
PATH=$work/bin:$PATH
export PATH

# The body of the first fenced block of that language after the heading.
snippet() {
    awk -v heading="$2" -v fence="\`\`\`$3" '
        $0 == heading { found = 1; next }
        found && $0 == fence { inside = 1; next }
        inside && $0 == "```" { exit }
        inside { print }' "$1"
}

ran=0
run_in_scratch() {  # name, interpreter..., file
    name=$1; shift
    rm -rf "$work/run"; mkdir "$work/run"
    cp "$examples/subjects.csv" "$work/run/"
    if ! (cd "$work/run" && "$@"); then
        echo "interop: the $name snippet failed" >&2
        exit 1
    fi
    ran=$((ran + 1))
}

snippet "$docs" "### From R" r >"$work/snippet.R"
snippet "$docs" "### From Python" python >"$work/snippet.py"
[ -s "$work/snippet.R" ] && [ -s "$work/snippet.py" ] || { echo "interop: a snippet is missing from $docs" >&2; exit 1; }

if command -v Rscript >/dev/null && Rscript -e 'library(haven)' >/dev/null 2>&1; then
    run_in_scratch R Rscript "$work/snippet.R"
else
    echo "interop: no Rscript with haven: the R snippet not run" >&2
fi
# Debian's python3 (with python3-pandas), else the one on the PATH.
py=python3
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pandas' 2>/dev/null && py=/usr/bin/python3
if "$py" -c 'import pandas' >/dev/null 2>&1; then
    run_in_scratch Python "$py" "$work/snippet.py"
else
    echo "interop: no python3 with pandas: the Python snippet not run" >&2
fi
[ "$ran" -gt 0 ] || exit 77
echo "interop: $ran snippets ran as written"
