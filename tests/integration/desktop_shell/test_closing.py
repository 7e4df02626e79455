"""Closing the window (no tray on this session), as a user meets it: with only reads on their way (a page
the server holds) the window goes at once and the application ends; with a message on its way the
window stays, says that it is sending it, and closes once the shutdown bound has passed, and at the next
start the message is back in its channel, where "Send again" sends it, once; SIGTERM closes it the same
way. The time from the close request to the window's going is printed (the second it is held to is a
figure to read, not a test)."""

import base64
import json
import os
import signal
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui_support"))
sys.path.insert(0, os.path.join(HERE, "..", "desktop_views"))
from kestrion_desktop import Desktop, TestServer, Xvfb, temporary_png, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_conversation_views import CENTRAL_LEFT, COMPOSER_Y, wait_for_screen  # noqa: E402
from test_unsent_messages import click_outgoing_button  # noqa: E402

TYPED = "said just before closing"
WAITING = "Sending 1 message before closing…"
RESTORED = "1 unsent message from the last session waits in its conversation"
# The shutdown bound, and room on a loaded machine for what follows it.
CLOSE_SECONDS = 5 + 25


class Closing(unittest.TestCase):
    def setUp(self):
        self.display = Xvfb()
        self.server = TestServer()
        self.home = TempHome()
        self.identity = self.home.write_identity()
        created = self.server.client(self.identity).create_server("Lab", "Ada")
        self.general = self.server.client(self.identity).call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
        self.messages_path = f"/api/v1/channels/{self.general}/messages"
        self.hold = os.path.join(self.home.path, "hold")
        with open(self.hold, "w", encoding="utf-8") as file:
            file.write("held")

    def tearDown(self):
        if os.path.exists(self.hold):
            os.remove(self.hold)
        self.home.remove()
        self.server.stop()
        self.display.stop()

    def logged(self, method, status=None, query=None):
        return [r for r in self.server.requests() if r["method"] == method and r["path"] == self.messages_path
                and (status is None or r["status"] == status) and (query is None or (r["query"] or "") == query)]

    def test_with_only_a_page_on_its_way_the_window_goes_at_once(self):
        self.server.set_faults([{"method": "GET", "page_requests": True, "hold_path": self.hold, "log_hold": True}])
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            wait_until(lambda: self.logged("GET", "held"), "#general's page held")
            asked = time.monotonic()
            desktop.request_close()
            wait_until(lambda: not desktop.visible(), "the window gone")
            gone = time.monotonic()
            self.assertEqual(desktop.wait_exit(), 0, desktop.output())
            print(f"window gone {gone - asked:.2f} s and the application ended {time.monotonic() - asked:.2f} s "
                  f"after the close request, with a page held", file=sys.stderr)

    def test_a_message_on_its_way_is_waited_for_then_kept_for_the_next_start(self):
        self.close_with_a_send_held(lambda desktop: desktop.request_close(), "kestrion-closing-while-sending.png")

    def test_ended_from_outside_it_closes_as_the_window_does(self):
        """SIGTERM, as a logout or a process manager sends it: the same close, the message kept."""
        self.close_with_a_send_held(lambda desktop: desktop.process.send_signal(signal.SIGTERM),
                                    "kestrion-terminated-while-sending.png")

    def close_with_a_send_held(self, close, screenshot):
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            wait_until(lambda: self.logged("GET", 200), "#general's first page")
            self.server.set_faults([{"method": "POST", "path": self.messages_path, "hold_path": self.hold,
                                     "log_hold": True}])
            desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
            desktop.type_text(TYPED)
            desktop.key("Return")
            wait_until(lambda: self.logged("POST", "held"), "the send held by the server")
            asked = time.monotonic()
            close(desktop)
            desktop.wait_for_status(lambda text: text == WAITING, "the window saying what it waits for")
            self.assertTrue(desktop.visible(), "the window stays while it waits")
            desktop.screenshot().save_png(temporary_png(screenshot))
            self.assertEqual(desktop.wait_exit(CLOSE_SECONDS), 0, desktop.output())
            print(f"with a send held the application ended {time.monotonic() - asked:.2f} s after the close "
                  f"request", file=sys.stderr)

        # The held request dies with its connection: nothing of it is stored.
        self.server.set_faults([])
        with Desktop(self.display, self.server, home=self.home, identity=self.identity) as desktop:
            desktop.wait_for_status(lambda text: text == RESTORED, "the unsent message named at the start")
            shot = wait_for_screen(desktop, lambda shot: click_outgoing_button(desktop, shot, 0, click=False),
                                   "the message back in #general")
            shot.save_png(temporary_png("kestrion-unsent-at-the-next-start.png"))
            looked_before = len(self.logged("GET", 200, "limit=100"))
            click_outgoing_button(desktop, shot, 0)
            sent = wait_until(lambda: self.logged("POST", 200), "the message sent again")
            self.assertEqual(json.loads(base64.b64decode(sent[0]["body_base64"]))["content"], TYPED)
            self.assertEqual(len(self.logged("GET", 200, "limit=100")), looked_before + 1,
                             "the newest page was read first: the message might have reached the server")
            stored = self.server.client(self.identity).call("GET", self.messages_path)
            self.assertEqual([message["content"] for message in stored], [TYPED])


if __name__ == "__main__":
    unittest.main()
