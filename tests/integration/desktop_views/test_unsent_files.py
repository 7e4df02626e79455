"""The user's unsent messages need no other process: with another program holding every lock the desktop
uses for the whole run (the last round's shared lock, an earlier desktop's lock, and each lock file of a
desktop's that it can take), a refused message and one on its way reach the disk, and the desktop ends
after its close, a SIGTERM or a kill without waiting on anyone; the next start, the locks still held,
shows both. And the desktop's folder in a state it cannot use (a link to another program's folder, a
dangling link, a file, a FIFO): it is moved aside within the settings folder, said, made again, and the
session keeps what the user writes; the last round's folder of owners in such a state is never followed.
Nothing outside the settings folder changes. Each case ends with the server's messages read back and the
rows of the next start."""

import os
import signal
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from unsent_cases import EARLIER_OWNER, UnsentCases  # noqa: E402

FOLDER_MOVED = "The folder of unsent messages "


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


if __name__ == "__main__":
    unittest.main()
