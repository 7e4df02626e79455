#!/usr/bin/python3
"""The desktop application as a process under Xvfb (Mesa llvmpipe) against the test server on loopback:
- from exec of `kestrion` to its first frame on screen (the central panel in its theme colour and the
  panel left of it drawn, read from the screen every few milliseconds), over several starts, beside the
  same for a minimal window of the same toolkit and fonts (build/minimal_window, bench/minimal_window),
  the two started at the same moment, each on an Xvfb display of its own, so that both meet the same
  load; and from exec to the window's first paint (anything but black: the theme's background before
  the first frame);
- resident memory (VmRSS, and its peak VmHWM) after 5 s idle with the window open, beside the minimal
  window's after the same 5 s, the two started at once, each on an Xvfb display of its own;
- CPU time of the whole process (all threads) while idle with the window open, over 30 s (so one
  background sync, every 25 s, falls in it), as a share of one core.
Goals: first frame under 0.5 s and within 1.3x of the minimal window's, under 120 MB resident and
within 1.25x of the minimal window's, under 1% of a core idle. Prints figures only.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/desktop_window.py [starts] [--smoke]
--smoke: one start and a few seconds idle, only to show that the benchmark runs.
"""

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_support"))
from kestrion_desktop import KESTRION_BIN, TempHome, TestServer, Xvfb  # noqa: E402

DEFAULT_STARTS = 7
SMOKE_STARTS = 1
MINIMAL_WINDOW = os.path.join(os.environ.get("KESTRION_BUILD_DIR", os.path.join(SOURCE_DIR, "build")), "minimal_window")
PROBE = (1000, 690)            # the central panel's fill, clear of anything drawn on it (no window manager: at 0,0)
LEFT_PROBE = (100, 690)        # the sidebar (kestrion) or the panel of text (the minimal window): drawn by a frame
CENTRAL_FILL = (17, 19, 24)
BLACK = (0, 0, 0)
PROBE_INTERVAL = 0.002
FIRST_FRAME_LIMIT = 60         # only ends a hung start
IDLE_SETTLE_SECONDS, SMOKE_IDLE_SETTLE_SECONDS = 5, 1
IDLE_CPU_SECONDS, SMOKE_IDLE_CPU_SECONDS = 30, 2
RESIDENT_RATIO_GOAL = 1.25     # kestrion's idle VmRSS / the minimal window's
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


class ScreenPixel:
    """One pixel of the screen through Xlib (XGetImage of 1x1), far cheaper than a screenshot."""

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XGetImage.restype = ctypes.c_void_p
        self.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open " + display)
        self.root = self.lib.XDefaultRootWindow(self.display)

    def rgb(self, x, y):
        image = self.lib.XGetImage(self.display, self.root, x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
        # XImage begins with width, height, xoffset and format (four ints), then the data pointer; a
        # 24-bit screen stores a pixel as 32-bit little-endian BGRX.
        data = ctypes.cast(image, ctypes.POINTER(ctypes.c_void_p))[2]
        blue, green, red = (ctypes.c_ubyte * 3).from_address(data)
        self.lib.XFree(data)
        self.lib.XFree(image)
        return red, green, blue

    def close(self):
        self.lib.XCloseDisplay(self.display)


def start_window(display, home, command):
    environment = home.environment({**display.environment(), "XDG_RUNTIME_DIR": home.path})
    environment.pop("DBUS_SESSION_BUS_ADDRESS", None)   # no tray: the window is the whole application
    started = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=environment)
    return process, started


def frame_drawn(pixel):
    """Whether the screen shows a frame: the central fill, and the panel left of it drawn over it."""
    return pixel.rgb(*PROBE) == CENTRAL_FILL and pixel.rgb(*LEFT_PROBE) not in (CENTRAL_FILL, BLACK)


class Start:
    """One window started and watched on its display: when it first painted and when its first frame showed."""

    def __init__(self, pixel, display, home, command):
        self.pixel = pixel
        self.process, self.started = start_window(display, home, command)
        self.first_paint = self.first_frame = None

    def look(self):
        if self.first_frame is not None:
            return True
        if self.process.poll() is not None:
            raise SystemExit(f"{self.process.args[0]} ended with {self.process.returncode} before its first frame")
        now = time.perf_counter() - self.started
        if now > FIRST_FRAME_LIMIT:
            raise SystemExit("no first frame within a minute")
        if self.first_paint is None and self.pixel.rgb(*PROBE) != BLACK:
            self.first_paint = now
        if frame_drawn(self.pixel):
            self.first_frame = now
            self.first_paint = self.first_paint if self.first_paint is not None else now
        return self.first_frame is not None

    def close(self):
        """Stops the window and waits until its display no longer shows it."""
        stop(self.process)
        while self.pixel.rgb(*PROBE) != BLACK:
            time.sleep(PROBE_INTERVAL)


def starts_side_by_side(pixels, displays, home, commands):
    """Both windows started at one moment, each on its display; their Starts once both drew a frame."""
    starts = [Start(pixel, display, home, command) for pixel, display, command in zip(pixels, displays, commands)]
    while not all([start.look() for start in starts]):
        time.sleep(PROBE_INTERVAL)
    for start in starts:
        start.close()
    return starts


def wait_first_frame(pixel, process, started):
    while not frame_drawn(pixel):
        if process.poll() is not None:
            raise SystemExit(f"kestrion ended with {process.returncode} before its first frame")
        if time.perf_counter() - started > FIRST_FRAME_LIMIT:
            raise SystemExit("no first frame within a minute")
        time.sleep(PROBE_INTERVAL)
    return time.perf_counter() - started


def stop(process):
    process.terminate()
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def memory_kib(pid):
    values = {}
    with open(f"/proc/{pid}/status", encoding="ascii") as file:
        for line in file:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "Threads"):
                values[name] = int(rest.split()[0])
    # The proportional share: pages shared with other processes (libLLVM's code among them) count in part.
    with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as file:
        for line in file:
            if line.startswith("Pss:"):
                values["Pss"] = int(line.split()[1])
    return values


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS   # utime and stime of every thread


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("starts", nargs="?", type=int, default=DEFAULT_STARTS)
    parser.add_argument("--smoke", action="store_true", help="one start, only to show that it runs")
    options = parser.parse_args(argv[1:])
    starts = SMOKE_STARTS if options.smoke else options.starts
    settle_seconds = SMOKE_IDLE_SETTLE_SECONDS if options.smoke else IDLE_SETTLE_SECONDS
    idle_seconds = SMOKE_IDLE_CPU_SECONDS if options.smoke else IDLE_CPU_SECONDS
    with Xvfb() as display, Xvfb() as minimal_display, TestServer() as server, TempHome() as home:
        home.write_identity()
        pixel, minimal_pixel = ScreenPixel(display.display), ScreenPixel(minimal_display.display)
        try:
            first_frames, first_paints, minimal_frames = [], [], []
            for _ in range(starts):
                desktop, minimal = starts_side_by_side(
                    (pixel, minimal_pixel), (display, minimal_display), home,
                    ([KESTRION_BIN, "--server", server.base_url], [MINIMAL_WINDOW]))
                first_frames.append(desktop.first_frame)
                first_paints.append(desktop.first_paint)
                minimal_frames.append(minimal.first_frame)

            process, started = start_window(display, home, [KESTRION_BIN, "--server", server.base_url])
            minimal, minimal_started = start_window(minimal_display, home, [MINIMAL_WINDOW])
            wait_first_frame(pixel, process, started)
            wait_first_frame(minimal_pixel, minimal, minimal_started)
            time.sleep(settle_seconds)
            memory, minimal_memory = memory_kib(process.pid), memory_kib(minimal.pid)
            stop(minimal)
            before = cpu_seconds(process.pid)
            time.sleep(idle_seconds)
            idle_cpu = (cpu_seconds(process.pid) - before) / idle_seconds
            stop(process)
        finally:
            pixel.close()
            minimal_pixel.close()

    print(f"exec to first frame on screen, {starts} starts each, both started at once on displays of their own "
          "(Xvfb, llvmpipe, test server on loopback)")
    for name, times in (("kestrion", first_frames), ("minimal window", minimal_frames),
                        ("kestrion paint", first_paints)):
        ordered = sorted(times)
        print(f"  {name:<15} median {statistics.median(ordered) * 1000:7.1f} ms   min {ordered[0] * 1000:7.1f} ms   "
              f"max {ordered[-1] * 1000:7.1f} ms")
    ratios = sorted(desktop / minimal for desktop, minimal in zip(first_frames, minimal_frames))
    ratio = statistics.median(first_frames) / statistics.median(minimal_frames)
    print(f"  ratio kestrion / minimal window {ratio:5.2f}x of the medians, each start's {statistics.median(ratios):5.2f}x "
          f"median ({ratios[0]:.2f}x to {ratios[-1]:.2f}x)   (goals: under 500 ms, at most 1.3x)")
    print("  (kestrion paint: exec to the first thing on the screen that is not black, the theme's background)")
    print(f"resident after {settle_seconds} s idle, both started at once, each on a display of its own")
    for name, figures in (("kestrion", memory), ("minimal window", minimal_memory)):
        print(f"  {name:<15} {figures['VmRSS'] / 1024:7.1f} MB   peak {figures['VmHWM'] / 1024:7.1f} MB   "
              f"anonymous {figures['RssAnon'] / 1024:6.1f} MB   files {figures['RssFile'] / 1024:6.1f} MB   "
              f"proportional {figures['Pss'] / 1024:6.1f} MB   threads {figures['Threads']}")
    resident_ratio = memory["VmRSS"] / minimal_memory["VmRSS"]
    print(f"  ratio kestrion / minimal window {resident_ratio:5.2f}x ({resident_ratio / RESIDENT_RATIO_GOAL:.2f} of "
          f"the goal {RESIDENT_RATIO_GOAL:g}x; goal: under 120 MB)")
    print(f"CPU while idle over {idle_seconds} s  {idle_cpu * 100:6.2f}% of a core   "
          f"(resolution {100 / CLOCK_TICKS / idle_seconds:.2f}%; goal: under 1%)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
