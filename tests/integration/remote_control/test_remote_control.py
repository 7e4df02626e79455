"""control-receive and control-stream / control-send as real processes on loopback, against the test
server's approval record, injecting into an Xvfb display read back by an independent X client; and
an independent Python controller for packets the client would never send."""

import json
import os
import signal
import socket
import subprocess
import unittest
import uuid

from remote_fixture import (BUTTON1_MASK, RUN_SECONDS, AcceptedRequest, DisplaySessionTestCase, SessionTestCase,
                            Stream, Subprocess, free_udp_port, host_args, wait_until_bound)
import remote_control_peer as peer
from kestrion_testing import run_kestrion

KEY_A, KEY_ESCAPE = 0, 42


class RemoteControl(DisplaySessionTestCase):
    def start_host(self, *extra, timeout=30):
        host = Subprocess.kestrion(host_args(self.request, self.port, *extra, timeout=timeout),
                                   self.request.host_home, self.server.base_url,
                                   env={"DISPLAY": self.xvfb.display})
        self.addCleanup(host.stop)
        self.assertTrue(wait_until_bound(self.port), "the host did not bind")
        return host

    def start_injecting_session(self, *extra):
        host = self.start_host("--keyboard", "--mouse", "--inject", "--keyboard-policy", "full", *extra)
        stream = Stream(self.request, self.server, self.port, self.xvfb.display)
        self.addCleanup(stream.kill)
        line = host.read_stderr_line(timeout=15)
        self.assertEqual(line, "Emergency stop: Ctrl+Alt+Shift+Pause (works while Kestrion is unfocused)")
        return host, stream

    def end_session_from(self, controller_port):
        """Ends a host session after everything the controller sent: the host reads its datagrams in order,
        so a datagram too long for a packet from the controller's address comes after every event (a
        signal would be acted on first, before events still queued)."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as controller:
            controller.bind(("127.0.0.1", controller_port))
            controller.sendto(b"\0" * 200, ("127.0.0.1", self.port))

    def result(self, host):
        status = host.wait(RUN_SECONDS)
        self.assertEqual(status, 0, host.remaining_stderr())
        return json.loads(host.remaining_stdout())

    def test_injected_input_reads_back_and_sigterm_releases_it(self):
        self.x.warp(100, 100)
        host, stream = self.start_injecting_session()
        stream.send("key:a:down")
        self.assertTrue(self.x.wait_for(lambda: self.x.key_down("a")))
        stream.send("move:10:5")
        self.assertTrue(self.x.wait_for(lambda: self.x.pointer()[:2] == (110, 105)), self.x.pointer())
        stream.send("  button:left:down  ")
        self.assertTrue(self.x.wait_for(lambda: self.x.pointer()[2] & BUTTON1_MASK))
        host.send_signal(signal.SIGTERM)
        result = self.result(host)
        self.assertEqual(result["accepted"], 3)
        self.assertTrue(result["emergency_stop"])
        self.assertEqual(result["release_actions"], 2)
        self.assertEqual(result["local_address"], f"127.0.0.1:{self.port}")
        self.assertFalse(self.x.key_down("a"))
        self.assertFalse(self.x.pointer()[2] & BUTTON1_MASK)

    def test_withdrawn_approval_ends_the_session_within_the_recheck(self):
        host, stream = self.start_injecting_session()
        stream.send("key:w:down")
        self.assertTrue(self.x.wait_for(lambda: self.x.key_down("w")))
        self.request.withdraw()
        result = self.result(host)
        self.assertFalse(result["emergency_stop"])
        self.assertEqual(result["release_actions"], 1)
        self.assertFalse(self.x.key_down("w"))
        # A re-check ended it, not the deadline: at most the one in flight at the withdrawal and the
        # next are logged after it (the server logs a request once its reply is made), where waiting
        # for the deadline would have taken a dozen.
        log = [(entry["method"], entry["path"]) for entry in self.server.requests()]
        request_path = f"/api/v1/remote-access/{self.request.request_id}"
        withdrawal = log.index(("DELETE", request_path))
        self.assertLessEqual(log[withdrawal + 1:].count(("GET", request_path)), 2, log)

    def test_hotkey_stops_the_session_also_while_super_is_held(self):
        for super_held in (False, True):
            with self.subTest(super_held=super_held):
                if super_held:
                    self.port = free_udp_port()
                host, stream = self.start_injecting_session()
                if super_held:
                    stream.send("key:super:down")
                    self.assertTrue(self.x.wait_for(lambda: self.x.key_down("super")))
                pressed = subprocess.run(["xdotool", "key", "ctrl+alt+shift+Pause"],
                                         env={**os.environ, "DISPLAY": self.xvfb.display}, timeout=10)
                self.assertEqual(pressed.returncode, 0)
                result = self.result(host)
                self.assertTrue(result["emergency_stop"])
                self.assertFalse(self.x.key_down("super"))
                stream.kill()

    def test_game_pad_reset_at_the_end_reports_the_missing_pad_bus(self):
        self.request = AcceptedRequest(self.server, gamepad=True)
        self.addCleanup(self.request.remove)
        host, _ = self.start_injecting_session("--gamepad")
        host.send_signal(signal.SIGTERM)
        self.assertEqual(host.wait(RUN_SECONDS), 1)
        self.assertEqual(host.remaining_stdout(), "")
        expected = ("Error: ViGEmBus connection failed (error 0xe0000001)" if not os.path.exists("/dev/uinput")
                    else None)
        if expected:
            self.assertEqual(host.remaining_stderr().strip(), expected)

    def test_stream_counts_non_blank_lines_and_host_without_injection_only_counts(self):
        host = self.start_host("--keyboard")
        controller_port = free_udp_port()
        stream = Stream(self.request, self.server, self.port, self.xvfb.display, bind=f"127.0.0.1:{controller_port}")
        self.addCleanup(stream.kill)
        for line in ("key:w:down", "", "   ", " key:w:up \r"):
            stream.send(line)
        status, out, err = stream.finish()
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(json.loads(out), {"peer_address": f"127.0.0.1:{self.port}", "sent": 2})
        self.end_session_from(controller_port)
        result = self.result(host)
        self.assertEqual((result["accepted"], result["release_actions"], result["emergency_stop"]), (2, 0, False))
        self.assertEqual(host.remaining_stderr(), "")

    def test_stream_releases_what_it_held_on_every_end(self):
        ends = {
            "end of input": lambda stream: stream.process.stdin.close(),
            "SIGINT": lambda stream: stream.process.send_signal(signal.SIGINT),
            "SIGTERM": lambda stream: stream.process.send_signal(signal.SIGTERM),
            "an invalid line": lambda stream: stream.send("key:nope:down"),
        }
        for end, make_it_end in ends.items():
            with self.subTest(end=end):
                self.port = free_udp_port()
                host, stream = self.start_injecting_session()
                stream.send("key:a:down")
                stream.send("button:left:down")
                stream.send("key:shift:down")
                stream.send("key:shift:up")
                self.assertTrue(self.x.wait_for(lambda: self.x.key_down("a") and self.x.pointer()[2] & BUTTON1_MASK))
                make_it_end(stream)
                # The host's session goes on: only the sender's releases can let go of the key and button.
                self.assertTrue(self.x.wait_for(
                    lambda: not self.x.key_down("a") and not self.x.pointer()[2] & BUTTON1_MASK), end)
                status, out, err = stream.finish()
                if end == "an invalid line":
                    self.assertEqual((status, out), (1, ""))
                    self.assertIn("unsupported key 'nope'", err)
                else:
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(json.loads(out)["sent"], 4)
                self.assertIsNone(host.poll())
                host.send_signal(signal.SIGTERM)
                self.assertEqual(self.result(host)["accepted"], 6)

    def test_send_stops_at_an_invalid_event_after_sending_the_ones_before(self):
        host = self.start_host("--keyboard")
        controller_port = free_udp_port()
        sent = run_kestrion(["control-send", "--bind", f"127.0.0.1:{controller_port}", "--", f"127.0.0.1:{self.port}",
                             self.request.request_id, self.request.host_identity.key_text, "key:a:down", "key:a:up",
                             "key:nope:down"],
                            self.request.controller_home, self.server.base_url, timeout=RUN_SECONDS)
        self.assertEqual(sent.returncode, 1)
        self.assertEqual(sent.stdout, "")
        self.assertTrue(sent.stderr.startswith("Error: "), sent.stderr)
        self.end_session_from(controller_port)
        self.assertEqual(self.result(host)["accepted"], 2)

    def test_send_to_a_silent_host_resends_the_offer_until_the_time_out(self):
        silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(silent.close)
        silent.bind(("127.0.0.1", self.port))
        sent = run_kestrion(["control-send", "--handshake-timeout-seconds", "3", "--", f"127.0.0.1:{self.port}",
                             self.request.request_id, self.request.host_identity.key_text, "key:a:down"],
                            self.request.controller_home, self.server.base_url, timeout=RUN_SECONDS)
        self.assertEqual(sent.returncode, 1)
        self.assertIn("timed out waiting for the authenticated control handshake", sent.stderr)
        silent.setblocking(False)
        offers = []
        while True:
            try:
                offers.append(silent.recv(2048))
            except BlockingIOError:
                break
        # Resent every half second; a loaded machine may fit fewer than six into the time-out.
        self.assertGreaterEqual(len(offers), 2)
        self.assertEqual(len(set(offers)), 1)

    def test_send_to_a_closed_port_fails_at_once(self):
        sent = run_kestrion(["control-send", "--", f"127.0.0.1:{self.port}", self.request.request_id,
                             self.request.host_identity.key_text, "key:a:down"],
                            self.request.controller_home, self.server.base_url, timeout=RUN_SECONDS)
        self.assertEqual(sent.returncode, 1)
        self.assertEqual(sent.stderr.strip(), "Error: Connection refused")


class IndependentController(SessionTestCase):
    """A Python controller: junk before the offer, a resent offer, a bad tag, a replay, a forbidden key."""

    def test_only_genuine_fresh_permitted_packets_count(self):
        host = Subprocess.kestrion(host_args(self.request, self.port, "--keyboard"), self.request.host_home,
                                   self.server.base_url)
        self.addCleanup(host.stop)
        self.assertTrue(wait_until_bound(self.port))
        link = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(link.close)
        link.settimeout(RUN_SECONDS)
        link.connect(("127.0.0.1", self.port))
        link.send(b"not an offer")
        identity = self.request.controller_identity
        offer = peer.offer({"seed": identity.seed.hex(), "request_id": self.request.request_id})
        link.send(offer["offer"].encode())
        answers = [link.recv(2048) for _ in range(3)]
        self.assertEqual(len(set(answers)), 1)
        key = peer.finish({"ephemeral_secret": offer["ephemeral_secret"], "offer": offer["offer"],
                           "responder": self.request.host_identity.public_key.hex(),
                           "answer": answers[0].decode()})["key"]

        def packet(sequence, code, down):
            return bytes.fromhex(peer.seal({"format": "control", "key": key, "request_id": self.request.request_id,
                                            "sender": identity.public_key.hex(), "sequence": sequence,
                                            "plaintext": bytes([0, code, int(down)]).hex()})["packet"])

        first = packet(0, KEY_A, True)
        tampered = bytearray(packet(1, KEY_A, False))
        tampered[-1] ^= 1
        link.send(first)
        link.send(bytes(tampered))
        link.send(first)
        link.send(packet(2, KEY_ESCAPE, True))   # the safe policy refuses Escape
        link.send(packet(3, KEY_A, False))
        link.send(offer["offer"].encode())        # a resend of the accepted offer gets the same answer
        # Datagrams are read in order: once this answer is back, every packet before it was handled.
        self.assertEqual(link.recv(2048), answers[0])
        host.send_signal(signal.SIGINT)
        self.assertEqual(host.wait(RUN_SECONDS), 0, host.remaining_stderr())
        result = json.loads(host.remaining_stdout())
        self.assertEqual(result["accepted"], 2)
        self.assertTrue(result["emergency_stop"])

    def test_offer_for_another_request_is_ignored_until_the_time_out(self):
        host = Subprocess.kestrion(host_args(self.request, self.port, "--keyboard", timeout=2),
                                   self.request.host_home, self.server.base_url)
        self.addCleanup(host.stop)
        self.assertTrue(wait_until_bound(self.port))
        offer = peer.offer({"seed": self.request.controller_identity.seed.hex(), "request_id": str(uuid.uuid4())})
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as link:
            link.sendto(offer["offer"].encode(), ("127.0.0.1", self.port))
        self.assertEqual(host.wait(RUN_SECONDS), 1)
        self.assertIn("timed out waiting for the authenticated control handshake", host.remaining_stderr())
        self.assertIn("remote-control handshake rejected: WrongRequest", host.remaining_stderr())


if __name__ == "__main__":
    unittest.main()
