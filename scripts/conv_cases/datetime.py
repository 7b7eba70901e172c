"""Cases of the date-time converters: C date, time and timestamp
structures and text bound to DATE, TIME, TIMESTAMP and the zoned types,
and server date-time values and text fetched into the C structures.

Expected values come from Python's datetime (proleptic Gregorian, so only
dates from 1583 are used): a field outside its range or a day past the
month's end is refused, a fraction is rounded half up to the column's
digits with the carry taken by timedelta, and a TIMESTAMP WITH LOCAL TIME
ZONE value moves by session zone less server zone minutes. Fields are
written as "y-m-d h:mi:s.ns" plus the zone in minutes; the test builds the
record of the expected value with the library's record writer.
"""

import datetime as dt

NAME = "datetime"
HEADER = [
    "Date-time values both ways: C structures and text bound to server",
    "date-time columns (bind_struct, bind_text), server values and text fetched",
    "into C structures (fetch, fetch_text). Expected fields from Python's datetime.",
]

OK = 70000
BAD_STRING, RANGE, BAD_DATE, OVERFLOW = -70011, -70012, -70015, -70016

# Application types.
BINARY, C_DATE, C_TIME, C_STAMP, DEFAULT = 12, 13, 14, 15, 30
# Server types.
S_VARCHAR, DATE, TIME, STAMP, TIME_TZ, STAMP_TZ, STAMP2, STAMP2_TZ = 2, 14, 15, 16, 22, 23, 26, 27
LTZ = 0x1000
ORA_DATE = 0x2000
NONE_TZ = 1000
NS = 1000000000


def fields(v, ns=0, tz=NONE_TZ):
    return "%d-%d-%d %d:%d:%d.%d %d" % (v.year, v.month, v.day, v.hour, v.minute, v.second,
                                         ns, tz)


def rounded(v, ns, digits):
    """v with fraction ns rounded half up to digits; the carry moves v."""
    unit = 10 ** (9 - min(digits, 9))
    r = (ns + unit // 2) // unit * unit
    if r >= NS:
        return v + dt.timedelta(seconds=1), r - NS
    return v, r


def valid(y, mo, d, h=0, mi=0, s=0, ns=0):
    try:
        v = dt.datetime(y, mo, d, h, mi, s)
    except ValueError:
        return None
    return v if 0 <= ns < NS else None


def stamp_bytes(y, mo, d, h, mi, s, ns):
    return "%04x%04x%04x%04x%04x%04x%08x" % tuple(
        int.from_bytes(x.to_bytes(n, "little"), "big") for x, n in
        ((y & 0xFFFF, 2), (mo, 2), (d, 2), (h, 2), (mi, 2), (s, 2), (ns, 4)))


def date_bytes(y, mo, d):
    return stamp_bytes(y, mo, d, 0, 0, 0, 0)[:12]


def time_bytes(h, mi, s):
    return stamp_bytes(0, 0, 0, h, mi, s, 0)[12:24]


BIND_COLUMNS = ["name", "ctype", "src", "type", "scale", "session_tz", "code", "value"]


def bind_struct_rows():
    rows = []

    def stamp(name, target, scale, parts, tz_zoned=False, session=0, time_only=False):
        y, mo, d, h, mi, s, ns = parts
        src = stamp_bytes(*parts)
        v = valid(1900, 1, 1, h, mi, s, ns) if time_only else valid(*parts)
        if ns >= NS or v is None:
            rows.append([name, C_STAMP, src, target, scale, session, OVERFLOW, "-"])
            return
        # A time column always rounds; a timestamp column of up to 8 digits.
        if target in (TIME, TIME_TZ) or (scale & 0xFFF) <= 8:
            v, ns = rounded(v, ns, scale & 0xFFF)
        tz = session if tz_zoned else NONE_TZ
        rows.append([name, C_STAMP, src, target, scale, session, OK, fields(v, ns, tz)])

    stamp("timestamp whole", STAMP, 6, (2024, 5, 1, 10, 20, 30, 123456000))
    stamp("timestamp into (3) rounds", STAMP, 3, (2024, 5, 1, 10, 20, 30, 123456789))
    stamp("timestamp half up (3)", STAMP, 3, (2024, 5, 1, 10, 20, 30, 123500000))
    stamp("timestamp carry across year end", STAMP, 0, (2023, 12, 31, 23, 59, 59, 500000000))
    stamp("timestamp carry into leap day", STAMP, 2, (2024, 2, 28, 23, 59, 59, 995000000))
    stamp("nanosecond form keeps 9 digits", STAMP2, 9, (2024, 5, 1, 1, 2, 3, 123456789))
    stamp("fraction 1e9", STAMP, 6, (2024, 5, 1, 10, 20, 30, NS))
    stamp("February 30th", STAMP, 6, (2024, 2, 30, 0, 0, 0, 0))
    stamp("February 29th of 1900", STAMP, 6, (1900, 2, 29, 0, 0, 0, 0))
    stamp("February 29th of 2000", STAMP, 6, (2000, 2, 29, 0, 0, 0, 0))
    stamp("hour 24", STAMP, 6, (2024, 5, 1, 24, 0, 0, 0))
    stamp("minute 60", STAMP, 6, (2024, 5, 1, 0, 60, 0, 0))
    stamp("month 13", STAMP, 6, (2024, 13, 1, 0, 0, 0, 0))
    stamp("zoned timestamp takes the session zone", STAMP_TZ, 6,
          (2024, 5, 1, 10, 20, 30, 5), True, -300)
    stamp("timestamp into time rounds", TIME, 2, (2024, 5, 1, 10, 20, 30, 994999999),
          time_only=True)
    stamp("timestamp into time carries", TIME, 0, (2024, 5, 1, 23, 59, 59, 600000000),
          time_only=True)
    stamp("timestamp into zoned time", TIME_TZ, 3, (2024, 5, 1, 10, 20, 30, 123456789), True,
          480, time_only=True)

    def date(name, target, y, mo, d, ctype=C_DATE):
        v = valid(y, mo, d)
        src = date_bytes(y, mo, d)
        rows.append([name, ctype, src, target, 0, 0, OK if v else OVERFLOW,
                     fields(v) if v else "-"])

    date("date", DATE, 2024, 5, 1)
    date("leap day", DATE, 2024, 2, 29)
    date("no leap day in 2023", DATE, 2023, 2, 29)
    date("April 31st", DATE, 2024, 4, 31)
    date("date into timestamp at midnight", STAMP, 1999, 12, 31)
    date("BINARY image of a date", DATE, 1583, 1, 1, ctype=BINARY)
    date("DEFAULT of a date", DATE, 9999, 12, 31, ctype=DEFAULT)

    def time(name, target, h, mi, s, session=0, zoned=False, ctype=C_TIME):
        v = valid(1900, 1, 1, h, mi, s)
        rows.append([name, ctype, time_bytes(h, mi, s), target, 0, session,
                     OK if v else OVERFLOW,
                     fields(v, 0, session if zoned else NONE_TZ) if v else "-"])

    time("time", TIME, 10, 20, 30)
    time("time into timestamp on 1900-01-01", STAMP, 10, 20, 30)
    time("time second 60", TIME, 10, 20, 60)
    time("time into zoned time", TIME_TZ, 23, 59, 59, 345, True)
    time("time into zoned timestamp", STAMP_TZ, 0, 0, 0, -720, True)
    time("BINARY image of a time", TIME, 1, 2, 3, ctype=BINARY)

    # Images of another length.
    rows.append(["BINARY of 5 bytes into DATE", BINARY, "e8070500", DATE, 0, 0, RANGE, "-"])
    rows.append(["BINARY of 5 bytes into DATE", BINARY, "e807050001", DATE, 0, 0, RANGE, "-"])
    rows.append(["BINARY of 15 bytes into TIMESTAMP", BINARY,
                 stamp_bytes(2024, 5, 1, 0, 0, 0, 0)[:30], STAMP, 6, 0, RANGE, "-"])
    rows.append(["BINARY image of a timestamp", BINARY,
                 stamp_bytes(2024, 5, 1, 10, 20, 30, 123456789), STAMP, 3, 0, OK,
                 fields(dt.datetime(2024, 5, 1, 10, 20, 30), 123000000)])
    return rows


TEXT_COLUMNS = ["name", "text", "type", "scale", "session_tz", "format", "code", "value"]


def bind_text_rows():
    rows = []

    def text(name, t, target, scale, value, code=OK, session=0, fmt="-"):
        rows.append([name, t, target, scale, session, fmt, code, value])

    d = lambda *a: fields(dt.datetime(*a))  # noqa: E731
    text("literal date", "2024-05-01", DATE, 0, d(2024, 5, 1))
    text("escape {d}", "{d '2024-05-01'}", DATE, 0, d(2024, 5, 1))
    text("escape {D}", "{D '2024-05-01'}", DATE, 0, d(2024, 5, 1))
    text("escape {ts}", "{ts '2024-05-01 10:20:30'}", STAMP, 6, d(2024, 5, 1, 10, 20, 30))
    text("escape {TS} with fraction", "{TS '2024-05-01 10:20:30.1234567'}", STAMP, 3,
         fields(dt.datetime(2024, 5, 1, 10, 20, 30), 123000000))
    text("escape {t}", "{t '10:20:30'}", TIME, 0, d(1900, 1, 1, 10, 20, 30))
    text("escape {x} is no escape", "{x '2024'}", DATE, 0, "-", BAD_DATE)
    text("February 30th", "2024-02-30", DATE, 0, "-", BAD_DATE)
    text("empty into DATE", "", DATE, 0, "-", BAD_DATE)
    text("empty into TIME WITH TIME ZONE", "", TIME_TZ, 0, "-", BAD_STRING)
    text("not a date", "tomorrow", STAMP, 6, "-", BAD_DATE)
    text("session DATE format", "01.05.2024", DATE, 0, d(2024, 5, 1), fmt="DD.MM.YYYY")
    text("session DATE format refuses the literal form", "2024-05-01", DATE, 0, "-", BAD_DATE,
         fmt="DD.MM.YYYY")
    text("timestamp rounds to the column", "2024-12-31 23:59:59.9996", STAMP, 3,
         fields(dt.datetime(2025, 1, 1, 0, 0, 0), 0))
    text("Oracle-style DATE drops the fraction", "2024-05-01 10:20:30.5", STAMP, ORA_DATE | 6,
         d(2024, 5, 1, 10, 20, 30))
    text("zoned timestamp keeps its zone", "2024-05-01 10:20:30 +05:30", STAMP_TZ, 6,
         fields(dt.datetime(2024, 5, 1, 10, 20, 30), 0, 330), session=60)
    text("zoned timestamp without zone takes the session's", "2024-05-01 10:20:30", STAMP_TZ,
         6, fields(dt.datetime(2024, 5, 1, 10, 20, 30), 0, -120), session=-120)
    text("zoned time", "10:20:30.25 -03:00", TIME_TZ, 1,
         fields(dt.datetime(1900, 1, 1, 10, 20, 30), 300000000, -180))
    # A LOCAL TIME ZONE column reads text in the session zone.
    text("local time zone without zone", "2024-05-01 10:20:30.1234567", STAMP, LTZ | 6,
         fields(dt.datetime(2024, 5, 1, 10, 20, 30), 123457000), session=60)
    base = dt.datetime(2024, 12, 31, 23, 30, 0)
    moved = base + dt.timedelta(minutes=60 - 0)
    text("local time zone moves a zoned text into the session zone",
         "2024-12-31 23:30:00 +00:00", STAMP, LTZ | 6, fields(moved), session=60)
    return rows


FETCH_COLUMNS = ["name", "type", "scale", "value", "session_tz", "db_tz", "ctype", "code",
                 "out"]


def fetch_rows():
    """out: the structure's fields; a batch gives the same."""
    rows = []

    def out_of(v, ctype, ns=0):
        if ctype == C_DATE:
            return "%d-%d-%d" % (v.year, v.month, v.day)
        if ctype == C_TIME:
            return "%d:%d:%d" % (v.hour, v.minute, v.second)
        return fields(v, ns)[:-len(" %d" % NONE_TZ)]

    def row(name, typ, scale, v, ns, ctype, session=0, db=0, tz=NONE_TZ):
        if ctype == DEFAULT:
            ctype_out = {DATE: C_DATE, TIME: C_TIME}.get(typ, C_STAMP)
        else:
            ctype_out = ctype
        shift = 0
        if typ in (STAMP, STAMP2) and scale & LTZ:
            shift = session - db
        w = v + dt.timedelta(minutes=shift)
        rows.append([name, typ, scale, fields(v, ns, tz), session, db, ctype, OK,
                     out_of(w, ctype_out, ns)])

    ts = dt.datetime(2024, 5, 1, 23, 30, 15)
    row("LTZ 23:30 into DATE, session 60 ahead", STAMP, LTZ | 6, ts, 0, C_DATE, 60, 0)
    row("LTZ across year end", STAMP, LTZ | 6, dt.datetime(2024, 12, 31, 23, 30), 5000,
        C_STAMP, 0, -60)
    row("LTZ back across a leap day", STAMP, LTZ | 6, dt.datetime(2024, 3, 1, 0, 15), 0,
        C_DATE, -480, 0)
    row("LTZ into TIME", STAMP, LTZ | 6, ts, 0, C_TIME, 45, -15)
    row("LTZ nanosecond form", STAMP2, LTZ | 9, ts, 123456789, C_STAMP, 90, 0)
    row("plain TIMESTAMP never shifts", STAMP, 6, ts, 0, C_DATE, 60, 0)
    row("8-byte TIMESTAMP microseconds", STAMP, 6, ts, 123456000, C_STAMP)
    row("TIMESTAMP as DEFAULT", STAMP, 6, ts, 999999000, DEFAULT)
    row("TIMESTAMP into TIME", STAMP, 6, ts, 0, C_TIME)
    row("DATE into DATE", DATE, 0, dt.datetime(1583, 1, 1), 0, C_DATE)
    row("DATE as DEFAULT", DATE, 0, dt.datetime(2024, 2, 29), 0, DEFAULT)
    row("TIME as DEFAULT", TIME, 0, dt.datetime(1900, 1, 1, 0, 0, 1), 0, DEFAULT)
    row("DATE into TIMESTAMP at midnight", DATE, 0, dt.datetime(2024, 2, 29), 0, C_STAMP)
    row("TIME into TIMESTAMP on 1900-01-01", TIME, 6, dt.datetime(1900, 1, 1, 10, 20, 30),
        250000000, C_STAMP)
    row("TIME into TIME", TIME, 0, dt.datetime(1900, 1, 1, 23, 59, 59), 0, C_TIME)
    row("TIMESTAMP WITH TIME ZONE keeps its fields", STAMP_TZ, 6, ts, 1000, C_STAMP, 60, 0,
        tz=-600)
    return rows


FETCH_TEXT_COLUMNS = ["name", "text", "ctype", "format", "code", "out"]


def fetch_text_rows():
    return [
        ["date text", "2024-05-01", C_DATE, "-", OK, "2024-5-1"],
        ["February 30th", "2024-02-30", C_DATE, "-", BAD_DATE, "-"],
        ["empty", "", C_DATE, "-", BAD_DATE, "-"],
        ["timestamp text into DATE drops the time", "2024-05-01 10:20:30", C_DATE, "-", OK,
         "2024-5-1"],
        ["timestamp text", "2024-05-01 10:20:30.000000007", C_STAMP, "-", OK,
         "2024-5-1 10:20:30.7"],
        ["time text", "23:59:58", C_TIME, "-", OK, "23:59:58"],
        ["session DATE format", "31/12/1999", C_DATE, "DD/MM/YYYY", OK, "1999-12-31"],
        ["session DATE format refuses another form", "1999-12-31", C_DATE, "DD/MM/YYYY",
         BAD_DATE, "-"],
    ]


def sections():
    return [("bind_struct", BIND_COLUMNS, bind_struct_rows()),
            ("bind_text", TEXT_COLUMNS, bind_text_rows()),
            ("fetch", FETCH_COLUMNS, fetch_rows()),
            ("fetch_text", FETCH_TEXT_COLUMNS, fetch_text_rows())]
