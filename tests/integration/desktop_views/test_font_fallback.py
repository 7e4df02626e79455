"""Scripts that the desktop's own fonts lack and emoji presentation, as a user sees them in the window:
Devanagari from a face that fontconfig finds (fonts-noto-core, which scripts/setup installs), a heart
that asks for its emoji form with U+FE0F in colour, and one that asks for its text form with U+FE0E in
the text colour; dingbats that DejaVu lacks and symbols whose own form is the emoji in colour, symbols
whose own form is text in the text colour. A message of U+FFFD alone gives the replacement glyph's own
pixels, looked for in each row. Screenshots (the window at its first size and at its smallest) are kept
for a developer to look at.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_script_texts import (FIRST_CHANNEL_ROW_Y, CHANNEL_ROW_PITCH, FIRST_SERVER_BUTTON_Y,  # noqa: E402
                               RAIL_CENTRE_X, RAIL_FILL, SIDEBAR_ROW_X, TEXT_LEFT, TEXT_RIGHT, WINDOW_WIDTH,
                               badge_tops, contains, glyph_template, has_colour, row_bands)

# (name, text), in the order they are posted and drawn.
TEXTS = [
    ("devanagari", "नमस्ते दुनिया"),
    ("heart in colour", "love \u2764\ufe0f"),
    ("heart as text", "love \u2764\ufe0e"),
    ("dingbats DejaVu lacks", "ok \u2705 no \u274c"),
    ("symbols in their emoji form", "\u2615 \u26a1 \u2614"),
    ("symbols in their text form", "\u2600 \u2714"),
]
# Rows with a colour glyph, and rows in the text colour alone.
COLOUR_ROWS = ("dingbats DejaVu lacks", "symbols in their emoji form")
TEXT_ROWS = ("devanagari", "heart as text", "symbols in their text form")
TEXTS_BY_NAME = [name for name, _ in TEXTS]
SMALLEST_WINDOW = (760, 480)


def heart_red(pixel):
    red, green, blue = pixel
    return red > 170 and green < 100 and blue < 100


def has_red(shot, band):
    top, bottom = band
    return any(heart_red(shot.pixel(x, y)) for y in range(top, bottom) for x in range(TEXT_LEFT, TEXT_RIGHT))


class FontFallbackTest(unittest.TestCase):
    def test_devanagari_is_found_and_each_heart_takes_the_form_it_asks_for(self):
        with Xvfb() as display, TestServer() as server, TempHome() as home:
            identity = home.write_identity()
            owner = server.client(identity)
            created = owner.create_server("Fonts", "You")
            general = owner.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
            scripts = owner.call("POST", f"/api/v1/servers/{created['id']}/channels",
                                 {"kind": "text", "name": "scripts"})["id"]
            friend = server.client()
            friend.join(created["invite"], "Ravi")
            friend.call("POST", f"/api/v1/channels/{general}/messages", {"content": "\ufffd", "attachment_id": None})
            for _, text in TEXTS:
                friend.call("POST", f"/api/v1/channels/{scripts}/messages", {"content": text, "attachment_id": None})

            with Desktop(display, server, home=home, identity=identity) as desktop:
                wait_until(lambda: desktop.screenshot().pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) != RAIL_FILL,
                           "the server's rail button")
                desktop.click(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y)
                desktop.mouse_move(WINDOW_WIDTH - 40, 40)
                shot = wait_until(lambda: (lambda s: len(badge_tops(s)) == 1 and s)(desktop.screenshot()),
                                  "the reference message")
                replacement = glyph_template(shot, row_bands(shot)[0])

                desktop.click(SIDEBAR_ROW_X, FIRST_CHANNEL_ROW_Y + CHANNEL_ROW_PITCH)
                desktop.mouse_move(WINDOW_WIDTH - 40, 40)

                def drawn(shot):
                    # A slow frame can show a row before its glyphs are in the atlas: drawn once whole.
                    bands = row_bands(shot)
                    if len(bands) != len(TEXTS) or any(contains(shot, replacement, band) for band in bands):
                        return None
                    whole = has_red(shot, bands[1]) and all(has_colour(shot, bands[TEXTS_BY_NAME.index(name)])
                                                            for name in COLOUR_ROWS)
                    return shot if whole else None
                try:
                    shot = wait_until(lambda: drawn(desktop.screenshot()),
                                      "the scripts drawn, the heart in red and the emoji rows in colour")
                finally:
                    desktop.screenshot().save_png(temporary_png("kestrion-font-fallback.png"))
                bands = dict(zip((name for name, _ in TEXTS), row_bands(shot)))
                for name in COLOUR_ROWS:
                    self.assertTrue(has_colour(shot, bands[name]), f"the {name} in colour")
                for name in TEXT_ROWS:
                    self.assertFalse(has_colour(shot, bands[name]), f"the {name} in the text colour")

                desktop._xdotool("windowsize", str(desktop.window), *map(str, SMALLEST_WINDOW))
                wait_until(lambda: desktop.geometry()[2:] == SMALLEST_WINDOW, "the smallest window")
                wait_until(lambda: (lambda s: s.width == SMALLEST_WINDOW[0] and len(row_bands(s)) >= 2)(
                    desktop.screenshot()), "the rows at the smallest size")
                desktop.screenshot().save_png(temporary_png("kestrion-font-fallback-small.png"))


if __name__ == "__main__":
    unittest.main()
