"""The server's clocks as a test sets them: the Date of its replies and the stamps of its records."""

import email.utils
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kestrion_testing import TestServer, raw_request  # noqa: E402

INFO = "/api/v1/info"
# Room for a loaded machine between the moment a test reads its clock and the server's reply; the
# offsets the tests set lie ten times further apart.
CLOCK_SLACK_SECONDS = 60


def date_of(reply):
    return next((value for name, value in reply.headers if name.lower() == "date"), None)


def seconds_of(date):
    return email.utils.parsedate_to_datetime(date).timestamp()


class Clocks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()
        cls.addClassCleanup(cls.server.stop)

    def setUp(self):
        self.addCleanup(self.server.set_clocks, {})

    def dates(self, count):
        return [date_of(raw_request(self.server.base_url, "GET", INFO)) for _ in range(count)]

    def test_dates_of_successive_replies(self):
        cases = [
            ("none set: the real time", {}, [0, 0]),
            ("an hour ahead", {"dates": [3600]}, [3600, 3600]),
            ("alternating by a day", {"dates": [0, 86400]}, [0, 86400, 0]),
            ("behind", {"dates": [-600]}, [-600]),
        ]
        for name, clocks, offsets in cases:
            with self.subTest(name):
                self.server.set_clocks(clocks)
                before = time.time()
                dates = self.dates(len(offsets))
                for date, offset in zip(dates, offsets):
                    self.assertIsInstance(date, str)
                    self.assertLess(abs(seconds_of(date) - before - offset), CLOCK_SLACK_SECONDS, date)

    def test_dates_given_as_text_or_left_out(self):
        cases = [
            ("garbage", {"dates": ["not a date"]}, ["not a date"]),
            ("epoch", {"dates": ["Thu, 01 Jan 1970 00:00:00 GMT"]}, ["Thu, 01 Jan 1970 00:00:00 GMT"]),
            ("missing", {"dates": [None]}, [None, None]),
            ("missing every other reply", {"dates": [None, "x"]}, [None, "x", None]),
        ]
        for name, clocks, expected in cases:
            with self.subTest(name):
                self.server.set_clocks(clocks)
                self.assertEqual(self.dates(len(expected)), expected)

    def test_records_are_stamped_by_their_own_clock(self):
        owner = self.server.client()
        created = owner.create_server()
        channel = owner.call("POST", f"/api/v1/servers/{created['id']}/channels",
                             {"name": "general", "kind": "text"})
        for offset in (0, -3600, 660):
            with self.subTest(offset=offset):
                self.server.set_clocks({"stamp_offset": offset, "dates": [None]})
                before = time.time()
                message = owner.call("POST", f"/api/v1/channels/{channel['id']}/messages",
                                     {"content": "stamped", "attachment_id": None})
                self.assertLess(abs(message["created_at"] - before - offset), CLOCK_SLACK_SECONDS)


    def test_nodes_a_burst_of_one_second_and_random_ids(self):
        owner = self.server.client()
        created = owner.create_server()
        channel = owner.call("POST", f"/api/v1/servers/{created['id']}/channels",
                             {"name": "general", "kind": "text"})
        path = f"/api/v1/channels/{channel['id']}/messages"

        def post(count):
            return [owner.call("POST", path, {"content": "x", "attachment_id": None}) for _ in range(count)]

        self.server.set_clocks({"stamp_offsets": [3600, -3600]})
        before = time.time()
        for message, offset in zip(post(3), (3600, -3600, 3600)):
            self.assertLess(abs(message["created_at"] - before - offset), CLOCK_SLACK_SECONDS)

        burst = 1_750_000_000
        self.server.set_clocks({"stamp_at": burst, "stamp_offset": 60})
        self.assertEqual({message["created_at"] for message in post(3)}, {burst})

        # Growing ids keep one second's messages in the order posted; random ones, in any order. 40
        # messages of a second come out in the order posted by chance once in 40! runs.
        for random_ids in (False, True):
            with self.subTest(random_ids=random_ids):
                self.server.set_clocks({"stamp_at": burst + 1 + random_ids, "random_ids": random_ids})
                ids = [message["id"] for message in post(40)]
                self.assertEqual(ids == sorted(ids), not random_ids)


if __name__ == "__main__":
    unittest.main()
