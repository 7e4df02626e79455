"""The desktop's layout where it is tightest, as a user sees it on a real window at its minimum size
(760 x 480): a server name of 100 characters leaves "Manage" in the sidebar and opens Server settings; a
long status line keeps "Dismiss" inside the window, and it dismisses; an unchecked check box shows its
outline; the microphone's drop-down keeps its face while its list is open. Screenshots of the pages and
of the server's windows at 760 x 480, 1040 x 700 and 1600 x 1000 are kept for a developer to look at
(KESTRION_SCREENSHOT_DIR, else the temporary folder).

Controls are found by the fills the theme paints (window_finder), never by fixed coordinates.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from window_finder import BUTTON_FILL, FIELD_FILL, TITLE_FILL, Box, blocks, buttons, focused_window  # noqa: E402

SIZES = ((760, 480), (1040, 700), (1600, 1000))
SCREEN = "1600x1000x24"
LONG_NAME = ("Northern Lights Amateur Astronomy and Telescope Builders Club of the Greater Lakeside Area "
             "2026 ed.")[:100]
RAIL_SERVER_BUTTON = (38, 62)
RAIL_FILL = (12, 14, 18)
SIDEBAR_LEFT, SIDEBAR_RIGHT = 76, 286
SIDEBAR_MARGIN = 12
CENTRAL_LEFT = 302
PAGE_FILL = (17, 19, 24)
BORDER = (42, 46, 58)            # the widgets' border at rest
CENTRAL_MARGIN = 16
IDLE_CORNER = 6                  # pixels from the window's bottom right where nothing is drawn


def luminance(rgb):
    def linear(channel):
        value = channel / 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(c) for c in rgb)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(a, b):
    lighter, darker = sorted((luminance(a), luminance(b)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


class LayoutProbesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Xvfb(screen=SCREEN)
        cls.server = TestServer()
        cls.friend = cls.server.client()
        created = cls.friend.create_server(LONG_NAME, "Ada")
        cls.server_id = created["id"]
        cls.friend.call("POST", f"/api/v1/servers/{cls.server_id}/channels", {"kind": "voice", "name": "Lounge"})
        cls.friend.call("POST", f"/api/v1/servers/{cls.server_id}/channels",
                        {"kind": "text", "name": "announcements-and-other-very-long-channel-names-for-testing"})
        cls.home = TempHome()
        cls.identity = cls.home.write_identity()
        cls.server.client(cls.identity).join(created["invite"], "You")

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()
        cls.server.stop()
        cls.display.stop()

    def start(self):
        # A short connect limit: the update check's host does not exist, and its error is the long text.
        desktop = Desktop(self.display, self.server, home=self.home, identity=self.identity,
                          env={"KESTRION_CONNECT_TIMEOUT_MS": "2000"})
        self.addCleanup(desktop.stop)
        return desktop

    def resize(self, desktop, width, height):
        desktop._xdotool("windowsize", str(desktop.window), str(width), str(height))
        wait_until(lambda: desktop.screenshot().width == width and desktop.screenshot().height == height,
                   f"the window at {width} x {height}")
        self.size = (width, height)

    def shot(self, desktop):
        desktop.mouse_move(self.size[0] - IDLE_CORNER, self.size[1] - IDLE_CORNER)
        return desktop.screenshot()

    def wait_for(self, desktop, condition, what):
        """The first screenshot for which `condition` holds."""
        last = []

        def check():
            last[:] = [self.shot(desktop)]
            return last[0] if condition(last[0]) else None
        try:
            return wait_until(check, what)
        except AssertionError:
            if last:
                last[0].save_png(temporary_png("kestrion-layout-failure.png"))
            raise

    def open_server(self, desktop):
        self.wait_for(desktop, lambda shot: shot.pixel(*RAIL_SERVER_BUTTON) != RAIL_FILL, "the server's rail button")
        desktop.click(*RAIL_SERVER_BUTTON)
        self.wait_for(desktop, lambda shot: self.manage(shot), "the sidebar's header with Manage")

    def manage(self, shot):
        """The "Manage" button: the rightmost button of the sidebar's header row."""
        header = Box(SIDEBAR_LEFT, 0, SIDEBAR_RIGHT - SIDEBAR_LEFT, 48)
        found = buttons(shot, header)
        return found[-1] if found else None

    def test_the_tightest_layout_keeps_every_control_reachable(self):
        desktop = self.start()
        self.resize(desktop, 760, 480)
        self.open_server(desktop)

        # A name of 100 characters is cut to the room beside "Manage", which stays inside the sidebar.
        shot = self.shot(desktop)
        shot.save_png(temporary_png("kestrion-layout-long-name-760x480.png"))
        manage = self.manage(shot)
        self.assertGreater(manage.x, SIDEBAR_LEFT + 100, "the name gets the room left of Manage")
        self.assertLessEqual(manage.x + manage.width, SIDEBAR_RIGHT - SIDEBAR_MARGIN + 1)
        desktop.click(*manage.centre)
        settings = self.wait_for(desktop, focused_window, "the Server settings window")
        window = focused_window(settings)
        self.assertLessEqual(window.x + window.width, 760)
        settings.save_png(temporary_png("kestrion-layout-server-settings-760x480.png"))
        desktop.key("Escape")
        self.wait_for(desktop, lambda shot: focused_window(shot) is None, "Server settings closed")

        # The settings page: an unchecked check box shows its frame in the border colour on the page.
        desktop.key("ctrl+comma")
        page = Box(CENTRAL_LEFT - 2, 90, 760 - CENTRAL_LEFT - CENTRAL_MARGIN, 480 - 90)
        shot = self.wait_for(desktop, lambda shot: self.check_boxes(shot, page), "the settings page's check boxes")
        box = self.check_boxes(shot, page)[0]
        # The straight part of its left edge, clear of the rounded corners.
        left_edge = [shot.pixel(box.x - 1, y) for y in range(box.y + 8, box.y + box.height - 8)]
        self.assertTrue(all(pixel == BORDER for pixel in left_edge), f"outline {left_edge}")
        self.assertEqual(shot.pixel(box.x - 3, box.y + box.height // 2), PAGE_FILL)
        print(f"check box outline {BORDER} on the page {PAGE_FILL}: {contrast(BORDER, PAGE_FILL):.2f}:1",
              file=sys.stderr)

        # The microphone's drop-down keeps showing its choice while its list is open: the field's face
        # left of the arrow holds drawn text in both states.
        arrow = [b for b in buttons(shot, page) if abs(b.width - b.height) <= 3][0]
        face = Box(arrow.x - 200, arrow.y + 4, 180, arrow.height - 8)
        self.assertTrue(self.drawn_on_field(shot, face), "the closed face")
        desktop.click(arrow.x - 100, arrow.centre[1])
        self.wait_for(desktop, lambda shot: self.list_open(shot, arrow), "the open list")
        self.assertTrue(self.drawn_on_field(self.shot(desktop), face), "the face while the list is open")
        desktop.click(arrow.x - 100, arrow.y + arrow.height + 12)   # its entry, which closes the list
        self.wait_for(desktop, lambda shot: not self.list_open(shot, arrow), "the list closed")

        # A long status text is cut, and "Dismiss" follows it inside the window.
        # "Check for updates" starts at the page's left edge, above the check box (a status line's
        # "Dismiss" sits right of its text).
        check_updates = [b for b in buttons(shot, page) if b.y < box.y and b.x <= CENTRAL_LEFT + 4][0]
        desktop.click(*check_updates.centre)
        band = Box(CENTRAL_LEFT, 40, 760 - CENTRAL_LEFT, 120)
        shot = self.wait_for(desktop, lambda shot: self.status(shot, band), "the status line with Dismiss")
        shot.save_png(temporary_png("kestrion-layout-status-760x480.png"))
        dismiss = self.status(shot, band)
        self.assertLessEqual(dismiss.x + dismiss.width, 760 - CENTRAL_MARGIN + 1)
        desktop.click(*dismiss.centre)
        self.wait_for(desktop, lambda shot: not self.status_text(shot, band), "the status line dismissed")

    @staticmethod
    def drawn_on_field(shot, area):
        return any(shot.pixel(x, y) not in (FIELD_FILL, BORDER) for y in range(area.y, area.y + area.height)
                   for x in range(area.x, area.x + area.width))

    @staticmethod
    def list_open(shot, arrow):
        """The list's selected entry, in the accent, just below the drop-down."""
        return any(shot.pixel(x, arrow.y + arrow.height + 12) == (101, 118, 255) for x in range(arrow.x - 250, arrow.x))

    def check_boxes(self, shot, area):
        """Unchecked check boxes: square frames of the field fill."""
        return [box for box in blocks(shot, FIELD_FILL, area) if abs(box.width - box.height) <= 2 and box.width >= 16]

    def status_text(self, shot, band):
        return bool(self.status_rows(shot, band))

    @staticmethod
    def status_rows(shot, band):
        """The rows that hold the status text's colour: light, and yellower than the other texts."""
        def status_coloured(pixel):
            red, green, blue = pixel
            return red >= 235 and green >= 235 and red - blue >= 20
        return [y for y in range(band.y, band.y + band.height)
                if any(status_coloured(shot.pixel(x, y)) for x in range(band.x, band.x + band.width))]

    def status(self, shot, band):
        """The "Dismiss" button on the row of the status text, right of it."""
        if not self.status_text(shot, band):
            return None
        rows = self.status_rows(shot, band)
        row = Box(band.x, rows[0] - 12, band.width, rows[-1] - rows[0] + 24)
        found = [b for b in buttons(shot, row) if b.x > band.x + 100]
        return found[-1] if found else None

    @staticmethod
    def other_window(shot, before):
        """Whether another window than `before` has the focus."""
        window = focused_window(shot)
        return window is not None and (window.x, window.y) != (before.x, before.y)

    def changed(self, desktop, before, what):
        """The first screenshot that differs from `before`: the window has drawn what the last step did."""
        return self.wait_for(desktop, lambda shot: shot.rgb != before.rgb, what)

    def test_screenshots_of_every_screen_and_window(self):
        desktop = self.start()
        self.size = (1040, 700)
        self.open_server(desktop)
        for width, height in SIZES:
            self.resize(desktop, width, height)
            name = f"{width}x{height}"
            shot = self.shot(desktop)
            shot.save_png(temporary_png(f"kestrion-layout-channel-{name}.png"))
            for step, keys in (("direct-messages", "ctrl+d"), ("settings", "ctrl+comma"), ("jump-to", "ctrl+k")):
                desktop.key(keys)
                shot = self.changed(desktop, shot, step)
                shot.save_png(temporary_png(f"kestrion-layout-{step}-{name}.png"))
            desktop.key("Escape")
            # Server settings from the sidebar, then Members and Remote control from its two buttons.
            desktop.click(*RAIL_SERVER_BUTTON)
            shot = self.wait_for(desktop, lambda shot: self.manage(shot), "Manage")
            desktop.click(*self.manage(shot).centre)
            shot = self.wait_for(desktop, focused_window, "Server settings")
            shot.save_png(temporary_png(f"kestrion-layout-server-settings-{name}.png"))
            settings = focused_window(shot)
            members, remote = buttons(shot, settings)[:2]
            desktop.click(*members.centre)
            shot = self.wait_for(desktop, lambda shot: self.other_window(shot, settings), "Members")
            shot.save_png(temporary_png(f"kestrion-layout-members-{name}.png"))
            desktop.click(*remote.centre)
            shot = self.changed(desktop, shot, "Remote control")
            shot.save_png(temporary_png(f"kestrion-layout-remote-control-{name}.png"))
            desktop.key("Escape")


if __name__ == "__main__":
    unittest.main()
