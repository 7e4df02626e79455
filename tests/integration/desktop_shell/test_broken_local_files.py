"""The desktop against broken files of its own: a folder in place of last-location.json, a FIFO as
display-name, voice-settings.json a link to /dev/zero, and debug.log a link to a file the user cares
about. The window still draws and answers the keyboard and the mouse, the planted files are left as
they are, and neither a voice worker nor "Clear log" writes through the link; "Clear log" says why."""

import os
import stat
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
sys.path.insert(0, os.path.join(HERE, "..", "desktop_windows"))
from window_steps import User  # noqa: E402
from kestrion_desktop import Desktop, TempHome, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from window_finder import SELECTION_FILL, Box, blocks, buttons  # noqa: E402
from window_user import CENTRAL_PANEL, HOVER_SECONDS, WindowUser  # noqa: E402

CENTRAL = (17, 19, 24)
RAIL = (12, 14, 18)
SIDEBAR = (24, 27, 34)
PRECIOUS = "root:x:0:0:root:/root:/bin/sh\n"
WORD_GAP = 12          # wider than the space inside "Debug log", narrower than the gap between the tabs


def first_frame_drawn(shot):
    probes = {(38, 690): RAIL, (180, 690): SIDEBAR, (1000, 690): CENTRAL}
    return all(shot.pixel(x, y) == colour for (x, y), colour in probes.items())


def debug_log_tab(shot):
    """The "Debug log" tab: the first drawn run right of the selected "Settings" tab (the page's first
    block in the accent) on its line, up to a gap wider than a space."""
    selected = next(iter(blocks(shot, SELECTION_FILL, CENTRAL_PANEL)), None)
    if selected is None:
        return None
    columns = [x for x in range(selected.x + selected.width, CENTRAL_PANEL.x + CENTRAL_PANEL.width)
               if any(shot.pixel(x, y) != CENTRAL for y in range(selected.y, selected.y + selected.height))]
    if not columns:
        return None
    end = columns[0]
    for x in columns[1:]:
        if x - end > WORD_GAP:
            break
        end = x
    return Box(columns[0], selected.y, end - columns[0] + 1, selected.height)


class BrokenLocalFiles(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        self.display = Xvfb()
        self.addCleanup(self.display.stop)
        self.home = TempHome()
        self.addCleanup(self.home.remove)
        self.identity = self.home.write_identity()
        owner = self.server.client(self.identity)
        created = owner.create_server(name="Studio", display_name="Owner")
        owner.call("POST", f"/api/v1/servers/{created['id']}/channels", {"name": "Stage", "kind": "voice"})

        config = os.path.join(self.home.config_home, "Kestrion", "Kestrion", "config")
        self.planted = {
            "last-location.json": os.path.join(config, "last-location.json"),
            "display-name": os.path.join(config, "display-name"),
            "voice-settings.json": os.path.join(config, "voice-settings.json"),
        }
        os.makedirs(os.path.join(self.planted["last-location.json"], "inside"))
        os.mkfifo(self.planted["display-name"])
        os.symlink("/dev/zero", self.planted["voice-settings.json"])

        self.precious = os.path.join(self.home.path, "passwd-copy")
        with open(self.precious, "w", encoding="utf-8") as file:
            file.write(PRECIOUS)
        self.log = os.path.join(self.home.path, ".local", "share", "Kestrion", "Kestrion", "data", "debug.log")
        os.makedirs(os.path.dirname(self.log))
        os.symlink(self.precious, self.log)

    def test_draws_answers_and_leaves_the_planted_files_alone(self):
        desktop = Desktop(self.display, self.server, home=self.home, identity=self.identity)
        self.addCleanup(desktop.stop)
        user, steps = WindowUser(desktop), User(desktop)
        wait_until(lambda: first_frame_drawn(user.shot()), "the first frame")

        # A voice call's worker starts with its output kept out of the link: the log is opened off the
        # window's thread, refused there, and the output is not logged (the precious file is checked
        # below). Without a microphone here the call then ends on its own, or it has joined.
        steps.open_server()
        # The refused save of the channel is said first: the line it takes moves the windows' room down.
        desktop.wait_for_status(lambda text: text.startswith("Could not save your last channel"),
                                "the refused save of the last channel")
        steps.open_voice_channel()
        voice, voice_buttons = steps.window_with(2, "the Voice channel window")
        steps.press(voice_buttons[0])
        desktop.wait_for_status(lambda text: text.startswith(("Voice stopped", "Joined voice")),
                                "the call's worker started")
        steps.close_window(voice)

        # The keyboard: the Settings page's shortcut opens its two tabs; the mouse: "Debug log", then
        # "Clear log", the second of its two buttons.
        desktop.key("ctrl+comma")
        tab = steps.wait_on_screen(debug_log_tab, "the settings page's Debug log tab")
        # A tab shows no fill until the pointer is on it: the click goes once a frame has drawn that.
        desktop.mouse_move(*tab.centre)
        wait_until(lambda: desktop.screenshot().pixel(*tab.inner_left) != CENTRAL, "the tab under the pointer",
                   HOVER_SECONDS)
        desktop.click(*tab.centre)

        # The tab's buttons are the ones below it (the status line above has its own).
        def log_buttons(shot):
            selected = next(iter(blocks(shot, SELECTION_FILL, CENTRAL_PANEL)), None)
            if not selected or selected.x + selected.width < tab.x + tab.width:
                return None
            found = [box for box in buttons(shot, CENTRAL_PANEL) if box.y > selected.y]
            return found[:2] if len(found) >= 2 and found[0].y == found[1].y else None
        copy_and_clear = steps.wait_on_screen(log_buttons, "the Debug log tab with Copy log and Clear log")
        user.shot().save_png(temporary_png("broken-local-files-debug-log.png"))
        user.click(copy_and_clear[1])
        said = desktop.wait_for_status(lambda text: text.startswith("Worker log not cleared"), "why the log stays")
        self.assertEqual(said, f"Worker log not cleared: it is a symbolic link ({self.log})")

        with open(self.precious, encoding="utf-8") as file:
            self.assertEqual(file.read(), PRECIOUS)
        self.assertTrue(os.path.islink(self.log))
        self.assertTrue(os.path.isdir(self.planted["last-location.json"]))
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.planted["display-name"]).st_mode))
        self.assertTrue(os.path.islink(self.planted["voice-settings.json"]))

        desktop.request_close()
        self.assertEqual(desktop.wait_exit(), 0, desktop.output())


if __name__ == "__main__":
    unittest.main()
