"""Texts of any length from a server that takes them (`--no-text-limits`), as a user meets them: a
message of a megabyte in one word and one of 100,000 short words in a channel, and the same two texts as
the server's name, a channel's name and the author's name. The desktop keeps drawing frames: the user
opens the long-named channel, comes back and sends a message, and each step shows. A 150-character link
wraps in the message column, and a click on its second line reaches the link opener (a stand-in
xdg-open first on PATH that records its argument) with the whole address.
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_conversation_views import (CENTRAL_LEFT, COMPOSER_Y, FIRST_SERVER_BUTTON_Y, RAIL_CENTRE_X,  # noqa: E402
                                     RAIL_FILL, SIDEBAR_ROW_X, badge_rows, messages_requests, posted_contents)

ONE_WORD = "w" * (1 << 20)
SHORT_WORDS = "ab " * 100_000
SECOND_CHANNEL_ROW_Y = 104             # the sidebar's second text channel row
FIRST_CHANNEL_ROW_Y = 81
MESSAGES_TOP = 100
LINK = "https://example.org/notes/" + "0123456789" * 12 + "abcd"
RIGHT_TO_LEFT = "שלום עולם, see 42\nسلام عليكم"   # for the screenshot: right to left, Arabic joined
MESSAGE_AREA = (CENTRAL_LEFT, MESSAGES_TOP, 1030, COMPOSER_Y - 40)


def link_blue(pixel):
    """The accent colour of a link's letters, or its blend with the dark page at their edges."""
    red, green, blue = pixel
    return blue > 120 and blue > red + 60 and blue > green + 50


def wait_for_screen(desktop, condition, what):
    """Waits until `condition(screenshot)` holds and returns that screenshot; a desktop that ends on
    the way (the window gone with it) fails with its output."""
    def check():
        try:
            shot = desktop.screenshot()
        except subprocess.CalledProcessError:
            shot = None
        if desktop.process.poll() is not None:
            raise AssertionError(f"the desktop ended with {desktop.process.returncode}: {desktop.output()[-2000:]}")
        return shot is not None and condition(shot) and shot
    return wait_until(check, what)


def plain_letter(pixel):
    """The light grey of plain text."""
    return min(pixel) > 150 and max(pixel) - min(pixel) < 40


def link_lines(shot):
    """The rows of the message area holding link letters, as runs [(top, bottom, first pixel found)]."""
    left, top, right, bottom = MESSAGE_AREA
    runs = []
    for y in range(top, bottom):
        hit = next(((x, y) for x in range(left, right) if link_blue(shot.pixel(x, y))), None)
        if hit and runs and runs[-1][1] == y - 1:
            runs[-1][1] = y
        elif hit:
            runs.append([y, y, hit])
    return runs


class LongTextsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Xvfb()
        cls.server = TestServer(extra_args=("--no-text-limits",))

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.display.stop()

    def open_server_with(self, server_name, channel_name, author_name, contents):
        """A server of someone else's with its general channel holding `contents`, and a second text
        channel; the user's home has joined it. Returns (home, identity, general, second)."""
        friend = self.server.client()
        created = friend.create_server(server_name, author_name)
        server_id = created["id"]
        general = friend.call("GET", f"/api/v1/servers/{server_id}/channels")[0]["id"]
        second = friend.call("POST", f"/api/v1/servers/{server_id}/channels", {"kind": "text", "name": channel_name})["id"]
        for content in contents:
            friend.call("POST", f"/api/v1/channels/{general}/messages", {"content": content, "attachment_id": None})
        home = TempHome()
        self.addCleanup(home.remove)
        identity = home.write_identity()
        self.server.client(identity).join(created["invite"], "You")
        return home, identity, general, second

    def keeps_drawing(self, server_name, channel_name, shot_name):
        home, identity, general, second = self.open_server_with(server_name, channel_name, server_name,
                                                                [ONE_WORD, SHORT_WORDS, "short and last"])
        with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
            wait_for_screen(desktop, lambda shot: shot.pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) != RAIL_FILL,
                            "the server's rail button")
            desktop.click(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y)
            wait_until(lambda: messages_requests(self.server, general), "the channel's messages")
            shot = wait_for_screen(desktop, lambda shot: badge_rows(shot, MESSAGES_TOP, COMPOSER_Y - 40) >= 1,
                                   "the long messages drawn")
            shot.save_png(temporary_png(f"kestrion-long-{shot_name}-channel.png"))

            # Each click below is seen only if the frames go on.
            desktop.click(SIDEBAR_ROW_X, SECOND_CHANNEL_ROW_Y)
            wait_until(lambda: messages_requests(self.server, second), "the long-named channel opened")
            desktop.click(SIDEBAR_ROW_X, FIRST_CHANNEL_ROW_Y)
            wait_until(lambda: len(messages_requests(self.server, general)) >= 2, "the first channel again")
            desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
            desktop.type_text("still drawing")
            desktop.key("Return")
            wait_until(lambda: posted_contents(self.server, general, identity.key_text) == ["still drawing"],
                       "the message typed after the long texts")
            shot = wait_for_screen(desktop, lambda shot: badge_rows(shot, MESSAGES_TOP, COMPOSER_Y - 40) >= 1,
                                   "the channel after sending")
            shot.save_png(temporary_png(f"kestrion-long-{shot_name}-after.png"))
            self.assertIsNone(desktop.process.poll(), desktop.output())

    def test_a_megabyte_word_names_the_server_and_short_words_the_channel(self):
        self.keeps_drawing(ONE_WORD, SHORT_WORDS, "word-server")

    def test_short_words_name_the_server_and_a_megabyte_word_the_channel(self):
        self.keeps_drawing(SHORT_WORDS, ONE_WORD, "words-server")

    def test_a_click_on_a_wrapped_link_opens_the_whole_link(self):
        home, identity, general, _ = self.open_server_with("Links", "more", "Ada",
                                                           [RIGHT_TO_LEFT, f"Read {LINK}\nthanks"])
        folder = tempfile.mkdtemp(prefix="kestrion-opener-")
        self.addCleanup(shutil.rmtree, folder)
        opened = os.path.join(folder, "opened.txt")
        opener = os.path.join(folder, "xdg-open")
        with open(opener, "w", encoding="utf-8") as file:
            file.write(f'#!/bin/sh\nprintf "%s" "$1" > "{opened}.part" && mv "{opened}.part" "{opened}"\n')
        os.chmod(opener, stat.S_IRWXU)
        path = folder + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        with Desktop(self.display, self.server, home=home, identity=identity, env={"PATH": path}) as desktop:
            wait_for_screen(desktop, lambda shot: shot.pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) != RAIL_FILL,
                            "the server's rail button")
            desktop.click(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y)
            shot = wait_for_screen(desktop, lambda shot: len(link_lines(shot)) >= 2, "the link over two lines")
            shot.save_png(temporary_png("kestrion-long-link.png"))
            lines = link_lines(shot)
            # "thanks" follows on a line of its own, under the link's last line.
            last_bottom = lines[-1][1]
            self.assertTrue(any(plain_letter(shot.pixel(x, y)) for y in range(last_bottom + 4, last_bottom + 20)
                                for x in range(CENTRAL_LEFT, MESSAGE_AREA[2])), "no line under the link")
            top, bottom, (x, _) = lines[1]
            desktop.click(x + 2, (top + bottom) // 2)
            wait_until(lambda: os.path.exists(opened), "the link opener started")
            with open(opened, encoding="utf-8") as file:
                self.assertEqual(file.read(), LINK)


if __name__ == "__main__":
    unittest.main()
