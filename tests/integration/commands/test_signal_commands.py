#!/usr/bin/python3
"""The signal mailbox commands between two installations, with sealing checked both ways against the
independent Python implementation in tests/peers/signal_peer.py."""

import os
import sys
import time
import unittest
import uuid

from commands_fixture import (
    MEMBER_KEY, SIGNAL_ID, CommandTestCase, Subprocess, TempHome, body_of, compact, fault, pretty, run_kestrion)

sys.path.insert(0, os.path.join(os.environ.get("KESTRION_SOURCE_DIR", os.getcwd()), "tests", "peers"))
import signal_peer  # noqa: E402

KINDS = ["offer", "answer", "ice_candidate", "voice_key_request", "voice_key_envelope", "remote_access_request",
         "remote_access_response", "session_ended"]
SIGNAL_KEYS = ["id", "server_id", "sender_key", "kind", "payload", "created_at", "expires_at"]


class Mailbox(CommandTestCase):
    """A sends, B receives; both are members of one server on the test server."""

    def setUp(self):
        super().setUp()
        self.sender_identity = self.home.write_identity()
        self.receiver_home = TempHome()
        self.addCleanup(self.receiver_home.remove)
        self.receiver_identity = self.receiver_home.write_identity()
        self.sender = self.server.client(self.sender_identity)
        self.receiver = self.server.client(self.receiver_identity)
        created = self.sender.create_server()
        self.server_id = created["id"]
        self.receiver.join(created["invite"])
        self.new_requests()

    def as_receiver(self, *args):
        return run_kestrion(list(args), self.receiver_home, self.server.base_url)

    def send(self, kind, text):
        # A random key (and a payload) may begin with "-": after "--" neither reads as an option.
        run = self.kestrion("send-signal", "--", self.server_id, self.receiver.key_text, kind, text)
        self.assertEqual((run.returncode, run.stderr), (0, ""), run)
        return run.json()

    def open_with_peer(self, signal):
        return signal_peer.open_sealed(self.receiver_identity.seed, uuid.UUID(signal["server_id"]), signal["kind"],
                                       signal["payload"])

    def opened(self, signal, text):
        return {key: (text if key == "payload" else signal[key]) for key in SIGNAL_KEYS}

    def test_a_sealed_signal_travels_and_is_opened_by_the_recipient(self):
        text = "hello \u00e9 \"quoted\""
        sent = self.send("offer", text)
        self.assertTrue(sent["payload"].startswith("enc-v1:"))
        self.assertEqual((sent["kind"], sent["sender_key"]), ("offer", self.sender.key_text))
        self.assertEqual(self.open_with_peer(sent), text.encode())
        post = self.new_requests()[-1]
        self.assertEqual(body_of(post), compact({"recipient_key": self.receiver.key_text, "kind": "offer",
                                                 "payload": sent["payload"]}).encode())

        for _ in range(2):  # listing acknowledges nothing
            run = self.as_receiver("signals", self.server_id)
            self.assertEqual((run.returncode, run.stderr), (0, ""), run)
            self.assertEqual(run.stdout, pretty([self.opened(sent, text)]))
        self.assertFalse(any(entry["method"] == "DELETE" for entry in self.new_requests()))

    def test_the_recipient_opens_what_an_independent_sealer_made(self):
        text = "from the peer"
        sealed = signal_peer.seal(self.receiver.key_text, uuid.UUID(self.server_id), "answer", text.encode())
        posted = self.sender.call("POST", f"/api/v1/servers/{self.server_id}/signals",
                                  {"recipient_key": self.receiver.key_text, "kind": "answer", "payload": sealed})
        run = self.as_receiver("signals", self.server_id)
        self.assertEqual(run.stdout, pretty([self.opened(posted, text)]), run)

    def test_every_kind_word_is_sent_as_itself(self):
        for kind in KINDS:
            with self.subTest(kind=kind):
                sent = self.send(kind, kind)
                self.assertEqual(self.open_with_peer(sent), kind.encode())
                self.assertIn(b'"kind":"' + kind.encode() + b'"', body_of(self.new_requests()[-1]))

    def test_watch_signals_prints_then_acknowledges(self):
        sent = [self.send("offer", "first"), self.send("answer", "second")]
        self.new_requests()
        with Subprocess.kestrion(["watch-signals", self.server_id], self.receiver_home,
                                 self.server.base_url) as watch:
            lines = [watch.read_line(timeout=15) for _ in sent]
            self.assertEqual(lines, [compact(self.opened(s, t)) for s, t in zip(sent, ("first", "second"))])
            deadline = time.monotonic() + 15
            deletes = []
            while len(deletes) < 2 and time.monotonic() < deadline:
                deletes += [e["path"] for e in self.new_requests() if e["method"] == "DELETE"]
                time.sleep(0.05)
            self.assertEqual(deletes, [f"/api/v1/signals/{s['id']}" for s in sent])
        self.assertEqual(self.receiver.call("GET", f"/api/v1/servers/{self.server_id}/signals"), [])

    def tampered(self, **changes):
        """A signal that really was sealed for the receiver, delivered with some fields changed."""
        sent = self.send("offer", "secret")
        self.new_requests()
        return sent, dict(sent, **changes)

    def test_signals_refuses_the_whole_list_when_one_cannot_be_opened(self):
        other_server = str(uuid.uuid4())
        cases = [
            ("kind", {"kind": "answer"}, "cannot decrypt signal {}: AuthenticationFailed"),
            ("server", {"server_id": other_server}, "cannot decrypt signal {}: AuthenticationFailed"),
            ("unsealed", {"payload": "plain text"}, "refusing unencrypted signalling payload"),
        ]
        path = f"/api/v1/servers/{self.server_id}/signals"
        for name, changes, message in cases:
            with self.subTest(name):
                good, bad = self.tampered(**changes)
                bad["id"] = str(uuid.uuid4())
                self.server.set_faults([fault("GET", path, [good, bad, good])])
                run = self.as_receiver("signals", self.server_id)
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertEqual(run.stderr, "Error: " + message.format(bad["id"]) + "\n")

    def test_empty_mailbox_prints_brackets(self):
        run = self.as_receiver("signals", self.server_id)
        self.assertEqual((run.returncode, run.stdout), (0, "[]\n"))

    def test_watch_signals_leaves_what_it_could_not_open_or_acknowledge(self):
        poll = f"/api/v1/servers/{self.server_id}/signals"
        good, bad = self.tampered(kind="session_ended")
        bad["id"] = SIGNAL_ID
        cases = [
            ("open fails", [good, bad, good], 204, f"Error: cannot decrypt signal {SIGNAL_ID}: AuthenticationFailed\n",
             [good["id"]]),
            ("ack fails", [good, good], 500, "Error: server returned 500 Internal Server Error: ack refused\n",
             [good["id"]]),
        ]
        for name, reply, ack_status, report, acked in cases:
            with self.subTest(name):
                self.server.set_faults([
                    fault("GET", poll, reply, times=1),
                    fault("DELETE", f"/api/v1/signals/{good['id']}", status=ack_status,
                          body="ack refused" if ack_status == 500 else ""),
                ])
                run = self.as_receiver("watch-signals", self.server_id)
                self.assertEqual((run.returncode, run.stderr), (1, report))
                self.assertEqual(run.stdout, compact(self.opened(good, "secret")) + "\n")
                requests = self.new_requests()
                self.assertEqual([(e["method"], e["path"]) for e in requests],
                                 [("GET", poll)] + [("DELETE", f"/api/v1/signals/{i}") for i in acked])


class SendChecks(CommandTestCase):
    """send-signal settles its kind, then its key, before anything is sealed or sent."""

    def test_refusals_send_nothing(self):
        server_id = str(uuid.uuid4())
        cases = [
            ("Offer", "not a key", "Error: unsupported signal kind\n"),
            ("offer ", MEMBER_KEY, "Error: unsupported signal kind\n"),
            ("", MEMBER_KEY, "Error: unsupported signal kind\n"),
            ("offer", MEMBER_KEY[:-1], "Error: public key is not valid base64url\n\nCaused by:\n    "),
            ("offer", MEMBER_KEY + "=", "Error: public key is not valid base64url\n\nCaused by:\n    "),
        ]
        for kind, key, report in cases:
            with self.subTest(kind=kind, key=key):
                run = self.kestrion("send-signal", "--", server_id, key, kind, "payload")
                self.assertEqual((run.returncode, run.stdout), (1, ""))
                self.assertTrue(run.stderr.startswith(report), run.stderr)
                if report.endswith("\n"):
                    self.assertEqual(run.stderr, report)
                self.assertEqual(self.new_requests(), [])


if __name__ == "__main__":
    unittest.main()
