"""Number text read into a double: the value a user gets from each text,
worked out with Python's float(), which rounds correctly to the nearest
double (halves to even), after the text is taken apart by the reader's
syntax: blanks and tabs around it, an optional sign, digits with at most
one decimal character, then an E and an exponent of at most 1000 in which
every "-" makes it negative; a NUL ends the text early.

Rows: name, text, decimal character, check flag (1: an infinite result is
refused), code (0, 109 empty, -6128 malformed, -6102 out of range) and the
double as float.hex() ("-" after an error).
"""

import math
import random
from decimal import Decimal, getcontext

NAME = "float_parse"
HEADER = [
    "Number text read into a double, expected values from Python's float(),",
    "which rounds correctly (halves to even).",
]
COLUMNS = ["name", "text", "point", "check", "code", "value"]

EMPTY, MALFORMED, OVERFLOW = 109, -6128, -6102
# The first integer that rounds to infinity.
INF_EDGE = 2 ** 1024 - 2 ** 970


def read(text, point):
    """(code, value) of a text by the reader's syntax."""
    body = text.strip(" \t")
    if body == "":
        return EMPTY, 0.0
    negative = body[0] == "-"
    if body[0] in "+-":
        body = body[1:]
        if body == "":
            return MALFORMED, None
    if body[0] == point and len(body) > 1 and body[1] in "eE":
        return MALFORMED, None
    digits, frac, exp, exp_neg = "", 0, 0, False
    seen_point = in_exp = False
    for i, c in enumerate(body):
        if c.isdigit() and c.isascii():
            if in_exp:
                exp = exp * 10 + int(c)
                if exp > 1000:
                    return MALFORMED, None
                continue
            digits += c
            if seen_point:
                frac += 1
            if int(digits) >= INF_EDGE:
                return OVERFLOW, None
        elif c == point:
            if seen_point or in_exp:
                return MALFORMED, None
            seen_point = True
        elif c in "eE":
            if i == 0 or i + 1 == len(body) or in_exp:
                return MALFORMED, None
            in_exp = True
        elif c in "+-":
            if not in_exp:
                return MALFORMED, None
            exp_neg = exp_neg or c == "-"
        elif c in " \t":
            return MALFORMED, None
        elif c == "\0":
            break
        else:
            return MALFORMED, None
    e = (-exp if exp_neg else exp) - frac
    value = float("%se%d" % (digits or "0", e))
    return 0, -value if negative else value


def case(name, text, point=".", check=0):
    code, value = read(text, point)
    if code == 0 and check == 1 and value in (float("inf"), float("-inf")):
        code = OVERFLOW
    shown = value.hex() if code in (0, EMPTY) else "-"
    return [name, text, point, str(check), str(code), shown]


def halfway_rows(rng):
    """The exact midpoint between neighbouring doubles rounds to the even
    one; a digit more on either side rounds away from it."""
    rows = []
    picks = [1.0, 9007199254740993.0 - 1, 1e23, 5e-324, 2.2250738585072014e-308,
             1.7976931348623157e308 / 2]
    picks += [rng.uniform(1, 10) * 10 ** rng.randint(-300, 300) for _ in range(24)]
    for x in picks:
        nxt = float.fromhex(x.hex())
        up = math.nextafter(nxt, float("inf"))
        if up == float("inf"):
            continue
        mid = (Decimal(nxt) + Decimal(up)) / 2
        text = format(mid, "f") if abs(mid.adjusted()) < 30 else format(mid, "e")
        rows.append(case("midpoint above %s" % nxt.hex(), text))
        low, _, tail = text.partition("e")
        suffix = ("e" + tail) if tail else ""
        if "." not in low:
            low += "."
        rows.append(case("just above the midpoint above %s" % nxt.hex(), low + "0001" + suffix))
    return rows


def rows_all():
    getcontext().prec = 800
    rng = random.Random(20261216)
    rows = [
        case("1.5e38", "1.5e38"),
        case("1.5E38 in blanks", " 1.5E38\t"),
        case("10^38 - 1", "9" * 38),
        case("-(10^38 - 1)", "-" + "9" * 38),
        case("10^38 - 1 with a fraction", "9" * 38 + ".4"),
        case("0.1", "0.1"),
        case("fifteen digits", "123456789012345"),
        case("sixteen digits", "1234567890123456.7"),
        case("2^53 + 1", "9007199254740993"),
        case("1e23", "1e23"),
        case("8.98846567431158e307", "8.98846567431158e307"),
        case("largest double", "1.7976931348623157e308"),
        case("rounds to the largest double", "1.7976931348623158e308"),
        case("rounds past the largest double", "1.7976931348623159e308"),
        case("rounds past the largest double, checked", "1.7976931348623159e308", check=1),
        case("1e308 times ten, checked", "1e309", check=1),
        case("smallest normal", "2.2250738585072014e-308"),
        case("largest subnormal", "2.2250738585072009e-308"),
        case("between subnormals", "2.2250738585072011e-308"),
        case("smallest subnormal", "4.9406564584124654e-324"),
        case("half the smallest subnormal", format(Decimal(5e-324) / 2, "e")),
        case("a digit past half the smallest subnormal", "2.4703282292062328e-324"),
        case("below half the smallest subnormal", "2.4703282292062327e-324"),
        case("1e-400", "1e-400"),
        case("-0", "-0"),
        case("a point alone", "."),
        case("a signed point", "-."),
        case("a decimal comma", "12,75", point=","),
        case("a full stop under a decimal comma", "12.75", point=","),
        case("leading zeros", "000000000000000000000000000000000000000001.5"),
        case("leading fraction zeros", "0." + "0" * 400 + "15e420"),
        case("long mantissa", "1" + "0" * 300 + "e-290"),
        case("309 digits below the edge", str(INF_EDGE - 1)),
        case("309 digits at the edge", str(INF_EDGE)),
        case("310 digits", "1" + "0" * 309),
        case("310 digits with a point", "1." + "0" * 309),
        case("exponent 1000", "1e1000"),
        case("exponent 1000, checked", "1e1000", check=1),
        case("exponent 1001", "1e1001"),
        case("exponent -1000", "5e-1000"),
        case("a minus after the exponent", "1e5-"),
        case("an exponent sign alone", "1e+"),
        case("an exponent letter last", "1e"),
        case("an exponent without a mantissa", "e5"),
        case("a point before the exponent letter", ".e5"),
        case("a point then digits", ".5"),
        case("a digit then a point", "5."),
        case("two points", "1.2.3"),
        case("an inner blank", "1 2"),
        case("a sign alone", "-"),
        case("blanks only", " \t "),
        case("empty", ""),
        case("a letter", "12a"),
        case("a NUL ends the text", "42\0zz"),
        case("a blank before a NUL", "4 \0"),
    ]
    rows += halfway_rows(rng)
    for i in range(60):
        n = rng.randint(16, 60)
        digits = str(rng.randint(1, 9)) + "".join(rng.choice("0123456789") for _ in range(n - 1))
        cut = rng.randint(0, n)
        text = digits[:cut] + "." + digits[cut:] + "e%d" % rng.randint(-340, 300)
        rows.append(case("random long %d" % i, text))
    return rows


def sections():
    return [("parse", COLUMNS, rows_all())]
