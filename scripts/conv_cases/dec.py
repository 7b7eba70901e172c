"""Cases of the exact decimals: application values bound to a server DEC,
and server values fetched into the numeric structure (ZSQL_C_NUMERIC, and
a DEC into a BINARY buffer).

Binding: the value expected in the column is worked out with Python's
decimal module, rounded half up (halves away from zero) to the column's
scale, refused when it keeps more integer digits than precision less
scale; a FLOAT decimal (scale 129) keeps floor(p x 0.30103) + 1
significant digits. Rows: name, C type, source bytes (hex), source length,
precision, scale, zone switches (dec=C, utf16), then the code, the value
read back from the stored form as plain text ("-" after an error) and the
source used.

Fetching: the structure is 19 bytes, precision, scale, sign (1 positive
or zero, 0 negative) and the magnitude times 10^scale as 16 little-endian
bytes, int.to_bytes(16, 'little'). Each source first presets precision and
scale (a DEC also its sign) and makes a decimal text of its value (%d,
%.8g for REAL, %.15g for DOUBLE, the text itself, the decimal's own plain
digits); the text is then read under the presets: fraction digits beyond
the scale are dropped without rounding, an exponent or any other character
fails (-70013), and so do more integer digits than precision less scale.
Rows: name, server type, declared length, scale word, source (hex, or
"dec:" and a decimal text), C type, room, code, the bytes expected from the
start of the destination (after a failure only the presets), the source
used, and for the batch form: the source used per row, the code of the
whole call ("-": each row as its single value) and the bytes of an element
where they differ from the single value's ("-": the same).
"""

from decimal import Decimal, ROUND_HALF_UP, ROUND_DOWN, getcontext
import math
import struct

NAME = "dec"
HEADER = [
    "Decimals: application values bound to a server DEC (bind), and server",
    "values fetched into the numeric structure (fetch). Expected values from",
    "Python's decimal module (ROUND_HALF_UP) and int.to_bytes(16, 'little').",
]
getcontext().prec = 200

OK, EMPTY = 70000, 70001
NO_PAIR, BAD_STRING, RANGE, FAILURE, SHORT = -70008, -70011, -70012, -70013, -70018
ILLEGAL = -70014
BAD_PREC, BAD_SCALE = -70006, -70007

# Application types.
NCHAR, SSHORT, USHORT, SLONG, ULONG, FLOAT, DOUBLE, BIT = 0, 1, 2, 3, 4, 5, 6, 7
STINYINT, UTINYINT, SBIGINT, UBIGINT, BINARY, NUMERIC = 8, 9, 10, 11, 12, 16
IV_YEAR, IV_MONTH, IV_DAY, IV_HOUR, IV_MINUTE, IV_SECOND = 17, 18, 19, 20, 21, 22
DEFAULT = 30
INT_FORMATS = {SSHORT: "<h", USHORT: "<H", SLONG: "<i", ULONG: "<I", STINYINT: "<b",
               UTINYINT: "<B", SBIGINT: "<q", UBIGINT: "<Q"}

# Server types.
S_CHAR, S_VARCHAR2, S_VARCHAR, S_BIT, S_TINYINT, S_SMALLINT, S_INT, S_BIGINT = \
    0, 1, 2, 3, 5, 6, 7, 8
S_DEC, S_REAL, S_DOUBLE, S_CLOB, S_IV_YM, S_IV_DT = 9, 10, 11, 19, 20, 21

# Interval kinds of the type word.
YEAR, YEAR_TO_MONTH, MONTH, DAY, DAY_TO_HOUR, HOUR, MINUTE, SECOND = 0, 1, 2, 3, 4, 7, 10, 12


def plain(d):
    """A decimal as the stored form reads back: no exponent, no trailing
    fraction zeros."""
    if d == 0:
        return "0"
    text = format(d.normalize(), "f")
    return text


def fit(value, precision, scale):
    """The decimal a DEC(precision, scale) column keeps, or None."""
    if scale == 129 and precision != 0:
        digits = int(precision * 0.30103) + 1
        if value == 0:
            return Decimal(0)
        shift = value.adjusted() - digits + 1
        return value.scaleb(-shift).quantize(Decimal(1), ROUND_HALF_UP).scaleb(shift)
    if precision == 0 and scale in (0, 129):
        return value
    q = value.quantize(Decimal(1).scaleb(-scale), ROUND_HALF_UP)
    whole = len(str(abs(int(q)))) if int(q) != 0 else 0
    return q if whole <= precision - scale else None


def bind(name, ctype, src, precision, scale, value=None, code=OK, zone="-", length=None,
         used=None):
    """One bind row; value is the exact source value, fitted here."""
    length = len(src) if length is None else length
    kept = None
    if code == OK:
        kept = fit(value, precision, scale)
        if kept is None:
            code = BAD_STRING if ctype in (NCHAR, DEFAULT) else FAILURE
    shown = plain(kept) if code == OK else "-"
    used = length if used is None else used
    return [name, str(ctype), src.hex() or "-", str(length), str(precision), str(scale), zone,
            str(code), shown, str(used) if code == OK else "-"]


def numeric(precision, scale, magnitude, negative=False):
    return struct.pack("<BbB", precision, scale, 0 if negative else 1) + \
        magnitude.to_bytes(16, "little")


def interval(kind, sign, fields):
    return struct.pack("<IhH5I", kind, sign, 0, *fields)


def bind_rows():
    rows = []
    for ctype, fmt in INT_FORMATS.items():
        lo = -(2 ** (8 * struct.calcsize(fmt) - 1)) if fmt.islower() else 0
        hi = 2 ** (8 * struct.calcsize(fmt) - (1 if fmt.islower() else 0)) - 1
        for v in sorted({0, 1, lo, hi, 12345 if hi >= 12345 else hi}):
            for p, s in ((20, 0), (5, 0), (4, 0), (10, 2), (0, 129), (3, 129)):
                rows.append(bind("%s %d -> DEC(%d,%d)" % (fmt, v, p, s), ctype,
                                 struct.pack(fmt, v), p, s, Decimal(v)))
    rows.append(bind("UBIGINT 2^63 -> DEC(19,0)", UBIGINT, struct.pack("<Q", 2 ** 63), 19, 0,
                     Decimal(2 ** 63)))
    for byte, length in ((5, 1), (0, 1), (5, 0)):
        rows.append(bind("BIT %d len %d" % (byte, length), BIT, bytes([byte]), 1, 0,
                         Decimal(1 if byte and length else 0), length=length))
    for x in (123.456, -123.456, 0.1, 1.005, 2.5, -2.5, 1e20, 1e-5, 0.0):
        for p, s in ((10, 2), (5, 3), (10, 0), (0, 129)):
            rows.append(bind("DOUBLE %r -> DEC(%d,%d)" % (x, p, s), DOUBLE, struct.pack("<d", x),
                             p, s, Decimal(repr(x))))
    for x in (1.5, -0.25, 3e10):
        rows.append(bind("FLOAT %r -> DEC(12,2)" % x, FLOAT, struct.pack("<f", x), 12, 2,
                         Decimal(repr(x))))
    for x in (math.nan, math.inf, -math.inf):
        rows.append(bind("DOUBLE %r" % x, DOUBLE, struct.pack("<d", x), 10, 2, code=FAILURE))
        rows.append(bind("FLOAT %r" % x, FLOAT, struct.pack("<f", x), 10, 2, code=FAILURE))

    ivs = {IV_YEAR: (1, 0), IV_MONTH: (2, 1), IV_DAY: (3, 0), IV_HOUR: (4, 1),
           IV_MINUTE: (5, 2), IV_SECOND: (6, 3)}
    for ctype, (kind, slot) in ivs.items():
        for sign, v in ((1, 30), (0, 99999), (0, 100000)):
            fields = [7, 7, 7, 7, 999999999]
            fields[slot] = v
            rows.append(bind("interval %d sign %d field %d -> DEC(5,0)" % (kind, sign, v),
                             ctype, interval(kind, sign, fields), 5, 0,
                             Decimal(-v if sign == 1 else v)))

    num = numeric(5, 2, 12345)
    rows.append(bind("numeric (5,2,12345) -> DEC(10,2)", NUMERIC, num, 10, 2, Decimal("123.45")))
    rows.append(bind("numeric (5,2,12345) -> DEC(4,1)", NUMERIC, num, 4, 1, Decimal("123.45")))
    rows.append(bind("numeric -(5,2,12345) -> DEC(10,1)", NUMERIC, numeric(5, 2, 12345, True),
                     10, 1, Decimal("-123.45")))
    rows.append(bind("numeric of 38 digits", NUMERIC, numeric(38, 0, 10 ** 38 - 1), 0, 129,
                     Decimal(10 ** 38 - 1)))
    rows.append(bind("numeric precision 0 reads as 38", NUMERIC, numeric(0, 3, 5), 10, 3,
                     Decimal("0.005")))
    rows.append(bind("numeric precision 40", NUMERIC, numeric(40, 0, 1), 10, 0, code=BAD_PREC))
    rows.append(bind("numeric scale above precision", NUMERIC, numeric(3, 5, 1), 10, 0,
                     code=BAD_SCALE))
    rows.append(bind("binary numeric (5,2,12345)", BINARY, num, 10, 2, Decimal("123.45")))
    rows.append(bind("binary of 18 bytes", BINARY, num[:18], 10, 2, code=RANGE))
    rows.append(bind("binary of 20 bytes", BINARY, num + b"\x00", 10, 2, code=RANGE))
    rows.append(bind("binary numeric precision 40", BINARY, numeric(40, 0, 1), 10, 0,
                     code=BAD_PREC))

    texts = [(" 3.14 ", 5, 2), ("3.14", 3, 2), ("1.005", 5, 2), ("-1.005", 5, 2),
("1e3", 5, 0), ("-0.5", 3, 0), ("99999.995", 7, 2),
             ("18446744073709551615", 20, 0), ("123456789012345678901234567890", 0, 129)]
    for text, p, s in texts:
        rows.append(bind("text %r -> DEC(%d,%d)" % (text, p, s), NCHAR, text.encode(), p, s,
                         Decimal(text.strip())))
    # Blanks around the number, but not tabs.
    # An empty value is sent as NULL before any converter is asked.
    rows.append(bind("empty text", NCHAR, b"", 5, 2, code=EMPTY))
    for text in ("   ", "abc", "12a", "1.2.3", "123456", "\t42\t"):
        rows.append(bind("text %r -> DEC(5,2)" % text, NCHAR, text.encode(), 5, 2,
                         code=BAD_STRING))
    rows.append(bind("text 1,5 with a decimal comma", NCHAR, b"1,5", 3, 1, Decimal("1.5"),
                     zone="dec=,"))
    rows.append(bind("DEFAULT text 7.25", DEFAULT, b"7.25", 5, 2, Decimal("7.25")))
    rows.append(bind("text of 1024 bytes", NCHAR, b" " * 1023 + b"8", 5, 0, Decimal(8)))
    rows.append(bind("text of 1025 bytes", NCHAR, b" " * 1024 + b"8", 5, 0, code=BAD_STRING))
    u = "-12.5".encode("utf-16-le")
    rows.append(bind("UTF-16 -12.5", NCHAR, u, 5, 1, Decimal("-12.5"), zone="utf16",
                     used=5))
    return rows


# ---- fetching into the numeric structure --------------------------------

def text_to_numeric(text, precision, scale):
    """(ok, sign, magnitude, precision) as the numeric text reader leaves
    them."""
    precision = precision or 53
    t = text.strip(" \t\n\r\x07")
    if not t or precision > 53 or scale > precision:
        return None
    negative = t[0] == "-"
    if t[0] in "+-":
        t = t[1:]
    whole, point, frac = t.partition(".")
    if (whole and not whole.isdigit()) or (frac and not frac.isdigit()) or \
            not (whole or frac) or (point and not (whole or frac)):
        return None
    if point and frac == "" and whole == "":
        return None
    kept = frac[:scale].ljust(scale, "0")
    if len(whole.lstrip("0")) + scale > precision:
        return None
    magnitude = int((whole or "0") + kept)
    if magnitude >= 2 ** 128:
        return None
    return (0 if negative else 1), magnitude, precision


def fetched(name, stype, length, scale, source, text, precision, pscale, ctype=NUMERIC,
            room=19, sign=None, clear=False, used=None, bused=None, batch="-", bout="-"):
    """One fetch row from the text a source makes and its presets."""
    code = OK
    got = text_to_numeric(text, precision, pscale) if text is not None else None
    if got is None:
        code = FAILURE
        # The presets stay: precision and scale, a DEC's sign, a binary
        # target's cleared value.
        out = struct.pack("<Bb", precision, pscale)
        if sign is not None:
            out += bytes([sign])
            if clear:
                out += bytes(16)
    else:
        s, magnitude, p = got
        out = struct.pack("<BbB", p, pscale, s) + magnitude.to_bytes(16, "little")
    src_len = len(source) if isinstance(source, bytes) else -1
    used = src_len if used is None else used
    bused = used if bused is None else bused
    src = source.hex() if isinstance(source, bytes) else "dec:" + source
    return [name, str(stype), str(length), str(scale), src or "-", str(ctype), str(room),
            str(code), out.hex(), str(used), str(bused), batch, bout]


def refused(name, stype, length, scale, source, code, ctype=NUMERIC, room=19, batch="-"):
    src = source.hex() if isinstance(source, bytes) else "dec:" + source
    return [name, str(stype), str(length), str(scale), src or "-", str(ctype), str(room),
            str(code), "", "-", "-", batch, "-"]


def qua(kind, lead=2, frac=6):
    return (kind << 8) | (lead << 4) | frac


def c_g(x, digits):
    """C's %g of the given significant digits."""
    return "%.*g" % (digits, x)


def dec_presets(text, binary=False):
    d = Decimal(text)
    digits, rscale = dec_digits(d)
    precision = digits + (1 if digits == rscale and not binary else 0)
    return precision, rscale, (1 if d > 0 else 0)


def dec_digits(d):
    """Significant digits and digits after the point, as the decimal holds
    them: trailing fraction zeros dropped, a value below 1 counting its
    fraction from the point."""
    if d == 0:
        return 0, 0
    t = format(abs(d).normalize(), "f")
    whole, _, frac = t.partition(".")
    if whole == "0":
        return len(frac), len(frac)
    return len(whole) + len(frac), len(frac)


def fetch_rows():
    rows = []
    ints = {S_BIT: ("<i", 1, 1), S_TINYINT: ("<b", 3, 1), S_SMALLINT: ("<h", 5, 2),
            S_INT: ("<i", 10, 4)}
    for stype, (fmt, precision, declared) in ints.items():
        lo = -(2 ** (8 * struct.calcsize(fmt) - 1))
        hi = 2 ** (8 * struct.calcsize(fmt) - 1) - 1
        values = (0, 1, 2, -1, lo, hi) if stype != S_BIT else (0, 1, 2)
        for v in values:
            # The single form reads the type's own width; a batch holds 32 bits.
            width = {S_BIT: "<B", S_TINYINT: "<b", S_SMALLINT: "<h", S_INT: "<i"}[stype]
            text = ("1" if v else "0") if stype == S_BIT else str(v)
            rows.append(fetched("type %d %d" % (stype, v), stype, declared, 0,
                                struct.pack(width, v), text, precision, 0, bused=declared))
    for v in (0, -1, 2 ** 63 - 1, -2 ** 63):
        rows.append(fetched("BIGINT %d" % v, S_BIGINT, 8, 0, struct.pack("<q", v), str(v), 19, 0))
    for x in (123.456, -123.456, 1e15, 999999999999999.0, 0.00001, 0.0001, -0.5, 1e300,
              math.inf, math.nan):
        text = c_g(x, 15) if math.isfinite(x) else None
        rows.append(fetched("DOUBLE %r" % x, S_DOUBLE, 8, 0, struct.pack("<d", x), text, 38, 0))
    for x in (123456789.0, 12345678.0, 1.5, -2.75, 3e38):
        f = struct.unpack("<f", struct.pack("<f", x))[0]
        rows.append(fetched("REAL %r" % x, S_REAL, 4, 0, struct.pack("<f", x), c_g(f, 8), 38, 0))

    for text in (" 12.99 ", "12.99", "-0012.5", "+7", "1e3", "12a", "\t7", ".5", "5.", "-",
                 "1" * 38, "1" * 39, "0" * 50 + "1" * 38, "340282366920938463463374607431768211455"):
        for stype in (S_VARCHAR, S_CHAR, S_CLOB):
            rows.append(fetched("type %d %r" % (stype, text), stype, 50, 0, text.encode(), text,
                                38, 0, batch=str(NO_PAIR) if stype == S_CLOB else "-"))
    for text in ("", "   "):
        # Blank text is no number: the dispatchers refuse it before any converter.
        rows.append(refused("VARCHAR %r" % text, S_VARCHAR, 50, 0, text.encode(), ILLEGAL))
    decs = ("1.50", "0.05", "-123.45", "0", "100", "1e30", "0.000123", "-0.5",
            "1" * 38, "12345678901234567890.123456789012345678")
    for d in decs:
        p, s, sign = dec_presets(d)
        as_numeric = fetched("DEC %s" % d, S_DEC, 10, 2, d, plain(Decimal(d)), p, s, sign=sign,
                             bused=30)
        rows.append(as_numeric)
        # A batch's BINARY elements take the numeric structure's presets.
        p, s, sign = dec_presets(d, binary=True)
        rows.append(fetched("DEC %s into BINARY" % d, S_DEC, 10, 2, d, plain(Decimal(d)), p, s,
                            ctype=BINARY, sign=sign, clear=True, bused=30, bout=as_numeric[8]))
    for d in ("1" * 39, "-" + "9" * 40, "0." + "1" * 39):
        rows.append(refused("DEC of %d digits" % len(d.strip("-0.")), S_DEC, 0, 0, d, FAILURE))
        rows.append(refused("DEC of %d digits into BINARY" % len(d.strip("-0.")), S_DEC, 0, 0, d,
                            FAILURE, ctype=BINARY))
    rows.append(refused("DEC into an 18-byte BINARY", S_DEC, 10, 2, "1.5", SHORT, ctype=BINARY,
                        room=18, batch=str(SHORT)))
    # Every target writes the whole structure: less room is refused.
    rows.append(refused("DEC into an 18-byte NUMERIC", S_DEC, 10, 2, "1.5", SHORT, room=18,
                        batch=str(SHORT)))
    rows.append(refused("INT into an 18-byte NUMERIC", S_INT, 4, 0, struct.pack("<i", 5), SHORT,
                        room=18, batch=str(SHORT)))

    for kind, years, months, text in ((YEAR, 3, 0, "3"), (MONTH, 0, -14, "-14"),
                                      (MONTH, 0, 2 ** 31 - 1, str(2 ** 31 - 1))):
        rows.append(fetched("INTERVAL YM kind %d (%d, %d)" % (kind, years, months), S_IV_YM, 12,
                            qua(kind), struct.pack("<iiI", years, months, qua(kind)), text, 10, 0))
    rows.append(refused("INTERVAL YEAR TO MONTH", S_IV_YM, 12, qua(YEAR_TO_MONTH),
                        struct.pack("<iiI", 1, 2, qua(YEAR_TO_MONTH)), NO_PAIR,
                        batch=str(NO_PAIR)))
    rows.append(fetched("INTERVAL YM of a day kind", S_IV_YM, 12, qua(DAY),
                        struct.pack("<iiI", 1, 2, qua(DAY)), None, 10, 0, batch=str(NO_PAIR)))
    dt = {DAY: 0, HOUR: 1, MINUTE: 2, SECOND: 3}
    for kind, slot in dt.items():
        fields = [1, 2, 3, 4, 500000]
        fields[slot] = -25
        rows.append(fetched("INTERVAL DT kind %d" % kind, S_IV_DT, 24, qua(kind),
                            struct.pack("<iiiiiI", *fields, qua(kind)), "-25", 10, 0))
    for kind in (DAY_TO_HOUR, 5, 6, 8, 9, 11):
        rows.append(refused("INTERVAL DT two-field kind %d" % kind, S_IV_DT, 24, qua(kind),
                            struct.pack("<iiiiiI", 1, 2, 3, 4, 5, qua(kind)), NO_PAIR,
                            batch=str(NO_PAIR)))
    rows.append(fetched("INTERVAL DT of a year kind", S_IV_DT, 24, qua(YEAR),
                        struct.pack("<iiiiiI", 1, 2, 3, 4, 5, qua(YEAR)), None, 10, 0,
                        batch=str(NO_PAIR)))
    rows.append(refused("BOOLEAN has no cell", 13, 1, 0, b"\x01", NO_PAIR, batch=str(NO_PAIR)))
    return rows


BIND_COLUMNS = ["name", "ctype", "src", "len", "precision", "scale", "zone", "code", "value",
                "used"]
FETCH_COLUMNS = ["name", "type", "length", "scale", "src", "ctype", "room", "code", "out",
                 "used", "bused", "batch", "bout"]


def sections():
    return [("bind", BIND_COLUMNS, bind_rows()), ("fetch", FETCH_COLUMNS, fetch_rows())]
