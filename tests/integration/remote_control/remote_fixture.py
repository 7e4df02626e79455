"""Shared set-up of the remote-control tests: an Xvfb display of their own, a small X client that reads
the keyboard and pointer state back, an accepted remote-access request between two test users, and the
host and control-stream as the desktop application starts them."""

import ctypes
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("KESTRION_SOURCE_DIR", os.path.abspath(os.path.join(HERE, "..", "..", "..")))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "peers"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "integration", "gui_support"))
from kestrion_testing import (Identity, SignedClient, Subprocess, TempHome, TestServer,  # noqa: E402,F401
                              free_udp_port, kestrion_command)
from kestrion_desktop import Xvfb as DesktopXvfb  # noqa: E402

RUN_SECONDS = 30   # only ends a hung test


def host_args(request, port, *extra, timeout=30):
    # The ids and keys are random: they go after "--", where one beginning with "-" is never an option.
    return ["control-receive", "--bind", f"127.0.0.1:{port}", "--timeout-seconds", str(timeout), *extra, "--",
            request.request_id, request.controller_identity.key_text]


class Stream:
    """control-stream with a pipe on its standard input, as the desktop application runs it."""

    def __init__(self, request, server, port, display, bind=None):
        args = ["control-stream", *(["--bind", bind] if bind else []), "--", f"127.0.0.1:{port}",
                request.request_id, request.host_identity.key_text]
        self.process = subprocess.Popen(kestrion_command(args, server.base_url), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=request.controller_home.environment({"DISPLAY": display}))

    def send(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()

    def finish(self):
        if self.process.stdin.closed:
            out, err = self.process.stdout.read(), self.process.stderr.read()
            self.process.wait(RUN_SECONDS)
            return self.process.returncode, out.decode(), err.decode()
        out, err = self.process.communicate(timeout=RUN_SECONDS)
        return self.process.returncode, out.decode(), err.decode()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


XK = {"a": 0x61, "w": 0x77, "super": 0xFFEB, "shift": 0xFFE1, "return": 0xFF0D}
BUTTON1_MASK = 1 << 8


def wait_until_bound(port, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open("/proc/net/udp", encoding="ascii") as table:
            if any(line.split()[1].endswith(f":{port:04X}") for line in table.readlines()[1:]):
                return True
        time.sleep(0.02)
    return False


class Xvfb(DesktopXvfb):
    """A small display of the tests' own; -noreset keeps held keys when the last client leaves."""

    def __init__(self):
        super().__init__(screen="640x480x24")


class XState:
    """Reads the server's keyboard and pointer state through libX11, independently of the client."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        self.x.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong] + [ctypes.c_int] * 6
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open " + display)
        self.root = self.x.XDefaultRootWindow(self.display)

    def key_down(self, name):
        code = self.x.XKeysymToKeycode(self.display, XK[name])
        keys = ctypes.create_string_buffer(32)
        self.x.XQueryKeymap(self.display, keys)
        return bool(keys.raw[code // 8] & (1 << (code % 8)))

    def pointer(self):
        """(x, y, button and modifier mask)."""
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        rx, ry, wx, wy = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        mask = ctypes.c_uint()
        self.x.XQueryPointer(self.display, self.root, ctypes.byref(root), ctypes.byref(child), ctypes.byref(rx),
                             ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        return rx.value, ry.value, mask.value

    def warp(self, x, y):
        self.x.XWarpPointer(self.display, 0, self.root, 0, 0, 0, 0, x, y)
        self.x.XSync(self.display, 0)

    def wait_for(self, condition, timeout=30):  # only ends a hung test
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.01)
        return condition()

    def close(self):
        self.x.XCloseDisplay(self.display)


class AcceptedRequest:
    """A host and a controller on one test server, with the controller's request accepted."""

    def __init__(self, server, keyboard=True, mouse=True, gamepad=False):
        self.host_home, self.controller_home = TempHome(), TempHome()
        self.host_identity = self.host_home.write_identity()
        self.controller_identity = self.controller_home.write_identity()
        self.host = SignedClient(server.base_url, self.host_identity)
        self.controller = SignedClient(server.base_url, self.controller_identity)
        created = self.host.create_server()
        self.server_id = created["id"] if "id" in created else created["server_id"]
        self.controller.join(created["invite"])
        permissions = {"keyboard": keyboard, "mouse": mouse, "gamepad": gamepad}
        request = self.controller.call("POST", f"/api/v1/servers/{self.server_id}/remote-access",
                                       {"recipient_key": self.host.key_text, "permissions": permissions})
        self.request_id = request["id"]
        self.host.call("PATCH", f"/api/v1/remote-access/{self.request_id}",
                       {"accepted": True, "permissions": permissions})

    def withdraw(self):
        self.host.call("DELETE", f"/api/v1/remote-access/{self.request_id}")

    def remove(self):
        self.host_home.remove()
        self.controller_home.remove()


class SessionTestCase(unittest.TestCase):
    """Every test gets its own test server, accepted request and host port."""

    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        self.request = AcceptedRequest(self.server)
        self.addCleanup(self.request.remove)
        self.port = free_udp_port()


class DisplaySessionTestCase(SessionTestCase):
    """Starting Xvfb is slow, so the tests of one class share a display and its state reader."""

    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()
        cls.x = XState(cls.xvfb.display)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
        cls.xvfb.stop()
