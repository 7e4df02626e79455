#!/usr/bin/python3
"""What drawing every script costs the desktop process, set beside another build of it (the main
branch's, or any earlier one) on the same machine in one run, under Xvfb (Mesa llvmpipe) against the
test server on loopback:
- exec of `kestrion` to its first frame on screen, over several starts of each build, taken in turns;
- resident memory (VmRSS) after 5 s idle on the home page, and after opening a channel whose messages
  hold 2,000 distinct CJK characters and 200 distinct emoji, then 5 s idle.
Bounds: first frame within 1.2x of the other build's; resident memory with that channel within 1.3x of
the other build's idle figure. Prints figures and ratios only.

    KESTRION_BIN=build/kestrion KESTRION_BASELINE_BIN=/path/to/old/kestrion \\
        /usr/bin/python3 bench/desktop_scripts.py [starts] [--smoke]
Without KESTRION_BASELINE_BIN only this build's figures are printed. --smoke: one start and a second
idle, only to show that the benchmark runs.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_support"))
from desktop_window import (PROBE_INTERVAL, ScreenPixel, memory_kib, stop, wait_first_frame,  # noqa: E402
                            CENTRAL_FILL, PROBE)
from kestrion_desktop import KESTRION_BIN, TempHome, TestServer, Xvfb  # noqa: E402

DEFAULT_STARTS = 5
SMOKE_STARTS = 1
IDLE_SECONDS, SMOKE_IDLE_SECONDS = 5, 1
DISTINCT_CJK = 2000
DISTINCT_EMOJI = 200
FIRST_CJK = 0x4E00
FIRST_EMOJI = 0x1F400           # animals and objects: 200 emoji in a row
MESSAGES = 20                   # a page: the desktop loads (and meets) all of them on opening
RAIL_SERVER = (38, 62)
AVATAR = (324, 0)               # x of every message row's badge
AVATAR_FILL = (44, 50, 72)
SHOW_SECONDS = 60               # only ends a hung run


def channel_texts():
    cjk_each, emoji_each = DISTINCT_CJK // MESSAGES, DISTINCT_EMOJI // MESSAGES
    return ["".join(chr(FIRST_CJK + n * cjk_each + i) for i in range(cjk_each)) + " " +
            "".join(chr(FIRST_EMOJI + n * emoji_each + i) for i in range(emoji_each)) for n in range(MESSAGES)]


def start(binary, display, server, home):
    environment = home.environment({**display.environment(), "XDG_RUNTIME_DIR": home.path})
    environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
    started = time.perf_counter()
    process = subprocess.Popen([binary, "--server", server.base_url], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
    return process, started


def first_frame(binary, display, server, home, pixel):
    process, started = start(binary, display, server, home)
    seconds = wait_first_frame(pixel, process, started)
    stop(process)
    while pixel.rgb(*PROBE) == CENTRAL_FILL:
        time.sleep(PROBE_INTERVAL)
    return seconds


def resident_mb(binary, display, server, home, pixel, open_channel, idle_seconds):
    process, started = start(binary, display, server, home)
    wait_first_frame(pixel, process, started)
    if open_channel:
        environment = {**os.environ, "DISPLAY": display.display}
        deadline = time.monotonic() + SHOW_SECONDS
        # The server arrives over its event stream; its rail button then opens its channel.
        while not any(pixel.rgb(AVATAR[0], y) == AVATAR_FILL for y in range(80, 600, 4)):
            if time.monotonic() > deadline:
                raise SystemExit("the channel's messages never showed")
            subprocess.run(["xdotool", "mousemove", *map(str, RAIL_SERVER), "click", "1"], env=environment, check=True)
            time.sleep(0.2)
    time.sleep(idle_seconds)
    memory = {name: value / 1024 for name, value in memory_kib(process.pid).items()}
    stop(process)
    while pixel.rgb(*PROBE) == CENTRAL_FILL:
        time.sleep(PROBE_INTERVAL)
    return memory


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("starts", nargs="?", type=int, default=DEFAULT_STARTS)
    parser.add_argument("--smoke", action="store_true", help="one start, only to show that it runs")
    options = parser.parse_args(argv[1:])
    starts = SMOKE_STARTS if options.smoke else options.starts
    idle_seconds = SMOKE_IDLE_SECONDS if options.smoke else IDLE_SECONDS
    builds = [("this build", KESTRION_BIN)]
    if os.environ.get("KESTRION_BASELINE_BIN"):
        builds.append(("baseline", os.environ["KESTRION_BASELINE_BIN"]))
    with Xvfb() as display, TestServer() as server, TempHome() as home:
        identity = home.write_identity()
        friend = server.client()
        created = friend.create_server("Scripts", "Ada")
        channel = friend.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
        for text in channel_texts():
            friend.call("POST", f"/api/v1/channels/{channel}/messages", {"content": text, "attachment_id": None})
        pixel = ScreenPixel(display.display)
        try:
            frames = {name: [] for name, _ in builds}
            for _ in range(starts):
                for name, binary in builds:
                    frames[name].append(first_frame(binary, display, server, home, pixel))
            idle = {name: resident_mb(binary, display, server, home, pixel, False, idle_seconds)
                    for name, binary in builds}
            server.client(identity).join(created["invite"], "You")
            busy = {name: resident_mb(binary, display, server, home, pixel, True, idle_seconds)
                    for name, binary in builds}
        finally:
            pixel.close()

    print(f"exec to first frame, median of {starts} starts (Xvfb, llvmpipe, test server on loopback)")
    for name, _ in builds:
        print(f"  {name:10} {statistics.median(frames[name]) * 1000:7.1f} ms   "
              f"min {min(frames[name]) * 1000:7.1f} ms   max {max(frames[name]) * 1000:7.1f} ms")
    print(f"resident after {idle_seconds} s idle: home page / a channel with {DISTINCT_CJK} CJK characters "
          f"and {DISTINCT_EMOJI} emoji")
    for name, _ in builds:
        print(f"  {name:10} {idle[name]['VmRSS']:7.1f} MB / {busy[name]['VmRSS']:7.1f} MB   (with the channel: "
              f"anonymous {busy[name]['RssAnon']:.1f} MB, files {busy[name]['RssFile']:.1f} MB)")
    if len(builds) == 2:
        ours, base = builds[0][0], builds[1][0]
        print(f"ratios: first frame {statistics.median(frames[ours]) / statistics.median(frames[base]):.2f}x "
              f"(bound 1.2x); channel against the baseline's idle {busy[ours]['VmRSS'] / idle[base]['VmRSS']:.2f}x "
              "(bound 1.3x)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
