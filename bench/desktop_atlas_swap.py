#!/usr/bin/python3
"""The longest wait between two frames of the real desktop window while its font atlas is rebuilt and
swapped in, beside the same window at the same moment without new characters: two desktops under Xvfb
(Mesa llvmpipe), each on a display of its own, against one test server on loopback, measured at once so
that the machine's load weighs on both alike. Each has a channel open at its newest message with the
pointer moving over it, and a message arrives in each through the long poll every second, at the same
moments: in one with characters the atlas holds already, in the other with a few CJK ideographs that no
message had before, so that that desktop builds a new atlas on its thread every couple of seconds and
swaps it in between two frames. The frames' times come from bench/frame_clock (preloaded into kestrion).
Goal: the longest interval with new characters at most 1.2x the one without. Prints, for each desktop,
the frames, the longest interval between two and the 99th percentile, then their ratios.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/desktop_atlas_swap.py [--smoke]
--smoke: two messages, only to show that the benchmark runs.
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
MESSAGES, SMOKE_MESSAGES = 20, 2     # one a second
MESSAGE_INTERVAL = 1.0
NEW_CHARACTERS_A_MESSAGE = 4
FIRST_NEW_CHARACTER = 0x4E00         # CJK Unified Ideographs: no atlas holds them before a message brings them
WARM_SECONDS, SMOKE_WARM_SECONDS = 2, 0.5
# After the last message: the build it starts waits out the time between builds (2 s) and takes from
# half a second to several.
TAIL_SECONDS, SMOKE_TAIL_SECONDS = 6, 1
RATIO_GOAL = 1.2
NS_A_SECOND = 1e9


def known_text(number):
    return f"Message {number}: the notes for today, the café at ten"


def new_text(number):
    first = FIRST_NEW_CHARACTER + number * NEW_CHARACTERS_A_MESSAGE
    return f"Message {number}: " + "".join(chr(first + offset) for offset in range(NEW_CHARACTERS_A_MESSAGE))


class Poster:
    """Posts `count` messages to each of `channels` (owner, channel, text), the texts `text(number)`, one
    to each at the same moment, every MESSAGE_INTERVAL from its start."""

    def __init__(self, channels, count):
        self.failures = []

        def post_all():
            started = time.monotonic()
            try:
                for number in range(count):
                    time.sleep(max(0.0, started + number * MESSAGE_INTERVAL - time.monotonic()))
                    for owner, channel, text in channels:
                        owner.call("POST", messages_path(channel), {"content": text(number), "attachment_id": None})
            except Exception as error:   # noqa: BLE001 (reported by join)
                self.failures.append(error)
        self.thread = threading.Thread(target=post_all)
        self.thread.start()

    def join(self):
        self.thread.join()
        if self.failures:
            raise SystemExit(f"posting failed: {self.failures[0]}")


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
    parser.add_argument("--smoke", action="store_true", help="two messages, only to show that it runs")
    smoke = parser.parse_args(argv[1:]).smoke
    messages = SMOKE_MESSAGES if smoke else MESSAGES
    warm_seconds = SMOKE_WARM_SECONDS if smoke else WARM_SECONDS
    tail_seconds = SMOKE_TAIL_SECONDS if smoke else TAIL_SECONDS
    if not os.path.exists(FRAME_CLOCK):
        raise SystemExit(f"{FRAME_CLOCK} is missing: build the benchmarks target")

    # (name, text of each message)
    kinds = [("characters the atlas holds", known_text), (f"{NEW_CHARACTERS_A_MESSAGE} new CJK characters each", new_text)]
    with Xvfb() as known_display, Xvfb() as new_display, TestServer() as server, \
            tempfile.TemporaryDirectory(prefix="kestrion-atlas-") as folder:
        windows, channels = [], []
        try:
            for (name, text), display in zip(kinds, (known_display, new_display)):
                invite, channel, owner = new_channel(server, name[:20], FIRST_PAGE)
                times_path = os.path.join(folder, f"frame-times-{len(windows)}")
                window = WindowUnderTest(display, server, folder, f"atlas-{len(windows)}",
                                         env={"KESTRION_FRAME_TIMES_FILE": times_path})
                windows.append((window, times_path))
                open_channel(window.desktop, server, invite, channel)
                channels.append((owner, channel, text))
            pointers = [(window.pointer, window.origin) for window, _ in windows]
            move_pointers(pointers, warm_seconds)
            started = time.monotonic()
            poster = Poster(channels, messages)
            move_pointers(pointers, (messages - 1) * MESSAGE_INTERVAL + tail_seconds)
            poster.join()
            ended = time.monotonic()
            for window, _ in windows:
                window.sample()   # fails if kestrion ended on the way
            times = [frame_times(path) for _, path in windows]
        finally:
            for window, _ in windows:
                window.stop()

    print(f"intervals between frames under pointer motion, both desktops at once, {messages} messages a second apart "
          f"and {tail_seconds:g} s after the last (Xvfb, llvmpipe, test server on loopback)")
    figures = []
    for (name, _), frames in zip(kinds, times):
        intervals = sorted(intervals_within(frames, started, ended))
        if not intervals:
            raise SystemExit("no frame was counted: is bench/frame_clock interposing on glfwSwapBuffers?")
        percentile = intervals[min(len(intervals) - 1, int(len(intervals) * 0.99))]
        figures.append((intervals[-1], percentile))
        print(f"  {name:<30} {len(intervals):5d} frames   longest {intervals[-1]:7.1f} ms   99th percentile "
              f"{percentile:6.1f} ms")
    (known_longest, known_percentile), (new_longest, new_percentile) = figures
    ratio = new_longest / known_longest
    print(f"  ratio new / known characters: longest {ratio:.2f}x ({ratio / RATIO_GOAL:.2f} of the goal {RATIO_GOAL:g}x), "
          f"99th percentile {new_percentile / known_percentile:.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
