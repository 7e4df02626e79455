"""Characters new to the window pasted into the composer are drawn with their own glyphs, never as the
replacement glyph while their glyphs are made: the composer's row is read in every screenshot from the
paste until the glyphs show (ink of their width, the emoji in colour), and none holds the replacement
glyph's pixels, taken from a U+FFFD pasted into the same field. Screenshots are kept for a developer to
look at.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_script_texts import (ACCENT, CENTRAL_LEFT, CHORD_DELAY_MS, COMPOSER_Y, FIELD_FILL,  # noqa: E402
                               FIRST_SERVER_BUTTON_Y, RAIL_CENTRE_X, RAIL_FILL, WINDOW_WIDTH, Clipboard, colourful)

# (name, text, whether it draws in colour): characters that no text of the session has held before.
PASTES = [
    ("kanji", "鬱龘齉靐", False),
    ("kana and kanji", "ゐゑヰヱ麤", False),
    ("emoji", "🦩🪐🦥", True),
    ("mixed", "驫 🪗 鱻", True),
    ("dingbats", "✅❌✨⚽", True),
]
ROW = (COMPOSER_Y - 11, COMPOSER_Y + 12)             # the composer's line of text
ROW_LEFT, ROW_RIGHT = CENTRAL_LEFT + 52, CENTRAL_LEFT + 600    # inside the box, clear of its border
# The replacement glyph is wider than the caret's line.
REPLACEMENT_COLUMNS = 6
# Ink of at least this many columns: each new character takes some ten of them once drawn.
DRAWN_COLUMNS_PER_CHARACTER = 6


def ink_columns(shot):
    return [x for x in range(ROW_LEFT, ROW_RIGHT)
            if any(shot.pixel(x, y) != FIELD_FILL for y in range(*ROW))]


def row_pixels(shot):
    return [shot.pixel(x, y) for y in range(*ROW) for x in range(ROW_LEFT, ROW_RIGHT)]


def first_glyph(shot):
    """The pixels of the first run of inked columns of the row (the caret stands apart, after it)."""
    columns = ink_columns(shot)
    run = [columns[0]]
    for x in columns[1:]:
        if x != run[-1] + 1:
            break
        run.append(x)
    rows = [y for y in range(*ROW) if any(shot.pixel(x, y) != FIELD_FILL for x in run)]
    return [[shot.pixel(x, y) for x in run] for y in range(rows[0], rows[-1] + 1)]


def holds(shot, template):
    height, width = len(template), len(template[0])
    for y in range(ROW[0], ROW[1] - height + 1):
        for x in range(ROW_LEFT, ROW_RIGHT - width + 1):
            if all(shot.pixel(x + dx, y + dy) == template[dy][dx] for dy in range(height) for dx in range(width)):
                return True
    return False


class PastedGlyphsTest(unittest.TestCase):
    def test_pasted_new_characters_never_draw_as_the_replacement_glyph(self):
        with Xvfb() as display, TestServer() as server, TempHome() as home:
            identity = home.write_identity()
            server.client(identity).create_server("Lab", "You")
            clipboard = Clipboard(display)
            try:
                with Desktop(display, server, home=home, identity=identity) as desktop:
                    self.open_server(desktop)
                    desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
                    desktop.mouse_move(WINDOW_WIDTH - 40, 40)
                    empty = wait_until(lambda: self.steady_row(desktop), "the empty composer with its caret")
                    self.paste(desktop, clipboard, "\ufffd")
                    shot = wait_until(lambda: (lambda s: len(first_glyph(s)[0]) >= REPLACEMENT_COLUMNS and s)(
                        desktop.screenshot()), "the replacement glyph in the composer")
                    replacement = first_glyph(shot)
                    for name, text, coloured in PASTES:
                        with self.subTest(name):
                            desktop.key("ctrl+a", "BackSpace", delay_ms=CHORD_DELAY_MS)
                            wait_until(lambda: row_pixels(desktop.screenshot()) == empty, "the composer emptied")
                            self.paste(desktop, clipboard, text)
                            shots = []

                            def drawn():
                                shot = desktop.screenshot()
                                shots.append(shot)
                                wide = len(ink_columns(shot)) >= DRAWN_COLUMNS_PER_CHARACTER * len(text.replace(" ", ""))
                                colour = any(colourful(shot.pixel(x, y)) for y in range(*ROW)
                                             for x in range(ROW_LEFT, ROW_RIGHT))
                                return wide and colour == coloured
                            try:
                                wait_until(drawn, f"the {name} glyphs drawn")
                            finally:
                                shots[-1].save_png(temporary_png(f"kestrion-pasted-glyphs-{name}.png"))
                            for index, shot in enumerate(shots):
                                if holds(shot, replacement):
                                    shot.save_png(temporary_png(f"kestrion-pasted-glyphs-{name}-replacement.png"))
                                    self.fail(f"screenshot {index + 1} of {len(shots)} after the paste of {name} "
                                              "shows the replacement glyph")
            finally:
                clipboard.stop()

    @staticmethod
    def open_server(desktop):
        wait_until(lambda: desktop.screenshot().pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) != RAIL_FILL,
                   "the server's rail button")
        desktop.click(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y)
        desktop.mouse_move(WINDOW_WIDTH - 40, 40)   # a hovered button takes the hover fill
        try:
            wait_until(lambda: desktop.screenshot().pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) == ACCENT,
                       "the server opened")
        finally:
            desktop.screenshot().save_png(temporary_png("kestrion-pasted-glyphs-server.png"))

    @staticmethod
    def steady_row(desktop):
        """The composer's row once two screenshots in a row agree on it."""
        first = row_pixels(desktop.screenshot())
        return first if row_pixels(desktop.screenshot()) == first else None

    @staticmethod
    def paste(desktop, clipboard, text):
        clipboard.offer(text)
        desktop.key("ctrl+v")
        clipboard.wait_fetched()


if __name__ == "__main__":
    unittest.main()
