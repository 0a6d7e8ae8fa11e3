#!/usr/bin/python3
"""An independent writer of application page files (*.drw), on struct only.

    drwgen.py DESCRIPTION.json -o OUT.drw [--truncate N]
    drwgen.py --corpus DIR

It takes the page descriptions of mkdrw (docs/page-description.md) with a
solid ("fill") or explicit ("pixels") background; drawn backgrounds and
"GRP.code" parameter references are mkdrw's business and are refused here.
Beyond mkdrw it writes texts as UTF-16 ({"utf16": "..."}) and cuts the file
after N bytes (--truncate). --corpus writes a set of small, partly damaged
pages, the seed corpus of the page fuzzer.
"""

import argparse
import json
import os
import struct
import sys

MARKER_BASE = 0xBACDCD00
TYPES = {"button": 100, "panel": 200, "link": 300}


def class_tag(name):
    tag = 0
    for ch in name.encode("latin-1"):
        c = ch - 256 if ch >= 128 else ch
        tag = ((c << 8) + 33 * tag) & 0xFFFFFFFF
    return tag


PAGE_TAG = class_tag("CApplicationDoc")


def number(v):
    if isinstance(v, bool):
        raise ValueError("a number, not %r" % (v,))
    if isinstance(v, int):
        return v
    if isinstance(v, str) and v.lower().startswith("0x"):
        return int(v, 16)
    if isinstance(v, str) and v.lower().startswith("-0x"):
        return -int(v[1:], 16)
    raise ValueError("not a number: %r" % (v,))


def i32(v):
    return struct.pack("<i", number(v))


def u32(v):
    return struct.pack("<I", number(v) & 0xFFFFFFFF)


def length_prefix(n):
    if n < 0xFF:
        return struct.pack("<B", n)
    if n < 0xFFFE:
        return struct.pack("<BH", 0xFF, n)
    return struct.pack("<BHI", 0xFF, 0xFFFF, n)


def string(v):
    if isinstance(v, str):
        data = v.encode("utf-8")
        return length_prefix(len(data)) + data
    if isinstance(v, dict) and "hex" in v:
        data = bytes.fromhex(v["hex"])
        return length_prefix(len(data)) + data
    if isinstance(v, dict) and "utf16" in v:
        data = v["utf16"].encode("utf-16-le", errors="surrogatepass")
        return b"\xff\xfe\xff" + length_prefix(len(data) // 2) + data
    raise ValueError("not a text: %r" % (v,))


def colour(text):
    t = text.lstrip("#")
    if len(t) == 6:
        t = "ff" + t
    if len(t) != 8:
        raise ValueError("colour #RRGGBB or #AARRGGBB: %r" % (text,))
    a, r, g, b = (int(t[i:i + 2], 16) for i in range(0, 8, 2))
    return bytes([b, g, r, a])


def background(desc):
    bg = desc.get("background", {})
    w = number(bg.get("width", 0))
    h = number(bg.get("height", 0))
    if "draw" in bg:
        raise ValueError("drawn backgrounds need mkdrw")
    if "pixels" in bg:
        pixels = bytes.fromhex(bg["pixels"])
        if len(pixels) != max(w, 0) * max(h, 0) * 4:
            raise ValueError("pixels: %d bytes for %dx%d" % (len(pixels), w, h))
    else:
        pixels = colour(bg.get("fill", "#ffffff")) * (max(w, 0) * max(h, 0))
    return number(bg.get("flag", 0)), w, h, pixels


def obj_type(v):
    if isinstance(v, str) and v in TYPES:
        return TYPES[v]
    return number(v)


def page_object(o, raw, index):
    if "param" in o:
        raise ValueError("objects[%d]: parameter references need mkdrw" % index)
    fields = {
        "type": obj_type(o["type"]),
        "rect": o.get("rect", [0, 0, 0, 0]),
        "text1": o.get("text1", ""),
        "text2": o.get("text2", ""),
        "text3": o.get("text3", o.get("target", "")),
        "group": o.get("group", 0),
        "code": o.get("code", 0),
        "inputs": o.get("inputs", 2),
        "outputs": o.get("outputs", 1),
        "spare": o.get("spare", 2),
    }
    prefix = "objects[%d]." % index
    for key, value in raw.items():
        if key.startswith(prefix):
            field = key[len(prefix):]
            if field not in fields:
                raise ValueError("raw: unknown field %s" % key)
            fields[field] = obj_type(value) if field == "type" else value
    rect = fields["rect"]
    if len(rect) != 4:
        raise ValueError("objects[%d].rect: four numbers" % index)
    out = i32(fields["type"]) + b"".join(i32(v) for v in rect)
    out += string(fields["text1"]) + string(fields["text2"]) + string(fields["text3"])
    for name in ("group", "code", "inputs", "outputs", "spare"):
        out += i32(fields[name])
    return out


def marker_word(desc, raw):
    if "marker" in raw:
        return number(raw["marker"])
    kind = desc.get("marker", "v1")
    return {"v1": MARKER_BASE | 1, "v0": MARKER_BASE, "tag": PAGE_TAG | 1, "none": None}[kind]


def has_text3(word):
    if word is None:
        return False
    if (word & 0xFFFFFF00) in (MARKER_BASE, PAGE_TAG & 0xFFFFFF00):
        return (word & 0xFF) >= 1
    return False


def page(desc):
    raw = desc.get("raw", {})
    flag, w, h, pixels = background(desc)
    flag = raw.get("flag", flag)
    w = raw.get("width", w)
    h = raw.get("height", h)
    if "pixels" in raw:
        pixels = bytes.fromhex(raw["pixels"])
    texts = list(desc.get("texts", []))
    texts += [""] * (3 - len(texts))
    for i in range(3):
        texts[i] = raw.get("texts[%d]" % i, texts[i])
    word = marker_word(desc, raw)
    out = b"" if word is None else u32(word)
    out += i32(flag) + i32(w) + i32(h) + pixels
    out += string(texts[0]) + string(texts[1])
    if has_text3(word):
        out += string(texts[2])
    objects = desc.get("objects", [])
    out += i32(raw.get("count", len(objects)))
    for i, o in enumerate(objects):
        out += page_object(o, raw, i)
    return out


def small_page():
    """2x2 pixels and one object of each kind."""
    return {
        "background": {"flag": 1, "width": 2, "height": 2, "pixels": "0102037f" "ffffffff" "00000000" "10203040"},
        "texts": ["first", "second", "third"],
        "objects": [
            {"type": "button", "rect": [10, 20, 171, 61], "text1": "Freq:", "text2": "DRV-01",
             "group": 1, "code": 1},
            {"type": "panel", "rect": [200, 20, 300, 120], "text1": "Mode:", "text2": "DRV-09",
             "group": 1, "code": 9, "inputs": 1, "outputs": 5},
            {"type": "link", "rect": [10, 100, 110, 130], "text1": "Speed", "target": "Speed.drw"},
        ],
    }


def corpus():
    base = small_page()

    def variant(**changes):
        d = json.loads(json.dumps(base))
        d.update(changes)
        return d

    pages = {
        "small": base,
        "v0": variant(marker="v0"),
        "unmarked": variant(marker="none"),
        "tag": variant(marker="tag"),
        "version5": variant(raw={"marker": "0xF80BED05"}),
        "empty": {"texts": ["", "", ""]},
        "utf16": variant(texts=[{"utf16": "\ud55c\uad6d\uc5b4"}, {"utf16": "a\ud800b"}, "x"]),
        "long-text": variant(texts=["a" * 254, "b" * 255, "c" * 0xFFFE]),
        "unknown-type": variant(raw={"objects[1].type": 150}),
        "negative-size": variant(raw={"width": -1}),
        "huge-size": variant(raw={"width": 0x8000, "height": 0x8000}),
        "too-wide": variant(raw={"width": 8193, "height": 1}),
        "short-pixels": variant(raw={"pixels": "00112233"}),
        "count-negative": variant(raw={"count": -1}),
        "count-huge": variant(raw={"count": 0x7FFFFFFF}),
    }
    return {name: page(d) for name, d in pages.items()}


def main():
    ap = argparse.ArgumentParser(description="independent writer of page files")
    ap.add_argument("description", nargs="?")
    ap.add_argument("-o", "--output")
    ap.add_argument("--truncate", type=int)
    ap.add_argument("--corpus")
    args = ap.parse_args()
    try:
        if args.corpus:
            os.makedirs(args.corpus, exist_ok=True)
            for name, data in corpus().items():
                with open(os.path.join(args.corpus, name + ".drw"), "wb") as f:
                    f.write(data)
            return 0
        if not args.description or not args.output:
            ap.error("a description and -o OUT are needed")
        with open(args.description, encoding="utf-8") as f:
            desc = json.load(f)
        data = page(desc)
        if args.truncate is not None:
            data = data[:args.truncate]
        with open(args.output, "wb") as f:
            f.write(data)
        return 0
    except (ValueError, KeyError, OSError) as e:
        print("drwgen: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
