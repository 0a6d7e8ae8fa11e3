#!/usr/bin/python3
"""A second reader of the staged drive data files.

Reads every file under $CORVANE_BUILD_DIR/app/DataFile with python3-olefile
and decodes every stream with struct, straight from the layout of the data
file (storages, streams, record sizes and offsets). Checks the storage tree
with its names' case, every stream's size against the counts read before it,
and every decoded field against mkinv's normalized form of the description
(tools/models/<model>.json) for that code version.

usage: check_olefile.py MKINV
"""

import json
import os
import struct
import subprocess
import sys

import olefile

TITLE = 30


def field_text(raw):
    """A text field as the normalized form prints it."""
    end = raw.find(b"\0")
    if end < 0:
        end = len(raw)
    body = raw[:end]
    if any(raw[end:]):
        return "hex:" + raw.hex()
    try:
        text = body.decode("utf-8", errors="strict")
    except UnicodeDecodeError:
        return "hex:" + raw.hex()
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def degree_fix(title):
    """A message title as a reader hands it out: 05 'C' and 05 'F' carry the
    degree sign (UTF-8 C2 B0)."""
    t = bytearray(title)
    if t[0] == 0x05 and t[1] == ord("C"):
        t[0:4] = b"\xc2\xb0C\0"
    elif t[0] == 0x05 and t[1] == ord("F"):
        t[0:3] = b"\xc2\xb0F"
    return bytes(t)


class Check:
    def __init__(self, path):
        self.path = path
        self.ole = olefile.OleFileIO(path)
        self.lines = []
        self.streams = set()
        self.storages = set()

    def stream(self, path, size):
        """The bytes of a stream that must be exactly `size` bytes long."""
        if not self.ole.exists(path) or self.ole.get_type(path) != olefile.STGTY_STREAM:
            raise AssertionError("%s: no stream %r" % (self.path, path))
        data = self.ole.openstream(path).read()
        if len(data) != size or self.ole.get_size(path) != size:
            raise AssertionError("%s: stream %r holds %d bytes, its counts give %d"
                                 % (self.path, path, len(data), size))
        self.streams.add(path)
        self.storages.add(path.rsplit("/", 1)[0])
        return data

    def out(self, key, value):
        self.lines.append("%s = %s" % (key, value))

    def num(self, key, value):
        self.out(key, str(value))

    def text(self, key, raw):
        self.out(key, field_text(raw))

    def reserved(self, key, raw):
        if any(raw):
            self.out(key, raw.hex())

    def ints(self, path, count):
        data = self.stream(path, 4 * count)
        return list(struct.unpack("<%di" % count, data))

    def titles(self, data, first, count):
        return [data[TITLE * (first + i):TITLE * (first + i + 1)] for i in range(count)]

    def decode(self):
        # Device Spec
        dev = self.stream("Device Spec/Device Info", 100)
        version, model_code = struct.unpack_from("<12si", dev, 0)
        base, diag_count = struct.unpack_from("<ii", dev, 68)
        (pole,) = struct.unpack_from("<i", dev, 84)
        (eeprom,) = struct.unpack_from("<i", dev, 96)
        self.text("device.version", version)
        self.num("device.modelCode", model_code)
        self.out("device.bytes16", dev[16:68].hex())
        self.num("device.addressBase", base)
        self.num("device.diagCount", diag_count)
        self.out("device.bytes76", dev[76:84].hex())
        self.num("device.poleWordAddress", pole)
        self.out("device.bytes88", dev[88:96].hex())
        self.num("device.eepromAddress", eeprom)
        for i, d in enumerate(self.ints("Device Spec/Diag Number", diag_count)):
            self.num("diag[%d]" % i, d)

        # IO Spec
        head = struct.unpack("<8i", self.stream("IO Spec/IO Info", 32))
        ti, ibits, fi, to, obits, fo, istatus, ostatus = head
        for key, v in zip(["inputCount", "inputBits", "inputTitleCount", "outputCount",
                           "outputBits", "outputTitleCount", "inputStatus", "outputStatus"], head):
            self.num("io." + key, v)
        terms = self.stream("IO Spec/Terminal Info", 36 * (ti + to))
        for kind, first, count in (("inputs", 0, ti), ("outputs", ti, to)):
            for i in range(count):
                name, gap, func = struct.unpack_from("<30s2si", terms, 36 * (first + i))
                self.text("io.%s[%d].name" % (kind, i), name)
                self.reserved("io.%s[%d].reserved30" % (kind, i), gap)
                self.num("io.%s[%d].function" % (kind, i), func)
        titles = self.stream("IO Spec/IO Func Msg Title", TITLE * (fi + fo))
        for kind, first, count in (("inputTitles", 0, fi), ("outputTitles", fi, fo)):
            for i, t in enumerate(self.titles(titles, first, count)):
                self.text("io.%s[%d]" % (kind, i), t)

        # Trip Spec
        head = struct.unpack("<8i", self.stream("Trip Spec/Trip Info", 32))
        nt, tcode, at, dt, nw, wcode, aw, dw = head
        for key, v in zip(["trips.nameCount", "trips.codeAddress", "trips.wordCount",
                           "trips.dataCount", "warnings.nameCount", "warnings.codeAddress",
                           "warnings.wordCount", "warnings.dataCount"], head):
            self.num(key, v)
        names = self.stream("Trip Spec/Trip Name", TITLE * (nt + nw))
        for kind, first, count in (("trips", 0, nt), ("warnings", nt, nw)):
            for i, t in enumerate(self.titles(names, first, count)):
                self.text("%s.names[%d]" % (kind, i), t)
        addrs = self.ints("Trip Spec/Comm Addr", at + aw)
        for kind, first, count in (("trips", 0, at), ("warnings", at, aw)):
            for i in range(count):
                self.num("%s.words[%d]" % (kind, i), addrs[first + i])
        data = self.stream("Trip Spec/Trip Info Data", 56 * (dt + dw))
        for kind, first, count in (("trips", 0, dt), ("warnings", dt, dw)):
            for i in range(count):
                addr, name, gap, disp, dec, unit = struct.unpack_from("<i30s2sii12s", data,
                                                                      56 * (first + i))
                key = "%s.data[%d]" % (kind, i)
                self.num(key + ".address", addr)
                self.text(key + ".name", name)
                self.reserved(key + ".reserved34", gap)
                self.num(key + ".display", disp)
                self.num(key + ".decimals", dec)
                self.text(key + ".unit", unit)

        # Message Spec
        (m,) = self.ints("Message Spec/Total Message", 1)
        counts = self.ints("Message Spec/Msg Title Num", m)
        titles = self.stream("Message Spec/Msg Title", TITLE * sum(counts))
        self.num("messages.count", m)
        row = 0
        for k, n in enumerate(counts):
            self.num("messages[%d].titleCount" % k, n)
            for j, t in enumerate(self.titles(titles, row, n)):
                self.text("messages[%d].titles[%d]" % (k, j), degree_fix(t))
            row += n

        # Common Spec
        (c,) = self.ints("Common Spec/Total Common", 1)
        common = self.stream("Common Spec/Common Info", 72 * c)
        self.num("common.count", c)
        for i in range(c):
            (addr, name, gap34, carried, gmax, gmin, disp, dec, unit, gap66,
             flags) = struct.unpack_from("<i30s2siiiii10s2si", common, 72 * i)
            key = "common[%d]" % i
            self.num(key + ".address", addr)
            self.text(key + ".name", name)
            self.reserved(key + ".reserved34", gap34)
            self.num(key + ".carried", carried)
            self.num(key + ".gaugeMax", gmax)
            self.num(key + ".gaugeMin", gmin)
            self.num(key + ".display", disp)
            self.num(key + ".decimals", dec)
            self.text(key + ".unit", unit)
            self.reserved(key + ".reserved66", gap66)
            self.num(key + ".flags", flags)

        # Parameter Spec: sub-storages named by position
        (g,) = self.ints("Parameter Spec/Total Group", 1)
        self.num("groups.count", g)
        for i in range(g):
            store = "Parameter Spec/Group-%d" % i
            number, code, attr, p = struct.unpack("<i12sii", self.stream(store + "/Group Info", 24))
            key = "groups[%d]" % i
            self.num(key + ".number", number)
            self.text(key + ".code", code)
            self.num(key + ".attribute", attr)
            self.num(key + ".paramCount", p)
            params = self.stream(store + "/Parameter", 100 * p)
            for k in range(p):
                (pcode, name, name2, default, pmax, pmin, disp, dec, unit,
                 pattr) = struct.unpack_from("<i30s30siiiii12si", params, 100 * k)
                pk = "%s.params[%d]" % (key, k)
                self.num(pk + ".code", pcode)
                self.text(pk + ".name", name)
                self.text(pk + ".name2", name2)
                self.num(pk + ".default", default)
                self.num(pk + ".max", pmax)
                self.num(pk + ".min", pmin)
                self.num(pk + ".display", disp)
                self.num(pk + ".decimals", dec)
                self.text(pk + ".unit", unit)
                self.num(pk + ".attribute", pattr)

        # Init Order
        (n,) = self.ints("Init Order/Total Init Order", 1)
        self.num("initOrder.count", n)
        for i, a in enumerate(self.ints("Init Order/Init Order Para Addr", n)):
            self.num("initOrder[%d]" % i, a)

    def tree_matches(self):
        """Every storage and stream of the file is one the layout names, with
        exactly that spelling; nothing is missing and nothing is extra."""
        have_streams, have_storages = set(), set()
        for entry in self.ole.listdir(streams=True, storages=False):
            have_streams.add("/".join(entry))
        for entry in self.ole.listdir(streams=False, storages=True):
            have_storages.add("/".join(entry))
        want_storages = set(self.storages) | {"Parameter Spec"}
        if have_streams != self.streams or have_storages != want_storages:
            raise AssertionError("%s: unexpected tree: extra %s, missing %s" % (
                self.path,
                sorted((have_streams - self.streams) | (have_storages - want_storages)),
                sorted((self.streams - have_streams) | (want_storages - have_storages))))


def first_difference(got, want):
    for i in range(max(len(got), len(want))):
        a = got[i] if i < len(got) else "<end>"
        b = want[i] if i < len(want) else "<end>"
        if a != b:
            return "line %d: file gives %r, description %r" % (i + 1, a, b)
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    mkinv = sys.argv[1]
    staged = os.path.join(os.environ["CORVANE_BUILD_DIR"], "app", "DataFile")
    models = os.path.join(os.environ["CORVANE_SOURCE_DIR"], "tools", "models")
    if not os.path.isdir(staged) or not os.listdir(staged):
        print("nothing staged in %s" % staged, file=sys.stderr)
        return 1

    failures = 0
    checked = 0
    for model in sorted(os.listdir(staged)):
        desc = os.path.join(models, model + ".json")
        if not os.path.isfile(desc):
            print("%s: staged without a description" % model, file=sys.stderr)
            failures += 1
            continue
        with open(desc, encoding="utf-8") as f:
            doc = json.load(f)
        versions = [doc["codeVersion"]] + [v["codeVersion"] for v in doc.get("versions", [])]
        expected = {"%s_%s.inv" % (model, v.replace(".", "_")): v for v in versions}
        present = set(os.listdir(os.path.join(staged, model)))
        if present != set(expected):
            print("%s: staged %s, the description has %s"
                  % (model, sorted(present), sorted(expected)), file=sys.stderr)
            failures += 1
        for name in sorted(present & set(expected)):
            path = os.path.join(staged, model, name)
            try:
                check = Check(path)
                check.decode()
                check.tree_matches()
                want = subprocess.run([mkinv, desc, "--normalize", "--version", expected[name]],
                                      check=True, capture_output=True,
                                      encoding="utf-8").stdout.splitlines()
                diff = first_difference(check.lines, want)
                if diff:
                    raise AssertionError("%s: %s" % (path, diff))
                checked += 1
            except (AssertionError, struct.error, OSError, subprocess.CalledProcessError) as e:
                print(e, file=sys.stderr)
                failures += 1
    print("%d staged files checked, %d failures" % (checked, failures))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
