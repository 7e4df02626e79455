"""The JSON form of every record the server sends, in the field order the client declares."""

U16_MAX = 65535


def seconds_u16(seconds):
    return max(0, min(U16_MAX, seconds))


def server_summary(server, member):
    return {"id": server.id, "name": server.name, "role": member.role,
            "display_name": member.display_name}


def invite_summary(invite):
    return {"id": invite.id, "expires_at": invite.expires_at, "revoked": invite.revoked,
            "created_by": invite.created_by}


def member(state, record, at):
    user = state.user(record.key)
    return {"public_key": record.key, "display_name": record.display_name, "role": record.role,
            "banned": record.banned, "joined_at": record.joined_at,
            "online": state.is_online(record.key, at), "last_seen_at": user.last_seen_at}


def unread_count(messages, read_upto, key):
    return sum(1 for message in messages[read_upto.get(key, 0):] if message.sender_key != key)


def channel(record, key):
    return {"id": record.id, "name": record.name, "kind": record.kind,
            "unread_count": unread_count(record.messages, record.read_upto, key)}


def attachment(state, attachment_id, at):
    if attachment_id is None:
        return None
    record = state.attachments[attachment_id]
    return {"id": record.id, "filename": record.filename, "content_type": record.content_type,
            "size": len(record.data), "expires_at": record.expires_at,
            "expired": record.expired(at)}


def message(state, record, at):
    return {"id": record.id, "channel_id": record.channel_id, "sender_key": record.sender_key,
            "sender_name": record.sender_name, "content": record.content,
            "created_at": record.created_at,
            "attachment": attachment(state, record.attachment_id, at)}


def conversation(state, record, key):
    peer = record.peer_of(key)
    return {"id": record.id, "peer_key": peer, "peer_name": state.name_of(peer),
            "created_at": record.created_at,
            "unread_count": unread_count(record.messages, record.read_upto, key)}


def direct_message(state, record, at):
    return {"id": record.id, "conversation_id": record.conversation_id,
            "sender_key": record.sender_key, "content": record.content,
            "created_at": record.created_at,
            "attachment": attachment(state, record.attachment_id, at)}


def voice_session(channel_id, participant, at):
    return {"channel_id": channel_id, "joined_at": participant.joined_at,
            "active_for_seconds": seconds_u16(at - participant.joined_at)}


def voice_participant(state, server, participant, sharing):
    member_record = server.members.get(participant.key)
    name = member_record.display_name if member_record else state.name_of(participant.key)
    return {"public_key": participant.key, "display_name": name,
            "joined_at": participant.joined_at, "last_seen_at": participant.last_seen_at,
            "muted": participant.muted, "deafened": participant.deafened,
            "screen_sharing": sharing}


def screen_session(share, server, at):
    member_record = server.members.get(share.broadcaster_key)
    return {"channel_id": share.channel_id, "broadcaster_key": share.broadcaster_key,
            "broadcaster_name": member_record.display_name if member_record else "",
            "settings": dict(share.settings), "started_at": share.started_at,
            "active_for_seconds": seconds_u16(at - share.started_at)}


def remote_request(state, record):
    server = state.servers.get(record.server_id)

    def name_in_server(key):
        member_record = server.members.get(key) if server else None
        return member_record.display_name if member_record else state.name_of(key)

    return {"id": record.id, "server_id": record.server_id,
            "requester_key": record.requester_key,
            "requester_name": name_in_server(record.requester_key),
            "recipient_key": record.recipient_key,
            "recipient_name": name_in_server(record.recipient_key),
            "requested": dict(record.requested),
            "granted": dict(record.granted) if record.granted is not None else None,
            "status": record.status, "created_at": record.created_at,
            "expires_at": record.expires_at}


def signal(record):
    return {"id": record.id, "server_id": record.server_id, "sender_key": record.sender_key,
            "kind": record.kind, "payload": record.payload, "created_at": record.created_at,
            "expires_at": record.expires_at}
