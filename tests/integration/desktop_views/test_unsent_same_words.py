"""The same words sent twice, the first refused by a server that failed without storing it (503), the
second gone: the first row stays, and stays its own after a restart or once a running desktop takes it
over from one that was killed; "Send again" then posts it, as nothing on the server is its copy. Each
case ends with the server's messages read back (the words as many times as the user sent them) and the
rows of the next start."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from unsent_cases import UnsentCases, count_text, restored_text  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import wait_until  # noqa: E402
from test_conversation_views import wait_for_screen  # noqa: E402
from test_unsent_messages import click_outgoing_button, outgoing_buttons  # noqa: E402

TAKEN_OVER = "A Kestrion window that ended left "
MAY_NOT = "Message may not have been sent: "


class SameWordsTwice(UnsentCases):
    def fail_next_without_storing(self):
        # A fault is counted by what it says: each says it anew.
        self.refusals += 1
        self.server.set_faults([{"method": "POST", "path": self.path, "status": 503,
                                 "body": f"busy ({self.refusals})", "times": 1}])

    def twice(self, desktop, words):
        """`words` sent twice from `desktop`: the first into a 503, the second answered."""
        self.fail_next_without_storing()
        self.send(desktop, words, 503)
        desktop.wait_for_status(lambda line: line.startswith(MAY_NOT) and line.endswith(count_text(1)),
                                "the first told as maybe not sent")
        self.send(desktop, words, 200)
        wait_until(lambda: self.stored_of(words) == [words], "the second stored")
        # The first row keeps the second's message as not its copy.
        wait_until(lambda: [r.get("not_its_copy") for r in self.records_of(words)] == [[self.stored_ids()[-1]]],
                   "the first row kept with the second's claim")

    def records_of(self, words):
        found = []
        for name in os.listdir(self.unsent) if os.path.isdir(self.unsent) else []:
            if name.endswith(".json"):
                try:
                    with open(os.path.join(self.unsent, name), encoding="utf-8") as file:
                        found += [r for r in json.load(file) if r["text"] == words]
                except FileNotFoundError:   # a desktop's file removed as it ended
                    pass
        return found

    def stored_ids(self):
        return [m["id"] for m in self.server.client(self.identity).call("GET", self.path)]

    def send_again_the_row(self, desktop, words, stored):
        shot = wait_for_screen(desktop, lambda shot: len(outgoing_buttons(shot)) == 2, "the row's buttons")
        click_outgoing_button(desktop, shot, 0)
        wait_until(lambda: self.stored_of(words) == stored, f"{stored} on the server")
        wait_for_screen(desktop, lambda shot: not outgoing_buttons(shot), "no row left")
        self.wait_for_kept(words, [])

    def test_a_refused_first_of_the_same_words_is_not_taken_for_the_second(self):
        def restarted(prefix):
            words = prefix + "ok"
            a = self.start(0)
            self.twice(a, words)
            self.close(a)
            b = self.start(0)
            b.wait_for_status(lambda line: line == restored_text(1), "the first row at the next start")
            self.send_again_the_row(b, words, [words, words])
            self.close(b)
            return words, [words, words], []

        def taken_over(prefix):
            words = prefix + "ok"
            a = self.start(0)
            b = self.start(1)
            self.twice(b, words)
            b.process.kill()
            b.wait_exit()
            a.wait_for_status(lambda line: line == TAKEN_OVER + "1 unsent message. " + count_text(1),
                              "the killed window's row taken over")
            self.send_again_the_row(a, words, [words, words])
            self.close(a)
            return words, [words, words], []

        for prefix, case in (("restarted: ", restarted), ("taken over: ", taken_over)):
            self.run_case(prefix, lambda prefix=prefix, case=case: case(prefix))


if __name__ == "__main__":
    unittest.main()
