"""Finding the floating windows and their controls on a screenshot by the fills the theme paints, so the
end-to-end tests click what a user sees rather than fixed coordinates: the focused window by its title
bar, its buttons by the resting button fill, its checkboxes, sliders and fields by the field fill."""

import re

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
SAME_COLOUR_RUN = re.compile(b"\x01+")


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


def colour_mask(shot, colour):
    """One byte a pixel, row after row: 1 where the pixel is exactly `colour`, else 0."""
    matches = 0
    for channel, value in enumerate(colour):
        same = bytes(1 if byte == value else 0 for byte in range(256))
        channel_matches = int.from_bytes(shot.rgb[channel::3].translate(same), "big")
        matches = channel_matches if channel == 0 else matches & channel_matches
    return matches.to_bytes(shot.width * shot.height, "big")


def blocks(shot, colour, within=None, min_area=MIN_BLOCK_AREA):
    """Boxes of the 8-connected areas of exactly `colour`, top to bottom and then left to right. Found
    from the runs of the colour on each row, joined with the runs they touch on the row above: ImageMagick's
    connected components gave the same boxes at some fifty times the cost, in every wait for a window."""
    mask = colour_mask(shot, colour)
    parent = []   # of each run: a run of its area, the area's own run at the end of the chain
    extents = []  # of each run: [left, top, right, bottom (both past the end), pixels]

    def area_of(run):
        while parent[run] != run:
            parent[run] = parent[parent[run]]
            run = parent[run]
        return run

    above = []   # the row above's runs: (start, end past it, run)
    for y in range(shot.height):
        row_runs = []
        first_touching = 0
        for match in SAME_COLOUR_RUN.finditer(mask, y * shot.width, (y + 1) * shot.width):
            start, end = match.start() - y * shot.width, match.end() - y * shot.width
            run = len(parent)
            parent.append(run)
            extents.append([start, y, end, y + 1, end - start])
            # A run above touches this one when they share a column or meet at a corner.
            while first_touching < len(above) and above[first_touching][1] < start:
                first_touching += 1
            touching = first_touching
            while touching < len(above) and above[touching][0] <= end:
                own, other = area_of(run), area_of(above[touching][2])
                if own != other:
                    parent[other] = own
                touching += 1
            row_runs.append((start, end, run))
        above = row_runs
    areas = {}
    for run, (left, top, right, bottom, pixels) in enumerate(extents):
        area = areas.setdefault(area_of(run), [left, top, right, bottom, 0])
        area[0], area[1] = min(area[0], left), min(area[1], top)
        area[2], area[3] = max(area[2], right), max(area[3], bottom)
        area[4] += pixels
    found = [Box(left, top, right - left, bottom - top) for left, top, right, bottom, pixels in areas.values()
             if pixels >= min_area]
    found = [box for box in found if within is None or within.contains(box)]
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
