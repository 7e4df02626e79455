"""Builds the aiohttp application: shared state, the request pipeline and every route."""

from aiohttp import web

from . import http_layer
from .faults import FaultScript
from .request_log import RequestLog
from .signing import NonceRegistry

SERVER_VERSION = "kestrion-test-server 1.0"
PROTOCOL_VERSION = 1
MINIMUM_PROTOCOL_VERSION = 1
CAPABILITIES = ["servers", "channels", "messages", "direct-messages", "attachments", "voice-relay",
                "screen-relay", "remote-access", "signals", "long-poll", "event-streams"]
LARGEST_UPLOAD_BYTES = 32 * 1024 * 1024
# Room for the largest upload plus the request head; a larger body is refused by the upload route.
CLIENT_MAX_BODY_BYTES = LARGEST_UPLOAD_BYTES + 1024 * 1024


async def server_info(_request):
    return web.json_response({
        "server_version": SERVER_VERSION,
        "protocol_version": PROTOCOL_VERSION,
        "minimum_protocol_version": MINIMUM_PROTOCOL_VERSION,
        "capabilities": CAPABILITIES,
    })


def create_app(options):
    log = RequestLog(options.request_log)
    faults = FaultScript(options.faults) if options.faults else None

    def on_caller(_key):
        pass

    app = web.Application(
        middlewares=[http_layer.make_middleware(log, faults, NonceRegistry(), on_caller)],
        client_max_size=CLIENT_MAX_BODY_BYTES)
    app.router.add_get("/api/v1/info", server_info)
    return app
