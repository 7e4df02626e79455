"""control-receive against a server that stalls its approval re-check, and stop signals at the edges of
the session: input and stops are handled while the re-check waits, a stop does not wait for it, and
the stalled re-check that runs out of time ends the session as a failed one."""

import json
import os
import signal
import socket
import tempfile
import unittest

from remote_fixture import (RUN_SECONDS, DisplaySessionTestCase, SessionTestCase, Stream, Subprocess,
                            free_udp_port, host_args, wait_until_bound)
import remote_control_peer as peer

class StalledRecheck(DisplaySessionTestCase):
    def setUp(self):
        super().setUp()
        folder = tempfile.mkdtemp(prefix="kestrion-hold-")
        self.hold = os.path.join(folder, "hold")
        self.addCleanup(os.rmdir, folder)
        self.addCleanup(lambda: os.path.exists(self.hold) and os.remove(self.hold))

    def start_session(self, env=None):
        host = Subprocess.kestrion(
            host_args(self.request, self.port, "--keyboard", "--inject", "--keyboard-policy", "full"),
            self.request.host_home, self.server.base_url, env={"DISPLAY": self.xvfb.display, **(env or {})})
        self.addCleanup(host.stop)
        self.assertTrue(wait_until_bound(self.port), "the host did not bind")
        stream = Stream(self.request, self.server, self.port, self.xvfb.display)
        self.addCleanup(stream.kill)
        self.assertTrue(host.read_stderr_line(timeout=RUN_SECONDS).startswith("Emergency stop: "))
        return host, stream

    def hold_rechecks(self):
        """Holds every re-check from now on and waits until one is held."""
        open(self.hold, "w").close()
        self.server.set_faults([{"method": "GET", "path": f"/api/v1/remote-access/{self.request.request_id}",
                                 "hold_path": self.hold, "log_hold": True}])
        self.assertTrue(self.x.wait_for(lambda: any(entry["status"] == "held" for entry in self.server.requests()),
                                        RUN_SECONDS), "no re-check reached the server")

    def test_input_and_a_stop_are_handled_while_a_recheck_is_held(self):
        host, stream = self.start_session()
        self.hold_rechecks()
        stream.send("key:a:down")
        self.assertTrue(self.x.wait_for(lambda: self.x.key_down("a")))
        stream.send("key:a:up")
        self.assertTrue(self.x.wait_for(lambda: not self.x.key_down("a")))
        host.send_signal(signal.SIGTERM)
        # The held request would last a minute: the host ends long before, while it is still held.
        status = host.wait(RUN_SECONDS)
        self.assertTrue(os.path.exists(self.hold))
        self.assertEqual(status, 0, host.remaining_stderr())
        result = json.loads(host.remaining_stdout())
        self.assertEqual((result["accepted"], result["emergency_stop"], result["release_actions"]), (2, True, 0))

    def test_a_recheck_that_runs_out_of_time_ends_the_session_as_a_failed_one(self):
        host, stream = self.start_session({"KESTRION_IDLE_TIMEOUT_MS": "5000"})
        stream.send("key:w:down")
        self.assertTrue(self.x.wait_for(lambda: self.x.key_down("w")))
        self.hold_rechecks()
        status = host.wait(RUN_SECONDS)
        self.assertTrue(os.path.exists(self.hold))
        self.assertEqual(status, 0, host.remaining_stderr())
        result = json.loads(host.remaining_stdout())
        self.assertEqual((result["accepted"], result["emergency_stop"], result["release_actions"]), (1, False, 1))
        self.assertFalse(self.x.key_down("w"))


class StopAtTheHandshake(SessionTestCase):
    def test_a_stop_right_after_the_answer_ends_the_session_with_its_result(self):
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number.name):
                self.port = free_udp_port()
                host = Subprocess.kestrion(host_args(self.request, self.port, "--keyboard"), self.request.host_home,
                                           self.server.base_url)
                self.addCleanup(host.stop)
                self.assertTrue(wait_until_bound(self.port))
                offer = peer.offer({"seed": self.request.controller_identity.seed.hex(),
                                    "request_id": self.request.request_id})
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as link:
                    link.settimeout(RUN_SECONDS)
                    link.connect(("127.0.0.1", self.port))
                    link.send(offer["offer"].encode())
                    link.recv(2048)
                    host.send_signal(number)
                status = host.wait(RUN_SECONDS)
                self.assertEqual(status, 0, host.remaining_stderr())
                result = json.loads(host.remaining_stdout())
                self.assertEqual((result["accepted"], result["emergency_stop"]), (0, True))


if __name__ == "__main__":
    unittest.main()
