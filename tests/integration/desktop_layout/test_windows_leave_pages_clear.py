"""The floating windows over every page, as a user opens them and brings them forward, at 1040 x 700,
760 x 480 and 1600 x 1000. On the pages without a message list (Servers, Settings, Direct messages) no
window lies over what the page shows of itself, and the page keeps at least a few rows; on a channel
they keep above the composer. In every order, and after a click on the title bar of each window
another covers, no window covers the title bar (with its close cross) of one behind it, and the clicked
window comes in front of those that covered it. Server settings, brought forward by a click at 1040 x
700 with Members and Remote control open over it, is in front with all of it in the room. Where the
windows and the page are is read from what the window publishes (_KESTRION_WINDOW_PLACES); the buttons
to click are found on screenshots. Screenshots of each step are kept for a developer to look at
(KESTRION_SCREENSHOT_DIR, else the temporary folder).
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_room import PLACE_SLACK, WindowRoomDriver, as_box, check_windows_clear, inside, overlapping  # noqa: E402
from kestrion_desktop import temporary_png, wait_until  # noqa: E402
from window_finder import buttons  # noqa: E402
from window_steps import CLOSE_BUTTON_INSET, CROSS_FILL_OFFSET  # noqa: E402

SIZES = ((1040, 700), (760, 480), (1600, 1000))
PAGES = ("servers", "settings", "direct messages", "channel")
SETTINGS, MEMBERS, REMOTE = "Server settings", "Members", "Remote control"
VOICE, SHARING = "Voice channel", "Screen sharing"
# Each alone, then together in the orders that hid things.
WINDOW_SETS = ((VOICE,), (SETTINGS,), (SETTINGS, MEMBERS, REMOTE), (VOICE, SHARING, SETTINGS, MEMBERS, REMOTE))


class WindowsLeavePagesClearTest(WindowRoomDriver, unittest.TestCase):
    club = "Clear Pages Club"

    def setUp(self):
        self.size = SIZES[0]
        self.start_desktop(self.size)
        self.manage = self.open_server()
        self.page = "channel"
        self.page_kind = False

    # What a user does.

    def show(self, page):
        self.go_to(page)
        self.page = page
        self.page_kind = page != "channel"
        return self.settled(self.opened, page=self.page_kind)

    def open(self, title):
        """Opens `title` as a user does, from the sidebar or from the window that opens it, brought
        forward by its title bar first where another window covers any of it."""
        if title == SETTINGS:
            self.desktop.click(*self.manage.centre)
        elif title == VOICE:
            self.click_voice_channel()
        else:
            opener = SETTINGS if title in (MEMBERS, REMOTE) else VOICE
            places = self.bring_forward(opener)[0]
            # Server settings' two buttons are the first of the part it keeps in view; "Screen sharing…"
            # is the Voice channel window's last.
            found = buttons(self.shot(), as_box(places["controls"][opener]))
            self.desktop.click(*found[{MEMBERS: 0, REMOTE: 1, SHARING: -1}[title]].centre)
        self.opened.append(title)
        return self.settled(self.opened, page=self.page_kind)

    def bring_forward(self, title):
        """Clicks the title bar of `title`. Where a window in front of it covered any of it, it comes to
        the end of the order, in front of all; else nothing moves. Returns the places once they settle,
        the screenshot, and whether it was covered."""
        before = self.desktop.window_places()
        order = before["order"]
        covered = any(overlapping(as_box(before["windows"][front]), as_box(before["windows"][title]))
                      for front in order[order.index(title) + 1:])
        self.click_title(title)
        if covered:
            self.opened.remove(title)
            self.opened.append(title)
            wait_until(lambda: self.desktop.window_places()["order"][-1] == title, f"{title} brought forward")
        places, shot = self.settled(self.opened, page=self.page_kind)
        if not covered:
            self.assertEqual(places["windows"], before["windows"], f"{title}, covered by nothing, clicked")
            self.assertEqual(places["order"], order, f"{title}, covered by nothing, clicked")
        return places, shot, covered

    # What is checked.

    def check(self, places, shot, name):
        what = f"{' + '.join(self.opened)} on {self.page} at {self.size[0]} x {self.size[1]}"
        shot.save_png(temporary_png(f"kestrion-pages-{name}-{self.page.replace(' ', '-')}-"
                                    f"{self.size[0]}x{self.size[1]}.png"))
        for title in self.opened:
            self.assertTrue(inside(places["windows"][title], places["room"]),
                            f"{what}: {title} {places['windows'][title]} outside the room {places['room']}")
            _, y, _, height = places["windows"][title]
            self.assertLessEqual(y + height, places["composer"] + PLACE_SLACK, f"{what}: {title} over the composer")
        check_windows_clear(self, places, self.opened, what)

    def test_every_window_on_every_page_at_every_size(self):
        for width, height in SIZES:
            self.resize(width, height)
            for windows in WINDOW_SETS:
                name = "-".join(title.split()[0].lower() for title in windows)
                for title in windows:
                    self.open(title)
                for page in PAGES:
                    self.check(*self.show(page), name)
                self.close_all()

    def test_a_window_brought_forward_by_a_click_leaves_every_title_bar_in_view(self):
        for width, height in SIZES:
            self.resize(width, height)
            for page in ("channel", "settings"):
                self.show(page)
                for title in (SETTINGS, MEMBERS, REMOTE):
                    self.open(title)
                for title in (MEMBERS, SETTINGS, REMOTE, SETTINGS):
                    places, shot, _ = self.bring_forward(title)
                    self.check(places, shot, f"forward-{title.split()[0].lower()}")
                self.close_all()

    def test_members_then_the_voice_channel_and_screen_sharing_leave_each_title_bar_in_view(self):
        self.open(SETTINGS)
        self.open(MEMBERS)
        places, _ = self.settled(self.opened)
        x, y, width, height = places["titles"][SETTINGS]
        cross = (x + width - CLOSE_BUTTON_INSET, y + height // 2)
        self.user.press(cross, sample=(cross[0] - CROSS_FILL_OFFSET, cross[1]))
        self.opened.remove(SETTINGS)
        self.settled(self.opened)
        for title in (VOICE, SHARING):
            self.check(*self.open(title), "members-voice")
        for title in (VOICE, MEMBERS, SHARING):
            places, shot, _ = self.bring_forward(title)
            self.check(places, shot, f"members-voice-forward-{title.split()[0].lower()}")
        self.close_all()

    def test_server_settings_brought_forward_over_the_windows_it_opened_is_in_front_and_whole(self):
        for title in (SETTINGS, MEMBERS, REMOTE):
            self.open(title)
        places, shot, covered = self.bring_forward(SETTINGS)
        self.assertTrue(covered, f"Members and Remote control beside Server settings: {places['windows']}")
        self.check(places, shot, "settings-forward")
        self.assertEqual(places["order"][-1], SETTINGS)
        # Its buttons, from Members and Remote control down to the channels' Delete, are on the screen.
        found = buttons(shot, as_box(places["windows"][SETTINGS]))
        self.assertGreaterEqual(len(found), 7, f"Server settings' buttons {found}")
        self.close_all()


if __name__ == "__main__":
    unittest.main()
