#!/usr/bin/python3
"""The longest wait between two frames of the real desktop window while its font atlas is rebuilt and
swapped in, under Xvfb (Mesa llvmpipe) against the test server on loopback. A channel is open at its
newest message with the pointer moving over it, and a message arrives through the long poll every
second: first for a while with characters the atlas holds already, then for as long with a few CJK
ideographs in each that no message had before, so that the desktop builds a new atlas on its thread
every couple of seconds and swaps it in between two frames. The frames' times come from
bench/frame_clock (preloaded into kestrion).
Bound: no frame waits more than 50 ms on a swap. Prints, for each of the two stretches, the frames, the
longest interval between two, the 99th percentile and the intervals over the bound only.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/desktop_atlas_swap.py [--smoke]
--smoke: two messages in each stretch, only to show that the benchmark runs.
"""

import argparse
import array
import os
import sys
import tempfile
import threading
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_support"))
from desktop_window_frames import (FRAME_CLOCK, WindowUnderTest, messages_path,  # noqa: E402
                                   move_pointers, new_channel, open_channel)
from kestrion_desktop import TestServer, Xvfb  # noqa: E402

FIRST_PAGE = 20
MESSAGES, SMOKE_MESSAGES = 10, 2     # in each stretch, one a second
MESSAGE_INTERVAL = 1.0
NEW_CHARACTERS_A_MESSAGE = 4
FIRST_NEW_CHARACTER = 0x4E00         # CJK Unified Ideographs: no atlas holds them before a message brings them
WARM_SECONDS, SMOKE_WARM_SECONDS = 2, 0.5
# After a stretch's last message: the build it starts waits out the time between builds (2 s) and
# takes from half a second to several.
TAIL_SECONDS, SMOKE_TAIL_SECONDS = 6, 1
WAIT_BOUND_MS = 50
NS_A_SECOND = 1e9


def known_text(number):
    return f"Message {number}: the notes for today, the café at ten"


def new_text(number):
    first = FIRST_NEW_CHARACTER + number * NEW_CHARACTERS_A_MESSAGE
    return f"Message {number}: " + "".join(chr(first + offset) for offset in range(NEW_CHARACTERS_A_MESSAGE))


class Poster:
    """Posts `count` messages to `channel`, the texts `text(number)`, one every MESSAGE_INTERVAL from its start."""

    def __init__(self, owner, channel, count, text):
        self.failures = []

        def post_all():
            started = time.monotonic()
            try:
                for number in range(count):
                    time.sleep(max(0.0, started + number * MESSAGE_INTERVAL - time.monotonic()))
                    owner.call("POST", messages_path(channel), {"content": text(number), "attachment_id": None})
            except Exception as error:   # noqa: BLE001 (reported by join)
                self.failures.append(error)
        self.thread = threading.Thread(target=post_all)
        self.thread.start()

    def join(self):
        self.thread.join()
        if self.failures:
            raise SystemExit(f"posting failed: {self.failures[0]}")


def stretch(window, owner, channel, count, text, tail_seconds):
    """`count` messages a second apart and `tail_seconds` after the last, with the pointer moving all along:
    (start, end) in monotonic time."""
    started = time.monotonic()
    poster = Poster(owner, channel, count, text)
    move_pointers([(window.pointer, window.origin)], (count - 1) * MESSAGE_INTERVAL + tail_seconds)
    poster.join()
    return started, time.monotonic()


def frame_times(path):
    """The monotonic time of every frame shown so far, in seconds."""
    times = array.array("Q")
    with open(path, "rb") as file:
        data = file.read()
    times.frombytes(data[:len(data) - len(data) % times.itemsize])
    return [time_ns / NS_A_SECOND for time_ns in times]


def intervals_within(times, start, end):
    """The intervals, in milliseconds, between two frames the later of which was shown in [start, end]."""
    return [(later - earlier) * 1000 for earlier, later in zip(times, times[1:]) if start <= later <= end]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="two messages a stretch, only to show that it runs")
    smoke = parser.parse_args(argv[1:]).smoke
    messages = SMOKE_MESSAGES if smoke else MESSAGES
    warm_seconds = SMOKE_WARM_SECONDS if smoke else WARM_SECONDS
    tail_seconds = SMOKE_TAIL_SECONDS if smoke else TAIL_SECONDS
    if not os.path.exists(FRAME_CLOCK):
        raise SystemExit(f"{FRAME_CLOCK} is missing: build the benchmarks target")

    with Xvfb() as display, TestServer() as server, tempfile.TemporaryDirectory(prefix="kestrion-atlas-") as folder:
        invite, channel, owner = new_channel(server, "Atlas", FIRST_PAGE)
        times_path = os.path.join(folder, "frame-times")
        window = WindowUnderTest(display, server, folder, "atlas", env={"KESTRION_FRAME_TIMES_FILE": times_path})
        try:
            open_channel(window.desktop, server, invite, channel)
            move_pointers([(window.pointer, window.origin)], warm_seconds)
            stretches = [("characters the atlas holds",
                          stretch(window, owner, channel, messages, known_text, tail_seconds)),
                         (f"{NEW_CHARACTERS_A_MESSAGE} new CJK characters each",
                          stretch(window, owner, channel, messages, new_text, tail_seconds))]
            window.sample()   # fails if kestrion ended on the way
            times = frame_times(times_path)
        finally:
            window.stop()

    print(f"intervals between frames under pointer motion, {messages} messages a second apart and {tail_seconds:g} s "
          "after the last (Xvfb, llvmpipe, test server on loopback)")
    for name, (start, end) in stretches:
        intervals = sorted(intervals_within(times, start, end))
        if not intervals:
            raise SystemExit("no frame was counted: is bench/frame_clock interposing on glfwSwapBuffers?")
        percentile = intervals[min(len(intervals) - 1, int(len(intervals) * 0.99))]
        over = sum(1 for interval in intervals if interval > WAIT_BOUND_MS)
        print(f"  {name:<30} {len(intervals):5d} frames   longest {intervals[-1]:7.1f} ms "
              f"({intervals[-1] / WAIT_BOUND_MS:.2f} of the bound of {WAIT_BOUND_MS} ms)   99th percentile "
              f"{percentile:6.1f} ms   {over} over the bound")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
