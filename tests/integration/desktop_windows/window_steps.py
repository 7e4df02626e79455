"""Steps a user of the floating windows takes in the desktop-window tests, built on the shared window
finder: the focused window's box, its buttons and fields, the selected entries of a row of choices, and
the desktop's own worker processes read from /proc."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "gui_windows"))
sys.path.insert(0, os.path.join(HERE, "..", "screen_share"))
from desktop_processes import running_children  # noqa: E402
from kestrion_desktop import WAIT_SECONDS, temporary_png, wait_until  # noqa: E402
# The steps' window box leaves out the window's rounded bottom corner.
from window_finder import (BUTTON_FILL, SELECTION_FILL, Box, blocks, buttons, fields, text_bands,  # noqa: E402
                           focused_window_to_corner as window_box)
from window_user import IDLE_POINT, SIDEBAR  # noqa: E402
from screen_fixtures import process_ended  # noqa: E402

ACCENT = SELECTION_FILL           # a selected entry, and a button or row while it is held
RAIL_SERVER_BUTTON_BOX = Box(10, 42, 56, 42)   # the first server of the rail
SIDEBAR_HEADER = Box(80, 0, 200, 50)   # the server's name and its "Manage" button
CLOSE_BUTTON_INSET = 18           # from the title bar's right end to its close cross
CROSS_FILL_OFFSET = 5             # left of the cross's centre: its round fill, clear of its strokes
TITLE_SLACK = 2                   # between a title bar found on a screenshot and the one the window publishes
CROSS_HOLD_SECONDS = 5            # a cross that shows no held fill by then is pressed again, held twice as long
STEP_SECONDS = WAIT_SECONDS       # only ends a hung test; the sanitized build draws slowly


class User:
    """Clicks what a person sees in one desktop instance."""

    def __init__(self, desktop):
        self.desktop = desktop

    def shot(self):
        self.desktop.mouse_move(*IDLE_POINT)
        return self.desktop.screenshot()

    def click(self, box_or_point):
        point = box_or_point.centre if isinstance(box_or_point, Box) else box_or_point
        self.desktop.click(*point)
        self.desktop.mouse_move(*IDLE_POINT)

    def press(self, box_or_point, sample=None, held_within=None):
        """Clicks a button or a list row as a person does, for slow frames too: holds the button until
        the target shows it held (the held fill at `sample`, or at any of several sample points), lets
        go, and moves away only once a frame has drawn the release, so the release is never taken
        together with the move off the target. With `held_within`, a target that shows no held fill
        by then is let go where it was pressed and False is given; True once pressed."""
        if isinstance(box_or_point, Box):
            point, sample = box_or_point.centre, sample or (box_or_point.x + 1, box_or_point.centre[1])
        else:  # a sidebar row unless told
            point, sample = box_or_point, sample or (SIDEBAR.x + 6, box_or_point[1])
        samples = sample if isinstance(sample, list) else [sample]
        # The move and the press in one xdotool run: from two, the X server may take the press first,
        # and the button then goes down where the pointer was, dragging onto the target instead.
        self._pointer("mousemove", "--window", str(self.desktop.window), str(point[0]), str(point[1]),
                      "mousedown", "1")

        def held(shot):
            return shot if any(shot.pixel(*at) == ACCENT for at in samples) else None
        if held_within is None:
            shown = self.wait_on_screen(held, "the held fill", look=self.desktop.screenshot)
        else:
            try:
                shown = wait_until(lambda: held(self.desktop.screenshot()), "the held fill", held_within)
            except AssertionError:
                self._pointer("mouseup", "1")
                return False
        self._pointer("mouseup", "1")
        wait_until(lambda: self.desktop.screenshot().rgb != shown.rgb, "a frame after the release", STEP_SECONDS)
        self.desktop.mouse_move(*IDLE_POINT)
        return True

    def _pointer(self, *arguments):
        subprocess.run(["xdotool", *arguments], env={**os.environ, "DISPLAY": self.desktop.display.display},
                       check=True, timeout=STEP_SECONDS)

    def wait_on_screen(self, found, what, look=None):
        """Polls `found(shot)` on fresh screenshots (taken by `look`, by default with the pointer moved
        out of the way) until it gives something; a timeout keeps the last screenshot (its path is in the
        failure) to look at."""
        take = look or self.shot
        last = []

        def attempt():
            last[:] = [take()]
            return found(last[0])
        try:
            return wait_until(attempt, what, STEP_SECONDS)
        except AssertionError as failure:
            path = temporary_png("desktop-windows-" + "-".join(what.split()) + ".png")
            last[0].save_png(path)
            raise AssertionError(f"{failure}; the last screenshot is {path}") from None

    def wait_for(self, found, what):
        """The same with `found(shot, window)` on the focused window's box, while there is one."""
        def in_window(shot):
            box = window_box(shot)
            return found(shot, box) if box else None
        return self.wait_on_screen(in_window, what)

    def window_with(self, count, what, kind=buttons, other_than=None, at_least=False):
        """The focused window and its controls of `kind` once it holds exactly `count` of them (with
        `at_least`, once it holds that many or more: a window that other users' doings may have grown
        meanwhile), and, with `other_than`, once its box differs from that one: the window that opened
        over it."""
        def enough(shot, box):
            if other_than is not None and (box.x, box.y, box.width, box.height) == (
                    other_than.x, other_than.y, other_than.width, other_than.height):
                return None
            found = kind(shot, box)
            return (box, found) if len(found) == count or (at_least and len(found) > count) else None
        return self.wait_for(enough, what)

    def press_cross(self, title_bar, held_within=None):
        """Presses the close cross at the right end of a title bar (x, y, width, height) as the window
        publishes it; its round fill shows it held on either side of its strokes. As `press`."""
        x, y, width, height = title_bar
        cross = (x + width - CLOSE_BUTTON_INSET, y + height // 2)
        sides = [(cross[0] - CROSS_FILL_OFFSET, cross[1]), (cross[0] + CROSS_FILL_OFFSET, cross[1])]
        return self.press(cross, sample=sides, held_within=held_within)

    def close_window(self, box):
        """Closes the window whose title bar a screenshot showed at `box` by the cross at the right end
        of the title bar the window publishes, once no window is still to be placed and the places stay
        the same over a screenshot: a window takes a few frames to the size of what it shows, so the
        screenshot's bar can be a frame old. The
        cross's round fill shows it held on either side of its strokes. A window that changed its size
        as it was pressed (a call's state came) is pressed again where it is, each time held longer."""
        def title_bar():
            """(whether a window is still to be placed, the bar near `box` or None)."""
            places = self.desktop.window_places() or {}
            bars = [bar for bar in places.get("titles", {}).values()
                    if abs(bar[0] - box.x) <= TITLE_SLACK and abs(bar[1] - box.y) <= TITLE_SLACK]
            return places.get("placing", False), bars[0] if len(bars) == 1 else None

        pressed = [False]

        def settled_title_bar():
            before = title_bar()
            self.desktop.screenshot()
            after = title_bar()
            if before == after == (False, None) and pressed[0]:
                return "closed"   # the last release closed it after all
            placing, bar = after
            return bar if not placing and bar is not None and after == before else None

        hold_seconds = [CROSS_HOLD_SECONDS]

        def closed():
            bar = wait_until(settled_title_bar, "the window's title bar placed", STEP_SECONDS)
            if bar == "closed":
                return True
            pressed[0] = True
            if self.press_cross(bar, held_within=hold_seconds[0]):
                return True
            hold_seconds[0] *= 2
            return False
        wait_until(closed, "the window closed by its cross", STEP_SECONDS)

    def button_in(self, area, what):
        """Waits until a button is drawn inside `area` (once its page is shown), then presses it."""
        self.press(wait_until(lambda: next(iter(blocks(self.shot(), BUTTON_FILL, area)), None), what, STEP_SECONDS))

    def open_server(self):
        """The rail's server button keeps its fill while held: the pointer stays on it until it shows
        the server selected."""
        box = RAIL_SERVER_BUTTON_BOX
        self.desktop.click(*box.centre)
        wait_until(lambda: self.desktop.screenshot().pixel(box.x + 1, box.centre[1]) == ACCENT,
                   "the server to be selected", STEP_SECONDS)
        self.desktop.mouse_move(*IDLE_POINT)

    def open_server_settings(self):
        self.open_server()
        self.button_in(SIDEBAR_HEADER, "the Manage button of the server")

    def open_voice_channel(self):
        """Presses the server's voice channel, the sidebar's fourth line (TEXT CHANNELS, general, VOICE
        CHANNELS, Stage), once a screenshot shows that layout: the selected text channel as the second
        line, apart from the header above it. A frame taken while the sidebar is first filled can join
        lines, and the people in the voice channel may already be listed under its row."""
        def layout_shown(shot):
            lines = text_bands(shot, SIDEBAR)
            if len(lines) < 4:
                return None
            top, bottom = lines[1]
            # The row's right end: its name is drawn from the left.
            return lines if shot.pixel(SIDEBAR.x + SIDEBAR.width - 4, (top + bottom) // 2) == ACCENT else None
        top, bottom = self.wait_on_screen(layout_shown, "the sidebar's channel lines")[3]
        self.press((SIDEBAR.x + 40, (top + bottom) // 2))


def selected_run(shot, box, y):
    """(first, last) x of the selected-entry fill on line `y` inside `box`, or None."""
    xs = [x for x in range(box.x, box.x + box.width) if shot.pixel(x, y) == ACCENT]
    return (xs[0], xs[-1]) if xs else None


def worker_commands(desktop):
    """The command lines (lists) of the desktop's living child processes, read from /proc."""
    return [command for _, command in workers(desktop)]


def workers(desktop):
    """(pid, command line) of the desktop's living child processes."""
    return running_children(desktop.process.pid)


def close_and_check_workers_end(test, desktop):
    """Closes the window as a window manager does; the desktop ends with 0 and none of its workers
    outlives it."""
    left = [pid for pid, _ in workers(desktop)]
    desktop.request_close()
    test.assertEqual(desktop.wait_exit(), 0, desktop.output())
    wait_until(lambda: all(process_ended(pid) for pid in left), "the workers to end with the desktop", STEP_SECONDS)


def running_worker(desktop, subcommand):
    """The arguments of the desktop's running worker of that subcommand (after `--server URL`), or None."""
    for command in worker_commands(desktop):
        if subcommand in command:
            return command[command.index(subcommand):]
    return None


def selected_entries(shot, box, min_height=10):
    """The selected entries inside `box` as (top, bottom, first x, last x), top to bottom: runs of lines
    whose selected fill spans the same columns (two entries on adjacent rows touch, but differ in x)."""
    entries, current = [], None
    for y in range(box.y, box.y + box.height):
        run = selected_run(shot, box, y)
        if current and run == tuple(current[2:]):
            current[1] = y
            continue
        if current and current[1] - current[0] + 1 >= min_height:
            entries.append(tuple(current))
        current = [y, y, *run] if run else None
    if current and current[1] - current[0] + 1 >= min_height:
        entries.append(tuple(current))
    return entries


def left_neighbour(entry):
    """The box of the entry just left of a selected one of the same width ("480p" left of "720p": the
    digits of the interface font are all one width)."""
    top, bottom, first, last = entry
    width = last - first + 1
    return Box(first - width, top, width, bottom - top + 1)


def text_fields(shot, box):
    """One-line text fields (address fields are 200 points wide), top to bottom."""
    return [field for field in fields(shot, box) if field.width >= 150 and field.height < 40]

