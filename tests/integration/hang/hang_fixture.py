"""Shared pieces of the stall tests: one test server per class, a fresh home per test, a hold file
that keeps a faulted request waiting until the test lets it go, and short time limits for the runs."""

import itertools
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.environ.get("KESTRION_SOURCE_DIR", os.getcwd()), "tests", "support"))
from kestrion_testing import (  # noqa: E402,F401  (re-exported for the test modules)
    KESTRION_BIN, Subprocess, TempHome, TestServer, run_kestrion)

LIMIT_MS = 1000
# The limits every run here gets, through the variables README.md documents.
SHORT_LIMITS = {"KESTRION_CONNECT_TIMEOUT_MS": str(LIMIT_MS), "KESTRION_IDLE_TIMEOUT_MS": str(LIMIT_MS)}
# Only ends a hung test; a run that works finishes far sooner, even on a loaded machine.
RUN_BOUND_SECONDS = 30

_fault_tags = itertools.count()

CHANNEL_ID = "0c3f5e7a-1b2d-4c6e-8f90-a1b2c3d4e5f6"
SCREEN_SESSION = ('{"channel_id":"' + CHANNEL_ID + '","broadcaster_key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",'
                  '"broadcaster_name":"Ann","settings":{"width":1280,"height":720,"fps":30,"bitrate_kbps":2500,'
                  '"system_audio":false},"started_at":1700000400,"active_for_seconds":0}')
# Only ends a hung wait.
WAIT_BOUND_SECONDS = 20


def wait_until(condition, bound=WAIT_BOUND_SECONDS):
    deadline = time.monotonic() + bound
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def runs(pid):
    """Neither gone nor a zombie waiting for a parent that may never reap it."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as file:
            stat = file.read()
    except FileNotFoundError:
        return False
    return stat[stat.rindex(")") + 2] not in "ZX"


class MediaStandIns:
    """ffmpeg and ffplay stand-ins first on PATH: the encoder probes fail at once; the capture or the
    player notes its process id and stays until it is stopped."""

    def __init__(self):
        folder = tempfile.mkdtemp(prefix="kestrion-standins-")
        self.pid_file = os.path.join(folder, "pids")
        for program in ("ffmpeg", "ffplay"):
            path = os.path.join(folder, program)
            with open(path, "w", encoding="utf-8") as file:
                file.write('#!/bin/sh\ncase "$*" in *"-f null"*) exit 1 ;; esac\n'
                           f'echo $$ >> "{self.pid_file}"\nexec sleep 120\n')
            os.chmod(path, 0o755)
        self.environment = {"PATH": folder + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": ":99"}

    def running(self):
        """The process ids of stand-ins still running, recorded or not: found by the PATH they were
        started with (a stand-in stopped before its first line has recorded nothing)."""
        marker = ("PATH=" + self.environment["PATH"]).encode()
        found = []
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{entry}/environ", "rb") as file:
                    started_here = marker in file.read().split(b"\0")
                with open(f"/proc/{entry}/cmdline", "rb") as file:
                    stand_in = file.read().split(b"\0")[:2] == [b"sleep", b"120"]
            except OSError:
                continue
            if started_here and stand_in and runs(int(entry)):
                found.append(int(entry))
        return found

    def forget(self):
        if os.path.exists(self.pid_file):
            os.remove(self.pid_file)

    def started_child(self):
        try:
            with open(self.pid_file, encoding="ascii") as file:
                lines = file.read().split()
        except FileNotFoundError:
            return None
        return int(lines[0]) if lines else None


def fault(method, path, **fields):
    """A scripted fault. The server counts the uses of an entry by its content for as long as it runs,
    so each entry carries a tag of its own."""
    return dict(fields, method=method, path=path, tag=next(_fault_tags))


def answer(method, path, body="[]", status=200, **fields):
    """A scripted JSON reply."""
    return fault(method, path, status=status, body=body, headers={"content-type": "application/json"}, **fields)


class StallTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(("--max-wait", "1"))

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.home = TempHome()
        self.addCleanup(self.home.remove)
        self.server.set_faults([])
        self._folder = tempfile.mkdtemp(prefix="kestrion-hold-")
        self.hold_path = os.path.join(self._folder, "hold")
        with open(self.hold_path, "w", encoding="utf-8") as file:
            file.write("held")
        self.addCleanup(self.release)
        self._mark = len(self.server.requests())

    def release(self):
        """Lets every held request go."""
        if os.path.exists(self.hold_path):
            os.remove(self.hold_path)

    def held(self, method, path, **fields):
        return fault(method, path, hold_path=self.hold_path, **fields)

    def kestrion(self, *args, env=None):
        return run_kestrion(list(args), self.home, self.server.base_url, env=dict(SHORT_LIMITS, **(env or {})),
                            timeout=RUN_BOUND_SECONDS)

    def authority(self):
        return f"127.0.0.1:{self.server.port}"

    def timed_out(self, path):
        """The report of a request whose reply never came within the limit."""
        return (f"request for url ({self.server.base_url}{path}) timed out: {self.authority()} sent nothing "
                f"for 1 s")

    def new_requests(self):
        entries = self.server.requests()
        fresh, self._mark = entries[self._mark:], len(entries)
        return fresh
