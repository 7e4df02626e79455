"""Texts made to mislead or to stall, from a server that takes them (`--no-text-limits`), as a user meets
them in a channel at 760 x 480, 1040 x 700 and 1600 x 1000: a sender's name of 100 characters, a long
server name, a long message, 5,000 right-to-left overrides before "gnp.exe", an attachment named
"invoice" U+202E "gnp.exe", and last a word of 2,000 letters with 50 combining marks each. The channel
opens on its newest message, which shows at every size once the window has settled (the atlas built
again with the marks included): the view is never the empty end of a row measured taller than it is
drawn. Screenshots of each size are kept for a developer to look at
(KESTRION_SCREENSHOT_DIR, else the temporary folder); how names, file names and marks are drawn is
checked in the unit tests of the text code.
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_windows"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from window_finder import FIELD_FILL, Box, blocks  # noqa: E402
from test_conversation_views import (CENTRAL_LEFT, FIRST_SERVER_BUTTON_Y, RAIL_CENTRE_X, RAIL_FILL,  # noqa: E402
                                     badge_rows, messages_requests)

SIZES = ((1040, 700), (760, 480), (1600, 1000))
SCREEN = "1600x1000x24"
LONG_SERVER = ("Northern Lights Amateur Astronomy and Telescope Builders Club of the Greater Lakeside Area "
               "2026 ed.")[:100]
LONG_SENDER = ("Maximiliana Theodora Wilhelmina von Hohenzollern-Sigmaringen und Liechtenstein-Vaduz "
               "Castle Keeper")[:100]
LONG_MESSAGE = "The quick brown fox jumps over the lazy dog near the riverbank at dawn. " * 12
OVERRIDES = "\u202E" * 5000 + "gnp.exe\nthe next paragraph reads as written"
SPOOFED_FILE = "invoice\u202Egnp.exe"
# Marks of three blocks: the built-in one, the supplement and the marks for symbols.
MARKS = "".join(chr(c) for c in [*range(0x0300, 0x0310), *range(0x1DC0, 0x1DD0), *range(0x20D0, 0x20E0), 0xFE20, 0xFE21])
STACKED = ("c" + MARKS) * 2000
MESSAGES_TOP = 90                # below the top bar at every size
COMPOSER_ROOM = 110              # the composer and its counter row, from the window's bottom
CONNECTED_GREEN = (59, 203, 141)
SEARCH_ROW = Box(CENTRAL_LEFT, 55, 250, 90)   # where a conversation page's search field starts
LETTERED_ROWS = 60               # pixel rows with letters: more than the heading and a tooltip hold


def connected_dot(shot, width):
    """The connection indicator's green dot, which the top bar keeps against the window's right edge:
    found there, the frame was drawn at the window's present size."""
    return any(shot.pixel(x, y) == CONNECTED_GREEN for y in range(10, 90) for x in range(width - 140, width - 10))


def letter(pixel):
    """The light grey or white of text on the dark page."""
    return min(pixel) > 150 and max(pixel) - min(pixel) < 40


def lettered_rows(shot, width, height):
    """How many pixel rows of the message area hold letters."""
    return sum(1 for y in range(MESSAGES_TOP, height - COMPOSER_ROOM)
               if any(letter(shot.pixel(x, y)) for x in range(CENTRAL_LEFT, width - 30, 2)))


class HostileTextsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Xvfb(screen=SCREEN)
        cls.server = TestServer(extra_args=("--no-text-limits",))
        friend = cls.server.client()
        created = friend.create_server(LONG_SERVER, LONG_SENDER)
        cls.general = friend.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]

        def post(content, attachment_id=None):
            friend.call("POST", f"/api/v1/channels/{cls.general}/messages",
                        {"content": content, "attachment_id": attachment_id})
        post(LONG_MESSAGE)
        post(OVERRIDES)
        upload = friend.call("POST", f"/api/v1/channels/{cls.general}/media", body=b"MZ" + bytes(100),
                             content_type="application/octet-stream",
                             headers=[("x-kestrion-filename", SPOOFED_FILE.encode())])
        post("here is the invoice", upload["attachment"]["id"])
        post(STACKED)
        cls.home = TempHome()
        cls.identity = cls.home.write_identity()
        cls.server.client(cls.identity).join(created["invite"], "You")

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()
        cls.server.stop()
        cls.display.stop()

    def screen(self, desktop, condition, what):
        last = []

        def check():
            try:
                last[:] = [desktop.screenshot()]
            except subprocess.CalledProcessError:
                return None
            if desktop.process.poll() is not None:
                raise AssertionError(f"the desktop ended with {desktop.process.returncode}: {desktop.output()[-2000:]}")
            return last[0] if condition(last[0]) else None
        try:
            return wait_until(check, what)
        except AssertionError:
            if last:
                last[0].save_png(temporary_png("kestrion-hostile-failure.png"))
            raise

    def test_the_newest_message_shows_at_every_size(self):
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            self.screen(desktop, lambda shot: shot.pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) != RAIL_FILL,
                        "the server's rail button")
            desktop.click(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y)
            # The pointer rests in the window's corner, where it raises no tooltip.
            desktop.mouse_move(min(SIZES)[0] - 4, min(SIZES)[1] - 4)
            wait_until(lambda: messages_requests(self.server, self.general), "the channel's messages")
            self.screen(desktop, lambda shot: blocks(shot, FIELD_FILL, SEARCH_ROW) and
                        badge_rows(shot, MESSAGES_TOP, shot.height - COMPOSER_ROOM) >= 1, "the channel's messages drawn")
            for width, height in SIZES:
                desktop._xdotool("windowsize", str(desktop.window), str(width), str(height))
                # Judged once the window has settled: the atlas built again for the marks changes
                # what a row measures, and a frame drawn before that proves nothing.
                previous = []

                def settled(shot):
                    same = previous and previous[0].rgb == shot.rgb
                    previous[:] = [shot]
                    return (shot.width, shot.height) == (width, height) and same and connected_dot(shot, width)
                shot = self.screen(desktop, settled, f"the window settled at {width} x {height}")
                shot.save_png(temporary_png(f"kestrion-hostile-texts-{width}x{height}.png"))
                self.assertGreaterEqual(lettered_rows(shot, width, height), LETTERED_ROWS,
                                        f"the newest message in view at {width} x {height}")


if __name__ == "__main__":
    unittest.main()
