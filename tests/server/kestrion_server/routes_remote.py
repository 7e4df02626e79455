"""Remote-access requests between two members, and the signal mailbox.

A remote-access request is "pending" until its recipient (the host) answers: "accepted" with the
permissions granted (never more than were asked for) or "rejected". Either side may end it ("ended");
the host's emergency stop ends every request aimed at it in the server. A request that outlives its
`expires_at` reads "expired". Signals wait for their recipient until acknowledged or expired.
"""

from . import bodies, records
from .changes import long_poll
from .http_layer import ApiError, caller, empty_reply, json_reply
from .ids import new_id, normalise_uuid
from .paging import wait_query
from .state import RemoteRequest, Signal, now

PENDING_LIFETIME_SECONDS = 300
ACCEPTED_LIFETIME_SECONDS = 3600
SIGNAL_LIFETIME_SECONDS = 600
MAX_SIGNAL_PAYLOAD_CHARS = 65536
SIGNAL_KINDS = ("offer", "answer", "ice_candidate", "voice_key_request", "voice_key_envelope",
                "remote_access_request", "remote_access_response", "session_ended")
OPEN_STATUSES = ("pending", "accepted")


def _granted_within(requested, offered):
    return {permission: offered[permission] and requested[permission]
            for permission in bodies.PERMISSION_KEYS}


class RemoteRoutes:
    def __init__(self, state):
        self.state = state

    def register(self, router):
        router.add_get("/api/v1/servers/{server}/remote-access", self.list_requests)
        router.add_post("/api/v1/servers/{server}/remote-access", self.create_request)
        router.add_delete("/api/v1/servers/{server}/remote-access", self.stop_all)
        router.add_get("/api/v1/remote-access/{request}", self.get_request)
        router.add_patch("/api/v1/remote-access/{request}", self.respond)
        router.add_delete("/api/v1/remote-access/{request}", self.end)
        router.add_patch("/api/v1/remote-access/{request}/permissions", self.update_permissions)
        router.add_get("/api/v1/servers/{server}/signals", self.list_signals)
        router.add_post("/api/v1/servers/{server}/signals", self.send_signal)
        router.add_delete("/api/v1/signals/{signal}", self.acknowledge)

    def expire_requests(self):
        at = now()
        for request in self.state.remote_requests.values():
            if request.status in OPEN_STATUSES and at >= request.expires_at:
                request.status = "expired"
                self.state.publish_remote(request)

    def _member_server(self, request):
        return self.state.server_of_member(request.match_info["server"], caller(request))

    def _request(self, http_request):
        self.expire_requests()
        key = caller(http_request)
        record = self.state.remote_requests.get(normalise_uuid(http_request.match_info["request"]))
        if record is None or key not in (record.requester_key, record.recipient_key):
            raise ApiError(404, "remote-access request not found")
        return record, key

    def _as_recipient(self, http_request):
        record, key = self._request(http_request)
        if key != record.recipient_key:
            raise ApiError(403, "only the recipient of the request can do this")
        return record

    def _changed(self, record):
        self.state.publish_remote(record)
        return json_reply(records.remote_request(self.state, record))

    # Remote access.

    async def list_requests(self, request):
        server, member = self._member_server(request)
        wait = wait_query(request, self.state.max_wait)
        seen_key = (member.key, server.id)

        def listing():
            self.expire_requests()
            return [records.remote_request(self.state, record)
                    for record in self.state.remote_requests.values()
                    if record.server_id == server.id
                    and member.key in (record.requester_key, record.recipient_key)]

        current = listing()
        if wait and current == self.state.remote_lists_returned.get(seen_key):
            # Nothing new since the caller's last answer: hold it until something changes.
            await self.state.feed.wait([("remote", server.id, member.key)], wait)
            current = listing()
        self.state.remote_lists_returned[seen_key] = current
        return json_reply(current)

    async def create_request(self, request):
        server, member = self._member_server(request)
        body = bodies.json_body(request)
        recipient = bodies.public_key(body, "recipient_key")
        requested = bodies.permissions(body)
        if recipient == member.key:
            raise ApiError(400, "you cannot ask yourself for remote access")
        if server.active_member(recipient) is None:
            raise ApiError(404, "recipient is not a member of this server")
        if not any(requested.values()):
            raise ApiError(400, "ask for at least one permission")
        at = now()
        record = RemoteRequest(new_id(), server.id, member.key, recipient, requested, None,
                               "pending", at, at + PENDING_LIFETIME_SECONDS)
        self.state.remote_requests[record.id] = record
        return self._changed(record)

    async def stop_all(self, request):
        server, member = self._member_server(request)
        self.expire_requests()
        for record in self.state.remote_requests.values():
            if (record.server_id == server.id and record.recipient_key == member.key
                    and record.status in OPEN_STATUSES):
                record.status = "ended"
                self.state.publish_remote(record)
        return empty_reply()

    async def get_request(self, request):
        record, _ = self._request(request)
        return json_reply(records.remote_request(self.state, record))

    async def respond(self, request):
        record = self._as_recipient(request)
        body = bodies.json_body(request)
        accepted = bodies.boolean(body, "accepted")
        offered = bodies.permissions(body)
        if record.status != "pending":
            raise ApiError(409, f"the request is {record.status}, not pending")
        if accepted:
            record.status = "accepted"
            record.granted = _granted_within(record.requested, offered)
            record.expires_at = now() + ACCEPTED_LIFETIME_SECONDS
        else:
            record.status = "rejected"
            record.granted = None
        return self._changed(record)

    async def update_permissions(self, request):
        record = self._as_recipient(request)
        offered = bodies.permissions(bodies.json_body(request))
        if record.status != "accepted":
            raise ApiError(409, f"the request is {record.status}, not accepted")
        record.granted = _granted_within(record.requested, offered)
        return self._changed(record)

    async def end(self, request):
        record, _ = self._request(request)
        if record.status in OPEN_STATUSES:
            record.status = "ended"
            self.state.publish_remote(record)
        return empty_reply()

    # Signals.

    def _waiting_signals(self, server_id, key):
        at = now()
        for signal_id in [s.id for s in self.state.signals.values() if at >= s.expires_at]:
            del self.state.signals[signal_id]
        return [records.signal(signal) for signal in self.state.signals.values()
                if signal.server_id == server_id and signal.recipient_key == key]

    async def list_signals(self, request):
        server, member = self._member_server(request)
        wait = wait_query(request, self.state.max_wait)
        return json_reply(await long_poll(
            self.state.feed, [("signals", server.id, member.key)], wait,
            lambda: self._waiting_signals(server.id, member.key)))

    async def send_signal(self, request):
        server, member = self._member_server(request)
        body = bodies.json_body(request)
        recipient = bodies.public_key(body, "recipient_key")
        kind = bodies.text(body, "kind", bodies.MAX_NAME_CHARS)
        payload = bodies.text(body, "payload", MAX_SIGNAL_PAYLOAD_CHARS)
        if kind not in SIGNAL_KINDS:
            raise ApiError(400, "unknown signal kind")
        if server.active_member(recipient) is None:
            raise ApiError(404, "recipient is not a member of this server")
        at = now()
        signal = Signal(new_id(), server.id, member.key, recipient, kind, payload, at,
                        at + SIGNAL_LIFETIME_SECONDS)
        self.state.signals[signal.id] = signal
        self.state.feed.publish(("signals", server.id, recipient))
        return json_reply(records.signal(signal))

    async def acknowledge(self, request):
        signal = self.state.signals.get(normalise_uuid(request.match_info["signal"]))
        if signal is None or signal.recipient_key != caller(request):
            raise ApiError(404, "signal not found")
        del self.state.signals[signal.id]
        return empty_reply()
