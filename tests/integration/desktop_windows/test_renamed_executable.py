"""An upgrade replaces the executable while the desktop runs, as a package manager does: the new file is
renamed over the old one's path. Workers the desktop starts afterwards are still the program it runs, not
whatever now lies at that path: here a stand-in script that would only record that it was started.

The desktop runs from a copy of kestrion in a folder of the test's own. The viewer worker's request is
held at the test server until the test has looked at the worker in /proc: the file it runs is the
desktop's, and its command still shows the path the desktop was started from. Let go, the viewer reports
that no share runs, and the status line shows its words."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_steps import STEP_SECONDS, User, close_and_check_workers_end, workers  # noqa: E402
from kestrion_desktop import KESTRION_BIN, Desktop, TempHome, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402

VIEWER = "watch-screen"
WARNING = (255, 128, 128)
STAND_IN = """#!/bin/sh
echo "$0 $*" >> "{record}"
exit 7
"""


def has_warning_text(shot, box):
    return any(shot.pixel(x, y) == WARNING for y in range(box.y, box.y + box.height)
               for x in range(box.x, box.x + box.width))


def same_file(first, second):
    a, b = os.stat(first), os.stat(second)
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


class RenamedExecutable(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        home = TempHome()
        self.addCleanup(home.remove)
        identity = home.write_identity()
        owner = self.server.client(identity)
        created = owner.create_server(name="Studio", display_name="Owner")
        self.channel = owner.call("POST", f"/api/v1/servers/{created['id']}/channels",
                                  {"name": "Stage", "kind": "voice"})["id"]

        self.folder = tempfile.mkdtemp(prefix="kestrion-installed-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.installed = os.path.join(self.folder, "kestrion")
        shutil.copy2(KESTRION_BIN, self.installed)
        self.stand_in_record = os.path.join(self.folder, "stand-in-started")
        self.hold = os.path.join(self.folder, "hold-the-viewer")

        display = Xvfb()
        self.addCleanup(display.stop)
        self.desktop = Desktop(display, self.server, home=home, identity=identity, executable=self.installed)
        self.addCleanup(self.desktop.stop)
        # Screen sharing opens beside the Voice channel window, both whole.
        self.desktop.fill_display()
        self.user = User(self.desktop)

    def upgrade_by_rename(self):
        upgrade = os.path.join(self.folder, "kestrion.new")
        with open(upgrade, "w", encoding="utf-8") as script:
            script.write(STAND_IN.format(record=self.stand_in_record))
        os.chmod(upgrade, 0o755)
        os.rename(upgrade, self.installed)

    def test_workers_started_after_an_upgrade_run_the_desktops_program(self):
        user, desktop = self.user, self.desktop
        user.open_server()
        self.upgrade_by_rename()
        desktop_program = f"/proc/{desktop.process.pid}/exe"
        self.assertTrue(os.readlink(desktop_program).endswith(" (deleted)"), os.readlink(desktop_program))

        open(self.hold, "w").close()
        screen_path = f"/api/v1/channels/{self.channel}/screen"
        self.server.set_faults([{"method": "GET", "path": screen_path, "hold_path": self.hold, "log_hold": True}])
        user.open_voice_channel()
        voice, voice_buttons = user.window_with(2, "the Voice channel window")
        user.press(voice_buttons[-1])
        _, (_, watch) = user.window_with(2, "the Screen sharing window", other_than=voice)
        user.press(watch)
        wait_until(lambda: any(entry["path"] == screen_path and entry["status"] == "held"
                               for entry in self.server.requests()), "the viewer's held request", STEP_SECONDS)

        viewer = [(pid, command) for pid, command in workers(desktop) if VIEWER in command]
        self.assertEqual(len(viewer), 1, workers(desktop))
        pid, command = viewer[0]
        self.assertTrue(same_file(f"/proc/{pid}/exe", desktop_program))
        self.assertEqual(command[0], self.installed)
        self.assertFalse(os.path.exists(self.stand_in_record))

        os.remove(self.hold)
        watched = desktop.wait_for_status(lambda text: text.startswith("Watching stopped"), "the viewer's end",
                                          STEP_SECONDS)
        self.assertTrue(watched.endswith(": no screen share in this channel"), watched)
        # The window that started the viewer says so too; it grew by the note, so its box is taken again.
        self.assertTrue(user.wait_for(has_warning_text, "the note in the Screen sharing window"))
        user.shot().save_png(temporary_png("renamed-executable-watch-stopped.png"))
        self.assertFalse(os.path.exists(self.stand_in_record))
        close_and_check_workers_end(self, desktop)


if __name__ == "__main__":
    unittest.main()
