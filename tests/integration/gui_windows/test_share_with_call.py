"""A screen share and the user's voice call, driven from the windows with the real workers (a stand-in
capture program; PulseAudio servers of the members' own for their calls). A share holds a voice
membership of its own in its channel: stopping the share ends it; joining voice in another channel
ends the share there, so no one who joins that channel waits on a key from a member who is elsewhere;
a member who joins a channel where only a share holds the sharer's membership gets the key from the
share's worker, and the sharer joining that channel later has the call take the keys over; a viewer of
the share follows it through that hand-over, but not a share whose sharer's desktop was killed, which
the server still lists and which sends nothing; and the call's window lists a sharer without a call as
sharing, never as listening.
"""

import os
import signal
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "screen_share"))
sys.path.insert(0, HERE)
from desktop_processes import running_children  # noqa: E402
from kestrion_desktop import TestServer, temporary_png, wait_until  # noqa: E402
from window_finder import WINDOW_FILL, focused_window, sliders  # noqa: E402
from window_user import SIDEBAR  # noqa: E402
from screen_fixtures import STAND_IN_PROBE, StandIns  # noqa: E402
from voice_members import (BUTTONS_BEFORE_JOINING, BUTTONS_CONNECTED, CALL_SECONDS, JOIN_BUTTON,  # noqa: E402
                           KEY_READY_LINE, VOICE_LINE, voice_call)

SIDEBAR_LINES = 5                 # "TEXT CHANNELS", "# general", "VOICE CHANNELS", Talk, Lounge
SCREEN_SHARING_BUTTON = 1         # the Voice channel window's last button before joining
SHARE_BUTTON = 0                  # "Share my screen", then "Stop sharing", in the Screen sharing window
WATCH_BUTTON = 1                  # "Watch current share"
SCREEN_WINDOW_BUTTONS = 2
WATCHED_SHARE_ENDED = "The screen share you were watching has ended"
ROW_TEXT_LEFT = 3                 # inside the window's border: a participant row's text starts after it
SLIDER_BORDER = 2                 # the slider's frame is drawn this far left of its field
CAPTURE_LOOP = 'while :; do head -c 1316 /dev/urandom || exit 0; sleep 0.05; done\n'
# Well inside the minute after which the server drops a membership nobody renews.
LEFT_SECONDS = 30
SHARE_LEAVES_KEYS_LINE = "[share note] this identity's call keeps the channel's keys"
VIEWER_BYTES_LINE = "Screen share receiving"
SHARER_ROW = VOICE_LINE + 1       # the sidebar's line under Talk: its one participant, the sharer


class ShareWithCall(unittest.TestCase):
    def setUp(self):
        standins = StandIns()
        self.addCleanup(standins.remove)
        standins.add("ffmpeg", STAND_IN_PROBE + CAPTURE_LOOP)
        standins.add("ffplay", "exec cat > /dev/null\n")
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        self.alice, self.bob = voice_call(self.server, ("Alice", "Bob"), self.addCleanup,
                                          voice_channels=("Talk", "Lounge"), env=standins.environment(),
                                          through_counter=False)
        self.talk, self.lounge = self.alice.channels["Talk"], self.alice.channels["Lounge"]

    def keep(self, member, name):
        member.user.shot().save_png(temporary_png(f"share-with-call-{member.name.lower()}-{name}.png"))

    def share_running(self):
        return self.alice.client.request("GET", f"/api/v1/channels/{self.talk}/screen").status == 200

    def share_workers(self, member):
        return [pid for pid, command in running_children(member.desktop.process.pid) if "share-desktop" in command]

    def viewers(self, member):
        return [pid for pid, command in running_children(member.desktop.process.pid) if "watch-screen" in command]

    def share_in_talk(self):
        """Alice opens Talk's window, then its Screen sharing window, and shares without joining voice."""
        user = self.alice.user
        user.pick_first_server(SIDEBAR_LINES)
        user.click_sidebar_line(VOICE_LINE)
        user.click(user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "the Voice channel window")[SCREEN_SHARING_BUTTON])
        user.click(user.wait_for_buttons(SCREEN_WINDOW_BUTTONS, "the Screen sharing window")[SHARE_BUTTON])
        wait_until(self.share_running, "Alice's share to run", CALL_SECONDS)
        wait_until(lambda: self.alice.in_voice(self.talk) == [self.alice.client.key_text],
                   "the share's membership in Talk", CALL_SECONDS)

    def test_stopping_a_share_ends_its_membership(self):
        self.share_in_talk()
        self.keep(self.alice, "sharing")
        user = self.alice.user
        user.click(user.wait_for_buttons(SCREEN_WINDOW_BUTTONS, "the Screen sharing window")[SHARE_BUTTON])
        wait_until(lambda: not self.share_workers(self.alice), "the share to stop", CALL_SECONDS)
        wait_until(lambda: self.alice.in_voice(self.talk) == [] and not self.share_running(),
                   "neither share nor membership left in Talk", LEFT_SECONDS)

    def test_joining_voice_elsewhere_ends_the_share_and_a_joiner_of_its_channel_gets_the_key(self):
        alice, bob = self.alice, self.bob
        self.share_in_talk()
        # The Screen sharing window closed, the Voice channel window is the one that shows Lounge next.
        user = alice.user
        user.close_focused_window()
        user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "the Voice channel window alone")
        # Lounge is the sidebar's last line, below Talk and Alice listed under it: the line is looked for
        # once her row is there, since its arrival moves Lounge down.
        lines = wait_until(lambda: (lambda lines: lines if len(lines) == SIDEBAR_LINES + 1 else None)(
            user.sidebar_lines()), "Alice listed under Talk in the sidebar", CALL_SECONDS)
        user.click_sidebar_line(len(lines) - 1)
        user.click(user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "Lounge's Voice channel window")[JOIN_BUTTON])
        user.wait_for_buttons(BUTTONS_CONNECTED, "Alice in Lounge")
        wait_until(lambda: not self.share_workers(alice), "the share in Talk to stop", CALL_SECONDS)
        wait_until(lambda: alice.in_voice(self.talk) == [] and not self.share_running(),
                   "Alice gone from Talk", LEFT_SECONDS)
        wait_until(lambda: alice.in_voice(self.lounge) == [alice.client.key_text], "Alice in Lounge", CALL_SECONDS)
        self.keep(alice, "joined-elsewhere")

        bob.join_from_window()   # into Talk, once his worker holds the key
        wait_until(lambda: not bob.heading_waits(), "Bob's window to show the call connected", CALL_SECONDS)
        self.keep(bob, "alone-in-talk")

    def key_lines(self, member):
        return member.worker_log().count(KEY_READY_LINE)

    def test_a_share_without_a_call_gives_the_key_and_hands_it_to_the_sharers_call(self):
        alice, bob = self.alice, self.bob
        self.share_in_talk()
        bob.join_from_window()   # returns once his worker holds the key the share's worker gave
        wait_until(lambda: not bob.heading_waits(), "Bob's window to show the call connected", CALL_SECONDS)
        self.keep(bob, "key-from-the-share")
        first_share = self.share_workers(alice)

        # Alice joins the channel she shares in: the share stops, her call joins and the share comes back.
        user = alice.user
        user.close_focused_window()
        bob_keys = self.key_lines(bob)
        user.click(user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "Alice's Voice channel window")[JOIN_BUTTON])
        user.wait_for_buttons(BUTTONS_CONNECTED, "Alice in the call")
        wait_until(lambda: KEY_READY_LINE in alice.worker_log(), "Alice's worker to hold the call's key",
                   CALL_SECONDS)
        wait_until(lambda: self.key_lines(bob) > bob_keys, "Bob's worker to take the new call's key", CALL_SECONDS)
        wait_until(lambda: not alice.heading_waits() and not bob.heading_waits(),
                   "both windows to show the call connected", CALL_SECONDS)
        wait_until(lambda: self.share_workers(alice) and self.share_workers(alice) != first_share
                   and self.share_running(), "Alice's share to start again", CALL_SECONDS)
        wait_until(lambda: SHARE_LEAVES_KEYS_LINE in alice.worker_log(), "the new share to leave the keys to the call",
                   CALL_SECONDS)
        self.assertEqual(sorted(alice.in_voice(self.talk)), sorted([alice.client.key_text, bob.client.key_text]))
        self.keep(alice, "call-after-share")

    def watch_as_bob(self):
        """Bob, in no call, opens Talk's Screen sharing window and watches Alice's share; gives the viewer."""
        bob = self.bob
        user = bob.user
        user.pick_first_server(SIDEBAR_LINES)
        user.click_sidebar_line(VOICE_LINE)
        user.click(user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "Bob's Voice channel window")[SCREEN_SHARING_BUTTON])
        user.click(user.wait_for_buttons(SCREEN_WINDOW_BUTTONS, "Bob's Screen sharing window")[WATCH_BUTTON])
        return wait_until(lambda: self.viewers(bob), "Bob's viewer", CALL_SECONDS)

    def test_a_viewer_follows_the_share_through_its_hand_over_to_the_sharers_call(self):
        alice, bob = self.alice, self.bob
        self.share_in_talk()
        first_viewer = self.watch_as_bob()
        first_share = self.share_workers(alice)
        wait_until(lambda: VIEWER_BYTES_LINE in bob.worker_log(), "the share's bytes in Bob's viewer", CALL_SECONDS)

        # Alice joins the channel she shares in: the share stops, her call joins and the share comes back.
        alice.user.close_focused_window()
        alice.user.click(alice.user.wait_for_buttons(BUTTONS_BEFORE_JOINING, "Alice's Voice channel window")[JOIN_BUTTON])
        wait_until(lambda: self.share_workers(alice) and self.share_workers(alice) != first_share
                   and self.share_running(), "Alice's share to start again", CALL_SECONDS)
        wait_until(lambda: self.viewers(bob) and self.viewers(bob) != first_viewer, "Bob's viewer to start again",
                   CALL_SECONDS)
        wait_until(lambda: bob.worker_log().count(VIEWER_BYTES_LINE) == 2, "the share's bytes in Bob's new viewer",
                   CALL_SECONDS)
        self.assertNotEqual(bob.desktop.status_line(), WATCHED_SHARE_ENDED)
        self.keep(bob, "watching-after-hand-over")

    def sharer_row_end(self, member):
        """Where the text of the sidebar's row of Talk's sharer ends: "Alice  ▣ sharing" is shorter than
        "Alice  ▣ not sending"."""
        shot = member.user.shot()
        lines = member.user.sidebar_lines(shot)
        if len(lines) != SIDEBAR_LINES + 1:
            return None
        top, bottom = lines[SHARER_ROW]
        box = SIDEBAR
        return max(x for x in range(box.x, box.x + box.width)
                   if any(shot.pixel(x, y) != WINDOW_FILL for y in range(top, bottom)))

    def test_a_viewer_of_a_share_whose_sharers_desktop_was_killed_is_told_before_the_server_drops_it(self):
        alice, bob = self.alice, self.bob
        self.share_in_talk()
        self.watch_as_bob()
        wait_until(lambda: VIEWER_BYTES_LINE in bob.worker_log(), "the share's bytes in Bob's viewer", CALL_SECONDS)
        sharing_end = wait_until(lambda: self.sharer_row_end(bob), "Alice's row under Talk in Bob's sidebar",
                                 CALL_SECONDS)
        self.keep(bob, "watching-before-the-kill")

        # Alice's whole desktop, her share's worker with it, as a crash or the system's killer leaves it:
        # nothing ends the share or its membership, which the server lists until their renewals lapse.
        for pid in [pid for pid, _ in running_children(alice.desktop.process.pid)] + [alice.desktop.process.pid]:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        alice.desktop.process.wait()
        wait_until(lambda: bob.desktop.status_line() == WATCHED_SHARE_ENDED, "Bob told that the share ended",
                   CALL_SECONDS)
        self.assertTrue(self.share_running(), "told while the server still lists the share")
        self.assertEqual(self.viewers(bob), [], "no viewer left on the silent share")
        self.assertEqual(bob.worker_log().count(VIEWER_BYTES_LINE), 1, "no bytes came after the kill")
        self.assertGreater(wait_until(lambda: self.sharer_row_end(bob), "Alice's row", CALL_SECONDS), sharing_end,
                           "the row says the listed share sends nothing")
        self.keep(bob, "told-the-share-ended")

    def row_text_ends(self, member):
        """Where the text of each participant row of the focused Voice channel window ends, top to bottom:
        the rightmost drawn column left of the row's volume slider."""
        shot = member.user.shot()
        box = focused_window(shot)
        ends = []
        for slider in sliders(shot, box):
            drawn = [x for x in range(box.x + ROW_TEXT_LEFT, slider.x - SLIDER_BORDER)
                     if any(shot.pixel(x, y) != WINDOW_FILL for y in range(slider.y, slider.y + slider.height))]
            ends.append(max(drawn, default=None))
        return ends

    def test_a_sharer_without_a_call_is_listed_as_sharing_not_listening(self):
        alice, bob = self.alice, self.bob
        # One display name for both: their rows differ in the state word alone.
        server_id = alice.client.call("GET", "/api/v1/servers")[0]["id"]
        for member in (alice, bob):
            member.client.call("PATCH", f"/api/v1/servers/{server_id}/profile", {"display_name": "Sam"})
        self.share_in_talk()
        bob.join_from_window()   # into Talk, where Alice has no call
        # The rows come in the server's order.
        listed = {p["public_key"]: (index, p["screen_sharing"]) for index, p in
                  enumerate(bob.client.call("GET", f"/api/v1/channels/{self.talk}/voice"))}
        self.assertEqual(sorted(listed), sorted([alice.client.key_text, bob.client.key_text]))
        (sharer_row, sharing), (listener_row, _) = listed[alice.client.key_text], listed[bob.client.key_text]
        self.assertTrue(sharing)
        # "Sam · sharing" for Alice, "Sam · listening" for Bob, whose call hears the channel.
        ends = wait_until(lambda: (lambda found: found if len(found) == 2 and None not in found else None)(
            self.row_text_ends(bob)), "two participant rows in Bob's window", CALL_SECONDS)
        self.keep(bob, "sharer-without-a-call")
        self.assertLess(ends[sharer_row], ends[listener_row], "the sharer's row reads as long as the listener's")


if __name__ == "__main__":
    unittest.main()
