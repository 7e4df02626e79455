"""Long polls: held while there is nothing new, answered as soon as something arrives."""

import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kestrion_testing import TestServer  # noqa: E402

MAX_WAIT_SECONDS = 2
ARRIVAL_DELAY_SECONDS = 0.3
PERMISSIONS = {"keyboard": True, "mouse": False, "gamepad": False}


class Poll(threading.Thread):
    """One request made on its own thread, so the test can act while the server holds it."""

    def __init__(self, client, path):
        super().__init__()
        self.client, self.path = client, path
        self.reply = None
        self.seconds = None
        self.start()

    def run(self):
        started = time.monotonic()
        self.reply = self.client.call("GET", self.path)
        self.seconds = time.monotonic() - started

    def result(self):
        self.join(MAX_WAIT_SECONDS + 5)
        return self.reply


class LongPolls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(["--max-wait", str(MAX_WAIT_SECONDS)])
        cls.owner = cls.server.client()
        cls.guest = cls.server.client()
        created = cls.owner.create_server("Polls")
        cls.server_id = created["id"]
        cls.guest.join(created["invite"])
        cls.channel_id = cls.owner.call("GET", f"/api/v1/servers/{cls.server_id}/channels")[0]["id"]
        cls.conversation_id = cls.owner.call("POST", "/api/v1/dms",
                                             {"recipient_key": cls.guest.key_text})["id"]

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def send(self, path, content):
        return self.owner.call("POST", path, {"content": content, "attachment_id": None})

    def test_message_polls_answer_when_a_message_arrives(self):
        for name, base in (("channel", f"/api/v1/channels/{self.channel_id}/messages"),
                           ("conversation", f"/api/v1/dms/{self.conversation_id}/messages")):
            with self.subTest(name):
                newest = self.owner.call("GET", base + "?limit=1")
                query = (f"?limit=100&after={newest[-1]['id']}&wait=25" if newest
                         else "?limit=100&wait=25")
                poll = Poll(self.guest, base + query)
                time.sleep(ARRIVAL_DELAY_SECONDS)
                sent = self.send(base, f"hello {name}")
                self.assertEqual(poll.result(), [sent])
                self.assertLess(poll.seconds, MAX_WAIT_SECONDS)

    def test_message_poll_that_runs_out_answers_an_empty_list(self):
        base = f"/api/v1/channels/{self.channel_id}/messages"
        last = self.send(base, "before the poll")
        poll = Poll(self.guest, f"{base}?limit=100&after={last['id']}&wait=25")
        self.assertEqual(poll.result(), [])
        self.assertGreaterEqual(poll.seconds, MAX_WAIT_SECONDS - 0.1)

    def test_poll_after_a_cursor_answers_at_once_with_what_followed(self):
        base = f"/api/v1/channels/{self.channel_id}/messages"
        first = self.send(base, "one")
        second = self.send(base, "two")
        third = self.send(base, "three")
        poll = Poll(self.guest, f"{base}?limit=100&after={first['id']}&wait=25")
        self.assertEqual(poll.result(), [second, third])
        self.assertLess(poll.seconds, 1)

    def test_signal_poll_answers_when_a_signal_arrives(self):
        path = f"/api/v1/servers/{self.server_id}/signals"
        poll = Poll(self.guest, path + "?wait=25")
        time.sleep(ARRIVAL_DELAY_SECONDS)
        signal = self.owner.call("POST", path, {"recipient_key": self.guest.key_text,
                                                "kind": "offer", "payload": "enc-v1:e30"})
        self.assertEqual(poll.result(), [signal])
        self.assertLess(poll.seconds, MAX_WAIT_SECONDS)
        self.guest.call("DELETE", f"/api/v1/signals/{signal['id']}")

    def test_remote_access_poll_answers_when_the_list_changes(self):
        path = f"/api/v1/servers/{self.server_id}/remote-access"
        before = self.owner.call("GET", path)
        poll = Poll(self.owner, path + "?wait=25")
        time.sleep(ARRIVAL_DELAY_SECONDS)
        created = self.guest.call("POST", path, {"recipient_key": self.owner.key_text,
                                                 "permissions": PERMISSIONS})
        self.assertEqual(poll.result(), before + [created])
        self.assertLess(poll.seconds, MAX_WAIT_SECONDS)

    def test_remote_access_poll_answers_at_once_when_it_changed_since_the_last_answer(self):
        path = f"/api/v1/servers/{self.server_id}/remote-access"
        self.owner.call("GET", path)
        created = self.guest.call("POST", path, {"recipient_key": self.owner.key_text,
                                                 "permissions": PERMISSIONS})
        poll = Poll(self.owner, path + "?wait=25")
        self.assertIn(created, poll.result())
        self.assertLess(poll.seconds, 1)
        unchanged = Poll(self.owner, path + "?wait=25")
        unchanged.result()
        self.assertGreaterEqual(unchanged.seconds, MAX_WAIT_SECONDS - 0.1)


if __name__ == "__main__":
    unittest.main()
