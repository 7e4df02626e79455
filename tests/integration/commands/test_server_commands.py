#!/usr/bin/python3
"""The plain server commands end to end: what each sends, what it prints, and how each kind of failure
is reported."""

import os
import tempfile
import unittest

from commands_fixture import (
    ATTACHMENT_ID, CHANNEL, CHANNEL_ID, CONVERSATION_ID, DM_CONVERSATION, DM_MESSAGE, INVITE_CODE,
    INVITE_CREATED, INVITE_SUMMARY, JOINED, MEDIA_UPLOADED, MEMBER_KEY, MEMBER_RECORD, MESSAGE,
    MESSAGE_ID, MESSAGE_WITH_ATTACHMENT, PRESENCE, REMOTE_REQUEST, REQUEST_ID, SCREEN_SESSION,
    SERVER_CREATED, SERVER_ID, SERVER_SUMMARY, SIGNAL_ID, VOICE_PARTICIPANT, VOICE_SESSION,
    CommandTestCase, body_of, confirmation, fault, header, pretty)

S, C, D, R = SERVER_ID, CHANNEL_ID, CONVERSATION_ID, REQUEST_ID
K = MEMBER_KEY
HYPHEN_INVITE = "-" + INVITE_CODE[1:]
NO_PERMISSIONS = b'{"keyboard":false,"mouse":false,"gamepad":false}'

# (argv, method, path, query, exact body or None, canned reply or None, printed: a word or the reply)
# A word prints the confirmation object; None as reply means the server answers 204 without a body.
TABLE = [
    (["servers"], "GET", "/api/v1/servers", "", None, [SERVER_SUMMARY], None),
    (["create-server", "Guild", "--display-name", "Owner"], "POST", "/api/v1/servers", "",
     b'{"name":"Guild","display_name":"Owner"}', SERVER_CREATED, None),
    (["join", "--display-name", "Ann", "kestrion://join/" + INVITE_CODE], "POST", "/api/v1/servers/join", "",
     b'{"invite":"' + INVITE_CODE.encode() + b'","display_name":"Ann"}', JOINED, None),
    # One code in 64 begins with "-": it is the invite as pasted, bare or in a link, before or after the option.
    (["join", HYPHEN_INVITE, "--display-name", "Ann"], "POST", "/api/v1/servers/join", "",
     b'{"invite":"' + HYPHEN_INVITE.encode() + b'","display_name":"Ann"}', JOINED, None),
    (["join", "--display-name", "Ann", "kestrion://join/" + HYPHEN_INVITE + "/"], "POST", "/api/v1/servers/join",
     "", b'{"invite":"' + HYPHEN_INVITE.encode() + b'","display_name":"Ann"}', JOINED, None),
    (["channels", S], "GET", f"/api/v1/servers/{S}/channels", "", None, [CHANNEL], None),
    (["create-channel", S, "lobby"], "POST", f"/api/v1/servers/{S}/channels", "",
     b'{"name":"lobby","kind":"text"}', CHANNEL, None),
    (["create-channel", "--kind", "voice", S, "talk"], "POST", f"/api/v1/servers/{S}/channels", "",
     b'{"name":"talk","kind":"voice"}', dict(CHANNEL, kind="voice"), None),
    (["rename-server", S, "New \"name\""], "PATCH", f"/api/v1/servers/{S}", "",
     b'{"name":"New \\"name\\""}', None, "renamed"),
    (["remove-server", S], "DELETE", f"/api/v1/servers/{S}", "", None, None, "removed"),
    (["set-display-name", S, "Ann B"], "PATCH", f"/api/v1/servers/{S}/profile", "",
     b'{"display_name":"Ann B"}', None, "updated"),
    (["create-invite", S], "POST", f"/api/v1/servers/{S}/invites", "", b'{"expires_in_hours":48}',
     INVITE_CREATED, None),
    (["create-invite", "--hours", "0", S], "POST", f"/api/v1/servers/{S}/invites", "",
     b'{"expires_in_hours":0}', INVITE_CREATED, None),
    (["invites", S], "GET", f"/api/v1/servers/{S}/invites", "", None, [INVITE_SUMMARY], None),
    (["revoke-invite", S, "inv-1"], "DELETE", f"/api/v1/servers/{S}/invites/inv-1", "", None, None, "revoked"),
    (["members", S], "GET", f"/api/v1/servers/{S}/members", "", None, [MEMBER_RECORD], None),
    (["heartbeat", S], "POST", f"/api/v1/servers/{S}/presence", "", None, PRESENCE, None),
    (["set-role", S, K, "admin"], "PATCH", f"/api/v1/servers/{S}/members/{K}", "", b'{"role":"admin"}',
     None, "updated"),
    (["kick", S, K], "DELETE", f"/api/v1/servers/{S}/members/{K}", "", None, None, "kicked"),
    (["ban", S, K], "POST", f"/api/v1/servers/{S}/bans/{K}", "", None, None, "banned"),
    (["unban", S, K], "DELETE", f"/api/v1/servers/{S}/bans/{K}", "", None, None, "unbanned"),
    (["delete-channel", C], "DELETE", f"/api/v1/channels/{C}", "", None, None, "deleted"),
    (["send", C, "hi"], "POST", f"/api/v1/channels/{C}/messages", "",
     b'{"content":"hi","attachment_id":null}', MESSAGE, None),
    (["send", "--attachment-id", ATTACHMENT_ID.upper(), C, "see file"], "POST", f"/api/v1/channels/{C}/messages",
     "", b'{"content":"see file","attachment_id":"' + ATTACHMENT_ID.encode() + b'"}', MESSAGE_WITH_ATTACHMENT,
     None),
    (["messages", C], "GET", f"/api/v1/channels/{C}/messages", "limit=50", None, [MESSAGE, MESSAGE], None),
    (["messages", "--limit", "0", "--before", MESSAGE_ID, C], "GET", f"/api/v1/channels/{C}/messages",
     f"limit=0&before={MESSAGE_ID}", None, [], None),
    (["mark-read", C], "POST", f"/api/v1/channels/{C}/read", "", None, None, "read"),
    (["join-voice", C], "POST", f"/api/v1/channels/{C}/voice", "", None, VOICE_SESSION, None),
    (["voice-participants", C], "GET", f"/api/v1/channels/{C}/voice", "", None, [VOICE_PARTICIPANT], None),
    (["leave-voice", C], "DELETE", f"/api/v1/channels/{C}/voice", "", None, None, "left"),
    (["start-screen", C], "POST", f"/api/v1/channels/{C}/screen", "",
     b'{"settings":{"width":1280,"height":720,"fps":30,"bitrate_kbps":2500,"system_audio":false}}',
     SCREEN_SESSION, None),
    (["start-screen", "--width", "640", "--height", "360", "--fps", "5", "--bitrate-kbps", "300",
      "--system-audio", C], "POST", f"/api/v1/channels/{C}/screen", "",
     b'{"settings":{"width":640,"height":360,"fps":5,"bitrate_kbps":300,"system_audio":true}}',
     SCREEN_SESSION, None),
    (["screen", C], "GET", f"/api/v1/channels/{C}/screen", "", None, SCREEN_SESSION, None),
    (["stop-screen", C], "DELETE", f"/api/v1/channels/{C}/screen", "", None, None, "stopped"),
    (["request-control", "--keyboard", "--gamepad", S, K], "POST", f"/api/v1/servers/{S}/remote-access", "",
     b'{"recipient_key":"' + K.encode() + b'","permissions":{"keyboard":true,"mouse":false,"gamepad":true}}',
     REMOTE_REQUEST, None),
    (["control-requests", S], "GET", f"/api/v1/servers/{S}/remote-access", "", None, [REMOTE_REQUEST], None),
    (["respond-control", "--accept", "--mouse", R], "PATCH", f"/api/v1/remote-access/{R}", "",
     b'{"accepted":true,"permissions":{"keyboard":false,"mouse":true,"gamepad":false}}', REMOTE_REQUEST, None),
    (["respond-control", "--reject", R], "PATCH", f"/api/v1/remote-access/{R}", "",
     b'{"accepted":false,"permissions":' + NO_PERMISSIONS + b'}', REMOTE_REQUEST, None),
    (["end-control", R], "DELETE", f"/api/v1/remote-access/{R}", "", None, None, "ended"),
    (["update-control", "--keyboard", "--mouse", "--gamepad", R], "PATCH",
     f"/api/v1/remote-access/{R}/permissions", "",
     b'{"permissions":{"keyboard":true,"mouse":true,"gamepad":true}}', REMOTE_REQUEST, None),
    (["stop-all-control", S], "DELETE", f"/api/v1/servers/{S}/remote-access", "", None, None, "ended_all"),
    (["dms"], "GET", "/api/v1/dms", "", None, [DM_CONVERSATION], None),
    (["start-dm", K], "POST", "/api/v1/dms", "", b'{"recipient_key":"' + K.encode() + b'"}', DM_CONVERSATION,
     None),
    (["send-dm", D, "hello"], "POST", f"/api/v1/dms/{D}/messages", "",
     b'{"content":"hello","attachment_id":null}', DM_MESSAGE, None),
    (["dm-messages", "--limit", "7", D], "GET", f"/api/v1/dms/{D}/messages", "limit=7", None, [DM_MESSAGE], None),
    (["mark-dm-read", D], "POST", f"/api/v1/dms/{D}/read", "", None, None, "read"),
    (["ack-signal", SIGNAL_ID], "DELETE", f"/api/v1/signals/{SIGNAL_ID}", "", None, None, "acknowledged"),
]

UPLOADS = [
    (["upload-media", C], f"/api/v1/channels/{C}/media"),
    (["upload-dm-media", D], f"/api/v1/dms/{D}/media"),
]


class PlainCommands(CommandTestCase):
    def check_one_request(self, argv, method, path, query, body):
        requests = self.new_requests()
        self.assertEqual(len(requests), 1, requests)
        sent = requests[0]
        self.assertEqual((sent["method"], sent["path"], sent["query"]), (method, path, query))
        self.assertEqual(sent["signature"], "ok")
        return sent

    def test_each_command_sends_one_signed_request_and_prints_the_reply(self):
        for argv, method, path, query, body, reply, word in TABLE:
            with self.subTest(argv=argv):
                status = 204 if reply is None else 200
                self.server.set_faults([fault(method, path, reply, status=status)])
                run = self.kestrion(*argv)
                self.assertEqual((run.returncode, run.stderr), (0, ""), run)
                expected = confirmation(word) if word else pretty(reply)
                self.assertEqual(run.stdout, expected)
                sent = self.check_one_request(argv, method, path, query, body)
                if body is None:
                    self.assertEqual(body_of(sent), b"")
                    self.assertIsNone(header(sent, "content-type"))
                else:
                    self.assertEqual(body_of(sent), body)
                    self.assertEqual(header(sent, "content-type"), "application/json")

    def test_uploads_send_the_file_bytes(self):
        folder = tempfile.mkdtemp(dir=self.home.path)
        file_path = os.path.join(folder, "notes.txt")
        with open(file_path, "wb") as file:
            file.write(b"hello\n")
        for argv, path in UPLOADS:
            with self.subTest(argv=argv):
                self.server.set_faults([fault("POST", path, MEDIA_UPLOADED)])
                run = self.kestrion(*argv, file_path)
                self.assertEqual((run.returncode, run.stderr, run.stdout), (0, "", pretty(MEDIA_UPLOADED)))
                sent = self.check_one_request(argv, "POST", path, "", None)
                self.assertEqual(body_of(sent), b"hello\n")
                self.assertEqual(header(sent, "content-type"), "text/plain")
                self.assertEqual(header(sent, "x-kestrion-filename"), "notes.txt")

    def test_empty_replies_are_confirmed_on_any_success_status_whatever_the_body(self):
        path = f"/api/v1/servers/{S}"
        for status, body in ((200, "not json at all"), (202, "{}"), (299, "")):
            with self.subTest(status=status):
                self.server.set_faults([fault("DELETE", path, status=status, body=body)])
                run = self.kestrion("remove-server", S)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, confirmation("removed"), ""))

    def test_replies_are_printed_with_sorted_keys_and_normalised_identifiers(self):
        # Keys the record does not know are dropped, identifiers come back in lower-case hyphenated form.
        reply = [dict(SERVER_SUMMARY, id=SERVER_ID.upper().replace("-", ""), extra={"nested": [1, 2]})]
        self.server.set_faults([fault("GET", "/api/v1/servers", reply)])
        run = self.kestrion("servers")
        self.assertEqual(run.stdout, "[\n  {\n    \"display_name\": \"Owner\",\n    \"id\": \"" + SERVER_ID
                         + "\",\n    \"name\": \"Guild\",\n    \"role\": \"owner\"\n  }\n]\n")

    def test_empty_lists_print_brackets(self):
        self.server.set_faults([fault("GET", "/api/v1/servers", [])])
        self.assertEqual(self.kestrion("servers").stdout, "[]\n")


class Failures(CommandTestCase):
    def test_a_refused_request_reports_the_status_and_body(self):
        path = f"/api/v1/servers/{S}/channels"
        self.server.set_faults([fault("GET", path, status=404, body="server not found")])
        self.assert_failed(self.kestrion("channels", S), "Error: server returned 404 Not Found: server not found\n")

    def test_the_real_server_refusal_comes_back_whole(self):
        run = self.kestrion("kick", S, K)
        self.assert_failed(run, "Error: server returned 404 Not Found: server not found\n")

    def test_a_reply_that_does_not_decode_shows_its_cause(self):
        cases = [
            ("GET", "/api/v1/servers", ["servers"], '{"id":1}',
             "invalid type: map, expected a sequence"),
            ("POST", f"/api/v1/servers/{S}/presence", ["heartbeat", S], '{"server_id":"' + S + '"}',
             "missing field `last_seen_at`"),
        ]
        for method, path, argv, body, cause in cases:
            with self.subTest(argv=argv):
                self.server.set_faults([fault(method, path, body=body)])
                run = self.kestrion(*argv)
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                # One line: which request, and why its reply did not read.
                self.assertTrue(run.stderr.startswith(
                    f"Error: invalid server response to {method} {path}: {cause} at line "), run.stderr)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)

    def test_own_checks_fail_before_anything_is_sent(self):
        cases = [
            (["create-channel", "--kind", "Voice", S, "x"], "Error: kind must be text or voice\n"),
            (["create-channel", "--kind", "voice ", S, "x"], "Error: kind must be text or voice\n"),
            (["create-channel", "--kind", "", S, "x"], "Error: kind must be text or voice\n"),
            (["respond-control", "--keyboard", R], "Error: choose exactly one of --accept or --reject\n"),
        ]
        for argv, report in cases:
            with self.subTest(argv=argv):
                self.assert_failed(self.kestrion(*argv), report)
                self.assertEqual(self.new_requests(), [])

    def test_an_invite_that_is_no_code_is_refused_before_sending(self):
        # The last: a code's shape with a "-" in front, whose last character carries bits a code has not.
        for invite in ("not an invite", "kestrion://join/" + INVITE_CODE[:-2], HYPHEN_INVITE[:-1] + "9"):
            with self.subTest(invite=invite):
                run = self.kestrion("join", "--display-name", "Ann", invite)
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertTrue(run.stderr.startswith("Error: invite "), run.stderr)
                self.assertEqual(self.new_requests(), [])

    def test_an_upload_of_an_empty_file_sends_nothing(self):
        empty = os.path.join(self.home.path, "empty.bin")
        open(empty, "wb").close()
        self.assert_failed(self.kestrion("upload-media", C, empty),
                           "Error: attachment must be between 1 byte and 32 MiB\n")
        self.assertEqual(self.new_requests(), [])

    def test_a_dropped_connection_is_an_error(self):
        self.server.set_faults([{"method": "GET", "path": "/api/v1/dms", "drop": True}])
        run = self.kestrion("dms")
        self.assertEqual((run.returncode, run.stdout), (1, ""))
        self.assertTrue(run.stderr.startswith("Error: "), run.stderr)


if __name__ == "__main__":
    unittest.main()
