#!/usr/bin/env python3
"""Number format cases from PostgreSQL 15's to_char and to_number.

Starts a throwaway cluster in a temporary folder (as user nobody when run as
root; Unix socket in that folder, no TCP, fsync off), runs the cases of
TO_CHAR and TO_NUMBER below and writes the case table that pg_numfmt_cases.h includes:

    tests/scalar/pg_numfmt_cases.py > tests/scalar/pg_numfmt_cases.inc

With --check FILE it answers 0 when FILE holds exactly
what the server answers now, 1 when it differs (printing the new table), and 77 when PostgreSQL is
not installed. The cluster is always stopped and its folder removed.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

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


def find_bindir():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/postgres"))
    for path in found:
        if "/15/" in path:
            return os.path.dirname(path)
    return os.path.dirname(found[-1]) if found else None


def sql_literal(text):
    return "'" + text.replace("'", "''") + "'"


def query_lines():
    lines = []
    for value, fmt in TO_CHAR:
        lines.append("SELECT 'R', to_char(%s::numeric, %s);" % (sql_literal(value), sql_literal(fmt)))
    for text, fmt in TO_NUMBER:
        lines.append("SELECT 'R', to_number(%s, %s)::text;" % (sql_literal(text), sql_literal(fmt)))
    return lines


def as_user(argv):
    if os.geteuid() != 0:
        return argv
    return ["runuser", "-u", "nobody", "--"] + argv


def run_cases(bindir):
    top = tempfile.mkdtemp(prefix="zq_pg_numfmt_")
    data = os.path.join(top, "data")
    try:
        if os.geteuid() == 0:
            shutil.chown(top, user="nobody")
            os.chmod(top, 0o700)
        env = dict(os.environ, LC_ALL="C", LANG="C", PGTZ="UTC")
        subprocess.run(as_user([os.path.join(bindir, "initdb"), "-D", data, "--no-sync", "-A", "trust",
                                "-U", "postgres", "-E", "UTF8", "--locale=C"]),
                       check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=top)
        opts = "-c fsync=off -c synchronous_commit=off -c full_page_writes=off " \
               "-c listen_addresses='' -k %s" % top
        subprocess.run(as_user([os.path.join(bindir, "pg_ctl"), "-D", data, "-w", "-l",
                                os.path.join(top, "log"), "-o", opts, "start"]),
                       check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=top)
        results = []
        for line in query_lines():
            proc = subprocess.run(as_user([os.path.join(bindir, "psql"), "-X", "-q", "-A", "-t", "-F", "\t",
                                           "-h", top, "-U", "postgres", "-d", "postgres",
                                           "-v", "ON_ERROR_STOP=1", "-c", line]),
                                  env=env, capture_output=True, text=True, cwd=top)
            if proc.returncode != 0:
                results.append("ERROR")
            else:
                out = proc.stdout
                if out.endswith("\n"):
                    out = out[:-1]
                results.append(out.split("\t", 1)[1])
        return results
    finally:
        # A server that started, even one that pg_ctl gave up waiting for,
        # leaves its pid file; stop it before the folder goes.
        if os.path.exists(os.path.join(data, "postmaster.pid")):
            subprocess.run(as_user([os.path.join(bindir, "pg_ctl"), "-D", data, "-m", "immediate", "stop"]),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=top)
        shutil.rmtree(top, ignore_errors=True)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def table(results):
    out = ["/* PostgreSQL 15's answers, written by pg_numfmt_cases.py: function, value or",
           "   text, format, result (ERROR for a refusal). */"]
    cases = [("to_char",) + c for c in TO_CHAR] + [("to_number",) + c for c in TO_NUMBER]
    for (fn, value, fmt), result in zip(cases, results):
        out.append("{%s, %s, %s, %s}," % (c_string(fn), c_string(value), c_string(fmt), c_string(result)))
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
