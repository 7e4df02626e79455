"""A channel's view at its newest message stays there as messages arrive through the long poll, whatever
the rows above measure once they are laid out: after a message of 12,500 characters that no font has
(drawn as blanks, its row laid out again as the atlas changes), each of three short messages from a
friend shows whole at the bottom of the view, its author's badge and its text line above the composer,
without the user scrolling. Screenshots are kept for a developer to look at.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_script_texts import (ACCENT, FIRST_SERVER_BUTTON_Y, MESSAGES_BOTTOM, RAIL_CENTRE_X, RAIL_FILL,  # noqa: E402
                               WINDOW_WIDTH)
from glyph_rows import newest_text_line, inked  # noqa: E402


def is_long_poll(entry, channel):
    return (entry["method"] == "GET" and entry["path"] == f"/api/v1/channels/{channel}/messages"
            and "wait=" in entry.get("query", ""))

# Supplementary private use characters: no face has any of them.
FACELESS = "".join(chr(0x100000 + number % 4000) for number in range(12_500))
ARRIVALS = ["the first after it", "a second one", "and the newest"]
TEXT_INK = 40   # columns of ink a short line of Latin letters has at least


class ViewAtNewestTest(unittest.TestCase):
    def test_arrivals_after_a_long_faceless_message_stay_in_view(self):
        with Xvfb() as display, TestServer(extra_args=("--no-text-limits",)) as server, TempHome() as home:
            identity = home.write_identity()
            owner = server.client(identity)
            created = owner.create_server("Lab", "You")
            general = owner.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
            friend = server.client()
            friend.join(created["invite"], "Ada")

            def post(text):
                friend.call("POST", f"/api/v1/channels/{general}/messages", {"content": text, "attachment_id": None})
            post("before it")
            post(FACELESS)
            with Desktop(display, server, home=home, identity=identity) as desktop:
                wait_until(lambda: desktop.screenshot().pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) != RAIL_FILL,
                           "the server's rail button")
                desktop.click(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y)
                desktop.mouse_move(WINDOW_WIDTH - 40, 40)   # a hovered row or button takes the hover fill
                wait_until(lambda: desktop.screenshot().pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) == ACCENT,
                           "the server opened")
                # The long message's row fills the view, its badge above it; the arrivals come by the long poll.
                wait_until(lambda: any(is_long_poll(entry, general) for entry in server.requests()),
                           "the channel's long poll")
                for number, text in enumerate(ARRIVALS):
                    before = newest_text_line(desktop.screenshot(), MESSAGES_BOTTOM)
                    post(text)

                    def shown():
                        line = newest_text_line(desktop.screenshot(), MESSAGES_BOTTOM)
                        return line and line != before and inked(line) >= TEXT_INK
                    try:
                        wait_until(shown, f"arrival {number + 1} in view")
                    finally:
                        desktop.screenshot().save_png(temporary_png(f"kestrion-view-at-newest-{number + 1}.png"))


if __name__ == "__main__":
    unittest.main()
