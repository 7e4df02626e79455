#!/usr/bin/python3
"""A desktop in a voice call with its Voice channel window open and nothing else happening: two desktops
under Xvfb (each on a display and a PulseAudio null-sink server of its own) join one voice channel from
the window, as in the end-to-end test; then, for a while, nobody touches either window.

Measured on the first member's desktop process (all its threads, the voice worker apart) and on its
voice worker: CPU as a share of one core, and the desktop's wake-ups per second (context switches),
which show a loop that polls. Twice: a silent call, and the other member talking (a tone into their
microphone), whose voice the first member's worker plays. Goal: the desktop under 2% of a core on top
of the worker. Prints figures only.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/desktop_voice_call.py [--smoke]
--smoke: a second or two of each, only to show that the benchmark runs.
"""

import argparse
import contextlib
import os
import sys
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_support"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_windows"))
from kestrion_desktop import TestServer  # noqa: E402
from desktop_processes import cpu_seconds, read_text  # noqa: E402
from voice_members import SteadyTone, voice_call  # noqa: E402
from window_user import IDLE_POINT  # noqa: E402

SETTLE_SECONDS = 5       # the join's follow-up frames, the participant lists and the first sync are over
MEASURE_SECONDS = 20
SMOKE_SETTLE_SECONDS, SMOKE_MEASURE_SECONDS = 1, 2


def wake_ups(pid):
    """Voluntary and involuntary context switches of every thread of the process so far."""
    total = 0
    for thread in os.listdir(f"/proc/{pid}/task"):
        for line in read_text(f"/proc/{pid}/task/{thread}/status").splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def measure(desktop_pid, worker_pid, seconds):
    """(desktop CPU %, worker CPU %, desktop wake-ups per second) over `seconds`."""
    started = time.monotonic()
    desktop_before, worker_before = cpu_seconds(desktop_pid), cpu_seconds(worker_pid)
    switches_before = wake_ups(desktop_pid)
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    desktop_cpu = (cpu_seconds(desktop_pid) - desktop_before) / elapsed * 100
    worker_cpu = (cpu_seconds(worker_pid) - worker_before) / elapsed * 100
    return desktop_cpu, worker_cpu, (wake_ups(desktop_pid) - switches_before) / elapsed


def report(what, figures):
    desktop_cpu, worker_cpu, switches = figures
    print(f"{what}: desktop {desktop_cpu:.2f}% of a core (goal < 2%), {switches:.0f} wake-ups/s; "
          f"its voice worker {worker_cpu:.2f}%")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="a second or two of each, only to show that it runs")
    options = parser.parse_args()
    settle_seconds = SMOKE_SETTLE_SECONDS if options.smoke else SETTLE_SECONDS
    measure_seconds = SMOKE_MEASURE_SECONDS if options.smoke else MEASURE_SECONDS
    with contextlib.ExitStack() as later, TestServer() as server:
        listener, talker = voice_call(server, ("Alice", "Bob"), later.callback)
        for member in (listener, talker):
            member.join_from_window()
        desktop = listener.desktop.process.pid
        (worker,) = listener.voice_workers()
        listener.desktop.mouse_move(*IDLE_POINT)
        time.sleep(settle_seconds)
        report("silent call", measure(desktop, worker, measure_seconds))
        later.callback(SteadyTone(talker.pulse).stop)
        time.sleep(settle_seconds)
        report("the other member talking", measure(desktop, worker, measure_seconds))


if __name__ == "__main__":
    main()
