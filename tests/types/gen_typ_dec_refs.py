#!/usr/bin/env python3
"""Writes the reference table of the decimal casts and key bounds from
Python's decimal module: each text read into DEC(p, s) (rounded half away
from zero, or an overflow when the integer digits do not fit), and the
floor and ceiling of each text as the integer bounds use them.

    tests/types/gen_typ_dec_refs.py > tests/fixtures/types/typ_dec_refs.tsv
"""

import decimal
from decimal import Decimal, ROUND_HALF_UP, ROUND_FLOOR, ROUND_CEILING

decimal.getcontext().prec = 200

TEXTS = ['0', '1', '-1', '0.5', '-0.5', '2.5', '-2.5', '2.4', '-2.4', '2.6', '-2.6',
         '123.456', '-123.456', '999.995', '-999.995', '0.0049', '1e3', '1.5e-2',
         '12345678901234567890.5', '-12345678901234567890.5', '99999999999999999999999999999999999999',
         '0.000000000000000000000000000000000001', '2147483647.5', '-2147483647.5',
         '-2147483648.5', '9223372036854775807.5', '-9223372036854775808.5', '1e20', '-1e20']
PRECISIONS = [(5, 2), (10, 0), (38, 10), (6, 6), (38, 0), (3, 1)]


def fit(text, p, s):
    v = Decimal(text).quantize(Decimal(1).scaleb(-s), rounding=ROUND_HALF_UP)
    digits = len(str(abs(v).to_integral_value(rounding=decimal.ROUND_DOWN))) if abs(v) >= 1 else 0
    if digits > p - s:
        return 'overflow'
    return format(v, 'f')


def main():
    print('# text\tprecision\tscale\tDEC(p, s) or overflow\tfloor\tceiling')
    for t in TEXTS:
        d = Decimal(t)
        fl = d.to_integral_value(rounding=ROUND_FLOOR)
        ce = d.to_integral_value(rounding=ROUND_CEILING)
        for p, s in PRECISIONS:
            print('\t'.join([t, str(p), str(s), fit(t, p, s), format(fl, 'f'), format(ce, 'f')]))


if __name__ == '__main__':
    main()
