#!/usr/bin/python3
"""A worker interrupted (SIGINT or SIGTERM) while a start-up request waits on a silent server ends at
once, as an interrupt while it runs would: what was in flight is cancelled, what was joined is left,
its child is stopped, and it prints its normal result."""

import json
import signal
import unittest

from hang_fixture import (CHANNEL_ID, SCREEN_SESSION, WAIT_BOUND_SECONDS, MediaStandIns, StallTestCase, Subprocess,
                          answer, runs, wait_until)
from kestrion_testing import Identity, WorkerNotes

SIGNALS = (signal.SIGINT, signal.SIGTERM)
# A stop's last requests get 5 s of their own: the run ends well within this after the signal.
STOP_BOUND_SECONDS = 10


class InterruptedStartUp(StallTestCase):
    def setUp(self):
        super().setUp()
        self.stand_ins = MediaStandIns()
        self.identity = Identity()
        self.home.write_identity(self.identity)
        self.client = self.server.client(self.identity)

    def voice_channel(self):
        """A server of our own with a voice channel, so that the real join and leave take effect."""
        server_id = self.client.create_server()["id"]
        channel = self.client.call("POST", f"/api/v1/servers/{server_id}/channels",
                                   {"name": "Talk", "kind": "voice"})["id"]
        return server_id, channel

    def held_at(self, method, path):
        return self.held(method, path, log_hold=True)

    def interrupt_when_held(self, args, channel, faults, signal_number, ready=lambda: True):
        """Starts the worker, interrupts it once the held request has arrived (and `ready` holds), and
        gives its exit status, stdout and stderr with the requests it made about the channel. (Requests
        held by earlier tests go on once those end, on channels of their own.)"""
        def made():
            return [(entry["method"], entry["path"], entry["status"]) for entry in self.server.requests()[mark:]
                    if channel in entry["path"]]

        mark = len(self.server.requests())
        self.server.set_faults(faults)
        worker = Subprocess.kestrion(args, self.home, self.server.base_url, env=self.stand_ins.environment)
        self.addCleanup(worker.stop)
        self.assertTrue(wait_until(lambda: any(status == "held" for _, _, status in made()) and ready()),
                        worker.remaining_stderr())
        worker.send_signal(signal_number)
        # Well under the 60 s idle limit: only the interrupt can have ended the run this soon.
        status = worker.wait(WAIT_BOUND_SECONDS)
        return status, worker.remaining_stdout(), worker.remaining_stderr(), made()

    def stop_against_silent_server(self, args, channel, faults, final_request, signal_number, again):
        """Interrupts the worker once its start-up request is held, and again (when `again`) once the
        final request that the stop makes is held too. Gives the exit status, stdout, stderr and the
        worker's notes."""
        def held():
            return [(entry["method"], entry["path"]) for entry in self.server.requests()[mark:]
                    if channel in entry["path"] and entry["status"] == "held"]

        mark = len(self.server.requests())
        self.server.set_faults(faults)
        notes = WorkerNotes()
        self.addCleanup(notes.remove)
        worker = Subprocess.kestrion(args, self.home, self.server.base_url, env=self.stand_ins.environment,
                                     notes=notes)
        self.addCleanup(worker.stop)
        self.assertTrue(wait_until(lambda: held()), worker.remaining_stderr())
        worker.send_signal(signal_number)
        if again:
            self.assertTrue(wait_until(lambda: final_request in held()), worker.remaining_stderr())
            worker.send_signal(signal_number)
        # Not the 60 s idle limit: the stop's own bound, or the second signal, ended the final request.
        status = worker.wait(STOP_BOUND_SECONDS)
        return status, worker.remaining_stdout(), worker.remaining_stderr(), notes.lines()

    def test_a_silent_server_holds_no_stop(self):
        for signal_number in SIGNALS:
            server_id, channel = self.voice_channel()
            voice, screen = f"/api/v1/channels/{channel}/voice", f"/api/v1/channels/{channel}/screen"
            leave_url = self.server.base_url + voice
            # (name, arguments, faults, the stop's final request, second signal, exit status, result,
            #  the last progress line and the note on the leave, or None)
            cases = [
                ("voice-call", ["voice-call", server_id, channel],
                 [self.held_at("POST", voice), self.held_at("DELETE", voice)], ("DELETE", voice), False, 0,
                 {"channel_id": channel, "left": True},
                 ("[voice] call stopped and membership left",
                  "[voice note] leaving the channel failed: no answer within 5 s of the stop: "
                  f"request for url ({leave_url}) cancelled")),
                ("voice-call stopped again", ["voice-call", server_id, channel],
                 [self.held_at("POST", voice), self.held_at("DELETE", voice)], ("DELETE", voice), True, 0,
                 {"channel_id": channel, "left": True},
                 ("[voice] call stopped and membership left",
                  f"[voice note] leaving the channel failed: stopped again: request for url ({leave_url}) "
                  "cancelled")),
                ("share-desktop", ["share-desktop", channel],
                 [self.held_at("POST", screen), self.held_at("DELETE", screen)], ("DELETE", screen), False, 0,
                 {"bytes": 0, "channel_id": channel, "encoder": "libx264", "shared": True}, None),
                # Once it is stopping, a second signal has its default effect.
                ("share-desktop stopped again", ["share-desktop", channel],
                 [self.held_at("POST", screen), self.held_at("DELETE", screen)], ("DELETE", screen), True,
                 -signal_number, None, None),
            ]
            for name, args, faults, final_request, again, expected_status, result, leave in cases:
                with self.subTest(name, signal=signal_number.name):
                    status, stdout, stderr, notes = self.stop_against_silent_server(
                        args, channel, faults, final_request, signal_number, again)
                    self.assertEqual(status, expected_status, stderr)
                    if result is not None:
                        self.assertEqual(json.loads(stdout), result)
                    if leave is not None:
                        last_line, note = leave
                        self.assertEqual(stderr.splitlines()[-1], last_line)
                        self.assertNotIn("leaving the channel failed", stderr)
                        self.assertEqual(notes[-1], note)

    def test_voice_call_leaves_what_it_joined(self):
        for signal_number in SIGNALS:
            server_id, channel = self.voice_channel()
            voice = f"/api/v1/channels/{channel}/voice"
            cases = [
                # The join may have been made before its answer was lost: it is left as well.
                ("join held", [self.held_at("POST", voice)],
                 [("POST", voice, "held"), ("DELETE", voice, 204)],
                 ["[voice] starting encrypted call", "[voice] call stopped and membership left"]),
                ("relay upgrade held", [self.held_at("GET", f"{voice}/relay")],
                 [("POST", voice, 200), ("GET", f"{voice}/relay", "held"), ("DELETE", voice, 204)],
                 ["[voice] starting encrypted call", "[voice] membership joined",
                  "[voice] call stopped and membership left"]),
            ]
            for name, faults, requests, progress in cases:
                with self.subTest(name, signal=signal_number.name):
                    status, stdout, stderr, made = self.interrupt_when_held(
                        ["voice-call", server_id, channel], channel, faults, signal_number)
                    self.assertEqual(status, 0, stderr)
                    self.assertEqual(json.loads(stdout), {"channel_id": channel, "left": True})
                    self.assertEqual(stderr.splitlines(), progress)
                    self.assertEqual(made, requests)
                    self.assertEqual(self.client.call("GET", voice), [], "nothing left joined")

    def test_share_desktop_stops_its_capture_and_ends_what_it_started(self):
        for signal_number in SIGNALS:
            _, channel = self.voice_channel()
            voice, screen = f"/api/v1/channels/{channel}/voice", f"/api/v1/channels/{channel}/screen"
            cases = [
                # Nothing was started yet: there is nothing to end.
                ("join held", [self.held_at("POST", voice)], [("POST", voice, "held")]),
                ("start held", [self.held_at("POST", screen)],
                 [("POST", voice, 200), ("POST", screen, "held"), ("DELETE", screen, 204)]),
                ("relay upgrade held", [self.held_at("GET", f"{screen}/relay")],
                 [("POST", voice, 200), ("POST", screen, 200), ("GET", f"{screen}/relay", "held"),
                  ("DELETE", screen, 204)]),
            ]
            for name, faults, requests in cases:
                with self.subTest(name, signal=signal_number.name):
                    self.stand_ins.forget()
                    status, stdout, stderr, made = self.interrupt_when_held(
                        ["share-desktop", channel], channel, faults, signal_number)
                    self.assertEqual(status, 0, stderr)
                    self.assertEqual(json.loads(stdout),
                                     {"bytes": 0, "channel_id": channel, "encoder": "libx264", "shared": True})
                    self.assertEqual(made, requests)
                    self.assertEqual(self.client.request("GET", screen).status, 404, "no screen session left")
                    # The capture starts just before the join: with the join held it can be stopped before it
                    # has recorded itself, so what counts is that none is left.
                    self.assertTrue(wait_until(lambda: not self.stand_ins.running()),
                                    f"ffmpeg still runs: {self.stand_ins.running()}")

    def test_watch_screen_stops_its_player(self):
        relay = f"/api/v1/channels/{CHANNEL_ID}/screen/relay"
        for signal_number in SIGNALS:
            with self.subTest(signal=signal_number.name):
                self.stand_ins.forget()
                status, stdout, stderr, made = self.interrupt_when_held(
                    ["watch-screen", CHANNEL_ID], CHANNEL_ID,
                    [answer("GET", f"/api/v1/channels/{CHANNEL_ID}/screen", body=SCREEN_SESSION),
                     self.held_at("GET", relay)], signal_number,
                    # The player is started before the relay is asked for, but may not have recorded
                    # itself yet when that request arrives.
                    ready=lambda: self.stand_ins.started_child() is not None)
                self.assertEqual(status, 0, stderr)
                self.assertEqual(json.loads(stdout), {"bytes": 0, "channel_id": CHANNEL_ID, "viewed": True})
                self.assertEqual(made, [("GET", f"/api/v1/channels/{CHANNEL_ID}/screen", 200), ("GET", relay, "held")])
                player = self.stand_ins.started_child()
                self.assertIsNotNone(player)
                self.assertTrue(wait_until(lambda: not runs(player)), f"ffplay {player} still runs")


if __name__ == "__main__":
    unittest.main()
