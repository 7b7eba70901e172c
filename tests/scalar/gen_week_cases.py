#!/usr/bin/env python3
"""Weekdays and weeks of every date from 1583-01-01 to 9999-12-31 by Python's
datetime, one line a year: the year, then six characters a day: the weekday
(0 Sunday), the ISO week in two digits, the ISO year against the calendar year
('-' one less, '0' the same, '+' one more) and strftime('%U') in two digits."""
import datetime
import sys

day = datetime.date(1583, 1, 1)
last = datetime.date(9999, 12, 31)
one = datetime.timedelta(days=1)
out = []
while True:
    if day.month == 1 and day.day == 1:
        out.append('\n%d ' % day.year)
    iso_year, iso_week, iso_weekday = day.isocalendar()
    out.append('%d%02d%c%s' % (iso_weekday % 7, iso_week, '-0+'[iso_year - day.year + 1],
                                day.strftime('%U')))
    if day == last:
        break
    day += one
sys.stdout.write(''.join(out)[1:] + '\n')
