#!/usr/bin/python3
"""The olefile side of the data-file benchmark.

    olefile_load.py [--min-seconds S] --set NAME FILE... [--set NAME FILE...]

Opens every file of each set with olefile and reads every stream, in rounds
over all files of the set, for at least S seconds (1 by default) and at
least 5 rounds after one warm-up round. Prints one line per set: "<name>
<mean seconds per file>", the mean of the quickest round, so that other work
on the machine disturbs the figure as little as possible. The time is the
CPU time of the process spent reading, not the start of the interpreter.
"""

import sys
import time

import olefile


def load(path):
    ole = olefile.OleFileIO(path)
    try:
        for entry in ole.listdir(streams=True, storages=False):
            ole.openstream(entry).read()
    finally:
        ole.close()


def parse(argv):
    min_seconds = 1.0
    sets = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == "--min-seconds" and i + 1 < len(argv):
            min_seconds = float(argv[i + 1])
            i += 2
        elif arg == "--set" and i + 1 < len(argv):
            sets.append((argv[i + 1], []))
            i += 2
        elif sets and not arg.startswith("--"):
            sets[-1][1].append(arg)
            i += 1
        else:
            raise SystemExit("olefile_load.py: unexpected argument " + arg)
    if not sets or any(not files for _, files in sets):
        raise SystemExit("olefile_load.py: every --set needs files")
    return min_seconds, sets


def main(argv):
    min_seconds, sets = parse(argv)
    for name, files in sets:
        for path in files:
            load(path)
        rounds = 0
        total = 0.0
        best = None
        while total < min_seconds or rounds < 5:
            start = time.process_time()
            for path in files:
                load(path)
            elapsed = time.process_time() - start
            total += elapsed
            rounds += 1
            best = elapsed if best is None else min(best, elapsed)
        print("%s %.9f" % (name, best / len(files)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
