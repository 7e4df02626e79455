"""Scripted faults: replies that a test asks for in place of the server's own.

The faults file is a JSON list, read again for every request so that a test can change it while the
server runs. The first entry whose "method" and "path" match the request (the path without its query,
compared exactly; or, with "page_requests": true in place of "path", any GET of a page of a
channel's or a conversation's messages that is not a long poll), and whose "key", when given, is the
verified caller's public key, applies. An entry may give a reply ("status" with "body" text or "body_base64",
and "headers"), a "delay_ms" before the reply (with no "status" the server then answers as usual),
a "hold_path": the request waits for as long as that file exists (at most a minute), so a test can
let it go at the moment it chooses ("log_hold": true also logs it with the status "held" as the hold
begins, so a test sees when a request has arrived and waits), a "hold_reply_path": the request is
handled (and logged with its status) as usual, and then its reply waits for as long as that file
exists (at most a minute), as a reply lost after the server acted does, or "drop" to close the
connection without any answer; with "after_handling": true the request is handled (and acted on) as
usual first, and the entry's reply or "drop" takes the place of the server's own, as a server that
fails once it has stored something does; "times"
limits how many requests it applies to. A WebSocket upgrade may also be answered and the connection ended
at once ("after_upgrade", see upgrade_faults.py). "trickle_ms" and "dm_flood" play out over time
(stream_faults.py). hostile_replies.py describes the entries of a hostile server. Without the --faults
option nothing here is ever consulted.
"""

import base64
import json
import re
import sys
import urllib.parse

from . import hostile_replies
from .upgrade_faults import check_after_upgrade


PAGE_PATH = re.compile(r"/api/v1/(channels|dms)/[^/]+/messages")


def _path_matches(entry, method, path, query):
    if entry.get("page_requests") is True:
        long_poll = "wait" in urllib.parse.parse_qs(query, keep_blank_values=True)
        return method == "GET" and PAGE_PATH.fullmatch(path) is not None and not long_poll
    return entry.get("path") == path


class Fault:
    def __init__(self, entry):
        self.status = entry.get("status")
        self.delay_ms = entry.get("delay_ms", 0)
        self.hold_path = entry.get("hold_path")
        self.hold_reply_path = entry.get("hold_reply_path")
        self.log_hold = bool(entry.get("log_hold", False))
        self.drop = bool(entry.get("drop", False))
        self.after_handling = bool(entry.get("after_handling", False))
        self.after_upgrade = check_after_upgrade(entry.get("after_upgrade"))
        self.trickle_ms = entry.get("trickle_ms", 0)
        self.dm_flood = entry.get("dm_flood", 0)
        self.headers = dict(entry.get("headers", {}))
        if "body_base64" in entry:
            self.body = base64.b64decode(entry["body_base64"], validate=True)
        else:
            self.body = entry.get("body", "").encode("utf-8")
        self.body = hostile_replies.body_of(entry, self.body)
        self.entry = entry

    @property
    def replaces_reply(self):
        return self.drop or self.status is not None or self.after_upgrade is not None

    @property
    def replaces_reply_before_handling(self):
        return self.replaces_reply and not self.after_handling


class FaultScript:
    def __init__(self, path):
        self._path = path
        self._uses = {}

    def match(self, method, path, caller_key=None, query=""):
        """The fault for this request, counting it against its "times", or None."""
        for index, entry in enumerate(self._entries()):
            if entry.get("method") != method or not _path_matches(entry, method, path, query):
                continue
            if not hostile_replies.query_matches(entry, query):
                continue
            if "key" in entry and entry["key"] != caller_key:
                continue
            times = entry.get("times")
            identity = (index, json.dumps(entry, sort_keys=True))
            used = self._uses.get(identity, 0)
            if times is not None and used >= times:
                continue
            self._uses[identity] = used + 1
            try:
                return Fault(entry)
            except (ValueError, TypeError) as error:
                print(f"kestrion_test_server: ignoring malformed fault {entry!r}: {error}",
                      file=sys.stderr, flush=True)
                return None
        return None

    def _entries(self):
        try:
            with open(self._path, encoding="utf-8") as file:
                text = file.read()
        except FileNotFoundError:
            return []
        if not text.strip():
            return []
        try:
            entries = json.loads(text)
        except json.JSONDecodeError as error:
            print(f"kestrion_test_server: faults file is not JSON: {error}", file=sys.stderr,
                  flush=True)
            return []
        if not isinstance(entries, list):
            print("kestrion_test_server: faults file must hold a JSON list", file=sys.stderr,
                  flush=True)
            return []
        return [entry for entry in entries if isinstance(entry, dict)]
