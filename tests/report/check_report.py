#!/usr/bin/env python3
"""The checks of tests/report/run.sh on what the browser made of a report page.

  screenshot PNG          not blank: several colours, dark pixels among them
  markers DOM PAGE        the marker boxes the harness wrote, in z order on the
                          screen, at x linear in z, inside the chart; one per
                          data-measure of the page
  pdf PDF                 exactly one page
  escaped INDEX PAGE      the id <b>&"x'</b> shown as text
"""
import re
import struct
import sys
import zlib


def fail(message):
    print(f"tests/report/check_report.py: {message}", file=sys.stderr)
    sys.exit(1)


def png_pixels(path):
    """The pixels of an 8-bit RGB or RGBA PNG, non-interlaced, as rows of bytes."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} is not a PNG")
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if name == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or kind not in (2, 6) or interlace:
                fail(f"{path}: a PNG of depth {depth}, colour type {kind}: not read here")
        elif name == b"IDAT":
            idat += body
        at += 12 + length
    step = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    rows, previous, stride = [], bytearray(width * step), width * step
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, step, rows


def screenshot(path):
    width, height, step, rows = png_pixels(path)
    colours, dark = set(), 0
    for row in rows[::4]:
        for x in range(0, width * step, step * 4):
            rgb = row[x:x + 3]
            colours.add(rgb)
            dark += sum(rgb) < 200
    if len(colours) < 8 or dark < 50:
        fail(f"{path}: blank ({len(colours)} colours, {dark} dark pixels sampled)")
    print(f"screenshot {width}x{height}: {len(colours)} colours, {dark} dark pixels sampled")


def markers(dom_path, page_path):
    dom = open(dom_path, encoding="utf-8").read()
    found = re.search(r'<pre id="marker-boxes">(.*?)</pre>', dom, re.S)
    if not found:
        fail(f"{dom_path}: the harness wrote no marker boxes (did the page load?)")
    lines = [l.split() for l in found.group(1).strip().split("\n")]
    chart = [float(v) for v in lines[0][1:5]] if lines[0][0] == "chart" else fail("no chart box")
    boxes = []
    for l in lines[1:]:
        measure, z, left, right, top, bottom = l[0], float(l[1]), *map(float, l[2:6])
        boxes.append((z, (left + right) / 2, measure, left, right, top, bottom))
    page = open(page_path, encoding="utf-8").read()
    wanted = re.findall(r'data-measure="([^"]+)" data-z="([^"]+)"', page)
    if len(wanted) != len(boxes) or not boxes:
        fail(f"{page_path}: {len(wanted)} markers on the page, {len(boxes)} on the screen")
    for z, x, measure, left, right, top, bottom in boxes:
        if not (chart[0] <= left and right <= chart[1] and chart[2] <= top and bottom <= chart[3]):
            fail(f"{measure} (z {z}) lies outside the chart")
        if right - left < 4:
            fail(f"{measure}: a marker {right - left} px wide")
    ordered = sorted(b for b in boxes if -8 <= b[0] <= 8)
    for a, b in zip(ordered, ordered[1:]):
        if b[0] > a[0] and not b[1] > a[1]:
            fail(f"{b[2]} (z {b[0]}) is not right of {a[2]} (z {a[0]}): x {b[1]} <= {a[1]}")
    # Linear in z, within a pixel, for the markers on the axis.
    if len(ordered) >= 3 and ordered[-1][0] > ordered[0][0]:
        (z0, x0), (z1, x1) = ordered[0][:2], ordered[-1][:2]
        for z, x, measure, *_ in ordered:
            expected = x0 + (z - z0) / (z1 - z0) * (x1 - x0)
            if abs(x - expected) > 1.5:
                fail(f"{measure} (z {z}) at x {x:.1f}, not {expected:.1f}")
    print(f"{len(boxes)} markers in the order of their z-scores")


def pdf(path):
    data = open(path, "rb").read()
    pages = len(re.findall(rb"/Type\s*/Page(?![a-zA-Z])", data))
    if pages != 1:
        fail(f"{path}: {pages} pages, not 1")
    print(f"{path}: one page")


def escaped(index_path, page_path):
    for path in (index_path, page_path):
        text = open(path, encoding="utf-8").read()
        if "&lt;b&gt;&amp;&quot;x&#39;&lt;/b&gt;" not in text or "<b>&" in text:
            fail(f"{path}: the id <b>&\"x'</b> is not escaped")
    print("ids escaped")


if __name__ == "__main__":
    checks = {"screenshot": screenshot, "markers": markers, "pdf": pdf, "escaped": escaped}
    if len(sys.argv) < 3 or sys.argv[1] not in checks:
        fail("usage: check_report.py screenshot|markers|pdf|escaped FILE...")
    checks[sys.argv[1]](*sys.argv[2:])
