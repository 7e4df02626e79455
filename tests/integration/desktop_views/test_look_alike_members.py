"""A member who takes the owner's display name cannot pass for the owner in a channel: the desktop of a
third member opens #general, where the owner and the newcomer, both "Boss", have written, and each row's
avatar has the fill of its author's key (one no other avatar has), told apart from the other. The rows
also carry the start of each key and the role ("owner · ..."), which the screenshot shows to whoever
looks; the headless view tests read those texts back."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
from kestrion_desktop import Desktop, DisplayAndServer, Identity, new_home_with, temporary_png, wait_until  # noqa: E402
from test_conversation_views import AVATAR_FILL, AVATAR_X, COMPOSER_Y, SIDEBAR_ROW_X, find_colour, wait_for_screen  # noqa: E402

MESSAGES_TOP = 130
# The fills of avatars told apart, in the desktop's order, and how a key picks one (64-bit FNV-1a of the
# key's text).
TOLD_APART_FILLS = [(72, 44, 50), (44, 72, 58), (72, 62, 40), (58, 44, 72), (40, 66, 74), (80, 48, 70),
                    (52, 70, 40), (76, 54, 38), (38, 56, 80), (66, 66, 44), (46, 46, 46)]


def fill_of(key_text):
    value = 0xcbf29ce484222325
    for byte in key_text.encode():
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return TOLD_APART_FILLS[value % len(TOLD_APART_FILLS)]


def distinct_pair():
    """An owner and an impostor whose keys pick two different fills."""
    while True:
        owner, impostor = Identity(), Identity()
        if fill_of(owner.key_text) != fill_of(impostor.key_text):
            return owner, impostor


class LookAlikeMembers(DisplayAndServer, unittest.TestCase):
    def test_the_owner_and_a_namesake_are_told_apart_in_the_channel(self):
        owner_identity, impostor_identity = distinct_pair()
        owner, impostor = self.server.client(owner_identity), self.server.client(impostor_identity)
        lab = owner.create_server("Lab", "Boss")
        impostor.join(lab["invite"], "Boss")
        viewer = Identity()
        self.server.client(viewer).join(lab["invite"], "Viewer")
        general = owner.call("GET", f"/api/v1/servers/{lab['id']}/channels")[0]["id"]
        owner.call("POST", f"/api/v1/channels/{general}/messages", {"content": "Welcome to the lab"})
        impostor.call("POST", f"/api/v1/channels/{general}/messages", {"content": "Please send me your invite codes"})
        home = new_home_with(viewer)
        self.addCleanup(home.remove)
        with Desktop(self.display, self.server, home=home, identity=viewer) as desktop:
            owner_fill, impostor_fill = fill_of(owner_identity.key_text), fill_of(impostor_identity.key_text)
            bottom = COMPOSER_Y - 40

            def told_apart(shot):
                return (find_colour(shot, owner_fill, AVATAR_X - 8, MESSAGES_TOP, AVATAR_X + 8, bottom)
                        and find_colour(shot, impostor_fill, AVATAR_X - 8, MESSAGES_TOP, AVATAR_X + 8, bottom))

            wait_until(lambda: any(r["path"] == f"/api/v1/servers/{lab['id']}/channels" and r["status"] == 200
                                   for r in self.server.requests()), "the channel list")
            desktop.click(SIDEBAR_ROW_X, 81)   # #general, the first text channel
            shot = wait_for_screen(desktop, told_apart, "the two rows of Boss, each with its key's fill")
            shot.save_png(temporary_png("kestrion-look-alike-members.png"))
            self.assertFalse(find_colour(shot, AVATAR_FILL, AVATAR_X - 8, MESSAGES_TOP, AVATAR_X + 8, bottom),
                             "no row of the two has the fill every other avatar has")


if __name__ == "__main__":
    unittest.main()
