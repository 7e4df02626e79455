"""Servers, channels, invites, members, bans and presence."""

from . import bodies, records
from .http_layer import ApiError, caller, empty_reply, json_reply
from .ids import invite_code, new_id
from .state import (MANAGING_ROLES, ROLE_RANK, Channel, Invite, Member, Server, now)

DEFAULT_INVITE_HOURS = 48
SECONDS_PER_HOUR = 3600
INVITE_LINK_PREFIX = "kestrion://join/"
FIRST_CHANNEL_NAME = "general"
CHANNEL_KINDS = ("text", "voice")
ASSIGNABLE_ROLES = ("admin", "member")


def require_manager(member):
    if member.role not in MANAGING_ROLES:
        raise ApiError(403, "this needs the owner or admin role")


def acted_on_member(server, actor, key, allow_banned=False):
    """The member a manager acts on, who must rank below the manager."""
    target = server.members.get(key)
    if target is None or (target.banned and not allow_banned):
        raise ApiError(404, "member not found")
    if target.key == actor.key:
        raise ApiError(400, "you cannot do this to yourself")
    if ROLE_RANK.get(target.role, 0) >= ROLE_RANK[actor.role]:
        raise ApiError(403, "you can only act on members below your role")
    return target


class ServerRoutes:
    def __init__(self, state):
        self.state = state

    def register(self, router):
        router.add_get("/api/v1/servers", self.list_servers)
        router.add_post("/api/v1/servers", self.create_server)
        router.add_post("/api/v1/servers/join", self.join)
        router.add_patch("/api/v1/servers/{server}", self.rename)
        router.add_delete("/api/v1/servers/{server}", self.remove)
        router.add_patch("/api/v1/servers/{server}/profile", self.update_profile)
        router.add_post("/api/v1/servers/{server}/presence", self.presence)
        router.add_get("/api/v1/servers/{server}/channels", self.list_channels)
        router.add_post("/api/v1/servers/{server}/channels", self.create_channel)
        router.add_delete("/api/v1/channels/{channel}", self.delete_channel)
        router.add_get("/api/v1/servers/{server}/invites", self.list_invites)
        router.add_post("/api/v1/servers/{server}/invites", self.create_invite)
        router.add_delete("/api/v1/servers/{server}/invites/{invite}", self.revoke_invite)
        router.add_get("/api/v1/servers/{server}/members", self.list_members)
        router.add_patch("/api/v1/servers/{server}/members/{key}", self.set_role)
        router.add_delete("/api/v1/servers/{server}/members/{key}", self.kick)
        router.add_post("/api/v1/servers/{server}/bans/{key}", self.ban)
        router.add_delete("/api/v1/servers/{server}/bans/{key}", self.unban)

    def summaries_of(self, key):
        """The server list of one user, as GET /api/v1/servers and the event stream give it."""
        result = []
        for server in self.state.servers.values():
            member = server.active_member(key)
            if member is not None:
                result.append(records.server_summary(server, member))
        return result

    def _member_server(self, request):
        return self.state.server_of_member(request.match_info["server"], caller(request))

    def _new_invite(self, server, creator, hours):
        at = now()
        invite = Invite(new_id(), invite_code(), server.id, creator, at,
                        at + hours * SECONDS_PER_HOUR)
        self.state.invites[invite.id] = invite
        self.state.invites_by_code[invite.code] = invite
        server.invite_ids.append(invite.id)
        return invite

    def _new_channel(self, server, name, kind):
        channel = Channel(new_id(), server.id, name, kind, now())
        self.state.channels[channel.id] = channel
        server.channel_ids.append(channel.id)
        return channel

    async def list_servers(self, request):
        return json_reply(self.summaries_of(caller(request)))

    async def create_server(self, request):
        body = bodies.json_body(request)
        name = bodies.name(body, "name")
        display_name = bodies.display_name(body)
        key = caller(request)
        at = now()
        server = Server(new_id(), name, at)
        server.members[key] = Member(key, display_name, "owner", at)
        self.state.servers[server.id] = server
        self.state.user(key).profile_name = display_name
        self._new_channel(server, FIRST_CHANNEL_NAME, "text")
        invite = self._new_invite(server, key, DEFAULT_INVITE_HOURS)
        return json_reply({"id": server.id, "invite": invite.code,
                           "invite_url": INVITE_LINK_PREFIX + invite.code,
                           "invite_expires_at": invite.expires_at})

    async def join(self, request):
        body = bodies.json_body(request)
        code = bodies.text(body, "invite", bodies.MAX_NAME_CHARS)
        display_name = bodies.display_name(body)
        invite = self.state.invites_by_code.get(code)
        if invite is None:
            raise ApiError(404, "invite not found")
        if invite.revoked:
            raise ApiError(410, "invite has been revoked")
        if now() >= invite.expires_at:
            raise ApiError(410, "invite has expired")
        server = self.state.servers[invite.server_id]
        key = caller(request)
        existing = server.members.get(key)
        if existing is not None and existing.banned:
            raise ApiError(403, "you are banned from this server")
        if existing is None:
            server.members[key] = Member(key, display_name, "member", now())
            self.state.user(key).profile_name = display_name
        return json_reply({"server_id": server.id})

    async def rename(self, request):
        server, member = self._member_server(request)
        if member.role != "owner":
            raise ApiError(403, "only the owner can rename the server")
        name = bodies.name(bodies.json_body(request), "name")
        server.name = name
        return empty_reply()

    async def remove(self, request):
        server, member = self._member_server(request)
        if member.role == "owner":
            self.state.remove_server(server)
        else:
            self.state.remove_member(server, member.key)
            del server.members[member.key]
        return empty_reply()

    async def update_profile(self, request):
        _, member = self._member_server(request)
        member.display_name = bodies.display_name(bodies.json_body(request))
        self.state.user(member.key).profile_name = member.display_name
        return empty_reply()

    async def presence(self, request):
        server, member = self._member_server(request)
        user = self.state.user(member.key)
        return json_reply({"server_id": server.id, "last_seen_at": user.last_seen_at,
                           "online_for_seconds": records.seconds_u16(
                               user.last_seen_at - user.online_since)})

    async def list_channels(self, request):
        server, member = self._member_server(request)
        return json_reply([records.channel(self.state.channels[channel_id], member.key)
                           for channel_id in server.channel_ids])

    async def create_channel(self, request):
        server, member = self._member_server(request)
        require_manager(member)
        body = bodies.json_body(request)
        name = bodies.name(body, "name")
        kind = bodies.text(body, "kind", bodies.MAX_NAME_CHARS)
        if kind not in CHANNEL_KINDS:
            raise ApiError(400, "`kind` must be \"text\" or \"voice\"")
        return json_reply(records.channel(self._new_channel(server, name, kind), member.key))

    async def delete_channel(self, request):
        channel, _, member = self.state.channel_of_member(request.match_info["channel"],
                                                          caller(request))
        require_manager(member)
        self.state.remove_channel(channel)
        return empty_reply()

    async def list_invites(self, request):
        server, member = self._member_server(request)
        require_manager(member)
        return json_reply([records.invite_summary(self.state.invites[invite_id])
                           for invite_id in server.invite_ids])

    async def create_invite(self, request):
        server, member = self._member_server(request)
        hours = bodies.optional_unsigned(bodies.json_body(request), "expires_in_hours",
                                         bodies.U16_MAX)
        invite = self._new_invite(server, member.key,
                                  DEFAULT_INVITE_HOURS if hours is None else hours)
        return json_reply({"invite": invite.code, "invite_url": INVITE_LINK_PREFIX + invite.code,
                           "invite_expires_at": invite.expires_at})

    async def revoke_invite(self, request):
        server, member = self._member_server(request)
        invite = self.state.invites.get(request.match_info["invite"])
        if invite is None or invite.server_id != server.id:
            raise ApiError(404, "invite not found")
        if invite.created_by != member.key:
            require_manager(member)
        invite.revoked = True
        return empty_reply()

    async def list_members(self, request):
        server, _ = self._member_server(request)
        at = now()
        return json_reply([records.member(self.state, record, at)
                           for record in server.members.values()])

    async def set_role(self, request):
        server, member = self._member_server(request)
        require_manager(member)
        role = bodies.text(bodies.json_body(request), "role", bodies.MAX_ROLE_CHARS)
        if role not in ASSIGNABLE_ROLES:
            raise ApiError(400, "`role` must be \"admin\" or \"member\"")
        target = acted_on_member(server, member, request.match_info["key"])
        if ROLE_RANK[role] > ROLE_RANK[member.role]:
            raise ApiError(403, "you cannot give a role above your own")
        target.role = role
        return empty_reply()

    async def kick(self, request):
        server, member = self._member_server(request)
        require_manager(member)
        target = acted_on_member(server, member, request.match_info["key"])
        self.state.remove_member(server, target.key)
        del server.members[target.key]
        return empty_reply()

    async def ban(self, request):
        server, member = self._member_server(request)
        require_manager(member)
        target = acted_on_member(server, member, request.match_info["key"], allow_banned=True)
        if not target.banned:
            self.state.remove_member(server, target.key)
            target.banned = True
        return empty_reply()

    async def unban(self, request):
        server, member = self._member_server(request)
        require_manager(member)
        target = server.members.get(request.match_info["key"])
        if target is None or not target.banned:
            raise ApiError(404, "no ban for this key")
        del server.members[target.key]
        return empty_reply()
