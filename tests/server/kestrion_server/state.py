"""The server's whole state, in memory, and the look-ups that check who may see what.

Rules of this server: the creator of a server is its "owner", joiners are members; only the owner
renames or deletes a server (a member's delete is leaving it); kicks, bans, roles, channels and the
invite list need a managing role ("owner" or "admin") and a rank above the member acted on; a banned
key cannot rejoin; invites expire and can be revoked; attachments expire.
"""

from dataclasses import dataclass, field
from typing import Optional

from .changes import ChangeFeed
from .clocks import clocks
from .http_layer import ApiError
from .ids import MessageIds, normalise_uuid

ROLE_RANK = {"member": 1, "admin": 2, "owner": 3}
MANAGING_ROLES = ("owner", "admin")
# A member counts as online while its last request is at most this old.
ONLINE_WINDOW_SECONDS = 60
ANONYMOUS_NAME_CHARS = 8


def now():
    return clocks.stamp()


@dataclass
class Member:
    key: str
    display_name: str
    role: str
    joined_at: int
    banned: bool = False


@dataclass
class Invite:
    id: str
    code: str
    server_id: str
    created_by: str
    created_at: int
    expires_at: int
    revoked: bool = False


@dataclass
class Server:
    id: str
    name: str
    created_at: int
    members: dict = field(default_factory=dict)  # key -> Member, in joining order
    channel_ids: list = field(default_factory=list)
    invite_ids: list = field(default_factory=list)

    def active_member(self, key):
        member = self.members.get(key)
        return member if member is not None and not member.banned else None


@dataclass
class Attachment:
    id: str
    uploader: str
    scope: str  # "channel" or "dm"
    scope_id: str
    filename: str
    content_type: str
    data: bytes
    expires_at: int
    used: bool = False

    def expired(self, at):
        return at >= self.expires_at


@dataclass
class ChannelMessage:
    id: str
    channel_id: str
    sender_key: str
    sender_name: str
    content: str
    created_at: int
    attachment_id: Optional[str]


@dataclass
class Channel:
    id: str
    server_id: str
    name: str
    kind: str
    created_at: int
    messages: list = field(default_factory=list)
    read_upto: dict = field(default_factory=dict)  # key -> number of messages marked read


@dataclass
class DirectMessage:
    id: str
    conversation_id: str
    sender_key: str
    content: str
    created_at: int
    attachment_id: Optional[str]


@dataclass
class Conversation:
    id: str
    keys: tuple
    created_at: int
    messages: list = field(default_factory=list)
    read_upto: dict = field(default_factory=dict)

    def peer_of(self, key):
        return self.keys[1] if self.keys[0] == key else self.keys[0]


@dataclass
class VoiceParticipant:
    key: str
    joined_at: int
    last_seen_at: int
    muted: bool = False
    deafened: bool = False


@dataclass
class ScreenShare:
    channel_id: str
    broadcaster_key: str
    settings: dict
    started_at: int
    renewed_at: int


@dataclass
class RemoteRequest:
    id: str
    server_id: str
    requester_key: str
    recipient_key: str
    requested: dict
    granted: Optional[dict]
    status: str
    created_at: int
    expires_at: int


@dataclass
class Signal:
    id: str
    server_id: str
    sender_key: str
    recipient_key: str
    kind: str
    payload: str
    created_at: int
    expires_at: int


@dataclass
class User:
    key: str
    profile_name: Optional[str] = None
    last_seen_at: Optional[int] = None
    online_since: Optional[int] = None


class State:
    def __init__(self, attachment_lifetime, max_wait):
        self.attachment_lifetime = attachment_lifetime
        self.max_wait = max_wait
        self.feed = ChangeFeed()
        self.message_ids = MessageIds()
        self.users = {}
        self.servers = {}
        self.invites = {}
        self.invites_by_code = {}
        self.channels = {}
        self.attachments = {}
        self.conversations = {}
        self.voice = {}  # channel id -> {key: VoiceParticipant}
        self.screens = {}  # channel id -> ScreenShare
        self.remote_requests = {}
        self.remote_lists_returned = {}  # (key, server id) -> the list last returned to that key
        self.signals = {}

    # Users and names.

    def user(self, key):
        user = self.users.get(key)
        if user is None:
            user = self.users[key] = User(key)
        return user

    def touch(self, key):
        """Every verified request counts as a sign of life of its sender."""
        user = self.user(key)
        at = now()
        if user.last_seen_at is None or at - user.last_seen_at > ONLINE_WINDOW_SECONDS:
            user.online_since = at
        user.last_seen_at = at

    def is_online(self, key, at):
        seen = self.user(key).last_seen_at
        return seen is not None and at - seen <= ONLINE_WINDOW_SECONDS

    def name_of(self, key):
        """The name shown where no server gives one: the latest display name the user chose."""
        return self.user(key).profile_name or key[:ANONYMOUS_NAME_CHARS]

    def shares_server(self, first, second):
        return any(server.active_member(first) and server.active_member(second)
                   for server in self.servers.values())

    # Look-ups with access checks. Each raises ApiError with a plain reason.

    def server_of_member(self, server_id, key):
        server = self.servers.get(_uuid_or_400(server_id, "server"))
        if server is None:
            raise ApiError(404, "server not found")
        member = server.members.get(key)
        if member is None:
            raise ApiError(403, "you are not a member of this server")
        if member.banned:
            raise ApiError(403, "you are banned from this server")
        return server, member

    def channel_of_member(self, channel_id, key):
        channel = self.channels.get(_uuid_or_400(channel_id, "channel"))
        if channel is None:
            raise ApiError(404, "channel not found")
        server, member = self.server_of_member(channel.server_id, key)
        return channel, server, member

    def conversation_of_participant(self, conversation_id, key):
        conversation = self.conversations.get(_uuid_or_400(conversation_id, "conversation"))
        if conversation is None or key not in conversation.keys:
            raise ApiError(404, "conversation not found")
        return conversation

    # Voice membership and screen shares, which end when they are not renewed.

    def voice_participants(self, channel_id):
        return self.voice.setdefault(channel_id, {})

    def expire_voice(self, at, timeout):
        for channel_id, participants in self.voice.items():
            for key in [k for k, p in participants.items() if at - p.last_seen_at > timeout]:
                del participants[key]
                self.feed.publish(("voice", channel_id))
        for channel_id in [c for c, s in self.screens.items() if at - s.renewed_at > timeout]:
            self.end_screen_share(channel_id)

    def end_screen_share(self, channel_id):
        if self.screens.pop(channel_id, None) is not None:
            self.feed.publish(("voice", channel_id))

    def leave_voice(self, channel_id, key):
        participants = self.voice.get(channel_id, {})
        if participants.pop(key, None) is not None:
            self.feed.publish(("voice", channel_id))
        share = self.screens.get(channel_id)
        if share is not None and share.broadcaster_key == key:
            self.end_screen_share(channel_id)

    # Removal of whole things, with everything that hangs off them.

    def remove_member(self, server, key):
        for channel_id in server.channel_ids:
            self.leave_voice(channel_id, key)

    def remove_channel(self, channel):
        server = self.servers.get(channel.server_id)
        if server is not None and channel.id in server.channel_ids:
            server.channel_ids.remove(channel.id)
        self.channels.pop(channel.id, None)
        self.voice.pop(channel.id, None)
        self.screens.pop(channel.id, None)
        self.feed.publish(("channel", channel.id), ("voice", channel.id))

    def remove_server(self, server):
        for channel_id in list(server.channel_ids):
            self.remove_channel(self.channels[channel_id])
        for invite_id in server.invite_ids:
            invite = self.invites.pop(invite_id)
            self.invites_by_code.pop(invite.code, None)
        for request_id in [r.id for r in self.remote_requests.values() if r.server_id == server.id]:
            request = self.remote_requests.pop(request_id)
            self.publish_remote(request)
        for signal_id in [s.id for s in self.signals.values() if s.server_id == server.id]:
            del self.signals[signal_id]
        del self.servers[server.id]

    def publish_remote(self, request):
        self.feed.publish(("remote", request.server_id, request.requester_key),
                          ("remote", request.server_id, request.recipient_key))


def _uuid_or_400(text, what):
    normalised = normalise_uuid(text)
    if normalised is None:
        raise ApiError(400, f"{what} id is not a UUID")
    return normalised
