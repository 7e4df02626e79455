"""The desktop when the server-list stream fails, as a user meets it: the upgrade refused (403, 500),
the connection closed right after the upgrade, or the upgrade never answered. The user's servers still
come (asked for by request) and show on the rail, the connection indicator says live updates are
unavailable and why, and once the stream works again it reads Connected."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
from kestrion_desktop import Desktop, Identity, TestServer, Xvfb, new_home_with, temporary_png, wait_until  # noqa: E402

STREAM = "/api/v1/servers/events"
SERVER_LIST = "/api/v1/servers"
CONNECTED = "●  Connected"
UNAVAILABLE = "Live updates unavailable: "
FIRST_SERVER_BUTTON = (38, 62)
RAIL_FILL = (12, 14, 18)
SECONDS = 60   # a loaded machine draws the first frames slowly


def caller_key(request):
    return next((value for name, value in request["headers"] if name.lower() == "x-kestrion-key"), None)


class StreamOutageTest(unittest.TestCase):
    def setUp(self):
        self.display = Xvfb()
        self.server = TestServer()
        self.hold_path = os.path.join(tempfile.mkdtemp(prefix="kestrion-stream-hold-"), "hold")
        self.addCleanup(shutil.rmtree, os.path.dirname(self.hold_path), True)

    def tearDown(self):
        self.server.stop()
        self.display.stop()

    def test_servers_come_and_the_indicator_tells_while_the_stream_fails(self):
        cases = [
            ("refused-403", {"status": 403, "body": "streams are off"},
             "server refused the connection (403 Forbidden)"),
            ("refused-500", {"status": 500, "body": "internal error"},
             "server refused the connection (500 Internal Server Error)"),
            ("closed-at-once", {"after_upgrade": "close"}, "server closed the connection"),
            ("never-answered", {"hold_path": self.hold_path}, "no answer from the server"),
        ]
        for name, fault, reason in cases:
            with self.subTest(name):
                self.run_case(name, fault, UNAVAILABLE + reason)

    def run_case(self, name, fault, shown):
        identity = Identity()
        home = new_home_with(identity)
        self.addCleanup(home.remove)
        self.server.client(identity).create_server(f"Lab {name}", "Ada")
        key = identity.key_text
        if "hold_path" in fault:
            open(self.hold_path, "w", encoding="utf-8").close()
        self.server.set_faults([{"method": "GET", "path": STREAM, "key": key, **fault}])

        def of_this_user(path):
            return [r for r in self.server.requests() if r["path"] == path and caller_key(r) == key]

        with Desktop(self.display, self.server, home=home, identity=identity) as desktop:
            wait_until(lambda: desktop.connection_indicator() == shown, f"the indicator to read {shown!r}", SECONDS)
            wait_until(lambda: any(r["status"] == 200 for r in of_this_user(SERVER_LIST)),
                       "the server list asked for by request", SECONDS)
            wait_until(lambda: desktop.screenshot().pixel(*FIRST_SERVER_BUTTON) != RAIL_FILL,
                       "the server on the rail", SECONDS)
            self.assertEqual(desktop.connection_indicator(), shown)
            desktop.screenshot().save_png(temporary_png(f"kestrion-stream-outage-{name}.png"))

            self.server.set_faults([])
            if os.path.exists(self.hold_path):
                os.remove(self.hold_path)
            wait_until(lambda: desktop.connection_indicator() == CONNECTED, "the indicator back to Connected",
                       SECONDS)
            delivered = [r for r in of_this_user(STREAM) if r["status"] == 101]
            self.assertTrue(delivered, "the stream was never accepted")
            desktop.screenshot().save_png(temporary_png(f"kestrion-stream-outage-{name}-recovered.png"))


if __name__ == "__main__":
    unittest.main()
