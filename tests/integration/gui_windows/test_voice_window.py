"""Two desktops in one voice call, driven as their users would: each on a display of its own, each voice
worker on a PulseAudio server of its own whose microphone plays a steady tone. Both join from the Voice
channel window and both end up listed there; "Mute" silences that member's packets at the relay, all
but the soundboard's; with push-to-talk on, holding the key sends and releasing it stops; "Leave voice"
ends the worker.

What a member sends is counted on the way to the test server (a forwarder per desktop). Silence is
judged against the other member's traffic, which keeps flowing: while the other member sent a good
second of voice, the silent one sent nothing.
"""

import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, HERE)
from kestrion_desktop import TestServer, temporary_png, wait_until  # noqa: E402
from voice_members import (AIR_HORN_BUTTON, BUTTONS_BEFORE_JOINING, BUTTONS_CONNECTED, CALL_SECONDS,  # noqa: E402
                           LEAVE_BUTTON, SIDEBAR_LINES, SteadyTone, read_text, voice_call)
from window_finder import is_ticked  # noqa: E402

KEY_FIELD_WIDTH = 120
DEFAULT_PUSH_TO_TALK_KEY = "V"
PUSH_TO_TALK_KEY = "T"
SECOND_OF_VOICE_BYTES = 4000       # a little under one second of what a talking member sends


class VoiceWindowTest(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        self.alice, self.bob = voice_call(self.server, ("Alice", "Bob"), self.addCleanup)
        self.channel = self.alice.channel

    # ---- steps ----
    def keep(self, member, name):
        member.user.shot().save_png(temporary_png(f"voice-window-{member.name.lower()}-{name}.png"))

    def turn_on_push_to_talk(self, member):
        """Settings (its shortcut): tick "Push to talk" (the page's first checkbox), type the key into the field that
        appears for it, and save (the page's last button)."""
        user = member.user
        user.pick_first_server(SIDEBAR_LINES)   # the desktop is up and shows the server
        member.desktop.key("ctrl+comma")
        push_to_talk = wait_until(lambda: user.page_squares(), "the settings page", CALL_SECONDS)[0]
        user.click(push_to_talk)
        # Its fill is the field less the frame border drawn on each side.
        key_field = wait_until(lambda: [box for box in user.page_fields() if KEY_FIELD_WIDTH - 2 <= box.width <= KEY_FIELD_WIDTH],
                               "the push-to-talk key field", CALL_SECONDS)[0]
        user.click_field(key_field, push_to_talk)
        user.replace_field_text(key_field, len(DEFAULT_PUSH_TO_TALK_KEY), PUSH_TO_TALK_KEY)
        user.click(user.page_buttons()[-1])
        settings = os.path.join(member.home.config_home, "Kestrion", "Kestrion", "config", "voice-settings.json")
        saved = json.loads(wait_until(lambda: read_text(settings), "the saved voice settings"))
        self.assertEqual((saved["push_to_talk"], saved["push_to_talk_key"]), (True, PUSH_TO_TALK_KEY))

    def wait_sending(self, member):
        """Returns once `member` sent a good second of voice more than when called."""
        start = member.sent()
        wait_until(lambda: member.sent() >= start + SECOND_OF_VOICE_BYTES, f"{member.name}'s voice at the relay",
                   CALL_SECONDS)

    def assert_silent(self, member, other, why):
        """While `other` talks for a good second (after a first one, for what was already on its way),
        `member` sends nothing."""
        self.wait_sending(other)
        before = member.sent()
        self.wait_sending(other)
        self.assertEqual(member.sent(), before, why)

    def participant_rows(self, member, count):
        """Waits until the member's window lists `count` participants (one volume slider each)."""
        return wait_until(lambda: len(member.user.sliders()) == count, f"{count} participants for {member.name}",
                          CALL_SECONDS)

    # ---- the call ----
    def test_two_desktops_join_mute_push_to_talk_and_leave(self):
        alice, bob = self.alice, self.bob
        self.turn_on_push_to_talk(bob)
        for member in (alice, bob):
            member.join_from_window()
            self.assertEqual(len(member.voice_workers()), 1)
        for member in (alice, bob):
            self.participant_rows(member, 2)
            # The sidebar lists them too, a line each under the voice channel.
            wait_until(lambda: len(member.user.sidebar_lines()) == SIDEBAR_LINES + 2,
                       f"the participants in {member.name}'s sidebar", CALL_SECONDS)
            self.keep(member, "connected")
        listed = {p["public_key"] for p in alice.client.call("GET", f"/api/v1/channels/{self.channel}/voice")}
        self.assertEqual(listed, {alice.client.key_text, bob.client.key_text})

        for member in (alice, bob):
            self.addCleanup(SteadyTone(member.pulse).stop)
        # Alice talks through the voice gate; Bob's microphone plays as well, but his key is up.
        self.wait_sending(alice)
        self.assert_silent(bob, alice, "push-to-talk sent with its key up")
        bob.desktop.key_down(PUSH_TO_TALK_KEY.lower())
        self.addCleanup(bob.desktop.key_up, PUSH_TO_TALK_KEY.lower())
        self.wait_sending(bob)

        mute = alice.user.squares()[0]
        alice.user.click(mute)
        wait_until(lambda: is_ticked(alice.user.shot(), mute), "Mute ticked")
        wait_until(lambda: (alice.control_flags() or "")[:1] == ("1",), "Alice's control file muted", CALL_SECONDS)
        self.keep(alice, "muted")
        self.assert_silent(alice, bob, "a muted member still sent voice packets")
        # The soundboard is heard even from a muted member: its clip goes out as voice packets.
        muted_at = alice.sent()
        alice.user.click(alice.user.wait_for_buttons(BUTTONS_CONNECTED, "the connected window")[AIR_HORN_BUTTON])
        wait_until(lambda: alice.sent() > muted_at, "the air horn at the relay", CALL_SECONDS)
        alice.user.click(mute)
        self.wait_sending(alice)

        bob.desktop.key_up(PUSH_TO_TALK_KEY.lower())
        # The release reaches the worker through the control file, in a frame that draws the window.
        wait_until(lambda: (bob.control_flags() or "")[2:] == ("0",), "Bob's control file to stop transmitting",
                   CALL_SECONDS)
        self.assert_silent(bob, alice, "push-to-talk kept sending after its key was released")

        # Leaving ends each worker and the membership. Each window first lists who is still in the call:
        # a participant's row that goes away moves the buttons below it, under a pointer already aimed.
        for left_before, member in enumerate((alice, bob)):
            self.participant_rows(member, 2 - left_before)
            member.user.click(member.user.wait_for_buttons(BUTTONS_CONNECTED, "the connected window")[LEAVE_BUTTON])
            wait_until(lambda: not member.voice_workers(), f"{member.name}'s worker to end", CALL_SECONDS)
            member.user.wait_for_buttons(BUTTONS_BEFORE_JOINING, f"{member.name}'s window after leaving")
        wait_until(lambda: alice.client.call("GET", f"/api/v1/channels/{self.channel}/voice") == [],
                   "an empty voice channel", CALL_SECONDS)


if __name__ == "__main__":
    unittest.main()
