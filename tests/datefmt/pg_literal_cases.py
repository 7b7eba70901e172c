#!/usr/bin/env python3
"""Date-time literals as PostgreSQL 15 reads them into a TIMESTAMP (DateStyle
ISO, YMD), for the case table that dfm_literal_pg_test.cpp includes:

    tests/datefmt/pg_literal_cases.py > tests/datefmt/pg_literal_cases.inc

Each row is the literal and PostgreSQL's text of the value as
"YYYY-MM-DD HH24:MI:SS.US", or an empty text when it refuses the literal.
With --check FILE it answers 0 when FILE holds what the server answers now,
1 when it differs (printing the new table) and 77 when PostgreSQL is not
installed.

The literals are those where this library's PostgreSQL mode and
PostgreSQL agree; where they part (listed in the test) they are left out.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scalar"))
import pg_cluster  # noqa: E402
from pg_cluster import c_string  # noqa: E402

LITERALS = [
    "2020-01-31",
    "2020/1/31",
    "2020-01-31 10:20:30",
    "2020-01-31 10:20:30.123456",
    "2020-01-31 10:20:30.5",
    "2020-01-31T10:20:30",
    "2020-01-31 10:20",
    "2020-01-31 10:20:30+08:00",
    "2020-01-31 10:20:30 -05:30",
    "2020-01-31 10:20:30Z",
    "20200131",
    "200131",
    "69-01-01",
    "70-01-01",
    "99-12-31",
    "00-02-29",
    "5-01-01",
    "005-01-01",
    "0099-01-01",
    "2020-02-29",
    "2021-02-29",
    "1900-02-29",
    "2000-02-29",
    "1582-10-10",
    "1500-02-29",
    "2020-04-31",
    "2020-13-01",
    "2020-01-31 24:00:01",
    "2020-01-31 23:60:00",
    "2020-01-31 10:20:61",
    "2020-01-32",
    "2020-00-10",
    "2020-01-00",
    "9999-12-31 23:59:59.999999",
    "  2020-01-31  ",
    "2020-01-31 10:20:30 +14:00",
    "2020-01-31 10:20:30.",
    "2020-01-31T10",
    "20200131103000",
]


def make_table(bindir):
    queries = ["SET DateStyle = 'ISO, YMD'; SELECT to_char(%s::timestamp, "
               "'YYYY-MM-DD HH24:MI:SS.US');" % ("'" + lit.replace("'", "''") + "'")
               for lit in LITERALS]
    results = pg_cluster.run_queries(bindir, "pg_literal_", queries)
    lines = ["/* PostgreSQL 15's reading of date-time literals into a TIMESTAMP, written",
             "   by pg_literal_cases.py: literal, value text (empty when refused). */"]
    for lit, (ok, out) in zip(LITERALS, results):
        lines.append("{%s, %s}," % (c_string(lit), c_string(out if ok else "")))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(pg_cluster.main(make_table))
