"""Texts that read as something else unless they are drawn as they are, in the real window at 1040 x 700:
an attachment named "\\u200Fpng\\u200F.exe" (right-to-left marks that made it read "exe.png"), a link
"https://example.org/\\u202Egnp.exe" (an override that made it read ".../exe.png"), and Arabic with a
colour heart typed into the composer. What each draws, character by character, is checked in the unit
tests of the text code; here the window shows them: the link hovered shows a tooltip with exactly the
glyphs of the link in the row (their pixels compared), a click opens the real address (a stand-in
xdg-open first on PATH records it), and the composer draws its text with the glyphs the message list
draws once it is sent, joined and right to left, the heart in colour. Screenshots are kept for a
developer to look at (KESTRION_SCREENSHOT_DIR, else the temporary folder).
"""

import os
import shutil
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_conversation_views import (CENTRAL_LEFT, COMPOSER_Y, FIRST_SERVER_BUTTON_Y, RAIL_CENTRE_X,  # noqa: E402
                                     RAIL_FILL, WINDOW_FILL, badge_rows, posted_contents, wait_for_screen)
from test_long_texts import link_blue  # noqa: E402
from test_script_texts import Clipboard, map_characters_to_keys  # noqa: E402

SPOOFED_FILE = "\u200fpng\u200f.exe"
SPOOFED_LINK = "https://example.org/\u202egnp.exe"
COMPOSED = "مرحبا بالعالم ❤️"
WINDOW_WIDTH = 1040
MESSAGES_TOP = 60
MESSAGES_BOTTOM = COMPOSER_Y - 40
MESSAGE_AREA = (CENTRAL_LEFT, MESSAGES_TOP, WINDOW_WIDTH - 10, MESSAGES_BOTTOM)
# Inside the composer's text box, right of the attach button and left of Send.
COMPOSER_TEXT = (CENTRAL_LEFT + 50, COMPOSER_Y - 18, WINDOW_WIDTH - 140, COMPOSER_Y + 30)
FIELD_FILL = (12, 14, 18)
CENTRAL_FILL = (17, 19, 24)
TOOLTIP_REACH = (420, 80)                # where a tooltip beside the pointer lies, right of and below it
TOOLTIP_PIXELS = 2000                    # of the window colour in that reach: a box, not a stray pixel
TOOLTIP_CORNER = 4                       # its corners' rounding, where what is under it shows
INK_CONTRAST = 60                        # a box holds glyphs when some pixel is this far from its background
COLOURFUL_SPREAD = 120
GLYPH_EDGE_SHARE = 0.02                  # of a text's glyph pixels that may differ between two drawings
TEXT_LINE_BELOW_BADGE = (18, 42)         # a row's text line, below its badge's top
AVATAR_FILL = (44, 50, 72)
BADGE_EDGE_X = CENTRAL_LEFT + 14         # inside every badge, left of its letter


def ink(shot, box, background):
    """The glyph pixels in `box` (left, top, right, bottom), those covered by their glyph half or more, as a
    set of (x, y) relative to their own box's top left corner: the same text drawn twice gives the same
    set, wherever and in whatever colour."""
    left, top, right, bottom = box
    contrast = {(x, y): max(abs(a - b) for a, b in zip(shot.pixel(x, y), background))
                for y in range(top, bottom) for x in range(left, right)}
    full = max(contrast.values(), default=0)
    if full < INK_CONTRAST:
        return set()
    found = [point for point, value in contrast.items() if value * 2 >= full]
    x0, y0 = min(x for x, _ in found), min(y for _, y in found)
    return {(x - x0, y - y0) for x, y in found}


def colourful(shot, box):
    left, top, right, bottom = box
    return any(max(p) - min(p) >= COLOURFUL_SPREAD and not link_blue(p)
               for p in (shot.pixel(x, y) for y in range(top, bottom) for x in range(left, right)))


def link_pixels(shot):
    left, top, right, bottom = MESSAGE_AREA
    return [(x, y) for y in range(top, bottom) for x in range(left, right) if link_blue(shot.pixel(x, y))]


def tooltip_box(shot, pointer):
    """Inside the box of the window colour right of and below the pointer, where a tooltip shows, clear of
    its rounded corners; None without one."""
    x, y = pointer
    right, bottom = min(x + TOOLTIP_REACH[0], shot.width), min(y + TOOLTIP_REACH[1], shot.height)
    points = [(px, py) for py in range(y, bottom) for px in range(x, right) if shot.pixel(px, py) == WINDOW_FILL]
    if len(points) < TOOLTIP_PIXELS:
        return None
    return (min(px for px, _ in points) + TOOLTIP_CORNER, min(py for _, py in points) + TOOLTIP_CORNER,
            max(px for px, _ in points) - TOOLTIP_CORNER, max(py for _, py in points) - TOOLTIP_CORNER)


def badge_tops(shot):
    """The top of each message row's badge, top to bottom."""
    tops, inside = [], False
    for y in range(MESSAGES_TOP, MESSAGES_BOTTOM):
        filled = shot.pixel(BADGE_EDGE_X, y) == AVATAR_FILL
        if filled and not inside:
            tops.append(y)
        inside = filled
    return tops


class ShownTextsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Xvfb()
        map_characters_to_keys(cls.display, [COMPOSED])
        cls.server = TestServer()
        cls.home = TempHome()
        cls.identity = cls.home.write_identity()
        friend = cls.server.client()
        created = friend.create_server("Lab", "Ada")
        cls.general = friend.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
        upload = friend.call("POST", f"/api/v1/channels/{cls.general}/media", body=b"MZ" + bytes(100),
                             content_type="application/octet-stream",
                             headers=[("x-kestrion-filename", SPOOFED_FILE.encode())])
        friend.call("POST", f"/api/v1/channels/{cls.general}/messages",
                    {"content": "here is the picture", "attachment_id": upload["attachment"]["id"]})
        friend.call("POST", f"/api/v1/channels/{cls.general}/messages",
                    {"content": f"the photo: {SPOOFED_LINK}", "attachment_id": None})
        cls.server.client(cls.identity).join(created["invite"], "You")
        cls.folder = tempfile.mkdtemp(prefix="kestrion-shown-")
        cls.opened = os.path.join(cls.folder, "opened.txt")
        opener = os.path.join(cls.folder, "xdg-open")
        with open(opener, "w", encoding="utf-8") as file:
            file.write(f'#!/bin/sh\nprintf "%s" "$1" > "{cls.opened}.part" && mv "{cls.opened}.part" "{cls.opened}"\n')
        os.chmod(opener, stat.S_IRWXU)
        cls.clipboard = Clipboard(cls.display)

    @classmethod
    def tearDownClass(cls):
        cls.clipboard.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)
        cls.home.remove()
        cls.server.stop()
        cls.display.stop()

    def assertSameGlyphs(self, drawn, expected, what):   # noqa: N802 (unittest's naming)
        """The same glyphs, but for the odd edge pixel that the two backgrounds put on the other side of
        half covered; another text differs by hundreds."""
        self.assertTrue(expected, what)
        self.assertLessEqual(len(drawn ^ expected), len(expected) * GLYPH_EDGE_SHARE, what)

    def desktop(self):
        path = self.folder + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        return Desktop(self.display, self.server, home=self.home, identity=self.identity, env={"PATH": path})

    def open_channel(self, desktop):
        wait_for_screen(desktop, lambda shot: shot.pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) != RAIL_FILL,
                        "the server's rail button")
        desktop.click(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y)
        desktop.mouse_move(WINDOW_WIDTH - 4, 4)

    def test_a_spoofed_file_name_and_link_show_what_they_are(self):
        with self.desktop() as desktop:
            self.open_channel(desktop)
            shot = wait_for_screen(desktop, lambda s: badge_rows(s, MESSAGES_TOP, MESSAGES_BOTTOM) >= 2 and link_pixels(s),
                                   "the attachment and the link drawn")
            shot.save_png(temporary_png("kestrion-shown-file-name-and-link.png"))
            pixels = link_pixels(shot)
            top = min(y for _, y in pixels)
            bottom = max(y for _, y in pixels) + 1
            left = min(x for x, _ in pixels)
            right = max(x for x, _ in pixels) + 1
            in_row = ink(shot, (left, top, right, bottom), CENTRAL_FILL)

            pointer = (left + 6, (top + bottom) // 2)
            desktop.mouse_move(*pointer)
            hovered = wait_for_screen(desktop, lambda s: tooltip_box(s, pointer), "the link's tooltip")
            hovered.save_png(temporary_png("kestrion-shown-link-hovered.png"))
            box = tooltip_box(hovered, pointer)
            self.assertSameGlyphs(ink(hovered, box, WINDOW_FILL), in_row, "the tooltip shows the link's own glyphs")

            desktop.click(*pointer)
            wait_until(lambda: os.path.exists(self.opened), "the link opener started")
            with open(self.opened, encoding="utf-8") as file:
                self.assertEqual(file.read(), SPOOFED_LINK)

    def test_the_composer_draws_what_it_holds_as_the_message_list_does(self):
        with self.desktop() as desktop:
            self.open_channel(desktop)
            wait_for_screen(desktop, lambda s: badge_rows(s, MESSAGES_TOP, MESSAGES_BOTTOM) >= 2, "the channel")
            desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
            self.clipboard.offer(COMPOSED)
            desktop.key("ctrl+v")
            self.clipboard.wait_fetched()
            # Away from the box, so that no caret stands among the letters.
            desktop.click(CENTRAL_LEFT + 300, MESSAGES_TOP + 10)
            desktop.mouse_move(WINDOW_WIDTH - 4, 4)

            def composed(shot):
                return colourful(shot, COMPOSER_TEXT) and ink(shot, COMPOSER_TEXT, FIELD_FILL)
            typed = wait_for_screen(desktop, composed, "the pasted text drawn in the composer, its heart in colour")
            typed.save_png(temporary_png("kestrion-shown-composer.png"))
            in_composer = ink(typed, COMPOSER_TEXT, FIELD_FILL)

            before = len(posted_contents(self.server, self.general, self.identity.key_text))
            desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
            desktop.key("Return")
            wait_until(lambda: len(posted_contents(self.server, self.general, self.identity.key_text)) > before,
                       "the message at the server")
            self.assertEqual(posted_contents(self.server, self.general, self.identity.key_text)[-1], COMPOSED)
            desktop.mouse_move(WINDOW_WIDTH - 4, 4)

            def sent_row(shot):
                tops = badge_tops(shot)
                if len(tops) < 3:
                    return None
                row = (CENTRAL_LEFT + 50, tops[-1] + TEXT_LINE_BELOW_BADGE[0], WINDOW_WIDTH - 24,
                       min(tops[-1] + TEXT_LINE_BELOW_BADGE[1], MESSAGES_BOTTOM))
                return colourful(shot, row) and row
            sent = wait_for_screen(desktop, sent_row, "the sent message drawn, its heart in colour")
            sent.save_png(temporary_png("kestrion-shown-composer-sent.png"))
            self.assertSameGlyphs(ink(sent, sent_row(sent), CENTRAL_FILL), in_composer,
                                  "the composer drew the glyphs the message list draws")

    def test_pasted_lines_stay_in_the_composer_until_sent(self):
        # A line feed in pasted text is no Enter: it sent the draft, its line breaks dropped.
        lines = "first line\nسطر ثان"
        with self.desktop() as desktop:
            self.open_channel(desktop)
            wait_for_screen(desktop, lambda s: badge_rows(s, MESSAGES_TOP, MESSAGES_BOTTOM) >= 2, "the channel")
            desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
            self.clipboard.offer(lines)
            desktop.key("ctrl+v")
            self.clipboard.wait_fetched()
            before = len(posted_contents(self.server, self.general, self.identity.key_text))
            shot = wait_for_screen(desktop, lambda s: ink(s, (COMPOSER_TEXT[0], COMPOSER_Y, COMPOSER_TEXT[2], COMPOSER_TEXT[3]),
                                                          FIELD_FILL), "the second line in the composer")
            shot.save_png(temporary_png("kestrion-shown-composer-lines.png"))
            desktop.key("Return")
            wait_until(lambda: len(posted_contents(self.server, self.general, self.identity.key_text)) > before,
                       "the message at the server")
            self.assertEqual(posted_contents(self.server, self.general, self.identity.key_text)[-1], lines)


if __name__ == "__main__":
    unittest.main()
