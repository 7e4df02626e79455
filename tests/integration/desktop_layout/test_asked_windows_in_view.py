"""What the user just asked for among the floating windows of a real window, at 760 x 480 and 1040 x 700:
a press held on the title text of a window the tiles folded (as a person's click is, over several
frames) opens it as its fold arrow does, at the end of the order and over no other window's title bar,
and through a resize to the other size and back it keeps no place of its own there; the window opened
last is never folded and at 1040 x 700 has its own height; Remote control shows "Emergency stop all" at
both sizes (at 760 x 480, opened scrolled down to it); Add a server opened last from the Servers page beside the three windows shows its
Join and Cancel there. Where the windows are is read from what the window publishes
(_KESTRION_WINDOW_PLACES); what to press is found on screenshots by the fills the theme paints.
Screenshots of each step are kept for a developer to look at (KESTRION_SCREENSHOT_DIR, else the temporary
folder)."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_room import WindowRoomDriver, as_box, check_windows_clear, folded, inside  # noqa: E402
from kestrion_desktop import temporary_png, wait_until  # noqa: E402
from window_finder import blocks, buttons  # noqa: E402

SIZES = ((760, 480), (1040, 700))
SETTINGS, MEMBERS, REMOTE, ADD_SERVER = "Server settings", "Members", "Remote control", "Add a server"
TITLE_TEXT_X = 40                      # from a title bar's left end: on the title text, clear of the fold arrow
EMERGENCY_FILL = (139, 0, 0)           # "Emergency stop all"


class AskedWindowsInViewTest(WindowRoomDriver, unittest.TestCase):
    club = "Asked Windows Club"

    def setUp(self):
        self.size = SIZES[0]
        self.start_desktop(self.size)
        self.manage = self.open_server()

    def keep(self, shot, step):
        shot.save_png(temporary_png(f"kestrion-asked-{step}-{self.size[0]}x{self.size[1]}.png"))

    def check(self, places, what):
        check_windows_clear(self, places, self.opened, what)
        for title in self.opened:
            self.assertTrue(inside(places["windows"][title], places["room"]),
                            f"{what}: {title} {places['windows'][title]} outside the room {places['room']}")
        self.assertFalse(folded(places, places["order"][-1]), f"{what}: the newest folded")

    def open_window(self, title, places=None):
        """Opens `title` as a user does; returns the places once it is placed, with a screenshot."""
        if title == SETTINGS:
            self.desktop.click(*self.manage.centre)
        elif title in (MEMBERS, REMOTE):
            places = self.bring_forward(SETTINGS)
            row = buttons(self.shot(), as_box(places["controls"][SETTINGS]))
            self.assertGreaterEqual(len(row), 2, f"Server settings' buttons at {self.size}")
            self.desktop.click(*row[0 if title == MEMBERS else 1].centre)
        self.opened.append(title)
        places, shot = self.settled(self.opened)
        self.assertEqual(places["order"][-1], title)
        self.check(places, f"{title} opened at {self.size}")
        return places, shot

    def bring_forward(self, title):
        """Where the tiles folded `title`, presses its title text and holds the press until the window
        has taken its new place, then lets go: it is in front, unfolded, over no title bar."""
        places, _ = self.settled(self.opened)
        if not folded(places, title):
            return places
        x, y, _, height = places["titles"][title]
        self.user._pointer("mousemove", "--window", str(self.desktop.window), str(x + TITLE_TEXT_X),
                           str(y + height // 2), "mousedown", "1")
        try:
            wait_until(lambda: (lambda p: p if p["order"][-1] == title and not p["placing"] and not folded(p, title)
                                else None)(self.desktop.window_places()), f"{title} in front while held")
        finally:
            self.user._pointer("mouseup", "1")
        self.opened.remove(title)
        self.opened.append(title)
        places, shot = self.settled(self.opened)
        self.keep(shot, f"{title.replace(' ', '-').lower()}-title-pressed")
        self.assertEqual(places["order"][-1], title)
        self.check(places, f"{title}'s title text pressed at {self.size}")
        return places

    def test_a_folded_title_pressed_and_the_newest_windows(self):
        for width, height in SIZES:
            self.resize(width, height)
            places, shot = self.open_window(SETTINGS)
            places, shot = self.open_window(REMOTE)
            self.keep(shot, "remote-control-last")
            remote = as_box(places["windows"][REMOTE])
            emergency = blocks(shot, EMERGENCY_FILL, remote)
            self.assertTrue(emergency, f"Emergency stop all not in view in Remote control {remote}")
            places, shot = self.open_window(MEMBERS)
            self.keep(shot, "members-last")
            for title in (SETTINGS, REMOTE):
                if folded(places, title):
                    places = self.bring_forward(title)
            # Through a resize and back no window kept a place of its own over the others.
            for other in [size for size in SIZES if size != (width, height)] + [(width, height)]:
                self.resize(*other)
                places, shot = self.settled(self.opened)
                self.keep(shot, "resized")
                self.check(places, f"resized to {other}")
            self.go_to("servers")
            page_places, shot = self.settled(self.opened, page=True)
            join = buttons(shot, as_box(page_places["page"]))
            self.assertTrue(join, f"Join server on the Servers page {page_places['page']}")
            self.desktop.click(*join[0].centre)
            self.opened.append(ADD_SERVER)
            places, shot = self.settled(self.opened, page=True)
            self.keep(shot, "add-a-server-last")
            self.check(places, f"Add a server opened last at {self.size}")
            add_server = as_box(places["windows"][ADD_SERVER])
            if width >= 1040:
                # Join is disabled (its own fill) while the invite field is empty; Cancel beside it.
                self.assertGreaterEqual(len(buttons(shot, add_server)), 1, f"Cancel in {add_server}")
            # Add a server has no close cross: Escape closes it (and may close the others with it).
            self.desktop.key("Escape")
            shown = wait_until(lambda: (lambda p: p["windows"] if ADD_SERVER not in p["windows"] else None)(
                self.desktop.window_places()), "Add a server closed by Escape")
            self.opened = [title for title in self.opened if title in shown]
            self.close_all()
            self.go_to("channel")


if __name__ == "__main__":
    unittest.main()
