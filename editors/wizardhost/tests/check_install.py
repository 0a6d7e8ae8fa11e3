"""The register writes a wizard install should make, from the model
description and wizard_probe's output for the same script, compared with the
writes a drive received.

usage: check_install.py MODEL_JSON PROBE_OUTPUT WRITES tcp|rtu

PROBE_OUTPUT holds the probe's "g,c value [(default d)]" lines; WRITES one
"write WIRE VALUE" a line, in the order received. Pass 1 writes every
writable parameter of the writable groups back to its default (0 for the
shown input terminals' functions), pass 2 the values that differ from the
default and every terminal. On Modbus TCP the wire address is the program
address, on RTU one less. Prints the first difference; exit status 1 then.
"""
import json
import re
import sys

READ_ONLY, NO_TRANSFER, MAKER_ONLY = 0x1, 0x4000, 0x8000


def number(v):
    return int(v, 0) if isinstance(v, str) else int(v or 0)


def expected(model, values, bus):
    base = number(model["addressBase"])
    groups = model["groups"]
    address = lambda g, c: base + g * 256 + c
    codes = [str(g["code"]) for g in groups]
    terminals = set()
    if "5" not in model["model"]:
        for terminal in model["io"]["inputs"][: model["io"]["inputBits"]]:
            group, code = terminal["function"].split(".")
            terminals.add(address(codes.index(group), int(code)))
    pass1, pass2 = [], []
    for g, group in enumerate(groups):
        if number(group.get("attribute")) & MAKER_ONLY:
            continue
        for p in group["params"]:
            if number(p.get("attribute")) & (READ_ONLY | NO_TRANSFER | MAKER_ONLY):
                continue
            a = address(g, p["code"])
            default = p["default"] & 0xFFFF
            value = values.get((g, p["code"]), default) & 0xFFFF
            pass1.append((a, 0 if a in terminals else default))
            if value != default or a in terminals:
                pass2.append((a, value))
    shift = 0 if bus == "tcp" else 1
    return [(a - shift, v) for a, v in pass1 + pass2]


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in ("tcp", "rtu"):
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        model = json.load(f)
    values = {}
    with open(sys.argv[2]) as f:
        for line in f:
            m = re.match(r"(\d+),(\d+) (-?\d+)", line)
            if m:
                values[(int(m[1]), int(m[2]))] = int(m[3])
    with open(sys.argv[3]) as f:
        writes = [tuple(int(w) for w in line.split()[1:3]) for line in f if line.startswith("write ")]
    want = expected(model, values, sys.argv[4])
    for i, (w, e) in enumerate(zip(writes, want)):
        if w != e:
            print(f"write {i}: received {w[0]} {w[1]}, expected {e[0]} {e[1]}")
            sys.exit(1)
    if len(writes) != len(want):
        print(f"{len(writes)} writes received, {len(want)} expected")
        sys.exit(1)
    print(f"{len(writes)} writes as expected")


main()
