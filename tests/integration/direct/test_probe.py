"""p2p-listen and p2p-check of the real binary as two processes on loopback, and against independent
Python peers whose packets are tagged by b3sum."""

import json
import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from direct_peers import PROBE, REPLY, free_udp_port, keyed_blake3, new_token, probe_packet  # noqa: E402
from kestrion_testing import Subprocess, TempHome, encode_base64url, run_kestrion  # noqa: E402

RUN_SECONDS = 20


# A token text may begin with "-", which the parser would take for an option: pass it after "=".
def listen_command(port, token_text, timeout_seconds):
    return ["p2p-listen", "--bind", f"127.0.0.1:{port}", f"--session-token={token_text}",
            "--timeout-seconds", str(timeout_seconds)]


def check_command(port, token_text, timeout_seconds):
    return ["p2p-check", f"127.0.0.1:{port}", f"--session-token={token_text}", "--timeout-seconds",
            str(timeout_seconds)]


class Probe(unittest.TestCase):
    def setUp(self):
        self.listener_home, self.checker_home = TempHome(), TempHome()
        self.addCleanup(self.listener_home.remove)
        self.addCleanup(self.checker_home.remove)

    def start_listener(self, port, token_text, timeout_seconds=10):
        listener = Subprocess.kestrion(listen_command(port, token_text, timeout_seconds), self.listener_home)
        self.addCleanup(listener.stop)
        return listener

    def finish(self, process):
        status = process.wait(RUN_SECONDS)
        return status, process.remaining_stdout(), process.remaining_stderr()

    def wait_until_bound(self, port):
        """Waits until some socket holds the UDP port (read from the kernel's table, without binding)."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with open("/proc/net/udp", encoding="ascii") as table:
                if any(line.split()[1].endswith(f":{port:04X}") for line in table.readlines()[1:]):
                    return
            time.sleep(0.02)
        self.fail("the listener did not bind")

    def test_same_token_is_reachable_both_ways(self):
        _, token_text = new_token()
        port = free_udp_port()
        listener = self.start_listener(port, token_text)
        self.wait_until_bound(port)
        checked = run_kestrion(check_command(port, token_text, 5), self.checker_home, timeout=RUN_SECONDS)
        status, stdout, stderr = self.finish(listener)
        self.assertEqual(checked.returncode, 0, checked)
        self.assertEqual(status, 0, stderr)
        check_result, listen_result = checked.json(), json.loads(stdout)
        checker_port = check_result["local_address"].rsplit(":", 1)[1]
        self.assertEqual(check_result, {"local_address": f"0.0.0.0:{checker_port}",
                                        "peer_address": f"127.0.0.1:{port}", "reachable": True})
        self.assertEqual(listen_result, {"local_address": f"127.0.0.1:{port}",
                                         "peer_address": f"127.0.0.1:{checker_port}", "reachable": True})
        self.assertEqual(checked.stdout, json.dumps(check_result, indent=2, sort_keys=True) + "\n")

    def test_token_from_the_environment(self):
        _, token_text = new_token()
        port = free_udp_port()
        listener = Subprocess.kestrion(["p2p-listen", "--bind", f"127.0.0.1:{port}", "--timeout-seconds", "10"],
                                       self.listener_home, env={"KESTRION_P2P_TOKEN": token_text})
        self.addCleanup(listener.stop)
        self.wait_until_bound(port)
        checked = run_kestrion(["p2p-check", f"127.0.0.1:{port}"], self.checker_home,
                               env={"KESTRION_P2P_TOKEN": token_text}, timeout=RUN_SECONDS)
        self.assertEqual(checked.returncode, 0, checked)
        self.assertEqual(self.finish(listener)[0], 0)

    def test_token_beginning_with_a_dash(self):
        token_text = encode_base64url(b"\xf8" + os.urandom(31))
        self.assertTrue(token_text.startswith("-"))
        port = free_udp_port()
        listener = self.start_listener(port, token_text)
        self.wait_until_bound(port)
        checked = run_kestrion(check_command(port, token_text, 5), self.checker_home, timeout=RUN_SECONDS)
        self.assertEqual(checked.returncode, 0, checked)
        self.assertEqual(self.finish(listener)[0], 0)

    def test_wrong_token_times_out_on_both_sides(self):
        _, listener_token = new_token()
        _, checker_token = new_token()
        port = free_udp_port()
        listener = self.start_listener(port, listener_token, timeout_seconds=2)
        self.wait_until_bound(port)
        checked = run_kestrion(check_command(port, checker_token, 1), self.checker_home, timeout=RUN_SECONDS)
        status, stdout, stderr = self.finish(listener)
        self.assertEqual((checked.returncode, checked.stdout, checked.stderr),
                         (1, "", "Error: direct P2P probe timed out\n"))
        self.assertEqual((status, stdout, stderr),
                         (1, "", "Error: direct P2P probe timed out\n\nCaused by:\n    deadline has elapsed\n"))

    def test_listener_that_starts_late_is_still_reached(self):
        _, token_text = new_token()
        port = free_udp_port()
        checker = Subprocess.kestrion(check_command(port, token_text, 8), self.checker_home)
        self.addCleanup(checker.stop)
        time.sleep(1)
        listener = self.start_listener(port, token_text)
        status, _, stderr = self.finish(checker)
        self.assertEqual(status, 0, stderr)
        status, _, stderr = self.finish(listener)
        self.assertEqual(status, 0, stderr)

    def test_foreign_datagrams_before_the_probe_are_ignored(self):
        token, token_text = new_token()
        other_token, _ = new_token()
        port = free_udp_port()
        listener = self.start_listener(port, token_text)
        self.wait_until_bound(port)
        nonce = os.urandom(16)
        decoys = [b"hello", bytes(300), probe_packet(PROBE, nonce, token)[:52],
                  probe_packet(PROBE, nonce, token) + b"\0", probe_packet(REPLY, nonce, token),
                  probe_packet(PROBE, nonce, other_token)]
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
            for decoy in decoys:
                stranger.sendto(decoy, ("127.0.0.1", port))
            time.sleep(0.2)
            checked = run_kestrion(check_command(port, token_text, 5), self.checker_home, timeout=RUN_SECONDS)
        self.assertEqual(checked.returncode, 0, checked)
        self.assertEqual(self.finish(listener)[0], 0)

    def test_independent_checker_gets_a_reply_tagged_with_the_token(self):
        token, token_text = new_token()
        port = free_udp_port()
        listener = self.start_listener(port, token_text)
        self.wait_until_bound(port)
        nonce = os.urandom(16)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as checker:
            checker.settimeout(5)
            checker.sendto(probe_packet(PROBE, nonce, token), ("127.0.0.1", port))
            reply, source = checker.recvfrom(2048)
            checker.settimeout(0.3)
            with self.assertRaises(socket.timeout, msg="the listener answers once"):
                checker.recvfrom(2048)
        self.assertEqual(source, ("127.0.0.1", port))
        self.assertEqual(reply, probe_packet(REPLY, nonce, token))
        self.assertEqual(self.finish(listener)[0], 0)

    def test_checker_against_an_independent_listener(self):
        token, token_text = new_token()
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as listener, \
                socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stranger:
            listener.bind(("127.0.0.1", 0))
            listener.settimeout(5)
            port = listener.getsockname()[1]
            checker = Subprocess.kestrion(check_command(port, token_text, 10), self.checker_home)
            self.addCleanup(checker.stop)

            probes = []
            for answer in ("stranger", "stale nonce", "probe kind", "reply"):
                probe, source = listener.recvfrom(2048)
                probes.append(probe)
                self.assertEqual(len(probe), 53)
                self.assertEqual(probe[:5], b"KTP1\x01")
                self.assertEqual(probe[21:], keyed_blake3(token, probe[:21]))
                nonce = probe[5:21]
                if answer == "stranger":
                    stranger.sendto(probe_packet(REPLY, nonce, token), source)
                elif answer == "stale nonce":
                    listener.sendto(probe_packet(REPLY, bytes(16), token), source)
                elif answer == "probe kind":
                    listener.sendto(probe_packet(PROBE, nonce, token), source)
                else:
                    listener.sendto(probe_packet(REPLY, nonce, token), source)
            status, stdout, stderr = self.finish(checker)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(len(set(probes)), 1, "every attempt sends the same probe")
        self.assertIn(f'"peer_address": "127.0.0.1:{port}"', stdout)

    def test_bad_token_fails_before_any_socket(self):
        _, token_text = new_token()
        cases = [
            (token_text + "=", "Error: P2P session token is not valid base64url"),
            ("A" * 42, "Error: P2P session token must contain exactly 32 bytes"),
            (token_text + "AA", "Error: P2P session token is not valid base64url"),
            ("A" * 44, "Error: P2P session token must contain exactly 32 bytes"),
        ]
        # The port is held, so a bind attempt would fail with "Address already in use" instead.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as held:
            held.bind(("127.0.0.1", 0))
            port = held.getsockname()[1]
            for text, first_line in cases:
                for command in (listen_command(port, text, 1), check_command(port, text, 1)):
                    with self.subTest(command=command[0], token=text):
                        run = run_kestrion(command, self.checker_home, timeout=RUN_SECONDS)
                        self.assertEqual(run.returncode, 1, run)
                        self.assertEqual(run.stderr.splitlines()[0], first_line)
            held.settimeout(0.2)
            with self.assertRaises(socket.timeout, msg="no probe was sent"):
                held.recvfrom(2048)

    def test_checker_refuses_an_ipv6_peer_from_the_default_bind(self):
        _, token_text = new_token()
        run = run_kestrion(["p2p-check", "[::1]:7000", f"--session-token={token_text}"], self.checker_home,
                           timeout=RUN_SECONDS)
        self.assertEqual((run.returncode, run.stderr),
                         (1, "Error: bind and peer addresses must use the same IP family\n"))


if __name__ == "__main__":
    unittest.main()
