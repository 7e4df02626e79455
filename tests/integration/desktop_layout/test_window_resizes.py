"""The floating windows of a real window as its size goes back and forth between 760 x 480, 1040 x 700 and
1600 x 1000, as a user drags its edge: after every resize each window lies over the central panel below
the status line (never over the rail, the sidebar or the top bar), Remote control and Members leave
Server settings' two buttons in reach, the Voice channel window leaves the composer in reach, and back
at the size they opened at the windows are where and as large as they were. Where the windows are is
read from what the window publishes (_KESTRION_WINDOW_PLACES); the buttons are found on screenshots by
the fills the theme paints. Screenshots of every size after the resizes are kept for a developer to
look at (KESTRION_SCREENSHOT_DIR, else the temporary folder).
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from window_finder import Box, buttons, focused_window, text_bands  # noqa: E402

SCREEN = "1600x1000x24"
SEQUENCES = (((1040, 700), (760, 480), (1600, 1000), (1040, 700)),
             ((1040, 700), (1600, 1000), (760, 480), (1040, 700)))
RAIL_SERVER_BUTTON = (38, 62)
RAIL_FILL = (12, 14, 18)
SIDEBAR = Box(84, 50, 194, 300)        # inside the sidebar's margins, below its header's separator
SIDEBAR_ROW_X = 150
SIDEBAR_RIGHT = 286                    # the central panel starts here
IDLE_CORNER = 6                        # pixels from the window's bottom right where nothing is drawn
BUTTON_ROW = 110                       # Server settings' title bar and its Members and Remote control row
TITLE_BAR = 30                         # a window's title bar
PLACE_SLACK = 1                        # the toolkit floors positions and sizes to whole points


def inside(box, room):
    x, y, width, height = box
    room_x, room_y, room_width, room_height = room
    return (x >= room_x - PLACE_SLACK and y >= room_y - PLACE_SLACK and x + width <= room_x + room_width + PLACE_SLACK
            and y + height <= room_y + room_height + PLACE_SLACK)


def overlapping(box, other):
    return (min(box.x + box.width, other.x + other.width) - max(box.x, other.x) > PLACE_SLACK
            and min(box.y + box.height, other.y + other.height) - max(box.y, other.y) > PLACE_SLACK)


def as_box(place):
    return Box(*place)


class WindowResizesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Xvfb(screen=SCREEN)
        cls.server = TestServer()
        friend = cls.server.client()
        created = friend.create_server("Resizing Club", "Ada")
        friend.call("POST", f"/api/v1/servers/{created['id']}/channels", {"kind": "voice", "name": "Lounge"})
        cls.home = TempHome()
        cls.identity = cls.home.write_identity()
        cls.server.client(cls.identity).join(created["invite"], "You")

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()
        cls.server.stop()
        cls.display.stop()

    def setUp(self):
        self.desktop = Desktop(self.display, self.server, home=self.home, identity=self.identity)
        self.addCleanup(self.desktop.stop)
        self.size = (1040, 700)
        self.resize(*self.size)

    def resize(self, width, height):
        desktop = self.desktop
        desktop._xdotool("windowsize", str(desktop.window), str(width), str(height))
        wait_until(lambda: (lambda shot: shot.width == width and shot.height == height)(desktop.screenshot()),
                   f"the window at {width} x {height}")
        self.size = (width, height)

    def shot(self):
        self.desktop.mouse_move(self.size[0] - IDLE_CORNER, self.size[1] - IDLE_CORNER)
        return self.desktop.screenshot()

    def settled(self, titles):
        """The published places once the room has the window's size, every one of `titles` is drawn, and
        a screenshot later they are still the same (the windows are placed over a few frames); with that
        screenshot."""
        width, height = self.size

        def settled_now():
            before = self.desktop.window_places()
            if not before or before["room"][0] + before["room"][2] != width:
                return None
            if before["room"][1] + before["room"][3] != height or not all(t in before["windows"] for t in titles):
                return None
            shot = self.shot()
            return (before, shot) if self.desktop.window_places() == before else None
        return wait_until(settled_now, f"{', '.join(titles)} placed at {width} x {height}")

    def open_server(self):
        shot = wait_until(lambda: (lambda s: s if s.pixel(*RAIL_SERVER_BUTTON) != RAIL_FILL else None)(self.shot()),
                          "the server's rail button")
        self.desktop.click(*RAIL_SERVER_BUTTON)
        header = Box(SIDEBAR.x - 8, 0, SIDEBAR_RIGHT - SIDEBAR.x + 8, 48)
        return wait_until(lambda: (lambda found: found[-1] if found else None)(buttons(self.shot(), header)),
                          "the sidebar's header with Manage")

    def check_every_size(self, titles, sequence, check, name):
        """Resizes through `sequence`, checks the places at each size with `check(places, shot)`, keeps a
        screenshot of each, and compares the last places with those at the first size."""
        first = None
        for width, height in sequence:
            self.resize(width, height)
            places, shot = self.settled(titles)
            shot.save_png(temporary_png(f"kestrion-layout-resized-{name}-{width}x{height}.png"))
            for title in titles:
                self.assertTrue(inside(places["windows"][title], places["room"]),
                                f"{title} {places['windows'][title]} outside the room {places['room']} at "
                                f"{width} x {height}")
            check(places, shot)
            if first is None:
                first = places
        for title in titles:
            self.assertEqual(places["windows"][title], first["windows"][title],
                             f"{title} back at {sequence[-1]}")

    def test_server_settings_members_and_remote_control_through_every_resize(self):
        desktop = self.desktop
        manage = self.open_server()
        desktop.click(*manage.centre)
        shot = wait_until(lambda: (lambda s: s if focused_window(s) else None)(self.shot()), "Server settings")
        members, remote = buttons(shot, focused_window(shot))[:2]
        desktop.click(*members.centre)
        self.settled(["Server settings", "Members"])
        desktop.click(*remote.centre)
        titles = ["Server settings", "Members", "Remote control"]
        self.settled(titles)

        def buttons_in_reach(places, shot):
            settings = places["windows"]["Server settings"]
            row = Box(settings[0], settings[1], settings[2], min(BUTTON_ROW, settings[3]))
            found = [b for b in buttons(shot, row)]
            self.assertGreaterEqual(len(found), 2, f"Server settings' buttons at {self.size}")
            for button in found[:2]:
                for title in ("Members", "Remote control"):
                    self.assertFalse(overlapping(as_box(places["windows"][title]), button),
                                     f"{title} {places['windows'][title]} covers {button} at {self.size}")

        for number, sequence in enumerate(SEQUENCES):
            self.check_every_size(titles, sequence, buttons_in_reach, f"server-windows-{number}")

    def open_voice_window(self):
        self.open_server()
        lines = wait_until(lambda: (lambda found: found if len(found) >= 4 else None)(text_bands(self.shot(), SIDEBAR)),
                           "the channels in the sidebar")
        top, bottom = lines[-1]   # the voice channel, last
        self.desktop.click(SIDEBAR_ROW_X, (top + bottom) // 2)
        places, shot = self.settled(["Voice channel"])
        return places, shot

    def test_the_voice_channel_window_leaves_the_composer_in_reach_through_every_resize(self):
        self.open_voice_window()

        def composer_clear(places, shot):
            _, y, _, height = places["windows"]["Voice channel"]
            self.assertLessEqual(y + height, places["composer"] + PLACE_SLACK, f"over the composer at {self.size}")

        for number, sequence in enumerate(SEQUENCES):
            self.check_every_size(["Voice channel"], sequence, composer_clear, f"voice-{number}")

    def test_screen_sharing_leaves_the_voice_channel_windows_title_in_reach_through_every_resize(self):
        places, shot = self.open_voice_window()
        voice = as_box(places["windows"]["Voice channel"])
        sharing = buttons(shot, voice)[-1]   # "Screen sharing…", last
        self.desktop.click(*sharing.centre)
        titles = ["Voice channel", "Screen sharing"]
        self.settled(titles)

        def title_bar_clear(places, shot):
            x, y, width, _ = places["windows"]["Voice channel"]
            title_bar = Box(x, y, width, min(TITLE_BAR, places["windows"]["Voice channel"][3]))
            self.assertFalse(overlapping(as_box(places["windows"]["Screen sharing"]), title_bar),
                             f"Screen sharing {places['windows']['Screen sharing']} over {title_bar} at {self.size}")

        for number, sequence in enumerate(SEQUENCES):
            self.check_every_size(titles, sequence, title_bar_clear, f"screen-sharing-{number}")


if __name__ == "__main__":
    unittest.main()
