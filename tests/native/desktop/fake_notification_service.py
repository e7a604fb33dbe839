#!/usr/bin/python3
"""A recording org.freedesktop.Notifications service for tests.

It owns the service's name on the session bus (DBUS_SESSION_BUS_ADDRESS),
records every Notify call and answers with increasing ids. A test reads the
calls and makes the service act like a user through the extra interface
org.orvalix.test.NotificationRecorder on the same object:

  Calls() -> s        the recorded Notify calls as a JSON array
  Invoke(u id, s key) ActionInvoked(id, key), then NotificationClosed(id, 2)

  gdbus call --session --dest org.freedesktop.Notifications \
    --object-path /org/freedesktop/Notifications \
    --method org.orvalix.test.NotificationRecorder.Invoke 1 reply

Options: --markup announces "body-markup"; --record FILE also appends each
call to FILE as one JSON line.
"""
import argparse
import json
import signal

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
RECORDER = "org.orvalix.test.NotificationRecorder"


def plain(value):
    if isinstance(value, (dbus.String, str)):
        return str(value)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    return repr(value)


class Recorder(dbus.service.Object):
    def __init__(self, bus, markup, record):
        super().__init__(bus, PATH)
        self.markup = markup
        self.record = record
        self.calls = []
        self.next_id = 1

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        caps = ["actions", "body", "persistence"]
        if self.markup:
            caps.append("body-markup")
        return caps

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("orvalix-test-recorder", "orvalix", "1.0", "1.2")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        nid = int(replaces_id) if replaces_id else self.next_id
        if not replaces_id:
            self.next_id += 1
        call = {
            "id": nid,
            "app_name": str(app_name),
            "replaces_id": int(replaces_id),
            "app_icon": str(app_icon),
            "summary": str(summary),
            "body": str(body),
            "actions": [str(a) for a in actions],
            "hints": {str(k): plain(v) for k, v in hints.items()},
            "expire_timeout": int(expire_timeout),
        }
        self.calls.append(call)
        if self.record:
            with open(self.record, "a", encoding="utf-8") as f:
                f.write(json.dumps(call) + "\n")
        return dbus.UInt32(nid)

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, 3)

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.method(RECORDER, in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(self.calls)

    @dbus.service.method(RECORDER, in_signature="us", out_signature="")
    def Invoke(self, nid, key):
        self.ActionInvoked(nid, key)
        self.NotificationClosed(nid, 2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--markup", action="store_true")
    parser.add_argument("--record")
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    recorder = Recorder(bus, args.markup, args.record)
    # Owned after the object exists, so a client that sees the name can call it.
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()
    del name, recorder


if __name__ == "__main__":
    main()
