"""What the roads that place floating windows share: resizing the real window as a user drags its edge,
waiting until the windows are placed for the new size, opening the server and its voice channel from
the sidebar and going to each page, and the checks every placement passes (no window over a page's
content or over another window, nor so over its title bar). Where the windows are is read from what the
window publishes (_KESTRION_WINDOW_PLACES); what to click is found on screenshots by the fills the
theme paints."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
sys.path.insert(0, os.path.join(HERE, "..", "desktop_windows"))
from kestrion_desktop import Desktop, TestServer, Xvfb, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from window_finder import Box, buttons, text_bands  # noqa: E402
from window_steps import User  # noqa: E402

SCREEN = "1600x1000x24"

RAIL_SERVER_BUTTON = (38, 62)
RAIL_BELOW_SERVERS = Box(4, 90, 68, 60)   # the rail's "Servers" button, below the server's own
RAIL_FILL = (12, 14, 18)
SIDEBAR = Box(84, 50, 194, 300)        # inside the sidebar's margins, below its header's separator
SIDEBAR_ROW_X = 150
SIDEBAR_RIGHT = 286                    # the central panel starts here
IDLE_CORNER = 6                        # pixels from the window's bottom right where nothing is drawn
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


def shown_page(places):
    """The part of a page without a message list that shows its content, or None on a conversation."""
    if places["page"] is None:
        return None
    x, y, width, height = places["page"]
    content = places["content"]
    return Box(x, y, min(width, content[2]), min(height, content[3]))


# The least a page keeps of itself beside the windows, which it scrolls: its heading and a few rows.
LEAST_PAGE_HEIGHT = 100


def folded(places, title):
    """Whether the windows' tiles folded `title` to its title bar: the room has no place for a few rows
    of each window there."""
    return places["windows"][title][3] <= places["titles"][title][3] + PLACE_SLACK


def check_windows_clear(test, places, titles, what):
    """No window over the content a page without a message list shows, the page keeps a few rows of
    itself where it has more, and no window covers another, nor so the title bar (with its close cross)
    of one behind it."""
    page = shown_page(places)
    if page is not None:
        test.assertGreaterEqual(page.height, min(places["content"][3], LEAST_PAGE_HEIGHT),
                                f"{what}: the page keeps {places['page']} of its content {places['content']}")
        for title in titles:
            test.assertFalse(overlapping(as_box(places["windows"][title]), page),
                             f"{what}: {title} {places['windows'][title]} over the page's content {page}")
    order = [title for title in places["order"] if title in titles]
    for index, behind in enumerate(order):
        for front in order[index + 1:]:
            test.assertFalse(overlapping(as_box(places["windows"][front]), as_box(places["titles"][behind])),
                             f"{what}: {front} {places['windows'][front]} covers {behind}'s title bar "
                             f"{places['titles'][behind]}")
            test.assertFalse(overlapping(as_box(places["windows"][front]), as_box(places["windows"][behind])),
                             f"{what}: {front} {places['windows'][front]} over {behind} {places['windows'][behind]}")


class WindowRoomDriver:
    """Mixed into a test case whose `desktop` is a running Desktop and whose `size` is the window's size;
    `opened` lists the floating windows it opened, in the order it opened or brought them forward."""

    page_kind = None   # the page shown is one without a message list (True), a conversation (False), either (None)
    # The server the user is in, with a voice channel "Lounge" and one more member: as its owner, or as a
    # member of a friend's server.
    club = "Window Room Club"
    owns_club = True

    @classmethod
    def setUpClass(cls):
        """A display, the test server and a home whose user is in `club`."""
        cls.display = Xvfb(screen=SCREEN)
        cls.server = TestServer()
        cls.home = TempHome()
        cls.identity = cls.home.write_identity()
        user, friend = cls.server.client(cls.identity), cls.server.client()
        owner, member = (user, friend) if cls.owns_club else (friend, user)
        created = owner.create_server(cls.club, "You" if cls.owns_club else "Ada")
        owner.call("POST", f"/api/v1/servers/{created['id']}/channels", {"kind": "voice", "name": "Lounge"})
        member.join(created["invite"], "Ada" if cls.owns_club else "You")

    @classmethod
    def tearDownClass(cls):
        cls.home.remove()
        cls.server.stop()
        cls.display.stop()

    def start_desktop(self, size):
        self.desktop = Desktop(self.display, self.server, home=self.home, identity=self.identity)
        self.addCleanup(self.desktop.stop)
        self.user = User(self.desktop)
        self.opened = []
        self.resize(*size)

    def close_all(self):
        """Closes the windows from the front back, each by its close button at its title bar's right end."""
        while self.opened:
            places, _ = self.settled(self.opened, page=self.page_kind)
            front = places["order"][-1]
            # Held until its round fill shows it held, as a person presses it, so that a slow frame
            # never takes the press before it knows where the pointer is.
            self.user.press_cross(places["titles"][front])
            wait_until(lambda: front not in self.desktop.window_places()["windows"], f"{front} closed by its button")
            self.opened.remove(front)

    def resize(self, width, height):
        desktop = self.desktop
        desktop._xdotool("windowsize", str(desktop.window), str(width), str(height))
        wait_until(lambda: (lambda shot: shot.width == width and shot.height == height)(desktop.screenshot()),
                   f"the window at {width} x {height}")
        self.size = (width, height)

    def shot(self):
        self.desktop.mouse_move(self.size[0] - IDLE_CORNER, self.size[1] - IDLE_CORNER)
        return self.desktop.screenshot()

    def settled(self, titles, page=None):
        """The published places once the room has the window's size, every one of `titles` is drawn (and
        no other), on a page without a message list where `page` is True and on a conversation where it
        is False, no window is still to be placed (the windows are placed over a few frames, which a slow
        desktop can take longer to draw than two looks at its places), and a screenshot later they are
        still the same; with that screenshot."""
        width, height = self.size

        def settled_now():
            before = self.desktop.window_places()
            if not before or before["room"][0] + before["room"][2] != width:
                return None
            if before["room"][1] + before["room"][3] != height or sorted(before["windows"]) != sorted(titles):
                return None
            if before["placing"] or page is not None and (before["page"] is not None) != page:
                return None
            shot = self.shot()
            return (before, shot) if self.desktop.window_places() == before else None
        return wait_until(settled_now, f"{', '.join(titles)} placed at {width} x {height}")

    def open_server(self):
        """Clicks the server's rail button; returns the sidebar header's Manage button."""
        wait_until(lambda: (lambda s: s if s.pixel(*RAIL_SERVER_BUTTON) != RAIL_FILL else None)(self.shot()),
                   "the server's rail button")
        self.desktop.click(*RAIL_SERVER_BUTTON)
        header = Box(SIDEBAR.x - 8, 0, SIDEBAR_RIGHT - SIDEBAR.x + 8, 48)
        return wait_until(lambda: (lambda found: found[-1] if found else None)(buttons(self.shot(), header)),
                          "the sidebar's header with Manage")

    def go_to(self, page):
        """Shows `page` ("servers", "settings", "direct messages" or "channel", the server's first) as a
        user does, by the rail or the keyboard."""
        if page == "settings":
            self.desktop.key("ctrl+comma")
        elif page == "direct messages":
            self.desktop.key("ctrl+d")
        elif page == "channel":
            self.desktop.click(*RAIL_SERVER_BUTTON)
        else:
            found = wait_until(lambda: buttons(self.shot(), RAIL_BELOW_SERVERS), "the rail's Servers button")
            self.desktop.click(*found[0].centre)

    def click_title(self, title):
        """A click on the title bar of `title`, clear of its fold arrow and its close cross."""
        x, y, width, height = self.desktop.window_places()["titles"][title]
        self.desktop.click(x + width // 3, y + height // 2)

    def click_voice_channel(self):
        """Clicks the server's voice channel, the last of its channels in the sidebar."""
        lines = wait_until(lambda: (lambda found: found if len(found) >= 4 else None)(text_bands(self.shot(), SIDEBAR)),
                           "the channels in the sidebar")
        top, bottom = lines[-1]
        self.desktop.click(SIDEBAR_ROW_X, (top + bottom) // 2)
