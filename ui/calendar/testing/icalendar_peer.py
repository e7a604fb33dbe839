#!/usr/bin/python3
"""An independent iCalendar reader and writer for the calendar tests.

read FILE: prints, as JSON, the properties of every VEVENT of FILE.
occurrences FILE: prints, as JSON, every occurrence of FILE's series (RRULE
  expanded by dateutil on the wall clock of DTSTART's zone, EXDATEs left
  out): start as UTC ISO text (a date for all-day), end likewise, summary.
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


def _wall(value):
    """A start as (naive wall-clock datetime, its zone or None, is a date)."""
    if isinstance(value, datetime.datetime):
        return value.replace(tzinfo=None), value.tzinfo, False
    return datetime.datetime(value.year, value.month, value.day), None, True


def _placed(naive, zone, is_date):
    if is_date:
        return naive.date().isoformat()
    if zone is None:
        return naive.isoformat()
    aware = zone.localize(naive) if hasattr(zone, 'localize') else naive.replace(tzinfo=zone)
    return aware.astimezone(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')


def occurrences(path):
    from dateutil import rrule
    with open(path, 'rb') as f:
        cal = icalendar.Calendar.from_ical(f.read())
    out = []
    for ev in cal.walk('VEVENT'):
        if ev.get('RECURRENCE-ID') is not None:
            continue
        start, zone, is_date = _wall(ev.decoded('DTSTART'))
        if ev.get('DTEND') is not None:
            length = _wall(ev.decoded('DTEND'))[0] - start
        else:
            length = ev.decoded('DURATION') if ev.get('DURATION') is not None else datetime.timedelta(days=1 if is_date else 0)
        starts = [start]
        if ev.get('RRULE') is not None:
            rule = ev.get('RRULE').to_ical().decode()
            if 'UNTIL=' in rule and not is_date:
                # dateutil compares UNTIL with the naive starts: give it as a
                # naive time of the start's zone.
                until = ev.get('RRULE')['UNTIL'][0]
                if isinstance(until, datetime.datetime) and until.tzinfo is not None and zone is not None:
                    local = until.astimezone(zone).replace(tzinfo=None)
                    rule = ';'.join(p for p in rule.split(';') if not p.startswith('UNTIL=')) + ';UNTIL=' + local.strftime('%Y%m%dT%H%M%S')
            starts = list(rrule.rrulestr(rule, dtstart=start))
        excluded = set()
        exdates = ev.get('EXDATE')
        for group in (exdates if isinstance(exdates, list) else [exdates] if exdates is not None else []):
            for d in group.dts:
                excluded.add(_wall(d.dt)[0])
        for s in starts:
            if s in excluded:
                continue
            out.append({'start': _placed(s, zone, is_date), 'end': _placed(s + length, zone, is_date), 'summary': str(ev.get('SUMMARY'))})
    print(json.dumps(out))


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
    elif sys.argv[1] == 'occurrences':
        occurrences(sys.argv[2])
    else:
        rich(sys.argv[2])
