"""The event streams push changes; the voice relay fans out with the sender's key; the screen relay
carries the broadcaster's bytes to its viewers."""

import asyncio
import os
import sys
import unittest

import aiohttp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kestrion_testing import TestServer  # noqa: E402

RECEIVE_SECONDS = 5
QUIET_SECONDS = 0.3
SETTINGS = {"settings": {"width": 640, "height": 360, "fps": 15, "bitrate_kbps": 800,
                         "system_audio": False}}


async def receive(socket, timeout=RECEIVE_SECONDS):
    return await asyncio.wait_for(socket.receive(), timeout)


async def assert_quiet(test, socket):
    """Nothing arrives within a short while."""
    with test.assertRaises(asyncio.TimeoutError):
        await asyncio.wait_for(socket.receive(), QUIET_SECONDS)


class StreamsAndRelays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.owner, self.first, self.second = (self.server.client() for _ in range(3))
        created = self.owner.create_server("Live")
        self.server_id = created["id"]
        for client in (self.first, self.second):
            client.join(created["invite"])
        self.voice_channel = self.owner.call(
            "POST", f"/api/v1/servers/{self.server_id}/channels",
            {"name": "Talk", "kind": "voice"})["id"]

    def run_async(self, body):
        async def with_session():
            async with aiohttp.ClientSession() as session:
                await body(session)
        asyncio.run(with_session())

    def test_server_list_stream_pushes_the_list_at_once_and_on_every_change(self):
        async def body(session):
            socket = await self.first.websocket(session, "/api/v1/servers/events")
            initial = (await receive(socket)).json()
            self.assertEqual([s["name"] for s in initial], ["Live"])
            self.owner.call("PATCH", f"/api/v1/servers/{self.server_id}", {"name": "Renamed"})
            self.assertEqual([s["name"] for s in (await receive(socket)).json()], ["Renamed"])
            self.first.call("PATCH", f"/api/v1/servers/{self.server_id}/profile",
                            {"display_name": "New name"})
            self.assertEqual((await receive(socket)).json()[0]["display_name"], "New name")
            self.owner.call("DELETE", f"/api/v1/servers/{self.server_id}/members/"
                            f"{self.first.key_text}")
            self.assertEqual((await receive(socket)).json(), [])
            self.second.call("GET", "/api/v1/servers")
            await assert_quiet(self, socket)
            await socket.close()
        self.run_async(body)

    def test_direct_message_stream_pushes_each_new_message_to_both_sides(self):
        async def body(session):
            conversation = self.first.call("POST", "/api/v1/dms",
                                           {"recipient_key": self.second.key_text})
            mine = await self.first.websocket(session, "/api/v1/dms/events")
            theirs = await self.second.websocket(session, "/api/v1/dms/events")
            outsider = await self.owner.websocket(session, "/api/v1/dms/events")
            sent = self.first.call("POST", f"/api/v1/dms/{conversation['id']}/messages",
                                   {"content": "psst", "attachment_id": None})
            self.assertEqual((await receive(theirs)).json(), sent)
            self.assertEqual((await receive(mine)).json(), sent)
            await assert_quiet(self, outsider)
        self.run_async(body)

    def test_voice_relay_fans_out_behind_the_senders_key(self):
        relay = f"/api/v1/channels/{self.voice_channel}/voice/relay"
        voice = f"/api/v1/channels/{self.voice_channel}/voice"

        async def body(session):
            for client in (self.owner, self.first, self.second):
                client.call("POST", voice)
            owner, first, second = [await client.websocket(session, relay)
                                    for client in (self.owner, self.first, self.second)]
            frame = bytes(range(60))
            await first.send_bytes(frame)
            for socket in (owner, second):
                message = await receive(socket)
                self.assertEqual(message.type, aiohttp.WSMsgType.BINARY)
                self.assertEqual(message.data, self.first.identity.public_key + frame)
            await assert_quiet(self, first)
            await first.send_str("text frames are not relayed")
            await assert_quiet(self, owner)
            # Leaving voice ends the relay connection of that member.
            self.second.call("DELETE", voice)
            self.assertEqual((await receive(second)).type, aiohttp.WSMsgType.CLOSE)
        self.run_async(body)

    def test_voice_relay_needs_voice_membership(self):
        relay = f"/api/v1/channels/{self.voice_channel}/voice/relay"

        async def body(session):
            with self.assertRaises(aiohttp.WSServerHandshakeError) as refused:
                await self.first.websocket(session, relay)
            self.assertEqual(refused.exception.status, 403)
        self.run_async(body)

    def test_screen_relay_carries_the_broadcasters_bytes_to_every_viewer(self):
        relay = f"/api/v1/channels/{self.voice_channel}/screen/relay"

        async def body(session):
            self.owner.call("POST", f"/api/v1/channels/{self.voice_channel}/voice")
            early_viewer = await self.first.websocket(session, relay)
            self.owner.call("POST", f"/api/v1/channels/{self.voice_channel}/screen", SETTINGS)
            broadcaster = await self.owner.websocket(session, relay)
            late_viewer = await self.second.websocket(session, relay)
            pieces = [os.urandom(65536), os.urandom(18928), b"\x47"]
            for piece in pieces:
                await broadcaster.send_bytes(piece)
            for viewer in (early_viewer, late_viewer):
                received = [(await receive(viewer)).data for _ in pieces]
                self.assertEqual(received, pieces)
            await late_viewer.send_bytes(b"viewers cannot broadcast")
            await assert_quiet(self, early_viewer)
            await assert_quiet(self, broadcaster)
            await broadcaster.close()
            for viewer in (early_viewer, late_viewer):
                self.assertEqual((await receive(viewer)).type, aiohttp.WSMsgType.CLOSE)
        self.run_async(body)

    def test_stopping_the_share_closes_the_viewers(self):
        relay = f"/api/v1/channels/{self.voice_channel}/screen/relay"

        async def body(session):
            self.owner.call("POST", f"/api/v1/channels/{self.voice_channel}/voice")
            self.owner.call("POST", f"/api/v1/channels/{self.voice_channel}/screen", SETTINGS)
            viewer = await self.first.websocket(session, relay)
            self.owner.call("DELETE", f"/api/v1/channels/{self.voice_channel}/screen")
            self.assertEqual((await receive(viewer)).type, aiohttp.WSMsgType.CLOSE)
        self.run_async(body)

    def test_websocket_paths_need_an_upgrade(self):
        reply = self.first.request("GET", "/api/v1/servers/events")
        self.assertEqual(reply.status, 426)


if __name__ == "__main__":
    unittest.main()
