"""What the roads of the unsent messages' files share: two desktops of one server in one home (from
test_unsent_between_desktops), another program that holds locks for as long as it runs, and the end of
every case: the server's messages read back (every text of the case once, in the order typed) and the
rows of the next start (each text kept once, counted by its status line and found once in the files)."""

import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import wait_until  # noqa: E402
from test_unsent_between_desktops import NOT_SENT, TwoDesktopsOfOneServer, kept_texts  # noqa: E402

PYTHON = "/usr/bin/python3"
EARLIER_OWNER = "a" * 32   # an owner's name as desktops of the last round made them

# Takes an exclusive lock on each path given (made when missing) and on every "*.lock" that appears in the
# folder given first, as soon as no one else holds it, and keeps them until it is killed.
HOLDER = r"""
import fcntl, os, sys, time
folder, paths, held = sys.argv[1], sys.argv[2:], {}
def take(path):
    if path in held:
        return
    try:
        fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK, 0o600)
    except OSError:
        return
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        held[path] = fd
    except OSError:
        os.close(fd)
for path in paths:
    take(path)
print("held", flush=True)
while True:
    if os.path.isdir(folder) and not os.path.islink(folder):
        for name in os.listdir(folder):
            if name.endswith(".lock"):
                take(os.path.join(folder, name))
    time.sleep(0.02)
"""


def restored_text(count):
    if count == 1:
        return "1 unsent message from the last session waits in its conversation"
    return f"{count} unsent messages from the last session wait in their conversations"


def count_text(count):
    if count == 1:
        return "1 unsent message waits in its conversation."
    return f"{count} unsent messages wait in their conversations."


class LockHolder:
    """Another program holding locks (see HOLDER) until stopped."""

    def __init__(self, folder, *paths):
        for path in paths:
            os.makedirs(os.path.dirname(path), exist_ok=True)
        self.process = subprocess.Popen([PYTHON, "-c", HOLDER, folder, *paths], stdout=subprocess.PIPE, text=True)
        assert self.process.stdout.readline().strip() == "held"

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class UnsentCases(TwoDesktopsOfOneServer):
    """Cases named by a prefix their texts carry, so that one server serves them all."""

    def setUp(self):
        super().setUp()
        self.holders = []
        self.unsent = os.path.join(self.config, "unsent")

    def tearDown(self):
        for holder in self.holders:
            holder.stop()
        super().tearDown()

    def hold_locks(self, *paths):
        holder = LockHolder(self.unsent, *paths)
        self.holders.append(holder)
        return holder

    def stored_of(self, prefix):
        return [text for text in self.stored() if text.startswith(prefix)]

    def kept_of(self, prefix):
        return [text for text in self.kept() if text.startswith(prefix)]

    def wait_for_kept(self, prefix, texts):
        wait_until(lambda: self.kept_of(prefix) == sorted(texts), f"{texts} on disk")

    def refuse(self, desktop, text):
        """Sends `text` into a refusal and waits for the window to tell of that refusal (each says its number)."""
        self.refuse_next()
        self.send(desktop, text, 403)
        told = f"posting is paused ({self.refusals})."
        desktop.wait_for_status(lambda line: line.startswith(NOT_SENT) and told in line, f"{text!r} refused")

    def own_records(self, texts):
        """The one file of records in unsent/ (the case's only running desktop's) and its records, once they are
        `texts` as refused (no longer on their way): another program that copies them copies what stays."""
        def settled():
            for name in os.listdir(self.unsent):
                if name.endswith(".json"):
                    path = os.path.join(self.unsent, name)
                    with open(path, encoding="utf-8") as file:
                        records = json.load(file)
                    if sorted(r["text"] for r in records) == sorted(texts) and \
                            not any(r.get("maybe_stored") for r in records):
                        return path, records
            return None
        return wait_until(settled, f"{texts} refused in a desktop's file")

    def record(self, text, **fields):
        return {"server": self.server.base_url, "place": "channel", "conversation": self.general, "text": text,
                **fields}

    def replace_file(self, path, content):
        """Another program's write: a new file renamed over the old one."""
        with open(path + ".another-program", "w", encoding="utf-8") as file:
            file.write(content)
        os.rename(path + ".another-program", path)

    def run_case(self, name, case):
        """`case()` plays the case and gives (prefix, stored, kept) for finish_case; whatever happens, what the
        case left goes before the next."""
        with self.subTest(name):
            try:
                self.finish_case(*case())
            finally:
                self.clear_case()

    def finish_case(self, prefix, stored, kept):
        """Every desktop of the case has ended: the server holds `stored` once each in the order typed, and the
        next start shows `kept`, each once."""
        self.server.set_faults([])
        self.assertEqual(self.stored_of(prefix), stored, "the server's messages")
        self.assertEqual(self.kept_of(prefix), sorted(kept), "kept once each")
        after = self.start(0)
        if kept:
            after.wait_for_status(lambda line: line == restored_text(len(kept)), "the next start naming them")
        self.close(after)
        self.assertEqual(self.kept_of(prefix), sorted(kept), "the next start keeps them once each")

    def clear_case(self):
        self.server.set_faults([])
        for holder in self.holders:
            holder.stop()
        self.holders = []
        for desktop in self.desktops:
            desktop.stop()
        self.desktops = []
        for name in ("unsent", "unsent.unusable", "unsent-owners", "unsent-messages.json", "unsent-messages.lock"):
            path = os.path.join(self.config, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            elif os.path.lexists(path):
                os.remove(path)

    def write_records(self, path, records):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as file:
            json.dump(records, file)


__all__ = ["UnsentCases", "LockHolder", "EARLIER_OWNER", "NOT_SENT", "count_text", "kept_texts", "restored_text"]
