#!/usr/bin/python3
"""Holds one key combination on the X11 root window, as another program's
global shortcut would: usage grab.py KEYSYM [ctrl] [shift] [alt].

Prints "grabbed" once the server has accepted the grab (or "refused" and
exits 1), then holds it until its standard input closes. Written over libX11
through ctypes, so it needs nothing beyond the X library the program links.
"""
import ctypes
import ctypes.util
import sys

MASKS = {"shift": 1 << 0, "ctrl": 1 << 2, "alt": 1 << 3}
# Lock and NumLock (Mod2): a grab must hold under each, as the program's own does.
LOCKS = (0, 1 << 1, 1 << 4, (1 << 1) | (1 << 4))
GRAB_MODE_ASYNC = 1
BAD_ACCESS = 10

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class XErrorEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("resourceid", ctypes.c_ulong),
        ("serial", ctypes.c_ulong),
        ("error_code", ctypes.c_ubyte),
        ("request_code", ctypes.c_ubyte),
        ("minor_code", ctypes.c_ubyte),
    ]


refused = []
HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))


@HANDLER
def on_error(_display, event):
    refused.append(event.contents.error_code)
    return 0


def main():
    if len(sys.argv) < 2:
        print("usage: grab.py KEYSYM [ctrl] [shift] [alt]", file=sys.stderr)
        return 2
    display = x11.XOpenDisplay(None)
    if not display:
        print("no X display", file=sys.stderr)
        return 1
    x11.XSetErrorHandler(on_error)
    keysym = x11.XStringToKeysym(sys.argv[1].encode())
    keycode = x11.XKeysymToKeycode(display, keysym)
    if keysym == 0 or keycode == 0:
        print(f"unknown key {sys.argv[1]}", file=sys.stderr)
        return 2
    modifiers = 0
    for name in sys.argv[2:]:
        modifiers |= MASKS[name]
    root = x11.XDefaultRootWindow(display)
    for lock in LOCKS:
        x11.XGrabKey(display, keycode, modifiers | lock, root, 0, GRAB_MODE_ASYNC, GRAB_MODE_ASYNC)
    x11.XSync(display, 0)
    if refused:
        print("refused", flush=True)
        return 1
    print("grabbed", flush=True)
    sys.stdin.read()
    return 0


if __name__ == "__main__":
    sys.exit(main())
