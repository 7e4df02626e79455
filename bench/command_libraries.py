#!/usr/bin/python3
"""What a command costs before it does anything: the shared libraries `kestrion --version` maps (listed,
as the dynamic loader reports them with LD_DEBUG=files), and its wall time beside `curl --version`'s.
Prints figures only.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/command_libraries.py [runs] [--smoke]
--smoke: a few runs, only to show that the benchmark runs.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KESTRION_BIN = os.environ.get("KESTRION_BIN", os.path.join(SOURCE_DIR, "build", "kestrion"))
CURL = "/usr/bin/curl"
DEFAULT_RUNS = 40
SMOKE_RUNS = 3
WARM_UP_RUNS = 3
MAPPED = re.compile(r"^\s*\d+:\s+file=(\S+)\s+\[\d+\];\s+(?:needed|dynamically loaded) by", re.MULTILINE)


def mapped_libraries(command):
    completed = subprocess.run(command, env=dict(os.environ, LD_DEBUG="files"), capture_output=True, text=True,
                               stdin=subprocess.DEVNULL, check=True)
    return sorted({os.path.basename(name) for name in MAPPED.findall(completed.stderr)})


def median_ms(command, runs):
    times = []
    for index in range(WARM_UP_RUNS + runs):
        started = time.perf_counter()
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        if index >= WARM_UP_RUNS:
            times.append(time.perf_counter() - started)
    return statistics.median(times) * 1000


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("runs", nargs="?", type=int, default=DEFAULT_RUNS)
    parser.add_argument("--smoke", action="store_true", help="a few runs, only to show that it runs")
    options = parser.parse_args(argv[1:])
    runs = SMOKE_RUNS if options.smoke else options.runs
    libraries = mapped_libraries([KESTRION_BIN, "--version"])
    curl_libraries = mapped_libraries([CURL, "--version"])
    print(f"kestrion --version maps {len(libraries)} shared libraries (curl --version: {len(curl_libraries)}):")
    print("  " + " ".join(libraries))
    kestrion_ms = median_ms([KESTRION_BIN, "--version"], runs)
    curl_ms = median_ms([CURL, "--version"], runs)
    print(f"wall time, median of {runs}: kestrion --version {kestrion_ms:6.2f} ms   curl --version {curl_ms:6.2f} ms   "
          f"ratio {kestrion_ms / curl_ms:4.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
