"""What every request goes through before and after its handler: signature check, faults and log.

Handlers raise ApiError for a refusal; it becomes a plain-text reply with that status. A handler that
accepts a WebSocket calls `log_upgrade` just before it answers the upgrade, since the reply leaves
inside the handler.
"""

import asyncio
import json
import os
import sys
import time
import traceback

from aiohttp import web

from . import hostile_replies, signing, stream_faults
from .clocks import clocks
from .faults import PAGE_PATH
from .upgrade_faults import end_after_upgrade
from .request_log import header_pairs, split_target

UNSIGNED_PATHS = frozenset({"/api/v1/info"})
MAX_HOLD_SECONDS = 60
HOLD_POLL_SECONDS = 0.01


class ApiError(Exception):
    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status
        self.reason = reason


async def _hold_while_exists(path):
    deadline = time.monotonic() + MAX_HOLD_SECONDS
    while os.path.exists(path) and time.monotonic() < deadline:
        await asyncio.sleep(HOLD_POLL_SECONDS)


def text_reply(status, text):
    return web.Response(status=status, text=text, content_type="text/plain")


def json_reply(value, status=200):
    body = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
    return web.Response(status=status, text=body, content_type="application/json")


def empty_reply():
    return web.Response(status=204)


def signed_path_of(request):
    """REST requests sign the path without its query; WebSocket upgrades sign the whole target."""
    target = request.raw_path
    if request.headers.get("Upgrade", "").lower() == "websocket":
        return target
    return split_target(target)[0]


def caller(request):
    """The verified public-key text of the request's sender."""
    return request["caller"]


def _listed_message_ids(request, path, reply):
    """The ids a successful message-list reply carries, or None for any other reply."""
    if request.method != "GET" or PAGE_PATH.fullmatch(path) is None or reply.status != 200:
        return None
    try:
        listed = json.loads(reply.body)
    except (TypeError, ValueError):
        return None
    if not isinstance(listed, list):
        return None
    return [item.get("id") for item in listed if isinstance(item, dict)]


def log_upgrade(request):
    request["log_request"](101)


def _drop(request, log_request):
    """Ends the connection without an answer (one its client has closed already is left as it is)."""
    log_request(None)
    if request.transport is not None:
        request.transport.close()
    raise asyncio.CancelledError()


def _fault_reply(fault):
    reply = web.Response(status=fault.status, body=fault.body)
    for name, value in fault.headers.items():
        reply.headers[name] = value
    return reply


def make_middleware(log, faults, nonces, on_caller, after_change):
    """`on_caller(key)` runs for every request whose signature verified; `after_change()` after
    every handled request that may have changed something (any method but GET)."""
    @web.middleware
    async def middleware(request, handler):
        clocks.reread()
        try:
            body = await request.read()
        except web.HTTPRequestEntityTooLarge:
            log.write(request, b"", signing.UNSIGNED, 413)
            return text_reply(413, "request body is larger than 32 MiB")
        path, query = split_target(request.raw_path)
        headers = header_pairs(request)
        logged = False

        def log_request(status, message_ids=None):
            nonlocal logged
            if not logged:
                logged = True
                log.write(request, body, verdict, status, message_ids)

        verdict = signing.UNSIGNED
        caller_key = None
        if signing.has_signature_headers(headers):
            try:
                caller_key = signing.verify_request(
                    headers, request.method, signed_path_of(request), body, int(time.time()),
                    nonces)
                verdict = signing.OK
            except signing.SignatureError as error:
                verdict = str(error)
        request["body"] = body
        request["log_request"] = log_request

        fault = faults.match(request.method, path, caller_key, query) if faults else None
        request["fault"] = fault
        if fault is not None:
            if fault.delay_ms:
                await asyncio.sleep(fault.delay_ms / 1000)
            if fault.hold_path:
                if fault.log_hold:
                    log.write(request, body, verdict, "held")
                await _hold_while_exists(fault.hold_path)
            if fault.drop and not fault.after_handling:
                _drop(request, log_request)
            if fault.after_upgrade:
                return await end_after_upgrade(request, fault.after_upgrade, log_request)
            if fault.replaces_reply_before_handling:
                reply = _fault_reply(fault)
                log_request(reply.status)
                if fault.trickle_ms:
                    return await stream_faults.trickle(request, reply, fault.trickle_ms)
                return reply
            if fault.dm_flood:
                return await stream_faults.flood_direct_messages(request, fault.dm_flood)

        try:
            if request.match_info.http_exception is not None:
                raise request.match_info.http_exception
            if path not in UNSIGNED_PATHS:
                if verdict == signing.UNSIGNED:
                    raise ApiError(401, "request is not signed")
                if verdict != signing.OK:
                    raise ApiError(401, verdict)
                request["caller"] = caller_key
                on_caller(caller_key)
            reply = hostile_replies.after_handler(fault, await handler(request))
            if request.method != "GET":
                after_change()
        except ApiError as error:
            reply = text_reply(error.status, error.reason)
        except web.HTTPException as error:
            reply = text_reply(error.status, error.reason)
        except Exception as error:  # a fault of this server: answer and keep serving
            traceback.print_exc(file=sys.stderr)
            reply = text_reply(500, f"internal error: {error}")
        if fault is not None and fault.after_handling and fault.drop:
            _drop(request, log_request)
        if fault is not None and fault.after_handling and fault.status is not None:
            reply = _fault_reply(fault)
        if not logged:
            log_request(reply.status, _listed_message_ids(request, path, reply))
        if fault is not None and fault.hold_reply_path:
            await _hold_while_exists(fault.hold_reply_path)
        if fault is not None and fault.trickle_ms:
            return await stream_faults.trickle(request, reply, fault.trickle_ms)
        return reply

    return middleware
