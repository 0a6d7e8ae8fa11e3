#!/usr/bin/python3
"""A second implementation of the parameter-file formats (docs/parmman-formats.md),
written from that page with struct and zlib.crc32, checked against parmtool.

    check_formats.py roundtrip PARMTOOL WORKDIR
        files written here are read by parmtool, files parmtool writes are read
        here, and both write the same bytes for the same content;
    check_formats.py dump FILE
        prints the file decoded here, as JSON in parmtool dump's form (a
        second reading of files other tests make);
    check_formats.py convert PARMTOOL MODELS APPDIR WORKDIR
        an RK2 file of seed 7 converted by parmtool holds each mapped value at
        its RK4 1.00 parameter and the RK4 1.00 defaults elsewhere; without the
        RK4 1.00 data file, or from a damaged file, the target is untouched.
"""
import json
import os
import random
import struct
import subprocess
import sys
import zlib

MAGIC = {"hxp": b"CVPF", "cus": b"CVUG", "par": b"CVOP"}
FIELDS = {"hxp": ["modelCode", "dataFileVersion", "codeVersion", "parameterTotal", "count"],
          "cus": ["modelCode", "dataFileVersion", "codeVersion", "count"],
          "par": ["modelCode", "codeVersion", "count"]}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


# ---- The formats ----
def encode(record):
    fmt = record["format"]
    fields = [record[name] for name in FIELDS[fmt]]
    header = struct.pack("<%di" % len(fields), *fields)
    if fmt == "hxp":
        body = b"".join(struct.pack("<ii", a, v) for a, v in record["table"])
    elif fmt == "cus":
        body = struct.pack("<%di" % len(record["numbers"]), *record["numbers"])
    else:
        body = b"".join(struct.pack("<ii", n, v) for n, v in record["entries"])
    data = MAGIC[fmt] + struct.pack("<HH", 1, len(header)) + header + body
    return data + struct.pack("<I", zlib.crc32(data) & 0xFFFFFFFF)


def decode(data):
    fmt = next(f for f, m in MAGIC.items() if data[:4] == m)
    major, length = struct.unpack_from("<HH", data, 4)
    assert major == 1, "major %d" % major
    names = FIELDS[fmt]
    assert len(names) * 4 <= length <= 256, "header length %d" % length
    values = struct.unpack_from("<%di" % len(names), data, 8)
    record = dict(zip(names, values))
    record["format"] = fmt
    count = record["count"]
    at = 8 + length
    size = 4 if fmt == "cus" else 8
    assert len(data) == at + count * size + 4, "length"
    (crc,) = struct.unpack_from("<I", data, len(data) - 4)
    assert crc == zlib.crc32(data[:-4]) & 0xFFFFFFFF, "checksum"
    if fmt == "hxp":
        record["table"] = [struct.unpack_from("<ii", data, at + 8 * i) for i in range(count)]
    elif fmt == "cus":
        record["numbers"] = list(struct.unpack_from("<%di" % count, data, at))
    else:
        record["entries"] = [struct.unpack_from("<ii", data, at + 8 * i) for i in range(count)]
    return record


def normalized(record):
    """The form parmtool dump prints and parmtool write reads."""
    out = {"format": record["format"]}
    for name in FIELDS[record["format"]]:
        out[name] = record[name]
    if record["format"] == "hxp":
        out["values"] = [[i, a, v] for i, (a, v) in enumerate(record["table"]) if a or v]
    elif record["format"] == "cus":
        out["numbers"] = list(record["numbers"])
    else:
        out["entries"] = [list(e) for e in record["entries"]]
    return out


def comparable(dumped):
    dumped = dict(dumped)
    dumped.pop("dataFileVersionText", None)
    dumped.pop("codeVersionText", None)
    return dumped


def parmtool(tool, *args, env=None):
    return subprocess.run([tool, *args], capture_output=True, text=True, env=env, timeout=120)


# ---- Round trips ----
def cases():
    rnd = random.Random(15)
    for count in (100, 1300, 25600):
        for total in (0, count):
            table = [(rnd.choice([0, -1, 0xFFFF, rnd.randint(-2**31, 2**31 - 1)]),
                      rnd.randint(-2**31, 2**31 - 1)) for _ in range(count)]
            table[0] = (0, 0)
            yield "hxp-%d-%d" % (count, total), {
                "format": "hxp", "modelCode": 11, "dataFileVersion": 0x102, "codeVersion": 103,
                "parameterTotal": total, "count": count, "table": table}
    for count in (0, 1, 500):
        numbers = rnd.sample(range(25600), count)
        yield "cus-%d" % count, {"format": "cus", "modelCode": 6, "dataFileVersion": 0x100,
                                 "codeVersion": 120, "count": count, "numbers": numbers}
    numbers = rnd.sample(range(25600), 40)
    yield "par-40", {"format": "par", "modelCode": 3, "codeVersion": 100, "count": 40,
                     "entries": [(n, rnd.randint(-2**31, 2**31 - 1)) for n in numbers]}


def roundtrip(tool, work):
    os.makedirs(work, exist_ok=True)
    for name, record in cases():
        mine = os.path.join(work, name + ".mine")
        theirs = os.path.join(work, name + ".theirs")
        spec = os.path.join(work, name + ".json")
        data = encode(record)
        with open(mine, "wb") as f:
            f.write(data)
        # Written here, read by parmtool.
        r = parmtool(tool, "dump", mine)
        check(r.returncode == 0, "%s: dump failed: %s" % (name, r.stderr))
        if r.returncode == 0:
            check(comparable(json.loads(r.stdout)) == normalized(record),
                  "%s: parmtool reads other content" % name)
        # Written by parmtool (through the library's writer), read here.
        with open(spec, "w") as f:
            json.dump(normalized(record), f)
        r = parmtool(tool, "write", spec, "-o", theirs)
        check(r.returncode == 0, "%s: write failed: %s" % (name, r.stderr))
        if r.returncode == 0:
            with open(theirs, "rb") as f:
                written = f.read()
            check(written == data, "%s: parmtool writes other bytes" % name)
            check(normalized(decode(written)) == normalized(record),
                  "%s: the written file holds other content" % name)
        print("ok", name)


# ---- The conversion ----
def number(v):
    if isinstance(v, str):
        return int(v, 16) - (1 << 32 if int(v, 16) >= 1 << 31 else 0)
    return v


def set_path(doc, path, value):
    parts = []
    for part in path.split("."):
        while "[" in part:
            head, rest = part.split("[", 1)
            if head:
                parts.append(head)
            index, part = rest.split("]", 1)
            parts.append(int(index))
        if part:
            parts.append(part)
    target = doc
    for p in parts[:-1]:
        target = target[p]
    target[parts[-1]] = value


def model_version(desc, code_version):
    """The groups of one code version: [(code, number, [params])]."""
    with open(desc) as f:
        doc = json.load(f)
    if doc["codeVersion"] != code_version:
        version = next(v for v in doc["versions"] if v["codeVersion"] == code_version)
        for edit in version.get("edits", []):
            if "set" in edit:
                set_path(doc, edit["set"], edit["value"])
            elif "dropGroup" in edit:
                doc["groups"] = [g for g in doc["groups"] if g["code"] != edit["dropGroup"]]
            elif "dropParam" in edit:
                gcode, pcode = edit["dropParam"].split(".")
                for g in doc["groups"]:
                    if g["code"] == gcode:
                        g["params"] = [p for p in g["params"] if p["code"] != int(pcode)]
    groups = []
    for position, g in enumerate(doc["groups"]):
        groups.append((g["code"], number(g.get("number", position)), g["params"]))
    return doc, groups


def convert(tool, models, app, work):
    os.makedirs(work, exist_ok=True)
    par = os.path.join(work, "seed7.par")
    hxp = os.path.join(work, "seed7.hxp")
    r = parmtool(tool, "write-par", os.path.join(models, "RK2.json"), "--seed", "7", "-o", par)
    check(r.returncode == 0, "write-par failed: %s" % r.stderr)
    with open(par, "rb") as f:
        old = decode(f.read())
    rk2, rk2_groups = model_version(os.path.join(models, "RK2.json"), "1.00")
    rk4, rk4_groups = model_version(os.path.join(models, "RK4.json"), "1.00")
    check(old["modelCode"] == 3 and old["codeVersion"] == 100, "the .par header")
    check(len(old["entries"]) == sum(len(p) for _, _, p in rk2_groups), "one entry per RK2 parameter")

    env = dict(os.environ, CORVANE_HOME=app)
    r = parmtool(tool, "convert", par, hxp, env=env)
    check(r.returncode == 0, "convert failed: %s" % r.stderr)
    with open(hxp, "rb") as f:
        new = decode(f.read())

    base = number(rk4["addressBase"])
    expected = [(0, 0)] * (len(rk4_groups) * 100)
    where = {}
    for gcode, gnum, params in rk4_groups:
        for p in params:
            expected[gnum * 100 + p["code"]] = (gnum * 256 + p["code"] + base, number(p.get("default", 0)))
            where["%s.%d" % (gcode, p["code"])] = gnum * 100 + p["code"]
    total = sum(len(p) for _, _, p in rk4_groups)
    values = dict(old["entries"])
    mapped = 0
    for _, gnum, params in rk2_groups:
        for p in params:
            if "rk4" in p:
                index = where[p["rk4"]]
                expected[index] = (expected[index][0], values[gnum * 100 + p["code"]])
                mapped += 1
    check(mapped == 35, "35 RK2 parameters have a target (%d)" % mapped)
    check((new["modelCode"], new["dataFileVersion"], new["codeVersion"]) == (11, 0x100, 100),
          "header %r" % ((new["modelCode"], new["dataFileVersion"], new["codeVersion"]),))
    check(new["parameterTotal"] == total, "total %d, expected %d" % (new["parameterTotal"], total))
    check(new["table"] == expected, "the converted table")
    print("ok convert: %d mapped, %d entries skipped" % (mapped, len(old["entries"]) - mapped))

    # Refusals leave the target as it was.
    marker = b"not replaced"
    os.makedirs(os.path.join(work, "empty"), exist_ok=True)
    damaged = os.path.join(work, "damaged.par")
    r = parmtool(tool, "damage", par, "-o", damaged, "--flip-byte", "20")
    check(r.returncode == 0, "damage failed: %s" % r.stderr)
    for name, source, environment, code in (
            ("no RK4 1.00", par, dict(os.environ, CORVANE_HOME=os.path.join(work, "empty")), 8),
            ("damaged", damaged, env, 4)):
        target = os.path.join(work, "target.hxp")
        with open(target, "wb") as f:
            f.write(marker)
        r = parmtool(tool, "convert", source, target, env=environment)
        check(r.returncode == code, "%s: code %d, expected %d" % (name, r.returncode, code))
        with open(target, "rb") as f:
            check(f.read() == marker, "%s: the target changed" % name)
        check(not [n for n in os.listdir(work) if ".tmp-" in n], "%s: a temporary file is left" % name)
        print("ok convert refused:", name)


def main(argv):
    if len(argv) == 4 and argv[1] == "roundtrip":
        roundtrip(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as f:
            print(json.dumps(normalized(decode(f.read()))))
        return 0
    elif len(argv) == 6 and argv[1] == "convert":
        convert(argv[2], argv[3], argv[4], argv[5])
    else:
        print(__doc__)
        return 2
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
