"""Prints what Python's configparser reads from a profile file: each section
as "[name]" and each entry as "key=value", in file order. Bytes are decoded
as Latin-1, so every byte of a name or value comes out as it is in the file.
Strict mode: a duplicate section or key fails the read (exit status 1)."""
import configparser
import sys

parser = configparser.ConfigParser(strict=True, interpolation=None, delimiters=('=',))
parser.optionxform = str
with open(sys.argv[1], encoding='latin-1') as f:
    parser.read_file(f)
lines = []
for section in parser.sections():
    lines.append('[' + section + ']')
    for key, value in parser.items(section, raw=True):
        lines.append(key + '=' + value)
sys.stdout.buffer.write(('\n'.join(lines) + '\n').encode('latin-1'))
