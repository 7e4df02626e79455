"""Voice membership and the one screen share a voice channel may have.

Both end by themselves when their holder stops renewing them (the voice worker renews every 2 s,
screen sharing every 20 s).
"""

from . import bodies, records
from .http_layer import ApiError, caller, empty_reply, json_reply
from .state import MANAGING_ROLES, ScreenShare, VoiceParticipant, now

RENEWAL_TIMEOUT_SECONDS = 60


def require_voice_channel(channel):
    if channel.kind != "voice":
        raise ApiError(400, "not a voice channel")


class VoiceRoutes:
    def __init__(self, state):
        self.state = state

    def register(self, router):
        router.add_get("/api/v1/channels/{channel}/voice", self.participants)
        router.add_post("/api/v1/channels/{channel}/voice", self.join)
        router.add_patch("/api/v1/channels/{channel}/voice", self.update_state)
        router.add_delete("/api/v1/channels/{channel}/voice", self.leave)
        router.add_get("/api/v1/channels/{channel}/screen", self.screen)
        router.add_post("/api/v1/channels/{channel}/screen", self.start_screen)
        router.add_delete("/api/v1/channels/{channel}/screen", self.stop_screen)

    def _channel(self, request):
        self.state.expire_voice(now(), RENEWAL_TIMEOUT_SECONDS)
        return self.state.channel_of_member(request.match_info["channel"], caller(request))

    def _participant(self, channel, key):
        participant = self.state.voice_participants(channel.id).get(key)
        if participant is None:
            raise ApiError(403, "join the voice channel first")
        return participant

    async def participants(self, request):
        channel, server, _ = self._channel(request)
        share = self.state.screens.get(channel.id)
        listed = sorted(self.state.voice_participants(channel.id).values(),
                        key=lambda p: (p.joined_at, p.key.encode()))
        return json_reply([records.voice_participant(
            self.state, server, participant,
            share is not None and share.broadcaster_key == participant.key)
            for participant in listed])

    async def join(self, request):
        channel, _, member = self._channel(request)
        require_voice_channel(channel)
        at = now()
        participants = self.state.voice_participants(channel.id)
        participant = participants.get(member.key)
        if participant is None:
            participant = participants[member.key] = VoiceParticipant(member.key, at, at)
        participant.last_seen_at = at
        self.state.feed.publish(("voice", channel.id))
        return json_reply(records.voice_session(channel.id, participant, at))

    async def update_state(self, request):
        channel, _, member = self._channel(request)
        participant = self._participant(channel, member.key)
        body = bodies.json_body(request)
        participant.muted = bodies.boolean(body, "muted")
        participant.deafened = bodies.boolean(body, "deafened")
        at = now()
        participant.last_seen_at = at
        self.state.feed.publish(("voice", channel.id))
        return json_reply(records.voice_session(channel.id, participant, at))

    async def leave(self, request):
        channel, _, member = self._channel(request)
        self.state.leave_voice(channel.id, member.key)
        return empty_reply()

    async def screen(self, request):
        channel, server, _ = self._channel(request)
        share = self.state.screens.get(channel.id)
        if share is None:
            raise ApiError(404, "no screen share in this channel")
        return json_reply(records.screen_session(share, server, now()))

    async def start_screen(self, request):
        channel, server, member = self._channel(request)
        require_voice_channel(channel)
        self._participant(channel, member.key)
        settings = bodies.screen_settings(bodies.json_body(request))
        share = self.state.screens.get(channel.id)
        if share is not None and share.broadcaster_key != member.key:
            raise ApiError(409, "another member is sharing a screen in this channel")
        at = now()
        if share is None:
            share = self.state.screens[channel.id] = ScreenShare(
                channel.id, member.key, settings, at, at)
        share.settings = settings
        share.renewed_at = at
        self.state.feed.publish(("voice", channel.id))
        return json_reply(records.screen_session(share, server, at))

    async def stop_screen(self, request):
        channel, _, member = self._channel(request)
        share = self.state.screens.get(channel.id)
        if share is None:
            return empty_reply()
        if share.broadcaster_key != member.key and member.role not in MANAGING_ROLES:
            raise ApiError(403, "another member is sharing a screen in this channel")
        self.state.end_screen_share(channel.id)
        return empty_reply()
