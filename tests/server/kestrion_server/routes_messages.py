"""Channel messages and direct messages, with their read marks and attachments."""

from . import bodies, records
from .http_layer import ApiError, caller, empty_reply, json_reply
from .ids import new_id, normalise_uuid
from .paging import ListQuery, message_list
from .state import ChannelMessage, Conversation, DirectMessage, now
from .uploads import attach, download, store_upload


def _message_body(request):
    body = bodies.json_body(request)
    content = bodies.text(body, "content", bodies.MAX_MESSAGE_CHARS, allow_empty=True)
    attachment_id = bodies.optional_uuid(body, "attachment_id")
    if not content.strip() and attachment_id is None:
        raise ApiError(400, "message is empty")
    return content, attachment_id


class MessageRoutes:
    def __init__(self, state, hub):
        self.state = state
        self.hub = hub

    def register(self, router):
        router.add_get("/api/v1/channels/{channel}/messages", self.channel_messages)
        router.add_post("/api/v1/channels/{channel}/messages", self.send_channel_message)
        router.add_post("/api/v1/channels/{channel}/read", self.mark_channel_read)
        router.add_post("/api/v1/channels/{channel}/media", self.upload_channel_media)
        router.add_get("/api/v1/media/{attachment}", self.channel_media)
        router.add_get("/api/v1/dms", self.conversations)
        router.add_post("/api/v1/dms", self.start_conversation)
        router.add_get("/api/v1/dms/{conversation}/messages", self.direct_messages)
        router.add_post("/api/v1/dms/{conversation}/messages", self.send_direct_message)
        router.add_post("/api/v1/dms/{conversation}/read", self.mark_conversation_read)
        router.add_post("/api/v1/dms/{conversation}/media", self.upload_direct_media)
        router.add_get("/api/v1/dm-media/{attachment}", self.direct_media)

    def _channel(self, request):
        return self.state.channel_of_member(request.match_info["channel"], caller(request))

    def _conversation(self, request):
        return self.state.conversation_of_participant(request.match_info["conversation"],
                                                      caller(request))

    def _attachment(self, request, scope):
        attachment = self.state.attachments.get(normalise_uuid(request.match_info["attachment"]))
        if attachment is None or attachment.scope != scope:
            raise ApiError(404, "attachment not found")
        return attachment

    # Channels.

    async def channel_messages(self, request):
        channel, _, _ = self._channel(request)
        query = ListQuery(request, self.state.max_wait)
        at = now()
        return json_reply(await message_list(
            self.state.feed, ("channel", channel.id), lambda: channel.messages, query,
            lambda message: records.message(self.state, message, at)))

    async def send_channel_message(self, request):
        channel, _, member = self._channel(request)
        if channel.kind != "text":
            raise ApiError(400, "messages can only be sent to text channels")
        content, attachment_id = _message_body(request)
        attached = attach(self.state, attachment_id, member.key, "channel", channel.id)
        message = ChannelMessage(self.state.message_ids.next(), channel.id, member.key,
                                 member.display_name, content, now(), attached)
        channel.messages.append(message)
        self.state.feed.publish(("channel", channel.id))
        return json_reply(records.message(self.state, message, now()))

    async def mark_channel_read(self, request):
        channel, _, member = self._channel(request)
        channel.read_upto[member.key] = len(channel.messages)
        return empty_reply()

    async def upload_channel_media(self, request):
        channel, _, _ = self._channel(request)
        return store_upload(self.state, request, "channel", channel.id)

    async def channel_media(self, request):
        attachment = self._attachment(request, "channel")
        channel = self.state.channels.get(attachment.scope_id)
        if channel is None:
            raise ApiError(404, "attachment not found")
        self.state.server_of_member(channel.server_id, caller(request))
        return download(attachment)

    # Direct messages.

    async def conversations(self, request):
        key = caller(request)
        return json_reply([records.conversation(self.state, conversation, key)
                           for conversation in self.state.conversations.values()
                           if key in conversation.keys])

    async def start_conversation(self, request):
        key = caller(request)
        peer = bodies.public_key(bodies.json_body(request), "recipient_key")
        if peer == key:
            raise ApiError(400, "you cannot start a conversation with yourself")
        for conversation in self.state.conversations.values():
            if set(conversation.keys) == {key, peer}:
                return json_reply(records.conversation(self.state, conversation, key))
        if not self.state.shares_server(key, peer):
            raise ApiError(403, "you share no server with this member")
        conversation = Conversation(new_id(), (key, peer), now())
        self.state.conversations[conversation.id] = conversation
        return json_reply(records.conversation(self.state, conversation, key))

    async def direct_messages(self, request):
        conversation = self._conversation(request)
        query = ListQuery(request, self.state.max_wait)
        at = now()
        return json_reply(await message_list(
            self.state.feed, ("dm", conversation.id), lambda: conversation.messages, query,
            lambda message: records.direct_message(self.state, message, at)))

    async def send_direct_message(self, request):
        conversation = self._conversation(request)
        key = caller(request)
        content, attachment_id = _message_body(request)
        attached = attach(self.state, attachment_id, key, "dm", conversation.id)
        message = DirectMessage(self.state.message_ids.next(), conversation.id, key, content,
                                now(), attached)
        conversation.messages.append(message)
        self.state.feed.publish(("dm", conversation.id))
        document = records.direct_message(self.state, message, now())
        self.hub.direct_message(conversation.keys, document)
        return json_reply(document)

    async def mark_conversation_read(self, request):
        conversation = self._conversation(request)
        conversation.read_upto[caller(request)] = len(conversation.messages)
        return empty_reply()

    async def upload_direct_media(self, request):
        conversation = self._conversation(request)
        return store_upload(self.state, request, "dm", conversation.id)

    async def direct_media(self, request):
        attachment = self._attachment(request, "dm")
        self.state.conversation_of_participant(attachment.scope_id, caller(request))
        return download(attachment)
