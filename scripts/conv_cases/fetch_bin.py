"""Server values fetched into application BINARY buffers, one value at a time
and as column batches.

[single]: a server type (code, scale word), the value's bytes, whether text
is hexadecimal (bin_as_hex), the buffer size (-1: no buffer); the outcome:
result code, the buffer's bytes from its start ('-': nothing written; every
byte after them keeps its preset A5), source bytes used, bytes written and
full length ('-' where an error leaves them unset).

[batch]: a column (its elements as the batch holds them, ',' between rows,
'~' a NULL row), the element size and the rows converted (1 or 5); the
outcome: the call's code, then per row (',' between rows): the row's
recorded code ('.': none, 'N': NULL), the element's bytes ('.': untouched),
octet length, length, source bytes used and bytes written ('.': untouched).

Every expected byte comes from struct over the field tables of the forms:
numbers in little-endian machine form, the 12-byte ROWID big-endian, the
28-byte interval structure (code u32, sign i16, two zero bytes, five u32
fields), hexadecimal text through bytes.fromhex.
"""

import struct

NAME = "fetch_bin"

OK, TRUNC, NO_PAIR, FAILURE, SHORT, BAD_HEX = 70000, 70004, -70008, -70013, -70018, -70097

CHAR, VARCHAR2, VARCHAR, BIT, TINYINT, SMALLINT, INT, BIGINT = 0, 1, 2, 3, 5, 6, 7, 8
REAL, DOUBLE, BLOB, BINARY, VARBINARY, CLOB = 10, 11, 12, 17, 18, 19
IV_YM, IV_DT, ROWID = 20, 21, 28

YEAR, YEAR_TO_MONTH, MONTH = 0, 1, 2
DAY, DAY_TO_HOUR, DAY_TO_MINUTE, DAY_TO_SECOND = 3, 4, 5, 6
HOUR, HOUR_TO_MINUTE, HOUR_TO_SECOND, MINUTE, MINUTE_TO_SECOND, SECOND = 7, 8, 9, 10, 11, 12

IMAGE = 28


def word(kind, lead=2, frac=6):
    """The interval type word: kind in bits 8-15, precisions below."""
    return (kind << 8) | (lead << 4) | frac


# Interval structure codes and the fields each day-time kind names.
YM_CODES = {YEAR: 1, MONTH: 2, YEAR_TO_MONTH: 7}
DT_KINDS = {
    DAY: (3, "d"), DAY_TO_HOUR: (8, "dh"), DAY_TO_MINUTE: (9, "dhm"),
    DAY_TO_SECOND: (10, "dhms"), HOUR: (4, "h"), HOUR_TO_MINUTE: (11, "hm"),
    HOUR_TO_SECOND: (12, "hms"), MINUTE: (5, "m"), MINUTE_TO_SECOND: (13, "ms"),
    SECOND: (6, "s"),
}


def image(code, negative, fields):
    """The interval structure; fields: the five u32 slots after the sign."""
    fields = list(fields) + [0] * (5 - len(fields))
    return struct.pack("<Ih2x5I", code, 1 if negative else 0, *fields)


def ym_image(kind, years, months):
    if kind == YEAR:
        return image(1, years < 0, [abs(years)])
    if kind == MONTH:
        return image(2, months < 0, [0, abs(months)])
    return image(7, years < 0, [abs(years), abs(months)])


def dt_image(kind, d, h, m, s, us):
    code, names = DT_KINDS[kind]
    values = {"d": [d], "h": [h], "m": [m], "s": [s, us]}
    negative = any(v < 0 for n in names for v in values[n])
    slots = [abs(d) if "d" in names else 0, abs(h) if "h" in names else 0,
             abs(m) if "m" in names else 0, abs(s) if "s" in names else 0,
             abs(us) * 1000 if "s" in names else 0]
    return image(code, negative, slots)


def ym_rec(kind, years, months):
    return struct.pack("<iiI", years, months, word(kind))


def dt_rec(kind, d, h, m, s, us):
    return struct.pack("<iiiiiI", d, h, m, s, us, word(kind))


def rowid_rec(epno, hpno, rowno):
    """The batch's ROWID element: u16, two pad bytes, u32, i64."""
    return struct.pack("<H2xIq", epno, hpno, rowno)


def rowid_bin(epno, hpno, rowno):
    return struct.pack(">HI", epno, hpno) + (rowno & (2**48 - 1)).to_bytes(6, "big")


def hexs(b):
    return b.hex() if b else "-"


# ---- single values ----

# label, type, scale, source bytes, value bytes (what the buffer gets), fixed?
FIXED = [
    ("BIT 1", BIT, b"\x01", b"\x01"),
    ("BIT 5", BIT, b"\x05", b"\x01"),
    ("BIT 0", BIT, b"\x00", b"\x00"),
    ("TINYINT -128", TINYINT, struct.pack("<b", -128), struct.pack("<b", -128)),
    ("SMALLINT -2", SMALLINT, struct.pack("<h", -2), struct.pack("<h", -2)),
    ("INT 16909060", INT, struct.pack("<i", 0x01020304), struct.pack("<i", 0x01020304)),
    ("BIGINT -1234567890123", BIGINT, struct.pack("<q", -1234567890123),
     struct.pack("<q", -1234567890123)),
    ("REAL 1.5", REAL, struct.pack("<f", 1.5), struct.pack("<f", 1.5)),
    ("DOUBLE -0.1", DOUBLE, struct.pack("<d", -0.1), struct.pack("<d", -0.1)),
]

VARBIN10 = bytes(range(0xF0, 0xFA))

# label, type, source bytes, hex mode, value (or an error code)
CUT = [
    ("CHAR abc+3 blanks", CHAR, b"abc   ", 0, b"abc   "),
    ("VARCHAR2 empty", VARCHAR2, b"", 0, b""),
    ("VARCHAR hex 0A0b1", VARCHAR, b"0A0b1", 1, bytes([0x00, 0xA0, 0xB1])),
    ("CHAR hex even", CHAR, b"DEADbeef", 1, bytes.fromhex("DEADbeef")),
    ("CHAR hex empty", CHAR, b"", 1, b""),
    ("CHAR hex 0G", CHAR, b"0G", 1, BAD_HEX),
    ("CHAR hex blank", CHAR, b"0A ", 1, BAD_HEX),
    ("CHAR hex 0x prefix", CHAR, b"0x0A", 1, BAD_HEX),
    ("CLOB text", CLOB, b"large text", 0, b"large text"),
    ("CLOB hex", CLOB, b"abc", 1, bytes.fromhex("0abc")),
    ("BLOB 3", BLOB, b"\x00\xff\x10", 0, b"\x00\xff\x10"),
    ("BINARY 4", BINARY, b"\x01\x02\x03\x04", 0, b"\x01\x02\x03\x04"),
    ("VARBINARY 10", VARBINARY, VARBIN10, 0, VARBIN10),
    ("VARBINARY hex mode", VARBINARY, b"0G", 1, b"0G"),
    ("VARBINARY empty", VARBINARY, b"", 0, b""),
]

# label, type, scale word, record, image (or an error code)
IMAGES = [
    ("ROWID", ROWID, 0, rowid_bin(1, 2, 3), rowid_bin(1, 2, 3)),
    ("ROWID high", ROWID, 0, rowid_bin(0xFFEE, 0x89ABCDEF, 2**48 - 2),
     rowid_bin(0xFFEE, 0x89ABCDEF, 2**48 - 2)),
    ("YEAR -3", IV_YM, word(YEAR), ym_rec(YEAR, -3, 0), ym_image(YEAR, -3, 0)),
    ("MONTH -5", IV_YM, word(MONTH), ym_rec(MONTH, 0, -5), ym_image(MONTH, 0, -5)),
    ("MONTH 30", IV_YM, word(MONTH), ym_rec(MONTH, 0, 30), ym_image(MONTH, 0, 30)),
    ("YEAR TO MONTH -1-6", IV_YM, word(YEAR_TO_MONTH), ym_rec(YEAR_TO_MONTH, -1, -6),
     ym_image(YEAR_TO_MONTH, -1, -6)),
    ("YEAR TO MONTH 2-11", IV_YM, word(YEAR_TO_MONTH), ym_rec(YEAR_TO_MONTH, 2, 11),
     ym_image(YEAR_TO_MONTH, 2, 11)),
    ("YM column of kind DAY", IV_YM, word(DAY), ym_rec(YEAR, 1, 0), NO_PAIR),
    ("DT column of kind MONTH", IV_DT, word(MONTH), dt_rec(DAY, 1, 0, 0, 0, 0), NO_PAIR),
    ("DT column of kind 13", IV_DT, word(13), dt_rec(DAY, 1, 0, 0, 0, 0), NO_PAIR),
]
DT_VALUES = [
    (1, 2, 3, 4, 5),
    (-1, -2, -3, -4, -5),
    (0, 0, 0, -5, -500000),
    (0, 0, 0, 0, -500000),
    (-7, 23, 59, 59, 999999),
    (0, -4, 0, 0, 0),
]
for _kind in DT_KINDS:
    for _v in DT_VALUES:
        IMAGES.append(("kind %d %s" % (_kind, _v), IV_DT, word(_kind), dt_rec(_kind, *_v),
                       dt_image(_kind, *_v)))


def sizes(width):
    """No buffer, 0, one short, exact and ample."""
    out = [-1, 0]
    if width > 0:
        out += [width - 1]
    out += [width, width + 8]
    return sorted(set(out))


def single_row(label, t, scale, src, hexmode, size, res):
    code, dst, used, written, full = res
    return [label, t, scale, hexs(src), hexmode, size, code, dst, used, written, full]


def single_rows():
    out = []
    for label, t, src, value in FIXED:
        for size in sizes(len(value)):
            if size < len(value):
                res = (SHORT, "-", "-", "-", "-")
            else:
                res = (OK, value.hex(), len(src), len(value), len(value))
            out.append(single_row(label, t, 0, src, 0, size, res))
    for label, t, src, hexmode, value in CUT:
        if isinstance(value, int):
            for size in (-1, 0, 64):
                out.append(single_row(label, t, 0, src, hexmode, size,
                                      (value, "-", "-", "-", "-")))
            continue
        for size in sizes(len(value)):
            n = min(max(size, 0), len(value))
            res = (TRUNC if n < len(value) else OK, hexs(value[:n]), n, n, len(value))
            out.append(single_row(label, t, 0, src, hexmode, size, res))
    for label, t, scale, src, value in IMAGES:
        width = 12 if t == ROWID else IMAGE
        for size in sizes(width):
            if size < width:
                res = (SHORT, "-", "-", "-", "-")
            elif isinstance(value, int):
                res = (value, "-", "-", "-", "-")
            else:
                res = (OK, value.hex(), len(src), len(value), len(value))
            out.append(single_row(label, t, scale, src, 0, size, res))
    return out


# ---- batches ----

def i32(v):
    return struct.pack("<i", v)


# label, type, scale, hex mode, column elements (None: NULL), width of a
# fixed result (0: cut to the element), per-row value or error code,
# per-row octet length, per-row source bytes used (None: the bytes written).
def fixed_col(label, t, elems, values):
    w = len(values[0])
    return (label, t, 0, 0, elems, w, values, [w] * 5, [w] * 5)


BATCHES = [
    fixed_col("BIT", BIT, [i32(1), None, i32(0), i32(7), i32(-1)],
              [b"\x01", None, b"\x00", b"\x01", b"\x01"]),
    fixed_col("TINYINT", TINYINT, [i32(-128), None, i32(127), i32(0), i32(5)],
              [b"\x80", None, b"\x7f", b"\x00", b"\x05"]),
    fixed_col("SMALLINT", SMALLINT, [i32(-2), None, i32(32767), i32(1), i32(300)],
              [struct.pack("<h", v) if v is not None else None
               for v in (-2, None, 32767, 1, 300)]),
    fixed_col("INT", INT, [i32(v) if v is not None else None
                           for v in (-2, None, 2**31 - 1, 0, -2**31)],
              [i32(v) if v is not None else None for v in (-2, None, 2**31 - 1, 0, -2**31)]),
    fixed_col("BIGINT", BIGINT,
              [struct.pack("<q", v) if v is not None else None
               for v in (-1234567890123, None, 2**63 - 1, 0, -2**63)],
              [struct.pack("<q", v) if v is not None else None
               for v in (-1234567890123, None, 2**63 - 1, 0, -2**63)]),
    fixed_col("REAL", REAL, [struct.pack("<f", v) if v is not None else None
                             for v in (1.5, None, -0.0, 3e38, 1e-45)],
              [struct.pack("<f", v) if v is not None else None
               for v in (1.5, None, -0.0, 3e38, 1e-45)]),
    fixed_col("DOUBLE", DOUBLE, [struct.pack("<d", v) if v is not None else None
                                 for v in (-0.1, None, 1e308, 0.0, 5e-324)],
              [struct.pack("<d", v) if v is not None else None
               for v in (-0.1, None, 1e308, 0.0, 5e-324)]),
]


def text_col(label, t, hexmode, texts):
    values, octs = [], []
    for s in texts:
        if s is None:
            values.append(None)
            octs.append(None)
        elif not hexmode:
            values.append(s)
            octs.append(len(s))
        elif s != s.rstrip(b" "):
            values.append(BAD_HEX)
            octs.append(None)
        else:
            try:
                digits = s.decode()
                v = bytes.fromhex(digits.rjust(len(digits) + len(digits) % 2, "0"))
            except ValueError:
                v = BAD_HEX
            values.append(v)
            octs.append(len(v) if isinstance(v, bytes) else None)
    return (label, t, 0, hexmode, texts, 0, values, octs, [None] * 5)


BATCHES += [
    text_col("CHAR", CHAR, 0, [b"abc   ", None, b"", b"abcdef", b"x y  "]),
    text_col("VARCHAR2 hex", VARCHAR2, 1, [b"0A0b1", None, b"", b"0G", b"ab  "]),
    text_col("VARCHAR hex", VARCHAR, 1, [b"DEADbeef", b"1", None, b"0x0A", b"abc"]),
    text_col("BINARY", BINARY, 0, [VARBIN10, None, b"", b"\x00\x01", b"\x20\x20\x20\x20"]),
    text_col("VARBINARY", VARBINARY, 0, [b"\xff", b"\x01\x02\x03\x04\x05\x06", None, b"",
                                          VARBIN10]),
]

_ROWIDS = [(1, 2, 3), None, (0xFFEE, 0x89ABCDEF, 2**48 - 2), (0, 0, 0), (7, 8, 2**47)]
BATCHES.append(("ROWID", ROWID, 0, 0, [rowid_rec(*r) if r else None for r in _ROWIDS], 12,
                [rowid_bin(*r) if r else None for r in _ROWIDS], [12] * 5, [16] * 5))

_YMS = [(-3, 0), None, (1, 11), (0, -5), (-1, -6)]
for _kind in (YEAR, MONTH, YEAR_TO_MONTH):
    BATCHES.append(("YM kind %d" % _kind, IV_YM, word(_kind), 0,
                    [ym_rec(_kind, *v) if v else None for v in _YMS], IMAGE,
                    [ym_image(_kind, *v) if v else None for v in _YMS], [IMAGE] * 5, [12] * 5))
BATCHES.append(("YM kind DAY", IV_YM, word(DAY), 0,
                [ym_rec(YEAR, *v) if v else None for v in _YMS], IMAGE, NO_PAIR, None, None))

_DTS = [(0, 0, 0, -5, -500000), None, (1, 2, 3, 4, 5), (-7, 23, 59, 59, 999999),
        (0, -4, 0, 0, 0)]
for _kind in DT_KINDS:
    BATCHES.append(("DT kind %d" % _kind, IV_DT, word(_kind), 0,
                    [dt_rec(_kind, *v) if v else None for v in _DTS], IMAGE,
                    [dt_image(_kind, *v) if v else None for v in _DTS], [IMAGE] * 5, [24] * 5))
BATCHES.append(("DT kind YEAR", IV_DT, word(YEAR), 0,
                [dt_rec(DAY, *v) if v else None for v in _DTS], IMAGE, NO_PAIR, None, None))


def elem_sizes(width, values):
    if width:
        return sorted({0, width - 1, width, width + 3})
    longest = max(len(v) for v in values if isinstance(v, bytes))
    return sorted({0, max(longest - 1, 0), longest, longest + 3})


def batch_outcome(width, values, octs, useds, elem, count, t):
    """The call's code and the per-row fields."""
    untouched = [["."] * count for _ in range(6)]
    if width and t != ROWID and elem < width:
        return (SHORT, *untouched)
    if isinstance(values, int):
        return (values, *untouched)
    rc, dst, oct_, len_, used, written = [], [], [], [], [], []
    for i in range(count):
        v = values[i]
        if v is None or isinstance(v, int) or (t == ROWID and elem < width):
            # A NULL or failed row keeps its element and lengths.
            rc.append("N" if v is None else str(v if isinstance(v, int) else SHORT))
            for f in (dst, oct_, len_, used, written):
                f.append(".")
            continue
        n = min(len(v), elem)
        rc.append(str(TRUNC) if n < len(v) else ".")
        dst.append(v[:n].hex() or "-")
        oct_.append(str(octs[i]))
        len_.append(str(n))
        used.append(str(useds[i] if useds[i] is not None else n))
        written.append(str(n))
    return OK, rc, dst, oct_, len_, used, written


def batch_rows():
    out = []
    for label, t, scale, hexmode, elems, width, values, octs, useds in BATCHES:
        col = ",".join("~" if e is None else (e.hex() or "-") for e in elems)
        probe = values if not isinstance(values, int) else [b"\x00" * width]
        for count in (1, 5):
            for elem in elem_sizes(width, probe[:count] if width == 0 else probe):
                code, *fields = batch_outcome(width, values, octs, useds, elem, count, t)
                out.append([label, t, scale, hexmode, col, elem, count, code] +
                           [",".join(f) for f in fields])
    return out


HEADER = __doc__.strip().split("\n")


def sections():
    return [
        ("single", ["label", "type", "scale", "source", "hex", "size", "code", "dst", "used",
                    "written", "full"], single_rows()),
        ("batch", ["label", "type", "scale", "hex", "column", "elem", "rows", "code", "rc",
                   "dst", "oct", "len", "used", "written"], batch_rows()),
    ]
