#!/usr/bin/env python3
"""Writes the reference table of integers cast into date-times from
Python's datetime module: a count of days from 1900-01-01 as a DATE, and a
count of seconds from 1900-01-01 00:00:00 as a TIMESTAMP, each with the
ISO text of the result.

    tests/types/gen_typ_time_refs.py > tests/types/typ_time_refs.inc
"""

from datetime import datetime, timedelta

DAYS = [0, 1, -1, 58, 59, 60, 365, 36524, 36525, 36583, 36584, 44253, 45350, 45351, 45412,
        2958463]
# Seconds are counted in 32 bits.
SECONDS = [0, 59, 86399, 86400, -1, 1000000000, 2147483647, -2147483648, 5097600, 5183999]


def main():
    base = datetime(1900, 1, 1)
    print("/* Integers into date-times as Python's datetime counts them, written by")
    print("   gen_typ_time_refs.py: D days into a DATE, S seconds into a TIMESTAMP. */")
    for n in DAYS:
        d = base + timedelta(days=n)
        print('{\'D\', %dLL, "%04d-%02d-%02d"},' % (n, d.year, d.month, d.day))
    for n in SECONDS:
        t = base + timedelta(seconds=n)
        print('{\'S\', %dLL, "%04d-%02d-%02d %02d:%02d:%02d"},'
              % (n, t.year, t.month, t.day, t.hour, t.minute, t.second))


if __name__ == "__main__":
    main()
