#!/usr/bin/python3
"""Closing the desktop's real window under Xvfb (no tray, so the close ends the application), against the
test server on loopback: the time from WM_DELETE_WINDOW to the window leaving the screen (unmapped, read
from the X server every few milliseconds) and to the process's end,
- with nothing on its way (the reference, the window idle on its channel),
- with the channel's pages held by the server (reads on their way: cut short at once),
- with one message held (the window waits, saying so, for its bound of 4 s), with the time to the first
  frame that says what it waits for (_KESTRION_STATUS_LINE),
- with one message refused and kept while another process holds the locks of the files of unsent
  messages (the last round's shared lock and an earlier desktop's, for the whole run),
the kinds of start taken in turn so that drift in machine load touches them alike.
Goals: the window gone within 1 s of the close request while nothing of the user's is on its way, and
within the 5 s the README promises with a message held. Prints figures only.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/desktop_close.py [closes] [--smoke]
--smoke: one close of each kind, only to show that the benchmark runs.
"""

import argparse
import ctypes
import fcntl
import os
import statistics
import sys
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_support"))
from kestrion_desktop import Desktop, TempHome, TestServer, Xvfb, wait_until  # noqa: E402

DEFAULT_CLOSES = 5
PROBE_INTERVAL = 0.002
GONE_LIMIT = 60        # only ends a hung close
IS_UNMAPPED = 0        # XWindowAttributes.map_state
GOAL_SECONDS = 1.0
HELD_GOAL_SECONDS = 5.0
WAITING_PREFIX = "Sending 1 message before closing"
REFUSED_PREFIX = "Message not sent: "


class MapState:
    """A window's map state through Xlib (XGetWindowAttributes), far cheaper than a search with xdotool."""

    class Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                    ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                    ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        self.lib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # A window destroyed meanwhile is gone too: its BadWindow must not end the benchmark.
        self.ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda *_: 0)
        self.lib.XSetErrorHandler(self.ignore_errors)
        self.display = self.lib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open " + display)

    def gone(self, window):
        attributes = self.Attributes()
        if not self.lib.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return True
        return attributes.map_state == IS_UNMAPPED

    def close(self):
        self.lib.XCloseDisplay(self.display)


class HeldLocks:
    """The locks of the files of unsent messages under `home`, held by this process until closed."""

    NAMES = ("unsent-messages.lock", os.path.join("unsent-owners", "a" * 32 + ".lock"))

    def __init__(self, home):
        config = os.path.join(home.path, ".config", "Kestrion", "Kestrion", "config")
        self.files = []
        for name in self.NAMES:
            path = os.path.join(config, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            lock = open(path, "w")
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.files.append(lock)

    def close(self):
        for lock in self.files:
            lock.close()


def one_close(display, server, map_state, held_page, held_send, channel, locks_held=False):
    """(seconds to the window gone, seconds to the process's end, seconds to the notice or None) of one
    start and close."""
    with TempHome() as home:
        identity = home.write_identity()
        locks = HeldLocks(home) if locks_held else None
        server.client(identity).join(server.invite, "You")
        hold = os.path.join(home.path, "hold")
        with open(hold, "w", encoding="utf-8") as file:
            file.write("held")
        messages = f"/api/v1/channels/{channel}/messages"
        faults = []
        if held_page:
            faults.append({"method": "GET", "page_requests": True, "hold_path": hold, "log_hold": True})
        server.set_faults(faults)
        try:
            with Desktop(display, server, home=home, identity=identity) as desktop:
                signer = identity.key_text
                first = len(server.requests())
                mine = lambda: [r for r in server.requests()[first:] if r["path"] == messages  # noqa: E731
                                and dict((n.lower(), v) for n, v in r["headers"]).get("x-kestrion-key") == signer]
                wait_until(lambda: any(r["method"] == "GET" and r["status"] == ("held" if held_page else 200)
                                       for r in mine()), "the channel's page", GONE_LIMIT)
                if held_send:
                    server.set_faults([{"method": "POST", "path": messages, "hold_path": hold, "log_hold": True}])
                    desktop.click(600, 630)
                    desktop.type_text("on its way as the window closes")
                    desktop.key("Return")
                    wait_until(lambda: any(r["method"] == "POST" and r["status"] == "held" for r in mine()),
                               "the send held", GONE_LIMIT)
                if locks_held:
                    server.set_faults([{"method": "POST", "path": messages, "status": 403, "body": "refused"}])
                    desktop.click(600, 630)
                    desktop.type_text("kept while the locks are held")
                    desktop.key("Return")
                    wait_until(lambda: (desktop.status_line() or "").startswith(REFUSED_PREFIX), "the refusal told",
                               GONE_LIMIT)
                asked = time.perf_counter()
                desktop.request_close()
                notice = None
                while not map_state.gone(desktop.window):
                    if time.perf_counter() - asked > GONE_LIMIT:
                        raise SystemExit("the window did not go within a minute")
                    if held_send and notice is None and (desktop.status_line() or "").startswith(WAITING_PREFIX):
                        notice = time.perf_counter() - asked
                    time.sleep(PROBE_INTERVAL)
                gone = time.perf_counter() - asked
                desktop.wait_exit(GONE_LIMIT)
                return gone, time.perf_counter() - asked, notice
        finally:
            server.set_faults([])
            os.remove(hold)
            if locks:
                locks.close()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("closes", nargs="?", type=int, default=DEFAULT_CLOSES)
    parser.add_argument("--smoke", action="store_true", help="one close of each kind, only to show that it runs")
    options = parser.parse_args(argv[1:])
    closes = 1 if options.smoke else options.closes
    kinds = (("nothing on its way", False, False, False), ("pages held", True, False, False),
             ("a send held", False, True, False), ("kept, locks held", False, False, True))
    figures = {name: [] for name, _, _, _ in kinds}
    with Xvfb() as display, TestServer() as server:
        owner = server.client()
        created = owner.create_server("Lab", "Owner")
        server.invite = created["invite"]
        channel = owner.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
        map_state = MapState(display.display)
        try:
            for _ in range(closes):
                for name, held_page, held_send, locks_held in kinds:
                    figures[name].append(one_close(display, server, map_state, held_page, held_send, channel,
                                                   locks_held))
        finally:
            map_state.close()

    print(f"close request to the window gone and to the process's end, {closes} closes of each kind "
          f"(Xvfb, llvmpipe, test server on loopback)")
    for name, runs in figures.items():
        gone = sorted(run[0] for run in runs)
        ended = sorted(run[1] for run in runs)
        print(f"  {name:<20} gone median {statistics.median(gone) * 1000:7.1f} ms  max {gone[-1] * 1000:7.1f} ms   "
              f"ended median {statistics.median(ended) * 1000:7.1f} ms  max {ended[-1] * 1000:7.1f} ms")
        notices = sorted(run[2] for run in runs if run[2] is not None)
        if notices:
            print(f"  {'':<20} notice median {statistics.median(notices) * 1000:7.1f} ms  "
                  f"max {notices[-1] * 1000:7.1f} ms  (seen in {len(notices)} of {len(runs)})")
    reference = statistics.median(run[0] for run in figures["nothing on its way"])
    held = statistics.median(run[0] for run in figures["pages held"])
    print(f"  pages held / nothing on its way {held / max(reference, 1e-6):5.2f}x   "
          f"(goal: gone within {GOAL_SECONDS:g} s while nothing of the user's is on its way)")
    held_send = max(run[0] for run in figures["a send held"])
    print(f"  a send held: gone at most {held_send:5.2f} s   (goal: within {HELD_GOAL_SECONDS:g} s)")
    locked = max(run[1] for run in figures["kept, locks held"])
    print(f"  kept, locks held: ended at most {locked:5.2f} s after the close request")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
