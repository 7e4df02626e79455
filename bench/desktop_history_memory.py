#!/usr/bin/python3
"""Resident memory of the real desktop window with a channel open at its newest message, before and after
100,000 live messages arrive in it through the long poll (posted over a few connections at once), under
Xvfb (Mesa llvmpipe) against the test server on loopback. The view stays at the newest all along, the
pointer moving over it so that frames are drawn: the channel keeps its newest few thousand messages.
Measured: VmRSS and RssAnon of kestrion after the same settle time before and after the messages, and
the peak (VmHWM) of the whole run. Bound: VmRSS after within 30 MB of the figure before. Prints the
figures and the difference against the bound only.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/desktop_history_memory.py [--smoke]
--smoke: 3,000 messages and a second of settling, only to show that the benchmark runs.
"""

import argparse
import os
import sys
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_support"))
from desktop_window_frames import (PointerMotion, move_pointers, new_channel, open_channel,  # noqa: E402
                                   post_history, wait_delivered)
from kestrion_desktop import Desktop, TestServer, Xvfb  # noqa: E402

FIRST_PAGE = 20                      # the channel's messages before: one page, what opening it loads
LIVE_MESSAGES, SMOKE_LIVE_MESSAGES = 100_000, 3_000
SETTLE_SECONDS, SMOKE_SETTLE_SECONDS = 5, 1
RESIDENT_BOUND_MB = 30               # VmRSS after the live messages less VmRSS before them
DELIVERY_SECONDS = 3600              # only ends a hung run: 100,000 posts on a loaded machine


def memory_kib(pid):
    values = {}
    with open(f"/proc/{pid}/status", encoding="ascii") as file:
        for line in file:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "VmHWM", "RssAnon", "RssFile"):
                values[name] = int(rest.split()[0])
    return values


def settled_memory(desktop, pointer, origin, seconds):
    """The memory of the desktop after `seconds` of pointer motion over its messages."""
    move_pointers([(pointer, origin)], seconds)
    if desktop.process.poll() is not None:
        raise SystemExit(f"kestrion ended with {desktop.process.returncode}: {desktop.output()[-2000:]}")
    return memory_kib(desktop.process.pid)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="a few thousand messages, only to show that it runs")
    smoke = parser.parse_args(argv[1:]).smoke
    live_messages = SMOKE_LIVE_MESSAGES if smoke else LIVE_MESSAGES
    settle_seconds = SMOKE_SETTLE_SECONDS if smoke else SETTLE_SECONDS

    with Xvfb() as display, TestServer() as server, Desktop(display, server) as desktop:
        invite, channel, owner = new_channel(server, "Busy channel", FIRST_PAGE)
        pointer = PointerMotion(display.display)
        try:
            open_channel(desktop, server, invite, channel)
            origin = desktop.geometry()[:2]
            before = settled_memory(desktop, pointer, origin, settle_seconds)
            started = time.monotonic()
            post_history(owner, channel, live_messages)
            answers = wait_delivered(server, channel, owner, os.path.getsize(server.log_path), DELIVERY_SECONDS)
            delivery_seconds = time.monotonic() - started
            after = settled_memory(desktop, pointer, origin, settle_seconds)
        finally:
            pointer.close()

    grown_mb = (after["VmRSS"] - before["VmRSS"]) / 1024
    print(f"resident memory of kestrion with its channel at the newest, {settle_seconds} s after each (Xvfb, "
          "llvmpipe, test server on loopback)")
    print(f"  {live_messages:,} live messages through {answers} long-poll answers in {delivery_seconds:.1f} s, "
          f"after the first page of {FIRST_PAGE}")
    for name, memory in (("before", before), ("after", after)):
        print(f"  {name:<6}  VmRSS {memory['VmRSS'] / 1024:7.1f} MB   RssAnon {memory['RssAnon'] / 1024:7.1f} MB   "
              f"RssFile {memory['RssFile'] / 1024:6.1f} MB")
    print(f"  grown  VmRSS {grown_mb:+7.1f} MB   RssAnon {(after['RssAnon'] - before['RssAnon']) / 1024:+7.1f} MB   "
          f"({grown_mb / RESIDENT_BOUND_MB:.2f} of the bound of {RESIDENT_BOUND_MB} MB); peak VmHWM "
          f"{after['VmHWM'] / 1024:.1f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
