#!/usr/bin/env python3
"""Interval literals as PostgreSQL 15 reads them, for the forms it shares
with this library: qualifiers without a leading precision, bodies of the
grammar both accept. Starts a throwaway cluster (pg_cluster.py), reads
each literal and writes the case table that interval_pg_test.cpp includes:

    tests/scalar/pg_interval_cases.py > tests/scalar/pg_interval_cases.inc

Each row is the literal, its family (Y year-month, D day-time), the total
(months, or microseconds) and PostgreSQL's SQL-standard text of the value.
With --check FILE it answers 0 when FILE holds what the server answers now,
1 when it differs (printing the new table) and 77 when PostgreSQL is not
installed.

Where the two differ (not in the table): PostgreSQL carries months into
years (INTERVAL '30' MONTH is 2-6; here a MONTH value keeps 30 months);
accepts a non-leading field out of its unit (INTERVAL '1 25:00' DAY TO
MINUTE is 1 25:00:00; here -6135) but refuses a leading minute above 59 in
MINUTE TO SECOND (accepted here); takes no leading precision (DAY(3));
prints minutes and seconds with two digits (1 2:03:04.5; here 1 2:3:4.5);
and rounds a seventh fraction digit through a double (0.1234565 gives
0.123456 there, 0.123457 here by the seventh digit).
"""
import sys

sys.dont_write_bytecode = True
import pg_cluster  # noqa: E402  (beside this script)
from pg_cluster import c_string  # noqa: E402

YEAR_MONTH = [
    "INTERVAL '1-2' YEAR TO MONTH", "INTERVAL '-1-2' YEAR TO MONTH",
    "INTERVAL '0-11' YEAR TO MONTH", "INTERVAL '123-4' YEAR TO MONTH",
    "INTERVAL '7' YEAR", "INTERVAL '-7' YEAR", "INTERVAL '11' MONTH",
    "INTERVAL '-11' MONTH", "INTERVAL '+3-0' YEAR TO MONTH",
]

DAY_TIME = [
    "INTERVAL '1 02:03:04.5' DAY TO SECOND", "INTERVAL '-1 02:03:04' DAY TO SECOND",
    "INTERVAL '0 00:00:00.9995' DAY TO SECOND(3)", "INTERVAL '0 23:59:59.9995' DAY TO SECOND(3)",
    "INTERVAL '3 4' DAY TO HOUR",
    "INTERVAL '3 4:05' DAY TO MINUTE", "INTERVAL '5' DAY", "INTERVAL '-5' DAY",
    "INTERVAL '30:15' HOUR TO MINUTE", "INTERVAL '-30:15' HOUR TO MINUTE",
    "INTERVAL '30:15:10.25' HOUR TO SECOND", "INTERVAL '75' MINUTE",
    "INTERVAL '5:59.5' MINUTE TO SECOND", "INTERVAL '3600.000001' SECOND",
    "INTERVAL '12.5' SECOND", "INTERVAL '26' HOUR", "INTERVAL '1 2:3:4.5678' DAY TO SECOND(2)",
    "INTERVAL '-0.5' SECOND", "INTERVAL '99999' DAY",
]


def query(literal, family):
    if family == "Y":
        total = "(extract(year from v) * 12 + extract(month from v))::bigint"
    else:
        total = "(extract(epoch from v) * 1000000)::bigint"
    return ("SET intervalstyle = sql_standard; SELECT %s, v::text FROM (SELECT %s AS v) s;"
            % (total, literal))


def run_cases(bindir):
    cases = [(l, "Y") for l in YEAR_MONTH] + [(l, "D") for l in DAY_TIME]
    answers = pg_cluster.run_queries(bindir, "zq_pg_interval_",
                                     [query(l, family) for l, family in cases])
    rows = []
    for (literal, family), (ok, out) in zip(cases, answers):
        if not ok:
            sys.exit("PostgreSQL refused %s: %s" % (literal, out))
        total, text = out.split("\t", 1)
        rows.append((literal, family, int(total), text))
    return rows


def table(rows):
    out = ["/* PostgreSQL 15's readings, written by pg_interval_cases.py: literal, family,",
           "   total (months or microseconds), SQL-standard text. */"]
    for literal, family, total, text in rows:
        out.append("{%s, '%s', %dLL, %s}," % (c_string(literal), family, total, c_string(text)))
    return "\n".join(out) + "\n"


def main():
    return pg_cluster.main(lambda bindir: table(run_cases(bindir)))


if __name__ == "__main__":
    sys.exit(main())
