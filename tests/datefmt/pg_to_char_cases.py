#!/usr/bin/env python3
"""TO_CHAR of random timestamps from 1583 to 9999 as PostgreSQL 15 writes
them, for the elements it shares with this library. Starts a throwaway
cluster (tests/scalar/pg_cluster.py), prints each value with each format pair
and writes the case table that dfm_pg_test.cpp includes:

    tests/datefmt/pg_to_char_cases.py > tests/datefmt/pg_to_char_cases.inc

Each row is the value's fields (microseconds), the index of the format pair
and PostgreSQL's text. With --check FILE it answers 0 when FILE holds what
the server answers now, 1 when it differs (printing the new table) and 77
when PostgreSQL is not installed.

Where the two differ, the pair's PostgreSQL side is written so that both
mean the same:
- FM here stays on for every later element; in PostgreSQL it applies to
  the next element only, so each element there gets its own FM.
- Names are never blank-padded here (MONTH, DAY): PostgreSQL's FMMONTH and
  FMDAY write the same.
- The ordinal suffix is always lower case here: PostgreSQL's DDth.
- The ISO weeks here follow the calendar with the 1582 switch, which makes
  1582-12-31, 1583-01-01 and 1583-01-02 week 53; the sweep starts after them.
- CC is year / 100 + 1 here, so 2000 is in the 21st century; PostgreSQL
  counts 2000 in the 20th. Years divisible by 100 are left out of the sweep.
"""
import os
import random
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scalar"))
import pg_cluster  # noqa: E402
from pg_cluster import c_string  # noqa: E402

# (format here, the same in PostgreSQL); dfm_pg_test.cpp keeps the left column.
FORMATS = [
    ("YYYY-MM-DD HH24:MI:SS.FF6", "YYYY-MM-DD HH24:MI:SS.FF6"),
    ("HH12 AM FF1 FF2 FF3 FF4 FF5", "HH12 AM FF1 FF2 FF3 FF4 FF5"),
    ("DDD D Q W WW IW IYYY J", "DDD D Q W WW IW IYYY J"),
    ("CC Y,YYY MONTH MON DAY DY", "CC Y,YYY FMMONTH MON FMDAY DY"),
    ("DDTH/MM/YYYY", "DDth/MM/YYYY"),
    ("FMDD.MM.YYYY HH24:MI:SS DDD IW", "FMDD.FMMM.FMYYYY FMHH24:FMMI:FMSS FMDDD FMIW"),
    ("FMHH12 AM J W", "FMHH12 AM FMJ FMW"),
]

N_VALUES = 150


def values():
    rng = random.Random(20240305)
    out = []
    while len(out) < N_VALUES:
        year = rng.randint(1583, 9999)
        if year % 100 == 0:
            continue
        month = rng.randint(1, 12)
        if year == 1583 and month == 1:
            continue
        mdays = [31, 29 if (year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)) else 28,
                 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]
        day = rng.randint(1, mdays)
        out.append((year, month, day, rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59),
                    rng.randint(0, 999999)))
    # The turns of the week-numbering year and of the hour.
    out += [(2021, 1, 1, 0, 0, 0, 0), (2020, 12, 31, 12, 0, 0, 5), (2024, 12, 30, 23, 59, 59, 999999),
            (1583, 1, 3, 11, 59, 59, 100000), (9999, 12, 31, 13, 1, 2, 30)]
    return out


def literal(v):
    return "%04d-%02d-%02d %02d:%02d:%02d.%06d" % v


def make_table(bindir):
    vals = values()
    queries = []
    for _, pg_fmt in FORMATS:
        rows = ",".join("(%d, TIMESTAMP '%s')" % (i, literal(v)) for i, v in enumerate(vals))
        queries.append("SELECT to_char(ts, '%s') FROM (VALUES %s) AS t(i, ts) ORDER BY i;"
                       % (pg_fmt, rows))
    results = pg_cluster.run_queries(bindir, "pg_to_char_", queries)
    lines = ["/* PostgreSQL 15's to_char, written by pg_to_char_cases.py: year, month,",
             "   day, hour, minute, second, microseconds, format pair, text. */"]
    for f, (ok, out) in enumerate(results):
        if not ok:
            raise SystemExit("PostgreSQL refused format %d: %s" % (f, out))
        texts = out.split("\n")
        if len(texts) != len(vals):
            raise SystemExit("format %d: %d rows for %d values" % (f, len(texts), len(vals)))
        for v, text in zip(vals, texts):
            lines.append("{%d, %d, %d, %d, %d, %d, %d, %d, %s}," % (v + (f, c_string(text))))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(pg_cluster.main(make_table))
