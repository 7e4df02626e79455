#!/usr/bin/python3
"""A frame of the real desktop window under pointer motion, with a channel of 20 messages open, beside
the same desktop with 30,000 more messages loaded through the long poll: two desktops under Xvfb (Mesa
llvmpipe), each on a display of its own, against one test server on loopback, measured at the same
time so that the machine's load weighs on both alike.
- CPU of a frame: the whole process's (every thread: drawing, llvmpipe's, the jobs) and the drawing
  thread's alone, per frame put on the screen, counted by bench/frame_clock (preloaded into kestrion);
- `brk` calls of each over 5 s of pointer motion (strace -f -c -e trace=brk), a heap that grows and
  shrinks with every frame.
Bounds: a frame with the long history costs at most 2x the CPU of one with 20 messages; the 20-message
desktop makes at most 100 `brk` calls in 5 s. Prints figures and their ratios to those bounds only.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/desktop_window_frames.py [--smoke]
--smoke: 1,000 messages and a second of each measurement, only to show that the benchmark runs.
"""

import argparse
import ctypes
import http.client
import json
import math
import os
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("KESTRION_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_support"))
from desktop_processes import cpu_seconds  # noqa: E402
from kestrion_desktop import Desktop, TestServer, Xvfb, wait_until  # noqa: E402
from kestrion_testing import signing_headers  # noqa: E402  (on the path through kestrion_desktop)

FRAME_CLOCK = os.path.join(BUILD_DIR, "libframe_clock.so")
SHORT_HISTORY = 20                   # one page: what the desktop loads on opening a channel
LONG_HISTORY = 30_000
SMOKE_LONG_HISTORY = 1_000
WARM_SECONDS, SMOKE_WARM_SECONDS = 2, 0.5
FRAME_SECONDS, SMOKE_FRAME_SECONDS = 10, 1
BRK_SECONDS, SMOKE_BRK_SECONDS = 5, 1
FRAME_CPU_BOUND = 2.0                # long history / short history, CPU per frame
BRK_BOUND = 100                      # calls in BRK_BOUND_SECONDS
BRK_BOUND_SECONDS = 5
PAGE_LIMIT = 100                     # the server's longest page
POSTERS = 3                          # connections posting the long history at once
DELIVERY_SECONDS = 900               # only ends a hung run: 30,000 posts on a loaded machine
OPEN_SECONDS = 60
RAIL_SERVER = (38, 62)               # the first server's button: opens it and its first channel
CLICK_AGAIN_SECONDS = 0.5            # the server arrives over its event stream; until then a click misses
MOTION_INTERVAL = 0.01               # 100 pointer moves a second
MOTION_CENTRE, MOTION_REACH = (660, 330), (300, 230)   # over the central panel's messages
STRACE_ATTACH_SECONDS = 30


class PointerMotion:
    """Moves the pointer of one display through XTest, as a hand on a mouse does."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open " + display)

    def move(self, x, y):
        self.xtest.XTestFakeMotionEvent(self.display, -1, int(x), int(y), 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def move_pointers(pointers, seconds):
    """Sweeps every pointer over its window's messages for `seconds`, all at once, on a fixed beat."""
    started = time.monotonic()
    beat = 0
    while True:
        elapsed = time.monotonic() - started
        if elapsed >= seconds:
            return
        # Two sines of unrelated periods cross the rows and columns without repeating a path.
        x = MOTION_CENTRE[0] + MOTION_REACH[0] * math.sin(elapsed * 1.3)
        y = MOTION_CENTRE[1] + MOTION_REACH[1] * math.sin(elapsed * 2.9)
        for pointer, (left, top) in pointers:
            pointer.move(left + x, top + y)
        beat += 1
        time.sleep(max(0.0, started + beat * MOTION_INTERVAL - time.monotonic()))


class FrameClock:
    """The counters bench/frame_clock keeps in its file: frames shown, the drawing thread's CPU."""

    def __init__(self, path):
        self.path = path

    def read(self):
        try:
            with open(self.path, "rb") as file:
                data = file.read(16)
        except FileNotFoundError:
            return 0, 0.0
        if len(data) < 16:
            return 0, 0.0
        frames, cpu_ns = struct.unpack("=QQ", data)
        return frames, cpu_ns / 1e9


class RequestLog:
    """The test server's request log, read onwards from where the last read stopped; only the lines that
    hold `wanted` are decoded. Each entry comes with its place in the file."""

    def __init__(self, path, wanted):
        self.path = path
        self.wanted = wanted.encode()
        self.offset = 0

    def entries(self):
        with open(self.path, "rb") as file:
            file.seek(self.offset)
            data = file.read()
        complete = data.rfind(b"\n") + 1
        found, place = [], self.offset
        for line in data[:complete].splitlines(keepends=True):
            if self.wanted in line:
                found.append((place, json.loads(line)))
            place += len(line)
        self.offset += complete
        return found


class WindowUnderTest:
    """One desktop with the frame clock preloaded, a member of one server whose channel it shows; `env`
    adds variables."""

    def __init__(self, display, server, folder, name, env=None):
        self.clock = FrameClock(os.path.join(folder, name + "-frames"))
        self.desktop = Desktop(display, server, env={"LD_PRELOAD": FRAME_CLOCK, "KESTRION_FRAME_CLOCK_FILE":
                                                     self.clock.path, **(env or {})})
        self.pointer = PointerMotion(display.display)
        left, top, _, _ = self.desktop.geometry()
        self.origin = (left, top)

    @property
    def pid(self):
        return self.desktop.process.pid

    def sample(self):
        """(process CPU seconds, frames, drawing thread CPU seconds) so far."""
        process_cpu = cpu_seconds(self.pid)
        if process_cpu is None:
            raise SystemExit(f"kestrion ended with {self.desktop.process.poll()}: {self.desktop.output()[-2000:]}")
        frames, drawing_cpu = self.clock.read()
        return process_cpu, frames, drawing_cpu

    def stop(self):
        self.pointer.close()
        self.desktop.stop()


def new_channel(server, name, messages):
    """A server made by someone else with `messages` in its first channel: (its invite, channel id, owner)."""
    owner = server.client()
    created = owner.create_server(name, "Ada")
    channel = owner.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
    for number in range(messages):
        owner.call("POST", f"/api/v1/channels/{channel}/messages", message_body(number))
    return created["invite"], channel, owner


def message_body(number):
    # Not ASCII alone, as few chats are: the desktop's text passes skip runs of ASCII.
    return {"content": f"Message {number}: the notes for today are at https://example.org/notes — café at ten, "
                       "and the rest follows later 🙂", "attachment_id": None}


def messages_path(channel):
    return f"/api/v1/channels/{channel}/messages"


def is_long_poll(entry, channel):
    return entry["method"] == "GET" and entry["path"] == messages_path(channel) and "wait=" in entry["query"]


def is_first_page(entry, channel):
    return (entry["method"] == "GET" and entry["path"] == messages_path(channel) and "wait=" not in entry["query"]
            and "before=" not in entry["query"])


def open_channel(desktop, server, invite, channel):
    """Joins the server and clicks its rail button until the desktop asks for the channel's first page."""
    desktop.client.join(invite, "You")
    log = RequestLog(server.log_path, channel)
    last_click = [0.0]

    def first_page_asked():
        if any(is_first_page(entry, channel) for _, entry in log.entries()):
            return True
        if time.monotonic() - last_click[0] > CLICK_AGAIN_SECONDS:
            desktop.click(*RAIL_SERVER)
            last_click[0] = time.monotonic()
        return False
    wait_until(first_page_asked, "the channel's first page", OPEN_SECONDS)


def post_history(owner, channel, count):
    """`count` messages into `channel` over a few kept-alive connections at once."""
    path = messages_path(channel)
    url = urllib.parse.urlsplit(owner.base_url)
    failures = []

    def post_share(numbers):
        connection = http.client.HTTPConnection(url.hostname, url.port, timeout=60)
        try:
            for number in numbers:
                body = json.dumps(message_body(number)).encode()
                headers = dict(signing_headers(owner.identity, "POST", path, body))
                headers["content-type"] = "application/json"
                connection.request("POST", path, body, headers)
                reply = connection.getresponse()
                reply.read()
                if reply.status != 200:
                    raise RuntimeError(f"POST {path} answered {reply.status}")
        except Exception as error:   # noqa: BLE001 (reported below)
            failures.append(error)
        finally:
            connection.close()

    posters = [threading.Thread(target=post_share, args=(range(share, count, POSTERS),)) for share in range(POSTERS)]
    for poster in posters:
        poster.start()
    for poster in posters:
        poster.join()
    if failures:
        raise SystemExit(f"posting the history failed: {failures[0]}")


def newest_ids(owner, channel, count):
    """The ids of the channel's newest `count` messages, as the server orders them."""
    ids, before = [], None
    while len(ids) < count:
        query = f"limit={min(count - len(ids), PAGE_LIMIT)}" + (f"&before={before}" if before else "")
        page = owner.call("GET", f"{messages_path(channel)}?{query}")
        if not page:
            break
        ids = [message["id"] for message in page] + ids
        before = page[0]["id"]
    return ids


def wait_delivered(server, channel, owner, posted_up_to, seconds=DELIVERY_SECONDS):
    """Waits until the desktop has taken the whole history: a long poll answered after the last post (at
    or past `posted_up_to` in the request log) held the channel's newest message, and the desktop marked
    the channel read after it (or such a poll asked for what follows the newest). Returns how many long
    polls were answered."""
    log = RequestLog(server.log_path, channel)
    newest_after = {}   # by a long poll's limit: the ids after which its answer holds the newest message
    found = {"answers": 0, "newest_in": None}

    def whole_history_taken():
        for place, entry in log.entries():
            if is_long_poll(entry, channel):
                found["answers"] += 1
                query = urllib.parse.parse_qs(entry["query"])
                limit = int(query["limit"][0])
                if limit not in newest_after:
                    newest_after[limit] = newest_ids(owner, channel, limit + 1)
                after = query.get("after", [""])[0]
                if place >= posted_up_to and after == newest_after[limit][-1]:
                    return True
                if place >= posted_up_to and after in newest_after[limit]:
                    found["newest_in"] = place
            elif entry["method"] == "POST" and entry["path"].endswith("/read") and found["newest_in"] is not None:
                return True
        return False
    wait_until(whole_history_taken, "the whole history through the long poll", seconds)
    return found["answers"]


def measure_frames(windows, warm_seconds, seconds):
    """Both windows under pointer motion at once: (frames, process CPU per frame, drawing CPU per frame)."""
    pointers = [(window.pointer, window.origin) for window in windows]
    move_pointers(pointers, warm_seconds)
    before = [window.sample() for window in windows]
    move_pointers(pointers, seconds)
    after = [window.sample() for window in windows]
    figures = []
    for window, (cpu0, frames0, drawing0), (cpu1, frames1, drawing1) in zip(windows, before, after):
        frames = frames1 - frames0
        if frames <= 0:
            raise SystemExit("no frame was counted: is bench/frame_clock interposing on glfwSwapBuffers?")
        figures.append((frames, (cpu1 - cpu0) / frames, (drawing1 - drawing0) / frames))
    return figures


class BrkTracer:
    """strace counting the brk calls of every thread of one process, from its attaching until stop()."""

    def __init__(self, pid, summary_path):
        self.summary_path = summary_path
        self.process = subprocess.Popen(["strace", "-f", "-c", "-e", "trace=brk", "-o", summary_path, "-p", str(pid)],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        attached = f"Process {pid} attached"
        deadline = time.monotonic() + STRACE_ATTACH_SECONDS
        while attached not in self.process.stderr.readline():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.process.kill()
                raise SystemExit(f"strace could not attach to kestrion: {self.process.communicate()[1]}")

    def stop(self):
        """The brk calls counted."""
        self.process.send_signal(signal.SIGINT)
        self.process.communicate(timeout=STRACE_ATTACH_SECONDS)
        if self.process.returncode not in (0, -signal.SIGINT):
            raise SystemExit(f"strace ended with {self.process.returncode}")
        with open(self.summary_path, encoding="utf-8") as file:
            # Columns: % time, seconds, usecs/call, calls, [errors,] syscall. Nothing called, nothing written.
            rows = [line.split() for line in file if line.split()[-1:] == ["brk"]]
        return int(rows[0][3]) if rows else 0


def count_brk(windows, seconds, folder):
    """[(brk calls, frames)] of each window's process over `seconds` of pointer motion over all at once."""
    tracers = []
    try:
        for number, window in enumerate(windows):
            tracers.append(BrkTracer(window.pid, os.path.join(folder, f"brk-summary-{number}")))
        frames_before = [window.clock.read()[0] for window in windows]
        move_pointers([(window.pointer, window.origin) for window in windows], seconds)
        frames = [window.clock.read()[0] - before for window, before in zip(windows, frames_before)]
    finally:
        calls = [tracer.stop() for tracer in tracers]
    return list(zip(calls, frames))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="a short history and brief measurements, only to "
                        "show that it runs")
    smoke = parser.parse_args(argv[1:]).smoke
    long_history = SMOKE_LONG_HISTORY if smoke else LONG_HISTORY
    warm_seconds = SMOKE_WARM_SECONDS if smoke else WARM_SECONDS
    frame_seconds = SMOKE_FRAME_SECONDS if smoke else FRAME_SECONDS
    brk_seconds = SMOKE_BRK_SECONDS if smoke else BRK_SECONDS
    if not os.path.exists(FRAME_CLOCK):
        raise SystemExit(f"{FRAME_CLOCK} is missing: build the benchmarks target")

    with Xvfb() as short_display, Xvfb() as long_display, TestServer() as server, \
            tempfile.TemporaryDirectory(prefix="kestrion-frames-") as folder:
        short_invite, short_channel, _ = new_channel(server, "Short history", SHORT_HISTORY)
        long_invite, long_channel, long_owner = new_channel(server, "Long history", SHORT_HISTORY)
        windows = []
        try:
            windows.append(WindowUnderTest(short_display, server, folder, "short"))
            windows.append(WindowUnderTest(long_display, server, folder, "long"))
            open_channel(windows[0].desktop, server, short_invite, short_channel)
            open_channel(windows[1].desktop, server, long_invite, long_channel)
            started = time.monotonic()
            post_history(long_owner, long_channel, long_history)
            answers = wait_delivered(server, long_channel, long_owner, os.path.getsize(server.log_path))
            loading_seconds = time.monotonic() - started
            figures = measure_frames(windows, warm_seconds, frame_seconds)
            brk_figures = count_brk(windows, brk_seconds, folder)
        finally:
            for window in windows:
                window.stop()

    loaded = (SHORT_HISTORY, SHORT_HISTORY + long_history)
    print(f"a frame under pointer motion, both desktops at once for {frame_seconds} s (Xvfb, llvmpipe, test server "
          "on loopback)")
    print(f"  the long history: {long_history:,} messages through {answers} long-poll answers in "
          f"{loading_seconds:.1f} s, after the first page of {SHORT_HISTORY}")
    for messages, (frames, process_cpu, drawing_cpu) in zip(loaded, figures):
        print(f"  {messages:>6,} messages  {frames:5d} frames  {frames / frame_seconds:6.1f}/s   CPU a frame: "
              f"process {process_cpu * 1000:6.2f} ms, drawing thread {drawing_cpu * 1000:6.2f} ms")
    (_, short_process, short_drawing), (_, long_process, long_drawing) = figures
    process_ratio, drawing_ratio = long_process / short_process, long_drawing / short_drawing
    print(f"  ratio {loaded[1]:,} / {loaded[0]} messages: process {process_ratio:.2f}x "
          f"({process_ratio / FRAME_CPU_BOUND:.2f} of the bound {FRAME_CPU_BOUND:g}x), drawing thread "
          f"{drawing_ratio:.2f}x ({drawing_ratio / FRAME_CPU_BOUND:.2f} of the bound)")
    print(f"brk calls over {brk_seconds} s of pointer motion, both desktops at once (strace -f -c -e trace=brk)")
    for messages, (calls, frames) in zip(loaded, brk_figures):
        line = f"  {messages:>6,} messages  {calls:6d} calls  {frames:5d} frames  {calls / max(frames, 1):6.1f} a frame"
        if messages == SHORT_HISTORY:
            in_bound_window = calls * BRK_BOUND_SECONDS / brk_seconds
            line += (f"   {in_bound_window:.0f} in {BRK_BOUND_SECONDS} s: {in_bound_window / BRK_BOUND:.1f}x the bound "
                     f"of {BRK_BOUND}")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
