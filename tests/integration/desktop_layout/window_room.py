"""What the roads that place floating windows share: resizing the real window as a user drags its edge,
waiting until the windows are placed for the new size, and opening the server and its voice channel
from the sidebar. Where the windows are is read from what the window publishes
(_KESTRION_WINDOW_PLACES); what to click is found on screenshots by the fills the theme paints."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
from kestrion_desktop import wait_until  # noqa: E402
from window_finder import Box, buttons, text_bands  # noqa: E402

RAIL_SERVER_BUTTON = (38, 62)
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


class WindowRoomDriver:
    """Mixed into a test case whose `desktop` is a running Desktop and whose `size` is the window's size."""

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
        """Clicks the server's rail button; returns the sidebar header's Manage button."""
        wait_until(lambda: (lambda s: s if s.pixel(*RAIL_SERVER_BUTTON) != RAIL_FILL else None)(self.shot()),
                   "the server's rail button")
        self.desktop.click(*RAIL_SERVER_BUTTON)
        header = Box(SIDEBAR.x - 8, 0, SIDEBAR_RIGHT - SIDEBAR.x + 8, 48)
        return wait_until(lambda: (lambda found: found[-1] if found else None)(buttons(self.shot(), header)),
                          "the sidebar's header with Manage")

    def click_voice_channel(self):
        """Clicks the server's voice channel, the last of its channels in the sidebar."""
        lines = wait_until(lambda: (lambda found: found if len(found) >= 4 else None)(text_bands(self.shot(), SIDEBAR)),
                           "the channels in the sidebar")
        top, bottom = lines[-1]
        self.desktop.click(SIDEBAR_ROW_X, (top + bottom) // 2)
