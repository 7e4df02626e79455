"""A call whose server goes away under it, with the real voice-call worker: while the worker tries to
get its relay back the Voice channel window says it is reconnecting, and when the attempts run out the
window and the status line say why the call ended (not what a leave to a server that is gone answered,
which goes to the debug log);
a server that comes back without the user's server (it lost its state) closes the windows that showed
it, with a word on the status line.

The desktop reaches the server through a forwarder, which a restart points at the new server.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, HERE)
from kestrion_desktop import TestServer, temporary_png, wait_until  # noqa: E402
from voice_members import CALL_SECONDS, voice_call  # noqa: E402

# The worker's reconnection gives up 60 s after the relay went; the rest only ends a hung test.
RECONNECTION_SECONDS = 150
GONE_TEXT = "Crew is no longer in your server list"
WARNING = (255, 128, 128)   # the colour of a window's warning lines


def warned_in(shot, box):
    return any(shot.pixel(x, y) == WARNING for y in range(box.y, box.y + box.height)
               for x in range(box.x, box.x + box.width, 2))


class CallServerGone(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(lambda: self.server.stop())
        (self.alice,) = voice_call(self.server, ("Alice",), self.addCleanup)
        self.alice.join_from_window()

    def keep(self, name):
        self.alice.user.shot().save_png(temporary_png(f"call-server-gone-{name}.png"))

    def test_a_vanished_server_shows_the_reconnection_then_why_the_call_ended(self):
        alice = self.alice
        wait_until(lambda: not alice.heading_waits(), "the window to show the call connected", CALL_SECONDS)
        self.keep("connected")
        self.server.stop()
        alice.counter.cut()
        wait_until(alice.heading_waits, "the window to say the call is reconnecting", CALL_SECONDS)
        self.keep("reconnecting")
        wait_until(lambda: "voice relay did not recover after 60 seconds" in alice.worker_log(),
                   "the worker's own reason", RECONNECTION_SECONDS)
        wait_until(lambda: not alice.voice_workers(), "the worker gone", CALL_SECONDS)
        # The window keeps why the call ended; the status line said it too, though a later failure of a
        # request to the vanished server (the server list's, asked for while its stream is down) may have
        # followed it there by now: only the leave's answer must never stand in its place.
        alice.user.wait_for_window(lambda shot, box: warned_in(shot, box), "the Voice channel window saying why")
        self.assertNotIn("not found", alice.desktop.status_line() or "")
        self.keep("vanished")
        # The leave that followed could not reach the server: that went to the debug log, not over why
        # the call ended.
        wait_until(lambda: f"leaving the voice channel {alice.channel} failed" in alice.worker_log(),
                   "the failed leave in the debug log", CALL_SECONDS)

    def test_a_server_back_without_the_users_server_closes_its_windows(self):
        alice = self.alice
        restarted = TestServer()
        self.addCleanup(restarted.stop)
        self.server.stop()
        alice.counter.retarget(restarted.port)
        alice.counter.cut()
        alice.desktop.wait_for_status(lambda text: text == "Voice stopped: " + GONE_TEXT,
                                      "the call ended with its server", CALL_SECONDS)
        wait_until(lambda: not alice.voice_workers(), "the worker gone", CALL_SECONDS)
        wait_until(lambda: alice.user.window() is None, "the Voice channel window closed", CALL_SECONDS)
        self.keep("restarted")


if __name__ == "__main__":
    unittest.main()
