#!/usr/bin/env python3
"""Fitting and arithmetic as PostgreSQL 15 does them, for the rules it
shares with this library's value operations. Starts a throwaway cluster
(tests/scalar/pg_cluster.py), runs each case and writes the case table that
value_ops_pg_test.cpp includes:

    tests/types/pg_value_ops_cases.py > tests/types/pg_value_ops_cases.inc

Each row is the kind, the operands, precision and scale (or the declared
length), whether PostgreSQL accepted it, and its answer:

    N  a stored into numeric(p, s): the rounded value
    C  a stored into char(p): the value without its padding, '|', the bytes
    V  a stored into varchar(p): the value as kept, then '|'
    S  a stored into smallint
    I  integer a + b, a - b, a / b (the operator in b's first character)
    B  bigint a + b, a - b
    A  numeric a + b, a - b
    D  floor(a / b) of numerics, as a 32-bit integer
    R  real a + b

With --check FILE it answers 0 when FILE holds what the server answers now,
1 when it differs (printing the new table) and 77 when PostgreSQL is not
installed.

Where the two differ (not in the table): the concatenation of a char value
keeps its trailing blanks here (ab with a blank joined with cd is 'ab cd')
while PostgreSQL drops them ('abcd'); in Oracle compatibility surplus
trailing blanks are refused here where PostgreSQL cuts them; under the
MySQL fault tolerance an over-long value is cut here where PostgreSQL
refuses it (its explicit casts cut, its stores refuse, as here without the
tolerance); PostgreSQL's div() truncates a numeric quotient toward zero
where this library's division floors it (compared here with floor());
numbers are compared as numbers, since a zero prints without its scale
here (0 where PostgreSQL prints 0.000).
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scalar"))
import pg_cluster  # noqa: E402
from pg_cluster import c_string  # noqa: E402

CASES = [
    ("N", "123.456", "", 5, 2), ("N", "999.994", "", 5, 2), ("N", "999.995", "", 5, 2),
    ("N", "-0.005", "", 3, 2), ("N", "1.5", "", 1, 0), ("N", "-2.5", "", 2, 0),
    ("N", "12345", "", 4, 0), ("N", "0.00049", "", 3, 3), ("N", "0.0005", "", 3, 3),
    ("N", "-99.5", "", 3, 1), ("N", "12345678901234567890.5", "", 38, 0),
    ("C", "ab", "", 5, 0), ("C", "abc   ", "", 3, 0), ("C", "abcd", "", 3, 0),
    ("C", "", "", 2, 0), ("C", "a b ", "", 4, 0),
    ("V", "abc    ", "", 5, 0), ("V", "abcdef", "", 5, 0), ("V", "ab", "", 5, 0),
    ("V", "abcde ", "", 5, 0), ("V", "   ", "", 1, 0),
    ("S", "32767", "", 0, 0), ("S", "-32768", "", 0, 0), ("S", "32768", "", 0, 0),
    ("S", "-40000", "", 0, 0),
    ("I", "2147483647", "+1", 0, 0), ("I", "-2147483648", "-1", 0, 0), ("I", "40", "-1", 0, 0),
    ("I", "-7", "/2", 0, 0), ("I", "7", "/-2", 0, 0), ("I", "-2147483648", "/-1", 0, 0),
    ("I", "5", "/0", 0, 0), ("I", "-2147483647", "+-1", 0, 0),
    ("B", "9223372036854775807", "+1", 0, 0), ("B", "-9223372036854775807", "-1", 0, 0),
    ("B", "-9223372036854775808", "-1", 0, 0), ("B", "4000000000", "+4000000000", 0, 0),
    ("A", "1.25", "+-3.5", 0, 0), ("A", "0.1", "+0.2", 0, 0),
    ("A", "99999999999999999999999999999999999999", "+1", 0, 0),
    ("A", "1e-20", "-1", 0, 0),
    ("D", "-7", "/2", 0, 0), ("D", "7", "/2", 0, 0), ("D", "-7.5", "/-2.5", 0, 0),
    ("D", "1", "/0", 0, 0), ("D", "1e12", "/1", 0, 0), ("D", "-1", "/3", 0, 0),
    ("R", "3e38", "+3e38", 0, 0), ("R", "1.5", "+2.25", 0, 0), ("R", "-3e38", "+-3e38", 0, 0),
]


def literal(text):
    return "'" + text.replace("'", "''") + "'"


def query(kind, a, b, p, s):
    op, rhs = b[:1], b[1:]
    if kind == "N":
        return "SELECT (%s::numeric)::numeric(%d, %d)" % (literal(a), p, s)
    if kind == "C":
        return ("CREATE TEMP TABLE t(v char(%d)); INSERT INTO t VALUES (%s); "
                "SELECT rtrim(v::text) || '|' || octet_length(v) FROM t" % (p, literal(a)))
    if kind == "V":
        return ("CREATE TEMP TABLE t(v varchar(%d)); INSERT INTO t VALUES (%s); "
                "SELECT v || '|' FROM t" % (p, literal(a)))
    if kind == "S":
        return "SELECT %s::smallint" % literal(a)
    if kind == "I":
        return "SELECT %s::int %s %s::int" % (literal(a), op, literal(rhs))
    if kind == "B":
        return "SELECT %s::bigint %s %s::bigint" % (literal(a), op, literal(rhs))
    if kind == "A":
        return "SELECT %s::numeric %s %s::numeric" % (literal(a), op, literal(rhs))
    if kind == "D":
        return "SELECT floor(%s::numeric / %s::numeric)::int" % (literal(a), literal(rhs))
    return "SELECT (%s::real %s %s::real)::text" % (literal(a), op, literal(rhs))


def run_cases(bindir):
    answers = pg_cluster.run_queries(bindir, "zq_pg_value_ops_", [query(*c) for c in CASES])
    return [(c, ok, out if ok else "") for c, (ok, out) in zip(CASES, answers)]


def table(rows):
    out = ["/* PostgreSQL 15's answers, written by pg_value_ops_cases.py: kind, a, b,",
           "   precision or length, scale, accepted, answer. */"]
    for (kind, a, b, p, s), ok, text in rows:
        out.append("{'%s', %s, %s, %d, %d, %d, %s}," % (kind, c_string(a), c_string(b), p, s,
                                                        1 if ok else 0, c_string(text)))
    return "\n".join(out) + "\n"


def main():
    return pg_cluster.main(lambda bindir: table(run_cases(bindir)))


if __name__ == "__main__":
    sys.exit(main())
