"""A call from the Voice channel window as its user sees it when things go wrong, with the real
voice-call worker on a PulseAudio server of its own: a join the server refuses once leaves no worker
and no membership; a worker that is stopped is ended and the user's membership with it, also when its
status file is blocked and it reports on its output instead (a healthy call then goes on); closing the
window during a call leaves the channel at once; the worker holds none of the desktop's sockets; and a
channel's poll cut by a network drop is said on the status line only until it answers again.
What the server lists is read from the test server itself.
"""

import os
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, HERE)
from kestrion_desktop import TestServer, temporary_png, wait_until  # noqa: E402
from voice_members import BUTTONS_BEFORE_JOINING, CALL_SECONDS, JOIN_BUTTON, SIDEBAR_LINES, VOICE_LINE, voice_call  # noqa: E402

# A stopped worker is ended once its beat has been still for the desktop's limit (25 s); the rest only
# ends a hung test.
SILENT_WORKER_SECONDS = 90
# Well inside the minute after which the server drops a membership nobody renews: an empty list by then
# is the desktop's doing.
LEFT_SECONDS = 30
# Beats past the desktop's silence limit (25 s): a call kept that long was not taken for a silent one.
BEATS_PAST_SILENCE_LIMIT = 30
OUTPUT_REPORT = "Call status: "
TEXT_CHANNEL_LINE = 1            # the sidebar: "TEXT CHANNELS", "# general", ...
LONG_POLL_QUERY = "wait=25"      # in the long poll's URL, and so in the text of its failure


def sockets_of(pid):
    """The socket inodes among the descriptors of process `pid`."""
    folder = f"/proc/{pid}/fd"
    found = set()
    for name in os.listdir(folder):
        try:
            target = os.readlink(os.path.join(folder, name))
        except OSError:
            continue   # closed meanwhile
        if target.startswith("socket:"):
            found.add(target)
    return found


class CallFaults(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        (self.alice,) = voice_call(self.server, ("Alice",), self.addCleanup, through_counter=False)
        self.voice_path = f"/api/v1/channels/{self.alice.channel}/voice"

    def keep(self, name):
        self.alice.user.shot().save_png(temporary_png(f"call-faults-{name}.png"))

    def test_a_refused_join_leaves_no_worker_and_no_membership(self):
        alice = self.alice
        # Whichever of the desktop and its worker asks first is refused.
        self.server.set_faults([{"method": "POST", "path": self.voice_path, "status": 503, "body": "busy",
                                 "times": 1}])
        user = alice.user
        user.pick_first_server(SIDEBAR_LINES)
        user.click_sidebar_line(VOICE_LINE)
        user.click(user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "the Voice channel window")[JOIN_BUTTON])
        status = alice.desktop.wait_for_status(lambda text: "503" in text, "the refusal on the status line",
                                               CALL_SECONDS)
        self.assertTrue(status.startswith(("Could not join voice: ", "Voice stopped: ")), status)
        wait_until(lambda: not alice.voice_workers(), "no voice worker", CALL_SECONDS)
        user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "Join voice offered again")
        wait_until(lambda: alice.in_voice() == [], "no membership", LEFT_SECONDS)
        self.keep("refused-join")

    def test_a_stopped_worker_is_ended_with_its_membership(self):
        alice = self.alice
        alice.join_from_window()
        (worker,) = alice.voice_workers()
        self.assertEqual(alice.in_voice(), [alice.client.key_text])
        os.kill(worker, signal.SIGSTOP)
        alice.desktop.wait_for_status(lambda text: text == "Voice stopped: the voice worker stopped answering",
                                      "the stopped worker ended", SILENT_WORKER_SECONDS)
        wait_until(lambda: worker not in alice.voice_workers(), "the worker gone", CALL_SECONDS)
        wait_until(lambda: alice.in_voice() == [], "the membership left", LEFT_SECONDS)
        alice.user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "Join voice offered again")
        self.keep("stopped-worker")

    def test_a_call_whose_status_file_is_blocked_goes_on_and_is_still_watched(self):
        alice = self.alice
        status_file = os.path.join(alice.desktop.runtime_dir,
                                   f"kestrion-voice-{alice.desktop.process.pid}-{alice.channel}.status")
        os.makedirs(os.path.join(status_file, "in the way"))
        alice.join_from_window()
        (worker,) = alice.voice_workers()
        self.assertIn("cannot write the call status file", alice.worker_log())
        wait_until(lambda: alice.worker_log().count(OUTPUT_REPORT) > BEATS_PAST_SILENCE_LIMIT,
                   "beats on the output past the silence limit", SILENT_WORKER_SECONDS)
        self.assertEqual(alice.voice_workers(), [worker], "a healthy call was ended")
        self.assertEqual(alice.in_voice(), [alice.client.key_text])
        self.assertFalse(alice.heading_waits(), "the window does not show the call connected")
        self.keep("blocked-status-file")

        os.kill(worker, signal.SIGSTOP)
        alice.desktop.wait_for_status(lambda text: text == "Voice stopped: the voice worker stopped answering",
                                      "the stopped worker ended", SILENT_WORKER_SECONDS)
        wait_until(lambda: alice.in_voice() == [], "the membership left", LEFT_SECONDS)

    def test_closing_during_a_call_leaves_the_channel_and_the_worker_has_no_desktop_socket(self):
        alice = self.alice
        alice.join_from_window()
        (worker,) = alice.voice_workers()
        shared = sockets_of(worker) & sockets_of(alice.desktop.process.pid)
        self.assertEqual(shared, set(), "the worker holds sockets of the desktop's")
        self.assertEqual(alice.in_voice(), [alice.client.key_text])
        alice.desktop.request_close()
        self.assertEqual(alice.desktop.wait_exit(), 0, alice.desktop.output())
        self.assertEqual(alice.in_voice(), [], "the call was left as the window closed")


class CallThroughADrop(unittest.TestCase):
    """The desktop reaches the server through a forwarder that cuts connections as a network drop does."""

    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        (self.alice,) = voice_call(self.server, ("Alice",), self.addCleanup)

    def test_a_cut_poll_is_said_only_until_it_answers_again(self):
        alice = self.alice
        alice.join_from_window()
        server_id = alice.client.call("GET", "/api/v1/servers")[0]["id"]
        general = next(channel["id"] for channel in alice.client.call("GET", f"/api/v1/servers/{server_id}/channels")
                       if channel["kind"] == "text")
        poll = f"/api/v1/channels/{general}/messages"
        alice.user.click_sidebar_line(TEXT_CHANNEL_LINE)
        wait_until(lambda: alice.counter.bytes_sent(poll) > 0, "the channel's poll", CALL_SECONDS)
        # The poll waits at the server: cut, it fails as the drop did.
        wait_until(lambda: alice.counter.cut(poll) > 0, "a poll connection to cut", CALL_SECONDS)
        alice.desktop.wait_for_status(lambda text: LONG_POLL_QUERY in text, "the poll's failure said", CALL_SECONDS)
        # The line clears (no property) once the poll answers: waited for without drawing frames of our own.
        wait_until(lambda: LONG_POLL_QUERY not in (alice.desktop.status_line() or ""),
                   "the failure gone with the next answer", CALL_SECONDS)
        self.assertTrue(alice.voice_workers(), "the call went on")
        alice.user.shot().save_png(temporary_png("call-faults-poll-answered-again.png"))


if __name__ == "__main__":
    unittest.main()
