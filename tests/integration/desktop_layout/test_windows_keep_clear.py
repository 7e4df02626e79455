"""Every floating window opened as a user opens them, in the orders that hid things before (Server
settings, then Members and Remote control either way round; the Voice channel window and its Screen
sharing; all five), at 1040 x 700, 760 x 480 and 1600 x 1000 and through the resizes 1040 -> 760 ->
1600 -> 1040. After each window opens and after each resize: no window reaches over the composer (its
"+" and text box) or out of the room, and no window lies over another (nor so over its title bar, its
close button or its buttons); only where the room has no place for a few rows of each do the oldest
fold to their title bars, never the newest (or the one a click on its title bar last brought forward).
Each close button is clicked to close its window. Back at 1040 the windows are where they were. Where the windows, their title bars and the
parts they keep in view are is read from what the window publishes (_KESTRION_WINDOW_PLACES); the
buttons to click are found on screenshots. Screenshots of each step are kept for a developer to look
at (KESTRION_SCREENSHOT_DIR, else the temporary folder).
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_room import PLACE_SLACK, WindowRoomDriver, as_box, folded, inside, overlapping  # noqa: E402
from kestrion_desktop import temporary_png, wait_until  # noqa: E402
from window_finder import buttons  # noqa: E402

SIZES = ((1040, 700), (760, 480), (1600, 1000))
CYCLE = ((1040, 700), (760, 480), (1600, 1000), (1040, 700))
SETTINGS, MEMBERS, REMOTE = "Server settings", "Members", "Remote control"
VOICE, SHARING = "Voice channel", "Screen sharing"
# Where every window has room of its own: no column there.
ROOMY_WIDTH = 1600
TITLE_GRIP_X = 40                      # from a title bar's left end: on the title, clear of the fold arrow


class WindowsKeepClearTest(WindowRoomDriver, unittest.TestCase):
    club = "Clear Windows Club"

    def setUp(self):
        self.size = SIZES[0]
        self.start_desktop(self.size)
        self.manage = self.open_server()

    # What a user does.

    def bring_forward_to_click(self, title):
        """Clicks the title bar of `title` when the windows' tiles folded it, or a window in front of it
        covers its buttons: it comes to the end of the order, unfolded."""
        places = self.desktop.window_places()
        order = places["order"]
        controls = as_box(places["controls"][title])
        in_front = order[order.index(title) + 1:]
        if not folded(places, title) and not any(overlapping(as_box(places["windows"][other]), controls)
                                                 for other in in_front):
            return places
        x, y, _, height = places["titles"][title]
        self.desktop.click(x + TITLE_GRIP_X, y + height // 2)
        self.opened.remove(title)
        self.opened.append(title)
        return wait_until(lambda: (lambda p: p if p["order"][-1] == title else None)(self.desktop.window_places()),
                          f"{title} in front")

    def open(self, title):
        if title == SETTINGS:
            self.desktop.click(*self.manage.centre)
        elif title in (MEMBERS, REMOTE):
            places = self.bring_forward_to_click(SETTINGS)
            row = buttons(self.shot(), as_box(places["controls"][SETTINGS]))
            self.assertGreaterEqual(len(row), 2, f"Server settings' buttons at {self.size}")
            self.desktop.click(*row[0 if title == MEMBERS else 1].centre)
        elif title == VOICE:
            self.click_voice_channel()
        elif title == SHARING:
            places = self.bring_forward_to_click(VOICE)
            self.desktop.click(*buttons(self.shot(), as_box(places["windows"][VOICE]))[-1].centre)
        self.opened.append(title)
        return self.settled(self.opened)

    # What is checked.

    def check(self, places, what):
        """The rule at this size; returns whether the tiles folded some of the windows."""
        windows = places["windows"]
        for title in self.opened:
            box = windows[title]
            self.assertTrue(inside(box, places["room"]), f"{what}: {title} {box} outside the room {places['room']}")
            self.assertLessEqual(box[1] + box[3], places["composer"] + PLACE_SLACK,
                                 f"{what}: {title} {box} over the composer at {places['composer']}")
        # None over another, nor so over another's title bar (with its close button) or buttons; only
        # where the room has no place for a few rows of each do the tiles fold the oldest to their title
        # bars.
        for index, behind in enumerate(self.opened):
            for front in self.opened[index + 1:]:
                self.assertFalse(overlapping(as_box(windows[front]), as_box(windows[behind])),
                                 f"{what}: {front} {windows[front]} over {behind} {windows[behind]}")
        shown = [title for title in self.opened if not folded(places, title)]
        self.assertTrue(shown, f"{what}: every window folded")
        self.assertFalse(folded(places, places["order"][-1]), f"{what}: the newest folded")
        return len(shown) < len(self.opened)

    def open_in_order(self, titles, name):
        for title in titles:
            places, shot = self.open(title)
            what = f"{' + '.join(self.opened)} at {self.size[0]} x {self.size[1]}"
            shot.save_png(temporary_png(f"kestrion-clear-{name}-{self.size[0]}x{self.size[1]}-{len(self.opened)}.png"))
            some_folded = self.check(places, what)
            if self.size[0] >= ROOMY_WIDTH:
                self.assertFalse(some_folded, f"{what}: folded with room for all")
        return places

    def check_order(self, titles, name):
        for width, height in SIZES:
            self.resize(width, height)
            self.open_in_order(titles, name)
            self.close_all()
        self.resize(*CYCLE[0])
        first = self.open_in_order(titles, name + "-cycle")
        for width, height in CYCLE[1:]:
            self.resize(width, height)
            places, shot = self.settled(self.opened)
            shot.save_png(temporary_png(f"kestrion-clear-{name}-cycle-resized-{width}x{height}.png"))
            self.check(places, f"{' + '.join(self.opened)} resized to {width} x {height}")
        for title in self.opened:
            # A folded window's title bar keeps the width it last had unfolded.
            same = (lambda box: box[:2] + box[3:]) if folded(places, title) else (lambda box: box)
            self.assertEqual(same(places["windows"][title]), same(first["windows"][title]),
                             f"{title} back at {CYCLE[-1]}")
        self.close_all()

    def test_server_settings_then_members_then_remote_control(self):
        self.check_order([SETTINGS, MEMBERS, REMOTE], "members-first")

    def test_server_settings_then_remote_control_then_members(self):
        self.check_order([SETTINGS, REMOTE, MEMBERS], "remote-first")

    def test_the_voice_channel_and_screen_sharing_then_every_other_window(self):
        self.check_order([VOICE, SHARING, SETTINGS, MEMBERS, REMOTE], "every-window")


if __name__ == "__main__":
    unittest.main()
