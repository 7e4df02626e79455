"""The message rows of a channel as a screenshot shows them, for the roads and benchmarks that watch what
arrives: the newest row's first line of text, and whether every row in view shows ink in its own."""

from test_script_texts import (CENTRAL_FILL, MESSAGES_TOP, TEXT_LEFT, TEXT_LINE, TEXT_RIGHT,
                               badge_tops)

# A row's first line holds ink once at least this many of its columns do: a few glyphs' worth, so the
# edge of a blank that stands in for glyphs on their way never counts.
INKED_ROW_COLUMNS = 20


def newest_text_line(shot, bottom):
    """The pixels of the newest row's first line of text, by column: none when no row's badge and text
    line are whole above `bottom`."""
    tops = [top for top in badge_tops(shot) if top + TEXT_LINE[1] <= bottom]
    if not tops:
        return []
    top = tops[-1]
    return [tuple(shot.pixel(x, y) for y in range(top + TEXT_LINE[0], top + TEXT_LINE[1]))
            for x in range(TEXT_LEFT, TEXT_RIGHT)]


def inked(line):
    """Columns of the line that hold anything but the page's fill."""
    return sum(1 for column in line if any(pixel != CENTRAL_FILL for pixel in column))


def rows_in_view(shot, bottom):
    """The top of each row whose badge and first line of text are whole in view above `bottom`."""
    return [top for top in badge_tops(shot) if top > MESSAGES_TOP and top + TEXT_LINE[1] <= bottom]


def row_inked(shot, top):
    """Whether the first line of text of the row at `top` shows ink (read a screen line at a time)."""
    fill = bytes(CENTRAL_FILL)
    columns = [False] * (TEXT_RIGHT - TEXT_LEFT)
    for y in range(top + TEXT_LINE[0], top + TEXT_LINE[1]):
        start = (y * shot.width + TEXT_LEFT) * 3
        line = shot.rgb[start:start + 3 * (TEXT_RIGHT - TEXT_LEFT)]
        if line == fill * (TEXT_RIGHT - TEXT_LEFT):
            continue
        for x in range(TEXT_RIGHT - TEXT_LEFT):
            if line[3 * x:3 * x + 3] != fill:
                columns[x] = True
    return sum(columns) >= INKED_ROW_COLUMNS


def every_row_inked(shot, bottom):
    """(rows in view, how many of them show ink in their first line of text)."""
    tops = rows_in_view(shot, bottom)
    return len(tops), sum(1 for top in tops if row_inked(shot, top))
