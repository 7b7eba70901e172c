"""The search table of scripts/gen-sort-cases: partition lookups over bound
rows, binary searches held against bisect and heapsorts against sorted().

Bound cells: an integer, ~ for a NULL bound, * for the open bound (MAXVALUE
in range mode, DEFAULT in list mode). Key cells: an integer, ~ for a NULL
key, min and max for the bound flags. Answers: the row that takes the key,
or -2731 when none does.
"""

import bisect
import random

NOT_FOUND = -2731


# ---- partition lookup: what the bounds mean (lookup kind 1) ----

def key_rank(k, null_mode):
    """Order of a key cell among bound cells: a NULL key below everything
    (null mode 5) or above everything (6); a MIN key above a NULL bound and
    below every value; a MAX key above every value and below the open
    bound."""
    if k == '~':
        return (-3, 0) if null_mode == 5 else (3, 0)
    if k == 'min':
        return (-1, 0)
    if k == 'max':
        return (1, 0)
    return (0, int(k))


def bound_rank(b):
    if b == '~':
        return (-2, 0)
    if b == '*':
        return (2, 0)
    return (0, int(b))


def lex(key, bound, null_mode):
    for k, b in zip(key, bound):
        x, y = key_rank(k, null_mode), bound_rank(b)
        if x != y:
            return -1 if x < y else 1
    return 0


def meaning(mode, null_mode, kinds, bounds, key):
    if mode == 'R':
        for r, (bound, kind) in enumerate(zip(bounds, kinds)):
            c = lex(key, bound, null_mode)
            if c < 0 or (c == 0 and kind == 1):
                return r
        return NOT_FOUND
    k = key[0]
    default = len(bounds) - 1 if bounds[-1][0] == '*' else NOT_FOUND
    if k == '~':
        return 0 if bounds[0][0] == '~' else default
    for r, bound in enumerate(bounds):
        if bound[0] == k:
            return r
    return default


# ---- partition lookup: the search and its resolution table ----

def resolve(k, op, row):
    """(result, found, row) of the resolution step."""
    if op in (1, 9, 7):
        if k == 4:
            return NOT_FOUND, False, row
        return 0, True, row + 1 if (k == 3 or op == 7) else row
    if op == 8:
        return 0, True, row
    if op == 10:
        return 0, True, row + 1 if k == 3 else row
    return 0, False, row


def compare_row(mode, null_mode, op, kinds, bounds, key, r):
    """(result, cmp, found, row) of comparing the key with bound row r."""
    last = len(bounds) - 1
    for i, k in enumerate(key):
        b = bounds[r][i]
        if k == '~':
            cmp = 1 if null_mode == 6 else -1
            if mode == 'R':
                return 0, cmp, False, r
            if bounds[0][i] != '~':
                return 0, 1, b == '*', r
            return (0, 0, True, r) if r == 0 else (0, -1, False, r)
        if b == '*':
            return 0, -1, False, r
        if b == '~':
            return 0, 1, False, r
        if k in ('min', 'max'):
            return 0, 1 if k == 'max' else -1, False, r
        cmp = (int(k) > int(b)) - (int(k) < int(b))
        if mode == 'L':
            return 0, cmp, cmp == 0, r
        if cmp != 0:
            return 0, cmp, False, r
        if i == len(key) - 1:
            if kinds[r] == 1:
                kk = 4 if (r == last and op == 7) else 2
            else:
                kk = 3 if r != last else 4
            res, found, row = resolve(kk, op, r)
            return res, 0, found, row
    return 0, 0, False, r


def search(mode, null_mode, op, kinds, bounds, key):
    """(end, lo, mid, row) where the search stops, or an error code."""
    n = len(bounds)
    lo, hi, s = 0, n, n
    while True:
        mid = s // 2
        res, cmp, found, row = compare_row(mode, null_mode, op, kinds, bounds, key, mid)
        if res < 0:
            return res
        if found:
            return 'found', lo, mid, row
        if cmp > 0:
            if mid == n - 1:
                return 'above', lo, mid, row
            lo = mid + 1
            if lo > hi:
                return 'up', lo, mid, row
        else:
            hi = mid - 1
            if lo > hi:
                return 'down', lo, mid, row
        s = lo + hi


def endpoint(mode, op, kinds, bounds, key):
    got = search(mode, 5, op, kinds, bounds, key)
    if not isinstance(got, tuple):
        return got
    end, lo, mid, row = got
    default = bounds[-1][0] == '*'
    if end == 'found':
        return row
    if end == 'above':
        return mid if op in (8, 10) else NOT_FOUND
    if mode == 'R':
        return lo if end == 'up' else mid
    return len(bounds) - 1 if default else NOT_FOUND


def sub_table(mode, null_mode, op, kinds, bounds, key):
    got = search(mode, null_mode, op, kinds, bounds, key)
    if not isinstance(got, tuple):
        return got
    end, lo, mid, row = got
    last = len(bounds) - 1
    default = bounds[-1][0] == '*'
    below = 0 if mid == 0 else mid - 1
    wide = op in (8, 10)
    if end == 'found':
        if mode == 'R':
            return row
        if op == 8:
            return below
        if op == 7:
            return NOT_FOUND if mid == last else mid + 1
        return mid
    if end == 'above':
        return last if wide else NOT_FOUND
    if mode == 'R':
        return lo if end == 'up' else mid
    if op == 1 or wide:
        if default:
            return last
        if op == 1:
            return NOT_FOUND
        return mid if end == 'up' else below
    return lo if end == 'up' else mid


BOUND_SETS = [
    ('R', [0, 0, 0], [['10'], ['20'], ['*']]),
    ('R', [1, 1, 1], [['10'], ['20'], ['*']]),
    ('R', [0, 1, 0], [['10'], ['20'], ['30']]),
    ('R', [1, 0, 1], [['~'], ['10'], ['20']]),
    ('R', [0], [['10']]),
    ('R', [1, 0], [['10'], ['*']]),
    ('R', [0, 0, 0, 0], [['10', '5'], ['10', '*'], ['20', '0'], ['*', '*']]),
    ('R', [1, 1, 0], [['10', '~'], ['10', '5'], ['20', '20']]),
    ('L', None, [['1'], ['2'], ['*']]),
    ('L', None, [['1'], ['2']]),
    ('L', None, [['~'], ['1'], ['2']]),
    ('L', None, [['~'], ['1'], ['5'], ['*']]),
    ('L', None, [['7']]),
    ('L', None, [['*']]),
]

ONE_KEYS = ['0', '1', '2', '3', '5', '7', '10', '15', '20', '25', '30', '35', '~', 'min', 'max']
TWO_KEYS = [a + ',' + b for a in ('5', '10', '15', '20', '25', '~', 'max')
            for b in ('0', '5', '7', '20', '~', 'min', 'max')]


def bound_cases():
    out = []
    for mode, kinds, bounds in BOUND_SETS:
        kinds = kinds or [0] * len(bounds)
        keys = TWO_KEYS if len(bounds[0]) == 2 else ONE_KEYS
        for text in keys:
            key = text.split(',')
            for op in (1, 7, 8, 9, 10):
                for null_mode in (5, 6):
                    ep = endpoint(mode, op, kinds, bounds, key)
                    sub = sub_table(mode, null_mode, op, kinds, bounds, key)
                    if op == 1:
                        want = meaning(mode, null_mode, kinds, bounds, key)
                        if sub != want or (null_mode == 5 and ep != want):
                            raise SystemExit('search disagrees with the bounds: %s %s %s %s'
                                             % (mode, bounds, kinds, key))
                    out.append((mode, null_mode, op, kinds, bounds, text, ep, sub))
    return out


# ---- binary search and heapsorts ----

def search_rows():
    rng = random.Random(56)
    rows = [([1, 3, 7], k) for k in (0, 1, 3, 5, 7, 9)]
    rows.append(([], 4))
    rows.append(([4, 4, 4, 4], 4))
    for n in (1, 2, 3, 8, 33, 100):
        for _ in range(4):
            arr = sorted(rng.randrange(-20, 20) for _ in range(n))
            rows.append((arr, rng.randrange(-22, 22)))
            rows.append((arr, rng.choice(arr)))
    out = []
    for arr, key in rows:
        lo, hi = bisect.bisect_left(arr, key), bisect.bisect_right(arr, key)
        out.append((arr, key, 1 if lo < hi else 0, lo, hi))
    return out


def heap_rows():
    rng = random.Random(560)
    rows = [('ulint', [3, 1, 2]), ('lint64', [3, -1, 2]), ('ulint', []), ('ulint', [9]),
            ('ulint', [0xFFFFFFFF, 0, 0x80000000, 1]),
            ('lint64', [-(1 << 63), (1 << 63) - 1, 0, -1]), ('ex2', [5, 5, 5, 1]),
            ('ex3', [2, 1, 2, 1, 0])]
    for kind in ('ulint', 'ex2', 'ex3', 'lint64'):
        for n in (2, 5, 16, 17, 40, 300):
            if kind == 'lint64':
                vals = [rng.randrange(-50, 50) for _ in range(n)]
            else:
                vals = [rng.choice((rng.randrange(0, 40), rng.randrange(0, 1 << 32)))
                        for _ in range(n)]
            rows.append((kind, vals))
    return [(kind, vals, sorted(vals, reverse=kind == 'lint64')) for kind, vals in rows]


def cells(values):
    return ','.join(str(v) for v in values) if values else '-'


def render():
    lines = ['# Partition lookups, binary searches and heapsorts as the models answer',
             '# them (written by scripts/gen-sort-cases --table search).',
             '# Bounds: mode R(ange)/L(ist), null mode, lookup kind, bound kind per row',
             '# (- in list mode), bound rows (| between rows, , between columns; ~ NULL,',
             '# * open), key, the endpoint lookup\'s row and the sub-table lookup\'s row.',
             '[bounds]', 'mode\tnull\top\tkinds\tbounds\tkey\tep\tsub']
    for mode, null_mode, op, kinds, bounds, key, ep, sub in bound_cases():
        lines.append('\t'.join([mode, str(null_mode), str(op),
                                cells(kinds) if mode == 'R' else '-',
                                '|'.join(','.join(b) for b in bounds), key, str(ep), str(sub)]))
    lines += ['', '# Sorted array, key, whether bisect finds it, bisect_left, bisect_right.',
              '[search]', 'array\tkey\tfound\tleft\tright']
    for arr, key, found, lo, hi in search_rows():
        lines.append('\t'.join([cells(arr), str(key), str(found), str(lo), str(hi)]))
    lines += ['', '# Heapsort kind, input keys, the keys as sorted() orders them.',
              '[heap]', 'kind\tinput\twant']
    for kind, vals, want in heap_rows():
        lines.append('\t'.join([kind, cells(vals), cells(want)]))
    return '\n'.join(lines) + '\n'
