"""p2p-share-desktop and p2p-watch-screen as two processes on loopback, with stand-in ffmpeg and ffplay
programs on PATH: the player must receive exactly the capture's bytes, in order."""

import json
import os
import signal
import socket
import stat
import tempfile
import threading
import time
import unittest

from remote_fixture import SessionTestCase, Subprocess, wait_until_bound
from kestrion_testing import run_kestrion

RUN_SECONDS = 30
# Only ends a hung test: the player normally has the whole stream well within a second.
PLAYED_SECONDS = 60
# Said once each, when the handshake is done and the media flows.
SENDING_LINE = "Direct game stream sending"
RECEIVING_LINE = "Direct game stream receiving"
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


class LossyRelay:
    """Carries datagrams between the sharing side (whoever sends to its port) and the viewer, dropping
    the first answers on their way back."""

    def __init__(self, viewer_port, answers_to_drop):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.settimeout(0.1)
        self.port = self.socket.getsockname()[1]
        self.viewer = ("127.0.0.1", viewer_port)
        self.to_drop = answers_to_drop
        self.offers = 0
        self.sharer = None
        self.running = True
        self.thread = threading.Thread(target=self._carry, daemon=True)
        self.thread.start()

    def _carry(self):
        while self.running:
            try:
                datagram, sender = self.socket.recvfrom(2048)
            except (socket.timeout, OSError):
                continue
            if sender == self.viewer:
                if self.to_drop > 0:
                    self.to_drop -= 1
                elif self.sharer:
                    self.socket.sendto(datagram, self.sharer)
                continue
            self.sharer = sender
            if datagram.startswith(b"{"):
                self.offers += 1
            self.socket.sendto(datagram, self.viewer)

    def close(self):
        self.running = False
        self.thread.join(5)
        self.socket.close()


class DirectScreenShare(SessionTestCase):
    def setUp(self):
        super().setUp()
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

    def played(self):
        try:
            with open(self.record_path, "rb") as record:
                return record.read()
        except FileNotFoundError:
            return b""

    def start_viewer(self, timeout_seconds=60):
        # The viewer is the request's requester (the controller), the sharing side its recipient (the host).
        viewer = Subprocess.kestrion(["p2p-watch-screen", "--bind", f"127.0.0.1:{self.port}", "--timeout-seconds",
                                      str(timeout_seconds), "--", self.request.request_id,
                                      self.request.host_identity.key_text],
                                     self.request.controller_home, self.server.base_url, env=self.env)
        self.addCleanup(viewer.stop)
        self.assertTrue(wait_until_bound(self.port))
        return viewer

    def share_towards(self, port):
        return run_kestrion(["p2p-share-desktop", "--", f"127.0.0.1:{port}", self.request.request_id,
                             self.request.controller_identity.key_text], self.request.host_home,
                            self.server.base_url, env=self.env, timeout=RUN_SECONDS)

    def wait_for_whole_stream(self):
        deadline = time.monotonic() + PLAYED_SECONDS
        while len(self.played()) < len(STREAM) and time.monotonic() < deadline:
            time.sleep(0.05)

    def stop_viewer(self, viewer):
        viewer.send_signal(signal.SIGINT)
        self.assertEqual(viewer.wait(RUN_SECONDS), 0, viewer.remaining_stderr())
        return json.loads(viewer.remaining_stdout())

    def test_player_gets_the_capture_bytes_in_order(self):
        viewer = self.start_viewer()
        shared = self.share_towards(self.port)
        self.assertEqual(shared.returncode, 0, shared.stderr)
        self.assertEqual(shared.stderr.splitlines().count(SENDING_LINE), 1, shared.stderr)
        result = shared.json()
        self.assertEqual((result["bytes"], result["shared"], result["peer_address"]),
                         (len(STREAM), True, f"127.0.0.1:{self.port}"))
        self.wait_for_whole_stream()
        viewer.send_signal(signal.SIGINT)
        self.assertEqual(viewer.wait(RUN_SECONDS), 0, viewer.remaining_stderr())
        viewer_lines = viewer.remaining_stderr().splitlines()
        self.assertEqual(viewer_lines.count(RECEIVING_LINE), 1, viewer_lines)
        watched = json.loads(viewer.remaining_stdout())
        self.assertEqual(self.played(), STREAM)
        self.assertEqual((watched["bytes"], watched["viewed"]), (len(STREAM), True))
        self.assertEqual(watched["local_address"], f"127.0.0.1:{self.port}")

    def test_stray_datagrams_before_the_offer_are_ignored(self):
        viewer = self.start_viewer()
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stray:
            for datagram in (b"\x00\x01\x02\x03\x04", b'{"not":"an offer"}', b"x" * 1300):
                stray.sendto(datagram, ("127.0.0.1", self.port))
        shared = self.share_towards(self.port)
        self.assertEqual(shared.returncode, 0, shared.stderr)
        self.wait_for_whole_stream()
        self.assertEqual(self.played(), STREAM)
        self.assertEqual(self.stop_viewer(viewer)["bytes"], len(STREAM))

    def test_the_time_out_names_the_last_refusal(self):
        viewer = self.start_viewer(timeout_seconds=3)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stray:
            # Until the viewer gives up, so a slow start cannot make it miss every one.
            deadline = time.monotonic() + RUN_SECONDS
            while viewer.poll() is None and time.monotonic() < deadline:
                stray.sendto(b"stray", ("127.0.0.1", self.port))
                time.sleep(0.1)
        self.assertEqual(viewer.wait(RUN_SECONDS), 1)
        self.assertEqual(viewer.remaining_stderr(), "Error: timed out waiting for the P2P screen host\n\n"
                                                    "Caused by:\n    invalid P2P screen handshake offer\n")
        self.assertEqual(viewer.remaining_stdout(), "")

    def test_a_resent_offer_gets_the_same_answer_again(self):
        viewer = self.start_viewer()
        relay = LossyRelay(self.port, answers_to_drop=3)
        self.addCleanup(relay.close)
        shared = self.share_towards(relay.port)
        self.assertEqual(shared.returncode, 0, shared.stderr)
        # All three first answers were lost: the handshake went through on an answer to a resent offer.
        self.assertGreaterEqual(relay.offers, 2)
        self.wait_for_whole_stream()
        self.assertEqual(self.played(), STREAM)
        self.assertEqual(self.stop_viewer(viewer)["bytes"], len(STREAM))

    def test_a_bad_peer_key_is_refused_before_any_request(self):
        for args, home in ((["p2p-share-desktop", "--", f"127.0.0.1:{self.port}", self.request.request_id,
                             "not-a-key"], self.request.host_home),
                           (["p2p-watch-screen", "--", self.request.request_id, "not-a-key"],
                            self.request.controller_home)):
            with self.subTest(command=args[0]):
                before = len(self.server.requests())
                result = run_kestrion(args, home, self.server.base_url, env=self.env, timeout=RUN_SECONDS)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith("Error: "), result.stderr)
                self.assertNotIn("requires an active accepted control request", result.stderr)
                self.assertEqual(self.server.requests()[before:], [])

    def test_roles_are_checked_before_anything_starts(self):
        # The controller is not the request's recipient, so it may not share towards the host.
        shared = run_kestrion(["p2p-share-desktop", "--", f"127.0.0.1:{self.port}", self.request.request_id,
                               self.request.host_identity.key_text], self.request.controller_home,
                              self.server.base_url, env=self.env, timeout=RUN_SECONDS)
        self.assertEqual(shared.returncode, 1)
        self.assertIn("P2P screen sharing requires an active accepted control request for this viewer", shared.stderr)
        watched = run_kestrion(["p2p-watch-screen", "--", self.request.request_id,
                                self.request.controller_identity.key_text],
                               self.request.host_home, self.server.base_url, env=self.env, timeout=RUN_SECONDS)
        self.assertEqual(watched.returncode, 1)
        self.assertIn("P2P screen viewing requires an active accepted control request for this host", watched.stderr)

    def test_silent_viewer_times_out_the_share(self):
        shared = run_kestrion(["p2p-share-desktop", "--handshake-timeout-seconds", "1", "--", f"127.0.0.1:{self.port}",
                               self.request.request_id, self.request.controller_identity.key_text],
                              self.request.host_home, self.server.base_url, env=self.env, timeout=RUN_SECONDS)
        self.assertEqual(shared.returncode, 1)
        # Nothing listens on the port: the refusal may come back as a receive error first.
        self.assertTrue("timed out waiting for the P2P screen viewer" in shared.stderr
                        or "Connection refused" in shared.stderr, shared.stderr)


if __name__ == "__main__":
    unittest.main()
