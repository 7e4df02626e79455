"""A file picked in the composer goes up as soon as the file dialog answers, with no input after the press
of "+": an idle window draws no frame until something wakes it, and the dialog's end must be what does.

The dialog is a stand-in `zenity` first on PATH that answers a while after it is told to. The server
holds the channel's long poll (for a minute at most), so the only other thing that wakes the window is
the 25 s round of the background sync and its renewals. The press and the answer come right after one round (its presence
renewal in the server's log): the upload must reach the server before the next round does, which it
did not while the answer waited for a frame that only that round, or the next input, brought.
A screenshot of the row of the file sent is kept for a developer to look at.
"""

import os
import shutil
import stat
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_conversation_views import (CENTRAL_LEFT, COMPOSER_Y, FIRST_SERVER_BUTTON_Y, RAIL_CENTRE_X,  # noqa: E402
                                     RAIL_FILL, wait_for_screen)

ATTACH_BUTTON = (CENTRAL_LEFT + 18, COMPOSER_Y)
# How long the stand-in takes to answer once told to: the round's answers are in by then and the
# window has nothing left to draw.
DIALOG_THINKS = "2"
ROUND_SECONDS = 40   # one background round comes within its 25 s period


class PickedFileGoesAtOnceTest(unittest.TestCase):
    def setUp(self):
        self.display, self.server, self.home = Xvfb(), TestServer(), TempHome()
        self.identity = self.home.write_identity()
        owner = self.server.client(self.identity)
        self.lab = owner.create_server("Lab", "Ada")["id"]
        self.general = owner.call("GET", f"/api/v1/servers/{self.lab}/channels")[0]["id"]
        self.folder = tempfile.mkdtemp(prefix="kestrion-picked-")
        self.picked = os.path.join(self.folder, "notes.txt")
        with open(self.picked, "w", encoding="utf-8") as file:
            file.write("the minutes of Monday\n")
        self.asked = os.path.join(self.folder, "asked")
        self.go = os.path.join(self.folder, "go")
        dialog = os.path.join(self.folder, "zenity")
        with open(dialog, "w", encoding="utf-8") as file:
            file.write(f'#!/bin/sh\ntouch "{self.asked}"\nwhile [ ! -e "{self.go}" ]; do sleep 0.05; done\n'
                       f'sleep {DIALOG_THINKS}\nprintf "%s\\n" "{self.picked}"\n')
        os.chmod(dialog, stat.S_IRWXU)
        self.hold = os.path.join(self.folder, "hold")
        with open(self.hold, "w", encoding="utf-8") as file:
            file.write("held")
        self.server.set_faults([{"method": "GET", "path": f"/api/v1/channels/{self.general}/messages",
                                 "query_key": "wait", "hold_path": self.hold}])

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        self.home.remove()
        self.server.stop()
        self.display.stop()

    def presence_renewals(self, since=0):
        path = f"/api/v1/servers/{self.lab}/presence"
        return [index for index, entry in enumerate(self.server.requests()) if index >= since
                and entry["method"] == "POST" and entry["path"] == path]

    def upload(self, since):
        path = f"/api/v1/channels/{self.general}/media"
        return next((index for index, entry in enumerate(self.server.requests()) if index >= since
                     and entry["method"] == "POST" and entry["path"] == path), None)

    def test_the_upload_starts_when_the_dialog_answers(self):
        path = self.folder + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
        with Desktop(self.display, self.server, home=self.home, identity=self.identity, env={"PATH": path}) as desktop:
            wait_for_screen(desktop, lambda shot: shot.pixel(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y) != RAIL_FILL,
                            "the server's rail button")
            desktop.click(RAIL_CENTRE_X, FIRST_SERVER_BUTTON_Y)
            wait_until(lambda: any(entry["path"].startswith(f"/api/v1/channels/{self.general}/messages")
                                   for entry in self.server.requests()), "the channel's first page")
            desktop.click(*ATTACH_BUTTON)
            wait_until(lambda: os.path.exists(self.asked), "the file dialog")
            # From here on the window gets no input at all.
            round_at = len(self.server.requests())
            wait_until(lambda: self.presence_renewals(round_at), "a round of the background sync", ROUND_SECONDS)
            answered_from = len(self.server.requests())
            with open(self.go, "w", encoding="utf-8") as file:
                file.write("go")
            sent = wait_until(lambda: self.upload(answered_from), "the picked file at the server")
            self.assertEqual(self.server.requests()[sent]["status"], 200)
            rounds_before = [index for index in self.presence_renewals(answered_from) if index < sent]
            self.assertEqual(rounds_before, [], "the upload waited for the next round of the background sync")
            posts = f"/api/v1/channels/{self.general}/messages"
            wait_until(lambda: any(entry["method"] == "POST" and entry["path"] == posts
                                   for entry in self.server.requests()[sent:]), "the message that carries it")
            desktop.screenshot().save_png(temporary_png("kestrion-picked-file-sent.png"))


if __name__ == "__main__":
    unittest.main()
