"""The report sheet a file was written from, and what the checkers share:
the expected text grid, LibreOffice conversions and their readers.

A model is the JSON the sample writer stores beside each file: the row
count, the twelve column widths in twips, every written cell (row, column,
text, back, fore, bold, framed, font, size) and the spans (row, column,
columns). Rows and columns count from 1.
"""

import csv
import json
import os
import re
import pathlib
import shutil
import subprocess
import xml.etree.ElementTree as ET

COLUMNS = 12
WHITE = "#ffffff"
BLACK = "#000000"


class Model:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        self.path = path
        self.rows = data["rows"]
        self.widths = data["widths"]
        self.cells = {(c["row"], c["column"]): c for c in data["cells"]}
        self.spans = {(s["row"], s["column"]): s["columns"] for s in data["spans"]}

    def cell(self, row, column):
        return self.cells.get((row, column))

    def text(self, row, column):
        c = self.cell(row, column)
        return c["text"] if c else ""

    def wide_spans(self):
        """Spans joining more than one column: {(row, column): columns}."""
        return {k: n for k, n in self.spans.items() if n > 1}

    def grid(self):
        """The texts, rows 1.. row count, trailing empty rows dropped."""
        return trim([[self.text(r, c) for c in range(1, COLUMNS + 1)]
                     for r in range(1, self.rows + 1)])


class Failures:
    """Collects failed checks; prints the first few of each file."""

    def __init__(self):
        self.count = 0

    def check(self, ok, where, message):
        if not ok:
            self.count += 1
            if self.count <= 40:
                print(f"FAIL {where}: {message}")
        return ok

    def exit(self, what):
        if self.count:
            print(f"{self.count} failed check(s)")
            return 1
        print(f"{what}: all checks passed")
        return 0


def trim(grid):
    """Rows padded to twelve columns, cells stripped of blanks and no-break
    spaces at their ends, trailing empty rows dropped."""
    out = []
    for row in grid:
        cells = [c.strip(" \u00a0\t\r\n") for c in row][:COLUMNS]
        out.append(cells + [""] * (COLUMNS - len(cells)))
    while out and not any(out[-1]):
        out.pop()
    return out


def model_for(path):
    return Model(os.path.splitext(path)[0] + ".json")


def soffice(inputs, target, outdir, infilter=None):
    """One LibreOffice run converting every input to `target` in `outdir`,
    with its own profile below the test's temporary folder."""
    exe = shutil.which("soffice")
    if not exe:
        raise SystemExit("soffice is not installed (libreoffice-calc-nogui)")
    tmp = os.environ.get("TMPDIR", "/tmp")
    profile = os.path.join(tmp, "lo-profile")
    os.makedirs(outdir, exist_ok=True)
    # The profile is named by a file URL: a blank or other special
    # character in the path must be percent-encoded, or LibreOffice never
    # starts its profile and waits forever.
    cmd = [exe, "--headless", "--norestore",
           f"-env:UserInstallation={pathlib.Path(profile).as_uri()}"]
    if infilter:
        cmd.append(f"--infilter={infilter}")
    cmd += ["--convert-to", target, "--outdir", outdir] + list(inputs)
    run = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        raise SystemExit(f"soffice failed ({run.returncode}): {run.stderr}")
    return run


CSV_UTF8 = "csv:Text - txt - csv (StarCalc):44,34,76,1"


def read_csv(path):
    with open(path, encoding="utf-8", newline="") as f:
        return trim(list(csv.reader(f)))


NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
}


def q(prefix, name):
    return f"{{{NS[prefix]}}}{name}"


def length_twips(value):
    m = re.fullmatch(r"([0-9.]+)(in|cm|mm|pt)", value or "")
    if not m:
        return None
    v = float(m.group(1))
    return v * {"in": 1440, "cm": 1440 / 2.54, "mm": 144 / 2.54, "pt": 20}[m.group(2)]


class Fods:
    """A flat OpenDocument spreadsheet: the first table's cells with their
    resolved style properties, spans and column widths."""

    def __init__(self, path, max_rows):
        root = ET.parse(path).getroot()
        self.styles = {}
        for holder in root.iter():
            if holder.tag not in (q("office", "styles"), q("office", "automatic-styles")):
                continue
            for st in holder.findall("style:style", NS):
                props = {}
                for child in st:
                    for key, value in child.attrib.items():
                        props[key.split("}")[-1]] = value
                self.styles[st.get(q("style", "name"))] = (st.get(q("style", "parent-style-name")), props)
            for st in holder.findall("style:default-style", NS):
                if st.get(q("style", "family")) == "table-cell":
                    props = {}
                    for child in st:
                        for key, value in child.attrib.items():
                            props[key.split("}")[-1]] = value
                    self.styles[None] = (None, props)
        table = root.find(".//table:table", NS)
        self.widths = []
        column_styles = []  # what a cell without a style of its own takes
        for col in table.iter(q("table", "table-column")):
            n = min(int(col.get(q("table", "number-columns-repeated"), "1")), COLUMNS + 1)
            style = self.styles.get(col.get(q("table", "style-name")), (None, {}))[1]
            self.widths += [length_twips(style.get("column-width"))] * n
            column_styles += [col.get(q("table", "default-cell-style-name"))] * n
        self.cells = {}  # (row, column) -> (text, spanned columns, properties)
        r = 0
        for row in table.iter(q("table", "table-row")):
            repeat = int(row.get(q("table", "number-rows-repeated"), "1"))
            cells = []
            for cell in row:
                if cell.tag not in (q("table", "table-cell"), q("table", "covered-table-cell")):
                    continue
                n = int(cell.get(q("table", "number-columns-repeated"), "1"))
                text = "\n".join(self._text(p) for p in cell.findall("text:p", NS))
                span = int(cell.get(q("table", "number-columns-spanned"), "1"))
                n = min(n, COLUMNS + 1)
                for _ in range(n):
                    name = cell.get(q("table", "style-name"))
                    if name is None and len(cells) < len(column_styles):
                        name = column_styles[len(cells)]
                    cells.append((text, span, self.resolve(name)))
                if len(cells) > COLUMNS:
                    break
            # The last rows of a sheet come as one row repeated to the end.
            for _ in range(min(repeat, max_rows - r)):
                r += 1
                for c, value in enumerate(cells[:COLUMNS], start=1):
                    self.cells[(r, c)] = value
            if r >= max_rows:
                break

    def resolve(self, name):
        props = {}
        chain = []
        seen = set()
        while name in self.styles and name not in seen:
            seen.add(name)
            parent, own = self.styles[name]
            chain.append(own)
            name = parent
        if None in self.styles:
            chain.append(self.styles[None][1])
        for own in reversed(chain):
            props.update(own)
        return props

    @staticmethod
    def _text(p):
        out = [p.text or ""]
        for child in p:
            if child.tag == q("text", "s"):
                out.append(" " * int(child.get(q("text", "c"), "1")))
            else:
                out.append(Fods._text(child))
            out.append(child.tail or "")
        return "".join(out)

    def cell(self, row, column):
        return self.cells.get((row, column), ("", 1, {}))

    def wide_spans(self):
        return {k: v[1] for k, v in self.cells.items() if v[1] > 1}


def edge_is_black_line(props, edge):
    value = props.get(f"border-{edge}", props.get("border", "none"))
    return "solid" in value and "#000000" in value.lower()


def covered(model, row, column):
    """Whether the cell lies under a span anchored left of it."""
    return any(r == row and c < column < c + n for (r, c), n in model.spans.items())


def check_fods_formats(fods, model, fail, where, borders=True, covered_cells=True):
    """Spans, background, text colour, bold and (optionally) frames of every
    written cell of the model against the converted file; covered_cells
    False leaves out the cells under a span, which a page does not have."""
    fail.check(fods.wide_spans() == model.wide_spans(), where,
               f"spans differ: extra {sorted(set(fods.wide_spans().items()) - set(model.wide_spans().items()))[:5]}, "
               f"missing {sorted(set(model.wide_spans().items()) - set(fods.wide_spans().items()))[:5]}")
    for (r, c), cell in sorted(model.cells.items()):
        if not covered_cells and covered(model, r, c):
            continue
        _, _, props = fods.cell(r, c)
        at = f"{where} row {r} column {c}"
        if cell["back"] != WHITE:
            fail.check(props.get("background-color", "").lower() == cell["back"], at,
                       f"background {props.get('background-color')} instead of {cell['back']}")
        if cell["text"]:
            fail.check(props.get("color", BLACK).lower() == cell["fore"], at,
                       f"text colour {props.get('color')} instead of {cell['fore']}")
            bold = props.get("font-weight", "normal") in ("bold", "700")
            fail.check(bold == cell["bold"], at, f"bold is {bold}")
        if borders and cell["framed"]:
            for edge in ("top", "bottom", "left", "right"):
                fail.check(edge_is_black_line(props, edge), at, f"no black {edge} line")
