"""How long characters new to a desktop's font atlas take to show as their glyphs, read from screenshots
of the window (so within a screenshot's time, some tens of milliseconds): from a paste into the composer
to the pasted characters' ink in its row, and from the post of a message to the ink of its text line in
the newest row. Used by bench/desktop_glyph_stream.py; kept here, beside the roads whose readers it
shares, as scripts/bench runs every script in bench/."""

import os
import sys
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "gui_support"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "desktop_views"))
from kestrion_desktop import temporary_png, wait_until  # noqa: E402
from test_pasted_glyphs import DRAWN_COLUMNS_PER_CHARACTER, ink_columns, row_pixels  # noqa: E402
from test_script_texts import (CENTRAL_LEFT, CHORD_DELAY_MS, COMPOSER_Y, MESSAGES_BOTTOM,  # noqa: E402
                               WINDOW_WIDTH, Clipboard)
from glyph_rows import inked, newest_text_line  # noqa: E402

DRAWN_SECONDS = 60   # only ends a hung run


def drawn_columns(text):
    return DRAWN_COLUMNS_PER_CHARACTER * len(text.replace(" ", ""))


def paste_to_glyphs(desktop, clipboard, text):
    """Seconds from Ctrl+V to the pasted text's ink in the composer, which is emptied after."""
    desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
    desktop.mouse_move(WINDOW_WIDTH - 40, 40)
    clipboard.offer(text)
    empty = row_pixels(desktop.screenshot())
    started = time.monotonic()
    desktop.key("ctrl+v")
    wait_until(lambda: len(ink_columns(desktop.screenshot())) >= drawn_columns(text), "the pasted glyphs",
               DRAWN_SECONDS)
    took = time.monotonic() - started
    desktop.key("ctrl+a", "BackSpace", delay_ms=CHORD_DELAY_MS)
    wait_until(lambda: row_pixels(desktop.screenshot()) == empty, "the composer emptied", DRAWN_SECONDS)
    return took


def message_to_glyphs(desktop, post, text):
    """Seconds from the post of `text` (by `post(text)`, one line of characters new to the window, while
    nothing else arrives) to its ink in the newest row."""
    before = newest_text_line(desktop.screenshot(), MESSAGES_BOTTOM)
    started = time.monotonic()
    post(text)

    def drawn():
        line = newest_text_line(desktop.screenshot(), MESSAGES_BOTTOM)
        return line != before and inked(line) >= drawn_columns(text)
    try:
        wait_until(drawn, "the message's glyphs", DRAWN_SECONDS)
    finally:
        desktop.screenshot().save_png(temporary_png("kestrion-glyph-latency-message.png"))
    return time.monotonic() - started


__all__ = ["Clipboard", "message_to_glyphs", "paste_to_glyphs"]
