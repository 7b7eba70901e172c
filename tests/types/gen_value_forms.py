#!/usr/bin/env python3
"""Writes the value-form cases of value_forms_gen_test.cpp with Python's
struct module alone, from the byte layouts of the packed, length-prefixed
and redo-log forms, never from the library:

    tests/types/gen_value_forms.py > tests/fixtures/types/value_forms.tsv

Each row: form (P packed, S length-prefixed, R redo log), type code, state
word, the value, and the bytes in hex. Values: integers in decimal; REAL and
DOUBLE as the hex of their bits; strings as text|blanks; binaries as hex;
ROWIDs as first.second.row; intervals as their words joined by commas;
decimals as plain text (in the length-prefixed and redo forms only: their
packed body is the in-memory record); date-times as year-month-day
hour:minute:second.nanoseconds zone (1000 for none), laid out as the older 12-byte form or the 13-byte value in the
packed and redo forms and as the record bit fields in the length-prefixed
one.
"""
import datetime
import decimal
import random
import struct
import sys

CHAR, VARCHAR2, VARCHAR, BIT, TINYINT, SMALLINT, INT, BIGINT, DEC = 0, 1, 2, 3, 5, 6, 7, 8, 9
REAL, DOUBLE, BINARY, VARBINARY, IVYM, IVDT, ROWID = 10, 11, 17, 18, 20, 21, 28
DATE, TIME, TIMESTAMP, TIME_TZ, DATETIME_TZ, TIMESTAMP2, DATETIME2_TZ = 14, 15, 16, 22, 23, 26, 27
TIMES = (DATE, TIME, TIMESTAMP, TIME_TZ, DATETIME_TZ, TIMESTAMP2, DATETIME2_TZ)
ZONED = (TIME_TZ, DATETIME_TZ, DATETIME2_TZ)
NANOS = (TIMESTAMP2, DATETIME2_TZ)
# Bytes of the record bit form by code.
REC4_LEN = {DATE: 3, TIME: 5, TIMESTAMP: 8, TIME_TZ: 7, DATETIME_TZ: 10, TIMESTAMP2: 9,
            DATETIME2_TZ: 11}
STRINGS = (CHAR, VARCHAR2, VARCHAR)
BINARIES = (BINARY, VARBINARY)
NO_VALUE = (0, 8, 5, 6)


def value_of(rng, code):
    """(text for the table, python value)."""
    if code == BIT:
        v = rng.choice([0, 1])
    elif code == TINYINT:
        v = rng.randint(-128, 127)
    elif code == SMALLINT:
        v = rng.randint(-32768, 32767)
    elif code == INT:
        v = rng.randint(-2**31, 2**31 - 1)
    elif code == BIGINT:
        v = rng.randint(-2**63, 2**63 - 1)
    elif code == REAL:
        v = struct.unpack("<I", struct.pack("<f", rng.uniform(-1e6, 1e6)))[0]
        return "0x%08x" % v, v
    elif code == DOUBLE:
        v = struct.unpack("<Q", struct.pack("<d", rng.uniform(-1e12, 1e12)))[0]
        return "0x%016x" % v, v
    elif code in STRINGS:
        text = "".join(rng.choice("abcxyz") for _ in range(rng.randint(0, 60)))
        blanks = rng.choice([0, 0, 1, 3])
        return "%s|%d" % (text, blanks), (text.encode(), blanks)
    elif code in BINARIES:
        data = bytes(rng.randrange(256) for _ in range(rng.randint(0, 60)))
        return data.hex(), data
    elif code == ROWID:
        v = (rng.randrange(2**16), rng.randrange(2**32), rng.randrange(2**48))
        return "%d.%d.%d" % v, v
    elif code == DEC:
        digits = rng.randint(1, 16)
        scale = rng.randint(0, min(digits, 6))
        v = decimal.Decimal(rng.randrange(10**digits)).scaleb(-scale)
        if rng.randrange(2):
            v = -v
        return format(v, "f"), v
    elif code in TIMES:
        day = datetime.date(1900, 1, 1)
        if code not in (TIME, TIME_TZ):
            day = datetime.date.fromordinal(rng.randint(1, datetime.date(9999, 12, 31).toordinal()))
        hms = (0, 0, 0) if code == DATE else (rng.randrange(24), rng.randrange(60), rng.randrange(60))
        ns = 0 if code == DATE else (rng.randrange(10**9) if code in NANOS
                                     else rng.randrange(10**6) * 1000)
        zone = rng.randint(-779, 840) if code in ZONED else 1000
        v = (day.year, day.month, day.day) + hms + (ns, zone)
        return "%d-%d-%d %d:%d:%d.%d %d" % v, v
    elif code == IVYM:
        v = (rng.randint(-9999, 9999), rng.randint(-11, 11), 0x0196)
        return ",".join(map(str, v)), v
    else:
        v = (rng.randint(-999, 999), rng.randint(-23, 23), rng.randint(-59, 59),
             rng.randint(-59, 59), rng.randint(-999999, 999999), 0x0626)
        return ",".join(map(str, v)), v
    return str(v), v


def word_body(code, v):
    if code in (REAL,):
        return struct.pack("<I", v)
    if code in (DOUBLE,):
        return struct.pack("<Q", v)
    if code == BIGINT:
        return struct.pack("<q", v)
    return struct.pack("<i", v)


def rowid(v):
    return struct.pack(">HI", v[0], v[1]) + v[2].to_bytes(6, "big")


def words(v):
    return struct.pack("<%di" % (len(v) - 1), *v[:-1]) + struct.pack("<I", v[-1])


def stored_decimal(v):
    """The stored form: an exponent byte (193 + w, or 62 - w when negative,
    0x80 for zero), then the base-100 digit groups as group + 1, or as
    101 - group with a closing 102 for a negative value."""
    if v == 0:
        return b"\x80"
    sign, digits, exp = abs(v).as_tuple()
    text = "".join(map(str, digits))
    point = len(text) + exp          # digits before the decimal point
    if point <= 0:
        text, point = "0" * (-point) + text, 0
    elif point > len(text):
        text += "0" * (point - len(text))
    whole, frac = text[:point], text[point:]
    if len(whole) % 2:
        whole = "0" + whole
    if len(frac) % 2:
        frac += "0"
    groups = [int(g) for g in
              [(whole + frac)[i:i + 2] for i in range(0, len(whole + frac), 2)]]
    weight = len(whole) // 2 - 1
    while groups and groups[0] == 0:
        groups.pop(0)
        weight -= 1
    while groups and groups[-1] == 0:
        groups.pop()
    if v > 0:
        return bytes([193 + weight] + [g + 1 for g in groups])
    out = [62 - weight] + [101 - g for g in groups]
    if len(out) < 21:
        out.append(102)
    return bytes(out)


def older_layout(v):
    """The older 12-byte layout: year to second, microseconds, zone."""
    y, mo, d, h, mi, sec, ns, zone = v
    return (struct.pack("<hBBBBB", y, mo, d, h, mi, sec) + (ns // 1000).to_bytes(3, "little")
            + struct.pack("<h", zone))


def value_bytes(v):
    """The 13-byte value: the fraction's low 24 bits at 7-9, its high byte at 12."""
    y, mo, d, h, mi, sec, ns, zone = v
    return (struct.pack("<hBBBBB", y, mo, d, h, mi, sec) + (ns & 0xFFFFFF).to_bytes(3, "little")
            + struct.pack("<hB", zone, ns >> 24))


def rec4(code, v):
    """The record bit fields, low byte first."""
    y, mo, d, h, mi, sec, ns, zone = v
    date = (y & 0x7FFF) | mo << 15 | d << 19
    frac = ns if code in NANOS else ns // 1000
    time = h | mi << 5 | sec << 11 | frac << 17
    zone_bits = zone & 0xFFFF
    if code == DATE:
        word = date
    elif code == TIME:
        word = time
    elif code == TIME_TZ:
        word = time | zone_bits << 40
    else:
        word = date | time << 24
        width = 9 if code in NANOS else 8
        if code in ZONED:
            word |= zone_bits << (8 * width)
    return word.to_bytes(REC4_LEN[code], "little")


def time_form(code, v):
    return value_bytes(v) if code in NANOS else older_layout(v)


def packed(code, state, v):
    out = struct.pack("<HI", code, state)
    if state in NO_VALUE:
        return out
    if code in STRINGS:
        return out + struct.pack("<II", len(v[0]), v[1]) + v[0]
    if code in BINARIES:
        return out + struct.pack("<II", len(v), 0) + v
    if code == ROWID:
        return out + rowid(v)
    if code in (IVYM, IVDT):
        return out + words(v)
    if code in TIMES:
        return out + time_form(code, v)
    return out + word_body(code, v)


def simple(code, state, v):
    if state != 1:
        return b"\xfe\xff"
    if code in (CHAR, VARCHAR2):
        return struct.pack("<HH", len(v[0]), v[1]) + v[0]
    if code == VARCHAR:
        return struct.pack("<H", len(v[0]) + v[1]) + v[0] + b" " * v[1]
    if code in BINARIES:
        return struct.pack("<H", len(v)) + v
    if code in (BIT, TINYINT):
        return struct.pack("<HB", 1, v & 0xFF)
    if code == SMALLINT:
        return struct.pack("<Hh", 2, v)
    if code == ROWID:
        return struct.pack("<H", 12) + rowid(v)
    if code in (IVYM, IVDT):
        body = words(v)
        return struct.pack("<H", len(body)) + body
    if code in TIMES:
        body = rec4(code, v)
        return struct.pack("<H", len(body)) + body
    if code == DEC:
        body = stored_decimal(v)
        return struct.pack("<H", len(body)) + body
    body = word_body(code, v)
    return struct.pack("<H", len(body)) + body


def redo(code, state, v):
    out = bytes([code | (state & 1) << 7])
    if state in NO_VALUE:
        return out
    if code in (CHAR, VARCHAR2):
        return out + struct.pack("<H", len(v[0])) + v[0]
    if code == VARCHAR:
        return out + struct.pack("<H", len(v[0]) + v[1]) + v[0] + b" " * v[1]
    if code in BINARIES:
        return out + struct.pack("<H", len(v)) + v
    if code in (BIT, TINYINT):
        return out + bytes([v & 0xFF])
    if code == SMALLINT:
        return out + struct.pack("<h", v)
    if code == ROWID:
        return out + rowid(v)
    if code in (IVYM, IVDT):
        return out + words(v)
    if code in TIMES:
        return out + time_form(code, v)
    if code == DEC:
        body = stored_decimal(v)
        return out + bytes([len(body)]) + body
    return out + word_body(code, v)


def main():
    rng = random.Random(47)
    rows = ["# form\tcode\tstate\tvalue\thex (written by gen_value_forms.py)"]
    codes = [CHAR, VARCHAR2, VARCHAR, BIT, TINYINT, SMALLINT, INT, BIGINT, REAL, DOUBLE,
             BINARY, VARBINARY, IVYM, IVDT, ROWID, DEC] + list(TIMES)
    for code in codes:
        for state in (1, 1, 1, 1, 3, 0, 8, 5, 6):
            text, v = value_of(rng, code)
            for form, write in (("P", packed), ("S", simple), ("R", redo)):
                if code == DEC and form == "P":
                    continue
                rows.append("%s\t%d\t%d\t%s\t%s" % (form, code, state, text,
                                                    write(code, state, v).hex()))
    sys.stdout.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
