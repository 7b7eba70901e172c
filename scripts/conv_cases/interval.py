"""Intervals into the application's interval structure.

The expected structure comes from the meaning of the units, not from any
table of field formulas: a year-month value is a signed count of months
(a year is 12 of them), a day-time value a signed count of microseconds (a
day is 24 hours of 60 minutes of 60 seconds of 10^6 microseconds). A
target takes from the magnitude of that count its leading unit whole and
each later unit modulo the next larger one; a target with seconds also
takes the microseconds, written in nanoseconds. The sign is 1 for a
negative count; for a day-time target only when something non-zero is
written (no negative zero). A field above 2^32 - 1 does not fit (-70012).

Sections:
  fetch: server intervals (class 20 or 21, the column's kind, the record's
      fields) into each C type of their family (17..29).
  number: integers, floats and decimals (class, the value: hex of its C
      bytes, or "dec:" and a decimal text) into the single-field C types;
      floats truncate toward zero, decimals round half away from zero and
      must fit in 32 signed bits (-70013 "Convert failure").
  text: interval text read as the target's kind, from random fields.
Every row: the code and the structure's sign and fields (year, month, day,
hour, minute, second, fraction); after an error the structure holds its
code and zeros.

  bind: application values into interval columns (kind, leading and
      fraction precision). An interval structure ("sign:fields" of its
      code) is a signed count of nanoseconds, rounded half up to the
      column's fraction digits and spread from the column's leading unit
      down to seconds and microseconds; the leading unit holds at most
      10^p - 1 (1 for p = 0). Year-month structures keep their fields as
      they are. Integers fill the one field of a single-field kind. The
      record is "fields,type word".
"""

import math
import random
import struct
from decimal import Decimal, ROUND_HALF_UP

NAME = "interval"
HEADER = [
    "Intervals into the interval structure; expected values from total months",
    "and total microseconds (see scripts/conv_cases/interval.py).",
]

OK, RANGE, FAILURE, NO_PAIR = 70000, -70012, -70013, -70008
U32 = 2**32 - 1

# Kinds of the server's type word, and the fields each holds.
YEAR, YEAR_TO_MONTH, MONTH, DAY, DAY_TO_HOUR, DAY_TO_MINUTE, DAY_TO_SECOND = range(7)
HOUR, HOUR_TO_MINUTE, HOUR_TO_SECOND, MINUTE, MINUTE_TO_SECOND, SECOND = range(7, 13)
KIND_UNITS = {
    YEAR: ("Y",), YEAR_TO_MONTH: ("Y", "M"), MONTH: ("M",),
    DAY: ("D",), DAY_TO_HOUR: ("D", "H"), DAY_TO_MINUTE: ("D", "H", "MI"),
    DAY_TO_SECOND: ("D", "H", "MI", "S"), HOUR: ("H",), HOUR_TO_MINUTE: ("H", "MI"),
    HOUR_TO_SECOND: ("H", "MI", "S"), MINUTE: ("MI",), MINUTE_TO_SECOND: ("MI", "S"),
    SECOND: ("S",),
}
YM_KINDS = (YEAR, YEAR_TO_MONTH, MONTH)
DT_KINDS = tuple(range(DAY, SECOND + 1))

# C types: code 17..29 is the structure's interval code plus 16; the kind
# whose fields it has.
CTYPE_KIND = {17: YEAR, 18: MONTH, 19: DAY, 20: HOUR, 21: MINUTE, 22: SECOND,
              23: YEAR_TO_MONTH, 24: DAY_TO_HOUR, 25: DAY_TO_MINUTE, 26: DAY_TO_SECOND,
              27: HOUR_TO_MINUTE, 28: HOUR_TO_SECOND, 29: MINUTE_TO_SECOND}
YM_CTYPES = (17, 18, 23)
DT_CTYPES = (19, 20, 21, 22, 24, 25, 26, 27, 28, 29)

# Length of each unit in the family's smallest unit.
MONTHS = {"Y": 12, "M": 1}
MICROS = {"D": 86400 * 10**6, "H": 3600 * 10**6, "MI": 60 * 10**6, "S": 10**6}
# The larger unit that a non-leading field wraps at.
WRAP = {"M": 12, "H": 24, "MI": 60, "S": 60}

COLUMNS = ["label", "class", "kind", "source", "ctype", "code", "sign", "year", "month",
           "day", "hour", "minute", "second", "fraction"]
FIELDS = ("year", "month", "day", "hour", "minute", "second", "fraction")
NAMES = {"Y": "year", "M": "month", "D": "day", "H": "hour", "MI": "minute", "S": "second"}


def zero():
    return {f: 0 for f in FIELDS}


def spread(total, ctype):
    """(code, sign, fields) of a signed total in the family's smallest
    unit, placed into the units of a C type."""
    units = KIND_UNITS[CTYPE_KIND[ctype]]
    ym = ctype in YM_CTYPES
    size = MONTHS if ym else MICROS
    mag = abs(total)
    out = zero()
    for i, u in enumerate(units):
        v = mag // size[u]
        if i > 0:
            v %= WRAP[u]
        out[NAMES[u]] = v
    if units[-1] == "S":
        out["fraction"] = mag % 10**6 * 1000
    if any(v > U32 for v in out.values()):
        return RANGE, 0, zero()
    written = any(out.values())
    sign = 1 if total < 0 and (ym or written) else 0
    return OK, sign, out


def total_of(kind, fields, negative):
    """The signed count of a value of `kind` with these field magnitudes."""
    if kind in YM_KINDS:
        t = sum(fields.get(u, 0) * MONTHS[u] for u in KIND_UNITS[kind])
    else:
        t = sum(fields.get(u, 0) * MICROS[u] for u in KIND_UNITS[kind]) + fields.get("F", 0)
    return -t if negative else t


def random_fields(rnd, kind, lead_max):
    units = KIND_UNITS[kind]
    f = {units[0]: rnd.choice((0, rnd.randint(0, 99), rnd.randint(0, lead_max)))}
    for u in units[1:]:
        f[u] = rnd.randint(0, WRAP[u] - 1)
    if units[-1] == "S":
        f["F"] = rnd.choice((0, rnd.randint(0, 999999)))
    return f


def record_text(kind, f, negative):
    """The record's signed fields as "Y,M" or "D,H,MI,S,F"."""
    s = -1 if negative else 1
    names = ("Y", "M") if kind in YM_KINDS else ("D", "H", "MI", "S", "F")
    return ",".join(str(s * f.get(n, 0)) for n in names)


def row(label, cls, kind, source, ctype, outcome):
    code, sign, out = outcome
    return [label, cls, kind, source, ctype, code, sign] + [out[f] for f in FIELDS]


def fetch_rows():
    rnd = random.Random(28115)
    rows = []
    named = [
        ("-1-6 as YEAR", YEAR_TO_MONTH, {"Y": 1, "M": 6}, True, 17),
        ("-1-6 as MONTH", YEAR_TO_MONTH, {"Y": 1, "M": 6}, True, 18),
        ("30 MONTH as YEAR TO MONTH", MONTH, {"M": 30}, False, 23),
        ("MONTH -5 as YEAR", MONTH, {"M": 5}, True, 17),
        ("-0 00:00:00.5 as DAY", DAY_TO_SECOND, {"F": 500000}, True, 19),
        ("-0 00:00:00.5 as SECOND", DAY_TO_SECOND, {"F": 500000}, True, 22),
        ("-0 00:00:00.5 as HOUR TO SECOND", DAY_TO_SECOND, {"F": 500000}, True, 28),
        ("-5.25 SECOND as MINUTE TO SECOND", SECOND, {"S": 5, "F": 250000}, True, 29),
        ("100:30 as DAY TO MINUTE", HOUR_TO_MINUTE, {"H": 100, "MI": 30}, False, 25),
        ("1500 MINUTE as DAY TO SECOND", MINUTE, {"MI": 1500}, False, 26),
        ("2 03 as SECOND", DAY_TO_HOUR, {"D": 2, "H": 3}, False, 22),
        ("widest years into months", YEAR, {"Y": 2**31 - 1}, False, 18),
        ("widest days into seconds", DAY, {"D": 2**31 - 1}, True, 22),
        ("days that just fit in seconds", DAY, {"D": 49710}, False, 22),
        ("days one past seconds", DAY, {"D": 49711}, False, 22),
        ("widest negative day", DAY, {"D": 2**31}, True, 19),
    ]
    for label, kind, f, neg, ct in named:
        cls = 20 if kind in YM_KINDS else 21
        rows.append(row(label, cls, kind, record_text(kind, f, neg), ct,
                        spread(total_of(kind, f, neg), ct)))
    for kind in YM_KINDS + DT_KINDS:
        cls = 20 if kind in YM_KINDS else 21
        for ct in (YM_CTYPES if kind in YM_KINDS else DT_CTYPES):
            for n in range(6):
                f = random_fields(rnd, kind, 2**31 - 1)
                neg = rnd.random() < 0.5
                rows.append(row("random %d" % n, cls, kind, record_text(kind, f, neg), ct,
                                spread(total_of(kind, f, neg), ct)))
    return rows


TINYINT, SMALLINT, INT, BIGINT, DEC, REAL, DOUBLE = 5, 6, 7, 8, 9, 10, 11
PACK = {TINYINT: "<b", SMALLINT: "<h", INT: "<i", BIGINT: "<q", REAL: "<f", DOUBLE: "<d"}
RANGES = {TINYINT: 7, SMALLINT: 15, INT: 31, BIGINT: 63}
SINGLE = (17, 18, 19, 20, 21, 22)
FIELD_OF = {17: "year", 18: "month", 19: "day", 20: "hour", 21: "minute", 22: "second"}


def one_field(ctype, negative, magnitude):
    if magnitude > U32:
        return RANGE, 0, zero()
    out = zero()
    out[FIELD_OF[ctype]] = magnitude
    return OK, 1 if negative else 0, out


def number_rows():
    rnd = random.Random(28116)
    rows = []

    def add(label, cls, value, ct):
        if cls == DEC:
            q = Decimal(value).to_integral_value(rounding=ROUND_HALF_UP)
            if not -2**31 <= q < 2**31:
                outcome = (FAILURE, 0, zero())
            else:
                outcome = one_field(ct, q < 0, abs(int(q)))
            rows.append(row(label, cls, 0, "dec:" + value, ct, outcome))
            return
        packed = struct.pack(PACK[cls], value)
        if cls in (REAL, DOUBLE):
            v = struct.unpack(PACK[cls], packed)[0]
            if math.isnan(v) or abs(v) >= 2**32:
                outcome = (RANGE, 0, zero())
            else:
                outcome = one_field(ct, v < 0, int(abs(v)))
        else:
            outcome = one_field(ct, value < 0, abs(value))
        rows.append(row(label, cls, 0, packed.hex(), ct, outcome))

    add("TINYINT -128 as YEAR", TINYINT, -128, 17)
    add("SMALLINT -7 as HOUR", SMALLINT, -7, 20)
    add("DOUBLE -0.5 as SECOND", DOUBLE, -0.5, 22)
    add("DOUBLE -2.9 as SECOND", DOUBLE, -2.9, 22)
    add("DOUBLE negative zero", DOUBLE, -0.0, 19)
    add("DOUBLE NaN", DOUBLE, float("nan"), 19)
    add("DOUBLE just below 2^32", DOUBLE, 4294967295.75, 21)
    add("DOUBLE 2^32", DOUBLE, 4294967296.0, 21)
    add("REAL -2^32", REAL, -4294967296.0, 21)
    add("DEC 2.5 as DAY", DEC, "2.5", 19)
    add("DEC -2.5 as DAY", DEC, "-2.5", 19)
    add("DEC -0.4 as DAY", DEC, "-0.4", 19)
    add("DEC 3000000000", DEC, "3000000000", 19)
    add("DEC widest", DEC, "2147483647.49", 22)
    add("DEC past widest", DEC, "-2147483648.5", 22)
    add("BIGINT widest field", BIGINT, 2**32 - 1, 18)
    add("BIGINT past widest field", BIGINT, -2**32, 18)
    add("BIGINT smallest", BIGINT, -2**63, 17)
    for ct in SINGLE:
        for cls, bits in RANGES.items():
            for n in range(3):
                add("random %d" % n, cls, rnd.randint(-2**bits, 2**bits - 1), ct)
        for cls in (REAL, DOUBLE):
            for n in range(3):
                add("random %d" % n, cls, rnd.uniform(-1, 1) * 10**rnd.randint(0, 11), ct)
        for n in range(3):
            digits = rnd.randint(1, 11)
            value = "%s%d.%d" % (rnd.choice(("", "-")), rnd.randint(0, 10**digits), rnd.randint(0, 99))
            add("random %d" % n, DEC, value, ct)
    return rows


def body(kind, f):
    """The text of an interval body of a kind."""
    units = KIND_UNITS[kind]
    parts = []
    sep = {"M": "-", "H": " ", "MI": ":", "S": ":"}
    for i, u in enumerate(units):
        v = f[u]
        text = str(v) if i == 0 else "%02d" % v
        if i > 0:
            text = sep[u] + text
        parts.append(text)
    s = "".join(parts)
    if units[-1] == "S" and f.get("F"):
        s += "." + ("%06d" % f["F"])
    return s


def text_rows():
    rnd = random.Random(28216)
    rows = []

    def add(label, text, ct, outcome):
        rows.append(row(label, 0, CTYPE_KIND[ct], text, ct, outcome))

    def good(label, kind, f, neg, ct):
        add(label, ("-" if neg else "") + body(kind, f), ct, spread(total_of(kind, f, neg), ct))

    good("-1 02 as DAY TO HOUR", DAY_TO_HOUR, {"D": 1, "H": 2}, True, 24)
    good("-1 00 as DAY TO HOUR", DAY_TO_HOUR, {"D": 1, "H": 0}, True, 24)
    good("-0 00:00:05 as DAY TO SECOND", DAY_TO_SECOND, {"D": 0, "H": 0, "MI": 0, "S": 5}, True, 26)
    good("-5 as SECOND", SECOND, {"S": 5}, True, 22)
    good("-0-5 as YEAR TO MONTH", YEAR_TO_MONTH, {"Y": 0, "M": 5}, True, 23)
    good("-0 as DAY", DAY, {"D": 0}, True, 19)
    for label, text, ct in [("not an interval", "abc", 24), ("month 12", "1-12", 23),
                            ("hour 24", "1 24", 24), ("minute 60", "5:60", 27),
                            ("no digits", "-", 17), ("ten digits", "1234567890", 19)]:
        add(label, text, ct, (NO_PAIR, 0, zero()))
    for ct, kind in CTYPE_KIND.items():
        for n in range(6):
            f = random_fields(rnd, kind, 999999999)
            good("random %d" % n, kind, f, rnd.random() < 0.5, ct)
    return rows


BIND_COLUMNS = ["label", "ctype", "source", "kind", "lead", "frac", "code", "record"]
INV_KIND = {v: k for k, v in CTYPE_KIND.items()}
INT_CTYPES = {1: (-2**15, 2**15 - 1), 2: (0, 2**16 - 1), 3: (-2**31, 2**31 - 1),
              4: (0, 2**32 - 1), 8: (-128, 127), 9: (0, 255), 10: (-2**63, 2**63 - 1),
              11: (0, 2**64 - 1)}
I32 = 2**31 - 1
DT_UNITS = ("D", "H", "MI", "S")
LEAD_UNIT = {DAY: "D", DAY_TO_HOUR: "D", DAY_TO_MINUTE: "D", DAY_TO_SECOND: "D",
             HOUR: "H", HOUR_TO_MINUTE: "H", HOUR_TO_SECOND: "H", MINUTE: "MI",
             MINUTE_TO_SECOND: "MI", SECOND: "S"}
NANOS = {"D": 86400 * 10**9, "H": 3600 * 10**9, "MI": 60 * 10**9, "S": 10**9}


def qua(kind, lead, frac):
    return kind << 8 | lead << 4 | frac


def lead_limit(p):
    return 1 if p == 0 else 10**p - 1


def bind_int(ctype, value, kind, lead, frac):
    word = qua(kind, lead, frac)
    if kind in YM_KINDS:
        if not -2**31 <= value <= I32:
            return RANGE, "-"
        if kind == YEAR_TO_MONTH:
            return NO_PAIR, "-"
        return OK, "%d,%d,0" % ((value, 0) if kind == YEAR else (0, value))
    if abs(value) > lead_limit(lead):
        return RANGE, "-"
    if kind not in (DAY, HOUR, MINUTE, SECOND):
        return NO_PAIR, "-"
    f = [0] * 5
    f[DT_UNITS.index(LEAD_UNIT[kind])] = value
    return OK, ",".join(map(str, f)) + ",0"


def bind_dt(code_units, fields, negative, kind, lead, frac):
    """A day-time structure into a day-time column, from total nanoseconds."""
    word = qua(kind, lead, frac)
    if fields.get("F", 0) >= 10**9:
        return RANGE, "-"
    if kind not in DT_KINDS:
        return NO_PAIR, "-"
    total = sum(fields.get(u, 0) * NANOS[u] for u in DT_UNITS) + fields.get("F", 0)
    step = 10**max(0, 9 - frac)
    total = (total + step // 2) // step * step
    lu = LEAD_UNIT[kind]
    out = []
    rest = total
    for u in DT_UNITS[DT_UNITS.index(lu):]:
        out.append(rest // NANOS[u])
        rest %= NANOS[u]
    if out[0] > lead_limit(lead) or any(v > I32 for v in out):
        return RANGE, "-"
    rec = [0] * (4 - len(out)) + out + [rest // 1000]
    s = -1 if negative else 1
    return OK, ",".join(str(s * v) for v in rec) + ",%d" % word


def civ_source(ctype, fields, negative):
    units = KIND_UNITS[CTYPE_KIND[ctype]]
    vals = [fields.get(u, 0) for u in units]
    if units[-1] == "S":
        vals.append(fields.get("F", 0))
    return "%d:%s" % (1 if negative else 0, ",".join(map(str, vals)))


def bind_rows():
    rnd = random.Random(28105)
    rows = []

    def civ(label, ctype, fields, negative, kind, lead, frac):
        src = civ_source(ctype, fields, negative)
        if ctype in YM_CTYPES:
            y = fields.get("Y", 0) if ctype != 18 else 0
            m = fields.get("M", 0) if ctype != 17 else 0
            sg = -1 if negative else 1
            outcome = (OK, "%d,%d,%d" % (sg * y, sg * m, qua(kind, lead, frac)))
        else:
            outcome = bind_dt(KIND_UNITS[CTYPE_KIND[ctype]], fields, negative, kind, lead, frac)
        rows.append([label, ctype, src, kind, lead, frac] + list(outcome))

    def integer(label, ctype, value, kind, lead, frac):
        rows.append([label, ctype, str(value), kind, lead, frac] +
                    list(bind_int(ctype, value, kind, lead, frac)))

    integer("SLONG 5 into YEAR(2) TO MONTH", 3, 5, YEAR_TO_MONTH, 2, 0)
    integer("SLONG 5 into MONTH(2)", 3, 5, MONTH, 2, 0)
    integer("SLONG 100 into DAY(2)", 3, 100, DAY, 2, 0)
    integer("SLONG -100 into DAY(2)", 3, -100, DAY, 2, 0)
    integer("SLONG -99 into DAY(2)", 3, -99, DAY, 2, 0)
    integer("SLONG 1 into DAY TO HOUR", 3, 1, DAY_TO_HOUR, 2, 0)
    integer("SBIGINT below 32 bits into YEAR", 10, -2**31 - 1, YEAR, 9, 0)
    integer("SBIGINT smallest into YEAR", 10, -2**31, YEAR, 9, 0)
    integer("ULONG above 32 signed bits into MONTH", 4, 2**31, MONTH, 9, 0)
    integer("UBIGINT largest into SECOND(9)", 11, 2**64 - 1, SECOND, 9, 6)
    integer("SBIGINT smallest into SECOND(9)", 10, -2**63, SECOND, 9, 6)
    integer("STINYINT -1 into MINUTE(0)", 8, -1, MINUTE, 0, 0)
    integer("STINYINT -2 into MINUTE(0)", 8, -2, MINUTE, 0, 0)
    civ("HOUR 50 into DAY(2) TO HOUR", 20, {"H": 50}, False, DAY_TO_HOUR, 2, 0)
    civ("HOUR -50 into DAY(2) TO HOUR", 20, {"H": 50}, True, DAY_TO_HOUR, 2, 0)
    civ("DAY 100000 into SECOND(9)", 19, {"D": 100000}, False, SECOND, 9, 6)
    civ("SECOND 59.9999996 into MINUTE(2) TO SECOND(6)", 22, {"S": 59, "F": 999999600},
        False, MINUTE_TO_SECOND, 2, 6)
    civ("SECOND 59.9999996 into SECOND(2,6)", 22, {"S": 59, "F": 999999600}, False, SECOND, 2, 6)
    civ("SECOND 10.123456789 into SECOND(2,3)", 22, {"S": 10, "F": 123456789}, False, SECOND, 2, 3)
    civ("carry through to a day", 26, {"D": 1, "H": 23, "MI": 59, "S": 59, "F": 999999999},
        True, DAY_TO_SECOND, 2, 0)
    civ("fraction of a whole second", 22, {"S": 1, "F": 10**9}, False, SECOND, 2, 6)
    civ("HOUR 1 into YEAR", 20, {"H": 1}, False, YEAR, 2, 0)
    civ("YEAR 5 into MONTH", 17, {"Y": 5}, False, MONTH, 2, 0)
    civ("YEAR TO MONTH -1-6 into YEAR", 23, {"Y": 1, "M": 6}, True, YEAR, 2, 0)
    for n in range(400):
        ct = rnd.choice(DT_CTYPES)
        kind = rnd.choice(DT_KINDS)
        f = random_fields(rnd, CTYPE_KIND[ct], rnd.choice((99, 99999, 10**9)))
        if "F" in f:
            f["F"] = rnd.choice((0, rnd.randint(0, 10**9 - 1), 10**9 - rnd.randint(1, 999)))
        civ("random %d" % n, ct, f, rnd.random() < 0.5, kind, rnd.randint(0, 9), rnd.randint(0, 9))
    for n in range(60):
        ct = rnd.choice(sorted(INT_CTYPES))
        lo, hi = INT_CTYPES[ct]
        v = rnd.choice((rnd.randint(lo, hi), rnd.randint(max(lo, -10**5), min(hi, 10**5))))
        integer("random %d" % n, ct, v, rnd.randrange(13), rnd.randint(0, 9), 6)
    for n in range(20):
        ct = rnd.choice(YM_CTYPES)
        f = random_fields(rnd, CTYPE_KIND[ct], 10**9)
        civ("random %d" % n, ct, f, rnd.random() < 0.5, rnd.choice(YM_KINDS), 9, 0)
    return rows


def sections():
    return [("fetch", COLUMNS, fetch_rows()), ("number", COLUMNS, number_rows()),
            ("text", COLUMNS, text_rows()), ("bind", BIND_COLUMNS, bind_rows())]
