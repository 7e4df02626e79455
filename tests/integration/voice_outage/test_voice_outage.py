"""A short server outage during a voice call: both members lose the server (every connection cut, new
ones reset) for a few seconds while they talk. The relay comes back, and with it the call: nobody's call
ends and each member is heard by the other afterwards."""

import json
import math
import os
import signal
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["KESTRION_SOURCE_DIR"], "tests", "support"))
sys.path.insert(0, os.path.join(os.environ["KESTRION_SOURCE_DIR"], "tests", "integration", "voice"))
from connection_cutter import ConnectionCutter  # noqa: E402
from kestrion_testing import TestServer  # noqa: E402
import test_voice_call as voice  # noqa: E402  (the members and their sound servers)

OUTAGE_SECONDS = 5.0
# The reconnection's waits (1, 2, 4 s ...) reach past the outage within 7 s; the rest is room for a
# loaded machine.
RECONNECT_SECONDS = 60
HEAR_SECONDS = 40
WINDOW_SECONDS = 0.5
STOP_SECONDS = 15


def tone_in(samples):
    """True when the window holds the test tone, clearly above the other frequencies."""
    if voice.rms(samples) < voice.TONE_AMPLITUDE / math.sqrt(2) / 4:
        return False
    wanted = voice.goertzel_power(samples, voice.TONE_HZ)
    return all(wanted > 20 * voice.goertzel_power(samples, other) for other in (220.0, 660.0, 1000.0))


class VoiceOutageTest(unittest.TestCase):
    setUp = voice.VoiceCallTest.setUp
    call_with = voice.VoiceCallTest.call_with

    def wait_until_heard(self, speaker, listener):
        """Plays the tone into the speaker's microphone until a window of the listener's speaker holds it."""
        player, pcm = speaker.pulse.play(voice.tone(HEAR_SECONDS + 5))
        feeder = threading.Thread(target=lambda: self._feed(player, pcm), daemon=True)
        feeder.start()
        try:
            deadline = time.monotonic() + HEAR_SECONDS
            while time.monotonic() < deadline:
                if tone_in(listener.pulse.record(WINDOW_SECONDS)):
                    return
            ended = listener.worker.poll() is not None
            self.fail(f"the tone never reached the listener (its call ended: {ended}); progress: "
                      f"{listener.rest_of_progress() if ended else listener.lines!r}")
        finally:
            player.kill()
            player.wait(10)
            feeder.join(10)
            player.stdin.close()

    @staticmethod
    def _feed(player, pcm):
        try:
            player.stdin.write(pcm)
            player.stdin.close()
        except (BrokenPipeError, ValueError):
            pass  # killed once the tone was heard

    def test_a_short_outage_ends_no_call(self):
        first, second = self.call_with(2)
        cutter = ConnectionCutter(self.server.port)
        self.addCleanup(cutter.stop)
        for member in (first, second):
            member.base_url = cutter.base_url
            member.start()
        for member in (first, second):
            member.wait_for("[voice] end-to-end media key ready")

        outage = cutter.unreachable_for(OUTAGE_SECONDS)
        for member in (first, second):
            member.wait_for("[voice] relay disconnected; reconnecting", RECONNECT_SECONDS)
        outage.join()
        for member in (first, second):
            member.wait_for("[voice] relay reconnected", RECONNECT_SECONDS)

        self.wait_until_heard(first, second)
        self.wait_until_heard(second, first)
        for member in (first, second):
            self.assertIsNone(member.worker.poll(), f"the call ended: {member.rest_of_progress()!r}")
            member.worker.send_signal(signal.SIGINT)
            self.assertEqual(member.worker.wait(STOP_SECONDS), 0, member.rest_of_progress())
            self.assertEqual(json.loads(member.worker.remaining_stdout()), {"channel_id": member.channel, "left": True})
            lines = member.rest_of_progress()
            self.assertFalse([line for line in lines if line.startswith("Error")], lines)

    def test_a_membership_tick_without_reply_is_retried_with_a_reconnection_once(self):
        """The server stays up and the relay with it, but the member list of a tick gets no reply (as a
        silent outage or one the relay has not noticed yet would do): the reconnection renews the
        membership and the tick runs again. A refusal ends the call at once, and so does a second tick
        without reply right after the reconnection."""
        cases = [
            ("once without reply", {"drop": True, "times": 1}, True),
            ("never a reply", {"drop": True}, False),
            ("refused", {"status": 403, "body": "join the voice channel first"}, False),
        ]
        for name, fault, call_goes_on in cases:
            with self.subTest(name):
                (member,) = self.call_with(1)
                voice_path = f"/api/v1/channels/{member.channel}/voice"
                member.start()
                member.wait_for("[voice] end-to-end media key ready")
                logged = len(self.server.requests())
                self.server.set_faults([{"method": "GET", "path": voice_path, **fault}])
                if fault.get("drop"):
                    member.wait_for("[voice] relay disconnected; reconnecting")
                    member.wait_for("[voice] relay reconnected")
                if call_goes_on:
                    self.wait_for_answered_tick(voice_path, logged)
                    self.assertIsNone(member.worker.poll(), member.rest_of_progress())
                    member.worker.send_signal(signal.SIGINT)
                    self.assertEqual(member.worker.wait(STOP_SECONDS), 0, member.rest_of_progress())
                    continue
                self.assertEqual(member.worker.wait(RECONNECT_SECONDS), 1)
                lines = member.rest_of_progress()
                errors = [line for line in lines if line.startswith("Error: ")]
                expected = ("Error: error reading the reply from url (" if fault.get("drop")
                            else "Error: server returned 403 Forbidden: join the voice channel first")
                self.assertTrue(errors and errors[0].startswith(expected), lines)
                self.assertEqual(lines.count("[voice] relay disconnected; reconnecting"),
                                 1 if fault.get("drop") else 0, lines)
                self.assertIn("[voice] call stopped and membership left", lines)
                self.server.set_faults([])

    def wait_for_answered_tick(self, voice_path, logged):
        """Waits for a member list that the server answered after a dropped one, in the request log."""
        deadline = time.monotonic() + RECONNECT_SECONDS
        while time.monotonic() < deadline:
            asked = [r for r in self.server.requests()[logged:] if r["method"] == "GET" and r["path"] == voice_path]
            dropped = [i for i, r in enumerate(asked) if r["status"] is None]
            if dropped and any(r["status"] == 200 for r in asked[dropped[0] + 1:]):
                return
            time.sleep(0.1)
        self.fail("no member list was answered after the dropped one")


if __name__ == "__main__":
    unittest.main()
