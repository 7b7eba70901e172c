#!/usr/bin/env python3
"""Year elements as PostgreSQL 15's to_date reads them, for the case table
that dfm_parse_pg_test.cpp includes:

    tests/datefmt/pg_year_cases.py > tests/datefmt/pg_year_cases.inc

Each row is the format, the input and PostgreSQL's text of the date as
"YYYY-MM-DD", or an empty text when it refuses the input. With --check
FILE it answers 0 when FILE holds what the server answers now, 1 when it
differs (printing the new table) and 77 when PostgreSQL is not installed.
The rows where this library's PostgreSQL mode and PostgreSQL part are
listed in the test and left out here.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scalar"))
import pg_cluster  # noqa: E402
from pg_cluster import c_string  # noqa: E402

CASES = [
    ("Y-MM-DD", "5-03-04"),
    ("Y-MM-DD", "0-03-04"),
    ("YY-MM-DD", "69-03-04"),
    ("YY-MM-DD", "70-03-04"),
    ("YY-MM-DD", "99-03-04"),
    ("YY-MM-DD", "00-03-04"),
    ("YY-MM-DD", "7-03-04"),
    ("YYY-MM-DD", "519-03-04"),
    ("YYY-MM-DD", "520-03-04"),
    ("YYY-MM-DD", "999-03-04"),
    ("YYY-MM-DD", "05-03-04"),
    ("YYYY-MM-DD", "2024-03-04"),
    ("YYYY-MM-DD", "0999-03-04"),
    ("YYYY-MM-DD", "1999-12-31"),
    ("YYYYMMDD", "20240304"),
    ("YYMMDD", "240304"),
    ("YYYMMDD", "5190304"),
    ("Y,YYY-MM-DD", "2,024-03-04"),
    ("DD-MM-YY", "04-03-69"),
    ("DD-MM-YYY", "04-03-520"),
    ("YYYY-MM-DD", "2024-13-04"),
    ("YYYY-MM-DD", "2024-03-32"),
    ("YY-MM-DD", "123-03-04"),
]


def make_table(bindir):
    queries = ["SELECT to_char(to_date('%s', '%s'), 'YYYY-MM-DD');" % (text, fmt)
               for fmt, text in CASES]
    results = pg_cluster.run_queries(bindir, "pg_year_", queries)
    lines = ["/* PostgreSQL 15's to_date on year elements, written by pg_year_cases.py:",
             "   format, input, date text (empty when refused). */"]
    for (fmt, text), (ok, out) in zip(CASES, results):
        lines.append("{%s, %s, %s}," % (c_string(fmt), c_string(text), c_string(out if ok else "")))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(pg_cluster.main(make_table))
