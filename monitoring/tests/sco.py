#!/usr/bin/python3
"""Scope files (*.sco) read and written with nothing but struct, to check
the program's reader and writer against a second implementation.

  sco.py golden DIR        write the golden and damaged files into DIR
  sco.py rewrite IN OUT    read IN strictly and write it again as OUT
  sco.py time IN           read IN, print the seconds the read took
"""
import struct
import sys
import time

MAGIC = 39153


def put_string(out, data):
    n = len(data)
    if n < 0xFF:
        out += struct.pack('<B', n)
    elif n < 0xFFFE:
        out += struct.pack('<BH', 0xFF, n)
    else:
        out += struct.pack('<BHI', 0xFF, 0xFFFF, n)
    out += data


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            raise EOFError('end of file')
        values = struct.unpack_from(fmt, self.data, self.at)
        self.at += size
        return values[0] if len(values) == 1 else values

    def string(self):
        n = self.take('<B')
        if n == 0xFF:
            n = self.take('<H')
            if n == 0xFFFE:
                raise ValueError('wide string')
            if n == 0xFFFF:
                n = self.take('<I')
                if n == 0xFFFFFFFF:
                    raise ValueError('64-bit length')
        if self.at + n > len(self.data):
            raise EOFError('string past the end')
        s = self.data[self.at:self.at + n]
        self.at += n
        return s


FIELDS = ('on', 'id', 'addr', 'addrIndex', 'idName', 'addrName', 'offset', 'div', 'colour',
          'width', 'graph')


def read(data):
    r = Reader(data)
    if r.take('<i') != MAGIC:
        raise ValueError('not a scope file')
    scope = {'elapsed': r.take('<i'), 'span': r.take('<i'), 'ymax': r.take('<d'),
             'ymin': r.take('<d'), 'channels': []}
    for _ in range(4):
        c = {'on': r.take('<i'), 'id': r.take('<i'), 'addr': r.take('<h'),
             'addrIndex': r.take('<i'), 'idName': r.string(), 'addrName': r.string(),
             'offset': r.take('<i'), 'div': r.take('<i'), 'colour': r.take('<I'),
             'width': r.take('<i'), 'graph': r.take('<i')}
        scope['channels'].append(c)
    scope['graphs'] = r.take('<i')
    scope['multi'] = r.take('<i')
    count = r.take('<i')
    if count < 0:
        raise ValueError('negative point count')
    scope['count'] = count
    for c in scope['channels']:
        c['points'] = []
        if not c['on']:
            continue
        for _ in range(count):
            x = r.string()
            y = r.string()
            c['points'].append((x, y))
    scope['rest'] = data[r.at:]
    return scope


def write(scope):
    out = bytearray(struct.pack('<iiidd', MAGIC, scope['elapsed'], scope['span'], scope['ymax'],
                                scope['ymin']))
    for c in scope['channels']:
        out += struct.pack('<iihi', c['on'], c['id'], c['addr'], c['addrIndex'])
        put_string(out, c['idName'])
        put_string(out, c['addrName'])
        out += struct.pack('<iiIii', c['offset'], c['div'], c['colour'], c['width'], c['graph'])
    points = [c['points'] for c in scope['channels'] if c['on']]
    count = scope.get('count', max([len(p) for p in points], default=0))
    out += struct.pack('<iii', scope['graphs'], scope['multi'], count)
    for p in points:
        for x, y in p:
            put_string(out, x)
            put_string(out, y)
    return bytes(out)


def channel(on, name=b'', points=()):
    return {'on': on, 'id': 1 if on else -1, 'addr': 0x310 if on else 0, 'addrIndex': 1 if on else -1,
            'idName': name, 'addrName': name[:3] + b'_CH' if on else b'', 'offset': 8, 'div': 5,
            'colour': 0xB5FFE7, 'width': 1, 'graph': 0, 'points': list(points)}


def golden():
    day = 86400.0
    ch0 = [(repr(n * 0.1 / day).replace('.', ',').encode(), b'Null' if n in (3, 4) else
            ('%d,25' % (n * 10)).encode()) for n in range(8)]
    ch2 = [(repr(n * 0.1 / day).encode(), b'Null' if n == 6 else ('-%d.5' % n).encode())
           for n in range(8)]
    return {'elapsed': 3661, 'span': 5, 'ymax': 150.0, 'ymin': -20.0,
            'channels': [channel(1, b'R' + b'k' * 299, ch0), channel(0),
                         channel(1, b'T' + b'z' * 69999, ch2), channel(0)],
            'graphs': 2, 'multi': 1}


def damaged(good):
    """Damaged files for the reader's corpus: name -> bytes."""
    files = {'wrong_magic.sco': struct.pack('<i', 39154) + good[4:],
             'truncated_header.sco': good[:11],
             'truncated_string.sco': good[:60]}
    # A small file with one channel on and one pair, to damage further.
    small = {'elapsed': 0, 'span': 5, 'ymax': 100.0, 'ymin': 0.0,
             'channels': [channel(1, b'RTU_1', [(b'0', b'1')]), channel(0), channel(0), channel(0)],
             'graphs': 1, 'multi': 0}
    files['small.sco'] = write(small)
    base = write(dict(small, channels=[dict(small['channels'][0], idName=b'')] + small['channels'][1:]))
    at = 4 * 3 + 16 + 4 + 4 + 2 + 4  # the first channel's key prefix
    files['unicode_marker.sco'] = base[:at] + b'\xff\xfe\xff' + base[at + 1:]
    files['long_form.sco'] = base[:at] + b'\xff\xff\xff\xff\xff\xff\xff' + base[at + 1:]
    for name, count in (('count_negative.sco', -1), ('count_huge.sco', 2**31 - 1),
                        ('count_beyond.sco', 3)):
        files[name] = write(dict(small, count=count))
    return files


def main(argv):
    if argv[1] == 'golden':
        import os
        good = write(golden())
        with open(os.path.join(argv[2], 'golden.sco'), 'wb') as f:
            f.write(good)
        for name, data in damaged(good).items():
            with open(os.path.join(argv[2], name), 'wb') as f:
                f.write(data)
        return 0
    if argv[1] == 'rewrite':
        with open(argv[2], 'rb') as f:
            scope = read(f.read())
        assert scope['rest'] == b'', 'bytes after the points'
        on = [c for c in scope['channels'] if c['on']]
        for c in on:
            assert len(c['points']) == scope['count']
            # Python's shortest repr, read back by the program.
            c['points'] = [(repr(float(x)).encode(),
                            y if y == b'Null' else repr(float(y)).encode()) for x, y in c['points']]
        with open(argv[3], 'wb') as f:
            f.write(write(scope))
        return 0
    if argv[1] == 'time':
        with open(argv[2], 'rb') as f:
            data = f.read()
        start = time.perf_counter()
        scope = read(data)
        for c in scope['channels']:
            for x, y in c['points']:
                float(x)
                if y != b'Null':
                    float(y)
        print('%.6f' % (time.perf_counter() - start))
        return 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
