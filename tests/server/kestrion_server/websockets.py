"""The signed WebSocket connections: two event streams and two relays.

- /api/v1/servers/events: a text frame with the caller's whole server list (a JSON array of server
  summaries) at once and again whenever that list changes.
- /api/v1/dms/events: a text frame with each new direct message of the caller's conversations.
- /api/v1/channels/{id}/voice/relay: every binary frame goes to the channel's other connected
  members, behind the sender's 32-byte identity key. Only voice participants may connect.
- /api/v1/channels/{id}/screen/relay: binary frames of the channel's broadcaster go to every other
  connection (the viewers); frames of anyone else are dropped. When the share ends, or the
  broadcaster's relay connection closes, the viewers' connections are closed.

After every change of state `sync` closes relay connections whose member lost the right to them
(left voice, kicked, banned, channel deleted) and pushes changed server lists.
"""

import asyncio
import json

from aiohttp import WSMsgType, web

from .hostile_replies import server_list_frame
from .http_layer import ApiError, caller, log_upgrade
from .signing import parse_public_key
from .state import now

MAX_FRAME_BYTES = 1024 * 1024
VOICE_QUEUE_FRAMES = 256  # a receiver this far behind loses voice frames rather than delay them
SCREEN_QUEUE_FRAMES = 64  # a slow viewer slows the broadcaster: the stream must not lose bytes


class Connection:
    """One accepted WebSocket with its own sending task, so a slow peer never blocks the others."""

    def __init__(self, key, socket, queue_frames):
        self.key = key
        self.socket = socket
        self.fault = None  # the scripted fault its upgrade matched
        self.closed = False
        self.queue = asyncio.Queue(queue_frames)
        self.sender = asyncio.ensure_future(self._send_all())

    async def _send_all(self):
        try:
            while True:
                kind, data = await self.queue.get()
                if kind == "binary":
                    await self.socket.send_bytes(data)
                else:
                    await self.socket.send_str(data)
        except (ConnectionError, RuntimeError, asyncio.CancelledError):
            pass

    def offer(self, kind, data):
        """Queues a frame unless the queue is full; returns whether it was queued."""
        try:
            self.queue.put_nowait((kind, data))
            return True
        except asyncio.QueueFull:
            return False

    async def send(self, kind, data):
        """Queues a frame, waiting while the queue is full."""
        if not self.closed:
            await self.queue.put((kind, data))

    def stop_sending(self):
        self.closed = True
        self.sender.cancel()
        # Emptying the queue frees any sender still waiting in send().
        while not self.queue.empty():
            self.queue.get_nowait()

    async def close(self):
        self.stop_sending()
        await self.socket.close()


class Hub:
    def __init__(self, state, server_lists):
        self.state = state
        self.server_lists = server_lists  # key -> the JSON list of that user's servers
        self.server_streams = {}  # Connection -> text last pushed
        self.dm_streams = set()
        self.voice_relays = {}  # channel id -> set of Connection
        self.screen_relays = {}  # channel id -> set of Connection
        self.screen_shares_seen = {}  # channel id -> (broadcaster, started_at) viewers last saw

    def register(self, router):
        router.add_get("/api/v1/servers/events", self.server_events)
        router.add_get("/api/v1/dms/events", self.dm_events)
        router.add_get("/api/v1/channels/{channel}/voice/relay", self.voice_relay)
        router.add_get("/api/v1/channels/{channel}/screen/relay", self.screen_relay)

    # Pushes and clean-up after changes.

    def direct_message(self, keys, document):
        text = json.dumps(document, separators=(",", ":"), ensure_ascii=False)
        for connection in self.dm_streams:
            if connection.key in keys:
                connection.offer("text", text)

    def sync(self):
        for connection, last in list(self.server_streams.items()):
            text = self._server_list_text(connection.key)
            if text != last and connection.offer("text", server_list_frame(connection.fault, text)):
                self.server_streams[connection] = text
        for channel_id, connections in self.voice_relays.items():
            participants = self.state.voice.get(channel_id, {})
            for connection in [c for c in connections if c.key not in participants]:
                self._drop(connections, connection)
        for channel_id, connections in self.screen_relays.items():
            channel = self.state.channels.get(channel_id)
            server = self.state.servers.get(channel.server_id) if channel else None
            for connection in [c for c in connections
                               if server is None or server.active_member(c.key) is None]:
                self._drop(connections, connection)
            share = self.state.screens.get(channel_id)
            current = (share.broadcaster_key, share.started_at) if share else None
            seen = self.screen_shares_seen.get(channel_id)
            if seen is not None and seen != current:
                self._close_viewers(channel_id)
            self.screen_shares_seen[channel_id] = current

    def _server_list_text(self, key):
        return json.dumps(self.server_lists(key), separators=(",", ":"), ensure_ascii=False)

    @staticmethod
    def _drop(connections, connection):
        connections.discard(connection)
        asyncio.ensure_future(connection.close())

    def _close_viewers(self, channel_id, broadcaster=None):
        connections = self.screen_relays.get(channel_id, set())
        for connection in [c for c in connections if c.key != broadcaster]:
            self._drop(connections, connection)

    # Handlers.

    async def _accept(self, request, queue_frames):
        socket = web.WebSocketResponse(max_msg_size=MAX_FRAME_BYTES)
        if not socket.can_prepare(request).ok:
            raise ApiError(426, "this path takes a WebSocket upgrade")
        log_upgrade(request)
        await socket.prepare(request)
        return Connection(caller(request), socket, queue_frames)

    async def _receive_until_closed(self, connection, on_binary=None):
        try:
            async for message in connection.socket:
                if message.type == WSMsgType.BINARY and on_binary is not None:
                    await on_binary(message.data)
        finally:
            connection.stop_sending()
        return connection.socket

    async def server_events(self, request):
        connection = await self._accept(request, VOICE_QUEUE_FRAMES)
        connection.fault = request.get("fault")
        text = self._server_list_text(connection.key)
        connection.offer("text", server_list_frame(connection.fault, text))
        self.server_streams[connection] = text
        try:
            return await self._receive_until_closed(connection)
        finally:
            self.server_streams.pop(connection, None)

    async def dm_events(self, request):
        connection = await self._accept(request, VOICE_QUEUE_FRAMES)
        self.dm_streams.add(connection)
        try:
            return await self._receive_until_closed(connection)
        finally:
            self.dm_streams.discard(connection)

    def _voice_channel(self, request):
        channel, _, member = self.state.channel_of_member(request.match_info["channel"],
                                                          caller(request))
        if channel.kind != "voice":
            raise ApiError(400, "not a voice channel")
        return channel, member

    async def voice_relay(self, request):
        channel, member = self._voice_channel(request)
        if member.key not in self.state.voice.get(channel.id, {}):
            raise ApiError(403, "join the voice channel first")
        prefix = parse_public_key(member.key)
        connection = await self._accept(request, VOICE_QUEUE_FRAMES)
        connections = self.voice_relays.setdefault(channel.id, set())
        connections.add(connection)

        async def fan_out(frame):
            framed = prefix + frame
            for other in list(connections):
                if other.key != connection.key:
                    other.offer("binary", framed)

        try:
            return await self._receive_until_closed(connection, fan_out)
        finally:
            connections.discard(connection)

    async def screen_relay(self, request):
        channel, _ = self._voice_channel(request)
        connection = await self._accept(request, SCREEN_QUEUE_FRAMES)
        connections = self.screen_relays.setdefault(channel.id, set())
        connections.add(connection)
        share = self.state.screens.get(channel.id)
        self.screen_shares_seen.setdefault(
            channel.id, (share.broadcaster_key, share.started_at) if share else None)

        async def forward(frame):
            current = self.state.screens.get(channel.id)
            if current is None or current.broadcaster_key != connection.key:
                return
            for viewer in list(connections):
                if viewer.key != connection.key:
                    await viewer.send("binary", frame)

        try:
            return await self._receive_until_closed(connection, forward)
        finally:
            connections.discard(connection)
            current = self.state.screens.get(channel.id)
            if (current is not None and current.broadcaster_key == connection.key
                    and not any(c.key == connection.key for c in connections)):
                # The stream has ended for its viewers, though the share itself is still
                # registered until the broadcaster stops it or stops renewing it.
                self._close_viewers(channel.id, connection.key)

    async def sweep(self, expire):
        """Runs `expire(now)` every second, then `sync`, so lapsed memberships end on time."""
        while True:
            await asyncio.sleep(1)
            expire(now())
            self.sync()
