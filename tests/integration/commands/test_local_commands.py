#!/usr/bin/python3
"""status, identity and p2p-token, and how a run copes with missing or closed standard streams."""

import base64
import os
import re
import subprocess
import unittest

from commands_fixture import (
    CHANNEL_ID, MESSAGE, CommandTestCase, KESTRION_BIN, fault, header, kestrion_command, pretty)

KEY_TEXT = re.compile(r"^[A-Za-z0-9_-]{43}$")


def strict_base64url(text):
    """The bytes of unpadded base64url text that has exactly one spelling, else None."""
    try:
        data = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
    except ValueError:
        return None
    return data if base64.urlsafe_b64encode(data).rstrip(b"=").decode() == text else None


class Identity(CommandTestCase):
    def test_prints_the_key_of_the_identity_file_it_created(self):
        self.assertFalse(os.path.exists(self.home.identity_path))
        first = self.kestrion("identity")
        self.assertEqual((first.returncode, first.stderr), (0, ""))
        expected = self.home.read_identity().key_text  # derived by PyNaCl from the stored seed
        self.assertRegex(expected, KEY_TEXT)
        self.assertEqual(first.stdout, pretty({"public_key": expected}))
        self.assertEqual(self.kestrion("identity").stdout, first.stdout)
        self.assertEqual(self.new_requests(), [])


class SessionToken(CommandTestCase):
    def test_each_run_prints_a_new_32_byte_token(self):
        tokens = []
        for _ in range(3):
            run = self.kestrion("p2p-token")
            self.assertEqual((run.returncode, run.stderr), (0, ""))
            self.assertEqual(list(run.json()), ["session_token"])
            tokens.append(run.json()["session_token"])
            self.assertEqual(run.stdout, pretty({"session_token": tokens[-1]}))
            self.assertRegex(tokens[-1], KEY_TEXT)
            self.assertEqual(len(strict_base64url(tokens[-1])), 32)
        self.assertEqual(len(set(tokens)), 3)
        self.assertTrue(os.path.exists(self.home.identity_path))


class Status(CommandTestCase):
    def test_prints_the_metadata_with_sorted_keys_and_sends_no_signature(self):
        run = self.kestrion("status")
        self.assertEqual((run.returncode, run.stderr), (0, ""), run)
        info = run.json()
        self.assertEqual(run.stdout, pretty(info))
        self.assertEqual(list(info), ["capabilities", "minimum_protocol_version", "protocol_version",
                                      "server_version"])
        (sent,) = self.new_requests()
        self.assertEqual((sent["method"], sent["path"], sent["signature"]), ("GET", "/api/v1/info", "unsigned"))
        self.assertIsNone(header(sent, "x-kestrion-key"))
        self.assertTrue(os.path.exists(self.home.identity_path))

    def test_refuses_a_server_whose_range_leaves_us_out(self):
        def info(minimum, maximum):
            return {"server_version": "v", "protocol_version": maximum, "minimum_protocol_version": minimum,
                    "capabilities": []}
        cases = [
            (info(2, 3), "Error: incompatible protocol: client uses 1, server supports 2 through 3\n"),
            (info(0, 0), "Error: incompatible protocol: client uses 1, server supports 0 through 0\n"),
            (info(3, 2), "Error: server advertised an invalid protocol range\n"),
        ]
        for reply, report in cases:
            with self.subTest(reply=reply):
                self.server.set_faults([fault("GET", "/api/v1/info", reply)])
                self.assert_failed(self.kestrion("status"), report)
        self.server.set_faults([fault("GET", "/api/v1/info", {"server_version": "v"})])
        run = self.kestrion("status")
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertTrue(run.stderr.startswith(
            "Error: invalid server metadata\n\nCaused by:\n    missing field `protocol_version`"), run.stderr)


class StandardStreams(CommandTestCase):
    def run_with(self, args, stdout, close_fds_in_child=()):
        def close_in_child():
            for fd in close_fds_in_child:
                os.close(fd)
        return subprocess.run(kestrion_command(args, self.server.base_url), env=self.home.environment(),
                              stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE, timeout=60,
                              preexec_fn=close_in_child)

    def closed_pipe(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        self.addCleanup(os.close, write_end)
        return write_end

    def test_a_closed_output_pipe_is_an_error_report_not_a_signal(self):
        path = f"/api/v1/channels/{CHANNEL_ID}/messages"
        self.server.set_faults([fault("GET", "/api/v1/servers", []), fault("GET", path, [MESSAGE])])
        for args in (["servers"], ["identity"], ["watch", "--after", MESSAGE["id"], CHANNEL_ID]):
            with self.subTest(args=args):
                result = self.run_with(args, self.closed_pipe())
                self.assertEqual(result.returncode, 1, result)
                self.assertEqual(result.stderr.decode(),
                                 "Error: cannot write to standard output\n\nCaused by:\n    Broken pipe\n")

    def test_missing_descriptors_are_filled_so_output_never_reaches_a_socket(self):
        self.server.set_faults([fault("GET", "/api/v1/servers", [])])
        self.kestrion("identity")  # the identity file exists, so the only descriptors opened are sockets
        self.new_requests()
        result = subprocess.run([KESTRION_BIN, "--server", self.server.base_url, "servers"],
                                env=self.home.environment(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=60, preexec_fn=lambda: [os.close(0), os.close(1)])
        self.assertEqual(result.returncode, 0)
        (sent,) = self.new_requests()
        self.assertEqual((sent["path"], sent["status"]), ("/api/v1/servers", 200))

    def test_missing_output_leaves_errors_on_standard_error(self):
        self.server.set_faults([fault("GET", "/api/v1/servers", [])])
        result = self.run_with(["servers"], subprocess.DEVNULL, close_fds_in_child=(1,))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.server.set_faults([fault("GET", "/api/v1/servers", status=403, body="no")])
        result = self.run_with(["servers"], subprocess.DEVNULL, close_fds_in_child=(1,))
        self.assertEqual((result.returncode, result.stderr), (1, b"Error: server returned 403 Forbidden: no\n"))


if __name__ == "__main__":
    unittest.main()
