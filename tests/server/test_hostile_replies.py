"""The fault entries of a hostile server: bodies of any size, message lists that ignore their limit,
faults for long polls only, and server names of any length in the REST list and the event stream."""

import asyncio
import json
import os
import sys
import unittest

import aiohttp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kestrion_testing import TestServer, raw_request  # noqa: E402

INFO = "/api/v1/info"
OTHER_CHANNEL = "0f0f0f0f-1111-4222-8333-444455556666"


class HostileReplies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()
        cls.owner = cls.server.client()
        cls.server_id = cls.owner.create_server("Lab", "Owner")["id"]
        cls.channel = cls.owner.call("GET", f"/api/v1/servers/{cls.server_id}/channels")[0]["id"]

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def tearDown(self):
        self.server.set_faults([])

    def messages_path(self):
        return f"/api/v1/channels/{self.channel}/messages"

    def test_a_body_repeated(self):
        page = "<p>502 Bad Gateway</p>\n"
        self.server.set_faults([{"method": "GET", "path": INFO, "status": 502, "body": page, "repeat": 400_000}])
        reply = raw_request(self.server.base_url, "GET", INFO)
        self.assertEqual((reply.status, len(reply.body)), (502, len(page) * 400_000))
        self.assertEqual(reply.body[:len(page) * 2], (page * 2).encode())

    def test_made_up_messages_ignore_the_limit_and_keep_their_ids(self):
        fault = {"method": "GET", "path": self.messages_path(), "status": 200, "series": 7,
                 "headers": {"content-type": "application/json"},
                 "messages": [{"count": 3, "channel_id": OTHER_CHANNEL, "content": "theirs"},
                              {"count": 500, "channel_id": self.channel, "first_at": 1_800_000_000}]}
        self.server.set_faults([fault])
        first = self.owner.call("GET", self.messages_path() + "?limit=20")
        again = self.owner.call("GET", self.messages_path() + "?limit=20")
        self.assertEqual(len(first), 503)
        self.assertEqual(first, again)
        self.assertEqual([m["channel_id"] for m in first[:4]], [OTHER_CHANNEL] * 3 + [self.channel])
        self.assertEqual((first[0]["content"], first[0]["id"]), ("theirs 0", "00000000-0000-4000-8007-000000000000"))
        self.assertEqual((first[3]["created_at"], first[-1]["id"]),
                         (1_800_000_000, "00000000-0000-4000-8007-0001000001f3"))
        self.assertEqual(len({m["id"] for m in first}), 503)

    def test_query_key_picks_long_polls(self):
        self.server.set_faults([{"method": "GET", "path": self.messages_path(), "query_key": "wait",
                                 "status": 500, "body": "poll refused"}])
        cases = [("a page", "?limit=20", 200), ("a long poll", "?limit=100&wait=25", 500),
                 ("an empty wait", "?wait=", 500)]
        for name, query, status in cases:
            with self.subTest(name):
                self.assertEqual(self.owner.request("GET", self.messages_path() + query).status, status)

    def test_server_name_in_the_list_and_every_stream_frame(self):
        name = {"text": "Ω", "repeat": 100_000}
        self.server.set_faults([{"method": "GET", "path": "/api/v1/servers", "server_name": name},
                                {"method": "GET", "path": "/api/v1/servers/events", "server_name": name}])
        self.assertEqual(self.owner.call("GET", "/api/v1/servers")[0]["name"], "Ω" * 100_000)

        async def frames():
            async with aiohttp.ClientSession() as session:
                socket = await self.owner.websocket(session, "/api/v1/servers/events")
                first = json.loads((await socket.receive(timeout=30)).data)
                # A change of the list (a new channel changes nothing in it; a rename does) is pushed renamed too.
                await asyncio.get_running_loop().run_in_executor(
                    None, lambda: self.owner.call("PATCH", f"/api/v1/servers/{self.server_id}", {"name": "Lab 2"}))
                second = json.loads((await socket.receive(timeout=30)).data)
                await socket.close()
                return first, second

        first, second = asyncio.run(frames())
        self.assertEqual([s["name"] for s in first], ["Ω" * 100_000])
        self.assertEqual([s["name"] for s in second], ["Ω" * 100_000])
        self.owner.call("PATCH", f"/api/v1/servers/{self.server_id}", {"name": "Lab"})


if __name__ == "__main__":
    unittest.main()
