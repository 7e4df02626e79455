"""Faults that play out over time rather than in one reply.

- "trickle_ms": the handler's own reply goes out one byte of its body at a time, that many
  milliseconds apart (its Content-Length announced up front), as a server or link that barely moves.
- "dm_flood": a WebSocket upgrade of the direct-message stream is answered with that many frames at
  once, each a direct message in a conversation of its own that the caller does not have, and then
  the connection stays open and quiet until the caller closes it.
"""

import asyncio
import json
import uuid

from aiohttp import web

# Any well-formed key other than the caller's: the messages look as if someone else sent them.
FLOOD_SENDER_KEY = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"
FLOOD_CREATED_AT = 1700000000


async def trickle(request, reply, interval_ms):
    body = reply.body or b""
    response = web.StreamResponse(status=reply.status, headers=reply.headers)
    response.content_length = len(body)
    try:
        await response.prepare(request)
        for index in range(len(body)):
            if index:
                await asyncio.sleep(interval_ms / 1000)
            await response.write(body[index:index + 1])
        await response.write_eof()
    except (ConnectionError, RuntimeError):
        pass  # the caller gave up: what it did is the test's finding, not this server's fault
    return response


def _unknown_direct_message(index):
    return {"id": str(uuid.uuid4()), "conversation_id": str(uuid.uuid4()), "sender_key": FLOOD_SENDER_KEY,
            "content": f"flood {index}", "created_at": FLOOD_CREATED_AT, "attachment": None}


async def flood_direct_messages(request, count):
    socket = web.WebSocketResponse()
    if not socket.can_prepare(request).ok:
        return web.Response(status=426, text="this path takes a WebSocket upgrade")
    request["log_request"](101)
    await socket.prepare(request)
    try:
        for index in range(count):
            await socket.send_str(json.dumps(_unknown_direct_message(index), separators=(",", ":")))
        async for _ in socket:
            pass
    except (ConnectionError, RuntimeError):
        pass
    return socket
