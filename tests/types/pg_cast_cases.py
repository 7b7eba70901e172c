#!/usr/bin/env python3
"""Casts as PostgreSQL 15 answers them, for the cases this library's casts
share with it: integer range edges, numeric(p, s) rounding and overflow,
numeric into integers at the halves, float8 into int4 (overflow and NaN
refused) and into float4, leap days and month ends. Starts a throwaway
cluster (tests/scalar/pg_cluster.py) and writes the table that
typ_cast_pg_test.cpp includes:

    tests/types/pg_cast_cases.py > tests/types/pg_cast_cases.inc

Each row is the source kind (T text, N numeric, F float8), the source text,
the target (int2, int4, int8, numeric(p,s), float4, date, timestamp), and
PostgreSQL's text of the result, or null when it refuses the cast. With
--check FILE it answers 0 when FILE holds what the server answers now, 1
when it differs and 77 when PostgreSQL is not installed.

Where the two differ (not in the table): PostgreSQL rounds floats into
integers to the nearest even value (here they are truncated), refuses
'1e3' and '1.5' as integer text (read here as decimals and rounded),
rounds timestamps to microseconds from any number of digits, and reads the
hour 24:00:00 as midnight of the next day.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scalar"))
import pg_cluster  # noqa: E402
from pg_cluster import c_string  # noqa: E402

CASES = [
    ("T", "32767", "int2"), ("T", "32768", "int2"), ("T", "-32768", "int2"), ("T", "-32769", "int2"),
    ("T", "2147483647", "int4"), ("T", "2147483648", "int4"), ("T", "-2147483648", "int4"),
    ("T", "-2147483649", "int4"), ("T", "  42  ", "int4"), ("T", "abc", "int4"),
    ("T", "9223372036854775807", "int8"), ("T", "9223372036854775808", "int8"),
    ("T", "-9223372036854775808", "int8"), ("T", "-9223372036854775809", "int8"),
    ("T", "123.455", "numeric(5,2)"), ("T", "-123.455", "numeric(5,2)"),
    ("T", "999.995", "numeric(5,2)"), ("T", "999.994", "numeric(5,2)"),
    ("T", "0.005", "numeric(3,2)"), ("T", "12345.6", "numeric(5,0)"),
    ("T", "99999.5", "numeric(5,0)"), ("T", "-0.0049", "numeric(4,2)"),
    ("T", "1e3", "numeric(6,2)"), ("T", "12345678901234567890.123456789", "numeric(38,9)"),
    ("N", "2.5", "int4"), ("N", "-2.5", "int4"), ("N", "0.5", "int4"), ("N", "-0.4", "int4"),
    ("N", "2147483647.4", "int4"), ("N", "2147483647.5", "int4"), ("N", "-2147483648.5", "int4"),
    ("N", "32767.5", "int2"), ("N", "9223372036854775807.4", "int8"),
    ("F", "1e10", "int4"), ("F", "-1e10", "int4"), ("F", "NaN", "int4"), ("F", "Infinity", "int4"),
    ("F", "2147483647", "int4"), ("F", "-2147483648", "int4"), ("F", "-7", "int4"),
    ("F", "1e39", "float4"), ("F", "-1e39", "float4"), ("F", "0.5", "float4"), ("F", "1e-3", "float4"),
    ("T", "2024-02-29", "date"), ("T", "2023-02-29", "date"), ("T", "2000-02-29", "date"),
    ("T", "1900-02-29", "date"), ("T", "2024-04-31", "date"), ("T", "2024-04-30", "date"),
    ("T", "2023-12-31", "date"), ("T", "2024-13-01", "date"),
    ("T", "2024-02-29 23:59:59.999999", "timestamp"), ("T", "2023-02-29 00:00:00", "timestamp"),
    ("T", "2024-06-30 12:30:45.5", "timestamp"),
]


def query(kind, text, target):
    source = {"T": "'%s'::text" % text, "N": "'%s'::numeric" % text, "F": "'%s'::float8" % text}[kind]
    return "SET datestyle = ISO; SELECT CAST(%s AS %s)::text;" % (source, target)


def run_cases(bindir):
    answers = pg_cluster.run_queries(bindir, "zq_pg_cast_", [query(*c) for c in CASES])
    return [(c, out if ok else None) for c, (ok, out) in zip(CASES, answers)]


def table(rows):
    out = ["/* PostgreSQL 15's casts, written by pg_cast_cases.py: source kind, source",
           "   text, target, result text or null for a refusal. */"]
    for (kind, text, target), result in rows:
        out.append("{'%s', %s, %s, %s}," % (kind, c_string(text), c_string(target),
                                            "nullptr" if result is None else c_string(result)))
    return "\n".join(out) + "\n"


def main():
    return pg_cluster.main(lambda bindir: table(run_cases(bindir)))


if __name__ == "__main__":
    sys.exit(main())
