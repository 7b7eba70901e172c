"""A throwaway PostgreSQL 15 cluster for the case scripts beside it.

Starts the cluster in a temporary folder (as user nobody when run as root;
Unix socket in that folder, no TCP, fsync off), runs each query with psql
and always stops the server and removes the folder. main() gives a case
script its command line: the table on standard output, or with --check FILE
0 when FILE holds exactly what the server answers now, 1 when it differs
(printing the new table), and 77 when PostgreSQL is not installed.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile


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


# Marks each query's share of psql's output and error streams.
MARK = "@@zq-case@@"
ERROR_LEVELS = ("ERROR:", "FATAL:", "PANIC:")
# psql names the script line in front of what the server says.
STDIN_PREFIX = re.compile(r"^psql:<stdin>:\d+: ", re.MULTILINE)


def run_in_one_session(bindir, top, env, queries):
    """Every query through one psql, each as it would go alone: a fresh
    session state (DISCARD ALL), its own output and error text between marks
    that \\echo and \\warn write, and failed when the server refused it. One
    psql a query costs a process, a login and a backend each time."""
    script = []
    for line in queries:
        query = line.strip()
        if not query.endswith(";"):
            query += ";"
        script += ["DISCARD ALL;", "\\echo " + MARK, "\\warn " + MARK, query]
    proc = subprocess.run(as_user([os.path.join(bindir, "psql"), "-X", "-q", "-A", "-t", "-F", "\t",
                                   "-h", top, "-U", "postgres", "-d", "postgres",
                                   "-v", "ON_ERROR_STOP=0", "-f", "-"]),
                          input="\n".join(script) + "\n", env=env, capture_output=True, text=True,
                          cwd=top)
    outs = proc.stdout.split(MARK + "\n")
    errs = proc.stderr.split(MARK + "\n")
    if proc.returncode != 0 or len(outs) != len(queries) + 1 or len(errs) != len(queries) + 1 \
            or outs[0] or errs[0]:
        raise SystemExit("psql did not run the queries one by one: %s" % proc.stderr[-2000:])
    results = []
    for out, err in zip(outs[1:], errs[1:]):
        if out.endswith("\n"):
            out = out[:-1]
        err = STDIN_PREFIX.sub("", err).strip()
        failed = any(line.startswith(ERROR_LEVELS) for line in err.split("\n"))
        results.append((not failed, err if failed else out))
    return results


def run_queries(bindir, prefix, queries):
    """(succeeded, output without its last line end) for each query."""
    top = tempfile.mkdtemp(prefix=prefix)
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
        return run_in_one_session(bindir, top, env, queries)
    finally:
        # A server that started, even one that pg_ctl gave up waiting for,
        # leaves its pid file; stop it before the folder goes.
        if os.path.exists(os.path.join(data, "postmaster.pid")):
            subprocess.run(as_user([os.path.join(bindir, "pg_ctl"), "-D", data, "-m", "immediate", "stop"]),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=top)
        shutil.rmtree(top, ignore_errors=True)


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main(make_table):
    """make_table(bindir) answers the table's text."""
    bindir = find_bindir()
    if bindir is None:
        print("PostgreSQL is not installed", file=sys.stderr)
        return 77
    text = make_table(bindir)
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2]) as f:
            committed = f.read()
        if committed != text:
            sys.stdout.write(text)
            return 1
        return 0
    sys.stdout.write(text)
    return 0
