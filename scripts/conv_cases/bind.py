"""Cases of binding application values to server numbers and server text.

Every expected column is computed here from the conversion rules with
Python's own arithmetic: exact ints for ranges, decimal with ROUND_HALF_UP
for the rounding of number text, struct for the stored bytes (its packing
of a double into single precision refuses what would overflow, as the
binding does), and Python's codecs for the code pages.

Rows: name, C type, source bytes (hex), source length, server type, its
declared length and scale, the destination room, the context switches,
then the code, the bytes written (hex), the written length and the source
used and taken ("-" after an error).

Where ODBC's conversions from C to SQL types give the same outcome the
rows follow it: a floating value with a fraction stored truncated with a
warning (01S07, here 70005), a value outside the target's range refused
(22003, here -70012, NaN and finite values beyond single precision
included), text that is no number refused (22018, here -70011). They
differ here:
- number text with a fraction into an integer is rounded half away from
  zero without a warning (ODBC truncates with 01S07);
- a NUMERIC structure with a fraction into BIT, TINYINT, SMALLINT or INT
  is truncated without a warning (ODBC: 01S07), into BIGINT with 70005
  whenever its text has a decimal point;
- a BIT buffer other than 0 or 1 binds as 1 (ODBC: 22003);
- text longer than a CHAR or VARCHAR column is cut when only blanks lie
  past the column and space_trunc is 1 (ODBC: 22001);
- a CLOB piece that overflows the room is cut at a whole character with
  70002 for the caller to continue (ODBC sends data in pieces through
  SQLPutData instead).
"""

import math
import struct
from decimal import Decimal, ROUND_HALF_UP, InvalidOperation

from conv_cases._c_values import INT_CTYPES

NAME = "bind"
HEADER = [
    "Binding application values to server numbers and server text. Zone",
    "switches: dec (decimal character), st (space_trunc), ct (char_trunc), hex",
    "(bin_as_hex), compat (server COMPATIBLE_MODE), cp=APP,SERVER (code pages",
    "and their modes), utf16=APP,SERVER (the same with UTF-16 application text),",
    "local (the context's application code page alone), fnum (FNUM2CHAR_MODE).",
]
COLUMNS = ["name", "ctype", "src", "len", "type", "length", "scale", "room", "zone",
           "code", "out", "written", "used", "taken"]

# Application types.
NCHAR, SSHORT, USHORT, SLONG, ULONG, FLOAT, DOUBLE, BIT = 0, 1, 2, 3, 4, 5, 6, 7
STINYINT, UTINYINT, SBIGINT, UBIGINT, BINARY = 8, 9, 10, 11, 12
DATE, TIME, TIMESTAMP, NUMERIC = 13, 14, 15, 16
IV_YEAR, IV_MONTH, IV_DAY, IV_HOUR, IV_MINUTE, IV_SECOND = 17, 18, 19, 20, 21, 22
IV_YEAR_TO_MONTH, IV_DAY_TO_SECOND = 23, 26
DEFAULT = 30
# Server types.
S_CHAR, S_VARCHAR2, S_VARCHAR, S_BIT, S_TINYINT, S_SMALLINT, S_INT, S_BIGINT = 0, 1, 2, 3, 5, 6, 7, 8
S_REAL, S_DOUBLE, S_BOOLEAN, S_CLOB = 10, 11, 13, 19
# Code pages.
UTF8, GBK, GB18030, UTF16 = 1, 2, 10, 12

OK, EMPTY, PART, LOST = 70000, 70001, 70002, 70005
TRUNCATED, BAD_PREC, BAD_SCALE, NO_PAIR = -70005, -70006, -70007, -70008
BAD_INTERVAL, BAD_STRING, RANGE, FAILURE = -70010, -70011, -70012, -70013
DATE_OVERFLOW, SHORT_BUFFER = -70016, -70018

INT_TARGETS = {S_TINYINT: "<b", S_SMALLINT: "<h", S_INT: "<i", S_BIGINT: "<q"}
TARGET_NAMES = {S_BIT: "BIT", S_TINYINT: "TINYINT", S_SMALLINT: "SMALLINT", S_INT: "INT",
                S_BIGINT: "BIGINT", S_REAL: "REAL", S_DOUBLE: "DOUBLE", S_BOOLEAN: "BOOLEAN"}
WIDTH = {S_BIT: 1, S_TINYINT: 1, S_SMALLINT: 2, S_INT: 4, S_BIGINT: 8, S_REAL: 4, S_DOUBLE: 8,
         S_BOOLEAN: 1}


def fmt_range(fmt):
    bits = struct.calcsize(fmt) * 8
    return -2 ** (bits - 1), 2 ** (bits - 1) - 1


def row(name, ctype, src, length, stype, slen=0, scale=0, room=64, zone="-", code=OK,
        out=b"", used=None, taken=None, written=None):
    if length is None:
        length = len(src)
    if code < 0:
        tail = ["-", "-", "-", "-"]
    else:
        written = len(out) if written is None else written
        used = length if used is None else used
        taken = length if taken is None else taken
        tail = [out.hex(), str(written), str(used), str(taken)]
    return [name, str(ctype), src.hex() or "-", str(length), str(stype), str(slen), str(scale),
            str(room), zone, str(code)] + tail


def real_bytes(x):
    """The single-precision bytes of a double, or None where it overflows."""
    try:
        return struct.pack("<f", x)
    except OverflowError:
        return None


# ---- numbers -------------------------------------------------------------

def int_expect(v, target):
    """(code, bytes) of an exact integer into a numeric target."""
    if target == S_BIT:
        return OK, bytes([1 if v != 0 else 0])
    if target == S_BOOLEAN:
        return (OK, bytes([v])) if v in (0, 1) else (RANGE, b"")
    if target == S_REAL:
        # A 64-bit source goes through a double: float(v) rounds once, the
        # packing a second time.
        return OK, struct.pack("<f", float(v))
    if target == S_DOUBLE:
        return OK, struct.pack("<d", float(v))
    lo, hi = fmt_range(INT_TARGETS[target])
    if not lo <= v <= hi:
        return RANGE, b""
    return OK, struct.pack(INT_TARGETS[target], v)


def float_expect(x, target):
    if target == S_REAL:
        b = real_bytes(x)
        return (OK, b) if b is not None else (RANGE, b"")
    if target == S_DOUBLE:
        return OK, struct.pack("<d", x)
    if math.isnan(x):
        return RANGE, b""
    if target == S_BIT:
        return OK, bytes([1 if math.isinf(x) or math.trunc(x) != 0 else 0])
    if math.isinf(x):
        return RANGE, b""
    bits = WIDTH[target] * 8
    lo = -2 ** (bits - 1)
    fits = lo <= x < 2 ** 63 if target == S_BIGINT else lo <= x <= 2 ** (bits - 1) - 1
    if not fits:
        return RANGE, b""
    whole = math.trunc(x)
    return (LOST if whole != x else OK), struct.pack(INT_TARGETS[target], whole)


def number_rows():
    rows = []
    targets = [S_BIT, S_TINYINT, S_SMALLINT, S_INT, S_BIGINT, S_REAL, S_DOUBLE, S_BOOLEAN]
    values = [0, 1, -1, 2, 127, 128, -128, -129, 255, 32767, 32768, -32768, -32769,
              2 ** 31 - 1, 2 ** 31, -2 ** 31, -2 ** 31 - 1, 2 ** 32 - 1, 16777217,
              2 ** 63 - 1, 2 ** 63, -2 ** 63, 2 ** 64 - 1, 2 ** 60 + 2 ** 36 + 1]
    for ctype, (_, fmt, lo, hi) in INT_CTYPES.items():
        for v in values:
            if not lo <= v <= hi:
                continue
            src = struct.pack(fmt, v)
            for t in targets:
                code, out = int_expect(v, t)
                rows.append(row("int %s %d -> %s" % (fmt, v, TARGET_NAMES[t]), ctype, src,
                                len(src), t, code=code, out=out))

    floats = [0.0, 0.5, -0.7, 1.5, -1.5, 126.9, 127.0, 127.5, 128.0, -128.0, -128.5, 32767.5,
              2147483520.0, 2147483648.0, -2147483648.0, 2.0 ** 63, -2.0 ** 63, 1e20,
              3.4028234663852886e38, math.inf, -math.inf, math.nan]
    doubles = [126.9, 127.5, -127.9, -0.7, 0.5, 2147483647.0, 2147483647.5, 2147483648.0,
               -2147483648.0, -2147483648.5, 9223372036854774784.0, 2.0 ** 63, -2.0 ** 63,
               1e300, 3.4028234663852886e38, 3.4028235e38, 2.0 ** 128 - 2.0 ** 103,
               -(2.0 ** 128 - 2.0 ** 104), 1e-50, math.inf, -math.inf, math.nan]
    for ctype, fmt, xs in ((FLOAT, "<f", floats), (DOUBLE, "<d", doubles)):
        for x in xs:
            src = struct.pack(fmt, x)
            value = struct.unpack(fmt, src)[0]
            for t in targets[:-1]:
                code, out = float_expect(value, t)
                rows.append(row("%s %r -> %s" % (fmt, value, TARGET_NAMES[t]), ctype, src,
                                len(src), t, code=code, out=out))
    rows.append(row("float -> BOOLEAN has no pair", FLOAT, struct.pack("<f", 1.0), 4, S_BOOLEAN,
                    code=NO_PAIR))

    # BIT: BIT and BOOLEAN read the byte whatever the length.
    for byte in (0, 1, 2):
        for length in (1, 0):
            for t in targets:
                v = 1 if byte != 0 and (length != 0 or t in (S_BIT, S_BOOLEAN)) else 0
                code, out = int_expect(v, t)
                rows.append(row("bit %d len %d -> %s" % (byte, length, TARGET_NAMES[t]), BIT,
                                bytes([byte]), length, t, code=code, out=out))

    # Binary images of exactly the target's width.
    images = {S_BIT: [b"\x00", b"\x05"], S_TINYINT: [b"\xff"], S_SMALLINT: [b"\x34\x12"],
              S_INT: [b"\x78\x56\x34\x12", b"\x01\x02\x03"], S_BIGINT: [bytes(range(1, 9))],
              S_REAL: [struct.pack("<f", 2.5), b"\x00\x00\xc0\x7f"],
              S_DOUBLE: [struct.pack("<d", -0.25), struct.pack("<d", 1.0)[:7]]}
    for t, srcs in images.items():
        for src in srcs:
            if len(src) != WIDTH[t]:
                code, out = RANGE, b""
            elif t == S_BIT:
                code, out = OK, bytes([1 if src[0] else 0])
            else:
                code, out = OK, src
            rows.append(row("binary %s -> %s" % (src.hex(), TARGET_NAMES[t]), BINARY, src,
                            len(src), t, code=code, out=out))
    rows.append(row("empty binary -> INT is sent as NULL", BINARY, b"", 0, S_INT, code=EMPTY,
                    out=b"", used=0, taken=0))

    # Single-field intervals: sign (i16, two reserved bytes) and one field.
    offsets = {IV_YEAR: 0, IV_MONTH: 1, IV_DAY: 0, IV_HOUR: 1, IV_MINUTE: 2, IV_SECOND: 3}
    kinds = {IV_YEAR: 1, IV_MONTH: 2, IV_DAY: 3, IV_HOUR: 4, IV_MINUTE: 5, IV_SECOND: 6}
    interval_cases = [(IV_YEAR, 1, 128), (IV_YEAR, 0, 128), (IV_YEAR, 1, 129), (IV_MONTH, 0, 127),
                      (IV_DAY, 1, 32768), (IV_HOUR, 0, 32768), (IV_MINUTE, 1, 2 ** 31),
                      (IV_MINUTE, 0, 2 ** 31), (IV_SECOND, 1, 2 ** 32 - 1), (IV_SECOND, 1, 0),
                      (IV_SECOND, 0, 16777217), (IV_DAY, 2, 5)]
    for ctype, sign, field in interval_cases:
        fields = [0, 0, 0, 0, 500000000]
        fields[offsets[ctype]] = field
        src = struct.pack("<IhH5I", kinds[ctype], sign, 0, *fields)
        v = -field if sign == 1 else field
        for t in targets[:-1]:
            code, out = int_expect(v, t)
            rows.append(row("interval %d sign %d field %d -> %s" % (ctype, sign, field,
                                                                   TARGET_NAMES[t]),
                            ctype, src, len(src), t, code=code, out=out))
    rows.append(row("interval -> BOOLEAN has no pair", IV_YEAR, struct.pack("<IhH5I", 1, 0, 0,
                                                                           1, 0, 0, 0, 0),
                    28, S_BOOLEAN, code=NO_PAIR))

    rows += numeric_rows(targets[:-1])
    rows += text_number_rows(targets[:-1])

    # Every member writes its target's whole width, and no more room than given.
    for stype, room in ((S_BIGINT, 7), (S_DOUBLE, 4), (S_INT, 3), (S_SMALLINT, 1)):
        rows.append(row("SLONG -> %s into %d bytes" % (TARGET_NAMES[stype], room), SLONG,
                        struct.pack("<i", 5), 4, stype, room=room, code=SHORT_BUFFER))
    rows.append(row("SLONG -> BIGINT into exactly 8 bytes", SLONG, struct.pack("<i", 5), 4,
                    S_BIGINT, room=8, out=struct.pack("<q", 5)))

    # DEFAULT borrows the natural type of each class.
    rows.append(row("default -> INT reads SLONG", DEFAULT, struct.pack("<i", -7), 4, S_INT,
                    out=struct.pack("<i", -7)))
    rows.append(row("default -> BOOLEAN reads SLONG", DEFAULT, struct.pack("<i", 1), 4,
                    S_BOOLEAN, out=b"\x01"))
    rows.append(row("default -> TINYINT reads STINYINT", DEFAULT, b"\x80", 1, S_TINYINT,
                    out=b"\x80"))
    rows.append(row("default -> REAL reads FLOAT", DEFAULT, struct.pack("<f", 0.75), 4, S_REAL,
                    out=struct.pack("<f", 0.75)))
    return rows


def numeric(magnitude, scale, negative=False, precision=38):
    return struct.pack("<BbB", precision, scale, 0 if negative else 1) + \
        magnitude.to_bytes(16, "little")


def numeric_text(magnitude, scale, negative):
    digits = str(magnitude)
    if scale > 0:
        digits = digits.rjust(scale + 1, "0")
        digits = digits[:-scale] + "." + digits[-scale:]
    return ("-" if negative else "") + digits


def numeric_rows(targets):
    rows = []
    cases = [(127, 1, False), (25, 1, True), (4, 1, False), (5, 1, False), (2 ** 32, 0, False),
             (1200, 2, False), (10 ** 38 - 1, 0, False), (2 ** 63, 0, False), (2 ** 63, 0, True),
             (214748364799999999999999, 14, False), (0, 0, True), (32768, 0, True)]
    for mag, scale, neg in cases:
        text = numeric_text(mag, scale, neg)
        exact = Decimal(text)
        whole = int(exact)  # toward zero
        src = numeric(mag, scale, neg)
        for t in targets:
            if t in (S_REAL, S_DOUBLE) and len(str(mag)) > 15:
                # The number reader accumulates digits in a double: beyond
                # 15 digits its rounding is its own, not the nearest.
                continue
            if t in (S_REAL, S_DOUBLE):
                code, out = float_expect(float(exact), t)
            elif t == S_BIGINT:
                lo, hi = fmt_range("<q")
                if not lo <= whole <= hi:
                    code, out = RANGE, b""
                else:
                    code, out = (LOST if "." in text else OK), struct.pack("<q", whole)
            else:
                code, out = int_expect(whole, t)
            rows.append(row("numeric %s -> %s" % (text, TARGET_NAMES[t]), NUMERIC, src,
                            len(src), t, code=code, out=out))
    rows.append(row("numeric precision 39", NUMERIC, numeric(1, 0, precision=39), 19, S_INT,
                    code=BAD_PREC))
    rows.append(row("numeric scale above precision", NUMERIC, numeric(1, 5, precision=3), 19,
                    S_DOUBLE, code=BAD_SCALE))
    return rows


def str2int64_with_blank(text, decimal):
    """(code, value): 109 empty, -6102 beyond 64 bits, -6128 malformed."""
    t = text.strip(" \t")
    if not t:
        return 109, 0
    if "e" in t.lower():
        try:
            v = int(Decimal(t.replace(decimal, ".")).quantize(Decimal(1), rounding=ROUND_HALF_UP))
        except InvalidOperation:
            return -6128, 0
    else:
        sign = -1 if t[0] == "-" else 1
        body = t[1:] if t[0] in "+-" else t
        whole, _, frac = body.partition(decimal)
        if not whole.isdigit() or (frac and not frac.isdigit()):
            return -6128, 0
        if len(whole) > 19:
            return -6102, 0
        v = int(whole) + (1 if frac and int(frac[0]) >= 5 else 0)
        v *= sign
    if not -2 ** 63 <= v < 2 ** 63:
        return -6102, 0
    return 0, v


def text_number_rows(targets):
    rows = []
    int_texts = [" 12.5 ", "-12.5", "12.49", "   ", "\t7\t", "300", "127.5", "-128.4", "0.4",
                 "0.5", "-0.5", "1e3", "1.5e0", "12x", "9223372036854775807",
                 "9223372036854775808", "-9223372036854775808", "32767", "2147483648"]
    for text in int_texts:
        rc, v = str2int64_with_blank(text, ".")
        for t in targets:
            if t in (S_REAL, S_DOUBLE):
                continue
            code, out = (BAD_STRING, b"") if rc != 0 else int_expect(v, t)
            rows.append(row("text %r -> %s" % (text, TARGET_NAMES[t]), NCHAR, text.encode(),
                            len(text), t, code=code, out=out))
    rows.append(row("text 12,5 with a decimal comma -> INT", NCHAR, b"12,5", 4, S_INT,
                    zone="dec=,", out=struct.pack("<i", 13)))
    rows.append(row("empty text -> INT is sent as NULL", NCHAR, b"", 0, S_INT, code=EMPTY,
                    used=0, taken=0))
    rows.append(row("NUL-terminated text -> INT", NCHAR, b"42\x00", -3, S_INT,
                    out=struct.pack("<i", 42), used=2, taken=2))
    rows.append(row("text of 1024 bytes -> INT", NCHAR, b" " * 1023 + b"1", 1024, S_INT,
                    out=struct.pack("<i", 1)))
    rows.append(row("text of 1025 bytes -> INT", NCHAR, b" " * 1024 + b"1", 1025, S_INT,
                    code=BAD_STRING))

    specials = {"inf": math.inf, "INF": math.inf, "-Inf": -math.inf, "nan": math.nan}
    for text, x in specials.items():
        for t in (S_REAL, S_DOUBLE):
            code, out = float_expect(x, t)
            rows.append(row("text %r -> %s" % (text, TARGET_NAMES[t]), NCHAR, text.encode(),
                            len(text), t, code=code, out=out))
    float_texts = [" 1.5 ", "-0.25", "1e39", "1e400", "3.4028235e38", " inf", "+inf", "abc",
                   "   ", "12x", "1e-400"]
    for text in float_texts:
        stripped = text.strip(" \t")
        malformed = not stripped or any(c.isalpha() and c not in "eE" for c in stripped)
        for t in (S_REAL, S_DOUBLE):
            if malformed:
                code, out = BAD_STRING, b""
            else:
                x = float(Decimal(stripped))
                code, out = (BAD_STRING, b"") if math.isinf(x) else float_expect(x, t)
            rows.append(row("text %r -> %s" % (text, TARGET_NAMES[t]), NCHAR, text.encode(),
                            len(text), t, code=code, out=out))
    rows.append(row("text 12,5 with a decimal comma -> DOUBLE", NCHAR, b"12,5", 4, S_DOUBLE,
                    zone="dec=,", out=struct.pack("<d", 12.5)))

    # UTF-16 text: BIT and DOUBLE report the characters, the others bytes.
    u = "12".encode("utf-16-le")
    utf16 = "local=12"
    rows.append(row("utf-16 12 -> INT", NCHAR, u, len(u), S_INT, zone=utf16,
                    out=struct.pack("<i", 12), used=4))
    rows.append(row("utf-16 12 -> DOUBLE", NCHAR, u, len(u), S_DOUBLE, zone=utf16,
                    out=struct.pack("<d", 12.0), used=2))
    rows.append(row("utf-16 1 -> BIT", NCHAR, "1".encode("utf-16-le"), 2, S_BIT, zone=utf16,
                    out=b"\x01", used=1))
    long16 = (" " * 1024 + "5").encode("utf-16-le")
    rows.append(row("utf-16 text of 1025 characters -> INT", NCHAR, long16, len(long16), S_INT,
                    zone=utf16, code=BAD_STRING))
    return rows


# ---- text ----------------------------------------------------------------

def text_rows():
    rows = []
    st0 = "st=0"
    rows.append(row("abc -> CHAR(10)", NCHAR, b"abc", 3, S_CHAR, 10, out=b"abc" + b" " * 7))
    rows.append(row("abc -> VARCHAR2(5)", NCHAR, b"abc", 3, S_VARCHAR2, 5, out=b"abc  "))
    rows.append(row("abc+3 blanks -> CHAR(3)", NCHAR, b"abc   ", 6, S_CHAR, 3, out=b"abc"))
    rows.append(row("abc+3 blanks -> CHAR(3) without blank cut", NCHAR, b"abc   ", 6, S_CHAR, 3,
                    zone=st0, code=TRUNCATED))
    rows.append(row("abcd -> CHAR(3)", NCHAR, b"abcd", 4, S_CHAR, 3, code=TRUNCATED))
    rows.append(row("abcd -> CHAR(3) without blank cut", NCHAR, b"abcd", 4, S_CHAR, 3,
                    zone=st0, code=TRUNCATED))
    rows.append(row("ab -> VARCHAR(5)", NCHAR, b"ab", 2, S_VARCHAR, 5, out=b"ab"))
    rows.append(row("ab+2 blanks -> VARCHAR(3)", NCHAR, b"ab  ", 4, S_VARCHAR, 3, out=b"ab "))
    rows.append(row("abc -> VARCHAR(2)", NCHAR, b"abc", 3, S_VARCHAR, 2, code=TRUNCATED))
    rows.append(row("empty -> CHAR(3)", NCHAR, b"", 0, S_CHAR, 3, out=b"   ", used=0, taken=0))
    rows.append(row("empty -> CHAR(3) under Oracle mode", NCHAR, b"", 0, S_CHAR, 3,
                    zone="compat=2", code=EMPTY, used=0, taken=0))
    rows.append(row("NUL-terminated -> VARCHAR(9)", NCHAR, b"xyz\x00", -3, S_VARCHAR, 9,
                    out=b"xyz", used=3, taken=3))
    rows.append(row("default -> CHAR(4)", DEFAULT, b"ab", 2, S_CHAR, 4, out=b"ab  "))
    rows.append(row("text beyond the room", NCHAR, b"abcdef", 6, S_VARCHAR, 10, room=5,
                    code=TRUNCATED))
    rows.append(row("CHAR padding beyond the room", NCHAR, b"ab", 2, S_CHAR, 10, room=5,
                    code=TRUNCATED))

    # Code pages by the bind mode.
    zh = "中文"
    gbk_zh, utf_zh = zh.encode("gbk"), zh.encode("utf-8")
    gbk_utf = "cp=2,1"
    rows.append(row("GBK 中文 -> UTF-8 VARCHAR(10)", NCHAR, gbk_zh, 4, S_VARCHAR, 10,
                    zone=gbk_utf, out=utf_zh))
    rows.append(row("GBK 中文 -> UTF-8 VARCHAR(4)", NCHAR, gbk_zh, 4, S_VARCHAR, 4,
                    zone=gbk_utf, code=TRUNCATED))
    rows.append(row("GBK 中文 -> UTF-8 CHAR(8)", NCHAR, gbk_zh, 4, S_CHAR, 8, zone=gbk_utf,
                    out=utf_zh + b"  "))
    rows.append(row("GBK 中文 -> UTF-8 beyond the room", NCHAR, gbk_zh, 4, S_VARCHAR, 10,
                    room=5, zone=gbk_utf, code=TRUNCATED))
    rows.append(row("UTF-8 中文 -> GBK VARCHAR(4)", NCHAR, utf_zh, 6, S_VARCHAR, 4,
                    zone="cp=1,2", out=gbk_zh))
    rows.append(row("GBK -> GB18030 of shared characters", NCHAR, gbk_zh + b"a", 5, S_VARCHAR,
                    10, zone="cp=2,10", out=gbk_zh + b"a"))
    cut = "中".encode("gbk") + b"\xd6"
    rows.append(row("GBK with a cut last character, whole characters", NCHAR, cut, 3,
                    S_VARCHAR, 10, zone="cp=2,2;ct=1", out=cut[:2]))
    rows.append(row("GBK with a cut last character, copied", NCHAR, cut, 3, S_VARCHAR, 10,
                    zone="cp=2,2;ct=0", out=cut))

    # CLOB pieces stop at a whole character.
    mixed = "aé中".encode("utf-8")
    rows.append(row("UTF-8 CLOB piece within the room", NCHAR, mixed, 6, S_CLOB, 0, room=6,
                    out=mixed))
    rows.append(row("UTF-8 CLOB piece beyond the room", NCHAR, mixed, 6, S_CLOB, 0, room=5,
                    code=PART, out=mixed[:3], used=3, taken=3))
    rows.append(row("GBK CLOB piece into UTF-8 beyond the room", NCHAR, gbk_zh, 4, S_CLOB, 0,
                    room=5, zone=gbk_utf, code=PART, out=utf_zh[:3], used=1, taken=2))
    rows.append(row("GBK CLOB piece into UTF-8", NCHAR, gbk_zh, 4, S_CLOB, 0, room=6,
                    zone=gbk_utf, out=utf_zh))

    # UTF-16 application text: characters used, bytes taken.
    u16 = "utf16=1,1"
    ab = "ab".encode("utf-16-le")
    rows.append(row("UTF-16 ab -> CHAR(4)", NCHAR, ab, 4, S_CHAR, 4, zone=u16, out=b"ab  ",
                    used=2, taken=4))
    rows.append(row("UTF-16 ab -> VARCHAR(1)", NCHAR, ab, 4, S_VARCHAR, 1, zone=u16,
                    code=TRUNCATED))
    a_blank = "a ".encode("utf-16-le")
    rows.append(row("UTF-16 a+blank -> VARCHAR(1)", NCHAR, a_blank, 4, S_VARCHAR, 1, zone=u16,
                    out=b"a", used=2, taken=4))
    zh16 = "中".encode("utf-16-le")
    rows.append(row("UTF-16 中 -> GBK VARCHAR(2)", NCHAR, zh16, 2, S_VARCHAR, 2,
                    zone="utf16=1,2", out="中".encode("gbk"), used=1, taken=2))
    rows.append(row("UTF-16 中 -> UTF-8 CLOB", NCHAR, zh16, 2, S_CLOB, 0, zone=u16,
                    out=utf_zh[:3], used=1, taken=2))

    # Numbers printed, then held to the column.
    ints = [(SSHORT, "<h", -12, S_CHAR, 2, None), (SSHORT, "<h", -12, S_CLOB, 0, b"-12"),
            (SSHORT, "<h", -12, S_CHAR, 5, b"-12  "), (SSHORT, "<h", -12, S_VARCHAR, 3, b"-12"),
            (STINYINT, "<b", -128, S_VARCHAR, 4, b"-128"), (UTINYINT, "<B", 255, S_CHAR, 3, b"255"),
            (USHORT, "<H", 65535, S_VARCHAR, 5, b"65535"),
            (SLONG, "<i", -2 ** 31, S_CHAR, 0, b"-2147483648"),
            (SLONG, "<i", 0, S_VARCHAR, 0, b"0"),
            (ULONG, "<I", 2 ** 32 - 1, S_CHAR, 10, b"4294967295"),
            (ULONG, "<I", 2 ** 32 - 1, S_CHAR, 9, None),
            (SBIGINT, "<q", -2 ** 63, S_VARCHAR, 20, b"-9223372036854775808"),
            (SBIGINT, "<q", -2 ** 63, S_VARCHAR, 19, None),
            (UBIGINT, "<Q", 2 ** 64 - 1, S_CLOB, 0, b"18446744073709551615"),
            (UBIGINT, "<Q", 2 ** 64 - 1, S_VARCHAR, 19, None)]
    for ctype, fmt, v, stype, slen, out in ints:
        src = struct.pack(fmt, v)
        rows.append(row("%s %d -> type %d(%d)" % (fmt, v, stype, slen), ctype, src, len(src),
                        stype, slen, code=OK if out is not None else TRUNCATED, out=out or b""))
    rows.append(row("USHORT -> CLOB", USHORT, struct.pack("<H", 7), 2, S_CLOB, 0, out=b"7"))
    for byte, length, stype, slen, out in ((1, 1, S_VARCHAR, 0, b"1"), (0, 1, S_VARCHAR, 0, b"0"),
                                           (1, 1, S_CHAR, 3, b"1  "), (1, 0, S_CLOB, 0, b"0"),
                                           (9, 1, S_CHAR, 0, b"1")):
        rows.append(row("bit %d len %d -> type %d(%d)" % (byte, length, stype, slen), BIT,
                        bytes([byte]), length, stype, slen, out=out))
    # Floating text by FNUM2CHAR_MODE: 0 as %g prints, 1 as %.15E with the
    # mantissa's trailing zeros dropped down to one fraction digit.
    def exp_text(x):
        mantissa, _, exponent = ("%.15E" % x).partition("E")
        mantissa = mantissa.rstrip("0")
        return (mantissa + ("0" if mantissa.endswith(".") else "") + "E" + exponent).encode()
    rows.append(row("double 1.5 -> VARCHAR(10), %g", DOUBLE, struct.pack("<d", 1.5), 8,
                    S_VARCHAR, 10, zone="fnum=0", out=("%g" % 1.5).encode()))
    rows.append(row("double -0.25 with a decimal comma, %g", DOUBLE, struct.pack("<d", -0.25), 8,
                    S_VARCHAR, 10, zone="fnum=0;dec=,", out=("%g" % -0.25).replace(".", ",")
                    .encode()))
    rows.append(row("double -0.25 with a decimal comma, %E", DOUBLE, struct.pack("<d", -0.25),
                    8, S_VARCHAR, 10, zone="fnum=1;dec=,",
                    out=exp_text(-0.25).replace(b".", b",")))
    rows.append(row("double 1e300 -> VARCHAR(5), %E", DOUBLE, struct.pack("<d", 1e300), 8,
                    S_VARCHAR, 5, zone="fnum=1", code=TRUNCATED))
    rows.append(row("float 0.5 -> CHAR(4), %g", FLOAT, struct.pack("<f", 0.5), 4, S_CHAR, 4,
                    zone="fnum=0", out=b"0.5 "))
    rows.append(row("float 0.5 -> CHAR(8), %E", FLOAT, struct.pack("<f", 0.5), 4, S_CHAR, 8,
                    zone="fnum=1", out=exp_text(0.5).ljust(8)))

    # Binary as hexadecimal or as server text.
    hexon = "hex=1"
    rows.append(row("binary 01AB as hex -> VARCHAR(4)", BINARY, b"\x01\xab", 2, S_VARCHAR, 4,
                    zone=hexon, out=b"01AB"))
    rows.append(row("binary 01AB as hex -> VARCHAR(3)", BINARY, b"\x01\xab", 2, S_VARCHAR, 3,
                    zone=hexon, code=TRUNCATED))
    rows.append(row("binary 01AB as hex -> CHAR(6)", BINARY, b"\x01\xab", 2, S_CHAR, 6,
                    zone=hexon, out=b"01AB  "))
    big = bytes((i * 37 + 11) % 256 for i in range(300))
    rows.append(row("binary of 300 bytes as hex", BINARY, big, 300, S_VARCHAR, 600, room=700,
                    zone=hexon, out=big.hex().upper().encode()))
    rows.append(row("empty binary as hex -> VARCHAR(4)", BINARY, b"", 0, S_VARCHAR, 4,
                    zone=hexon, out=b"", used=0, taken=0))
    rows.append(row("binary as UTF-8 text -> VARCHAR(5)", BINARY, b"abc", 3, S_VARCHAR, 5,
                    zone="cp=1,1", out=b"abc"))
    rows.append(row("binary with a cut UTF-8 character", BINARY, b"a\xe4\xb8", 3, S_VARCHAR, 5,
                    zone="cp=1,1", out=b"a"))
    rows.append(row("binary CLOB piece beyond the room", BINARY, mixed, 6, S_CLOB, 0, room=4,
                    zone="cp=1,1", code=PART, out=mixed[:3], used=3, taken=3))

    # Date-time, numeric and interval values by the client's printers.
    date = struct.pack("<hHH", 2024, 2, 29)
    rows.append(row("date -> VARCHAR(10)", DATE, date, 6, S_VARCHAR, 10, out=b"2024-02-29"))
    rows.append(row("date -> VARCHAR(9)", DATE, date, 6, S_VARCHAR, 9, code=TRUNCATED))
    rows.append(row("date 2023-02-29", DATE, struct.pack("<hHH", 2023, 2, 29), 6, S_VARCHAR, 10,
                    code=DATE_OVERFLOW))
    rows.append(row("time -> CHAR(10)", TIME, struct.pack("<HHH", 13, 14, 15), 6, S_CHAR, 10,
                    out=b"13:14:15  "))
    ts = struct.pack("<hHHHHHI", 2024, 2, 29, 13, 14, 15, 5000)
    rows.append(row("timestamp with 5000 ns -> CLOB", TIMESTAMP, ts, 16, S_CLOB, 0,
                    out=b"2024-02-29 13:14:15.000005"))
    rows.append(row("numeric 12.7 -> VARCHAR(4)", NUMERIC, numeric(127, 1), 19, S_VARCHAR, 4,
                    out=b"12.7"))
    rows.append(row("numeric -0.05 -> CLOB", NUMERIC, numeric(5, 2, True), 19, S_CLOB, 0,
                    out=b"-0.05"))
    rows.append(row("numeric precision 39 -> VARCHAR", NUMERIC, numeric(1, 0, precision=39), 19,
                    S_VARCHAR, 10, code=BAD_PREC))
    ym = struct.pack("<IhH5I", 7, 0, 0, 1, 2, 0, 0, 0)
    rows.append(row("interval year to month -> CLOB", IV_YEAR_TO_MONTH, ym, 28, S_CLOB, 0,
                    out=b"interval '1-2' year to month"))
    ds = struct.pack("<IhH5I", 10, 1, 0, 3, 4, 5, 6, 7000)
    rows.append(row("negative interval day to second -> VARCHAR(60)", IV_DAY_TO_SECOND, ds, 28,
                    S_VARCHAR, 60, out=b"interval -'3 04:05:06.000007' day to second"))
    bad_kind = struct.pack("<IhH5I", 14, 0, 0, 1, 2, 0, 0, 0)
    rows.append(row("interval of kind 14", IV_YEAR_TO_MONTH, bad_kind, 28, S_CLOB, 0,
                    code=BAD_INTERVAL))
    return rows


def sections():
    return [("num", COLUMNS, number_rows()), ("text", COLUMNS, text_rows())]
