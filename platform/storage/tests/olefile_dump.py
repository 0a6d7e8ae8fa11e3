"""Lists a compound file with olefile, a reader independent of libgsf.

    olefile_dump.py <file>

One line per entry, in byte order of the paths:
    storage<TAB>path
    stream<TAB>path<TAB>size<TAB>bytes as hex
Paths join the names as stored with '/'. Exit status 2 when olefile reports
a defect of the file.
"""
import sys

import olefile


def main():
    path = sys.argv[1]
    if not olefile.isOleFile(path):
        print("not a compound file", file=sys.stderr)
        return 2
    # raise_defects: any inconsistency olefile notices fails the test.
    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    lines = []
    for parts in ole.listdir(streams=True, storages=True):
        name = "/".join(parts)
        kind = ole.get_type(parts)
        if kind == olefile.STGTY_STORAGE:
            lines.append("storage\t" + name)
        elif kind == olefile.STGTY_STREAM:
            data = ole.openstream(parts).read()
            size = ole.get_size(parts)
            if size != len(data):
                print("size %d but %d bytes in %s" % (size, len(data), name), file=sys.stderr)
                return 2
            lines.append("stream\t%s\t%d\t%s" % (name, size, data.hex()))
        else:
            lines.append("other\t" + name)
    ole.close()
    for line in sorted(lines, key=lambda l: l.encode("utf-8")):
        sys.stdout.write(line + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
