#!/usr/bin/python3
"""An independent reader of the graph monitor's raster metafiles.

    emf.py check FILE.emf [FILE.bmp]

checks the header (type, size, signature, version, byte and record
counts), every record's size and bounds, the single EMR_STRETCHDIBITS with
its 24-bit DIB and the closing EMR_EOF; with a BMP, also that the DIB's
pixels equal the bitmap's pixel for pixel. Prints "ok WIDTHxHEIGHT" and
exits 0, or prints the problem and exits 1. Python's struct alone.
"""
import struct
import sys

EMR_HEADER = 1
EMR_EOF = 14
EMR_STRETCHDIBITS = 81
SIGNATURE = 0x464D4520


class Bad(Exception):
    pass


def need(cond, what):
    if not cond:
        raise Bad(what)


def dib_pixels(data, off_bmi, off_bits, cb_bits):
    size, width, height, planes, bpp, compression = struct.unpack_from('<IiiHHI', data, off_bmi)
    need(size >= 40, 'bitmap header size %d' % size)
    need(planes == 1, 'planes %d' % planes)
    need(compression == 0, 'compression %d' % compression)
    need(bpp in (24, 32), 'bits per pixel %d' % bpp)
    need(width > 0 and height != 0, 'bitmap size %dx%d' % (width, height))
    stride = (width * bpp // 8 + 3) // 4 * 4
    rows = abs(height)
    need(cb_bits >= stride * rows, 'bits %d for %d rows of %d' % (cb_bits, rows, stride))
    need(off_bits + stride * rows <= len(data), 'bits past the end')
    step = bpp // 8
    pixels = []
    for r in range(rows):
        # Bottom-up for a positive height.
        y = rows - 1 - r if height > 0 else r
        base = off_bits + y * stride
        row = data[base:base + width * step]
        pixels.append(bytes(b for i in range(0, len(row), step) for b in row[i:i + 3]))
    return width, rows, pixels


def read_emf(data):
    need(len(data) >= 88, 'shorter than a header')
    rtype, rsize = struct.unpack_from('<II', data, 0)
    need(rtype == EMR_HEADER, 'first record type %d' % rtype)
    need(rsize >= 88 and rsize % 4 == 0 and rsize <= len(data), 'header size %d' % rsize)
    bounds = struct.unpack_from('<4i', data, 8)
    frame = struct.unpack_from('<4i', data, 24)
    sig, version, nbytes, nrecords, nhandles, _reserved = struct.unpack_from('<IIIIHH', data, 40)
    need(sig == SIGNATURE, 'signature %#x' % sig)
    need(version == 0x10000, 'version %#x' % version)
    need(nbytes == len(data), 'byte count %d for %d bytes' % (nbytes, len(data)))
    need(nhandles >= 1, 'handles %d' % nhandles)
    need(bounds[2] >= bounds[0] and bounds[3] >= bounds[1], 'bounds %r' % (bounds,))
    need(frame[2] > frame[0] and frame[3] > frame[1], 'frame %r' % (frame,))
    records = []
    at = 0
    while at < len(data):
        need(at + 8 <= len(data), 'record header past the end at %d' % at)
        rtype, rsize = struct.unpack_from('<II', data, at)
        need(rsize >= 8 and rsize % 4 == 0, 'record size %d at %d' % (rsize, at))
        need(at + rsize <= len(data), 'record past the end at %d' % at)
        records.append((rtype, at, rsize))
        at += rsize
        if rtype == EMR_EOF:
            break
    need(at == len(data), 'bytes after EMR_EOF')
    need(records[-1][0] == EMR_EOF, 'no EMR_EOF')
    need(len(records) == nrecords, 'record count %d, header says %d' % (len(records), nrecords))
    _, eof_at, eof_size = records[-1]
    need(eof_size == 20, 'EMR_EOF size %d' % eof_size)
    npal, offpal, size_last = struct.unpack_from('<III', data, eof_at + 8)
    need(npal == 0 and size_last == eof_size, 'EMR_EOF fields')
    dibs = [r for r in records if r[0] == EMR_STRETCHDIBITS]
    need(len(dibs) == 1, '%d EMR_STRETCHDIBITS records' % len(dibs))
    _, at, rsize = dibs[0]
    (xdest, ydest, xsrc, ysrc, cxsrc, cysrc, off_bmi, cb_bmi, off_bits, cb_bits, usage, rop, cxdest,
     cydest) = struct.unpack_from('<6i4I2I2i', data, at + 24)
    need(off_bmi + cb_bmi <= rsize and off_bits + cb_bits <= rsize, 'DIB outside its record')
    need(usage == 0 and rop == 0x00CC0020, 'usage %d, rop %#x' % (usage, rop))
    width, height, pixels = dib_pixels(data, at + off_bmi, at + off_bits, cb_bits)
    need((cxsrc, cysrc) == (width, height) and (cxdest, cydest) == (width, height), 'stretch sizes')
    need(bounds == (0, 0, width - 1, height - 1), 'bounds %r for %dx%d' % (bounds, width, height))
    return width, height, pixels


def read_bmp(data):
    need(data[:2] == b'BM', 'not a BMP')
    off_bits = struct.unpack_from('<I', data, 10)[0]
    return dib_pixels(data, 14, off_bits, len(data) - off_bits)


def main(argv):
    if len(argv) < 3 or argv[1] != 'check':
        print(__doc__.strip())
        return 2
    try:
        with open(argv[2], 'rb') as f:
            width, height, pixels = read_emf(f.read())
        if len(argv) > 3:
            with open(argv[3], 'rb') as f:
                bw, bh, bpixels = read_bmp(f.read())
            need((bw, bh) == (width, height), 'BMP %dx%d, EMF %dx%d' % (bw, bh, width, height))
            for y in range(height):
                if pixels[y] != bpixels[y]:
                    x = next(i for i in range(0, width * 3, 3) if pixels[y][i:i + 3] != bpixels[y][i:i + 3]) // 3
                    raise Bad('pixel %d,%d differs from the BMP' % (x, y))
    except (Bad, struct.error) as e:
        print('bad: %s' % e)
        return 1
    print('ok %dx%d' % (width, height))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
