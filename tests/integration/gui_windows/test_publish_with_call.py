"""A `publish-video` from a terminal beside the user's call in the desktop: one identity, two processes
that the server sees as one member. The desktop's call keeps its membership however the publisher ends,
gets its key beside a running publisher every time it joins, and a member whose call waits on a first
member that was killed says whose keys it waits for."""

import os
import signal
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "voice"))
sys.path.insert(0, HERE)
from desktop_processes import read_text, running_children  # noqa: E402
from kestrion_desktop import TestServer, temporary_png, wait_until  # noqa: E402
from test_one_identity import SKIPPED_SIGNAL, Publisher  # noqa: E402
from voice_members import (BUTTONS_BEFORE_JOINING, BUTTONS_CONNECTED, CALL_SECONDS, JOIN_BUTTON,  # noqa: E402
                           KEY_READY_LINE, LEAVE_BUTTON, VOICE_LINE, SIDEBAR_LINES, voice_call)

JOIN_RUNS = 3
RECONNECT_LINE = "[voice] relay disconnected; reconnecting"


class PublishWithCall(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        self.alice, self.bob = voice_call(self.server, ("Alice", "Bob"), self.addCleanup, through_counter=False)

    def keep(self, member, name):
        member.user.shot().save_png(temporary_png(f"publish-with-call-{member.name.lower()}-{name}.png"))

    def publisher(self, member, **options):
        # From a terminal: the test's own environment, not the desktop's runtime folder.
        return Publisher(self, member.home, member.server_url, member.channel, **options)

    def stage(self, member):
        """The stage word in the running voice worker's status file, or None."""
        for _pid, command in running_children(member.desktop.process.pid):
            if "voice-call" in command and "--status-file" in command:
                words = (read_text(command[command.index("--status-file") + 1]) or "").split()
                return words[0] if len(words) == 2 else None
        return None

    def watch_listing(self, member):
        """Samples the channel's list on a thread of its own until the returned stop is called, which
        gives the samples that missed `member`."""
        stopping = threading.Event()
        missed = []

        def sample():
            while not stopping.is_set():
                if member.client.key_text not in member.in_voice():
                    missed.append(True)
                stopping.wait(0.05)
        thread = threading.Thread(target=sample, daemon=True)
        thread.start()

        def stop():
            stopping.set()
            thread.join(10)
            return missed
        return stop

    def publisher_ends_beside_the_call(self, call_first):
        """Alice's call and her publisher in Talk, the one started after the other: the publisher's end
        leaves the membership to the call, listed throughout and never reconnected."""
        alice = self.alice
        if call_first:
            alice.join_from_window()
        publisher = self.publisher(alice)
        wait_until(lambda: alice.client.key_text in alice.in_voice(), "the publisher's membership", CALL_SECONDS)
        if not call_first:
            alice.join_from_window()
        stop = self.watch_listing(alice)
        publisher.end()
        self.assertEqual(alice.in_voice(), [alice.client.key_text], "the publisher left the call's membership")
        self.assertEqual(stop(), [], "the call was not listed for a moment")
        self.assertNotIn(RECONNECT_LINE, alice.worker_log())
        self.assertEqual(self.stage(alice), "connected")
        wait_until(lambda: not alice.heading_waits(), "Alice's window to show the call connected", CALL_SECONDS)
        self.keep(alice, f"after-the-publisher-{'call-first' if call_first else 'publisher-first'}")

    def test_a_publisher_beside_the_call_leaves_its_membership_to_it(self):
        self.publisher_ends_beside_the_call(call_first=True)

    def test_a_call_joined_beside_a_publisher_keeps_the_membership_past_it(self):
        self.publisher_ends_beside_the_call(call_first=False)

    def test_a_call_joined_beside_its_identitys_publisher_gets_the_key_every_time(self):
        alice, bob = self.alice, self.bob
        bob.join_from_window()   # the first member, whom Alice's call asks for the key
        publisher = self.publisher(alice)
        wait_until(lambda: sorted(bob.in_voice()) == sorted([alice.client.key_text, bob.client.key_text]),
                   "the publisher's membership", CALL_SECONDS)
        user = alice.user
        for run in range(JOIN_RUNS):
            with self.subTest(run=run):
                keys = alice.worker_log().count(KEY_READY_LINE)
                if run == 0:
                    alice.join_from_window()
                else:
                    user.click(user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "Alice's Voice channel window")[JOIN_BUTTON])
                    user.wait_for_buttons(BUTTONS_CONNECTED, "Alice in the call")
                    wait_until(lambda: alice.worker_log().count(KEY_READY_LINE) > keys, "Alice's key", CALL_SECONDS)
                self.assertNotEqual(self.stage(alice), "waiting")
                wait_until(lambda: not alice.heading_waits(), "Alice's window to show the call connected",
                           CALL_SECONDS)
                user.click(user.wait_for_buttons(BUTTONS_CONNECTED, "Alice's call")[LEAVE_BUTTON])
                user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "Alice out of the call")
                # The publisher still uses the membership: the desktop's leave leaves it to that one.
                self.assertIn(alice.client.key_text, bob.in_voice())
        self.assertGreater(publisher.end()["published_bytes"], 0)
        self.assertFalse([line for line in publisher.notes.lines() if SKIPPED_SIGNAL in line])
        wait_until(lambda: bob.in_voice() == [bob.client.key_text], "the publisher's leave", CALL_SECONDS)

    def test_a_joiner_held_by_a_killed_publisher_says_whose_keys_it_waits_for(self):
        alice, bob = self.alice, self.bob
        publisher = self.publisher(alice, writer_comes=False)
        wait_until(lambda: bob.in_voice() == [alice.client.key_text], "the publisher's membership", CALL_SECONDS)
        user = bob.user
        user.pick_first_server(SIDEBAR_LINES)
        user.click_sidebar_line(VOICE_LINE)
        join = user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "Bob's Voice channel window")[JOIN_BUTTON]
        # Killed only now, so that the membership it leaves has most of the server's minute still to run
        # while Bob's call starts on a busy machine.
        publisher.process.send_signal(signal.SIGKILL)
        publisher.process.wait(10)
        user.click(join)
        user.wait_for_buttons(BUTTONS_CONNECTED, "Bob in the call")
        wait_until(lambda: self.stage(bob) == "waiting", "Bob's call to say it waits for keys", CALL_SECONDS)
        self.assertEqual(bob.in_voice()[0], alice.client.key_text)
        self.assertTrue(bob.heading_waits())
        self.keep(bob, "waiting-for-keys")


if __name__ == "__main__":
    unittest.main()
