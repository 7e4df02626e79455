"""The desktop window as a user meets it: it opens with its title and size in the theme's colours, and
closing it (no tray on this session) ends the application normally."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402

RAIL = (12, 14, 18)
SIDEBAR = (24, 27, 34)
CENTRAL = (17, 19, 24)


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Xvfb()
        cls.server = TestServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.display.stop()

    def test_opens_with_title_size_and_theme_then_closes(self):
        with Desktop(self.display, self.server) as desktop:
            self.assertEqual(desktop.title(), "Kestrion Messenger")
            self.assertEqual(desktop.geometry()[2:], (1040, 700))
            # The panels' fills, away from anything drawn on them: rail, sidebar, central panel.
            probes = {(38, 690): RAIL, (180, 690): SIDEBAR, (1000, 690): CENTRAL}

            def painted():
                shot = desktop.screenshot()
                return all(shot.pixel(x, y) == colour for (x, y), colour in probes.items()) and shot

            shot = wait_until(painted, "the panels in the theme's colours")
            shot.save_png(temporary_png("kestrion-window.png"))

            desktop.request_close()
            self.assertEqual(desktop.wait_exit(), 0, desktop.output())


if __name__ == "__main__":
    unittest.main()
