#!/usr/bin/python3
"""What a stream of characters new to the font atlas costs the real desktop window with no input: two
desktops under Xvfb (Mesa llvmpipe), each on a display of its own, against one test server on loopback,
measured at once so that the machine's load weighs on both alike. Each opens a channel whose history
already fills the atlas's glyph budget (12,000 ideographs), then receives four messages a second of 25
characters each: in one, 100 Hangul syllables a second that no message had before (every one makes
room in the atlas and asks for a build), in the other the same 25 characters again and again.
Goal: the stream costs at most a tenth of a core beyond the same stream of known characters. Prints
each desktop's CPU (every thread, as a share of one core) and frames a second over the stream, and the
difference. Beside it, how soon new characters show as their glyphs (glyph_latency.py, by the roads): from a
message's post to its text drawn, before the stream on the desktop of known characters, and from a
paste into the composer to its glyphs drawn on both desktops while the stream runs (goal: what the user
pastes is drawn within a few frames, even while the builds' budget is spent on the stream), each beside the
same measure of characters the atlas has, which is what the measure itself takes. And over the
stream, screenshots of each desktop one after another, each row in view read for ink in its first line of text
(glyph_rows.py): the share of screenshots in which every row in view shows ink, the share in which none
does, and the longest time some row in view went without (goal: half a second at most).

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/desktop_glyph_stream.py [--smoke]
--smoke: a few seconds of stream, only to show that the benchmark runs.
"""

import argparse
import os
import sys
import tempfile
import threading
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_support"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "desktop_views"))
from desktop_window_frames import WindowUnderTest, messages_path, open_channel, FRAME_CLOCK  # noqa: E402
from kestrion_desktop import TestServer, Xvfb  # noqa: E402
from glyph_latency import Clipboard, message_to_glyphs, paste_to_glyphs  # noqa: E402
from glyph_rows import every_row_inked  # noqa: E402
from test_script_texts import MESSAGES_BOTTOM  # noqa: E402

GLYPH_BUDGET = 12_000                # the atlas's extra characters (GlyphDemand::max_extra_characters)
HISTORY_MESSAGE_CHARACTERS = 1_000   # 3,000 bytes of UTF-8: within a message's 8,192
FIRST_HISTORY_CHARACTER = 0x4E00     # CJK Unified Ideographs
FIRST_NEW_CHARACTER = 0xAC00         # Hangul syllables: none of them in the history
MESSAGES_A_SECOND = 4
CHARACTERS_A_MESSAGE = 25            # 100 a second
STREAM_SECONDS, SMOKE_STREAM_SECONDS = 40, 4
# The start of the stream is left out: the first builds spend the allowance the budget gives a start.
SETTLE_SECONDS, SMOKE_SETTLE_SECONDS = 10, 1
OPEN_SETTLE_SECONDS, SMOKE_OPEN_SETTLE_SECONDS = 15, 3   # the history's own builds, before the stream
COST_GOAL = 0.1                      # of a core, beyond the reference
BLANK_GOAL = 0.5                     # seconds some row in view may go without its text
# One line each of characters no text had before: Thai, CJK outside the history's range, emoji.
INCOMING_TEXTS = ["สวัสดีครับ 鬱龘 🦩🪐", "ภาษาไทย 齉靐 🦥🪗", "ขอบคุณ 驫鱻 🦦🪕"]
PASTED_TEXTS = ["ゐゑヰヱ 麤爨 🦚", "纞鸞 ヺヹ 🦜", "灪籲 ヷヸ 🪶"]
# The same ways with characters of the newest message of the history, which the atlas has: what the
# measure itself takes (the post's delivery, the key chord, the screenshots).
KNOWN_CHARACTERS = [chr(FIRST_HISTORY_CHARACTER + GLYPH_BUDGET - 1 - number) for number in range(24)]
KNOWN_INCOMING_TEXTS = ["".join(KNOWN_CHARACTERS[0:8]), "".join(KNOWN_CHARACTERS[8:16])]
KNOWN_PASTED_TEXT = "".join(KNOWN_CHARACTERS[16:24])


def history_texts():
    texts = []
    for first in range(FIRST_HISTORY_CHARACTER, FIRST_HISTORY_CHARACTER + GLYPH_BUDGET, HISTORY_MESSAGE_CHARACTERS):
        texts.append("".join(chr(code) for code in range(first, first + HISTORY_MESSAGE_CHARACTERS)))
    return texts


def new_text(number):
    first = FIRST_NEW_CHARACTER + number * CHARACTERS_A_MESSAGE
    return "".join(chr(code) for code in range(first, first + CHARACTERS_A_MESSAGE))


def known_text(_number):
    return new_text(0)


def channel_with_history(server, name):
    owner = server.client()
    created = owner.create_server(name, "Ada")
    channel = owner.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
    for text in history_texts():
        owner.call("POST", messages_path(channel), {"content": text, "attachment_id": None})
    return created["invite"], channel, owner


class Stream:
    """Posts `text(number)` to each (owner, channel, text) at once, MESSAGES_A_SECOND a second, until stopped."""

    def __init__(self, channels):
        self.failures = []
        self.done = threading.Event()

        def post_all():
            started = time.monotonic()
            number = 0
            try:
                while not self.done.is_set():
                    self.done.wait(max(0.0, started + number / MESSAGES_A_SECOND - time.monotonic()))
                    for owner, channel, text in channels:
                        owner.call("POST", messages_path(channel), {"content": text(number), "attachment_id": None})
                    number += 1
            except Exception as error:   # noqa: BLE001 (reported by stop)
                self.failures.append(error)
        self.thread = threading.Thread(target=post_all)
        self.thread.start()

    def stop(self):
        self.done.set()
        self.thread.join()
        if self.failures:
            raise SystemExit(f"posting failed: {self.failures[0]}")


class RowInk:
    """What screenshots of one desktop showed of its rows in view: (time, rows, rows with ink) each."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.seen = []

    def look(self):
        rows, inked = every_row_inked(self.desktop.screenshot(), MESSAGES_BOTTOM)
        self.seen.append((time.monotonic(), rows, inked))

    def figures(self):
        """(screenshots with rows in view, share with every row inked, share with none, longest time some
        row went without ink: from the first screenshot that showed it so to the next that did not)."""
        shots = [(at, rows, inked) for at, rows, inked in self.seen if rows > 0]
        if not shots:
            return 0, 0.0, 0.0, 0.0
        whole = sum(1 for _, rows, inked in shots if inked == rows)
        none = sum(1 for _, _, inked in shots if inked == 0)
        longest, since = 0.0, None
        for at, rows, inked in shots:
            if inked < rows and since is None:
                since = at
            elif inked == rows and since is not None:
                longest, since = max(longest, at - since), None
        if since is not None:
            longest = max(longest, shots[-1][0] - since)
        return len(shots), whole / len(shots), none / len(shots), longest


def watch_rows(watchers, seconds):
    """Screenshots of each desktop, one after the other, for `seconds`: a thread for each desktop."""
    ends = time.monotonic() + seconds

    def watch(watcher):
        while time.monotonic() < ends:
            watcher.look()
    threads = [threading.Thread(target=watch, args=(watcher,)) for watcher in watchers]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="a few seconds of stream, only to show that it runs")
    smoke = parser.parse_args(argv[1:]).smoke
    stream_seconds = SMOKE_STREAM_SECONDS if smoke else STREAM_SECONDS
    settle_seconds = SMOKE_SETTLE_SECONDS if smoke else SETTLE_SECONDS
    open_settle_seconds = SMOKE_OPEN_SETTLE_SECONDS if smoke else OPEN_SETTLE_SECONDS
    if not os.path.exists(FRAME_CLOCK):
        raise SystemExit(f"{FRAME_CLOCK} is missing: build the benchmarks target")

    kinds = [("the same 25 characters", known_text), ("100 new characters a second", new_text)]
    with Xvfb() as known_display, Xvfb() as new_display, TestServer() as server, \
            tempfile.TemporaryDirectory(prefix="kestrion-glyph-stream-") as folder:
        windows, channels = [], []
        try:
            for (name, text), display in zip(kinds, (known_display, new_display)):
                invite, channel, owner = channel_with_history(server, f"Stream {len(windows)}")
                window = WindowUnderTest(display, server, folder, f"stream-{len(windows)}")
                windows.append(window)
                open_channel(window.desktop, server, invite, channel)
                channels.append((owner, channel, text))
            time.sleep(open_settle_seconds)   # the history's characters built into both atlases
            owner, channel, _ = channels[0]
            def post(text):
                owner.call("POST", messages_path(channel), {"content": text, "attachment_id": None})
            known_incoming = [message_to_glyphs(windows[0].desktop, post, text) for text in KNOWN_INCOMING_TEXTS]
            incoming = [message_to_glyphs(windows[0].desktop, post, text) for text in INCOMING_TEXTS]
            stream = Stream(channels)
            clipboards = [Clipboard(display) for display in (known_display, new_display)]
            try:
                time.sleep(settle_seconds)
                began = time.monotonic()
                before = [window.sample() for window in windows]
                watchers = [RowInk(window.desktop) for window in windows]
                watch_rows(watchers, stream_seconds)
                after = [window.sample() for window in windows]
                measured = time.monotonic() - began
                pasted = [[paste_to_glyphs(window.desktop, clipboard, text) for text in PASTED_TEXTS]
                          for window, clipboard in zip(windows, clipboards)]
                known_pasted = [paste_to_glyphs(window.desktop, clipboard, KNOWN_PASTED_TEXT)
                                for window, clipboard in zip(windows, clipboards)]
            finally:
                stream.stop()
                for clipboard in clipboards:
                    clipboard.stop()
        finally:
            for window in windows:
                window.stop()

    print(f"a stream of {MESSAGES_A_SECOND} messages a second of {CHARACTERS_A_MESSAGE} characters, no input, the "
          f"glyph budget full beforehand, both desktops at once for {stream_seconds} s after {settle_seconds} s "
          "(Xvfb, llvmpipe, test server on loopback)")
    shares = []
    for (name, _), (cpu0, frames0, _), (cpu1, frames1, _) in zip(kinds, before, after):
        share = (cpu1 - cpu0) / measured
        shares.append(share)
        print(f"  {name:<28} CPU {share * 100:5.1f} % of a core   {(frames1 - frames0) / measured:5.1f} frames a second")
    cost = shares[1] - shares[0]
    print(f"  the new characters cost {cost * 100:.1f} % of a core ({cost / COST_GOAL:.2f} of the goal of "
          f"{COST_GOAL * 100:g} %)")
    for (name, _), watcher in zip(kinds, watchers):
        shots, whole, none, longest = watcher.figures()
        print(f"  rows in view during {name}: every one inked in {whole * 100:.0f} % of {shots} screenshots, "
              f"none in {none * 100:.0f} %, longest without {longest * 1000:.0f} ms ({longest / BLANK_GOAL:.2f} "
              f"of the goal of {BLANK_GOAL * 1000:g} ms)")
    print("  an incoming message's new characters drawn after (no stream): "
          + ", ".join(f"{seconds * 1000:.0f} ms" for seconds in incoming)
          + " (known characters: " + ", ".join(f"{seconds * 1000:.0f} ms" for seconds in known_incoming) + ")")
    for (name, _), seconds, known in zip(kinds, pasted, known_pasted):
        print(f"  a paste of new characters drawn after, during {name}: "
              + ", ".join(f"{each * 1000:.0f} ms" for each in seconds) + f" (known characters: {known * 1000:.0f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
