"""Server values fetched into the C integer, floating-point and BIT buffers,
one value at a time.

Each case names a server type (code, length, scale word), the value's bytes
(or, for DEC, its decimal text, which the test turns into the stored form),
the C type and the decimal character, and the outcome a user sees: the
result code, the destination's bytes (preset to A5, so that a refused value
shows them untouched; empty when refused) and the source bytes used (-1:
the DEC's stored length), bytes written and full length. The fixture is a
line of column names and one tab-separated line per case; a DEC source is
"dec:" and its text, every other source its bytes in hexadecimal. The
expected columns are worked out here with Python's integers, decimal
(ROUND_HALF_UP, which rounds halves away from zero) and struct,
independently of the library.
"""

import math
import struct
from decimal import Decimal, InvalidOperation

from conv_cases._c_values import (BAD_STRING, FAILURE, FLT_MAX, FLT_MIN, GENERAL, ILLEGAL_CHAR,
                                  INT_CTYPES, LOST_SCALE, NO_PAIR, OK, RANGE, half_up)

NAME = "fetch_num"

# Server type codes.
CHAR, VARCHAR2, VARCHAR, BIT, TINYINT, SMALLINT, INT, BIGINT, DEC, REAL, DOUBLE = (
    0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11)
BOOLEAN, BINARY, CLOB, IV_YM, IV_DT, ROWID = 13, 17, 19, 20, 21, 28
TEXT_TYPES = (CHAR, VARCHAR2, VARCHAR, CLOB)

C_DEFAULT = 30
INT_RANGE = {c: (lo, hi) for c, (_, _, lo, hi) in INT_CTYPES.items()}

# The ROWID layout of every ROWID case: 4 bits of first part in the top of
# the word, the second part from bit 48 (12 bits left for it).
ROWID_LAYOUT = {"epno_bits": 4, "real_bits": 48, "max_hpno": 4095, "max_epno": 15}

# Interval kinds of the type word (bits 8 to 15).
YEAR, YEAR_TO_MONTH, MONTH, DAY, DAY_TO_HOUR, HOUR, MINUTE, SECOND = 0, 1, 2, 3, 4, 7, 10, 12


class Refused(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


def qua(kind, lead=2, frac=6):
    return (kind << 8) | (lead << 4) | frac


# ---- the value a source gives ----

def text_integer(text, point):
    body = text.strip(" \t")
    if body == "":
        raise Refused(BAD_STRING)
    if point != "." and "." in body:
        raise Refused(BAD_STRING)
    try:
        d = Decimal(body.replace(point, "."))
    except InvalidOperation:
        raise Refused(BAD_STRING)
    if abs(d) >= 2**64:
        raise Refused(BAD_STRING)
    v = half_up(d)
    if not -2**63 <= v < 2**63:
        raise Refused(BAD_STRING)
    return v


def text_double(text, point):
    body = text.strip(" \t")
    if body == "" or (point != "." and "." in body):
        raise Refused(BAD_STRING)
    try:
        Decimal(body.replace(point, "."))
    except InvalidOperation:
        raise Refused(BAD_STRING)
    return float(body.replace(point, "."))


def interval_field(case):
    kind = (case["scale"] >> 8) & 0xFF
    if case["type"] == IV_YM:
        years, months, _ = struct.unpack("<iiI", case["bytes"])
        if kind == YEAR:
            return years
        if kind == MONTH:
            return months
        raise Refused(NO_PAIR if kind == YEAR_TO_MONTH else GENERAL)
    days, hours, minutes, seconds, _, _ = struct.unpack("<iiiiiI", case["bytes"])
    fields = {DAY: days, HOUR: hours, MINUTE: minutes, SECOND: seconds}
    if kind in fields:
        return fields[kind]
    raise Refused(NO_PAIR if kind in (4, 5, 6, 8, 9, 11) else GENERAL)


def rowid_word(raw):
    first, second = struct.unpack(">HI", raw[:6])
    row = int.from_bytes(raw[6:12], "big")
    if second > ROWID_LAYOUT["max_hpno"] or first > ROWID_LAYOUT["max_epno"]:
        raise Refused(RANGE)
    word = row | (second << ROWID_LAYOUT["real_bits"])
    if ROWID_LAYOUT["epno_bits"]:
        word |= first << (64 - ROWID_LAYOUT["epno_bits"])
    return word & (2**64 - 1)


def binary_integer(raw):
    if len(raw) > 8 and any(raw[:-8]):
        raise Refused(FAILURE)
    tail = raw[-8:]
    return int.from_bytes(tail, "big", signed=len(tail) == 8) if tail else 0


# ---- the target's test ----

def to_float_bytes(x):
    return struct.pack("<f", x)


def single_range_ok(x):
    return math.isnan(x) or x == 0.0 or FLT_MIN <= abs(x) <= FLT_MAX


def fetch(case):
    """(code, destination bytes) of one case."""
    t, c, raw = case["type"], case["ctype"], case.get("bytes", b"")
    fmt = INT_CTYPES[c][1] if c in INT_CTYPES else None
    floating_target = c in (5, 6)
    if t in TEXT_TYPES and (raw.strip(b" ") == b""):
        raise Refused(ILLEGAL_CHAR)

    # REAL and DOUBLE sources.
    if t in (REAL, DOUBLE):
        x = struct.unpack("<f" if t == REAL else "<d", raw)[0]
        if c == 7:
            if math.isnan(x):
                raise Refused(RANGE)
            return OK, bytes([1 if x != 0 else 0])
        if c == 5:
            if t == REAL:
                return OK, raw
            if math.isinf(x) or not single_range_ok(x):
                raise Refused(RANGE)
            return OK, to_float_bytes(x)
        if c == 6:
            return OK, struct.pack("<d", x)
        lo, hi = INT_RANGE[c]
        if math.isnan(x) or math.isinf(x):
            raise Refused(RANGE)
        if c in (8, 9):
            if not lo <= math.trunc(x) <= hi:
                raise Refused(RANGE)
        elif t == REAL and c in (3, 4, 10, 11):
            # The single value nearest the largest is one past it: the
            # bound is exclusive there.
            if not lo <= x < hi + 1:
                raise Refused(RANGE)
        elif not (lo <= x <= hi and x < hi + 1):
            raise Refused(RANGE)
        return LOST_SCALE, struct.pack(fmt, math.trunc(x))

    # DEC into floating targets.
    if t == DEC and floating_target:
        x = float(Decimal(case["dec"]))
        if c == 5:
            if not single_range_ok(x):
                raise Refused(RANGE)
            return OK, to_float_bytes(x)
        return OK, struct.pack("<d", x)

    # Text into floating targets: narrowed, only an infinite result refused.
    if t in TEXT_TYPES and floating_target:
        x = text_double(raw.decode("latin-1"), case["point"])
        if math.isinf(x):
            raise Refused(RANGE)
        if c == 5:
            try:
                return OK, to_float_bytes(x)
            except OverflowError:
                raise Refused(RANGE)
        return OK, struct.pack("<d", x)

    # Every other source gives an exact integer.
    negative_code = RANGE
    if t == BIT:
        v = 1 if raw[0] else 0
    elif t in (TINYINT, BOOLEAN):
        v = struct.unpack("<b", raw)[0]
    elif t == SMALLINT:
        v = struct.unpack("<h", raw)[0]
    elif t == INT:
        v = struct.unpack("<i", raw)[0]
        negative_code = FAILURE
    elif t == BIGINT:
        v = struct.unpack("<q", raw)[0]
    elif t == DEC:
        d = Decimal(case["dec"])
        v = half_up(d)
        if c == 11:
            # Any negative decimal fails, even one that rounds to zero.
            if d < 0 or v >= 2**64:
                raise Refused(FAILURE)
        elif not -2**63 <= v < 2**63:
            raise Refused(FAILURE)
    elif t in TEXT_TYPES:
        v = text_integer(raw.decode("latin-1"), case["point"])
    elif t in (IV_YM, IV_DT):
        v = interval_field(case)
    elif t == ROWID:
        v = rowid_word(raw)
        if c == 10:
            return OK, struct.pack("<Q", v)
    elif t == BINARY:
        v = binary_integer(raw)
    else:
        raise ValueError("no rule for type %d" % t)

    if c == 7:
        return OK, bytes([1 if v != 0 else 0])
    if c == 5:
        return OK, to_float_bytes(float(v))
    if c == 6:
        return OK, struct.pack("<d", float(v))
    lo, hi = INT_RANGE[c]
    if v < lo:
        raise Refused(negative_code if c == 11 else RANGE)
    if v > hi:
        raise Refused(RANGE)
    return OK, struct.pack(fmt, v)


# ---- the cases ----

def b(fmt, *values):
    return struct.pack(fmt, *values)


def src_cases():
    """(label, server type fields, source) of every source used below."""
    s = []

    def add(label, type_code, raw=b"", length=0, scale=0, dec=None):
        s.append({"label": label, "type": type_code, "length": length, "scale": scale,
                  "bytes": raw, "dec": dec})

    for v in (0, 1, 0x80):
        add("BIT %02X" % v, BIT, bytes([v]), 1)
    for v in (-128, -1, 0, 5, 127):
        add("TINYINT %d" % v, TINYINT, b("<b", v), 1)
    for v in (-1, 2):
        add("BOOLEAN %d" % v, BOOLEAN, b("<b", v), 1)
    for v in (-32768, -129, -1, 128, 255, 256, 32767):
        add("SMALLINT %d" % v, SMALLINT, b("<h", v), 2)
    for v in (-2**31, -32769, -1, 0, 65535, 65536, 2**24 + 1, 2**31 - 1):
        add("INT %d" % v, INT, b("<i", v), 4)
    # 2^60 + 2^36 + 1 rounds to a different single directly than through
    # the double it is first turned into.
    for v in (-2**63, -2**31 - 1, -1, 2**31, 2**32, 2**53 + 1, 2**60 + 2**36 + 1, 2**63 - 1):
        add("BIGINT %d" % v, BIGINT, b("<q", v), 8)
    for x in ("0.4", "-0.9", "127.9", "128.0", "-128.9", "-129.0", "255.5", "256.0",
              "32767.0", "32768.0", "-32768.9", "2147483520.0", "2147483648.0",
              "4294967040.0", "4294967296.0", "9.2233720e18", "9223372036854775808.0",
              "1.8446743e19", "18446744073709551616.0", "nan", "inf", "-inf", "1e-40"):
        add("REAL %s" % x, REAL, b("<f", float(x)), 4)
    for x in ("0.0", "-0.0", "0.4", "-0.5", "-0.9", "-1.0", "127.9", "128.0", "-128.9",
              "-129.0", "255.9", "256.0", "32767.0", "32767.4", "-32768.0", "-32768.9",
              "65535.9", "2147483647.0", "2147483647.5", "2147483648.0", "-2147483648.9",
              "4294967295.0", "4294967295.5", "-9223372036854775808.0",
              "9223372036854774784.0", "9223372036854775808.0", "18446744073709549568.0",
              "18446744073709551616.0", "3.4028234663852886e38", "3.4028235677973366e38",
              "1.1754943508222875e-38", "1e-40", "1e300", "nan", "inf", "-inf"):
        add("DOUBLE %s" % x, DOUBLE, b("<d", float(x)), 8)
    for d in ("0", "0.4", "0.5", "2.5", "-2.5", "-0.5", "127.5", "-128.49", "255.4",
              "32767.5", "4294967295.4", "9223372036854775807", "9223372036854775807.5",
              "-9223372036854775808.5", "18446744073709551615", "18446744073709551615.5",
              "12345678901234567890", "-1", "-0.4", "1E-40", "1.5E38", "3.5E38", "1E-100"):
        add("DEC %s" % d, DEC, length=38, scale=10, dec=d)
    for text in (" 12.5 ", "-12.5", "1e3", "12x", "\t", "0.4", "0.5", " \t42\t", "127",
                 "128", "-129", "9223372036854775807", "9223372036854775808",
                 "-9223372036854775808", "1,5", "3e38", "1e39", "1e-40", "1e400",
                 "65536", "-1", "abc", "   "):
        add("VARCHAR '%s'" % text.replace("\t", "\\t"), VARCHAR, text.encode(), 50)
    add("CHAR ' 7 '", CHAR, b" 7 ", 3)
    add("CLOB '-3'", CLOB, b"-3", 2)
    for kind, years, months in ((YEAR, 3, 0), (MONTH, 0, 40000), (MONTH, 0, -2),
                                (YEAR_TO_MONTH, 1, 2), (DAY, 0, 0)):
        add("INTERVAL YM kind %d (%d, %d)" % (kind, years, months), IV_YM,
            b("<iiI", years, months, qua(kind)), 12, qua(kind))
    for kind, fields in ((DAY, (-3, 0, 0, 0, 0)), (HOUR, (0, 23, 0, 0, 0)),
                         (MINUTE, (0, 0, 59, 0, 0)), (SECOND, (0, 0, 0, 5, 750000)),
                         (SECOND, (0, 0, 0, 70000, 0)), (DAY_TO_HOUR, (1, 2, 0, 0, 0)),
                         (YEAR, (1, 0, 0, 0, 0)), (13, (1, 0, 0, 0, 0))):
        add("INTERVAL DT kind %d %s" % (kind, fields), IV_DT,
            b("<iiiiiI", *fields, qua(kind)), 24, qua(kind))
    for first, second, row in ((0, 1, 2), (0, 0, 2**31 - 1), (8, 5, 7), (15, 4095, 2**48 - 1),
                               (0, 4096, 1), (16, 0, 1)):
        add("ROWID %d.%d.%d" % (first, second, row), ROWID,
            b(">HI", first, second) + row.to_bytes(6, "big"), 12)
    for raw in ("0000000000000000" "01", "01" "0000000000000000", "ffffffffffffffff",
                "7fffffffffffffff", "80", "", "00ff"):
        add("BINARY %s" % (raw or "empty"), BINARY, bytes.fromhex(raw), 16)
    return s


# Which C types each source class has a cell for.
ALL = (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)
INT_ONLY = (1, 2, 3, 4, 7, 8, 9, 10, 11)
CELLS = {BIT: ALL, TINYINT: ALL, BOOLEAN: INT_ONLY, SMALLINT: ALL, INT: ALL, BIGINT: ALL,
         REAL: ALL, DOUBLE: ALL, DEC: ALL, CHAR: ALL, VARCHAR2: ALL, VARCHAR: ALL, CLOB: ALL,
         IV_YM: ALL, IV_DT: ALL, ROWID: (3, 4, 10, 11), BINARY: (10, 11)}

# What the DEFAULT C type resolves to, by server type.
DEFAULT_OF = {BIT: 7, TINYINT: 8, SMALLINT: 1, INT: 3, BOOLEAN: 3, BIGINT: 10, REAL: 5,
              DOUBLE: 6}


def outcome(case):
    try:
        code, dst = fetch(case)
    except Refused as r:
        return {"code": r.code, "dst": b"", "used": 0, "written": 0, "full": 0}
    return {"code": code, "dst": dst, "used": len(case["bytes"]) if case["type"] != DEC else -1,
            "written": len(dst), "full": len(dst)}


# Pairs without a cell: the dispatcher refuses them.
NO_CELL = ((BOOLEAN, b"\x01", 5), (BOOLEAN, b"\x01", 6), (ROWID, bytes(12), 1),
           (ROWID, bytes(12), 7), (BINARY, b"\x01", 3), (BINARY, b"\x01", 7))


def cases():
    """Every case: the source, the C type, the decimal character and the
    outcome."""
    out = []
    for src in src_cases():
        points = (".", ",") if src["type"] in TEXT_TYPES else (".",)
        targets = list(CELLS[src["type"]])
        if src["type"] in DEFAULT_OF:
            targets.append(C_DEFAULT)
        for c in targets:
            for point in points:
                case = dict(src)
                case["ctype"] = DEFAULT_OF[src["type"]] if c == C_DEFAULT else c
                case["point"] = point
                result = outcome(case)
                case["ctype"] = c
                case.update(result)
                out.append(case)
    for type_code, raw, c in NO_CELL:
        out.append({"label": "no cell", "type": type_code, "length": len(raw), "scale": 0,
                    "bytes": raw, "dec": None, "ctype": c, "point": ".", "code": NO_PAIR,
                    "dst": b"", "used": 0, "written": 0, "full": 0})
    return out


COLUMNS = ("label", "type", "length", "scale", "source", "ctype", "point", "code", "dst",
           "used", "written", "full")


def rows():
    """The cases as tab-separated rows after a line of the column names."""
    yield "\t".join(COLUMNS)
    for c in cases():
        source = "dec:" + c["dec"] if c["type"] == DEC else c["bytes"].hex()
        yield "\t".join(str(x) for x in (
            c["label"], c["type"], c["length"], c["scale"], source, c["ctype"], c["point"],
            c["code"], c["dst"].hex(), c["used"], c["written"], c["full"]))
