#!/usr/bin/env python3
"""Differential cases for the decimal arithmetic, computed with Python's
decimal module at the precision that the base-100 groups give: 40 digits
when the first group has two digits and 39 when it has one (calculation
length 21), 38 digits always (calculation length 20), rounded half away from
zero. The two documented shortcuts of addition and subtraction (an operand
20 or more groups below the other does not take part; a smaller operand that
reaches past the rounding group is cut there first) are applied before the
exact operation, and cases where they change the answer are marked.

Output, one case a line:  op len a b expected shortcut
  op        add sub mul div mod round trunc
  len       calculation length, 21 or 20
  a, b      decimals as [-]digitsE[-]exp, or 0; for round and trunc b is d
  expected  the same form, or E-6102 / E-6103
  shortcut  1 when the documented result differs from the exact rounding
"""
import argparse
import decimal
import random
from decimal import Decimal

WIDE = decimal.Context(prec=600, Emax=10**6, Emin=-10**6, rounding=decimal.ROUND_DOWN,
                       traps=[decimal.InvalidOperation, decimal.DivisionByZero])
decimal.setcontext(WIDE.copy())
OPS = ("add", "sub", "mul", "div", "mod", "round", "trunc")


def canon(d):
    if d == 0:
        return "0"
    d = WIDE.normalize(d)
    sign, digits, exp = d.as_tuple()
    return "%s%sE%d" % ("-" if sign else "", "".join(map(str, digits)), exp)


def weight(d):
    return d.adjusted() // 2


def lowest_group(d):
    return WIDE.normalize(d).as_tuple().exponent // 2


def groups(d):
    return weight(d) - lowest_group(d) + 1


def finish(exact, calc_len):
    """Rounded to the group-aware precision, with the weight check."""
    if exact == 0:
        return "0"
    if calc_len == 20:
        prec = 38
    else:
        prec = 39 if exact.adjusted() % 2 == 0 else 40
    ctx = decimal.Context(prec=prec, Emax=10**6, Emin=-10**6, rounding=decimal.ROUND_HALF_UP)
    r = ctx.plus(exact)
    w = weight(r)
    if w < -64 or w > (61 if r < 0 else 62):
        return "E-6102"
    return canon(r)


def cut_below(d, top_weight, calc_len):
    """d truncated to the groups down to index calc_len under top_weight."""
    low = top_weight - calc_len + 1
    return WIDE.quantize(d, Decimal(1).scaleb(2 * low)) if lowest_group(d) < low else d


def add_sub(a, b, calc_len):
    """Documented a + b and whether a shortcut changed it."""
    if a == 0 or b == 0:
        return canon(a if b == 0 else b), False
    exact = finish(WIDE.add(a, b), calc_len)
    if abs(a) == abs(b) and (a < 0) != (b < 0):
        return "0", False
    if (a < 0) == (b < 0):
        big, small = (a, b) if weight(a) >= weight(b) else (b, a)
    else:
        big, small = (a, b) if abs(a) > abs(b) else (b, a)
    f = weight(big) - weight(small)
    if f >= calc_len:
        got = canon(big)
    else:
        got = finish(WIDE.add(big, cut_below(small, weight(big), calc_len)), calc_len)
    return got, got != exact


def rscale(d):
    return max(0, -WIDE.normalize(d).as_tuple().exponent) if d != 0 else 0


def checked(d):
    if d != 0:
        w = weight(d)
        if w < -64 or w > (61 if d < 0 else 62):
            return "E-6102"
    return canon(d)


def expected(op, a, b, calc_len):
    if op == "add":
        return add_sub(a, b, calc_len)
    if op == "sub":
        return add_sub(a, -b, calc_len)
    if op == "mul":
        if a == 0 or b == 0:
            return "0", False
        w = weight(a) + weight(b)
        if w > 62 or w < -65:
            return "E-6102", False
        return finish(WIDE.multiply(a, b), calc_len), False
    if op in ("div", "mod"):
        if b == 0:
            return "E-6103", False
        if a == 0:
            return "0", False
        if op == "div":
            return finish(WIDE.divide(a, b), calc_len), False
        return finish(WIDE.remainder(a, b), calc_len), False
    d = int(b)
    if op == "round":
        if a == 0 or d >= rscale(a):
            return canon(a), False
        return checked(a.quantize(Decimal(1).scaleb(-d), rounding=decimal.ROUND_HALF_UP, context=WIDE)), False
    return canon(a.quantize(Decimal(1).scaleb(-d), rounding=decimal.ROUND_DOWN, context=WIDE)), False


def random_decimal(rng, max_digits, w_lo, w_hi, negative_ok=True):
    """A valid decimal of 1..max_digits digits with its weight in range."""
    while True:
        nd = rng.randint(1, max_digits)
        kind = rng.random()
        if kind < 0.1:
            digits = "9" * nd
        elif kind < 0.2:
            digits = "1" + "0" * (nd - 2) + ("1" if nd > 1 else "")
        elif kind < 0.3:
            digits = "5" * nd
        else:
            digits = str(rng.randint(1, 9)) + "".join(rng.choice("0123456789") for _ in range(nd - 1))
        w = rng.randint(w_lo, w_hi)
        adj = 2 * w + rng.randint(0, 1)
        d = Decimal(digits).scaleb(adj - (nd - 1))
        if negative_ok and rng.random() < 0.5:
            d = -d
        if d == 0 or groups(d) > 20:
            continue
        if max_digits == 38 and len(WIDE.normalize(abs(d)).as_tuple().digits) > 38:
            continue
        if checked(d) == "E-6102":
            continue
        return d


def operands(rng, op, calc_len):
    md = 40 if calc_len == 21 else 38
    if op in ("round", "trunc"):
        a = random_decimal(rng, md, -30, 40)
        int_digits = max(0, a.adjusted() + 1)
        return a, Decimal(rng.randint(-int_digits - 2, rscale(a) + 1))
    a = random_decimal(rng, md, -64, 61)
    if rng.random() < 0.1:
        return a, Decimal(0) if op not in ("add", "sub") or rng.random() < 0.5 else a
    if op in ("add", "sub"):
        wb = max(-64, min(61, weight(a) + rng.randint(-26, 26)))
        b = random_decimal(rng, md, wb, wb)
        if rng.random() < 0.1:
            b = -a if op == "add" else a
        return a, b
    if op == "mul":
        wb = rng.randint(-64 - weight(a) - 2, 62 - weight(a) + 1)
    else:
        wb = rng.randint(weight(a) - 62 - 1, weight(a) + 64 + 1)
    wb = max(-64, min(61, wb))
    return a, random_decimal(rng, md, wb, wb)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, default=200, help="cases per operation and length")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    for calc_len in (21, 20):
        for op in OPS:
            for _ in range(args.count):
                a, b = operands(rng, op, calc_len)
                exp, shortcut = expected(op, a, b, calc_len)
                bs = str(int(b)) if op in ("round", "trunc") else canon(b)
                print(op, calc_len, canon(a), bs, exp, int(shortcut))


if __name__ == "__main__":
    main()
