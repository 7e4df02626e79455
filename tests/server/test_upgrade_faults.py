"""An event stream's upgrade can be answered and the connection ended at once, with a close frame or
without one; the real stream comes back once the fault is gone. A malformed mode is no fault."""

import asyncio
import os
import sys
import unittest

import aiohttp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kestrion_testing import TestServer  # noqa: E402

RECEIVE_SECONDS = 5
STREAM = "/api/v1/servers/events"


class UpgradeFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()
        cls.client = cls.server.client()
        cls.client.create_server("Lab")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def tearDown(self):
        self.server.set_faults([])

    def first_message(self):
        """The first thing the stream delivers after a successful upgrade."""
        async def body():
            async with aiohttp.ClientSession() as session:
                socket = await self.client.websocket(session, STREAM)
                return await asyncio.wait_for(socket.receive(), RECEIVE_SECONDS)
        return asyncio.run(body())

    def test_the_connection_ends_right_after_the_upgrade(self):
        cases = [
            ("close frame", "close", aiohttp.WSMsgType.CLOSE),
            ("no close frame", "drop", aiohttp.WSMsgType.CLOSED),
        ]
        for name, mode, ending in cases:
            with self.subTest(name):
                self.server.set_faults([{"method": "GET", "path": STREAM, "after_upgrade": mode}])
                self.assertEqual(self.first_message().type, ending)
                self.assertEqual(self.server.requests()[-1]["status"], 101)

    def test_the_stream_works_again_once_the_fault_is_gone(self):
        self.server.set_faults([{"method": "GET", "path": STREAM, "after_upgrade": "close", "times": 1}])
        self.assertEqual(self.first_message().type, aiohttp.WSMsgType.CLOSE)
        message = self.first_message()
        self.assertEqual(message.type, aiohttp.WSMsgType.TEXT)
        self.assertEqual([server["name"] for server in message.json()], ["Lab"])

    def test_a_plain_request_to_the_path_is_told_to_upgrade(self):
        self.server.set_faults([{"method": "GET", "path": STREAM, "after_upgrade": "close"}])
        self.assertEqual(self.client.request("GET", STREAM).status, 426)

    def test_an_unknown_mode_makes_the_entry_malformed_and_ignored(self):
        self.server.set_faults([{"method": "GET", "path": STREAM, "after_upgrade": "linger"}])
        self.assertEqual(self.first_message().type, aiohttp.WSMsgType.TEXT)


if __name__ == "__main__":
    unittest.main()
