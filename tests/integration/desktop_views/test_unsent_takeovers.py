"""What a desktop that ends leaves is shown by the one that runs, within seconds, with the status line's
count, and by it alone: a start again at once after a close that kept a message (the closing process
still finishing its send), a second desktop closed or killed while another runs. And what no running
desktop may take: records another program adds to a running desktop's file (kept by its saves, taken over
with the rest once it ends), the last round's shared file while a desktop of that round runs, and the
files of a running desktop whose lock file and records another program replaced with unlocked copies.
Each case ends with the server's messages read back, the rows of any desktop still running and those of
the next start (each text once)."""

import fcntl
import json
import os
import signal
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from unsent_cases import EARLIER_OWNER, UnsentCases, count_text, restored_text  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import KESTRION_BIN, WINDOW_TITLE, Desktop, wait_until  # noqa: E402
from test_conversation_views import wait_for_screen  # noqa: E402
from test_unsent_messages import click_outgoing_button  # noqa: E402

TAKEN_OVER = "A Kestrion window that ended left "


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children", encoding="ascii") as file:
            return [int(child) for child in file.read().split()]
    except OSError:
        return []


class Sandbox:
    """A process-id namespace that keeps the host's /proc (unshare -p -f without --mount-proc), its first
    process waiting for ever; desktops started in it (SandboxedDesktop) are its processes 2, 3, …"""

    def __init__(self, folder):
        self.process = subprocess.Popen(["unshare", "-p", "-f", "--kill-child", "sleep", "infinity"])
        self.init = wait_until(lambda: (children(self.process.pid) or [None])[0], "the sandbox's first process")
        self.launcher = os.path.join(folder, "in-the-sandbox")
        with open(self.launcher, "w", encoding="utf-8") as file:
            file.write(f'#!/bin/sh\nexec nsenter -t {self.init} -p -- {KESTRION_BIN} "$@"\n')
        os.chmod(self.launcher, stat.S_IRWXU)

    def stop(self):
        self.process.kill()
        self.process.wait()


class SandboxedDesktop(Desktop):
    """The desktop as a process of a Sandbox: its window names it by its number there, and a kill ends it,
    not the nsenter that waits for it."""

    def desktop_pid(self):
        return wait_until(lambda: (children(self.process.pid) or [None])[0], "the desktop in the sandbox")

    def number_in_the_sandbox(self):
        with open(f"/proc/{self.desktop_pid()}/status", encoding="ascii") as file:
            for line in file:
                if line.startswith("NSpid:"):
                    return int(line.split()[-1])
        return None

    def find_window(self):
        found = self._xdotool("search", "--onlyvisible", "--name", f"^{WINDOW_TITLE}$", check=False)
        number = self.number_in_the_sandbox()
        for window in found.stdout.split():
            owner = self._xdotool("getwindowpid", window, check=False).stdout.strip()
            if owner.isdigit() and int(owner) == number:
                return int(window)
        return None

    def kill(self):
        os.kill(self.desktop_pid(), signal.SIGKILL)

    def stop(self):
        for child in children(self.process.pid):
            os.kill(child, signal.SIGKILL)
        super().stop()


def lock_is_held(path):
    with open(path, "rb") as file:
        try:
            fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            return True
        fcntl.flock(file, fcntl.LOCK_UN)
        return False


class TakeOvers(UnsentCases):
    def test_what_a_desktop_that_ended_left_shows_at_once_in_the_one_that_runs(self):
        def started_again_at_once(prefix):
            first, refused, held = prefix + "went", prefix + "refused", prefix + "on its way"
            a = self.start(0)
            self.send(a, first, 200)
            self.refuse(a, refused)
            self.hold_next()
            self.send(a, held, "held")
            a.request_close()
            wait_until(lambda: not a.visible(), "the first window gone, its process finishing its send")
            b = self.start(1)
            # Taken over at its start, or as soon as the closing process has ended.
            b.wait_for_status(lambda line: line == restored_text(2) or
                              (line.startswith(TAKEN_OVER) and line.endswith(count_text(2))), "both shown")
            self.assertEqual(a.wait_exit(), 0, a.output())
            self.wait_for_kept(prefix, [refused, held])
            self.close(b)
            return prefix, [first], [refused, held]

        def second_ended(prefix, end):
            refused, held = prefix + "refused", prefix + "on its way"
            a = self.start(0)
            b = self.start(1)
            self.refuse(b, refused)
            self.hold_next()
            self.send(b, held, "held")
            self.wait_for_kept(prefix, [refused, held])
            end(b)
            b.wait_exit()
            a.wait_for_status(lambda line: line == TAKEN_OVER + "2 unsent messages. " + count_text(2),
                              "the running window showing what the other left")
            self.wait_for_kept(prefix, [refused, held])
            self.close(a)
            return prefix, [], [refused, held]

        cases = (("started again at once: ", started_again_at_once),
                 ("the second closed: ", lambda prefix: second_ended(prefix, lambda b: b.request_close())),
                 ("the second killed: ", lambda prefix: second_ended(prefix, lambda b: b.process.kill())))
        for prefix, case in cases:
            self.run_case(prefix, lambda prefix=prefix, case=case: case(prefix))

    def test_what_no_running_desktop_may_take_stays_until_its_owner_ends(self):
        def records_added_for_a_running_owner(prefix):
            refused, second, added = prefix + "refused", prefix + "refused again", prefix + "added by another program"
            theirs = prefix + "b's own"
            a = self.start(0)
            self.refuse(a, refused)
            path, records = self.own_records([refused])
            self.replace_file(path, json.dumps(records + [self.record(added)]))
            self.refuse(a, second)
            self.assertTrue(a.status_line().endswith(count_text(2)), "the added record is not a's to show")
            self.wait_for_kept(prefix, [refused, second, added])
            b = self.start(1)
            self.refuse(b, theirs)
            self.assertTrue(b.status_line().endswith(count_text(1)), "a runs: nothing of its file is b's")
            self.close(a)
            b.wait_for_status(lambda line: line == TAKEN_OVER + "3 unsent messages. " + count_text(4),
                              "what a left, the added record with it, shown by b")
            self.close(b)
            return prefix, [], [refused, second, added, theirs]

        def an_earlier_desktop_running(prefix):
            earlier, refused = prefix + "of a desktop of the last round", prefix + "refused"
            shared = os.path.join(self.config, "unsent-messages.json")
            self.write_records(shared, [self.record(earlier, owner=EARLIER_OWNER)])
            with open(shared, encoding="utf-8") as file:
                before = file.read()
            earlier_desktop = self.hold_locks(os.path.join(self.config, "unsent-owners", EARLIER_OWNER + ".lock"))
            a = self.start(0)
            self.refuse(a, refused)
            self.assertTrue(a.status_line().endswith(count_text(1)), "the earlier desktop's record is its own")
            with open(shared, encoding="utf-8") as file:
                self.assertEqual(file.read(), before, "its file left to it")
            earlier_desktop.stop()
            a.wait_for_status(lambda line: line == TAKEN_OVER + "1 unsent message. " + count_text(2),
                              "taken over once the earlier desktop has ended")
            self.assertFalse(os.path.exists(shared))
            self.close(a)
            return prefix, [], [earlier, refused]

        def a_replaced_lock_file(prefix):
            refused, theirs = prefix + "a's refused", prefix + "b's refused"
            a = self.start(0)
            self.refuse(a, refused)
            path, records = self.own_records([refused])
            lock = path[:-len(".json")] + ".lock"
            self.replace_file(lock, "")
            self.replace_file(path, json.dumps(records))
            b = self.start(1)
            self.refuse(b, theirs)
            self.assertTrue(b.status_line().endswith(count_text(1)), "b took nothing of a's")
            wait_until(lambda: lock_is_held(lock), "a holding a lock file under its name again")
            self.assertTrue(b.status_line().endswith(count_text(1)), "b took nothing of a's")
            self.assertTrue(a.status_line().endswith(count_text(1)), "a keeps its own")
            self.close(b)
            self.close(a)
            return prefix, [], [refused, theirs]

        cases = (("added for a running owner: ", records_added_for_a_running_owner),
                 ("an earlier desktop running: ", an_earlier_desktop_running),
                 ("a replaced lock file: ", a_replaced_lock_file))
        for prefix, case in cases:
            self.run_case(prefix, lambda prefix=prefix, case=case: case(prefix))

    def test_what_a_killed_taker_left_twice_is_one_row_each_and_sent_once(self):
        """A taker killed after it folded a taken file into its own and before it removed the taken file: the
        same records in both (with their attempts, or without as an older version wrote them)."""
        def case(prefix, with_attempts):
            texts = [prefix + "first", prefix + "second"]
            records = [self.record(text, failure="refused") for text in texts]
            if with_attempts:
                for number, record in enumerate(records):
                    record["attempt"] = f"{number + 1:032x}"
            killed = "b" * 32
            self.write_records(os.path.join(self.unsent, killed + ".json"), records)
            self.write_records(os.path.join(self.unsent, killed + ".taken-" + "c" * 16 + ".json"), records)
            desktop = self.start(0)
            desktop.wait_for_status(lambda line: line == restored_text(2), "one row each")
            for text in texts:
                before = len(self.stored_of(prefix))
                shot = wait_for_screen(desktop, lambda shot: click_outgoing_button(desktop, shot, 0, click=False),
                                       "a row's Send again")
                click_outgoing_button(desktop, shot, 0)
                wait_until(lambda: len(self.stored_of(prefix)) > before, f"{text!r} sent again")
            wait_until(lambda: self.kept_of(prefix) == [], "nothing left to keep")
            self.close(desktop)
            return prefix, texts, []

        for with_attempts in (True, False):
            prefix = "a taker's leftovers, " + ("with" if with_attempts else "without") + " attempts: "
            self.run_case(prefix, lambda prefix=prefix, with_attempts=with_attempts: case(prefix, with_attempts))

    def test_in_a_namespace_without_its_own_proc_a_killed_desktop_is_taken_over_by_the_next(self):
        """Before, the killed desktop (process 2 of the sandbox) was named after the host's process 2, which
        runs for ever, and what it left was never shown."""
        def case(prefix):
            refused = prefix + "refused"
            sandbox = Sandbox(self.home.path)
            try:
                a = self.start(0, kind=SandboxedDesktop, executable=sandbox.launcher)
                self.refuse(a, refused)
                self.wait_for_kept(prefix, [refused])
                a.kill()
                a.wait_exit()
                b = self.start(1, kind=SandboxedDesktop, executable=sandbox.launcher)
                b.wait_for_status(lambda line: line == restored_text(1), "what the killed one left, shown")
                self.wait_for_kept(prefix, [refused])
                self.close(b)
            finally:
                sandbox.stop()
            return prefix, [], [refused]

        self.run_case("a sandbox", lambda: case("in a sandbox: "))


if __name__ == "__main__":
    unittest.main()
