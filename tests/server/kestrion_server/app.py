"""Builds the aiohttp application: shared state, the request pipeline and every route."""

import asyncio

from aiohttp import web

from . import http_layer
from .clocks import clocks
from .faults import FaultScript
from .request_log import RequestLog
from .routes_messages import MessageRoutes
from .routes_remote import RemoteRoutes
from .routes_servers import ServerRoutes
from .routes_voice import RENEWAL_TIMEOUT_SECONDS, VoiceRoutes
from .signing import NonceRegistry
from .state import State
from .uploads import LARGEST_ATTACHMENT_BYTES
from .websockets import Hub

SERVER_VERSION = "kestrion-test-server 1.0"
PROTOCOL_VERSION = 1
MINIMUM_PROTOCOL_VERSION = 1
CAPABILITIES = ["servers", "channels", "messages", "direct-messages", "attachments", "voice-relay",
                "screen-relay", "remote-access", "signals", "long-poll", "event-streams"]
# aiohttp refuses a body of this many bytes or more (413 from the request pipeline).
CLIENT_MAX_BODY_BYTES = LARGEST_ATTACHMENT_BYTES + 1


async def server_info(_request):
    return http_layer.json_reply({
        "server_version": SERVER_VERSION,
        "protocol_version": PROTOCOL_VERSION,
        "minimum_protocol_version": MINIMUM_PROTOCOL_VERSION,
        "capabilities": CAPABILITIES,
    })


def create_app(options):
    log = RequestLog(options.request_log)
    if options.clocks:
        clocks.use(options.clocks)
    faults = FaultScript(options.faults) if options.faults else None
    state = State(options.attachment_lifetime, options.max_wait)
    servers = ServerRoutes(state)
    remote = RemoteRoutes(state)
    hub = Hub(state, servers.summaries_of)

    def expire(at):
        state.expire_voice(at, RENEWAL_TIMEOUT_SECONDS)
        remote.expire_requests()

    app = web.Application(
        middlewares=[http_layer.make_middleware(log, faults, NonceRegistry(), state.touch,
                                                hub.sync)],
        client_max_size=CLIENT_MAX_BODY_BYTES)
    app.router.add_get("/api/v1/info", server_info)
    for routes in (servers, MessageRoutes(state, hub), VoiceRoutes(state), remote, hub):
        routes.register(app.router)

    async def start_sweeper(application):
        application["sweeper"] = asyncio.ensure_future(hub.sweep(expire))

    async def stop_sweeper(application):
        application["sweeper"].cancel()

    async def date_of_reply(_request, reply):
        clocks.date_header(reply.headers)

    app.on_response_prepare.append(date_of_reply)
    app.on_startup.append(start_sweeper)
    app.on_cleanup.append(stop_sweeper)
    return app
