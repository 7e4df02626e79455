"""The server's clocks as a test sets them: the one that stamps what the server records and the Date
header of its replies, so that a test can give a server whose clocks disagree with each other and with
the client's.

The clocks file is a JSON object, read again for every request: "stamp_offset" (whole seconds, 0 when
absent) moves the clock that stamps records (a message's `created_at`, an invite's or an attachment's
expiry, ...) away from the real one; "stamp_offsets" lists offsets that successive requests take in turn
from the first request after the file changed (nodes whose clocks disagree, serving requests in turn),
in place of "stamp_offset"; "stamp_at" stamps every record with that Unix second (a burst of one second),
in place of both; "random_ids" true hands out message ids at random rather than growing, so that the
messages of one second stand in any order; "dates" lists the Date headers of successive replies, taken in turn
from the first reply after the file changed, and from the start again after the last: a number is the
real time moved by that many seconds, a text is sent as it is, and null sends no Date header at all.
Without the file, or without "dates", every reply carries the real time as aiohttp writes it.
Signatures are always checked against the real time.
"""

import email.utils
import json
import sys
import time


class Clocks:
    def __init__(self):
        self._path = None
        self._settings = {}
        self._replies = 0
        self._requests = 0

    def use(self, path):
        """Reads its settings from `path` from now on."""
        self._path = path

    def reread(self):
        """Takes the file as it is now; a file that cannot be used counts as none."""
        if self._path is None:
            return
        try:
            with open(self._path, encoding="utf-8") as file:
                text = file.read()
            settings = json.loads(text) if text.strip() else {}
        except FileNotFoundError:
            settings = {}
        except (OSError, ValueError) as error:
            print(f"kestrion_test_server: ignoring the clocks file: {error}", file=sys.stderr, flush=True)
            settings = {}
        settings = settings if isinstance(settings, dict) else {}
        if settings != self._settings:
            self._settings = settings
            self._replies = 0
            self._requests = 0
        self._requests += 1

    def stamp(self):
        """The time records are stamped with, in whole seconds."""
        fixed = self._settings.get("stamp_at")
        if isinstance(fixed, int) and not isinstance(fixed, bool):
            return fixed
        offset = self._settings.get("stamp_offset", 0)
        offsets = self._settings.get("stamp_offsets")
        if isinstance(offsets, list) and offsets:
            offset = offsets[(self._requests - 1) % len(offsets)]
        return int(time.time()) + (offset if isinstance(offset, int) else 0)

    def random_ids(self):
        """Whether message ids are handed out at random rather than growing."""
        return self._settings.get("random_ids") is True

    def date_header(self, headers):
        """Gives a reply's headers the Date the settings ask for."""
        dates = self._settings.get("dates")
        if not isinstance(dates, list) or not dates:
            return
        date = dates[self._replies % len(dates)]
        self._replies += 1
        if date is None:
            headers.pop("Date", None)
        elif isinstance(date, str):
            headers["Date"] = date
        elif isinstance(date, (int, float)):
            headers["Date"] = email.utils.formatdate(time.time() + date, usegmt=True)


# One server runs in a process: its handlers stamp through this.
clocks = Clocks()
