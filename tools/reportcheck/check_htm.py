#!/usr/bin/python3
"""Checks report web pages (.htm) against the sheets they were written from
(the .json beside each file):

  parser   Python's html.parser: UTF-8 with its meta tag, one table of 12
           columns, one row per sheet row, colspans, texts, colours, bold and
           frames; cell texts hold no markup (a name like <b>"x'& or a
           company <script>alert(1)</script> stays text);
  office   LibreOffice's HTML (StarCalc) import to fods (spans, colours,
           bold) and to UTF-8 csv (the text grid, cells trimmed of blanks and
           no-break spaces, trailing empty rows dropped).

usage: check_htm.py [--peers parser,office] FILE.htm...
"""

import argparse
import os
import re
import sys
from html.parser import HTMLParser

import sheetmodel as sm

# Elements a cell may hold: the attribute forms of bold and colour.
CELL_MARKUP = {"b", "font"}


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []        # every start tag, in order
        self.charset = None
        self.tables = 0
        self.cols = []
        self.rows = []        # per row: list of cells
        self.cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append(tag)
        if tag == "meta" and "charset" in a:
            self.charset = a["charset"].lower()
        elif tag == "table":
            self.tables += 1
        elif tag == "col":
            self.cols.append(a)
        elif tag == "tr":
            self.rows.append([])
        elif tag == "td":
            self.cell = {"attrs": a, "text": "", "inner": [], "font": None}
            self.rows[-1].append(self.cell)
        elif self.cell is not None:
            self.cell["inner"].append(tag)
            if tag == "font":
                self.cell["font"] = a.get("color")

    def handle_endtag(self, tag):
        if tag == "td":
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell["text"] += data


def style_of(attrs):
    out = {}
    for part in (attrs.get("style") or "").split(";"):
        if ":" in part:
            k, v = part.split(":", 1)
            out[k.strip().lower()] = v.strip().lower()
    return out


def check_parser(path, model, fail):
    with open(path, "rb") as f:
        raw = f.read()
    try:
        html = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        fail.check(False, path, f"not UTF-8: {e}")
        return
    page = Page()
    page.feed(html)
    page.close()
    fail.check(page.charset == "utf-8", path, f"meta charset {page.charset}")
    fail.check(page.tables == 1, path, f"{page.tables} tables")
    fail.check("script" not in page.tags, path, "the page holds a script element")
    fail.check(len(page.cols) == sm.COLUMNS, path, f"{len(page.cols)} col elements")
    for c, col in enumerate(page.cols[:sm.COLUMNS], start=1):
        px = int(col.get("width", "0"))
        fail.check(abs(px * 15 - model.widths[c - 1]) <= 15, path,
                   f"column {c} is {px} px wide for {model.widths[c - 1]} twips")
    fail.check(len(page.rows) == model.rows, path, f"{len(page.rows)} rows instead of {model.rows}")

    for r, row in enumerate(page.rows[:model.rows], start=1):
        c = 1
        for cell in row:
            at = f"{path} row {r} column {c}"
            a = cell["attrs"]
            n = int(a.get("colspan", "1"))
            want_n = model.spans.get((r, c), 1)
            fail.check(n == want_n, at, f"colspan {n} instead of {want_n}")
            m = model.cell(r, c) or {"text": "", "back": sm.WHITE, "fore": sm.BLACK,
                                     "bold": False, "framed": False}
            text = cell["text"]
            if m["text"]:
                fail.check(text.replace("\u00a0", " ") == m["text"], at,
                           f"text {text!r} instead of {m['text']!r}")
            else:
                fail.check(text == "\u00a0", at, f"empty cell holds {text!r}")
            fail.check(set(cell["inner"]) <= CELL_MARKUP, at, f"markup inside the cell: {cell['inner']}")
            css = style_of(a)
            if m["back"] != sm.WHITE:
                fail.check(a.get("bgcolor", "").lower() == m["back"], at, f"bgcolor {a.get('bgcolor')}")
                fail.check(css.get("background-color") == m["back"], at, f"CSS background {css}")
            else:
                fail.check("bgcolor" not in a, at, "bgcolor on a white cell")
            if m["text"]:
                bold = "b" in cell["inner"]
                fail.check(bold == m["bold"], at, f"<b> is {bold}")
                fail.check((css.get("font-weight") == "bold") == m["bold"], at, f"CSS bold {css}")
                want_font = None if m["fore"] == sm.BLACK else m["fore"]
                fail.check((cell["font"] or "").lower() == (want_font or ""), at,
                           f"font color {cell['font']} instead of {want_font}")
                fail.check(css.get("color") == want_font, at, f"CSS colour {css}")
            border = css.get("border", "")
            fail.check(bool(re.fullmatch(r"1px solid #000000", border)) == m["framed"], at,
                       f"CSS border {border!r}, framed {m['framed']}")
            c += n
        fail.check(c == sm.COLUMNS + 1, f"{path} row {r}", f"cells cover {c - 1} columns")


def check_office(paths, models, fail):
    out = os.path.join(os.environ.get("TMPDIR", "/tmp"), "htm-office")
    sm.soffice(paths, "fods", os.path.join(out, "fods"), infilter="HTML (StarCalc)")
    sm.soffice(paths, sm.CSV_UTF8, os.path.join(out, "csv"), infilter="HTML (StarCalc)")
    for path in paths:
        model = models[path]
        stem = os.path.splitext(os.path.basename(path))[0]
        fods_path = os.path.join(out, "fods", stem + ".fods")
        csv_path = os.path.join(out, "csv", stem + ".csv")
        if not fail.check(os.path.exists(fods_path) and os.path.exists(csv_path), path,
                          "LibreOffice did not convert it"):
            continue
        fods = sm.Fods(fods_path, model.rows + 2)
        # The HTML import reads frames from no attribute; only the CSS has
        # them. A page has no cells under a span.
        sm.check_fods_formats(fods, model, fail, fods_path, borders=False, covered_cells=False)
        grid = sm.read_csv(csv_path)
        expected = model.grid()
        fail.check(len(grid) == len(expected), csv_path, f"{len(grid)} rows instead of {len(expected)}")
        for r, (got, want) in enumerate(zip(grid, expected), start=1):
            fail.check(got == want, csv_path, f"row {r} is {got} instead of {want}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers", default="parser")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    peers = set(args.peers.split(","))
    fail = sm.Failures()
    models = {p: sm.model_for(p) for p in args.files}
    if "parser" in peers:
        for path in args.files:
            check_parser(path, models[path], fail)
    if "office" in peers:
        check_office(args.files, models, fail)
    return fail.exit(f"{len(args.files)} page(s), {args.peers}")


if __name__ == "__main__":
    sys.exit(main())
