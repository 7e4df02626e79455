"""The server's own rules: roles, bans, invites, attachments, paging and the request lifecycles."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kestrion_testing import TestServer  # noqa: E402

ATTACHMENT_LIFETIME_SECONDS = 2
PERMISSIONS = {"keyboard": True, "mouse": True, "gamepad": False}


class Community:
    """A server with an owner, an admin and two members, made through the REST interface."""

    def __init__(self, server):
        self.owner, self.admin, self.member, self.other = (server.client() for _ in range(4))
        created = self.owner.call("POST", "/api/v1/servers", {"name": "Town", "display_name": "Own"})
        self.id = created["id"]
        self.invite = created["invite"]
        for client, name in ((self.admin, "Adm"), (self.member, "Mem"), (self.other, "Oth")):
            client.call("POST", "/api/v1/servers/join", {"invite": self.invite,
                                                         "display_name": name})
        self.owner.call("PATCH", self.member_path(self.admin), {"role": "admin"})
        self.text_channel = self.owner.call("GET", f"/api/v1/servers/{self.id}/channels")[0]["id"]

    def member_path(self, client):
        return f"/api/v1/servers/{self.id}/members/{client.key_text}"

    def ban_path(self, client):
        return f"/api/v1/servers/{self.id}/bans/{client.key_text}"

    def roles(self):
        return {m["public_key"]: m["role"]
                for m in self.owner.call("GET", f"/api/v1/servers/{self.id}/members")}


class ServerRules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(["--attachment-lifetime", str(ATTACHMENT_LIFETIME_SECONDS)])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.town = Community(self.server)

    def status(self, client, method, path, body=None):
        return client.request(method, path, json_body=body).status

    def test_who_may_do_what(self):
        town = self.town
        server_path = f"/api/v1/servers/{town.id}"
        rename = {"name": "Renamed"}
        cases = [
            ("member cannot rename", town.member, "PATCH", server_path, rename, 403),
            ("admin cannot rename", town.admin, "PATCH", server_path, rename, 403),
            ("owner renames", town.owner, "PATCH", server_path, rename, 204),
            ("member cannot create a channel", town.member, "POST", server_path + "/channels",
             {"name": "x", "kind": "text"}, 403),
            ("member cannot list invites", town.member, "GET", server_path + "/invites", None,
             403),
            ("member may create an invite", town.member, "POST", server_path + "/invites",
             {"expires_in_hours": 1}, 200),
            ("member cannot kick", town.member, "DELETE", town.member_path(town.other), None,
             403),
            ("member cannot ban", town.member, "POST", town.ban_path(town.other), None, 403),
            ("admin cannot kick the owner", town.admin, "DELETE", town.member_path(town.owner),
             None, 403),
            ("admin cannot make the owner a member", town.admin, "PATCH",
             town.member_path(town.owner), {"role": "member"}, 403),
            ("nobody is given the owner role", town.owner, "PATCH",
             town.member_path(town.member), {"role": "owner"}, 400),
            ("an unknown role word is refused", town.owner, "PATCH",
             town.member_path(town.member), {"role": "Admin"}, 400),
            ("a key that is no member", town.owner, "DELETE",
             f"/api/v1/servers/{town.id}/members/not-a-key", None, 404),
            ("outsider sees nothing", self.server.client(), "GET", server_path + "/channels",
             None, 403),
            ("unknown server", town.owner, "GET",
             "/api/v1/servers/00000000-0000-0000-0000-000000000000/channels", None, 404),
            ("server id that is no UUID", town.owner, "GET", "/api/v1/servers/abc/channels",
             None, 400),
        ]
        for name, client, method, path, body, status in cases:
            with self.subTest(name):
                self.assertEqual(self.status(client, method, path, body), status)

    def test_admin_manages_members_below_it(self):
        town = self.town
        self.assertEqual(self.status(town.admin, "PATCH", town.member_path(town.member),
                                     {"role": "admin"}), 204)
        self.assertEqual(town.roles()[town.member.key_text], "admin")
        # Now an equal: the admin can no longer act on it.
        self.assertEqual(self.status(town.admin, "DELETE", town.member_path(town.member)), 403)
        self.assertEqual(self.status(town.admin, "DELETE", town.member_path(town.other)), 204)
        self.assertNotIn(town.other.key_text, town.roles())

    def test_banned_key_cannot_rejoin_until_unbanned(self):
        town = self.town
        join = {"invite": town.invite, "display_name": "Back"}
        self.assertEqual(self.status(town.admin, "POST", town.ban_path(town.member)), 204)
        members = town.owner.call("GET", f"/api/v1/servers/{town.id}/members")
        self.assertTrue(next(m for m in members if m["public_key"] == town.member.key_text)
                        ["banned"])
        self.assertEqual(town.member.call("GET", "/api/v1/servers"), [])
        self.assertEqual(self.status(town.member, "POST", "/api/v1/servers/join", join), 403)
        self.assertEqual(self.status(town.member, "GET", f"/api/v1/servers/{town.id}/channels"),
                         403)
        self.assertEqual(self.status(town.admin, "DELETE", town.ban_path(town.member)), 204)
        self.assertEqual(self.status(town.member, "POST", "/api/v1/servers/join", join), 200)

    def test_kicked_member_may_rejoin(self):
        town = self.town
        self.assertEqual(self.status(town.owner, "DELETE", town.member_path(town.member)), 204)
        self.assertEqual(town.member.call("GET", "/api/v1/servers"), [])
        self.assertEqual(self.status(town.member, "POST", "/api/v1/servers/join",
                                     {"invite": town.invite, "display_name": "Again"}), 200)

    def test_members_leave_and_the_owner_deletes(self):
        town = self.town
        path = f"/api/v1/servers/{town.id}"
        self.assertEqual(self.status(town.member, "DELETE", path), 204)
        self.assertEqual(town.member.call("GET", "/api/v1/servers"), [])
        self.assertEqual(len(town.owner.call("GET", "/api/v1/servers")), 1)
        self.assertEqual(self.status(town.owner, "DELETE", path), 204)
        for client in (town.owner, town.admin, town.other):
            self.assertEqual(client.call("GET", "/api/v1/servers"), [])
        self.assertEqual(self.status(town.owner, "GET", path + "/channels"), 404)

    def test_invites_expire_and_can_be_revoked(self):
        town = self.town
        invites = f"/api/v1/servers/{town.id}/invites"
        expired = town.owner.call("POST", invites, {"expires_in_hours": 0})
        kept = town.owner.call("POST", invites, {"expires_in_hours": 1})
        unset = town.owner.call("POST", invites, {"expires_in_hours": None})
        self.assertGreater(unset["invite_expires_at"], kept["invite_expires_at"])
        listed = {i["expires_at"]: i for i in town.owner.call("GET", invites)}
        revoked_id = listed[kept["invite_expires_at"]]["id"]
        self.assertEqual(self.status(town.owner, "DELETE", f"{invites}/{revoked_id}"), 204)
        self.assertTrue(next(i for i in town.owner.call("GET", invites)
                             if i["id"] == revoked_id)["revoked"])
        newcomer = self.server.client()
        cases = [("expired", expired["invite"], 410), ("revoked", kept["invite"], 410),
                 ("unknown", "A" * 43, 404), ("open", unset["invite"], 200)]
        for name, code, status in cases:
            with self.subTest(name):
                self.assertEqual(self.status(newcomer, "POST", "/api/v1/servers/join",
                                             {"invite": code, "display_name": "New"}), status)

    def test_message_pages(self):
        town = self.town
        path = f"/api/v1/channels/{town.text_channel}/messages"
        sent = [town.member.call("POST", path, {"content": str(n), "attachment_id": None})
                for n in range(6)]
        ids = [m["id"] for m in sent]
        cases = [
            ("newest", "?limit=2", ids[4:]),
            ("default page holds all six", "", ids),
            ("limit 0", "?limit=0", []),
            ("before", f"?limit=2&before={ids[3]}", ids[1:3]),
            ("before the first", f"?limit=5&before={ids[0]}", []),
            ("after", f"?limit=3&after={ids[1]}", ids[2:5]),
            ("after the last", f"?limit=3&after={ids[5]}", []),
        ]
        for name, query, expected in cases:
            with self.subTest(name):
                self.assertEqual([m["id"] for m in town.owner.call("GET", path + query)], expected)
        self.assertEqual(self.status(town.owner, "GET", f"{path}?limit=x"), 400)
        self.assertEqual(self.status(
            town.owner, "GET", f"{path}?after=00000000-0000-0000-0000-000000000000"), 404)

    def test_messages_are_checked(self):
        town = self.town
        path = f"/api/v1/channels/{town.text_channel}/messages"
        cases = [
            ("empty", {"content": " ", "attachment_id": None}, 400),
            ("too long", {"content": "x" * 4001, "attachment_id": None}, 400),
            ("content not text", {"content": 5, "attachment_id": None}, 400),
            ("unknown attachment", {"content": "x",
                                    "attachment_id": "00000000-0000-0000-0000-000000000000"}, 400),
            ("duplicate key", None, 400),
        ]
        for name, body, status in cases:
            with self.subTest(name):
                if body is None:
                    reply = town.member.request("POST", path, body=b'{"content":"a","content":"b"}',
                                                content_type="application/json")
                    self.assertEqual(reply.status, status)
                else:
                    self.assertEqual(self.status(town.member, "POST", path, body), status)
        not_json = town.member.request("POST", path, body=b'{"content":"a"}',
                                       content_type="text/plain")
        self.assertEqual(not_json.status, 415)

    def test_unread_counts_follow_read_marks(self):
        town = self.town
        path = f"/api/v1/channels/{town.text_channel}"
        for n in range(3):
            town.member.call("POST", path + "/messages", {"content": str(n), "attachment_id": None})

        def unread(client):
            channels = client.call("GET", f"/api/v1/servers/{town.id}/channels")
            return next(c for c in channels if c["id"] == town.text_channel)["unread_count"]

        self.assertEqual((unread(town.owner), unread(town.member)), (3, 0))
        town.owner.call("POST", path + "/read")
        self.assertEqual(unread(town.owner), 0)

    def test_attachments_are_checked_used_once_and_expire(self):
        town = self.town
        media = f"/api/v1/channels/{town.text_channel}/media"
        uploaded = town.member.request("POST", media, body=b"\x89PNG data",
                                       content_type="image/png",
                                       headers=[("x-kestrion-filename", b"pic.png")])
        self.assertEqual(uploaded.status, 200, uploaded.text)
        attachment = uploaded.json()["attachment"]
        self.assertEqual((attachment["filename"], attachment["content_type"], attachment["size"],
                          attachment["expired"]), ("pic.png", "image/png", 9, False))
        messages = f"/api/v1/channels/{town.text_channel}/messages"
        body = {"content": "", "attachment_id": attachment["id"]}
        self.assertEqual(self.status(town.owner, "POST", messages, body), 400)  # not the uploader
        self.assertEqual(self.status(town.member, "POST", messages, body), 200)
        self.assertEqual(self.status(town.member, "POST", messages, body), 400)  # used already
        fetched = town.other.request("GET", f"/api/v1/media/{attachment['id']}")
        self.assertEqual((fetched.status, fetched.body), (200, b"\x89PNG data"))
        self.assertEqual(self.status(self.server.client(), "GET",
                                     f"/api/v1/media/{attachment['id']}"), 403)
        self.assertEqual(town.member.request("POST", media, body=b"",
                                             content_type="text/plain").status, 400)
        time.sleep(ATTACHMENT_LIFETIME_SECONDS + 0.5)
        self.assertEqual(self.status(town.other, "GET", f"/api/v1/media/{attachment['id']}"), 410)
        listed = town.owner.call("GET", messages + "?limit=1")
        self.assertTrue(listed[0]["attachment"]["expired"])

    def test_direct_messages_need_a_shared_server(self):
        town = self.town
        stranger = self.server.client()
        self.assertEqual(self.status(town.owner, "POST", "/api/v1/dms",
                                     {"recipient_key": stranger.key_text}), 403)
        self.assertEqual(self.status(town.owner, "POST", "/api/v1/dms",
                                     {"recipient_key": town.owner.key_text}), 400)
        self.assertEqual(self.status(town.owner, "POST", "/api/v1/dms",
                                     {"recipient_key": "not-a-key"}), 400)
        first = town.owner.call("POST", "/api/v1/dms", {"recipient_key": town.member.key_text})
        again = town.member.call("POST", "/api/v1/dms", {"recipient_key": town.owner.key_text})
        self.assertEqual(first["id"], again["id"])
        self.assertEqual((first["peer_name"], again["peer_name"]), ("Mem", "Own"))
        self.assertEqual(self.status(stranger, "GET", f"/api/v1/dms/{first['id']}/messages"), 404)

    def test_remote_access_lifecycle(self):
        town = self.town
        requests = f"/api/v1/servers/{town.id}/remote-access"
        created = town.member.call("POST", requests, {"recipient_key": town.owner.key_text,
                                                      "permissions": PERMISSIONS})
        one = f"/api/v1/remote-access/{created['id']}"
        self.assertEqual((created["status"], created["granted"]), ("pending", None))
        self.assertEqual(self.status(town.member, "PATCH", one,
                                     {"accepted": True, "permissions": PERMISSIONS}), 403)
        self.assertEqual(self.status(town.other, "GET", one), 404)
        accepted = town.owner.call("PATCH", one, {"accepted": True, "permissions": {
            "keyboard": True, "mouse": False, "gamepad": True}})
        # Nothing beyond what was asked for is granted.
        self.assertEqual((accepted["status"], accepted["granted"]),
                         ("accepted", {"keyboard": True, "mouse": False, "gamepad": False}))
        self.assertEqual(self.status(town.owner, "PATCH", one,
                                     {"accepted": False, "permissions": PERMISSIONS}), 409)
        updated = town.owner.call("PATCH", one + "/permissions", {"permissions": {
            "keyboard": False, "mouse": False, "gamepad": False}})
        self.assertFalse(any(updated["granted"].values()))
        self.assertEqual(self.status(town.owner, "DELETE", requests), 204)
        self.assertEqual(town.member.call("GET", one)["status"], "ended")
        rejected = town.member.call("POST", requests, {"recipient_key": town.owner.key_text,
                                                       "permissions": PERMISSIONS})
        answer = town.owner.call("PATCH", f"/api/v1/remote-access/{rejected['id']}",
                                 {"accepted": False, "permissions": PERMISSIONS})
        self.assertEqual((answer["status"], answer["granted"]), ("rejected", None))
        self.assertEqual(self.status(town.member, "POST", requests, {
            "recipient_key": town.member.key_text, "permissions": PERMISSIONS}), 400)

    def test_signals_wait_for_their_recipient_until_acknowledged(self):
        town = self.town
        signals = f"/api/v1/servers/{town.id}/signals"
        sent = town.owner.call("POST", signals, {"recipient_key": town.member.key_text,
                                                 "kind": "voice_key_request",
                                                 "payload": "enc-v1:abc"})
        self.assertEqual(sent["sender_key"], town.owner.key_text)
        self.assertEqual(town.member.call("GET", signals), [sent])
        self.assertEqual(town.other.call("GET", signals), [])
        self.assertEqual(self.status(town.other, "DELETE", f"/api/v1/signals/{sent['id']}"), 404)
        self.assertEqual(self.status(town.member, "DELETE", f"/api/v1/signals/{sent['id']}"), 204)
        self.assertEqual(town.member.call("GET", signals), [])
        cases = [("unknown kind", "Offer", town.member.key_text, 400),
                 ("recipient outside the server", "offer", self.server.client().key_text, 404)]
        for name, kind, recipient, status in cases:
            with self.subTest(name):
                self.assertEqual(self.status(town.owner, "POST", signals, {
                    "recipient_key": recipient, "kind": kind, "payload": "enc-v1:x"}), status)

    def test_voice_and_screen_share(self):
        town = self.town
        voice_channel = town.owner.call("POST", f"/api/v1/servers/{town.id}/channels",
                                        {"name": "Talk", "kind": "voice"})["id"]
        voice = f"/api/v1/channels/{voice_channel}/voice"
        screen = f"/api/v1/channels/{voice_channel}/screen"
        settings = {"settings": {"width": 1280, "height": 720, "fps": 30, "bitrate_kbps": 2500,
                                 "system_audio": False}}
        self.assertEqual(self.status(town.member, "POST", screen, settings), 403)  # not in voice
        self.assertEqual(self.status(town.member, "POST",
                                     f"/api/v1/channels/{town.text_channel}/voice"), 400)
        town.member.call("POST", voice)
        town.admin.call("POST", voice)
        started = town.member.call("POST", screen, settings)
        self.assertEqual(started["broadcaster_key"], town.member.key_text)
        self.assertEqual(self.status(town.admin, "POST", screen, settings), 409)
        sharing = {p["public_key"]: p["screen_sharing"] for p in town.owner.call("GET", voice)}
        self.assertEqual(sharing, {town.member.key_text: True, town.admin.key_text: False})
        state = town.admin.call("PATCH", voice, {"muted": True, "deafened": False})
        self.assertEqual(state["channel_id"], voice_channel)
        town.member.call("DELETE", voice)
        self.assertEqual(self.status(town.owner, "GET", screen), 404)
        self.assertEqual([p["public_key"] for p in town.owner.call("GET", voice)],
                         [town.admin.key_text])


if __name__ == "__main__":
    unittest.main()
