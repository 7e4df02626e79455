"""Scripted faults replace replies only when asked for, and the request log records every request."""

import base64
import http.client
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kestrion_testing import TEST_PYTHON, TEST_SERVER, TestServer, raw_request  # noqa: E402

INFO = "/api/v1/info"


class Faults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def tearDown(self):
        self.server.set_faults([])

    def get(self, target=INFO):
        return raw_request(self.server.base_url, "GET", target)

    def test_reply_faults(self):
        raw = bytes([0xFF, 0x00, 0xC3, 0x28])
        cases = [
            ("status and text", {"status": 503, "body": "try later"}, 503, b"try later", {}),
            ("raw bytes", {"status": 200, "body_base64": base64.b64encode(raw).decode()}, 200,
             raw, {}),
            ("unknown status and a header", {"status": 299, "body": "",
                                             "headers": {"X-Test": "yes"}}, 299, b"",
             {"X-Test": "yes"}),
            ("empty success", {"status": 204}, 204, b"", {}),
        ]
        for name, fault, status, body, headers in cases:
            with self.subTest(name):
                self.server.set_faults([{"method": "GET", "path": INFO, **fault}])
                reply = self.get()
                self.assertEqual((reply.status, reply.body), (status, body))
                for header, value in headers.items():
                    self.assertEqual(dict(reply.headers).get(header), value)
                self.assertEqual(self.server.requests()[-1]["status"], status)

    def test_fault_matches_method_and_exact_path_without_query(self):
        cases = [
            ("query does not matter", {"method": "GET", "path": INFO}, INFO + "?x=1", 500),
            ("other method", {"method": "POST", "path": INFO}, INFO, 200),
            ("other path", {"method": "GET", "path": INFO + "/"}, INFO, 200),
            ("prefix is not a match", {"method": "GET", "path": "/api/v1"}, INFO, 200),
        ]
        for name, fault, target, status in cases:
            with self.subTest(name):
                self.server.set_faults([{**fault, "status": 500}])
                self.assertEqual(self.get(target).status, status)

    def test_page_requests_match_every_message_page_but_no_long_poll(self):
        some = "0f0f0f0f-0000-4000-8000-000000000001"
        cases = [
            ("a channel's page", "GET", f"/api/v1/channels/{some}/messages?limit=20", True),
            ("an older page", "GET", f"/api/v1/channels/{some}/messages?limit=20&before={some}", True),
            ("a conversation's page", "GET", f"/api/v1/dms/{some}/messages?limit=20", True),
            ("a long poll", "GET", f"/api/v1/channels/{some}/messages?limit=100&wait=25", False),
            ("a send", "POST", f"/api/v1/channels/{some}/messages", False),
            ("the channel list", "GET", f"/api/v1/servers/{some}/channels", False),
        ]
        caller = self.server.client()
        for name, method, target, matched in cases:
            with self.subTest(name):
                self.server.set_faults([{"method": method, "page_requests": True, "status": 599}])
                self.assertEqual(caller.request(method, target).status == 599, matched)

    def test_a_fault_with_a_key_applies_to_that_callers_requests_only(self):
        chosen, other = self.server.client(), self.server.client()
        self.server.set_faults([{"method": "GET", "path": "/api/v1/servers", "key": chosen.key_text, "status": 500}])
        self.assertEqual(chosen.request("GET", "/api/v1/servers").status, 500)
        self.assertEqual(other.request("GET", "/api/v1/servers").status, 200)
        self.assertEqual(self.get("/api/v1/servers").status, 401)  # unsigned: no caller, no match

    def test_times_limits_a_fault_and_the_next_entry_takes_over(self):
        self.server.set_faults([
            {"method": "GET", "path": INFO, "status": 502, "times": 2},
            {"method": "GET", "path": INFO, "status": 503, "times": 1},
        ])
        self.assertEqual([self.get().status for _ in range(4)], [502, 502, 503, 200])

    def test_delay_alone_delays_the_real_reply(self):
        self.server.set_faults([{"method": "GET", "path": INFO, "delay_ms": 400}])
        started = time.monotonic()
        reply = self.get()
        self.assertGreaterEqual(time.monotonic() - started, 0.4)
        self.assertEqual(reply.status, 200)
        self.assertIn("protocol_version", reply.json())

    def test_hold_keeps_the_request_waiting_until_its_file_goes(self):
        hold = tempfile.NamedTemporaryFile(prefix="kestrion-hold-", delete=False)
        hold.close()
        self.addCleanup(lambda: os.path.exists(hold.name) and os.remove(hold.name))
        self.server.set_faults([{"method": "GET", "path": INFO, "hold_path": hold.name}])
        replies = []
        waiting = threading.Thread(target=lambda: replies.append(self.get()))
        waiting.start()
        waiting.join(0.5)
        self.assertEqual(replies, [], "answered while held")
        os.remove(hold.name)
        waiting.join(10)
        self.assertEqual([reply.status for reply in replies], [200])

    def test_a_logged_hold_shows_in_the_log_while_it_waits(self):
        hold = tempfile.NamedTemporaryFile(prefix="kestrion-hold-", delete=False)
        hold.close()
        self.addCleanup(lambda: os.path.exists(hold.name) and os.remove(hold.name))
        self.server.set_faults([{"method": "GET", "path": INFO, "hold_path": hold.name, "log_hold": True}])
        before = len(self.server.requests())
        replies = []
        waiting = threading.Thread(target=lambda: replies.append(self.get()))
        waiting.start()
        deadline = time.monotonic() + 10
        while len(self.server.requests()) == before and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual([entry["status"] for entry in self.server.requests()[before:]], ["held"])
        self.assertEqual(replies, [], "answered while held")
        os.remove(hold.name)
        waiting.join(10)
        self.assertEqual([reply.status for reply in replies], [200])
        self.assertEqual([entry["status"] for entry in self.server.requests()[before:]], ["held", 200])

    def test_a_held_reply_comes_after_the_request_was_handled_and_logged(self):
        hold = tempfile.NamedTemporaryFile(prefix="kestrion-hold-", delete=False)
        hold.close()
        self.addCleanup(lambda: os.path.exists(hold.name) and os.remove(hold.name))
        owner = self.server.client()
        self.server.set_faults([{"method": "POST", "path": "/api/v1/servers", "hold_reply_path": hold.name}])
        replies = []
        waiting = threading.Thread(target=lambda: replies.append(owner.request(
            "POST", "/api/v1/servers", {"name": "Held", "display_name": "Ada"})))
        before = len(self.server.requests())
        waiting.start()
        deadline = time.monotonic() + 10
        while len(self.server.requests()) == before and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual([entry["status"] for entry in self.server.requests()[before:]], [200])
        self.server.set_faults([])
        self.assertIn("Held", [server["name"] for server in owner.call("GET", "/api/v1/servers")],
                      "the server was created before the reply")
        self.assertEqual(replies, [], "answered while held")
        os.remove(hold.name)
        waiting.join(10)
        self.assertEqual([reply.status for reply in replies], [200])

    def test_after_handling_the_request_is_acted_on_before_the_fault_answers(self):
        owner = self.server.client()
        cases = [("refused once stored", {"status": 500, "body": "lost it"}, 500),
                 ("dropped once stored", {"drop": True}, None)]
        for name, fault, status in cases:
            with self.subTest(name):
                self.server.set_faults([{"method": "POST", "path": "/api/v1/servers", "after_handling": True,
                                         **fault}])
                try:
                    answered = owner.request("POST", "/api/v1/servers", {"name": name, "display_name": "Ada"}).status
                except (http.client.HTTPException, OSError):
                    answered = None
                self.assertEqual(answered, status)
                self.assertEqual(self.server.requests()[-1]["status"], status)
                self.server.set_faults([])
                self.assertIn(name, [server["name"] for server in owner.call("GET", "/api/v1/servers")])

    def test_drop_closes_the_connection_without_an_answer(self):
        self.server.set_faults([{"method": "GET", "path": INFO, "drop": True}])
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as sock:
            sock.sendall(b"GET /api/v1/info HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual(sock.recv(1024), b"")
        self.assertIsNone(self.server.requests()[-1]["status"])

    def test_faults_file_is_read_again_for_every_request(self):
        self.server.set_faults([{"method": "GET", "path": INFO, "status": 500}])
        self.assertEqual(self.get().status, 500)
        self.server.set_faults([])
        self.assertEqual(self.get().status, 200)

    def test_unreadable_faults_file_means_no_faults(self):
        with open(self.server.faults_path, "w", encoding="utf-8") as file:
            file.write('[{"method": "GET", ')
        self.assertEqual(self.get().status, 200)


class NoFaultsWithoutTheOption(unittest.TestCase):
    def test_server_without_faults_option_never_fakes(self):
        # Started by hand without --faults: a faults file beside it is never looked at.
        process = subprocess.Popen([TEST_PYTHON, TEST_SERVER], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            port = int(process.stdout.readline().split()[1])
            self.assertEqual(raw_request(f"http://127.0.0.1:{port}", "GET", INFO).status, 200)
        finally:
            process.terminate()
            process.wait(5)
            process.stdout.close()
            process.stderr.close()


class Lifetime(unittest.TestCase):
    def test_server_stops_when_the_test_that_started_it_is_killed(self):
        support = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
        script = ("import os, signal, sys\n"
                  f"sys.path.insert(0, {support!r})\n"
                  "from kestrion_testing import TestServer\n"
                  "server = TestServer()\n"
                  "print(server.port, flush=True)\n"
                  "os.kill(os.getpid(), signal.SIGKILL)\n")
        child = subprocess.run([TEST_PYTHON, "-c", script], capture_output=True, text=True,
                               timeout=30)
        port = int(child.stdout.split()[0])
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
            except OSError:
                return
            time.sleep(0.05)
        self.fail("the orphaned test server still accepts connections")


class RequestLog(unittest.TestCase):
    def test_entry_fields(self):
        with TestServer() as server:
            body = b'{"name":"x"}'
            raw_request(server.base_url, "POST", "/api/v1/servers?a=1&b=%20",
                        [("X-First", "1"), ("content-type", "application/json"),
                         ("X-Last", "2")], body)
            entry = server.requests()[-1]
            self.assertEqual(entry["method"], "POST")
            self.assertEqual(entry["target"], "/api/v1/servers?a=1&b=%20")
            self.assertEqual(entry["path"], "/api/v1/servers")
            self.assertEqual(entry["query"], "a=1&b=%20")
            names = [name.lower() for name, _ in entry["headers"]]
            self.assertLess(names.index("x-first"), names.index("content-type"))
            self.assertLess(names.index("content-type"), names.index("x-last"))
            self.assertEqual(base64.b64decode(entry["body_base64"]), body)
            self.assertEqual(entry["signature"], "unsigned")
            self.assertEqual(entry["status"], 401)

    def test_a_message_list_logs_the_ids_it_carried(self):
        with TestServer() as server:
            client = server.client()
            created = client.create_server("Lab")
            channel = client.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
            path = f"/api/v1/channels/{channel}/messages"
            posted = [client.call("POST", path, {"content": f"m{n}", "attachment_id": None})["id"]
                      for n in range(3)]
            cases = [
                ("the newest page", f"?limit=2", posted[1:]),
                ("the page before a message", f"?limit=20&before={posted[2]}", posted[:2]),
                ("a long poll after a message", f"?limit=100&after={posted[0]}&wait=1", posted[1:]),
                ("an empty page", "?limit=0", []),
            ]
            for name, query, ids in cases:
                with self.subTest(name):
                    client.call("GET", path + query)
                    self.assertEqual(server.requests()[-1]["message_ids"], ids)
            client.call("GET", f"/api/v1/servers/{created['id']}/channels")
            self.assertNotIn("message_ids", server.requests()[-1], "only message lists carry them")
            client.request("GET", f"/api/v1/channels/{posted[0]}/messages")
            self.assertNotIn("message_ids", server.requests()[-1], "nor a refusal")

    def test_every_request_is_logged_before_its_reply(self):
        with TestServer() as server:
            for index in range(5):
                raw_request(server.base_url, "GET", f"{INFO}?n={index}")
                # The reply has arrived, so its line must already be there.
                self.assertEqual(server.requests()[-1]["query"], f"n={index}")


if __name__ == "__main__":
    unittest.main()
