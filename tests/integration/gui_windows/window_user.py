"""A user of the desktop's floating windows: picks a server in the rail and a channel in the sidebar,
finds the window that opened, and clicks its buttons and checkboxes by their order, as they appear.

A click goes as a person's does: the pointer rests on the control until the control shows it is under
the pointer (its hover fill), and only then presses. A slow frame (the sanitized build draws in
software) can then never take the press before it knows where the pointer is.

    user = WindowUser(desktop)
    window = user.open_channel_row(4)         # the sidebar's fifth line: the Voice channel window
    user.click(user.wait_for_buttons(2, "Join voice")[0])
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import WAIT_SECONDS, temporary_png, wait_until  # noqa: E402
from window_finder import (FIELD_FILL, HOVERED_FILL, Box, buttons, fields, focused_window, sliders,  # noqa: E402
                           squares, text_bands)

IDLE_POINT = (1030, 690)              # a corner of the central panel where nothing is drawn
RAIL_SERVER_BUTTON = (38, 62)         # the first server of the rail
RAIL_FILL = (12, 14, 18)
RAIL_GAP = Box(68, 66, 5, 20)         # between the server button and the sidebar, where its name tip starts
SIDEBAR = Box(84, 50, 194, 640)       # inside the sidebar's margins, below its header's separator
SIDEBAR_ROW_X = 150
CENTRAL_PANEL = Box(290, 60, 745, 630)  # below the central panel's top row of tabs
WINDOW_SECONDS = WAIT_SECONDS
CARET_COLUMNS = 2                     # an empty active field shows only its caret
HOVER_SECONDS = WAIT_SECONDS          # a software-drawn frame under the sanitizers can take seconds
CLOSE_CROSS_INSET = 18                # from the title bar's right end to its close cross
CROSS_FILL_OFFSET = 5                 # left of the cross's centre: its round fill, clear of its strokes
CROSS_DOWN = 15                       # from the title bar's top to the cross's centre
LOG_LINES_SHOWN = 20                  # of the worker log, in a failure's message


class WindowUser:
    def __init__(self, desktop):
        self.desktop = desktop

    def shot(self):
        """A screenshot with the pointer parked where it lights up nothing."""
        self.desktop.mouse_move(*IDLE_POINT)
        return self.desktop.screenshot()

    def click_at(self, x, y, hover_point=None):
        """Rests the pointer on (x, y), waits for the hover fill at `hover_point` (default: the point
        itself), clicks, and parks the pointer again."""
        probe = hover_point or (x, y)
        self.desktop.mouse_move(x, y)
        wait_until(lambda: self.desktop.screenshot().pixel(*probe) == HOVERED_FILL,
                   f"the control at {x},{y} to light up under the pointer", HOVER_SECONDS)
        self.desktop.click(x, y)
        self.desktop.mouse_move(*IDLE_POINT)

    def click(self, box):
        self.click_at(*box.centre, hover_point=box.inner_left)

    def lit(self, point):
        return self.desktop.screenshot().pixel(*point) == HOVERED_FILL

    def click_field(self, field, neighbour):
        """A text field shows no hover fill, so the pointer first rests on `neighbour` (a control that
        lights up) and moves onto the field; once the neighbour went dark again a frame knows where the
        pointer is, and the click goes."""
        self.desktop.mouse_move(*neighbour.centre)
        wait_until(lambda: self.lit(neighbour.inner_left), "the field's neighbour to light up", HOVER_SECONDS)
        self.desktop.mouse_move(*field.centre)
        wait_until(lambda: not self.lit(neighbour.inner_left), "the pointer to leave the neighbour", HOVER_SECONDS)
        self.desktop.click(*field.centre)
        self.desktop.mouse_move(*IDLE_POINT)

    def replace_field_text(self, field, length, text):
        """In the active field holding `length` characters: goes to the end, erases them, waits for the
        field to show nothing but the caret, and types `text`."""
        def drawn_columns():
            shot = self.desktop.screenshot()
            return sum(any(shot.pixel(x, y) != FIELD_FILL for y in range(field.y + 4, field.y + field.height - 4))
                       for x in range(field.x + 4, field.x + field.width - 4))
        self.desktop.key("End", *["BackSpace"] * length)
        wait_until(lambda: drawn_columns() <= CARET_COLUMNS, "the field emptied", HOVER_SECONDS)
        self.desktop.type_text(text)
        wait_until(lambda: drawn_columns() > CARET_COLUMNS, "the typed text in the field", HOVER_SECONDS)

    # ---- the rail and the sidebar ----
    def sidebar_lines(self, shot=None):
        """The sidebar's lines below its header (section labels, channels, voice participants)."""
        return text_bands(shot or self.shot(), SIDEBAR)

    def pick_first_server(self, lines_expected):
        """Picks the rail's first server and waits until its sidebar shows that many lines.

        The pointer rests on the server until its name tip shows, clicks and moves away; once the tip
        is gone a frame took the click (the sidebar may already show the lines the click brings, and
        the tip lies over them while it shows)."""
        self.desktop.mouse_move(*RAIL_SERVER_BUTTON)
        wait_until(lambda: rail_tip_shown(self.desktop.screenshot()), "the server's name beside the rail",
                   HOVER_SECONDS)
        self.desktop.click(*RAIL_SERVER_BUTTON)
        self.desktop.mouse_move(*IDLE_POINT)
        wait_until(lambda: not rail_tip_shown(self.desktop.screenshot()), "the server's name tip gone",
                   HOVER_SECONDS)
        return wait_until(lambda: (lambda lines: lines if len(lines) >= lines_expected else None)(
            self.sidebar_lines()), f"{lines_expected} lines in the sidebar", WINDOW_SECONDS)

    def click_sidebar_line(self, index):
        top, bottom = self.sidebar_lines()[index]
        middle = (top + bottom) // 2
        self.click_at(SIDEBAR_ROW_X, middle, hover_point=(SIDEBAR.x + SIDEBAR.width - 4, middle))

    # ---- the focused window ----
    def window(self, shot=None):
        return focused_window(shot or self.shot())

    def wait_for_window(self, condition, what):
        """Waits until `condition(shot, window box)` gives a true value on the focused window, and
        returns that value; a timeout keeps the last screenshot (its path is in the failure)."""
        last = []

        def holds():
            last[:] = [self.shot()]
            box = focused_window(last[0])
            return condition(last[0], box) if box else None
        try:
            return wait_until(holds, what, WINDOW_SECONDS)
        except AssertionError as failure:
            path = temporary_png("window-user-" + "-".join(what.split()) + ".png")
            last[0].save_png(path)
            raise AssertionError(f"{failure}; the last screenshot is {path}; {self.what_the_desktop_said()}") from None

    def what_the_desktop_said(self):
        """The status line and the end of the worker log, for a failure's message: a screenshot alone
        often cannot tell a click that went nowhere from a call that ended at once."""
        try:
            with open(self.desktop.worker_log_path, encoding="utf-8", errors="replace") as log:
                tail = log.read().splitlines()[-LOG_LINES_SHOWN:]
        except OSError:
            tail = []
        try:
            status = repr(self.desktop.status_line())
        except Exception as error:  # noqa: BLE001 - the window may be gone; the message says so
            status = f"unreadable ({error})"
        lines = "\n".join(tail) or "(nothing)"
        return f"the status line says {status}; the worker log ends with:\n{lines}"

    def close_focused_window(self):
        """The focused window's close cross, at the right end of its title bar."""
        box = self.wait_for_window(lambda shot, found: found, "a window to close")
        cross = (box.x + box.width - CLOSE_CROSS_INSET, box.y + CROSS_DOWN)
        self.click_at(*cross, hover_point=(cross[0] - CROSS_FILL_OFFSET, cross[1]))

    def wait_for_buttons(self, count, what):
        """The focused window's buttons once there are exactly `count` (the window grows with its state)."""
        return self.wait_for_window(
            lambda shot, box: (lambda found: found if len(found) == count else None)(buttons(shot, box)), what)

    def squares(self):
        now = self.shot()
        return squares(now, focused_window(now))

    def sliders(self):
        now = self.shot()
        return sliders(now, focused_window(now))

    # ---- the central panel's page (Settings) ----
    def page_squares(self):
        return squares(self.shot(), CENTRAL_PANEL)

    def page_fields(self):
        return fields(self.shot(), CENTRAL_PANEL)

    def page_buttons(self):
        return buttons(self.shot(), CENTRAL_PANEL)


def rail_tip_shown(shot):
    return any(shot.pixel(x, y) != RAIL_FILL for x in range(RAIL_GAP.x, RAIL_GAP.x + RAIL_GAP.width)
               for y in range(RAIL_GAP.y, RAIL_GAP.y + RAIL_GAP.height))
