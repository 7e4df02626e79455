"""Shared pieces of the command tests: one test server per test class, a fresh home per test, sample
records as the server would send them, and the printed forms worked out here with Python's own JSON
module (never with the client's code)."""

import base64
import itertools
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.environ.get("KESTRION_SOURCE_DIR", os.getcwd()), "tests", "support"))
from kestrion_testing import (  # noqa: E402,F401  (re-exported for the test modules)
    Identity, KESTRION_BIN, Subprocess, TempHome, TestServer, kestrion_command, run_kestrion)

SERVER_ID = "5b0e3c2a-7d41-4f6e-9a53-0c1d2e3f4a5b"
CHANNEL_ID = "0c3f5e7a-1b2d-4c6e-8f90-a1b2c3d4e5f6"
CONVERSATION_ID = "9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a"
REQUEST_ID = "4a3b2c1d-0e9f-48a7-b6c5-d4e3f2a1b0c9"
SIGNAL_ID = "7e6d5c4b-3a29-4180-9f7e-6d5c4b3a2918"
MESSAGE_ID = "1f2e3d4c-5b6a-4798-8877-665544332211"
ATTACHMENT_ID = "2a2b2c2d-3e3f-4041-8243-444546474849"
INVITE_CODE = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"  # 32 bytes 0..31, unpadded base64url

_fault_tags = itertools.count()

MEMBER = Identity(bytes(range(1, 33)))
MEMBER_KEY = MEMBER.key_text


def pretty(value):
    """The result document as print_document must write it: sorted keys, two-space indentation."""
    return json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False) + "\n"


def compact(value):
    """A record's compact line, keys in the order the dictionary lists them."""
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def confirmation(word):
    return "{\n  \"" + word + "\": true\n}\n"


def fault(method, path, reply=None, status=200, times=None, body=None):
    """A scripted reply: `reply` as compact JSON, or `body` text as it stands. The server counts the uses
    of an entry by its content for as long as it runs, so each entry carries a tag of its own."""
    entry = {"method": method, "path": path, "status": status, "tag": next(_fault_tags),
             "body": body if body is not None else ("" if reply is None else compact(reply)),
             "headers": {"content-type": "application/json"}}
    if times is not None:
        entry["times"] = times
    return entry


def body_of(entry):
    return base64.b64decode(entry["body_base64"])


def header(entry, name):
    values = [value for key, value in entry["headers"] if key.lower() == name]
    return values[0] if values else None


# ---- sample records, every field present, as a server writes them ----

ATTACHMENT = {"id": ATTACHMENT_ID, "filename": "notes.txt", "content_type": "text/plain", "size": 6,
              "expires_at": 1700600000, "expired": False}
SERVER_SUMMARY = {"id": SERVER_ID, "name": "Guild", "role": "owner", "display_name": "Owner"}
SERVER_CREATED = {"id": SERVER_ID, "invite": INVITE_CODE, "invite_url": "kestrion://join/" + INVITE_CODE,
                  "invite_expires_at": 1700172800}
JOINED = {"server_id": SERVER_ID}
CHANNEL = {"id": CHANNEL_ID, "name": "general", "kind": "text", "unread_count": 3}
INVITE_CREATED = {"invite": INVITE_CODE, "invite_url": "kestrion://join/" + INVITE_CODE,
                  "invite_expires_at": 1700172800}
INVITE_SUMMARY = {"id": "inv-1", "expires_at": 1700172800, "revoked": False, "created_by": MEMBER_KEY}
MEMBER_RECORD = {"public_key": MEMBER_KEY, "display_name": "Ann", "role": "member", "banned": False,
                 "joined_at": 1700000000, "online": True, "last_seen_at": None}
PRESENCE = {"server_id": SERVER_ID, "last_seen_at": 1700000100, "online_for_seconds": 60}
MEDIA_UPLOADED = {"attachment": ATTACHMENT}
MESSAGE = {"id": MESSAGE_ID, "channel_id": CHANNEL_ID, "sender_key": MEMBER_KEY, "sender_name": "Ann",
           "content": "quote \" backslash \\ tab \t unit \u001f solidus / caf\u00e9 \u007f",
           "created_at": 1700000200, "attachment": None}
MESSAGE_WITH_ATTACHMENT = dict(MESSAGE, content="see file", attachment=ATTACHMENT)
VOICE_SESSION = {"channel_id": CHANNEL_ID, "joined_at": 1700000300, "active_for_seconds": 5}
VOICE_PARTICIPANT = {"public_key": MEMBER_KEY, "display_name": "Ann", "joined_at": 1700000300,
                     "last_seen_at": 1700000310, "muted": False, "deafened": True, "screen_sharing": False}
SCREEN_SETTINGS = {"width": 1280, "height": 720, "fps": 30, "bitrate_kbps": 2500, "system_audio": False}
SCREEN_SESSION = {"channel_id": CHANNEL_ID, "broadcaster_key": MEMBER_KEY, "broadcaster_name": "Ann",
                  "settings": SCREEN_SETTINGS, "started_at": 1700000400, "active_for_seconds": 0}
PERMISSIONS = {"keyboard": True, "mouse": False, "gamepad": True}
REMOTE_REQUEST = {"id": REQUEST_ID, "server_id": SERVER_ID, "requester_key": MEMBER_KEY, "requester_name": "Ann",
                  "recipient_key": MEMBER_KEY, "recipient_name": "Bob", "requested": PERMISSIONS,
                  "granted": None, "status": "pending", "created_at": 1700000500, "expires_at": 1700000800}
DM_CONVERSATION = {"id": CONVERSATION_ID, "peer_key": MEMBER_KEY, "peer_name": "Ann",
                   "created_at": 1700000600, "unread_count": 0}
DM_MESSAGE = {"id": MESSAGE_ID, "conversation_id": CONVERSATION_ID, "sender_key": MEMBER_KEY,
              "content": "hello", "created_at": 1700000700, "attachment": None}


class CommandTestCase(unittest.TestCase):
    """One test server for the class (with a short long-poll wait), a fresh home for every test."""

    server_args = ("--max-wait", "1")

    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(cls.server_args)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.home = TempHome()
        self.addCleanup(self.home.remove)
        self.server.set_faults([])
        self._mark = len(self.server.requests())

    def kestrion(self, *args, **options):
        return run_kestrion(list(args), self.home, self.server.base_url, **options)

    def new_requests(self):
        """The requests logged since the test began (or since the last call)."""
        entries = self.server.requests()
        fresh, self._mark = entries[self._mark:], len(entries)
        return fresh

    def assert_failed(self, run, report):
        """A failed run: nothing on standard output, exactly `report` on standard error, status 1."""
        self.assertEqual((run.returncode, run.stdout, run.stderr), (1, "", report))
