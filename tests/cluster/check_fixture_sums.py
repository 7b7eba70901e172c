#!/usr/bin/env python3
"""Recomputes every checksum stored in the disk-image fixtures.

Each fixture of tests/fixtures/cluster names its stored sums: "#! sum AT N"
is the strict checksum (CRC-16/ARC of bytes AT .. AT+N-1 taken from the
last to the first, OR 0x80000000) stored as a little-endian u32 at AT+N;
"#! xdesc AT" is a 32-byte AU descriptor whose u16 at 30 is (low 16 bits
of the strict checksum of its bytes 0..29 + 0x1111) mod 65536. The sums
are computed here with crcmod, independently of the library.

usage: check_fixture_sums.py FOLDER
"""

import os
import re
import struct
import sys

import crcmod.predefined

CRC16 = crcmod.predefined.mkCrcFun("crc-16")


def strict(data):
    return CRC16(bytes(data)[::-1]) | 0x80000000


def image(text):
    """The bytes of the fixture as a dict offset -> byte."""
    out = {}
    at = 0
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("@"):
            head, _, line = line[1:].partition(" ")
            at = int(head, 0)
        for pair in line.split():
            out[at] = int(pair, 16)
            at += 1
    return out


def span(img, start, n):
    return bytes(img.get(start + i, 0) for i in range(n))


def main():
    folder = sys.argv[1]
    faults = 0
    checked = 0
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".hex"):
            continue
        text = open(os.path.join(folder, name)).read()
        img = image(text)
        for m in re.finditer(r"^#! sum (\d+) (\d+)$", text, re.M):
            start, n = int(m.group(1)), int(m.group(2))
            stored = struct.unpack("<I", span(img, start + n, 4))[0]
            want = strict(span(img, start, n))
            checked += 1
            if stored != want:
                print("%s: sum at %d is 0x%08x, want 0x%08x" % (name, start + n, stored, want))
                faults += 1
        for m in re.finditer(r"^#! xdesc (\d+)$", text, re.M):
            start = int(m.group(1))
            stored = struct.unpack("<H", span(img, start + 30, 2))[0]
            want = ((strict(span(img, start, 30)) & 0xFFFF) + 0x1111) % 65536
            checked += 1
            if stored != want:
                print("%s: descriptor check at %d is 0x%04x, want 0x%04x" % (name, start + 30, stored, want))
                faults += 1
    # The published vectors of the strict checksum.
    for data, want in ((b"123456789", 0x800039D9), (b"987654321", 0x8000BB3D), (b"\x01", 0x8000C0C1)):
        if strict(data) != want:
            print("strict(%r) = 0x%08x, want 0x%08x" % (data, strict(data), want))
            faults += 1
    print("%d stored sums checked, %d wrong" % (checked, faults))
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
