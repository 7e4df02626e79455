#!/usr/bin/python3
"""Memory of the desktop application scrolling through a channel of pictures, as a process under Xvfb
(Mesa llvmpipe keeps textures in the process's own memory) against the test server on loopback.

A channel holds N messages, each a 1920x1080 picture (8 MB of pixels once decoded); the window opens
it at the newest message, is scrolled with the mouse wheel to the oldest (older pages load on the
way) and back to the newest, and then leaves it for the home page. Measured: the peak resident memory
of the whole run (VmHWM) and the resident memory 5 s after leaving (VmRSS), for N = 10 and N = 200.
Goal: the 200-picture channel's figures stay near the 10-picture one's, within the picture memory's
budget (256 MB of textures). Prints figures only.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/desktop_picture_memory.py [counts...] [--smoke]
--smoke: a channel of 2 pictures and a second after leaving, only to show that the benchmark runs.
"""

import argparse
import os
import struct
import sys
import time
import zlib

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_support"))
from desktop_processes import read_text  # noqa: E402
from kestrion_desktop import Desktop, TempHome, TestServer, Xvfb, wait_until  # noqa: E402

DEFAULT_COUNTS = (10, 200)
SMOKE_COUNTS = (2,)
WIDTH, HEIGHT = 1920, 1080
RAIL_SERVER_BUTTON = (38, 62)        # the first server's button: opens it and its first channel
RAIL_FILL = (12, 14, 18)
SERVERS_BUTTON = (38, 112)           # the rail's "Servers", under it: the home page
PAGE_POINT = (602, 300)              # inside the central panel's messages
NOTCHES_PER_PICTURE = 6              # a picture row is about 380 points; a wheel notch scrolls about 75
NOTCHES_PER_STEP = 6
STEP_PAUSE = 0.15                    # between steps: frames to draw and the pictures in view to load
LEAVE_SETTLE_SECONDS, SMOKE_LEAVE_SETTLE_SECONDS = 5, 1


def picture_png():
    """A 1920x1080 picture that compresses well (a small upload) but decodes to its full 8 MB."""
    row = b"\0" + bytes(x * 255 // WIDTH for x in range(WIDTH) for _ in range(3))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * HEIGHT, 9)) + chunk(b"IEND", b""))


def memory_kib(pid, field):
    for line in read_text(f"/proc/{pid}/status").splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def media_requests(server):
    return [r for r in server.requests() if r["method"] == "GET" and r["path"].startswith("/api/v1/media/")]


def scroll(desktop, button, notches):
    desktop.mouse_move(*PAGE_POINT)
    for _ in range(0, notches, NOTCHES_PER_STEP):
        desktop._xdotool("click", "--repeat", str(NOTCHES_PER_STEP), "--delay", "10", str(button))
        time.sleep(STEP_PAUSE)


def run(display, count, png, leave_settle_seconds):
    with TestServer() as server:
        friend = server.client()
        created = friend.create_server("Pictures", "Ada")
        channel = friend.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
        first_picture = None
        for number in range(count):
            uploaded = friend.call("POST", f"/api/v1/channels/{channel}/media", body=png, content_type="image/png",
                                   headers=[("x-kestrion-filename", f"photo-{number}.png")])
            first_picture = first_picture or uploaded["attachment"]["id"]
            friend.call("POST", f"/api/v1/channels/{channel}/messages",
                        {"content": "", "attachment_id": uploaded["attachment"]["id"]})
        home = TempHome()
        identity = home.write_identity()
        server.client(identity).join(created["invite"], "You")
        try:
            with Desktop(display, server, home=home, identity=identity) as desktop:
                pid = desktop.process.pid
                wait_until(lambda: desktop.screenshot().pixel(*RAIL_SERVER_BUTTON) != RAIL_FILL, "the server's rail button")
                desktop.click(*RAIL_SERVER_BUTTON)
                wait_until(lambda: media_requests(server), "the first pictures")
                started = time.monotonic()
                scroll(desktop, 4, count * NOTCHES_PER_PICTURE + 60)
                reached_oldest = any(first_picture in r["path"] for r in media_requests(server))
                scroll(desktop, 5, count * NOTCHES_PER_PICTURE + 60)
                scrolled = time.monotonic() - started
                desktop.click(*SERVERS_BUTTON)
                time.sleep(leave_settle_seconds)
                peak, after = memory_kib(pid, "VmHWM"), memory_kib(pid, "VmRSS")
                fetches = len(media_requests(server))
        finally:
            home.remove()
    print(f"{count:4d} pictures: peak resident {peak / 1024:7.1f} MB, after leaving {after / 1024:7.1f} MB; "
          f"{fetches} picture downloads, scrolled in {scrolled:.0f} s"
          + ("" if reached_oldest else " (the oldest picture was never shown: scrolling fell short)"))
    return peak, after


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("counts", nargs="*", type=int, default=list(DEFAULT_COUNTS))
    parser.add_argument("--smoke", action="store_true", help="small channels, only to show that it runs")
    options = parser.parse_args()
    counts = list(SMOKE_COUNTS) if options.smoke else options.counts
    leave_settle_seconds = SMOKE_LEAVE_SETTLE_SECONDS if options.smoke else LEAVE_SETTLE_SECONDS
    png = picture_png()
    with Xvfb() as display:
        figures = {count: run(display, count, png, leave_settle_seconds) for count in counts}
    if len(counts) >= 2:
        few, many = figures[min(counts)], figures[max(counts)]
        print(f"ratio {max(counts)} / {min(counts)} pictures: peak {many[0] / few[0]:.2f}x, "
              f"after leaving {many[1] / few[1]:.2f}x")


if __name__ == "__main__":
    main()
