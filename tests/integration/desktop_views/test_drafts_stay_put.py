"""Drafts as a user leaves them, in the real window against the test server: a draft typed in a direct
conversation, another typed in a channel, Alt+Left back to the conversation while the channel's box has
the keyboard, Escape, and back again. Both drafts stay where they were typed and nothing is sent until
each is sent on purpose with Return, which shows exactly what each draft held.

Screens are told apart by the top bar: the "Direct messages" tab is highlighted on a conversation.
"""

import base64
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_conversation_views import (ACCENT, CENTRAL_LEFT, COMPOSER_Y, DIRECT_TAB, SIDEBAR_ROWS,  # noqa: E402
                                     SWITCHER_FIRST_RESULT_Y, SWITCHER_LEFT_PADDING_X, SWITCHER_SECOND_RESULT_Y,
                                     WINDOW_FILL, WINDOW_WIDTH, find_colour, wait_for_screen)

CHANNEL_DRAFT = "only for the channel"
FRIEND_DRAFT = "only for Ada"


def posted(server, path):
    """The contents of every message post to `path`, answered or not."""
    return [json.loads(base64.b64decode(r["body_base64"]))["content"] for r in server.requests()
            if r["method"] == "POST" and r["path"] == path]


def on_conversation(shot):
    return find_colour(shot, ACCENT, DIRECT_TAB[0] - 8, DIRECT_TAB[1] - 8, DIRECT_TAB[0] + 8, DIRECT_TAB[1] + 8)


class DraftsStayPutTest(unittest.TestCase):
    def setUp(self):
        self.display = Xvfb()
        self.server = TestServer()
        friend = self.server.client()
        created = friend.create_server("Draft Lab", "Ada")
        self.general = friend.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
        self.home = TempHome()
        self.identity = self.home.write_identity()
        self.server.client(self.identity).join(created["invite"], "You")
        self.conversation = friend.call("POST", "/api/v1/dms", {"recipient_key": self.identity.key_text})["id"]
        self.channel_posts = f"/api/v1/channels/{self.general}/messages"
        self.friend_posts = f"/api/v1/dms/{self.conversation}/messages"

    def tearDown(self):
        self.home.remove()
        self.server.stop()
        self.display.stop()

    def jump_to(self, desktop, query):
        """Ctrl+K, a query that leaves one result, and that result chosen with the pointer."""
        second_row = (SWITCHER_LEFT_PADDING_X, SWITCHER_SECOND_RESULT_Y)
        desktop.key("ctrl+k")
        wait_for_screen(desktop, lambda shot: shot.pixel(*second_row) == WINDOW_FILL, "the switcher's results")
        desktop.type_text(query)
        wait_for_screen(desktop, lambda shot: shot.pixel(*second_row) != WINDOW_FILL, "the one result left")
        desktop.click(WINDOW_WIDTH // 2, SWITCHER_FIRST_RESULT_Y)

    def type_in_composer(self, desktop, text):
        desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
        desktop.type_text(text)
        wait_for_screen(desktop, lambda shot: find_colour(shot, ACCENT, WINDOW_WIDTH - 140, COMPOSER_Y - 30,
                                                          WINDOW_WIDTH - 16, COMPOSER_Y + 20),
                        "the Send button in its fill once there is text")

    def send_and_expect(self, desktop, path, text):
        desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
        desktop.key("Return")
        self.assertEqual(wait_until(lambda: posted(self.server, path), f"a post to {path}"), [text])

    def test_both_drafts_survive_alt_left_and_escape(self):
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            wait_for_screen(desktop, lambda shot: find_colour(shot, ACCENT, *SIDEBAR_ROWS), "the first channel opened")

            self.jump_to(desktop, "Ada")
            wait_for_screen(desktop, on_conversation, "the conversation with Ada")
            self.type_in_composer(desktop, FRIEND_DRAFT)

            self.jump_to(desktop, "general")
            wait_for_screen(desktop, lambda shot: not on_conversation(shot), "the channel")
            self.type_in_composer(desktop, CHANNEL_DRAFT)

            # The channel's box still has the keyboard when the screen goes back to the conversation.
            desktop.key("alt+Left")
            shot = wait_for_screen(desktop, on_conversation, "back in the conversation")
            shot.save_png(temporary_png("kestrion-drafts-conversation.png"))
            desktop.key("Escape")
            desktop.key("alt+Left")
            shot = wait_for_screen(desktop, lambda shot: not on_conversation(shot), "back in the channel")
            shot.save_png(temporary_png("kestrion-drafts-channel.png"))
            self.assertEqual(posted(self.server, self.channel_posts), [], "nothing sent to the channel")
            self.assertEqual(posted(self.server, self.friend_posts), [], "nothing sent to Ada")

            # Each draft, sent on purpose, is exactly what was typed there.
            self.send_and_expect(desktop, self.channel_posts, CHANNEL_DRAFT)
            self.jump_to(desktop, "Ada")
            wait_for_screen(desktop, on_conversation, "the conversation with Ada again")
            self.send_and_expect(desktop, self.friend_posts, FRIEND_DRAFT)
            self.assertEqual(posted(self.server, self.channel_posts), [CHANNEL_DRAFT])


if __name__ == "__main__":
    unittest.main()
