"""The user's unsent messages need no other process: with another program holding every lock the desktop
uses for the whole run (the last round's shared lock, an earlier desktop's lock, and each lock file of a
desktop's that it can take), a refused message and one on its way reach the disk, and the desktop ends
after its close, a SIGTERM or a kill without waiting on anyone; the next start, the locks still held,
shows both. And the desktop's folder in a state it cannot use (a link to another program's folder, a
dangling link, a file, a FIFO): it is moved aside within the settings folder, said, made again, and the
session keeps what the user writes; the last round's folder of owners in such a state is never followed.
Nothing outside the settings folder changes. And reading needs no writing: with the settings folder that
cannot be written (a locked-down home) the last session's messages are shown, with a word that they cannot
be kept or taken over yet, and are taken over once it can be written; the desktop's own folder of mode
0000 or 0500 is given back its own and what is in it shown. Each case ends with the server's messages read
back and the rows of the next start."""

import ctypes
import os
import signal
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from unsent_cases import EARLIER_OWNER, UnsentCases, restored_text  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui_support"))
from kestrion_desktop import temporary_png, wait_until  # noqa: E402

FOLDER_MOVED = "The folder of unsent messages "
NOT_KEPT_YET = "cannot be kept or taken over yet"
NOT_TAKEN_YET = "Those of the last session cannot be taken over yet either"
PR_CAPBSET_DROP = 24
# CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER: what lets root pass over a folder's mode.
MODE_OVERRIDES = (1, 2, 3)


def held_to_modes():
    """Run in the desktop's child before it starts: the desktop meets folder modes as a user does."""
    libc = ctypes.CDLL(None, use_errno=True)
    for capability in MODE_OVERRIDES:
        if libc.prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "cannot drop a capability")


class HeldLocksAndFolders(UnsentCases):
    def test_locks_held_elsewhere_for_the_whole_run_keep_nothing_from_the_disk_and_hold_no_end(self):
        def closed(desktop):
            desktop.request_close()

        def terminated(desktop):
            desktop.process.send_signal(signal.SIGTERM)

        def killed(desktop):
            desktop.process.kill()

        def case(end):
            prefix = f"{end.__name__}: "
            first, refused, held = prefix + "went", prefix + "refused", prefix + "on its way"
            self.hold_locks(os.path.join(self.config, "unsent-messages.lock"),
                            os.path.join(self.config, "unsent-owners", EARLIER_OWNER + ".lock"))
            desktop = self.start(0)
            self.send(desktop, first, 200)
            self.refuse(desktop, refused)
            self.hold_next()
            self.send(desktop, held, "held")
            self.wait_for_kept(prefix, [refused, held])
            end(desktop)
            code = desktop.wait_exit()
            if end is not killed:
                self.assertEqual(code, 0, desktop.output())
            return prefix, [first], [refused, held]

        for end in (closed, terminated, killed):
            self.run_case(end.__name__, lambda end=end: case(end))

    def test_a_folder_in_the_place_of_its_own_is_moved_aside_and_nothing_outside_changes(self):
        outside = os.path.join(self.home.path, "another program's folder")

        def made(name, thing):
            path = os.path.join(self.config, name)
            os.makedirs(self.config, exist_ok=True)
            if thing == "a link":
                os.symlink(outside, path)
            elif thing == "a dangling link":
                os.symlink(os.path.join(self.home.path, "nowhere"), path)
            elif thing == "a file":
                with open(path, "w", encoding="utf-8") as file:
                    file.write("not a folder")
            else:
                os.mkfifo(path)

        def case(name, thing):
            prefix = f"{name} as {thing}: "
            first, refused = prefix + "went", prefix + "refused"
            os.makedirs(outside, exist_ok=True)
            os.chmod(outside, 0o755)
            with open(os.path.join(outside, "theirs"), "w", encoding="utf-8") as file:
                file.write("left alone")
            made(name, thing)
            desktop = self.start(0)
            if name == "unsent":
                said = desktop.wait_for_status(lambda line: line.startswith(FOLDER_MOVED), "the folder moved aside")
                self.assertIn(os.path.join(self.config, "unsent.unusable"), said)
                self.assertTrue(os.path.lexists(os.path.join(self.config, "unsent.unusable")))
            self.send(desktop, first, 200)
            self.refuse(desktop, refused)
            self.wait_for_kept(prefix, [refused])
            self.close(desktop)
            self.assertEqual(os.listdir(outside), ["theirs"], "nothing made in another program's folder")
            self.assertEqual(stat.S_IMODE(os.stat(outside).st_mode), 0o755, "nor its mode changed")
            return prefix, [first], [refused]

        for name in ("unsent", "unsent-owners"):
            for thing in ("a link", "a dangling link", "a file", "a FIFO"):
                self.run_case(f"{name} as {thing}", lambda name=name, thing=thing: case(name, thing))

    def test_what_the_last_session_left_is_shown_where_the_folder_cannot_be_written(self):
        def case(locked):
            prefix = f"{locked}: "
            texts = [prefix + "left earlier", prefix + "left too"]
            records = [self.record(text, failure="refused") for text in texts]
            settings = locked == "a settings folder that cannot be written"
            left = os.path.join(self.config, "unsent-messages.json") if settings else \
                os.path.join(self.unsent, "d" * 32 + ".json")
            self.write_records(left, records)
            locked_folder = self.config if settings else self.unsent
            os.chmod(locked_folder, {"unsent/ of mode 0000": 0o000}.get(locked, 0o500))
            try:
                desktop = self.start(0, preexec_fn=held_to_modes)
                if settings:
                    said = desktop.wait_for_status(
                        lambda line: (line.startswith(restored_text(2)) and NOT_KEPT_YET in line) or
                        NOT_TAKEN_YET in line, "shown, and said not to be kept yet")
                    shot = temporary_png("unsent-read-only-settings-folder.png")
                    desktop.screenshot().save_png(shot)
                    print(f"read-only status line: {said!r}; screenshot: {shot}", file=sys.stderr)
                    self.assertTrue(os.path.exists(left), "left where it is")
                    os.chmod(self.config, 0o700)
                    wait_until(lambda: not os.path.exists(left), "taken over once it can be written")
                else:
                    desktop.wait_for_status(lambda line: line == restored_text(2), "shown")
                    self.assertEqual(stat.S_IMODE(os.stat(self.unsent).st_mode), 0o700, "its own mode again")
                self.wait_for_kept(prefix, texts)
                self.close(desktop)
            finally:
                os.chmod(self.config, 0o700)
                if os.path.isdir(self.unsent):
                    os.chmod(self.unsent, 0o700)
            return prefix, [], texts

        for locked in ("a settings folder that cannot be written", "unsent/ of mode 0000", "unsent/ of mode 0500"):
            self.run_case(locked, lambda locked=locked: case(locked))


if __name__ == "__main__":
    unittest.main()
