#!/usr/bin/python3
"""Commands against a server that accepts and then never answers: each ends within its time limit
with an error naming the host and what timed out, instead of hanging for good."""

import unittest

from hang_fixture import StallTestCase, answer

CHANNEL_ID = "0c3f5e7a-1b2d-4c6e-8f90-a1b2c3d4e5f6"


MESSAGES = f"/api/v1/channels/{CHANNEL_ID}/messages"


class StalledCommands(StallTestCase):
    def test_a_plain_command_and_a_watch_poll_end_at_the_idle_limit(self):
        cases = [
            ("servers", ["servers"], [], "/api/v1/servers", "/api/v1/servers"),
            # The probe is answered; the first long poll is held.
            ("watch", ["watch", CHANNEL_ID], [answer("GET", MESSAGES, times=1)], MESSAGES,
             f"{MESSAGES}?limit=100&wait=25"),
        ]
        for name, args, answered, path, target in cases:
            with self.subTest(name):
                self.server.set_faults(answered + [self.held("GET", path)])
                run = self.kestrion(*args)
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertEqual(run.stderr, f"Error: {self.timed_out(target)}\n")

    def test_a_long_poll_within_the_limit_is_not_cut_off(self):
        # The first poll's reply takes longer than the 1 s connect limit but less than the 5 s idle
        # limit; the refusal that follows is what ends the watch.
        self.server.set_faults([
            answer("GET", MESSAGES, times=1),
            answer("GET", MESSAGES, delay_ms=1500, times=1),
            answer("GET", MESSAGES, status=500, body="poll refused"),
        ])
        run = self.kestrion("watch", CHANNEL_ID, env={"KESTRION_IDLE_TIMEOUT_MS": "5000"})
        self.assertEqual(run.stderr, "Error: server returned 500 Internal Server Error: poll refused\n")

    def test_a_limit_that_is_not_whole_milliseconds_is_refused(self):
        for variable in ("KESTRION_CONNECT_TIMEOUT_MS", "KESTRION_IDLE_TIMEOUT_MS", "KESTRION_TOTAL_TIMEOUT_MS"):
            for value in ("", "0", "1.5", "-1", "ten", "86400001"):
                with self.subTest(variable=variable, value=value):
                    run = self.kestrion("servers", env={variable: value})
                    self.assertEqual((run.returncode, run.stdout), (1, ""))
                    self.assertEqual(run.stderr, f"Error: invalid {variable} \"{value}\": expected whole "
                                                 "milliseconds from 1 to 86400000\n")
        self.assertEqual(self.new_requests(), [])


if __name__ == "__main__":
    unittest.main()
