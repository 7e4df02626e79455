#!/usr/bin/python3
"""The desktop application idle with its window open under Xvfb, against the test server on loopback, while
its settings folder holds what it has no use for but must look at every few seconds:
- 10,000 files of desktops that ended, each holding an unsent message of another server (unsent/);
- a file of the last round (unsent-messages.json) of just under 64 MiB, all of another server;
beside a plain desktop (the reference), the three started at once, each on an Xvfb display and in a home of
its own, so that drift in machine load touches them alike. Each is measured once its first look has had
time to read everything (the settle time), as the CPU time of the whole process over the measured time, as
a share of one core. Goal: within 0.5 % of a core of the plain desktop's. Prints figures only.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/desktop_idle_unsent_files.py [seconds] [--smoke]
--smoke: a few seconds each, only to show that the benchmark runs.
"""

import argparse
import json
import os
import sys
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_support"))
from desktop_processes import cpu_seconds  # noqa: E402
from kestrion_desktop import Desktop, TempHome, TestServer, Xvfb  # noqa: E402

DEFAULT_SECONDS = 30
SMOKE_SECONDS = 3
SETTLE_SECONDS = 10
SMOKE_SETTLE_SECONDS = 3
ENDED_OWNERS = 10_000
LAST_ROUND_BYTES = 64 * 1024 * 1024 - 64 * 1024   # under the reader's limit of 64 MiB
MESSAGE_BYTES = 8 * 1024
OTHER_SERVER = "http://127.0.0.1:9"
CONVERSATION = "0b7ce2f4-64e1-4c0e-a3d1-2f3e8b1c9a00"
GOAL_POINTS = 0.5


def config_of(home):
    return os.path.join(home.path, ".config", "Kestrion", "Kestrion", "config")


def record(text):
    return {"server": OTHER_SERVER, "place": "channel", "conversation": CONVERSATION, "text": text,
            "failure": "refused"}


def ended_owners(home):
    folder = os.path.join(config_of(home), "unsent")
    os.makedirs(folder, mode=0o700)
    for number in range(ENDED_OWNERS):
        with open(os.path.join(folder, f"{number:032x}.json"), "w", encoding="utf-8") as file:
            json.dump([record(f"left by desktop {number}")], file)


def last_rounds_file(home):
    os.makedirs(config_of(home), exist_ok=True)
    one = json.dumps(record("x" * MESSAGE_BYTES))
    count = (LAST_ROUND_BYTES - 2) // (len(one) + 1)
    with open(os.path.join(config_of(home), "unsent-messages.json"), "w", encoding="utf-8") as file:
        file.write("[" + ",".join([one] * count) + "]")


KINDS = (("plain desktop (reference)", None), (f"{ENDED_OWNERS:,} ended owners' files", ended_owners),
         ("a 64 MiB file of the last round", last_rounds_file))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("seconds", nargs="?", type=float, default=DEFAULT_SECONDS)
    parser.add_argument("--smoke", action="store_true")
    options = parser.parse_args()
    measured = SMOKE_SECONDS if options.smoke else options.seconds
    settle = SMOKE_SETTLE_SECONDS if options.smoke else SETTLE_SECONDS
    server = TestServer()
    displays, homes, desktops = [], [], []
    try:
        identity = None
        for _, fill in KINDS:
            home = TempHome()
            homes.append(home)
            identity = home.write_identity() if identity is None else home.write_identity(identity)
            if fill:
                fill(home)
        owner = server.client(identity)
        owner.create_server("Lab", "Ada")
        for home in homes:
            display = Xvfb()
            displays.append(display)
            desktops.append(Desktop(display, server, home=home, identity=identity))
        time.sleep(settle)   # the first look reads every file once
        before = [cpu_seconds(desktop.process.pid) for desktop in desktops]
        started = time.monotonic()
        time.sleep(measured)
        elapsed = time.monotonic() - started
        after = [cpu_seconds(desktop.process.pid) for desktop in desktops]
        shares = [(end - start) / elapsed * 100 for start, end in zip(before, after)]
        print(f"idle CPU over {elapsed:.1f} s, after {settle} s to settle (share of one core):")
        for (name, _), share in zip(KINDS, shares):
            beyond = "" if share is shares[0] else f"  ({share - shares[0]:+.2f} points beside the plain desktop)"
            print(f"  {name:34s} {share:6.2f} %{beyond}")
        print(f"goal: within {GOAL_POINTS} points of the plain desktop's")
    finally:
        for desktop in desktops:
            desktop.stop()
        for display in displays:
            display.stop()
        for home in homes:
            home.remove()
        server.stop()


if __name__ == "__main__":
    main()
