"""The desktop window as a user meets it: it opens with its title and size in the theme's colours, and
closing it (no tray on this session) ends the application normally. While the user's server list is on
its way, the Servers page says it is loading, not that the user has no server."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
from kestrion_desktop import Desktop, DisplayAndServer, Identity, new_home_with, temporary_png, wait_until  # noqa: E402
from window_finder import WINDOW_FILL, Box, blocks, buttons, text_bands  # noqa: E402

RAIL = (12, 14, 18)
SIDEBAR = (24, 27, 34)
CENTRAL = (17, 19, 24)
STREAM = "/api/v1/servers/events"
SERVER_LIST = "/api/v1/servers"
FIRST_SERVER_BUTTON = (38, 62)
PAGE = Box(302, 0, 1040 - 302 - 16, 700)   # the central panel within its margin
LINES_BELOW_BUTTONS = 120                   # what the page shows under "Join server" and "Create server"
SECONDS = 60                                # a loaded machine draws the first frames slowly


def caller_key(request):
    return next((value for name, value in request["headers"] if name.lower() == "x-kestrion-key"), None)


def showing(desktop, condition):
    """A wait's condition: a screenshot of the window for which `condition` holds, else None."""
    def found():
        shot = desktop.screenshot()
        return shot if condition(shot) else None
    return found


def below_the_buttons(shot):
    """The area under the page's lowest row of buttons ("Join server", "Create server")."""
    lowest = max(buttons(shot, PAGE), key=lambda button: button.y)
    top = lowest.y + lowest.height + 1
    return Box(PAGE.x, top, PAGE.width, LINES_BELOW_BUTTONS)


class WindowTest(DisplayAndServer, unittest.TestCase):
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

    def test_the_servers_page_says_loading_until_the_list_comes(self):
        hold = os.path.join(tempfile.mkdtemp(prefix="kestrion-list-hold-"), "hold")
        self.addCleanup(shutil.rmtree, os.path.dirname(hold), True)
        self.addCleanup(self.server.set_faults, [])
        for name, has_server in (("with-a-server", True), ("without-servers", False)):
            with self.subTest(name):
                identity = Identity()
                home = new_home_with(identity)
                self.addCleanup(home.remove)
                if has_server:
                    self.server.client(identity).create_server("Lab", "Ada")
                open(hold, "w", encoding="utf-8").close()
                held = {"key": identity.key_text, "hold_path": hold, "log_hold": True}
                self.server.set_faults([{"method": "GET", "path": STREAM, **held},
                                        {"method": "GET", "path": SERVER_LIST, **held}])
                with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
                    wait_until(lambda: any(r["path"] == STREAM and r["status"] == "held" and
                                           caller_key(r) == identity.key_text for r in self.server.requests()),
                               "the server list's stream held", SECONDS)
                    shot = wait_until(showing(desktop, lambda shot: buttons(shot, PAGE)), "the Servers page", SECONDS)
                    shot.save_png(temporary_png(f"kestrion-servers-loading-{name}.png"))
                    self.assertEqual(blocks(shot, WINDOW_FILL, PAGE), [], "a box on the page while the list is held")
                    self.assertEqual(len(text_bands(shot, below_the_buttons(shot), CENTRAL)), 1,
                                     "one line, Loading…, under the buttons")

                    os.remove(hold)
                    if has_server:
                        wait_until(showing(desktop, lambda shot: shot.pixel(*FIRST_SERVER_BUTTON) != RAIL),
                                   "the server on the rail", SECONDS)
                    else:
                        shot = wait_until(showing(desktop, lambda shot: blocks(shot, WINDOW_FILL, PAGE)),
                                          "the box that says there is no server yet", SECONDS)
                        shot.save_png(temporary_png(f"kestrion-servers-listed-{name}.png"))


if __name__ == "__main__":
    unittest.main()
