#!/usr/bin/env python3
"""Number format cases from PostgreSQL 15's to_char and to_number.

Starts a throwaway cluster (pg_cluster.py), runs the cases of
TO_CHAR and TO_NUMBER below and writes the case table that pg_numfmt_cases.h includes:

    tests/scalar/pg_numfmt_cases.py > tests/scalar/pg_numfmt_cases.inc

With --check FILE it answers 0 when FILE holds exactly
what the server answers now, 1 when it differs (printing the new table), and 77 when PostgreSQL is
not installed. The cluster is always stopped and its folder removed.
"""
import sys

sys.dont_write_bytecode = True
import pg_cluster  # noqa: E402  (beside this script)
from pg_cluster import c_string  # noqa: E402

# (value or text, format). PostgreSQL has no TM9, TME, C or L with a
# symbol of its own, so those are tested against hand-written cases only.
TO_CHAR = [
    ("0", "999"), ("5", "999"), ("-5", "999"), ("1000", "999"), ("999", "999"),
    ("1000", "$999"), ("1000", "999.99"), ("0", "999.99"), ("0", "9.99"),
    ("0.5", "9"), ("-0.5", "9"), ("0.4", "9"), ("-0.04", "9.9"), ("0.04", "9.9"),
    ("1.1", "FM9.99"), ("1.1", "FM9.90"), ("1", "FM9.99"), ("0", "FM999.99"),
    ("5", "FM999"), ("-5", "FM999"), ("123", "S999"), ("-123", "S999"),
    ("123", "999S"), ("-123", "999S"), ("123", "999MI"), ("-123", "999MI"),
    ("-123", "999PR"), ("123", "999PR"), ("-123", "$999"), ("123", "$999"),
    ("1234.5", "9,999.99"), ("-1234.5", "9,999.99"), ("1234.567", "9,999.99"),
    ("12345", "9,999.99"), ("0.99", "9,999.99"), ("5", "9,999"),
    ("1234567.891", "9G999G999D99"), ("1234.5", "99G999D999"), ("0", "9,999"),
    ("12", "0999"), ("12", "9099"), ("-12", "0999"), ("0", "0999"), ("0.5", "0.99"),
    ("0.5", "990.99"), ("-0.5", "990.99"), ("12.345", "99V99"), ("12.345", "99V9"),
    ("1.5", "9V9"), ("123456", "9.99EEEE"), ("-123456", "9.99EEEE"), ("0", "9.99EEEE"),
    ("9.996", "9.99EEEE"), ("0.000123", "9.99EEEE"), ("1", "9EEEE"), ("12345", "9.9EEEE"),
    ("1E100", "9.99EEEE"), ("1E-100", "9.99EEEE"), ("-0.0001", "9.9EEEE"),
    ("1", "RN"), ("4", "RN"), ("4", "FMrn"),
    ("3888", "RN"), ("1994", "RN"), ("3999", "FMRN"), ("0", "RN"), ("4000", "RN"),
    ("2.5", "RN"), ("0", "B999"), ("0", "FMB999"), ("5", "B999"), ("0.001", "B9.99"),
    ("12.3", "FM00.00"), ("12.3", "FM99.99"), ("0.1", "FM9.9"), ("100", "FM999"),
    ("100.10", "FM999.99"), ("-1.5", "FM9.99"), ("5", "S9"), ("-5", "S9"),
    ("1.5", "99.99MI"), ("-1.5", "99.99MI"), ("1.5", "99.99S"), ("1.5", "S99.99"),
    ("-1.5", "99.99PR"), ("0", "S9"), ("1234", "99,99"), ("1", "9,,9"),
    ("12345678", "99,999,999"), ("-12345678", "99,999,999"), ("7", "$9,999.99"),
    ("-7", "$9,999.99"), ("99.999", "99.99"), ("-99.999", "99.99"), ("0.005", "9.99"),
    ("0.004", "9.99"), ("1234.5", "FM9,999.99"), ("1234.5", "FM$9,999.00"),
    ("0", "9V99"), ("1.5", "FM9.990"), ("1", "FM9.09"), ("1.5", "FM9.099"), ("0", "FM9,999.99"),
    ("-0.5", "FM0.99"), ("123.456", "FM999.9999"), ("5", "FM9.99MI"), ("-5", "FM9.99PR"),
    ("-0.2633", "999"), ("-0.2633", "9999PR"), ("-0.0334", "0999.9"), ("0.0937", "99V99"),
    ("0", "FMS999.9"), ("-0.0334", "FMS999.9"), ("0.9", ".999"), ("-0.613", ".999"),
]

TO_NUMBER = [
    (" 1,234.50", "9,999.99"), ("1,234.50", "9,999.99"), ("-123", "999"),
    ("123-", "999MI"), ("<123>", "999PR"), ("$12", "$99"), ("0012", "0999"),
    ("1.5E+03", "9.9EEEE"), ("12.34", "99.99"), ("-12.34", "S99.99"), ("12.34-", "99.99S"),
    ("1234", "9999"), ("12", "9999"), ("1,234", "9G999"), ("+12", "S99"),
    ("12 ", "9999.99"), ("1.2.3", "9999.99"), ("123.456", "9999.99"), ("99999", "S9999"),
    ("-$5", "$9,999.99"), ("1 2", "9999"), ("12", "$9,999.99"),
]


def sql_literal(text):
    return "'" + text.replace("'", "''") + "'"


def query_lines():
    lines = []
    for value, fmt in TO_CHAR:
        lines.append("SELECT 'R', to_char(%s::numeric, %s);" % (sql_literal(value), sql_literal(fmt)))
    for text, fmt in TO_NUMBER:
        lines.append("SELECT 'R', to_number(%s, %s)::text;" % (sql_literal(text), sql_literal(fmt)))
    return lines


def run_cases(bindir):
    return [out.split("\t", 1)[1] if ok else "ERROR"
            for ok, out in pg_cluster.run_queries(bindir, "zq_pg_numfmt_", query_lines())]


def table(results):
    out = ["/* PostgreSQL 15's answers, written by pg_numfmt_cases.py: function, value or",
           "   text, format, result (ERROR for a refusal). */"]
    cases = [("to_char",) + c for c in TO_CHAR] + [("to_number",) + c for c in TO_NUMBER]
    for (fn, value, fmt), result in zip(cases, results):
        out.append("{%s, %s, %s, %s}," % (c_string(fn), c_string(value), c_string(fmt), c_string(result)))
    return "\n".join(out) + "\n"


def main():
    return pg_cluster.main(lambda bindir: table(run_cases(bindir)))


if __name__ == "__main__":
    sys.exit(main())
