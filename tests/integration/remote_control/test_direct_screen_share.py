"""p2p-share-desktop and p2p-watch-screen as two processes on loopback, with stand-in ffmpeg and ffplay
programs on PATH: the player must receive exactly the capture's bytes, in order."""

import json
import os
import signal
import stat
import tempfile
import time
import unittest

from remote_fixture import AcceptedRequest, Subprocess, TestServer, free_udp_port, wait_until_bound
from kestrion_testing import run_kestrion

RUN_SECONDS = 30
STREAM = bytes((i * 7 + i // 251) % 256 for i in range(40_000))

FFMPEG = """#!/bin/sh
# Encoder probes end with "-f null -": only libx264 works here. Anything else is the capture.
case "$*" in
  *"-f null -"*) case "$*" in *libx264*) exit 0;; *) exit 1;; esac;;
esac
exec cat "{stream}"
"""
FFPLAY = """#!/bin/sh
exec cat > "{record}"
"""


class DirectScreenShare(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        self.request = AcceptedRequest(self.server)
        self.addCleanup(self.request.remove)
        self.tools = tempfile.TemporaryDirectory(prefix="kestrion-media-")
        self.addCleanup(self.tools.cleanup)
        self.stream_path = os.path.join(self.tools.name, "stream.ts")
        self.record_path = os.path.join(self.tools.name, "played.ts")
        with open(self.stream_path, "wb") as stream:
            stream.write(STREAM)
        for name, text in (("ffmpeg", FFMPEG.format(stream=self.stream_path)),
                           ("ffplay", FFPLAY.format(record=self.record_path))):
            path = os.path.join(self.tools.name, name)
            with open(path, "w", encoding="ascii") as script:
                script.write(text)
            os.chmod(path, stat.S_IRWXU)
        # The stand-in capture reads no display; the name only has to be there.
        self.env = {"PATH": self.tools.name + os.pathsep + os.environ.get("PATH", ""), "DISPLAY": ":0"}
        self.port = free_udp_port()

    def played(self):
        try:
            with open(self.record_path, "rb") as record:
                return record.read()
        except FileNotFoundError:
            return b""

    def test_player_gets_the_capture_bytes_in_order(self):
        # The viewer is the request's requester (the controller), the sharing side its recipient (the host).
        viewer = Subprocess.kestrion(["p2p-watch-screen", self.request.request_id, self.request.host_identity.key_text,
                                      "--bind", f"127.0.0.1:{self.port}", "--timeout-seconds", "20"],
                                     self.request.controller_home, self.server.base_url, env=self.env)
        self.addCleanup(viewer.stop)
        self.assertTrue(wait_until_bound(self.port))
        shared = run_kestrion(["p2p-share-desktop", f"127.0.0.1:{self.port}", self.request.request_id,
                               self.request.controller_identity.key_text], self.request.host_home,
                              self.server.base_url, env=self.env, timeout=RUN_SECONDS)
        self.assertEqual(shared.returncode, 0, shared.stderr)
        result = shared.json()
        self.assertEqual((result["bytes"], result["shared"], result["peer_address"]),
                         (len(STREAM), True, f"127.0.0.1:{self.port}"))
        deadline = time.monotonic() + 10
        while len(self.played()) < len(STREAM) and time.monotonic() < deadline:
            time.sleep(0.05)
        viewer.send_signal(signal.SIGINT)
        self.assertEqual(viewer.wait(RUN_SECONDS), 0, viewer.remaining_stderr())
        watched = json.loads(viewer.remaining_stdout())
        self.assertEqual(self.played(), STREAM)
        self.assertEqual((watched["bytes"], watched["viewed"]), (len(STREAM), True))
        self.assertEqual(watched["local_address"], f"127.0.0.1:{self.port}")

    def test_roles_are_checked_before_anything_starts(self):
        # The controller is not the request's recipient, so it may not share towards the host.
        shared = run_kestrion(["p2p-share-desktop", f"127.0.0.1:{self.port}", self.request.request_id,
                               self.request.host_identity.key_text], self.request.controller_home,
                              self.server.base_url, env=self.env, timeout=RUN_SECONDS)
        self.assertEqual(shared.returncode, 1)
        self.assertIn("P2P screen sharing requires an active accepted control request for this viewer", shared.stderr)
        watched = run_kestrion(["p2p-watch-screen", self.request.request_id, self.request.controller_identity.key_text],
                               self.request.host_home, self.server.base_url, env=self.env, timeout=RUN_SECONDS)
        self.assertEqual(watched.returncode, 1)
        self.assertIn("P2P screen viewing requires an active accepted control request for this host", watched.stderr)

    def test_silent_viewer_times_out_the_share(self):
        shared = run_kestrion(["p2p-share-desktop", "--handshake-timeout-seconds", "1", f"127.0.0.1:{self.port}",
                               self.request.request_id, self.request.controller_identity.key_text],
                              self.request.host_home, self.server.base_url, env=self.env, timeout=RUN_SECONDS)
        self.assertEqual(shared.returncode, 1)
        # Nothing listens on the port: the refusal may come back as a receive error first.
        self.assertTrue("timed out waiting for the P2P screen viewer" in shared.stderr
                        or "Connection refused" in shared.stderr, shared.stderr)


if __name__ == "__main__":
    unittest.main()
