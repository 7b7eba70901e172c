#!/usr/bin/env python3
"""Self-test of the parameter table's build step: the table as committed
turns into its files, and copies with one planted fault each are refused
with a message that names the fault.

usage: gen_params_selftest.py GEN_PARAMS TABLE.tsv
"""

import os
import subprocess
import sys
import tempfile


def rows_of(lines):
    return [i for i, l in enumerate(lines) if l[:1].isdigit()]


def set_field(lines, number, column, value):
    out = list(lines)
    i = rows_of(lines)[number]
    fields = out[i].split('\t')
    fields[column] = value
    out[i] = '\t'.join(fields)
    return out


# Columns: no name kind alter class state sync policy min max default width share header description
FAULTS = [
    ('a row out of order', lambda l: set_field(l, 5, 0, '6'), 'row 6 where 5 was due'),
    ('a name given twice', lambda l: set_field(l, 1, 1, 'CTL_PATH'), 'named twice'),
    ('a session count off by one', lambda l: set_field(l, 2, 3, '4'), 'rows of alter'),
    ('a kind count off by one', lambda l: set_field(l, 411, 2, 'f64'), 'rows of kind f64'),
    # The counts kept, the pair alone differs.
    ('a pair of two kinds',
     lambda l: set_field(set_field(set_field(l, 411, 2, 'f64'), 974, 2, 'u32'), 974, 10, '1'),
     'share a field but not kind'),
    ('a pair of two session-nesses',
     lambda l: set_field(set_field(l, 411, 3, '4'), 39, 3, '1'),
     'share a field but not kind and session-ness'),
    ('a text with a min', lambda l: set_field(l, 0, 8, '0'), 'a text has no min and max'),
    ('a list of another width', lambda l: set_field(l, 90, 11, '600'), 'inline buffer'),
    ('a default beyond 32 bits', lambda l: set_field(l, 2, 10, '4294967296'), 'beyond 32 bits'),
    ('min above max', lambda l: set_field(l, 2, 8, '200'), 'min above max'),
    ('a share of a later row', lambda l: set_field(l, 399, 12, '411'), 'later or a sharing row'),
    ('a bare percent in a description', lambda l: set_field(l, 2, 14, '100%'), 'plain C text'),
    ('a missing row', lambda l: [x for x in l if not x.startswith('1082\t')], '1082 rows'),
]


def run(gen, table, out_dir):
    return subprocess.run([sys.executable, gen, 'rows', table, out_dir],
                          capture_output=True, text=True)


def main():
    gen, table = sys.argv[1], sys.argv[2]
    with open(table, encoding='utf-8') as f:
        lines = f.read().split('\n')
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        sound = run(gen, table, tmp)
        if sound.returncode != 0 or not os.path.exists(os.path.join(tmp, 'ini_rows.inc')):
            print('the committed table is refused: ' + sound.stderr)
            failures += 1
        for what, plant, message in FAULTS:
            path = os.path.join(tmp, 'faulty.tsv')
            with open(path, 'w', encoding='utf-8') as f:
                f.write('\n'.join(plant(lines)))
            r = run(gen, path, tmp)
            if r.returncode == 0 or message not in r.stderr:
                print('%s: answered %d with %r' % (what, r.returncode, r.stderr.strip()))
                failures += 1
    if failures:
        print('selftest: %d of %d cases failed' % (failures, len(FAULTS) + 1))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
