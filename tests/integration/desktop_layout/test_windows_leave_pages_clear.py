"""The floating windows over every page, as a user opens them and brings them forward, at 1040 x 700,
760 x 480 and 1600 x 1000. On the pages without a message list (Servers, Settings, Direct messages) no
window lies over what the page shows of itself, and the page keeps at least a few rows; on a channel
they keep above the composer. In every order, and after a click on the title bar of each window
the tiles folded, no window lies over another (nor so over its title bar and close cross), and the
clicked window comes to the end of their order, unfolded. Server settings, with Members and Remote
control opened from it at 1040 x 700, keeps every control in reach without a click to bring it forward:
its invite and new channel buttons answer the first click, as the test server's log shows. Where the
windows and the page are is read from what the window publishes (_KESTRION_WINDOW_PLACES); the buttons
to click are found on screenshots. Screenshots of each step are kept for a developer to look at
(KESTRION_SCREENSHOT_DIR, else the temporary folder).
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from window_room import (PLACE_SLACK, WindowRoomDriver, as_box, check_windows_clear, folded, inside,  # noqa: E402
                         overlapping)
from kestrion_desktop import temporary_png, wait_until  # noqa: E402
from window_finder import Box, buttons, fields  # noqa: E402

SIZES = ((1040, 700), (760, 480), (1600, 1000))
PAGES = ("servers", "settings", "direct messages", "channel")
SETTINGS, MEMBERS, REMOTE = "Server settings", "Members", "Remote control"
VOICE, SHARING = "Voice channel", "Screen sharing"
# Finding Server settings' controls on a screenshot: its scroll bar, the least height of a button that is
# not a small one, the least width of "Create 48-hour invite" (the widest), and the kind chooser between
# the new channel's field and its "Create".
SCROLL_BAR = 16
FULL_BUTTON = 26
INVITE_BUTTON = 140
KIND_CHOOSER = 60
WHEEL_DOWN = 5
WHEEL_STEPS = 12
NEW_CHANNEL = "tiles"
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
        """Clicks the title bar of `title`. Where the tiles folded it or a window in front of it covered
        any of it, it comes to the end of the order, unfolded; else nothing moves. Returns the places once
        they settle, the screenshot, and whether it was folded or covered."""
        before = self.desktop.window_places()
        order = before["order"]
        covered = folded(before, title) or any(
            overlapping(as_box(before["windows"][front]), as_box(before["windows"][title]))
            for front in order[order.index(title) + 1:])
        self.click_title(title)
        if covered:
            self.opened.remove(title)
            self.opened.append(title)
            wait_until(lambda: (lambda places: places["order"][-1] == title and not folded(places, title))(
                self.desktop.window_places()), f"{title} brought forward")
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
        self.user.press_cross(places["titles"][SETTINGS])
        self.opened.remove(SETTINGS)
        self.settled(self.opened)
        for title in (VOICE, SHARING):
            self.check(*self.open(title), "members-voice")
        for title in (VOICE, MEMBERS, SHARING):
            places, shot, _ = self.bring_forward(title)
            self.check(places, shot, f"members-voice-forward-{title.split()[0].lower()}")
        self.close_all()

    def test_server_settings_answers_beside_the_windows_it_opened_without_a_click_to_raise_it(self):
        """As owner at 1040 x 700, Members and Remote control opened from Server settings's own buttons
        leave every control of it in reach: scrolled to with the wheel in it, "Create 48-hour invite" and
        the new channel's "Create" answer the first click, as the test server's log shows, and nothing is
        brought forward or moved by them."""
        self.open(SETTINGS)
        for title in (MEMBERS, REMOTE):
            places = self.desktop.window_places()
            found = buttons(self.shot(), as_box(places["controls"][SETTINGS]))
            self.desktop.click(*found[{MEMBERS: 0, REMOTE: 1}[title]].centre)
            self.opened.append(title)
            places, shot = self.settled(self.opened, page=self.page_kind)
        self.check(places, shot, "settings-tiles")
        for title in self.opened:
            self.assertFalse(folded(places, title), f"{title} folded at 1040 x 700: {places['windows']}")
        server = self.server_id()
        invite = self.press_in_settings(places, self.invite_button, "Create 48-hour invite")
        wait_until(lambda: self.logged("POST", f"/api/v1/servers/{server}/invites"), "the invite's request")
        places, _ = self.settled(self.opened, page=self.page_kind)
        self.assertEqual(places["order"], invite["order"], "brought forward by the invite's button")
        # The status line it writes moves the search field, and the windows' room below it, down: the
        # windows move with the room and no further.
        moved = places["room"][1] - invite["room"][1]
        for title, (x, y, width, _) in invite["windows"].items():
            now = places["windows"][title]
            self.assertEqual((now[0], now[2]), (x, width), f"{title} moved across by the invite's button")
            self.assertLessEqual(abs(now[1] - y - moved), 1, f"{title} moved by the invite's button "
                                 f"{invite['windows']} -> {places['windows']}, the room by {moved}")

        def create_beside_the_channel_field(row, fields):
            # The new channel's field, its kind and "Create": the button right of the field past the kind.
            for field in fields:
                past = [b for b in row if abs(b.centre[1] - field.centre[1]) < field.height
                        and b.x > field.x + field.width + KIND_CHOOSER]
                if past:
                    self.desktop.click(*field.centre)
                    self.desktop.type_text(NEW_CHANNEL)
                    return past[-1]
            return None
        self.press_in_settings(places, create_beside_the_channel_field, "the new channel's Create")
        wait_until(lambda: self.logged("POST", f"/api/v1/servers/{server}/channels"), "the new channel's request")
        places, shot = self.settled(self.opened, page=self.page_kind)
        self.assertEqual(places["order"], [SETTINGS, MEMBERS, REMOTE], "brought forward by its controls")
        self.check(places, shot, "settings-tiles-after")
        self.close_all()

    # Steps of that test.

    def server_id(self):
        return self.server.client(self.identity).call("GET", "/api/v1/servers")[0]["id"]

    def logged(self, method, path):
        return any(r["method"] == method and r["path"] == path for r in self.server.requests())

    @staticmethod
    def invite_button(row, _fields):
        """"Create 48-hour invite", the widest of Server settings' buttons, where it shows."""
        widest = max(row, key=lambda b: b.width) if row else None
        return widest if widest is not None and widest.width >= INVITE_BUTTON else None

    def press_in_settings(self, places, pick, what):
        """Turns the wheel over Server settings until `pick` finds the button among those it shows whole
        (and the fields), then clicks it; returns the places before the click."""
        x, y, width, height = places["windows"][SETTINGS]
        inner = Box(x, y + places["titles"][SETTINGS][3], width - SCROLL_BAR, height - places["titles"][SETTINGS][3])
        for _ in range(WHEEL_STEPS):
            shot = self.shot()
            row = [b for b in buttons(shot, inner) if b.height >= FULL_BUTTON and inner.contains(b)]
            target = pick(row, [f for f in fields(shot, inner) if inner.contains(f)])
            if target is not None:
                before = self.desktop.window_places()
                self.user.press(target)
                return before
            self.desktop.mouse_move(x + width // 2, y + height // 2)
            self.desktop.click(x + width // 2, y + height // 2, button=WHEEL_DOWN)
            wait_until(lambda: self.shot().rgb != shot.rgb, "Server settings scrolled")
        self.fail(f"{what} not found in Server settings {places['windows'][SETTINGS]}")


if __name__ == "__main__":
    unittest.main()
