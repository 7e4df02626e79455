"""The conversation views as a user drives them, against the test server: a window on a server with
channels and messages, the quick switcher chosen with the pointer, a message typed and sent with
Return, a message from someone else arriving by itself, and older messages loaded by scrolling up.
Keys go with no delay between events on purpose: press and release land between two frames.

Positions follow the window's fixed layout (1040 x 700: rail 76 points, sidebar 210, margins) or are
found by colour in a band the layout fixes; screenshots of each page are kept for a developer to look at.
"""

import base64
import json
import struct
import zlib
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import WAIT_SECONDS, Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402

RAIL_FILL = (12, 14, 18)
ACCENT = (101, 118, 255)
SEND_DIMMED_FILL = (67, 78, 163)         # the Send button while there is nothing to send (blended: ±2)
AVATAR_FILL = (44, 50, 72)
WINDOW_WIDTH, WINDOW_HEIGHT = 1040, 700
RAIL_CENTRE_X = 38
FIRST_SERVER_BUTTON_Y = 62
SIDEBAR_ROW_X = 150
SIDEBAR_ROWS = (84, 70, 280, 115)        # left, top, right, bottom of the first two channel rows
SERVERS_BUTTON = (RAIL_CENTRE_X, 112)    # the rail's "Servers", under the one server button
SERVERS_BUTTON_EDGE = (14, 104)          # inside that button, left of its label
BUTTON_FILL = (60, 60, 60)
CENTRAL_LEFT = 302                       # rail 76 + sidebar 210 + the central panel's margin 16
COMPOSER_Y = WINDOW_HEIGHT - 70          # inside the 52-point text box above the counter row
AVATAR_X = CENTRAL_LEFT + 22             # inside the first column of every message row's badge
SWITCHER_FIRST_RESULT_Y = 195            # 72 below the top, then the title bar, the field and its hint
SWITCHER_SECOND_RESULT_Y = 234           # one result row (32 points and the spacing) further down
SWITCHER_LEFT_PADDING_X = 314            # inside the 420-point window centred on the window, left of its rows
WINDOW_FILL = (24, 27, 34)
HOME_SERVER_BUTTONS = (CENTRAL_LEFT, 140, CENTRAL_LEFT + 60, 200)   # below the heading and Join / Create
DIRECT_TAB = (CENTRAL_LEFT + 70, 32)     # right of Back and the separator, on the label's own row
SETTINGS_TAB = (CENTRAL_LEFT + 230, 32)
OLDER_MESSAGES = 120                     # more than one page, so there is something to page in
PICTURE_WIDTH, PICTURE_HEIGHT, PICTURE_COLOUR = 200, 80, (200, 40, 90)
SCROLL_NOTCHES = 60


def solid_png(width, height, rgb):
    row = b"\0" + bytes(rgb) * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def messages_requests(server, channel, query_part=None):
    return [r for r in server.requests() if r["method"] == "GET" and r["path"] == f"/api/v1/channels/{channel}/messages"
            and (query_part is None or query_part in (r["query"] or ""))]


def posted_contents(server, channel, key_text):
    """The contents of the messages `key_text` posted to `channel`, in order."""
    found = []
    for r in server.requests():
        signer = dict((name.lower(), value) for name, value in r["headers"]).get("x-kestrion-key")
        if (r["method"] == "POST" and r["path"] == f"/api/v1/channels/{channel}/messages" and r["status"] == 200
                and signer == key_text):
            found.append(json.loads(base64.b64decode(r["body_base64"]))["content"])
    return found


def badge_rows(shot, top, bottom):
    """How many message rows show between `top` and `bottom`: runs of the avatar fill at AVATAR_X."""
    rows, inside = 0, False
    for y in range(top, bottom):
        filled = shot.pixel(AVATAR_X, y) == AVATAR_FILL
        rows += filled and not inside
        inside = filled
    return rows


def wait_for_screen(desktop, condition, what, seconds=WAIT_SECONDS):
    """Waits until `condition(screenshot)` holds and returns that screenshot; on a timeout the last one is
    kept for whoever looks into the failure."""
    last = []

    def check():
        last[:] = [desktop.screenshot()]
        return condition(last[0]) and last[0]
    try:
        return wait_until(check, what, seconds)
    except AssertionError:
        if last:
            last[0].save_png(temporary_png("kestrion-views-failure.png"))
        raise


def find_colour(shot, colour, left, top, right, bottom):
    for y in range(top, bottom):
        for x in range(left, right):
            if shot.pixel(x, y) == colour:
                return x, y
    return None


class ConversationViewsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Xvfb()
        cls.server = TestServer()
        cls.friend = cls.server.client()
        created = cls.friend.create_server("Kestrion Lab", "Ada")
        cls.server_id = created["id"]
        channels = cls.friend.call("GET", f"/api/v1/servers/{cls.server_id}/channels")
        cls.general = channels[0]["id"]
        cls.random = cls.friend.call("POST", f"/api/v1/servers/{cls.server_id}/channels",
                                     {"kind": "text", "name": "random"})["id"]
        for number in range(OLDER_MESSAGES):
            cls.friend.call("POST", f"/api/v1/channels/{cls.general}/messages",
                            {"content": f"older message {number}", "attachment_id": None})
        cls.friend.call("POST", f"/api/v1/channels/{cls.general}/messages",
                        {"content": "The notes are at https://example.org/notes.", "attachment_id": None})
        picture = cls.friend.call("POST", f"/api/v1/channels/{cls.general}/media",
                                  body=solid_png(PICTURE_WIDTH, PICTURE_HEIGHT, PICTURE_COLOUR), content_type="image/png",
                                  headers=[("x-kestrion-filename", "swatch.png")])
        cls.friend.call("POST", f"/api/v1/channels/{cls.general}/messages",
                        {"content": "", "attachment_id": picture["attachment"]["id"]})
        cls.friend.call("POST", f"/api/v1/channels/{cls.random}/messages",
                        {"content": "random says hi", "attachment_id": None})
        cls.home = TempHome()
        cls.identity = cls.home.write_identity()
        cls.server.client(cls.identity).join(created["invite"], "You")

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()
        cls.server.stop()
        cls.display.stop()

    def test_a_user_reads_switches_sends_receives_and_pages(self):
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            # The server arrives over its event stream; its rail button opens it and its first channel.
            wait_for_screen(desktop, lambda shot: shot.pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) != RAIL_FILL,
                            "the server's rail button")
            desktop.click(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y)
            wait_for_screen(desktop, lambda shot: messages_requests(self.server, self.general), "the first channel's messages")

            shot = wait_for_screen(
                desktop, lambda shot: shot.pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) == ACCENT
                and badge_rows(shot, 100, COMPOSER_Y - 40) >= 3, "the channel's messages under a highlighted server button")
            # The picture under the last message, drawn whole at its own size (smaller than 560 x 360).
            def whole_picture(shot):
                corner = find_colour(shot, PICTURE_COLOUR, CENTRAL_LEFT, 100, CENTRAL_LEFT + 200, COMPOSER_Y - 40)
                if corner is None or corner[1] + PICTURE_HEIGHT + 1 >= COMPOSER_Y - 40:
                    return False
                inside = shot.pixel(corner[0] + PICTURE_WIDTH // 2, corner[1] + PICTURE_HEIGHT // 2)
                right = shot.pixel(corner[0] + PICTURE_WIDTH + 20, corner[1] + PICTURE_HEIGHT // 2)
                below = shot.pixel(corner[0] + PICTURE_WIDTH // 2, corner[1] + PICTURE_HEIGHT + 12)
                return inside == PICTURE_COLOUR and right != PICTURE_COLOUR and below != PICTURE_COLOUR
            shot = wait_for_screen(desktop, whole_picture, "the attached picture drawn whole at its size")
            shot.save_png(temporary_png("kestrion-views-channel.png"))
            self.assertEqual(shot.pixel(RAIL_CENTRE_X, WINDOW_HEIGHT - 10), RAIL_FILL)

            # Ctrl+K, part of the other channel's name, and its result chosen with the pointer.
            # Every channel, conversation and server is listed until the query narrows it to one result:
            # the window's own fill beside a second result row is there, then gone.
            second_row = (SWITCHER_LEFT_PADDING_X, SWITCHER_SECOND_RESULT_Y)
            desktop.key("ctrl+k")
            wait_for_screen(desktop, lambda shot: shot.pixel(*second_row) == WINDOW_FILL, "the switcher's results")
            desktop.type_text("RAN")
            wait_for_screen(desktop, lambda shot: shot.pixel(*second_row) != WINDOW_FILL, "the one result left")
            desktop.click(WINDOW_WIDTH // 2, SWITCHER_FIRST_RESULT_Y)
            wait_until(lambda: messages_requests(self.server, self.random), "the chosen channel's history")

            # The composer: click, type, Return. Exactly what was typed reaches the server. The click waits
            # for the chosen channel's composer, its Send button dimmed while the box is empty: a slow frame
            # can still be closing the switcher.
            dimmed = (WINDOW_WIDTH - 68, COMPOSER_Y + 12)
            wait_for_screen(desktop, lambda shot: all(abs(a - b) <= 2 for a, b in zip(shot.pixel(*dimmed), SEND_DIMMED_FILL)),
                            "the chosen channel's composer")
            desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
            typed = "Hello from the views test, 100% ##plain text"
            desktop.type_text(typed)

            shot = wait_for_screen(desktop, lambda shot: find_colour(shot, ACCENT, WINDOW_WIDTH - 140, COMPOSER_Y - 30,
                                                                     WINDOW_WIDTH - 16, COMPOSER_Y + 20),
                                   "the Send button in its fill once there is text")
            shot.save_png(temporary_png("kestrion-views-composer.png"))
            desktop.key("Return")
            wait_for_screen(desktop, lambda shot: posted_contents(self.server, self.random, self.identity.key_text) == [typed],
                            "exactly the typed message at the server")

            # Someone else writes: the message shows without anything done here.
            rows_before = badge_rows(desktop.screenshot(), 100, COMPOSER_Y - 40)
            self.friend.call("POST", f"/api/v1/channels/{self.random}/messages",
                             {"content": "a reply from Ada", "attachment_id": None})
            wait_for_screen(desktop, lambda shot: badge_rows(shot, 100, COMPOSER_Y - 40) > rows_before,
                            "the other person's message")

            # Back in the long channel, scrolling up asks for the page before the oldest loaded one.
            desktop.click(SIDEBAR_ROW_X, 81)
            desktop.mouse_move(CENTRAL_LEFT + 300, 300)
            for _ in range(SCROLL_NOTCHES):
                desktop.click(CENTRAL_LEFT + 300, 300, button=4)
            wait_until(lambda: messages_requests(self.server, self.general, "before="), "an older page")

    def test_pages_in_their_colours(self):
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            # The window reopens the last channel once the server's channel list is in; a page chosen
            # before that would be left for the channel, so the tests below start after it.
            wait_for_screen(desktop, lambda shot: find_colour(shot, ACCENT, *SIDEBAR_ROWS), "the last channel reopened")
            desktop.click(*SERVERS_BUTTON)
            desktop.mouse_move(WINDOW_WIDTH - 100, WINDOW_HEIGHT - 100)
            shot = wait_for_screen(desktop, lambda shot: shot.pixel(RAIL_CENTRE_X, WINDOW_HEIGHT - 10) == RAIL_FILL
                                   and shot.pixel(*SERVERS_BUTTON_EDGE) == BUTTON_FILL   # no longer hovered
                                   and find_colour(shot, BUTTON_FILL, *HOME_SERVER_BUTTONS)
                                   and not find_colour(shot, ACCENT, *SIDEBAR_ROWS), "the home page's server buttons")
            shot.save_png(temporary_png("kestrion-views-home.png"))
            desktop.click(*SETTINGS_TAB)
            desktop.mouse_move(WINDOW_WIDTH - 100, WINDOW_HEIGHT - 100)   # a hovered tab takes the hover fill
            shot = wait_for_screen(desktop, lambda shot: find_colour(shot, ACCENT, CENTRAL_LEFT, 60, CENTRAL_LEFT + 60, 80),
                                   "the Settings page with its own Settings tab highlighted")
            shot.save_png(temporary_png("kestrion-views-settings.png"))
            desktop.click(*DIRECT_TAB)
            desktop.mouse_move(WINDOW_WIDTH - 100, WINDOW_HEIGHT - 100)
            shot = wait_for_screen(desktop, lambda shot: find_colour(shot, ACCENT, DIRECT_TAB[0] - 8, DIRECT_TAB[1] - 8,
                                                                     DIRECT_TAB[0] + 8, DIRECT_TAB[1] + 8),
                                   "the direct-message tab highlighted")
            shot.save_png(temporary_png("kestrion-views-direct.png"))


if __name__ == "__main__":
    unittest.main()
