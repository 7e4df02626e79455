"""The newest message row of a channel as a screenshot shows it, for the roads and benchmarks that
watch what arrives."""

from test_script_texts import CENTRAL_FILL, TEXT_LEFT, TEXT_LINE, TEXT_RIGHT, badge_tops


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
