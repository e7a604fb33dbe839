# Reads a calendar export and a contacts export with two independent
# libraries (icalendar and vobject) and prints what each understood as JSON,
# so the page tests compare the readers' view, not our own text.
#   /usr/bin/python3 read_exports.py EVENTS.ics CONTACTS.vcf
import datetime
import json
import sys

import icalendar
import vobject


def when(value):
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            return {"floating": value.isoformat()}
        return {"utc": value.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")}
    return {"date": value.isoformat()}


def by_icalendar(text):
    cal = icalendar.Calendar.from_ical(text)
    events = []
    for e in cal.walk("VEVENT"):
        events.append({
            "uid": str(e.get("UID")),
            "summary": str(e.get("SUMMARY")) if e.get("SUMMARY") is not None else None,
            "description": str(e.get("DESCRIPTION")) if e.get("DESCRIPTION") is not None else None,
            "start": when(e.decoded("DTSTART")),
            "end": when(e.decoded("DTEND")) if e.get("DTEND") is not None else None,
            "rrule": e.get("RRULE").to_ical().decode() if e.get("RRULE") is not None else None,
            "alarms": len(e.walk("VALARM")),
        })
    return {
        "calendars": len(cal.walk("VCALENDAR")),
        "timezones": [str(z.get("TZID")) for z in cal.walk("VTIMEZONE")],
        "events": events,
    }


def by_vobject_calendar(text):
    cals = list(vobject.readComponents(text))
    events = []
    for cal in cals:
        for e in cal.contents.get("vevent", []):
            events.append({
                "uid": e.uid.value,
                "start": when(e.dtstart.value),
                "end": when(e.dtend.value) if hasattr(e, "dtend") else None,
                # Expanding the rule shows that the time zone it is in was understood.
                "first": [when(d) for d in list(e.getrruleset(addRDate=True) or [])[:2]] if hasattr(e, "rrule") else None,
            })
    return {
        "calendars": len(cals),
        "timezones": [z.tzid.value for cal in cals for z in cal.contents.get("vtimezone", [])],
        "events": events,
    }


def by_vobject_cards(text):
    cards = []
    for card in vobject.readComponents(text):
        n = card.contents.get("n")
        cards.append({
            "version": card.version.value,
            "fn": card.fn.value,
            "given": n[0].value.given if n else None,
            "emails": [(x.value, x.params.get("TYPE")) for x in card.contents.get("email", [])],
            "note": card.note.value if hasattr(card, "note") else None,
            "photo": card.photo.value if hasattr(card, "photo") else None,
        })
    return cards


with open(sys.argv[1], encoding="utf-8", newline="") as f:
    ics = f.read()
with open(sys.argv[2], encoding="utf-8", newline="") as f:
    vcf = f.read()
print(json.dumps({
    "icalendar": by_icalendar(ics),
    "vobject": by_vobject_calendar(ics),
    "cards": by_vobject_cards(vcf),
}))
