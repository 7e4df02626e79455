#!/usr/bin/python3
"""Nothing that the tests run may leave the machine: the desktop (its start, event streams, update check
and device listing) and a few commands run in a network namespace whose only network is loopback, each
traced (strace) for every address it connects or sends to. One address outside loopback fails the test,
whether or not the attempt got anywhere (no route leaves the namespace), and so does a name lookup
(port 53), which a stub resolver on loopback would send on elsewhere.

The test runs itself again inside the namespace (as root a network namespace alone, otherwise inside a
user namespace of its own too), and is skipped with the reason where namespaces are refused."""

import fcntl
import os
import re
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
from kestrion_desktop import KESTRION_BIN, Desktop, TempHome, TestServer, Xvfb, wait_until  # noqa: E402
from window_user import CENTRAL_PANEL  # noqa: E402

INSIDE = "--inside-loopback-only-network"
PYTHON = os.environ.get("KESTRION_TEST_PYTHON", "/usr/bin/python3")
RUN_SECONDS = 900
COMMAND_SECONDS = 120
# The device listing, traced, on a loaded machine: the sound libraries' start under strace alone can take
# longer than the listing's own limit (25 s), after which it reports that limit.
LISTING_SECONDS = 120
NAMESPACES = (["unshare", "--net"], ["unshare", "--user", "--map-root-user", "--net"])
TRACED_CALLS = "connect,sendto,sendmsg,sendmmsg"
CONNECTED = "●  Connected"
WARNING = (255, 128, 128)
# strace's words for an IPv4 and an IPv6 destination: its port, then its address.
DESTINATIONS = re.compile(r'sin6?_port=htons\((\d+)\).*?(?:inet_addr\("([^"]+)"\)|inet_pton\(AF_INET6, "([^"]+)"\))')
NAME_SERVER_PORT = 53
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1


def bring_loopback_up():
    """What `ip link set lo up` does: a new network namespace starts with its loopback down."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        request = struct.pack("16sH14s", b"lo", 0, b"")
        flags = struct.unpack("16sH", fcntl.ioctl(probe, SIOCGIFFLAGS, request)[:18])[1]
        fcntl.ioctl(probe, SIOCSIFFLAGS, struct.pack("16sH14s", b"lo", flags | IFF_UP, b""))


def stays_here(port, address):
    return port != NAME_SERVER_PORT and (address == "::1" or address.startswith(("127.", "::ffff:127.")))


def settings_warned(shot):
    """The Settings page has drawn its word on the audio devices (this namespace has no sound server)."""
    return any(shot.pixel(x, y) == WARNING for y in range(CENTRAL_PANEL.y, CENTRAL_PANEL.y + CENTRAL_PANEL.height)
               for x in range(CENTRAL_PANEL.x, CENTRAL_PANEL.x + CENTRAL_PANEL.width, 2))


class LoopbackOnlyInside(unittest.TestCase):
    def setUp(self):
        bring_loopback_up()
        self.traces = tempfile.mkdtemp(prefix="kestrion-loopback-traces-")
        self.addCleanup(shutil.rmtree, self.traces, True)
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        self.display = Xvfb()
        self.addCleanup(self.display.stop)

    def traced_kestrion(self, name):
        """A program that runs kestrion traced, every process and thread it starts into files of its own."""
        path = os.path.join(self.traces, f"{name}.sh")
        with open(path, "w", encoding="utf-8") as script:
            script.write(f'#!/bin/sh\nexec strace -f -ff -qq -e trace={TRACED_CALLS} -e signal=none '
                         f'-o "{self.traces}/{name}" "{KESTRION_BIN}" "$@"\n')
        os.chmod(path, stat.S_IRWXU)
        return path

    def destinations(self):
        """(port, address, traced line) of every internet address that a traced process connected or sent to."""
        found = []
        for name in os.listdir(self.traces):
            if name.endswith(".sh"):
                continue
            with open(os.path.join(self.traces, name), encoding="utf-8", errors="replace") as file:
                found += [(int(match.group(1)), match.group(2) or match.group(3), line.strip()) for line in file
                          for match in DESTINATIONS.finditer(line)]
        return found

    def test_the_desktop_and_commands_stay_on_loopback(self):
        self.assertEqual(socket.if_nameindex(), [(1, "lo")], "loopback is the namespace's only network")
        with TempHome() as home:
            identity = home.write_identity()
            created = self.server.client(identity).create_server(name="Studio", display_name="Owner")
            manifest_port = int(re.search(r":(\d+)/", home.environment()["KESTRION_RELEASE_MANIFEST_URL"]).group(1))

            # No sound server: a path socket is reached from any network namespace, and a PulseAudio
            # server another test runs (or one the listing would start) would list devices, and the
            # Settings page would have no word on them to wait for.
            sound_folder = tempfile.mkdtemp(prefix="kestrion-loopback-sound-")
            self.addCleanup(shutil.rmtree, sound_folder, True)
            no_sound_server = {"PULSE_SERVER": f"unix:{sound_folder}/none", "PULSE_RUNTIME_PATH": sound_folder}
            desktop = Desktop(self.display, self.server, home=home, identity=identity,
                              executable=self.traced_kestrion("desktop"), env=no_sound_server)
            self.addCleanup(desktop.stop)
            wait_until(lambda: desktop.connection_indicator() == CONNECTED, "both event streams up")
            wait_until(lambda: any(port == manifest_port for port, _, _ in self.destinations()),
                       "the start-up update check, at the tests' own port")
            desktop.key("ctrl+comma")
            wait_until(lambda: settings_warned(desktop.screenshot()), "the listed devices on the Settings page",
                       LISTING_SECONDS)
            desktop.request_close()
            self.assertEqual(desktop.wait_exit(), 0, desktop.output())
            desktop.stop()

            command = self.traced_kestrion("commands")
            for args in (["status"], ["servers"], ["identity"], ["channels", created["id"]]):
                result = subprocess.run([command, "--server", self.server.base_url, *args], env=home.environment(),
                                        capture_output=True, text=True, timeout=COMMAND_SECONDS)
                self.assertEqual(result.returncode, 0, result)
        self.assertEqual([line for port, address, line in self.destinations() if not stays_here(port, address)], [])


class LoopbackOnly(unittest.TestCase):
    def test_the_desktop_and_commands_stay_on_loopback(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed (scripts/setup installs it)")
        refusals = []
        for namespace in NAMESPACES:
            probe = subprocess.run([*namespace, "true"], capture_output=True, text=True)
            if probe.returncode == 0:
                break
            refusals.append(f"{' '.join(namespace)}: {probe.stderr.strip()}")
        else:
            self.skipTest("no network namespace of our own: " + "; ".join(refusals))
        inside = subprocess.run([*namespace, PYTHON, os.path.abspath(__file__), INSIDE], capture_output=True,
                                text=True, timeout=RUN_SECONDS)
        self.assertEqual(inside.returncode, 0, inside.stdout + inside.stderr)


if __name__ == "__main__":
    if INSIDE in sys.argv:
        sys.argv.remove(INSIDE)
        unittest.main(defaultTest="LoopbackOnlyInside")
    else:
        unittest.main(defaultTest="LoopbackOnly")
