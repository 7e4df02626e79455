"""Faults of a WebSocket that is accepted: the upgrade is answered (101) and the connection then ends
at once, before any frame. An entry's "after_upgrade" says how: "close" sends a close frame, "drop"
closes the TCP connection without one."""

from aiohttp import WSCloseCode, web

AFTER_UPGRADE_MODES = ("close", "drop")


def check_after_upgrade(mode):
    """The mode of an entry, or a ValueError that makes the entry malformed."""
    if mode is not None and mode not in AFTER_UPGRADE_MODES:
        raise ValueError(f"after_upgrade must be one of {', '.join(AFTER_UPGRADE_MODES)}")
    return mode


async def end_after_upgrade(request, mode, log_request):
    socket = web.WebSocketResponse()
    if not socket.can_prepare(request).ok:
        log_request(426)
        return web.Response(status=426, text="this path takes a WebSocket upgrade")
    log_request(101)
    await socket.prepare(request)
    if mode == "close":
        await socket.close(code=WSCloseCode.GOING_AWAY)
    else:
        request.transport.close()
    return socket
