#!/usr/bin/python3
"""The watch loops: their probe and cursor, their lines, and how they end.

Scripted replies are used once each, in order; the last one refuses the poll, which is the only way a
watch loop ends. The lines printed before that must all be there."""

import re
import time
import unittest
import uuid

from commands_fixture import (
    CHANNEL_ID, CONVERSATION_ID, DM_MESSAGE, MESSAGE, REMOTE_REQUEST, SERVER_ID, CommandTestCase, Subprocess,
    compact, fault)

REFUSAL = "Error: server returned 500 Internal Server Error: poll refused\n"


def ids(count):
    return [str(uuid.UUID(int=0x1000 + n)) for n in range(count)]


def reversed_keys(record):
    """The same record with its keys in the opposite order: the printed line must not follow the reply."""
    return dict(reversed(list(record.items())))


# command, conversation id, list path, sample record (in declaration order)
MESSAGE_WATCHES = [
    ("watch", CHANNEL_ID, f"/api/v1/channels/{CHANNEL_ID}/messages", MESSAGE),
    ("watch-dm", CONVERSATION_ID, f"/api/v1/dms/{CONVERSATION_ID}/messages", DM_MESSAGE),
]


class MessageWatches(CommandTestCase):
    def script(self, path, *replies):
        """One scripted reply per poll, then the refusal."""
        faults = [fault("GET", path, reply, times=1) for reply in replies]
        self.server.set_faults(faults + [fault("GET", path, status=500, body="poll refused")])

    def queries(self):
        return [entry["query"] for entry in self.new_requests()]

    def test_the_probe_sets_the_cursor_and_history_is_not_printed(self):
        for command, target, path, sample in MESSAGE_WATCHES:
            with self.subTest(command=command):
                first, a, b, c = ids(4)
                batch = [dict(sample, id=n) for n in (a, b, c)]
                self.script(path, [dict(sample, id=first)], [reversed_keys(m) for m in batch])
                run = self.kestrion(command, target)
                self.assertEqual((run.returncode, run.stderr), (1, REFUSAL))
                self.assertEqual(run.stdout, "".join(compact(m) + "\n" for m in batch))
                self.assertEqual(self.queries(), [
                    "limit=1", f"limit=100&after={first}&wait=25", f"limit=100&after={c}&wait=25"])

    def test_without_history_the_polls_carry_no_cursor_until_a_message_arrives(self):
        for command, target, path, sample in MESSAGE_WATCHES:
            with self.subTest(command=command):
                (a,) = ids(1)
                self.script(path, [], [], [dict(sample, id=a)], [])
                run = self.kestrion(command, target)
                self.assertEqual((run.returncode, run.stdout, run.stderr),
                                 (1, compact(dict(sample, id=a)) + "\n", REFUSAL))
                self.assertEqual(self.queries(), [
                    "limit=1", "limit=100&wait=25", "limit=100&wait=25", f"limit=100&after={a}&wait=25",
                    f"limit=100&after={a}&wait=25"])

    def test_after_skips_the_probe_and_an_empty_poll_keeps_the_cursor(self):
        for command, target, path, sample in MESSAGE_WATCHES:
            with self.subTest(command=command):
                start, a = ids(2)
                self.script(path, [], [dict(sample, id=a)])
                run = self.kestrion(command, "--after", start.upper(), target)
                self.assertEqual((run.returncode, run.stdout), (1, compact(dict(sample, id=a)) + "\n"))
                self.assertEqual(self.queries(), [
                    f"limit=100&after={start}&wait=25", f"limit=100&after={start}&wait=25",
                    f"limit=100&after={a}&wait=25"])

    def test_a_failed_probe_ends_the_watch_before_any_line(self):
        for command, target, path, _ in MESSAGE_WATCHES:
            with self.subTest(command=command):
                self.script(path)
                self.assert_failed(self.kestrion(command, target), REFUSAL)
                self.assertEqual(self.queries(), ["limit=1"])

    def test_a_reply_that_does_not_decode_ends_the_watch_with_its_cause(self):
        command, target, path, sample = MESSAGE_WATCHES[0]
        (a,) = ids(1)
        self.server.set_faults([fault("GET", path, [dict(sample, id=a)], times=1),
                                fault("GET", path, body='[{"id":"x"}]')])
        run = self.kestrion(command, "--after", a, target)
        self.assertEqual((run.returncode, run.stdout.count("\n")), (1, 1))
        self.assertRegex(run.stderr, "^Error: invalid server response to GET " + re.escape(path) +
                         r"\?limit=100&after=[-0-9a-f]+&wait=25: UUID parsing[^\n]*\n$")


class ControlWatch(CommandTestCase):
    def test_every_reply_is_printed_whole_as_one_line(self):
        path = f"/api/v1/servers/{SERVER_ID}/remote-access"
        listing = [REMOTE_REQUEST, dict(REMOTE_REQUEST, status="accepted")]
        self.server.set_faults([fault("GET", path, [], times=1), fault("GET", path, listing, times=1),
                                fault("GET", path, listing, times=1),
                                fault("GET", path, status=500, body="poll refused")])
        run = self.kestrion("watch-control", SERVER_ID)
        self.assertEqual((run.returncode, run.stderr), (1, REFUSAL))
        self.assertEqual(run.stdout, "[]\n" + (compact(listing) + "\n") * 2)
        self.assertEqual([entry["query"] for entry in self.new_requests()], ["", "wait=25", "wait=25", "wait=25"])


class LiveWatch(CommandTestCase):
    """Against the server's own state: lines arrive while the watch runs, one per new message."""

    def test_new_messages_reach_the_reader_as_they_arrive(self):
        identity = self.home.write_identity()
        owner = self.server.client(identity)
        server_id = owner.create_server()["id"]
        channel_id = owner.call("POST", f"/api/v1/servers/{server_id}/channels",
                                {"name": "general", "kind": "text"})["id"]
        owner.call("POST", f"/api/v1/channels/{channel_id}/messages", {"content": "history", "attachment_id": None})
        with Subprocess.kestrion(["watch", channel_id], self.home, self.server.base_url) as watch:
            sent = []
            for text in ("one", "two"):
                self.wait_for_poll(channel_id)
                sent.append(owner.call("POST", f"/api/v1/channels/{channel_id}/messages",
                                       {"content": text, "attachment_id": None}))
                line = watch.read_line(timeout=15)
                self.assertEqual(line, compact({key: sent[-1][key] for key in MESSAGE}))

    def wait_for_poll(self, channel_id):
        """Waits until a poll of the watch has come back (a request is logged when it is answered), so
        the probe is over and the message cannot be taken for history."""
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if any("wait=25" in entry["query"] and channel_id in entry["path"] for entry in self.new_requests()):
                return
            time.sleep(0.05)
        self.fail("the watch never polled")


if __name__ == "__main__":
    unittest.main()
