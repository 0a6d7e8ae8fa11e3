#!/usr/bin/python3
"""Checks report workbooks (.xls) against the sheets they were written from
(the .json beside each file), with readers of their own:

  olefile  one stream "Workbook" of at least 4096 bytes;
  xlrd     texts, merged cells, and through each cell's format bold, font
           face and size, text and background colours, frames; column widths;
  office   LibreOffice converts every file to fods (spans, colours, bold,
           frames, column widths) and to UTF-8 csv (the text grid).

usage: check_xls.py [--peers olefile,xlrd,office] FILE.xls...
"""

import argparse
import os
import sys

import sheetmodel as sm

# Column widths are stored in 1/256 of the digit width of the default font;
# a 10 pt digit is 7 pixels at 96 dpi, 105 twips.
DIGIT_TWIPS = 105


def rgb(book, index):
    colour = book.colour_map.get(index)
    return "#%02x%02x%02x" % colour if colour else None


def check_olefile(path, fail):
    import olefile
    if not fail.check(olefile.isOleFile(path), path, "not a compound file"):
        return
    with olefile.OleFileIO(path) as ole:
        entries = ole.listdir(streams=True, storages=True)
        fail.check(entries == [["Workbook"]], path, f"entries {entries}")
        if ole.exists("Workbook"):
            size = ole.get_size("Workbook")
            fail.check(size >= 4096, path, f"Workbook holds {size} bytes, fewer than 4096")


def check_xlrd(path, model, fail):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    fail.check(book.nsheets == 1, path, f"{book.nsheets} sheets")
    sh = book.sheet_by_index(0)

    def value(r, c):
        if r - 1 < sh.nrows and c - 1 < sh.row_len(r - 1):
            return sh.cell_value(r - 1, c - 1)
        return ""

    for r in range(1, model.rows + 1):
        for c in range(1, sm.COLUMNS + 1):
            v = value(r, c)
            fail.check(v == model.text(r, c), f"{path} row {r} column {c}",
                       f"text {v!r} instead of {model.text(r, c)!r}")
    for r in range(model.rows + 1, sh.nrows + 1):
        fail.check(not any(value(r, c) for c in range(1, sm.COLUMNS + 1)), path,
                   f"text in row {r}, past the sheet's {model.rows} rows")

    merged = {}
    for rlo, rhi, clo, chi in sh.merged_cells:
        fail.check(rhi == rlo + 1, path, f"merge over rows {rlo + 1}..{rhi}")
        merged[(rlo + 1, clo + 1)] = chi - clo
    fail.check(merged == model.wide_spans(), path,
               f"merged cells differ: extra {sorted(set(merged.items()) - set(model.wide_spans().items()))[:5]}, "
               f"missing {sorted(set(model.wide_spans().items()) - set(merged.items()))[:5]}")

    for (r, c), cell in sorted(model.cells.items()):
        shows = cell["text"] or cell["framed"] or cell["back"] != sm.WHITE
        if not shows:
            continue
        at = f"{path} row {r} column {c}"
        if not fail.check(r - 1 < sh.nrows and c - 1 < sh.row_len(r - 1), at, "cell missing"):
            continue
        xf = book.xf_list[sh.cell_xf_index(r - 1, c - 1)]
        font = book.font_list[xf.font_index]
        if cell["text"]:
            fail.check(bool(font.bold) == cell["bold"], at, f"bold is {bool(font.bold)}")
            fail.check(rgb(book, font.colour_index) == cell["fore"], at,
                       f"font colour {rgb(book, font.colour_index)} instead of {cell['fore']}")
            fail.check(font.name == cell["font"], at, f"font {font.name!r}")
            fail.check(font.height == round(cell["size"] * 20), at, f"font height {font.height}")
        if cell["back"] != sm.WHITE:
            bg = xf.background
            fail.check(bg.fill_pattern == 1 and rgb(book, bg.pattern_colour_index) == cell["back"], at,
                       f"fill {bg.fill_pattern} {rgb(book, bg.pattern_colour_index)} instead of {cell['back']}")
        b = xf.border
        edges = [(b.top_line_style, b.top_colour_index), (b.bottom_line_style, b.bottom_colour_index),
                 (b.left_line_style, b.left_colour_index), (b.right_line_style, b.right_colour_index)]
        if cell["framed"]:
            fail.check(all(style == 1 and rgb(book, colour) == sm.BLACK for style, colour in edges), at,
                       f"frame {edges} instead of four thin black lines")
        else:
            fail.check(all(style == 0 for style, _ in edges), at, f"unframed cell has lines {edges}")

    for c in range(1, sm.COLUMNS + 1):
        info = sh.colinfo_map.get(c - 1)
        want = model.widths[c - 1]
        if fail.check(info is not None, path, f"no width for column {c}"):
            got = info.width * DIGIT_TWIPS / 256
            fail.check(abs(got - want) <= 0.1 * want, path,
                       f"column {c} is {got:.0f} twips wide instead of {want}")


def check_widths(path, got, want, fail):
    """LibreOffice measures the digit of whatever face stands in for the
    sheet's font, so the widths are checked against each other (within 5 %)
    and only loosely (within 30 %) in absolute terms."""
    if not fail.check(len(got) >= sm.COLUMNS and all(got[:sm.COLUMNS]), path, f"column widths {got}"):
        return
    got = got[:sm.COLUMNS]
    total_got, total_want = sum(got), sum(want)
    for c, (g, w) in enumerate(zip(got, want), start=1):
        share_got, share_want = g / total_got, w / total_want
        fail.check(abs(share_got - share_want) <= 0.05 * share_want, path,
                   f"column {c}: {g:.0f} of {total_got:.0f} twips against {w} of {total_want}")
    fail.check(abs(total_got - total_want) <= 0.3 * total_want, path,
               f"sheet {total_got:.0f} twips wide instead of {total_want}")


def check_office(paths, models, fail):
    out = os.path.join(os.environ.get("TMPDIR", "/tmp"), "xls-office")
    sm.soffice(paths, "fods", os.path.join(out, "fods"))
    sm.soffice(paths, sm.CSV_UTF8, os.path.join(out, "csv"))
    for path in paths:
        model = models[path]
        stem = os.path.splitext(os.path.basename(path))[0]
        fods_path = os.path.join(out, "fods", stem + ".fods")
        csv_path = os.path.join(out, "csv", stem + ".csv")
        if not fail.check(os.path.exists(fods_path) and os.path.exists(csv_path), path,
                          "LibreOffice did not convert it"):
            continue
        fods = sm.Fods(fods_path, model.rows + 2)
        sm.check_fods_formats(fods, model, fail, fods_path)
        check_widths(fods_path, fods.widths, model.widths, fail)
        grid = sm.read_csv(csv_path)
        expected = model.grid()
        fail.check(len(grid) == len(expected), csv_path, f"{len(grid)} rows instead of {len(expected)}")
        for r, (got, want) in enumerate(zip(grid, expected), start=1):
            fail.check(got == want, csv_path, f"row {r} is {got} instead of {want}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peers", default="olefile,xlrd")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    peers = set(args.peers.split(","))
    fail = sm.Failures()
    models = {p: sm.model_for(p) for p in args.files}
    for path in args.files:
        if "olefile" in peers:
            check_olefile(path, fail)
        if "xlrd" in peers:
            check_xlrd(path, models[path], fail)
    if "office" in peers:
        check_office(args.files, models, fail)
    return fail.exit(f"{len(args.files)} workbook(s), {args.peers}")


if __name__ == "__main__":
    sys.exit(main())
