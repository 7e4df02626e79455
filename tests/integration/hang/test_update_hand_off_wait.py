#!/usr/bin/python3
"""The update hand-off waits for the old process to exit before it replaces and starts the program,
so the old and the new version never run side by side."""

import os
import shutil
import subprocess
import unittest

from hang_fixture import KESTRION_BIN, TempHome, wait_until

# Only ends a hung test; the hand-off's own bound is 30 s.
HAND_OFF_BOUND_SECONDS = 60


def holds_pidfd(pid):
    """Whether the process has a process descriptor open: the hand-off waits on one."""
    folder = f"/proc/{pid}/fd"
    try:
        names = os.listdir(folder)
    except FileNotFoundError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(folder, name)) == "anon_inode:[pidfd]":
                return True
        except FileNotFoundError:
            pass
    return False


class HandOffWait(unittest.TestCase):
    def setUp(self):
        self.home = TempHome()
        self.addCleanup(self.home.remove)

    def test_the_new_version_starts_once_the_old_process_has_exited(self):
        target = os.path.join(self.home.path, "kestrion")
        package = target + ".update"
        # The old version: a program that runs from the target until the test closes its input.
        shutil.copy2("/bin/cat", target)
        shutil.copy2(KESTRION_BIN, package)
        old = subprocess.Popen([target], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.addCleanup(lambda: old.poll() is None and old.kill())
        environment = self.home.environment()
        environment.pop("DISPLAY", None)   # the started version takes the desktop road and ends there
        hand_off = subprocess.Popen([package, "--kestrion-apply-update", target, str(old.pid)], env=environment,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: hand_off.poll() is None and hand_off.kill())

        self.assertTrue(wait_until(lambda: holds_pidfd(hand_off.pid) or hand_off.poll() is not None))
        self.assertIsNone(hand_off.poll(), "the hand-off did not wait for the old process")
        with open(target, "rb") as installed, open("/bin/cat", "rb") as cat:
            self.assertEqual(installed.read(), cat.read())
        self.assertFalse(os.path.exists(target + ".previous"))
        self.assertFalse(os.path.exists(self.home.identity_path), "the new version started early")

        old.stdin.close()
        self.assertEqual(old.wait(HAND_OFF_BOUND_SECONDS), 0)
        _, stderr = hand_off.communicate(timeout=HAND_OFF_BOUND_SECONDS)
        self.assertEqual(hand_off.returncode, 0, stderr)
        with open(target, "rb") as installed, open(package, "rb") as new:
            self.assertEqual(installed.read(), new.read())
        with open(target + ".previous", "rb") as previous, open("/bin/cat", "rb") as cat:
            self.assertEqual(previous.read(), cat.read())
        # The new version runs as an ordinary start: it loads (here: makes) the identity.
        self.assertTrue(wait_until(lambda: os.path.exists(self.home.identity_path)))


if __name__ == "__main__":
    unittest.main()
