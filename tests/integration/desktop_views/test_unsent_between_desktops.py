"""Two desktops of one server in one home, as a user who starts Kestrion twice meets them: what one did
not send is neither erased nor shown by the other, and what a desktop that ended left (killed, or closed)
is kept once, for the next start to take over; each case ends with the server's messages read back and
the files read as the next start finds them. And the window while another process holds the lock of the
last round's shared file: it keeps drawing (its status line changes), its close goes at once, and what
it kept is on disk."""

import fcntl
import json
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import WINDOW_SECONDS, Desktop, TestServer, Xvfb, wait_until  # noqa: E402
from kestrion_testing import TempHome  # noqa: E402
from test_conversation_views import (CENTRAL_LEFT, COMPOSER_Y, SEND_DIMMED_FILL, WINDOW_HEIGHT,  # noqa: E402
                                     WINDOW_WIDTH, wait_for_screen)
from test_unsent_messages import SEND_FROM_CORNER, near  # noqa: E402

HELD, REFUSED_A, REFUSED_B = "A's words the server holds", "A's words the server refused", "B's words refused"
NOT_SENT = "Message not sent: "
SEND_BUTTON = (WINDOW_WIDTH - SEND_FROM_CORNER[0], WINDOW_HEIGHT - SEND_FROM_CORNER[1])


def kept_texts(config):
    """Every text kept in the files of unsent messages, sorted, as the next start finds them: the files of
    each desktop in unsent/ and the last round's shared file."""
    paths = [os.path.join(config, "unsent-messages.json")]
    folder = os.path.join(config, "unsent")
    if os.path.isdir(folder) and not os.path.islink(folder):
        paths += [os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".json")]
    texts = []
    for path in paths:
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, encoding="utf-8") as file:
                texts += [record["text"] for record in json.load(file)]
    return sorted(texts)


class TwoDesktopsOfOneServer(unittest.TestCase):
    """Two displays, the test server with one server "Lab", and a home both desktops share; no tests."""

    def setUp(self):
        self.displays = [Xvfb(), Xvfb()]
        self.server = TestServer()
        self.home = TempHome()
        self.identity = self.home.write_identity()
        owner = self.server.client(self.identity)
        created = owner.create_server("Lab", "Ada")
        self.general = owner.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
        self.path = f"/api/v1/channels/{self.general}/messages"
        self.hold = os.path.join(self.home.path, "hold")
        with open(self.hold, "w", encoding="utf-8") as file:
            file.write("held")
        self.config = os.path.join(self.home.path, ".config", "Kestrion", "Kestrion", "config")
        self.desktops = []
        self.refusals = 0

    def tearDown(self):
        for desktop in self.desktops:
            desktop.stop()
        if os.path.exists(self.hold):
            os.remove(self.hold)
        self.home.remove()
        self.server.stop()
        for display in self.displays:
            display.stop()

    def pages(self):
        return [r for r in self.server.requests() if r["method"] == "GET" and r["path"] == self.path]

    def start(self, display=0, kind=Desktop, **options):
        """A desktop (of the class `kind`, given `options`) on its own display, once it has #general's first
        page."""
        before = len(self.pages())
        desktop = kind(self.displays[display], self.server, home=self.home, identity=self.identity, **options)
        self.desktops.append(desktop)
        # A start on a loaded machine: its first page gets the window's bound.
        wait_until(lambda: len(self.pages()) > before, "#general's first page", WINDOW_SECONDS)
        wait_for_screen(desktop, lambda shot: near(shot.pixel(*SEND_BUTTON), SEND_DIMMED_FILL), "the composer drawn",
                        WINDOW_SECONDS)
        return desktop

    def posts(self):
        return [r for r in self.server.requests() if r["method"] == "POST" and r["path"] == self.path]

    def send(self, desktop, text, answered):
        """Types `text` in #general and waits for its post to reach the server with `answered` logged."""
        before = len(self.posts())
        desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
        desktop.type_text(text)
        # The text is in the box (Send lit) before Return sends it.
        wait_for_screen(desktop, lambda shot: not near(shot.pixel(*SEND_BUTTON), SEND_DIMMED_FILL), "the text typed")
        desktop.key("Return")
        try:
            wait_until(lambda: any(r["status"] == answered for r in self.posts()[before:]), f"{text!r} at the server")
        except AssertionError as failure:
            seen = [r["status"] for r in self.posts()[before:]]
            raise AssertionError(f"{failure}; the posts since: {seen}; the status line reads "
                                 f"{desktop.status_line()!r}") from None

    def refuse_next(self):
        # A fault is counted by what it says: each refusal says it anew.
        self.refusals += 1
        self.server.set_faults([{"method": "POST", "path": self.path, "status": 403,
                                 "body": f"posting is paused ({self.refusals})", "times": 1}])

    def hold_next(self):
        # Held, and when let go (by the server's own bound of a minute) dropped unanswered: never stored, however
        # long the case takes.
        self.server.set_faults([{"method": "POST", "path": self.path, "hold_path": self.hold, "log_hold": True,
                                 "drop": True}])

    def kept(self):
        return kept_texts(self.config)

    def stored(self):
        return [m["content"] for m in self.server.client(self.identity).call("GET", self.path)]

    def close(self, desktop):
        desktop.request_close()
        self.assertEqual(desktop.wait_exit(), 0, desktop.output())


class UnsentBetweenDesktops(TwoDesktopsOfOneServer):

    def test_each_text_not_on_the_server_is_kept_once_whatever_ends_first(self):
        def killed_a_with_its_send_held(a, b):
            self.hold_next()
            self.send(a, HELD, "held")
            self.refuse_next()
            self.send(b, REFUSED_B, 403)
            a.process.kill()
            a.wait_exit()
            self.close(b)
            return [HELD, REFUSED_B]

        def both_closed_a_first(a, b):
            self.refuse_next()
            self.send(a, REFUSED_A, 403)
            a.wait_for_status(lambda text: text.startswith(NOT_SENT), "A's refusal told")
            self.refuse_next()
            self.send(b, REFUSED_B, 403)
            b.wait_for_status(lambda text: text.startswith(NOT_SENT), "B's refusal told")
            self.close(a)
            self.close(b)
            return [REFUSED_A, REFUSED_B]

        for case in (killed_a_with_its_send_held, both_closed_a_first):
            with self.subTest(case.__name__):
                a = self.start(0)
                b = self.start(1)
                expected = sorted(case(a, b))
                self.server.set_faults([])
                self.assertEqual(self.stored(), [], "nothing of these reached the server")
                self.assertEqual(self.kept(), expected, "each text not on the server kept once")
                # The next start takes them all over, once.
                c = self.start(0)
                c.wait_for_status(lambda text: text.startswith(f"{len(expected)} unsent messages from the last"),
                                  "the next start naming what it took over")
                self.close(c)
                self.assertEqual(self.kept(), expected)
                shutil.rmtree(os.path.join(self.config, "unsent"))

    def test_a_desktop_started_after_another_kept_a_message_does_not_show_it(self):
        a = self.start(0)
        self.refuse_next()
        self.send(a, REFUSED_A, 403)
        a.wait_for_status(lambda text: text.startswith(NOT_SENT), "A's refusal told")
        wait_until(lambda: self.kept() == [REFUSED_A], "A's message in the file")
        b = self.start(1)
        # B's first frames come after its look at the file: a line it wrote since would say the message
        # was restored; the refusal B is told of is its own.
        self.refuse_next()
        self.send(b, REFUSED_B, 403)
        b.wait_for_status(lambda text: text.startswith(NOT_SENT) and text.endswith("waits in its conversation."),
                          "B counting only its own row")
        self.close(a)
        self.close(b)
        self.assertEqual(self.kept(), sorted([REFUSED_A, REFUSED_B]))


class TheLastRoundsLockHeldElsewhere(unittest.TestCase):
    def setUp(self):
        self.display = Xvfb()
        self.server = TestServer()
        self.home = TempHome()
        self.identity = self.home.write_identity()
        owner = self.server.client(self.identity)
        created = owner.create_server("Lab", "Ada")
        self.general = owner.call("GET", f"/api/v1/servers/{created['id']}/channels")[0]["id"]
        self.path = f"/api/v1/channels/{self.general}/messages"
        self.config = os.path.join(self.home.path, ".config", "Kestrion", "Kestrion", "config")
        self.desktop = None

    def tearDown(self):
        if self.desktop:
            self.desktop.stop()
        self.home.remove()
        self.server.stop()
        self.display.stop()

    def test_the_window_draws_and_closes_while_another_process_holds_the_lock(self):
        os.makedirs(self.config, exist_ok=True)
        lock = open(os.path.join(self.config, "unsent-messages.lock"), "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            desktop = Desktop(self.display, self.server, home=self.home, identity=self.identity)
            self.desktop = desktop
            self.server.set_faults([{"method": "POST", "path": self.path, "status": 403,
                                     "body": "posting is paused", "times": 1}])
            wait_until(lambda: any(r["method"] == "GET" and r["path"] == self.path for r in self.server.requests()),
                       "#general's first page")
            desktop.click(CENTRAL_LEFT + 300, COMPOSER_Y)
            desktop.type_text(REFUSED_A)
            desktop.key("Return")
            desktop.wait_for_status(lambda text: text.startswith(NOT_SENT), "the refusal told while the lock is held")
            desktop.request_close()
            wait_until(lambda: not desktop.visible(), "the window gone while the lock is held")
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)
            lock.close()
        self.assertEqual(desktop.wait_exit(), 0, desktop.output())
        self.assertEqual(kept_texts(self.config), [REFUSED_A])


if __name__ == "__main__":
    unittest.main()
