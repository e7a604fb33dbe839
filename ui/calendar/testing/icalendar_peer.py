#!/usr/bin/python3
"""An independent iCalendar reader and writer for the calendar tests.

read FILE: prints, as JSON, the properties of every VEVENT of FILE.
rich: prints a series written as another client would: a zone of its own,
  organizer, attendees, a weekly rule, an override and an alarm.
"""
import datetime
import json
import sys

import icalendar


def read(path):
    with open(path, 'rb') as f:
        cal = icalendar.Calendar.from_ical(f.read())
    events = []
    for ev in cal.walk('VEVENT'):
        start = ev.get('DTSTART')
        events.append({
            'prodid': str(cal.get('PRODID')),
            'uid': str(ev.get('UID')),
            'summary': str(ev.get('SUMMARY')) if ev.get('SUMMARY') is not None else None,
            'dtstart': start.to_ical().decode() if start is not None else None,
            'dtstartUtc': bool(start is not None and getattr(start.dt, 'tzinfo', None) is not None
                               and start.dt.utcoffset() == datetime.timedelta(0) and start.to_ical().decode().endswith('Z')),
            'attendees': [str(a) for a in (ev.get('ATTENDEE') if isinstance(ev.get('ATTENDEE'), list) else [ev.get('ATTENDEE')] if ev.get('ATTENDEE') else [])],
            'organizer': str(ev.get('ORGANIZER')) if ev.get('ORGANIZER') else None,
            'rrule': ev.get('RRULE').to_ical().decode() if ev.get('RRULE') else None,
            'recurrenceId': ev.get('RECURRENCE-ID').to_ical().decode() if ev.get('RECURRENCE-ID') else None,
            'alarms': len(ev.walk('VALARM')),
        })
    print(json.dumps({'timezones': [str(tz.get('TZID')) for tz in cal.walk('VTIMEZONE')], 'events': events}))


def rich(uid):
    cal = icalendar.Calendar()
    cal.add('PRODID', '-//Another Client//EN')
    cal.add('VERSION', '2.0')
    tz = icalendar.Timezone()
    tz.add('TZID', 'Custom/Berlin')
    std = icalendar.TimezoneStandard()
    std.add('DTSTART', datetime.datetime(1970, 10, 25, 3, 0, 0))
    std.add('RRULE', {'FREQ': 'YEARLY', 'BYMONTH': 10, 'BYDAY': '-1SU'})
    std.add('TZOFFSETFROM', datetime.timedelta(hours=2))
    std.add('TZOFFSETTO', datetime.timedelta(hours=1))
    tz.add_component(std)
    dst = icalendar.TimezoneDaylight()
    dst.add('DTSTART', datetime.datetime(1970, 3, 29, 2, 0, 0))
    dst.add('RRULE', {'FREQ': 'YEARLY', 'BYMONTH': 3, 'BYDAY': '-1SU'})
    dst.add('TZOFFSETFROM', datetime.timedelta(hours=1))
    dst.add('TZOFFSETTO', datetime.timedelta(hours=2))
    tz.add_component(dst)
    cal.add_component(tz)

    start = datetime.datetime.now().replace(hour=9, minute=0, second=0, microsecond=0) + datetime.timedelta(days=1)
    ev = icalendar.Event()
    ev.add('UID', uid)
    ev.add('DTSTAMP', datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc))
    ev.add('SUMMARY', 'Planning')
    ev['DTSTART'] = icalendar.vDatetime(start)
    ev['DTSTART'].params['TZID'] = 'Custom/Berlin'
    ev['DTEND'] = icalendar.vDatetime(start + datetime.timedelta(hours=1))
    ev['DTEND'].params['TZID'] = 'Custom/Berlin'
    ev.add('RRULE', {'FREQ': 'WEEKLY', 'COUNT': 4})
    ev.add('ORGANIZER', 'mailto:boss@example.test')
    ev.add('ATTENDEE', 'mailto:jane@example.test', parameters={'CN': 'Jane', 'PARTSTAT': 'ACCEPTED'})
    ev.add('ATTENDEE', 'mailto:joe@example.test', parameters={'PARTSTAT': 'TENTATIVE'})
    alarm = icalendar.Alarm()
    alarm.add('ACTION', 'DISPLAY')
    alarm.add('DESCRIPTION', 'Planning soon')
    alarm.add('TRIGGER', datetime.timedelta(minutes=-10))
    ev.add_component(alarm)
    cal.add_component(ev)

    moved = icalendar.Event()
    moved.add('UID', uid)
    moved.add('DTSTAMP', datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc))
    moved['RECURRENCE-ID'] = icalendar.vDatetime(start + datetime.timedelta(days=7))
    moved['RECURRENCE-ID'].params['TZID'] = 'Custom/Berlin'
    moved.add('SUMMARY', 'Planning (moved)')
    moved['DTSTART'] = icalendar.vDatetime(start + datetime.timedelta(days=7, hours=2))
    moved['DTSTART'].params['TZID'] = 'Custom/Berlin'
    moved['DTEND'] = icalendar.vDatetime(start + datetime.timedelta(days=7, hours=3))
    moved['DTEND'].params['TZID'] = 'Custom/Berlin'
    cal.add_component(moved)
    sys.stdout.write(cal.to_ical().decode())


if __name__ == '__main__':
    if sys.argv[1] == 'read':
        read(sys.argv[2])
    else:
        rich(sys.argv[2])
