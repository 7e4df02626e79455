"""Processes of one identity side by side, as a user runs them: the call's worker (started by the desktop,
with a runtime folder of its own) and a `publish-video` from a terminal. The server lists one membership
for the identity in a channel and addresses its signals to the identity, so each process must take only
what is its own: the call keeps the membership the publisher leaves, and the key signals meant for the
call reach it."""

import email.utils
import errno
import json
import os
import shutil
import signal
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.environ["KESTRION_SOURCE_DIR"], "tests", "support"))
from kestrion_testing import Subprocess, TestServer, WorkerNotes  # noqa: E402
from test_voice_call import KEY_SECONDS, Member, VoiceCallTest  # noqa: E402

CHUNK = os.urandom(4096)
# Runs of a join that once raced the publisher for the call's key signals.
JOIN_RUNS = 3
STOP_SECONDS = 15
SKIPPED_SIGNAL = "[voice keys note] skipped signal"
RECONNECT_LINE = "[voice] relay disconnected; reconnecting"


class PipeWriter:
    """The program at the other end of a publisher's named pipe: comes at once or when `come` is called,
    streams chunks (or only holds the pipe open) until `end`."""

    def __init__(self, path, streaming):
        self.path, self.streaming = path, streaming
        self.ending = threading.Event()
        self.thread = None

    def come(self):
        self.thread = threading.Thread(target=self._write, daemon=True)
        self.thread.start()

    def _write(self):
        with open(self.path, "wb") as pipe:
            while not self.ending.is_set():
                if not self.streaming:
                    self.ending.wait()
                    break
                try:
                    pipe.write(CHUNK)
                    pipe.flush()
                except BrokenPipeError:
                    return
                self.ending.wait(0.05)

    def end(self):
        self.ending.set()
        if self.thread is not None:
            self.thread.join(STOP_SECONDS)
            return
        # Opened and closed: a publisher waiting for its writer reads the input's end; one that is gone
        # (killed) has no end of the pipe left to wait on.
        try:
            os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError as error:
            if error.errno != errno.ENXIO:
                raise


class Publisher:
    """`publish-video` of the identity in `home` into `channel` from a named pipe, with its notes."""

    def __init__(self, test, home, base_url, channel, streaming=True, writer_comes=True):
        folder = tempfile.mkdtemp(prefix="kestrion-pipe-")
        test.addCleanup(os.rmdir, folder)
        pipe = os.path.join(folder, "live.ts")
        os.mkfifo(pipe)
        test.addCleanup(os.remove, pipe)
        self.notes = WorkerNotes()
        test.addCleanup(self.notes.remove)
        self.process = Subprocess.kestrion(["publish-video", channel, pipe], home, base_url, notes=self.notes)
        test.addCleanup(self.process.stop)
        self.writer = PipeWriter(pipe, streaming)
        test.addCleanup(self.writer.end)
        if writer_comes:
            self.writer.come()

    def end(self):
        """Ends the input; gives the publisher's result."""
        self.writer.end()
        status = self.process.wait(STOP_SECONDS)
        if status != 0:
            raise AssertionError(f"publish-video ended with {status}: {self.process.remaining_stderr()}")
        return json.loads(self.process.remaining_stdout())


class OneIdentity(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)

    call_with = VoiceCallTest.call_with

    def sibling(self, member, runtime=True):
        """Another call process of `member`'s identity, in a runtime folder of its own as the desktop's
        worker has (the terminal's publisher has none)."""
        other = Member(self.server, member.server_id, member.channel)
        self.addCleanup(other.stop)
        other.home.remove()
        other.home, other.identity, other.client = member.home, member.identity, member.client
        if runtime:
            folder = tempfile.mkdtemp(prefix="kestrion-runtime-")
            self.addCleanup(shutil.rmtree, folder, True)
            other.pulse.environment["XDG_RUNTIME_DIR"] = folder
        return other

    def listed(self, member, channel=None):
        path = f"/api/v1/channels/{channel or member.channel}/voice"
        return [p["public_key"] for p in member.client.call("GET", path)]

    def share_active(self, member, channel=None):
        path = f"/api/v1/channels/{channel or member.channel}/screen"
        return member.client.request("GET", path).status == 200

    def wait_listed(self, member, channel=None):
        deadline = time.monotonic() + KEY_SECONDS
        while member.client.key_text not in self.listed(member, channel):
            self.assertLess(time.monotonic(), deadline, "the membership never showed")
            time.sleep(0.05)

    def wait_for_a_later_second(self, member):
        """Until the server's clock has left the second `member` joined in: members who joined in the
        same second are ordered by key, and one who joins now comes after it."""
        path = f"/api/v1/channels/{member.channel}/voice"
        deadline = time.monotonic() + KEY_SECONDS
        while True:
            reply = member.client.request("GET", path)
            joined = [p["joined_at"] for p in json.loads(reply.body) if p["public_key"] == member.client.key_text]
            if joined and email.utils.parsedate_to_datetime(dict(reply.headers)["Date"]).timestamp() > joined[0]:
                return
            self.assertLess(time.monotonic(), deadline, "the server's clock never moved on")
            time.sleep(0.1)

    def end_call(self, member):
        member.worker.send_signal(signal.SIGINT)
        self.assertEqual(member.worker.wait(STOP_SECONDS), 0)
        self.assertNotIn(RECONNECT_LINE, member.rest_of_progress())

    def test_a_call_and_a_publisher_of_one_identity_share_its_membership(self):
        (owner,) = self.call_with(1)
        cases = [  # (what, the call first, the call ends first)
            ("the call, then the publisher beside it", True, False),
            ("the publisher, then the call joining it", False, False),
            ("the call ends while the publisher goes on", True, True),
        ]
        for what, call_first, call_ends_first in cases:
            with self.subTest(what):
                call = self.sibling(owner)
                if call_first:
                    call.start_call()
                    call.wait_for("[voice] end-to-end media key ready")
                publisher = Publisher(self, owner.home, owner.base_url, owner.channel)
                self.wait_listed(owner)
                deadline = time.monotonic() + KEY_SECONDS
                while not self.share_active(owner):
                    self.assertLess(time.monotonic(), deadline, "the share never started")
                    time.sleep(0.05)
                if not call_first:
                    call.start_call()
                    call.wait_for("[voice] end-to-end media key ready")
                if call_ends_first:
                    self.end_call(call)
                    self.assertEqual(self.listed(owner), [owner.client.key_text], "the call left the publisher's")
                    self.assertTrue(self.share_active(owner), "the call's leave ended the share")
                    publisher.end()
                    self.assertEqual(self.listed(owner), [], "the publisher, last to end, left")
                else:
                    publisher.end()
                    self.assertEqual(self.listed(owner), [owner.client.key_text], "the publisher left the call's")
                    self.assertIsNone(call.worker.poll(), "the call ended")
                    self.end_call(call)
                    self.assertEqual(self.listed(owner), [])

    def test_a_publishers_identity_joining_its_channel_gets_the_key_every_time(self):
        first, owner = self.call_with(2)
        first.start_call()
        first.wait_for("[voice] end-to-end media key ready")
        publisher = Publisher(self, owner.home, owner.base_url, owner.channel)
        self.wait_listed(owner)
        for run in range(JOIN_RUNS):
            with self.subTest(run=run):
                call = self.sibling(owner)
                call.start_call()
                call.wait_for("[voice] end-to-end media key ready")
                self.end_call(call)
        self.assertEqual(self.listed(owner), [first.client.key_text, owner.client.key_text])
        self.assertGreater(publisher.end()["published_bytes"], 0)
        self.assertFalse([line for line in publisher.notes.lines() if SKIPPED_SIGNAL in line])

    def test_a_publisher_elsewhere_leaves_the_key_requests_to_its_identitys_call(self):
        owner, joiner = self.call_with(2)
        lounge = owner.client.call("POST", f"/api/v1/servers/{owner.server_id}/channels",
                                   {"name": "Lounge", "kind": "voice"})["id"]
        call = self.sibling(owner)
        call.start_call()
        call.wait_for("[voice] end-to-end media key ready")
        publisher = Publisher(self, owner.home, owner.base_url, lounge)
        self.wait_listed(owner, lounge)
        for run in range(JOIN_RUNS):
            with self.subTest(run=run):
                joiner.start_call()
                joiner.wait_for("[voice] end-to-end media key ready")
                joiner.worker.send_signal(signal.SIGINT)
                self.assertEqual(joiner.worker.wait(STOP_SECONDS), 0)
                joiner.lines = []
        self.assertGreater(publisher.end()["published_bytes"], 0)
        self.assertFalse([line for line in publisher.notes.lines() if SKIPPED_SIGNAL in line])
        self.assertFalse([line for line in call.notes.lines() if SKIPPED_SIGNAL in line])

    def test_a_publisher_waiting_for_its_input_keeps_the_channel_keys(self):
        cases = [  # (what, the writer comes)
            ("no writer yet", False),
            ("a writer that sends nothing", True),
        ]
        for what, writer_comes in cases:
            with self.subTest(what):
                publisher_member, joiner = self.call_with(2)
                publisher = Publisher(self, publisher_member.home, publisher_member.base_url,
                                      publisher_member.channel, streaming=False, writer_comes=writer_comes)
                self.wait_listed(publisher_member)
                joiner.start_call()
                joiner.wait_for("[voice] end-to-end media key ready")
                self.assertEqual(publisher.end()["published_bytes"], 0)
                self.assertEqual(self.listed(joiner), [joiner.client.key_text])

    def test_a_joiner_held_by_a_killed_first_member_says_it_waits_for_its_keys(self):
        publisher_member, joiner = self.call_with(2)
        # Killed while it waits for its input, as while it streams: its membership stays listed first.
        publisher = Publisher(self, publisher_member.home, publisher_member.base_url, publisher_member.channel,
                              writer_comes=False)
        self.wait_listed(publisher_member)
        self.wait_for_a_later_second(publisher_member)
        publisher.process.send_signal(signal.SIGKILL)
        publisher.process.wait(STOP_SECONDS)
        folder = tempfile.mkdtemp(prefix="kestrion-status-")
        status_file = os.path.join(folder, "call.status")
        self.addCleanup(shutil.rmtree, folder, True)
        joiner.extra_args = ["--status-file", status_file]
        joiner.start_call()
        deadline = time.monotonic() + KEY_SECONDS
        stage = None
        while stage != "waiting":
            self.assertLess(time.monotonic(), deadline, f"the call said {stage}, never waiting")
            try:
                with open(status_file, encoding="ascii") as file:
                    stage = file.read().split()[0]
            except (OSError, IndexError):
                pass
            time.sleep(0.05)
        self.assertEqual(self.listed(joiner)[0], publisher_member.client.key_text)


if __name__ == "__main__":
    unittest.main()
