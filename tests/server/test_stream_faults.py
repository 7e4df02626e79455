"""Faults that play out over time: a reply that trickles in a byte at a time, and a direct-message
stream that opens with a flood of messages in conversations the caller does not have."""

import asyncio
import json
import os
import socket
import sys
import time
import unittest

import aiohttp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kestrion_testing import TestServer  # noqa: E402

INFO = "/api/v1/info"
DM_EVENTS = "/api/v1/dms/events"
READ_BYTES = 65536
TRICKLE_MS = 5
FLOOD_SECONDS = 30   # only ends a hung test


def read_reply(port, target):
    """The raw reply, and how long it took to come whole."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as sock:
        sock.sendall(f"GET {target} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
        pieces = []
        while True:
            piece = sock.recv(READ_BYTES)
            if not piece:
                return b"".join(pieces), time.monotonic() - started
            pieces.append(piece)


class StreamFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def tearDown(self):
        self.server.set_faults([])

    def test_a_trickled_reply_comes_whole_a_byte_at_a_time(self):
        cases = [
            ("the handler's own reply", {}, None),
            ("a scripted reply", {"status": 200, "body": "[\"scripted\"]"}, b"[\"scripted\"]"),
        ]
        for name, fault, expected in cases:
            with self.subTest(name):
                self.server.set_faults([])
                plain, _ = read_reply(self.server.port, INFO)
                self.server.set_faults([{"method": "GET", "path": INFO, "trickle_ms": TRICKLE_MS, **fault}])
                trickled, seconds = read_reply(self.server.port, INFO)
                head, body = trickled.split(b"\r\n\r\n", 1)
                self.assertEqual(body, expected if expected is not None else plain.split(b"\r\n\r\n", 1)[1])
                self.assertIn(f"content-length: {len(body)}".encode(), head.lower())
                self.assertGreaterEqual(seconds, (len(body) - 1) * TRICKLE_MS / 1000, "a pause between bytes")

    def test_a_flooded_stream_brings_that_many_messages_in_unknown_conversations(self):
        count = 300
        self.server.set_faults([{"method": "GET", "path": DM_EVENTS, "dm_flood": count, "times": 1}])
        client = self.server.client()

        async def read_flood():
            async with aiohttp.ClientSession() as session:
                socket_ = await client.websocket(session, DM_EVENTS)
                frames = [json.loads((await socket_.receive(timeout=FLOOD_SECONDS)).data) for _ in range(count)]
                await socket_.close()
                return frames

        frames = asyncio.run(read_flood())
        self.assertEqual(len({frame["conversation_id"] for frame in frames}), count)
        self.assertEqual(client.call("GET", "/api/v1/dms"), [], "none of them is a conversation of the caller")
        self.assertNotIn(client.key_text, {frame["sender_key"] for frame in frames})
        upgrade = [r for r in self.server.requests() if r["path"] == DM_EVENTS]
        self.assertEqual([(r["status"], r["signature"]) for r in upgrade], [(101, "ok")])


if __name__ == "__main__":
    unittest.main()
