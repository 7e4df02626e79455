"""The road of a user between a busy channel and a quiet one, in the real window: they read #busy (25
messages), click #quiet, 30 more messages reach #busy before the window's own background sync reads
its newest page, and they go back with Alt+Left, which marks #busy read as a click would, and scroll up to the oldest
message. Every message the server holds for #busy must have been given to the window on the way (the test server's log names the
ids each page and long poll carried), no page asked for twice, and a message posted meanwhile must
come through the long poll within 3 s. Screenshots of the top and the bottom of #busy are kept for a
developer to look at.
"""

import collections
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_conversation_views import (CENTRAL_LEFT, COMPOSER_Y, SIDEBAR_ROW_X, SIDEBAR_ROWS, badge_rows,  # noqa: E402
                                     wait_for_screen)

READ_FIRST = 25
WHILE_AWAY = 30                # more than a page: the sync's page shares nothing with what was read
PAGE = 20
ROW_HEIGHT = (SIDEBAR_ROWS[3] - SIDEBAR_ROWS[1]) / 2
QUIET_ROW_Y = round(SIDEBAR_ROWS[1] + 1.5 * ROW_HEIGHT)
SYNC_SECONDS = 60              # the window syncs every 25 s; this only ends a hung test
LIVE_SECONDS = 3               # a bound waited up to, not a pause
SCROLL_NOTCHES = 20
MESSAGES_TOP = 130             # below the channel's heading


class BusyAndQuiet(unittest.TestCase):
    def setUp(self):
        self.display = Xvfb()
        self.server = TestServer()
        self.friend = self.server.client()
        created = self.friend.create_server("Lab", "Ada")
        channels_path = f"/api/v1/servers/{created['id']}/channels"
        self.busy = self.friend.call("GET", channels_path)[0]["id"]
        self.quiet = self.friend.call("POST", channels_path, {"kind": "text", "name": "quiet"})["id"]
        self.home = TempHome()
        self.identity = self.home.write_identity()
        self.server.client(self.identity).join(created["invite"], "You")
        self.held = []
        self.post(READ_FIRST)

    def tearDown(self):
        self.home.remove()
        self.server.stop()
        self.display.stop()

    def post(self, count):
        for _ in range(count):
            posted = self.friend.call("POST", f"/api/v1/channels/{self.busy}/messages",
                                      {"content": f"busy {len(self.held):02d}", "attachment_id": None})
            self.held.append(posted["id"])
        return self.held[-1]

    def lists_of(self, channel):
        """The message lists the server gave for `channel`, oldest first, with the ids each carried."""
        return [r for r in self.server.requests() if r["method"] == "GET" and r["status"] == 200
                and r["path"] == f"/api/v1/channels/{channel}/messages" and "message_ids" in r]

    def read_marks(self):
        return [r for r in self.server.requests() if r["method"] == "POST" and r["status"] == 204
                and r["path"] == f"/api/v1/channels/{self.busy}/read"]

    def given(self):
        return {message for r in self.lists_of(self.busy) for message in r["message_ids"]}

    def newest_pages_since(self, first):
        return [r for r in self.lists_of(self.busy)[first:]
                if r["query"] == f"limit={PAGE}"]

    def test_back_to_a_busy_channel_shows_all_it_holds(self):
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            wait_until(lambda: self.newest_pages_since(0), "#busy's first page")
            desktop.click(SIDEBAR_ROW_X, QUIET_ROW_Y)
            wait_until(lambda: self.lists_of(self.quiet), "#quiet's first page")

            self.post(WHILE_AWAY)
            read_before = len(self.lists_of(self.busy))
            wait_until(lambda: self.newest_pages_since(read_before), "the sync's page of #busy", SYNC_SECONDS)

            reads_before = len(self.read_marks())
            desktop.key("alt+Left")
            wait_until(lambda: len(self.read_marks()) > reads_before, "#busy marked read on the way back")
            shot = wait_for_screen(desktop, lambda shot: badge_rows(shot, MESSAGES_TOP, COMPOSER_Y - 40) >= 3,
                                   "#busy shown again")
            live = self.post(1)
            wait_until(lambda: live in self.given(), "the live message through the long poll", LIVE_SECONDS)
            shot = wait_for_screen(desktop, lambda shot: badge_rows(shot, MESSAGES_TOP, COMPOSER_Y - 40) >= 3,
                                   "the newest of #busy")
            shot.save_png(temporary_png("kestrion-busy-newest.png"))

            desktop.mouse_move(CENTRAL_LEFT + 300, 300)

            def scrolled_to_the_oldest():
                for _ in range(SCROLL_NOTCHES):
                    desktop.click(CENTRAL_LEFT + 300, 300, button=4)
                return self.held[0] in self.given() and set(self.held) <= self.given()
            wait_until(scrolled_to_the_oldest, "every message of #busy given to the window", SYNC_SECONDS)
            missing = [self.held.index(m) for m in self.held if m not in self.given()]
            self.assertEqual(missing, [], "messages never asked for")
            shot = desktop.screenshot()
            shot.save_png(temporary_png("kestrion-busy-oldest.png"))

            befores = collections.Counter(r["query"] for r in self.lists_of(self.busy) if "before=" in r["query"])
            self.assertEqual([query for query, count in befores.items() if count > 1], [],
                             "an older page asked for twice")
            self.assertIsNone(desktop.status_line())


if __name__ == "__main__":
    unittest.main()
