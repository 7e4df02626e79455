"""Finding the floating windows and their controls on a screenshot by the fills the theme paints, so the
end-to-end tests click what a user sees rather than fixed coordinates: the focused window by its title
bar, its buttons by the resting button fill, its checkboxes, sliders and fields by the field fill."""

import subprocess

BUTTON_FILL = (60, 60, 60)       # the dark theme's resting widget fill
FIELD_FILL = (12, 14, 18)        # text fields, checkboxes, sliders
HOVERED_FILL = (42, 47, 59)      # any button, field or row under the pointer
SELECTION_FILL = (101, 118, 255)  # selected text in a field, the accent
CHECKED_MARK = (255, 255, 255)   # the tick inside a checkbox
TITLE_FILL = (34, 38, 48)        # the title bar of the focused window
WINDOW_FILL = (24, 27, 34)       # floating windows and the sidebar
FRAME_BORDER = (42, 46, 58)      # around buttons, fields and check boxes, and under a title bar
WINDOW_ROUNDING = 12
MIN_BLOCK_AREA = 200             # smaller runs of a fill are bits of glyphs or corners
TITLE_HEIGHTS = range(20, 41)
MIN_TITLE_WIDTH = 150
ROW_TOLERANCE = 4                # blocks whose tops are this close are on one row
MIN_TEXT_BAND = 5                # thinner bands are separators


class Box:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height

    @property
    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    @property
    def inner_left(self):
        """A point of the fill itself: left of any label, clear of the rounded corners."""
        return self.x + 3, self.y + self.height // 2

    def contains(self, other):
        return (self.x <= other.x and self.y <= other.y and other.x + other.width <= self.x + self.width
                and other.y + other.height <= self.y + self.height)

    def __repr__(self):
        return f"Box({self.x}, {self.y}, {self.width}, {self.height})"


def blocks(shot, colour, within=None, min_area=MIN_BLOCK_AREA):
    """Boxes of the connected areas of exactly `colour`, top to bottom and then left to right."""
    mask = ["convert", "-size", f"{shot.width}x{shot.height}", "-depth", "8", "rgb:-",
            "-fill", "black", "+opaque", "rgb({},{},{})".format(*colour), "-fill", "white", "-opaque",
            "rgb({},{},{})".format(*colour), "-define", "connected-components:verbose=true",
            "-define", f"connected-components:area-threshold={min_area}", "-connected-components", "8", "null:"]
    listing = subprocess.run(mask, input=shot.rgb, capture_output=True, check=True).stdout.decode()
    found = []
    for line in listing.splitlines()[1:]:
        parts = line.split()
        if len(parts) < 5 or not parts[-1].startswith("srgb(255,255,255)"):
            continue
        size, _, offset = parts[1].partition("+")
        width, height = (int(v) for v in size.split("x"))
        x, y = (int(v) for v in offset.split("+"))
        box = Box(x, y, width, height)
        if within is None or within.contains(box):
            found.append(box)
    found.sort(key=lambda box: (box.y // ROW_TOLERANCE, box.x))
    return found


def buttons(shot, within):
    """Buttons, left to right on each row. A small button's label reaches across its fill from the frame
    border above to the one below, cutting the fill into pieces whose boxes overlap: those are one."""
    found = []
    for box in blocks(shot, BUTTON_FILL, within):
        last = found[-1] if found else None
        if last and (last.y, last.height) == (box.y, box.height) and box.x <= last.x + last.width:
            right = max(last.x + last.width, box.x + box.width)
            found[-1] = Box(last.x, last.y, right - last.x, last.height)
        else:
            found.append(box)
    return found


def fields(shot, within):
    """Text fields, checkboxes and sliders (their frames), top to bottom."""
    return blocks(shot, FIELD_FILL, within)


def squares(shot, within):
    """Checkbox frames: field-coloured blocks as tall as they are wide."""
    return [box for box in fields(shot, within) if abs(box.width - box.height) <= 2]


def sliders(shot, within):
    """Slider frames: field-coloured blocks much wider than tall and no taller than a checkbox."""
    return [box for box in fields(shot, within) if box.width > 3 * box.height and box.height <= 40]


def is_ticked(shot, box):
    """Whether a checkbox's frame holds the white tick."""
    return any(shot.pixel(x, y) == CHECKED_MARK for y in range(box.y, box.y + box.height)
               for x in range(box.x, box.x + box.width))


def focused_window_to_corner(shot):
    """The focused floating window from its title bar, as wide as the bar, down to where the window's
    fill ends one pixel inside its left border (outside the clip rectangle, so no separator, header or
    scroll bar cuts the walk short): the start of its rounded bottom corner; or None."""
    bars = [box for box in blocks(shot, TITLE_FILL)
            if box.height in TITLE_HEIGHTS and box.width >= MIN_TITLE_WIDTH]
    if not bars:
        return None
    bar = bars[0]
    column = bar.x + 1
    bottom = bar.y + bar.height
    if shot.pixel(column, bottom) == FRAME_BORDER:   # the line under the title bar
        bottom += 1
    while bottom < shot.height and shot.pixel(column, bottom) == WINDOW_FILL:
        bottom += 1
    return Box(bar.x, bar.y, bar.width, bottom - bar.y)


def focused_window(shot):
    """The box of the focused floating window, its rounded bottom corner included; or None."""
    box = focused_window_to_corner(shot)
    if box is None:
        return None
    return Box(box.x, box.y, box.width, min(box.y + box.height + WINDOW_ROUNDING, shot.height) - box.y)


def text_bands(shot, area, background=WINDOW_FILL):
    """The y ranges (top, bottom) of the lines drawn over `background` in `area`, top to bottom."""
    bands, start = [], None
    for y in range(area.y, area.y + area.height + 1):
        drawn = y < area.y + area.height and any(
            shot.pixel(x, y) != background for x in range(area.x, area.x + area.width))
        if drawn and start is None:
            start = y
        elif not drawn and start is not None:
            if y - start >= MIN_TEXT_BAND:
                bands.append((start, y))
            start = None
    return bands
