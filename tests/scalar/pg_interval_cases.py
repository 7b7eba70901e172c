#!/usr/bin/env python3
"""Interval literals as PostgreSQL 15 reads them, for the forms it shares
with this library: qualifiers without a leading precision, bodies of the
grammar both accept. Starts a throwaway cluster in a temporary folder (as
user nobody when run as root; Unix socket only, fsync off), reads each
literal and writes the case table that interval_pg_test.cpp includes:

    tests/scalar/pg_interval_cases.py > tests/scalar/pg_interval_cases.inc

Each row is the literal, its family (Y year-month, D day-time), the total
(months, or microseconds) and PostgreSQL's SQL-standard text of the value.
With --check FILE it answers 0 when FILE holds what the server answers now,
1 when it differs (printing the new table) and 77 when PostgreSQL is not
installed. The cluster is always stopped and its folder removed.

Where the two differ (not in the table): PostgreSQL carries months into
years (INTERVAL '30' MONTH is 2-6; here a MONTH value keeps 30 months);
accepts a non-leading field out of its unit (INTERVAL '1 25:00' DAY TO
MINUTE is 1 25:00:00; here -6135) but refuses a leading minute above 59 in
MINUTE TO SECOND (accepted here); takes no leading precision (DAY(3));
prints minutes and seconds with two digits (1 2:03:04.5; here 1 2:3:4.5);
and rounds a seventh fraction digit through a double (0.1234565 gives
0.123456 there, 0.123457 here by the seventh digit).
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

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


def find_bindir():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"))
    for path in found:
        if "/15/" in path:
            return os.path.dirname(path)
    return os.path.dirname(found[-1]) if found else None


def as_user(argv):
    if os.geteuid() != 0:
        return argv
    return ["runuser", "-u", "nobody", "--"] + argv


def query(literal, family):
    if family == "Y":
        total = "(extract(year from v) * 12 + extract(month from v))::bigint"
    else:
        total = "(extract(epoch from v) * 1000000)::bigint"
    return ("SET intervalstyle = sql_standard; SELECT %s, v::text FROM (SELECT %s AS v) s;"
            % (total, literal))


def run_cases(bindir):
    top = tempfile.mkdtemp(prefix="zq_pg_interval_")
    data = os.path.join(top, "data")
    try:
        if os.geteuid() == 0:
            shutil.chown(top, user="nobody")
            os.chmod(top, 0o700)
        env = dict(os.environ, LC_ALL="C", LANG="C", PGTZ="UTC")
        subprocess.run(as_user([os.path.join(bindir, "initdb"), "-D", data, "--no-sync", "-A",
                                "trust", "-U", "postgres", "-E", "UTF8", "--locale=C"]),
                       check=True, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd=top)
        opts = ("-c fsync=off -c synchronous_commit=off -c full_page_writes=off "
                "-c listen_addresses='' -k %s" % top)
        subprocess.run(as_user([os.path.join(bindir, "pg_ctl"), "-D", data, "-w", "-l",
                                os.path.join(top, "log"), "-o", opts, "start"]),
                       check=True, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd=top)
        rows = []
        cases = [(l, "Y") for l in YEAR_MONTH] + [(l, "D") for l in DAY_TIME]
        for literal, family in cases:
            proc = subprocess.run(
                as_user([os.path.join(bindir, "psql"), "-X", "-q", "-A", "-t", "-F", "\t",
                         "-h", top, "-U", "postgres", "-d", "postgres", "-v", "ON_ERROR_STOP=1",
                         "-c", query(literal, family)]),
                env=env, capture_output=True, text=True, cwd=top)
            if proc.returncode != 0:
                sys.exit("PostgreSQL refused %s: %s" % (literal, proc.stderr.strip()))
            total, text = proc.stdout.rstrip("\n").split("\t", 1)
            rows.append((literal, family, int(total), text))
        return rows
    finally:
        if os.path.exists(os.path.join(data, "postmaster.pid")):
            subprocess.run(as_user([os.path.join(bindir, "pg_ctl"), "-D", data, "-m",
                                    "immediate", "stop"]),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=top)
        shutil.rmtree(top, ignore_errors=True)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def table(rows):
    out = ["/* PostgreSQL 15's readings, written by pg_interval_cases.py: literal, family,",
           "   total (months or microseconds), SQL-standard text. */"]
    for literal, family, total, text in rows:
        out.append("{%s, '%s', %dLL, %s}," % (c_string(literal), family, total, c_string(text)))
    return "\n".join(out) + "\n"


def main():
    bindir = find_bindir()
    if bindir is None:
        print("PostgreSQL is not installed", file=sys.stderr)
        return 77
    text = table(run_cases(bindir))
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2]) as f:
            committed = f.read()
        if committed != text:
            sys.stdout.write(text)
            return 1
        return 0
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
