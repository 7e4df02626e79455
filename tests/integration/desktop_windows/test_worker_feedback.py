"""What the desktop says when something a user started cannot go on, read from the status line the
window publishes: a watch of a share that is not running, a voice join on a desktop without a sound
server (the voice worker's own first error line), a link click with an opener that fails, and Copy.
The windows that started the workers show that they stopped, in the warning colour."""

import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_steps import STEP_SECONDS, User, close_and_check_workers_end, running_worker  # noqa: E402
from kestrion_desktop import Desktop, TempHome, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from window_finder import BUTTON_FILL, Box, blocks  # noqa: E402

LINK = "https://example.org/notes"
OPENER_COMPLAINT = f"xdg-open: no method available for opening '{LINK}'"
WARNING = (255, 128, 128)
MESSAGES = Box(290, 100, 745, 480)   # the central panel's message list, above the composer
STATUS_ROW = Box(290, 58, 745, 40)   # the status line's row below the top bar, its Dismiss button at the end
SMALLEST_LINK_PIXELS = 100
POPUP_REACH = 200                 # how far from the pointer the message menu's button may lie


def link_box(shot, area):
    """The box around the link's blue letters inside `area`, or None: drawn smoothly, few of their
    pixels are exactly the accent, but all are far bluer than the text around them."""
    blue = [(x, y) for y in range(area.y, area.y + area.height) for x in range(area.x, area.x + area.width)
            if (lambda r, g, b: b > 150 and b - r > 80 and b - g > 60)(*shot.pixel(x, y))]
    if len(blue) < SMALLEST_LINK_PIXELS:
        return None
    xs, ys = [x for x, _ in blue], [y for _, y in blue]
    return Box(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


def has_warning_text(shot, box):
    return any(shot.pixel(x, y) == WARNING for y in range(box.y, box.y + box.height)
               for x in range(box.x, box.x + box.width))


def worker_error(desktop):
    """The last error report in the worker log as one line: its message after "Error: ", then each of
    its causes (the lines after "Caused by:"), joined by ": "."""
    with open(desktop.worker_log_path, encoding="utf-8") as log:
        lines = log.read().splitlines()
    starts = [index for index, line in enumerate(lines) if line.startswith("Error: ")]
    if not starts:
        return None
    parts = [lines[starts[-1]][len("Error: "):]]
    rest = lines[starts[-1] + 1:]
    if len(rest) >= 2 and rest[0] == "" and rest[1] == "Caused by:":
        for line in rest[2:]:
            if not line.startswith("    "):
                break
            parts.append(re.sub(r"^\s*(\d+: )?", "", line))
    return ": ".join(parts)


class WorkerFeedback(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        home = TempHome()
        self.addCleanup(home.remove)
        identity = home.write_identity()
        owner = self.server.client(identity)
        created = owner.create_server(name="Studio", display_name="Owner")
        general = owner.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
        self.channel = owner.call("POST", f"/api/v1/servers/{created['id']}/channels",
                                  {"name": "Stage", "kind": "voice"})["id"]
        owner.call("POST", f"/api/v1/channels/{general}/messages", {"content": f"Notes: {LINK}"})

        # A link opener that fails as xdg-open does without a browser, and no sound server at all.
        self.standins = os.path.join(home.path, "stand-ins")
        os.makedirs(self.standins)
        self.opened = os.path.join(self.standins, "opened")
        opener = os.path.join(self.standins, "xdg-open")
        with open(opener, "w", encoding="utf-8") as script:
            script.write(f'#!/bin/sh\nprintf "%s" "$1" > "{self.opened}"\n'
                         "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n")
        os.chmod(opener, 0o755)
        environment = {"PATH": self.standins + os.pathsep + os.environ.get("PATH", ""),
                       "PULSE_SERVER": "unix:" + os.path.join(home.path, "no-sound-server")}
        display = Xvfb()
        self.addCleanup(display.stop)
        self.desktop = Desktop(display, self.server, home=home, identity=identity, env=environment)
        self.addCleanup(self.desktop.stop)
        # Screen sharing opens beside the Voice channel window, both whole.
        self.desktop.fill_display()
        self.user = User(self.desktop)

    def keep(self, name):
        self.user.shot().save_png(temporary_png(f"worker-feedback-{name}.png"))

    def test_links_copy_voice_and_watch_say_what_happened(self):
        user, desktop = self.user, self.desktop
        user.open_server()   # opens its first text channel, with the message holding the link

        link_point = wait_until(lambda: link_box(user.shot(), MESSAGES), "the link in the message", STEP_SECONDS).centre
        desktop.click(*link_point)
        self.assertEqual(desktop.wait_for_status(lambda text: text.startswith("Cannot open links"),
                                                 "the opener's failure", STEP_SECONDS),
                         "Cannot open links: " + OPENER_COMPLAINT)
        with open(self.opened, encoding="utf-8") as opened:
            self.assertEqual(opened.read(), LINK)

        # The message's menu opens at the pointer on a right click; its one button is new there. The
        # status line above the list moved the message down: the link is taken from a picture that shows
        # the line.
        shown = wait_until(lambda: (lambda shot: shot if blocks(shot, BUTTON_FILL, STATUS_ROW) else None)(user.shot()),
                           "the status line drawn", STEP_SECONDS)
        link_point = link_box(shown, MESSAGES).centre
        near = Box(link_point[0], link_point[1], POPUP_REACH, POPUP_REACH // 3)
        before = {(box.x, box.y) for box in blocks(user.shot(), BUTTON_FILL, near)}
        desktop.click(*link_point, button=3)
        copy = wait_until(lambda: next((box for box in blocks(user.shot(), BUTTON_FILL, near)
                                        if (box.x, box.y) not in before), None),
                          "the Copy message text button", STEP_SECONDS)
        user.press(copy)
        self.assertEqual(desktop.wait_for_status(lambda text: text == "Copied", "Copied", STEP_SECONDS), "Copied")

        # Voice without a sound server: the worker stops with its own reason, and the window says so.
        user.open_voice_channel()
        voice, voice_buttons = user.window_with(2, "the Voice channel window")
        user.press(voice_buttons[0])
        stopped = desktop.wait_for_status(lambda text: text.startswith("Voice stopped"), "the voice worker's end",
                                          STEP_SECONDS)
        self.keep("voice-stopped")
        self.assertEqual(stopped, "Voice stopped: " + worker_error(desktop))
        self.assertTrue(any(request["method"] == "POST" and request["path"] == f"/api/v1/channels/{self.channel}/voice"
                            for request in self.server.requests()))
        voice, voice_buttons = user.window_with(2, "the Voice channel window, not joined")
        self.assertTrue(has_warning_text(user.shot(), voice), "the window shows why the call stopped")

        # Watching a share that is not running: the viewer's 404 reaches the status line.
        user.press(voice_buttons[-1])
        _, (_, watch) = user.window_with(2, "the Screen sharing window", other_than=voice)
        user.press(watch)
        watched = desktop.wait_for_status(lambda text: text.startswith("Watching stopped"), "the viewer's end",
                                          STEP_SECONDS)
        self.assertEqual(watched, "Watching stopped: " + worker_error(desktop))
        self.assertTrue(watched.endswith(": no screen share in this channel"), watched)
        self.assertTrue(any(request["path"] == f"/api/v1/channels/{self.channel}/screen" and request["status"] == 404
                            for request in self.server.requests()))
        self.assertIsNone(running_worker(desktop, "watch-screen"))
        # The window grew by the note: its box is taken again.
        self.assertTrue(user.wait_for(lambda shot, box: has_warning_text(shot, box), "the note in the Screen sharing window"))
        self.keep("watch-stopped")

        close_and_check_workers_end(self, desktop)


if __name__ == "__main__":
    unittest.main()
