#!/usr/bin/env python3
"""Weekdays and weeks of every date from 1583-01-01 to 9999-12-31 by Python's
datetime, one line a year: the year, then six characters a day: the weekday
(0 Sunday), the ISO week in two digits, the ISO year against the calendar year
('-' one less, '0' the same, '+' one more) and strftime('%U') in two digits.

date.strftime(f) is time.strftime(f, date.timetuple()); building the struct
per date costs more than everything else here together, so the loop hands
time.strftime the same nine fields as a plain tuple, filled as timetuple()
documents them (weekday(), and the day of the year by toordinal())."""
import datetime
import sys
import time

date = datetime.date
fromordinal = date.fromordinal
strftime = time.strftime
weekday_text = '?1234560'  # isocalendar's 1 (Monday) to 7 (Sunday) as 0 Sunday
week_text = ['%02d' % week for week in range(54)]
shift_text = '-0+'
lines = []
for year in range(1583, 10000):
    start = date(year, 1, 1).toordinal()
    cells = []
    for ordinal in range(start, date(year, 12, 31).toordinal() + 1):
        day = fromordinal(ordinal)
        iso_year, iso_week, iso_weekday = day.isocalendar()
        cells.append(weekday_text[iso_weekday] + week_text[iso_week] +
                     shift_text[iso_year - year + 1] +
                     strftime('%U', (year, day.month, day.day, 0, 0, 0, day.weekday(),
                                     ordinal - start + 1, -1)))
    lines.append('%d %s' % (year, ''.join(cells)))
sys.stdout.write('\n'.join(lines) + '\n')
