#!/usr/bin/env bash
# The report in a real browser: headless Chromium loads a subject's page of
# a report made by build/tarvik, and the stage checks that
#  - a screenshot of it is not blank (pixels of more than one colour, and
#    dark ones: text and markers drawn);
#  - the markers of the chart lie on the screen in the order of their
#    z-scores, at x positions linear in z (read by a test harness page, a
#    copy of the page with a script that writes every marker's bounding box
#    into the DOM, which --dump-dom prints; the page itself has no script);
#  - printed to PDF, each subject's page is one A4 page;
#  - the ids, one of them full of HTML's special characters, are shown as
#    text, not read as markup.
# With --update-screenshot it also writes docs/report.png from the page.
# It skips (exit 0, saying so) only where Chromium cannot be had.
set -euo pipefail
cd "$(dirname "$0")/../.."
tarvik=${TARVIK_EXE:-build/tarvik}
if [ ! -x "$tarvik" ]; then
  echo "tests/report/run.sh: $tarvik is not built" >&2
  exit 1
fi
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "tests/report/run.sh: SKIPPED: no chromium on this machine (Debian package chromium)" >&2
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --hide-scrollbars "--user-data-dir=$work/profile")
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
run_browser() { timeout 120 "$browser" "${flags[@]}" "$@" 2>>"$work/browser.log"; }

"$tarvik" tests/report/subjects.csv "$work/out.csv" --equations 2022,2021,2017 --interpret --id id \
  --report "$work/report" --quiet
pages=$(ls "$work/report"/subject-*.html | wc -l)
[ "$pages" -eq 4 ] || { echo "tests/report/run.sh: $pages subject pages, not 4" >&2; exit 1; }
if grep -q '<script' "$work/report"/*.html; then
  echo "tests/report/run.sh: the report has a script" >&2
  exit 1
fi

# The screenshot.
run_browser --window-size=800,1130 "--screenshot=$work/page.png" "file://$work/report/subject-1.html" >/dev/null
python3 tests/report/check_report.py screenshot "$work/page.png"

# The markers, by the harness.
for n in 1 2 3 4; do
  sed 's|</body>|<script src="'"$PWD"'/tests/report/harness.js"></script></body>|' \
    "$work/report/subject-$n.html" >"$work/report/harness-$n.html"
  run_browser --window-size=800,1130 --run-all-compositor-stages-before-draw --virtual-time-budget=5000 \
    --dump-dom "file://$work/report/harness-$n.html" >"$work/dom-$n.html"
  python3 tests/report/check_report.py markers "$work/dom-$n.html" "$work/report/subject-$n.html"
done

# One printed page per subject.
for n in 1 2 3 4; do
  run_browser --no-pdf-header-footer "--print-to-pdf=$work/subject-$n.pdf" "file://$work/report/subject-$n.html" >/dev/null
  python3 tests/report/check_report.py pdf "$work/subject-$n.pdf"
done

# The ids as text: the third subject's is <b>&"x'</b>, escaped.
python3 tests/report/check_report.py escaped "$work/report/index.html" "$work/report/subject-3.html"

if [ "${1:-}" = "--update-screenshot" ]; then
  cp "$work/page.png" docs/report.png
  echo "tests/report/run.sh: docs/report.png written" >&2
fi
echo "tests/report/run.sh: the report shows, orders its markers and prints as it should" >&2
