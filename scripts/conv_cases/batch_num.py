"""Column batches into C integers, floats and bits: every source class of a
batch column by every numeric C type, each value's outcome worked out from
the conversion rules with Python integers, decimal and struct.

A row converts in the batch loop: integers are tested against the target's
range, except that the 16-bit target keeps the low bits of TINYINT and
SMALLINT columns and the signed byte those of BIT and TINYINT columns;
floating values fail as NaN or beyond the target (64-bit and 32-bit upper
bounds are exclusive) and are truncated toward zero, with no warning;
decimals and text round half up; a negative value never reaches an
unsigned target (-70012)."""

import decimal
import math
import struct

from conv_cases._c_values import (BAD_STRING, BIT, DOUBLE, FAILURE, FLOAT, FLT_MAX, FLT_MIN,
                                  ILLEGAL_CHAR, INT_CTYPES, NO_PAIR, NUM_CTYPES, OK, RANGE,
                                  WIDTH, f32, float_hex, half_up, in_range, pack_double,
                                  pack_float, pack_int)

NAME = "batch_num"
HEADER = [
    "Batch conversions into C integers, floats and bits. Columns: the case, the",
    "source class (its server type code, declared length and scale word), the",
    "value as the batch holds it, the C type, the decimal character, then the",
    "row's code, the element's bytes (hex, '-' when the row fails) and the",
    "bytes of the server value used ('-' when the row fails). A call code other",
    "than 70000 (column call) means the call failed and no row was written.",
]

# class: (type code, declared length)
SOURCES = {
    "bit": (3, 1), "tinyint": (5, 1), "smallint": (6, 2), "int": (7, 4), "bigint": (8, 8),
    "dec": (9, 38), "real": (10, 4), "double": (11, 8), "varchar": (2, 40),
    "binary": (17, 16), "ivym": (20, 12), "ivdt": (21, 24),
}

IV_KIND = {"year": 0, "year_to_month": 1, "month": 2, "day": 3, "day_to_hour": 4, "hour": 7,
           "minute": 10, "second": 12, "minute_to_second": 11}


def int_outcome(src, v, ctype):
    """An integer value of a batch column (or a rounded one) into ctype."""
    if ctype == BIT:
        return OK, "%02X" % (1 if v != 0 else 0)
    if ctype == FLOAT:
        return OK, pack_float(float(v))
    if ctype == DOUBLE:
        return OK, pack_double(float(v))
    if ctype == 1 and src in ("tinyint", "smallint"):
        return OK, pack_int(1, (v + 2**15) % 2**16 - 2**15)
    if ctype == 8 and src in ("bit", "tinyint"):
        return OK, pack_int(8, (v + 2**7) % 2**8 - 2**7)
    if not in_range(ctype, v):
        return RANGE, "-"
    return OK, pack_int(ctype, v)


def float_outcome(x, ctype, real):
    if ctype == FLOAT:
        if real:
            return OK, struct.pack("<f", x).hex().upper()
        if math.isnan(x):
            return OK, pack_float(x)
        if math.isinf(x) or (x != 0 and not FLT_MIN <= abs(x) <= FLT_MAX):
            return RANGE, "-"
        return OK, pack_float(x)
    if ctype == DOUBLE:
        return OK, pack_double(x)
    if math.isnan(x):
        return RANGE, "-"
    if ctype == BIT:
        return OK, "%02X" % (1 if x != 0 else 0)
    _, _, lo, hi = INT_CTYPES[ctype]
    if x < lo:
        return RANGE, "-"
    if hi >= 2**63 - 1 and x >= hi + 1 or hi < 2**63 - 1 and x > hi:
        return RANGE, "-"
    return OK, pack_int(ctype, math.trunc(x))


def dec_outcome(d, ctype):
    if ctype == BIT:
        return OK, "%02X" % (1 if d != 0 else 0)
    if ctype in (FLOAT, DOUBLE):
        return float_outcome(float(d), ctype, False)
    r = half_up(d)
    if ctype == 11:
        # Any negative decimal fails, even one that rounds to zero.
        if d < 0 or r > 2**64 - 1:
            return FAILURE, "-"
        return OK, pack_int(11, r)
    if not -2**63 <= r <= 2**63 - 1:
        return FAILURE, "-"
    if not in_range(ctype, r):
        return RANGE, "-"
    return OK, pack_int(ctype, r)


def parse_int_text(text, nls):
    """The rounded integer of a text, or None when it is no number."""
    t = text.strip(" \t")
    if not t:
        return None
    if nls != "." and "." in t:
        return None
    t = t.replace(nls, ".")
    if any(c not in "0123456789+-.eE" for c in t):
        return None
    try:
        d = decimal.Decimal(t)
    except decimal.InvalidOperation:
        return None
    if "e" not in t.lower():
        head = t.lstrip("+-").split(".")[0]
        if len(head.lstrip("0")) > 19:
            return None
    if abs(d) >= 2**64:
        return None
    r = half_up(d)
    return r if -2**63 <= r <= 2**63 - 1 else None


def text_outcome(text, ctype, nls):
    if text.strip(" ") == "":
        return ILLEGAL_CHAR, "-"
    if ctype in (FLOAT, DOUBLE):
        try:
            x = float(text.strip(" \t"))
        except ValueError:
            return BAD_STRING, "-"
        if math.isinf(x):
            # The parser reads a number beyond the double range as infinite.
            return RANGE, "-"
        if ctype == DOUBLE:
            return OK, pack_double(x)
        try:
            return OK, pack_float(x)
        except OverflowError:
            # A finite text beyond the single range is no float.
            return RANGE, "-"
    v = parse_int_text(text, nls)
    if v is None:
        return BAD_STRING, "-"
    if ctype == BIT:
        return OK, "%02X" % (1 if v != 0 else 0)
    if not in_range(ctype, v):
        return RANGE, "-"
    return OK, pack_int(ctype, v)


def bin_outcome(data, ctype):
    head, tail = data[:-8], data[-8:]
    if any(head):
        return FAILURE, "-"
    v = int.from_bytes(tail, "big", signed=True) if tail else 0
    if ctype == 11 and v < 0:
        return RANGE, "-"
    return OK, pack_int(ctype, v)


def used_of(src, ctype, value):
    length = SOURCES[src][1]
    if src in ("bit", "tinyint", "smallint", "int"):
        if ctype == 2 or ctype == 1 and src in ("bit", "int") or ctype == 9 and src in (
                "smallint", "int"):
            return 4
        if ctype == 9:
            return 1
        return length
    if src == "varchar":
        return len(value)
    if src == "binary":
        return len(bytes.fromhex(value))
    return {"bigint": 8, "double": 8, "real": 4, "dec": 30, "ivym": 12, "ivdt": 24}[src]


INT_VALUES = {
    "bit": [0, 1],
    "tinyint": [0, -5, 127, -128],
    "smallint": [-1, 200, -129, 255, 256, 32767, -32768],
    "int": [0, 1, -1, 127, 128, -129, 255, 256, 32767, 32768, -32769, 65535, 65536,
            2**31 - 1, -2**31],
    "bigint": [0, -1, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**63 - 1, -2**63, -2**31 - 1,
               2**60 + 2**36 + 1],
}
REAL_VALUES = [3.7, -3.7, 0.4, 127.0, 127.5, -0.5, 255.5, 32767.0, -32768.0, 2147483648.0,
               4294967296.0, 9.223372036854775807e18, 1.8446744073709552e19, 0.0,
               float("nan"), float("inf"), 1e-40]
DOUBLE_VALUES = [3.7, -3.7, 0.4, 127.5, 127.9, 127.0, -128.0, -128.9, -0.5, -0.9, 255.0,
                 255.5, 32767.4, 32767.0, -32768.9, 65535.0, 65535.5, 2147483647.0,
                 2147483647.5, 2147483648.0, -2147483648.0, -2147483648.5, 4294967295.0,
                 4294967295.5, 2.0**63, 2.0**63 - 1024, -2.0**63, 2.0**64, 2.0**64 - 2048,
                 1e-40, 1e39, -1e39, 0.0, float("nan"), float("inf"), float("-inf")]
DEC_VALUES = ["0", "0.4", "0.5", "2.5", "-2.5", "127.5", "-128.5", "255.4", "32767.49",
              "-1", "-0.4", "4294967295.5", "9223372036854775807", "9223372036854775807.5",
              "-9223372036854775808.4", "18446744073709551615", "18446744073709551615.5",
              "100000000000000000000", "123456789012345678901234567890", "1E-40",
              "3.4028234663852886E38", "3.5E38", "0.1"]
TEXT_VALUES = [(" 12.5 ", "."), ("-12.5", "."), ("12.49", "."), ("1e3", "."), ("12x", "."),
               ("0.4", "."), ("0.5", "."), ("\t7\t", "."), ("1,5", ","), ("1,5", "."),
               ("1.5", ","), ("9223372036854775807", "."), ("9223372036854775808", "."),
               ("-9223372036854775808", "."), ("300", "."), ("-1", "."), ("   ", "."),
               ("", "."), ("1e-40", "."), ("1e39", "."), ("1e400", "."), ("-1e400", "."), ("65535", "."), ("ab  ", ".")]
BIN_VALUES = ["000000000000000001", "01" + "00" * 8, "FF" * 8, "7F" + "FF" * 7, "", "0102"]
YM_VALUES = [("year", 5, 0), ("year", -3, 0), ("month", 0, 40000), ("month", 0, -1),
             ("month", 0, 255)]
DT_VALUES = [("day", -3, 0, 0, 0, 0), ("day", 70000, 0, 0, 0, 0), ("hour", 0, 23, 0, 0, 0),
             ("minute", 0, 0, 59, 0, 0), ("second", 0, 0, 0, 5, 750000),
             ("second", 0, 0, 0, -5, -750000)]
TWO_FIELD = [("ivym", "year_to_month", "1 2"), ("ivdt", "day_to_hour", "1 2 0 0 0"),
             ("ivdt", "minute_to_second", "0 0 1 2 0")]


def sections():
    rows = []

    def add(src, scale, value, ctype, nls, outcome):
        code, data = outcome
        used = used_of(src, ctype, value) if code == OK else "-"
        typ, length = SOURCES[src]
        rows.append(["%s:%s%s>%d" % (src, value, "" if nls == "." else nls, ctype), src, typ, length, scale, value, ctype,
                     nls, code, data, used])

    for ctype in NUM_CTYPES:
        for src, values in INT_VALUES.items():
            for v in values:
                add(src, 0, str(v), ctype, ".", int_outcome(src, v, ctype))
        for x in REAL_VALUES:
            xf = f32(x) if math.isfinite(x) and abs(x) < 3.5e38 else x
            add("real", 0, float_hex(xf), ctype, ".", float_outcome(xf, ctype, True))
        for x in DOUBLE_VALUES:
            add("double", 0, float_hex(x), ctype, ".", float_outcome(x, ctype, False))
        for d in DEC_VALUES:
            add("dec", 0, d, ctype, ".", dec_outcome(decimal.Decimal(d), ctype))
        for text, nls in TEXT_VALUES:
            add("varchar", 0, text, ctype, nls, text_outcome(text, ctype, nls))
        if ctype in (10, 11):
            for b in BIN_VALUES:
                add("binary", 0, b, ctype, ".", bin_outcome(bytes.fromhex(b), ctype))
        for kind, years, months in YM_VALUES:
            v = years if kind == "year" else months
            add("ivym", IV_KIND[kind] << 8, "%d %d" % (years, months), ctype, ".",
                int_outcome("ivym", v, ctype))
        for kind, d, h, m, s, frac in DT_VALUES:
            v = {"day": d, "hour": h, "minute": m, "second": s}[kind]
            add("ivdt", IV_KIND[kind] << 8, "%d %d %d %d %d" % (d, h, m, s, frac), ctype, ".",
                int_outcome("ivdt", v, ctype))
    calls = []
    for ctype in NUM_CTYPES:
        for src, kind, value in TWO_FIELD:
            typ, length = SOURCES[src]
            calls.append(["%s:%s>%d" % (src, kind, ctype), src, typ, length, IV_KIND[kind] << 8,
                          value, ctype, NO_PAIR])
    columns = ["case", "src", "type", "length", "scale", "value", "ctype", "nls", "code",
               "bytes", "used"]
    call_columns = ["case", "src", "type", "length", "scale", "value", "ctype", "call"]
    return [("rows", columns, rows), ("calls", call_columns, calls)]
