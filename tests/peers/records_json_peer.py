#!/usr/bin/python3
"""Expected JSON texts of the protocol records, made with Python's own json module.

Prints one line per sample record: {"name": ..., "compact": ..., "pretty": ...}, where "compact" is the
record's compact form (keys in declaration order) and "pretty" its value tree printed with sorted keys
and two-space indentation. The C++ tests build the same samples and compare their output with these.
"""

import json
import sys

# Quote, backslash, every short escape, two other control bytes, 0x7f, the solidus and non-ASCII text.
TRICKY = 'say "hi" \\ tab\t nl\n cr\r bs\b ff\f us\x1f soh\x01 del\x7f a/b \u00e9t\u00e9 \u2713 \U0001F600'

ID_A = "67e55044-10b1-426f-9247-bb680e5fe0c8"
ID_B = "00000000-0000-0000-0000-000000000000"
ID_C = "ffffffff-ffff-ffff-ffff-ffffffffffff"
KEY_A = "O2onvM62pC1io6jQKm8Nc2UyFXcd4kOmOsBIoYtZ2ik"
KEY_B = "A_-0123456789abcdefghijklmnopqrstuvwxyzABCD"
I64_MIN = -(2 ** 63)
I64_MAX = 2 ** 63 - 1
U64_MAX = 2 ** 64 - 1


def attachment():
    return {"id": ID_C, "filename": TRICKY, "content_type": "image/png", "size": U64_MAX,
            "expires_at": I64_MAX, "expired": True}


def permissions(keyboard, mouse, gamepad):
    return {"keyboard": keyboard, "mouse": mouse, "gamepad": gamepad}


def remote_access_request(granted):
    return {"id": ID_A, "server_id": ID_B, "requester_key": KEY_A, "requester_name": TRICKY,
            "recipient_key": KEY_B, "recipient_name": "host", "requested": permissions(True, True, False),
            "granted": granted, "status": "pending", "created_at": 1700000000, "expires_at": 1700000300}


SAMPLES = [
    ("ServerInfo", {"server_version": TRICKY, "protocol_version": 65535, "minimum_protocol_version": 0,
                    "capabilities": ["voice", TRICKY]}),
    ("ServerInfo/empty", {"server_version": "", "protocol_version": 1, "minimum_protocol_version": 1,
                          "capabilities": []}),
    ("CreateServer", {"name": TRICKY, "display_name": "me"}),
    ("ServerCreated", {"id": ID_A, "invite": "code", "invite_url": "https://example.invalid/join/code",
                       "invite_expires_at": I64_MIN}),
    ("ServerSummary", {"id": ID_A, "name": TRICKY, "role": "owner", "display_name": "me"}),
    ("JoinServer", {"invite": "code", "display_name": TRICKY}),
    ("Joined", {"server_id": ID_C}),
    ("RenameServer", {"name": TRICKY}),
    ("RenameServer/ascii", {"name": "".join(chr(byte) for byte in range(0x80))}),
    ("UpdateProfile", {"display_name": TRICKY}),
    ("CreateInvite", {"expires_in_hours": None}),
    ("CreateInvite/48", {"expires_in_hours": 48}),
    ("InviteCreated", {"invite": "code", "invite_url": TRICKY, "invite_expires_at": -1}),
    ("InviteSummary", {"id": "not-a-uuid " + TRICKY, "expires_at": 0, "revoked": False, "created_by": KEY_A}),
    ("Member", {"public_key": KEY_A, "display_name": TRICKY, "role": "admin", "banned": False,
                "joined_at": 1, "online": True, "last_seen_at": None}),
    ("Member/seen", {"public_key": KEY_B, "display_name": "b", "role": "member", "banned": True,
                     "joined_at": 2, "online": False, "last_seen_at": I64_MIN}),
    ("SetMemberRole", {"role": TRICKY}),
    ("Presence", {"server_id": ID_A, "last_seen_at": 1700000000, "online_for_seconds": 65535}),
    ("Channel", {"id": ID_A, "name": TRICKY, "kind": "voice", "unread_count": U64_MAX}),
    ("CreateChannel", {"name": TRICKY, "kind": "voice"}),
    ("CreateChannel/text", {"name": "general", "kind": "text"}),
    ("Message", {"id": ID_A, "channel_id": ID_B, "sender_key": KEY_A, "sender_name": "alice",
                 "content": TRICKY, "created_at": 1700000000, "attachment": None}),
    ("Message/attachment", {"id": ID_A, "channel_id": ID_B, "sender_key": KEY_A, "sender_name": "alice",
                            "content": "", "created_at": -5, "attachment": attachment()}),
    ("SendMessage", {"content": TRICKY, "attachment_id": None}),
    ("SendMessage/attachment", {"content": "see", "attachment_id": ID_C}),
    ("MediaUploaded", {"attachment": attachment()}),
    ("DmConversation", {"id": ID_A, "peer_key": KEY_B, "peer_name": TRICKY, "created_at": 0,
                        "unread_count": 0}),
    ("StartDm", {"recipient_key": KEY_B}),
    ("DmMessage", {"id": ID_A, "conversation_id": ID_B, "sender_key": KEY_A, "content": TRICKY,
                   "created_at": I64_MAX, "attachment": None}),
    ("DmMessage/attachment", {"id": ID_A, "conversation_id": ID_B, "sender_key": KEY_A, "content": "x",
                              "created_at": 0, "attachment": attachment()}),
    ("SendSignal", {"recipient_key": KEY_B, "kind": "ice_candidate", "payload": "enc-v1:" + TRICKY}),
    ("Signal", {"id": ID_A, "server_id": ID_B, "sender_key": KEY_A, "kind": "Voice_Key_Request",
                "payload": TRICKY, "created_at": 1, "expires_at": 2}),
    ("VoiceSession", {"channel_id": ID_A, "joined_at": -1, "active_for_seconds": 65535}),
    ("VoiceParticipant", {"public_key": KEY_A, "display_name": TRICKY, "joined_at": 10, "last_seen_at": 11,
                          "muted": True, "deafened": False, "screen_sharing": False}),
    ("UpdateVoiceState", {"muted": False, "deafened": True}),
    ("StartScreenShare", {"settings": {"width": 65535, "height": 0, "fps": 255, "bitrate_kbps": 4294967295,
                                       "system_audio": True}}),
    ("ScreenShareSession", {"channel_id": ID_A, "broadcaster_key": KEY_A, "broadcaster_name": TRICKY,
                            "settings": {"width": 1920, "height": 1080, "fps": 30, "bitrate_kbps": 6000,
                                         "system_audio": False},
                            "started_at": 1700000000, "active_for_seconds": 0}),
    ("CreateRemoteAccessRequest", {"recipient_key": KEY_B, "permissions": permissions(True, False, True)}),
    ("RespondRemoteAccessRequest", {"accepted": False, "permissions": permissions(False, False, False)}),
    ("UpdateRemoteAccessPermissions", {"permissions": permissions(False, True, False)}),
    ("RemoteAccessRequest", remote_access_request(None)),
    ("RemoteAccessRequest/granted", remote_access_request(permissions(True, False, False))),
    ("RemoteAccessRequest/list", [remote_access_request(None), remote_access_request(permissions(False, True, True))]),
    ("ServerSummary/empty list", []),
]

for name, value in SAMPLES:
    line = {
        "name": name,
        "compact": json.dumps(value, separators=(",", ":"), ensure_ascii=False),
        "pretty": json.dumps(value, sort_keys=True, indent=2, ensure_ascii=False),
    }
    sys.stdout.write(json.dumps(line) + "\n")
