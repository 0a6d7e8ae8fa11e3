#!/usr/bin/python3
"""The .xls export's peer: python3-xlwt writes the same cells, spans and
formats as the report's own writer, from a sheet dumped as JSON.

    xlwt_peer.py SHEET.json OUT.xls [--repeat N]

Reading the JSON is not timed; each repetition builds the workbook (fonts,
palette colour, one style per format used, cells, merges, column widths)
and saves it. Prints "xlwt_ms <median of the repetitions>".
"""
import json
import statistics
import sys
import time

import xlwt

GREEN_INDEX = 0x21  # a free palette slot, set to the labels' green
BLUE_INDEX = 0x0C   # the standard palette's pure blue


def bgr(colour):
    return colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF


def write(sheet, path):
    wb = xlwt.Workbook(encoding="utf-8")
    wb.set_colour_RGB(GREEN_INDEX, 189, 255, 148)
    ws = wb.add_sheet("Sheet1")
    # Twips to 1/256 of the width of '0' (about 7 pixels at 96 dpi, 105 twips).
    for i, w in enumerate(sheet["widths"]):
        ws.col(i).width = int(w * 256 / 105)
    styles = {}

    def style(cell):
        key = (cell["back"], cell["fore"], cell["bold"], cell["framed"])
        st = styles.get(key)
        if st is None:
            st = xlwt.XFStyle()
            font = xlwt.Font()
            font.name = sheet["font"]
            font.height = 200
            font.bold = cell["bold"]
            if bgr(cell["fore"]) == (0, 0, 255):
                font.colour_index = BLUE_INDEX
            st.font = font
            if cell["back"] != 0xFFFFFF:
                pattern = xlwt.Pattern()
                pattern.pattern = xlwt.Pattern.SOLID_PATTERN
                pattern.pattern_fore_colour = GREEN_INDEX
                st.pattern = pattern
            if cell["framed"]:
                borders = xlwt.Borders()
                borders.left = borders.right = borders.top = borders.bottom = xlwt.Borders.THIN
                st.borders = borders
            styles[key] = st
        return st

    spans = {(s[1], s[0]): s[2] for s in sheet["spans"]}
    covered = set()
    for (row, col), n in spans.items():
        for c in range(col + 1, col + n):
            covered.add((row, c))
    for cell in sheet["cells"]:
        row, col = cell["row"], cell["col"]
        if (row, col) in covered:
            continue
        n = spans.get((row, col))
        if n:
            ws.write_merge(row - 1, row - 1, col - 1, col + n - 2, cell["text"], style(cell))
        else:
            ws.write(row - 1, col - 1, cell["text"], style(cell))
    wb.save(path)


def main():
    args = sys.argv[1:]
    repeat = 5
    if "--repeat" in args:
        i = args.index("--repeat")
        repeat = int(args[i + 1])
        del args[i:i + 2]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(args[0], encoding="utf-8") as f:
        sheet = json.load(f)
    times = []
    for _ in range(max(1, repeat)):
        start = time.perf_counter()
        write(sheet, args[1])
        times.append((time.perf_counter() - start) * 1000.0)
    print("xlwt_ms %.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main())
