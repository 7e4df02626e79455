#!/usr/bin/python3
"""A running voice call interrupted (SIGINT or SIGTERM) while one of its membership requests waits on a
silent server: the request is cut short, the call leaves its channel and prints its normal result at
once, instead of when the request's idle limit (60 s) runs out. The same holds while the relay is
being reconnected."""

import json
import os
import signal
import sys
import unittest

from hang_fixture import WAIT_BOUND_SECONDS, StallTestCase, fault, wait_until

sys.path.insert(0, os.path.join(os.environ["KESTRION_SOURCE_DIR"], "tests", "integration", "voice"))
import test_voice_call as voice  # noqa: E402  (the members and their sound servers)

SIGNALS = (signal.SIGINT, signal.SIGTERM)


class InterruptedCall(StallTestCase):
    call_with = voice.VoiceCallTest.call_with

    def made(self, channel, mark):
        return [(entry["method"], entry["path"], entry["status"]) for entry in self.server.requests()[mark:]
                if channel in entry["path"]]

    def test_a_held_membership_request_does_not_hold_the_stop(self):
        for signal_number in SIGNALS:
            # (name, faults, the request the interrupt waits for, whether a failed attempt may be reported)
            cases = [
                ("renewal held", lambda voice_path: [self.held("POST", voice_path, log_hold=True)],
                 lambda voice_path: [("POST", voice_path, "held")], False),
                ("member list held", lambda voice_path: [self.held("GET", voice_path, log_hold=True)],
                 lambda voice_path: [("POST", voice_path, 200), ("GET", voice_path, "held")], False),
                # A member list without reply brings a reconnection on, whose relay opening is held.
                ("relay reopening held", lambda voice_path: [
                    fault("GET", voice_path, drop=True, times=1),
                    self.held("GET", f"{voice_path}/relay", log_hold=True)],
                 lambda voice_path: [("GET", voice_path, None), ("POST", voice_path, 200),
                                     ("GET", f"{voice_path}/relay", "held")], False),
                # Refused, the reconnection waits before its next attempt: the interrupt ends that wait.
                ("reconnection waiting to retry", lambda voice_path: [
                    fault("GET", voice_path, drop=True, times=1),
                    fault("GET", f"{voice_path}/relay", status=503, body="busy")],
                 lambda voice_path: [("GET", voice_path, None), ("POST", voice_path, 200),
                                     ("GET", f"{voice_path}/relay", 503)], True),
            ]
            for name, faults, awaited_requests, attempt_failed in cases:
                with self.subTest(name, signal=signal_number.name):
                    (member,) = self.call_with(1)
                    voice_path = f"/api/v1/channels/{member.channel}/voice"
                    member.start()
                    member.wait_for("[voice] end-to-end media key ready")
                    mark = len(self.server.requests())
                    self.server.set_faults(faults(voice_path))
                    awaited = awaited_requests(voice_path)
                    if not wait_until(lambda: awaited[-1] in self.made(member.channel, mark)):
                        self.fail(f"no {awaited[-1]}; progress: {member.rest_of_progress()!r}")
                    member.worker.send_signal(signal_number)
                    # Well under the 60 s idle limit: only the interrupt can have ended the call this soon.
                    status = member.worker.wait(WAIT_BOUND_SECONDS)
                    lines = member.rest_of_progress()
                    self.assertEqual(status, 0, lines)
                    self.assertEqual(json.loads(member.worker.remaining_stdout()),
                                     {"channel_id": member.channel, "left": True})
                    self.assertEqual(lines[-1], "[voice] call stopped and membership left", lines)
                    self.assertFalse([line for line in lines if line.startswith("Error")
                                      or ("could not" in line and not attempt_failed)], lines)
                    self.assertFalse([note for note in member.notes.lines() if "skipped signal" in note
                                      or "leaving the channel failed" in note], member.notes.lines())
                    expected = awaited + [("DELETE", voice_path, 204)]
                    self.assertEqual(self.made(member.channel, mark)[-len(expected):], expected)
                    self.server.set_faults([])
                    self.assertEqual(member.client.call("GET", voice_path), [], "nothing left joined")


if __name__ == "__main__":
    unittest.main()
