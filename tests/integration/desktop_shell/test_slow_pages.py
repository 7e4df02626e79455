"""The desktop against a server that holds every page of messages, as a user meets it: they click
through ten channels, none of whose pages come, go back to #general and send a message, and the message
reaches the server while every page still waits; each channel clicked gets its page asked for, those
left giving way to the one shown. The time from Return to the server's log of the send is printed (the
bound it is held to, 3 s, is a figure to read, not a test)."""

import base64
import json
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "desktop_views"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_conversation_views import (CENTRAL_LEFT, COMPOSER_Y, SIDEBAR_ROW_X, SIDEBAR_ROWS, badge_rows,  # noqa: E402
                                     wait_for_screen)

ROOMS = [f"room-{n:02d}" for n in range(10)]
# The sidebar's text channel rows, one below the other from #general's.
ROW_HEIGHT = (SIDEBAR_ROWS[3] - SIDEBAR_ROWS[1]) / 2
FIRST_ROW_Y = SIDEBAR_ROWS[1] + ROW_HEIGHT / 2
READ_THREADS = 8
MESSAGES_TOP = 130                   # below the channel's heading
TYPED = "sent past the pages"


def row_y(index):
    return round(FIRST_ROW_Y + index * ROW_HEIGHT)


class SlowPages(unittest.TestCase):
    def setUp(self):
        self.display = Xvfb()
        self.server = TestServer()
        friend = self.server.client()
        created = friend.create_server("Slow Lab", "Ada")
        channels_path = f"/api/v1/servers/{created['id']}/channels"
        for name in ROOMS:
            friend.call("POST", channels_path, {"kind": "text", "name": name})
        listed = friend.call("GET", channels_path)
        self.general = listed[0]["id"]
        self.rooms = [channel["id"] for channel in listed[1:]]
        self.home = TempHome()
        self.identity = self.home.write_identity()
        self.server.client(self.identity).join(created["invite"], "You")
        self.hold = os.path.join(self.home.path, "hold-pages")
        with open(self.hold, "w", encoding="utf-8") as file:
            file.write("held")
        self.server.set_faults([{"method": "GET", "page_requests": True, "hold_path": self.hold, "log_hold": True}])

    def tearDown(self):
        if os.path.exists(self.hold):
            os.remove(self.hold)
        self.home.remove()
        self.server.stop()
        self.display.stop()

    def pages(self, channel=None):
        return [r for r in self.server.requests()
                if r["method"] == "GET" and r["path"].endswith("/messages") and "wait=" not in (r["query"] or "")
                and (channel is None or r["path"] == f"/api/v1/channels/{channel}/messages")]

    def held_pages(self, channel=None):
        return [r for r in self.pages(channel) if r["status"] == "held"]

    def answered_pages(self):
        return [r for r in self.pages() if isinstance(r["status"], int)]

    def sends(self):
        path = f"/api/v1/channels/{self.general}/messages"
        return [r for r in self.server.requests() if r["method"] == "POST" and r["path"] == path and r["status"] == 200]

    def test_a_message_is_sent_while_every_page_waits(self):
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            wait_until(lambda: self.held_pages(self.general), "#general's page asked for")
            for index, room in enumerate(self.rooms, start=1):
                desktop.click(SIDEBAR_ROW_X, row_y(index))
                wait_until(lambda room=room: self.held_pages(room), f"the page of channel {index} asked for")
            self.assertGreaterEqual(len(self.held_pages()), READ_THREADS, "every read thread waits on a page")

            desktop.click(SIDEBAR_ROW_X, row_y(0))
            desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
            desktop.type_text(TYPED)
            pressed = time.monotonic()
            desktop.key("Return")
            sent = wait_until(self.sends, "the typed message sent")
            print(f"send reached the server {time.monotonic() - pressed:.2f} s after Return, "
                  f"with {len(self.held_pages())} page requests held", file=sys.stderr)
            self.assertEqual(json.loads(base64.b64decode(sent[0]["body_base64"]))["content"], TYPED)
            self.assertEqual(self.answered_pages(), [], "the send did not wait for the pages")
            shot = wait_for_screen(desktop, lambda shot: badge_rows(shot, MESSAGES_TOP, COMPOSER_Y - 40) >= 1,
                                   "the sent message shown in #general")
            shot.save_png(temporary_png("kestrion-slow-pages-sent.png"))
            self.assertEqual(self.answered_pages(), [], "shown before any page came")

            os.remove(self.hold)
            wait_until(lambda: self.answered_pages(), "the pages answered once let go")


if __name__ == "__main__":
    unittest.main()
