"""The floating windows of a real window as its size goes back and forth between 760 x 480, 1040 x 700 and
1600 x 1000, as a user drags its edge: after every resize each window lies over the central panel below
the status line (never over the rail, the sidebar or the top bar), Remote control and Members leave
Server settings' two buttons in reach (below 1600 x 1000 Remote control, opened last and at its own
height, may fold it to its title bar), the Voice channel window leaves the composer in reach, and back
at the size they opened at the windows are where and as large as they were. Where the windows are is
read from what the window publishes (_KESTRION_WINDOW_PLACES); the buttons are found on screenshots by
the fills the theme paints. Screenshots of every size after the resizes are kept for a developer to
look at (KESTRION_SCREENSHOT_DIR, else the temporary folder).
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_room import PLACE_SLACK, WindowRoomDriver, as_box, folded, inside, overlapping  # noqa: E402
from kestrion_desktop import temporary_png, wait_until  # noqa: E402
from window_finder import Box, buttons, focused_window  # noqa: E402

SEQUENCES = (((1040, 700), (760, 480), (1600, 1000), (1040, 700)),
             ((1040, 700), (1600, 1000), (760, 480), (1040, 700)))
BUTTON_ROW = 110                       # Server settings' title bar and its Members and Remote control row
TITLE_BAR = 30                         # a window's title bar


class WindowResizesTest(WindowRoomDriver, unittest.TestCase):
    club = "Resizing Club"
    owns_club = False

    def setUp(self):
        self.size = (1040, 700)
        self.start_desktop(self.size)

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
            if folded(places, "Server settings"):
                # Only where the room has no place for a few rows of it beside Remote control, opened last
                # and at its own height: its title bar shows them.
                self.assertLess(self.size[0], 1600, f"Server settings folded at {self.size}: {places['windows']}")
                self.assertFalse(folded(places, "Remote control"))
                return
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
        self.click_voice_channel()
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
