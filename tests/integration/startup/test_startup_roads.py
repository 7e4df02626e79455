"""Start-up roads of the real binary: invite link, update hand-off, and runs that must leave no identity."""
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

KESTRION = os.environ["KESTRION_BIN"]


class Home:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kestrion-startup-")
        self.identity = os.path.join(self.dir, "config", "Kestrion", "Kestrion", "config", "identity.json")

    def env(self, **extra):
        # No display: the desktop roads end at the window, before any request to the build's own server.
        dropped = ("KESTRION_URL", "KESTRION_P2P_TOKEN", "DISPLAY", "WAYLAND_DISPLAY")
        env = {k: v for k, v in os.environ.items() if k not in dropped}
        env.update(HOME=self.dir, XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        env.update(extra)
        return env

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def run(args, env, executable=KESTRION):
    return subprocess.run([executable, *args], env=env, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)


class StartupRoads(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.cleanup)

    def test_runs_that_end_in_the_parser_leave_no_identity(self):
        cases = [
            (["--version"], 0, b"kestrion 0.4.11\n", b""),
            (["-V"], 0, b"kestrion 0.4.11\n", b""),
            (["--help"], 0, None, b""),
            (["--no-such-option"], 2, b"", None),
            (["no-such-subcommand"], 2, b"", None),
            (["KESTRION://JOIN/abc"], 2, b"", None),
            ([" kestrion://join/abc"], 2, b"", None),
            # The prefix followed by bytes that are not UTF-8 is no link: the parser sees it.
            ([b"kestrion://join/\xff\xfe"], 2, b"", None),
        ]
        for args, status, stdout, stderr in cases:
            with self.subTest(args=args):
                result = run(args, self.home.env())
                self.assertEqual(result.returncode, status, result.stderr)
                if stdout is not None:
                    self.assertEqual(result.stdout, stdout)
                if stderr is not None:
                    self.assertEqual(result.stderr, stderr)
                if status == 2:
                    self.assertNotEqual(result.stderr, b"")
                self.assertFalse(os.path.exists(self.home.identity))

    def test_invite_link_skips_the_parser_and_loads_the_identity(self):
        for link in ["kestrion://join/abc", "kestrion://join/"]:
            with self.subTest(link=link):
                env = self.home.env(KESTRION_URL="http://127.0.0.1:9")
                result = run([link, "--server", "http://127.0.0.1:9", "--bogus"], env)
                # No usage error: the run went on to the identity and then to the desktop road.
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertTrue(result.stderr.startswith(b"Error: "), result.stderr)
                self.assertNotIn(b"Usage", result.stderr)
                self.assertTrue(os.path.exists(self.home.identity))

    def test_desktop_road_creates_the_identity_once(self):
        for args in ([], ["gui"]):
            with self.subTest(args=args):
                result = run(args, self.home.env())
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith(b"Error: "))
                with open(self.home.identity, "rb") as f:
                    content = f.read()
                self.assertEqual(len(content), 56)
                self.assertEqual(stat.S_IMODE(os.stat(self.home.identity).st_mode), 0o600)
                run(args, self.home.env())
                with open(self.home.identity, "rb") as f:
                    self.assertEqual(f.read(), content)

    def test_update_hand_off_replaces_and_starts_the_target(self):
        work = self.home.dir
        runner = os.path.join(work, "kestrion-new")
        shutil.copy2(KESTRION, runner)
        target = os.path.join(work, "installed")
        marker = os.path.join(work, "old-started")
        with open(target, "w") as f:
            f.write(f"#!/bin/sh\ntouch {marker}\n")
        os.chmod(target, 0o755)

        result = run(["--kestrion-apply-update", target, "12345", "--ignored"], self.home.env(), runner)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(target, "rb") as f, open(runner, "rb") as g:
            self.assertEqual(f.read(), g.read())
        self.assertTrue(os.stat(target).st_mode & stat.S_IXUSR)
        with open(target + ".previous") as f:
            self.assertIn("touch", f.read())
        self.assertFalse(os.path.exists(marker))
        # The hand-off itself loads no identity; the started target does (it takes the desktop road).
        deadline = time.time() + 20
        while not os.path.exists(self.home.identity) and time.time() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(self.home.identity))

    def test_update_hand_off_errors(self):
        result = run(["--kestrion-apply-update"], self.home.env())
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"Error: missing update target\n")
        self.assertFalse(os.path.exists(self.home.identity))

    def test_closed_standard_descriptors_do_not_break_a_run(self):
        result = subprocess.run([KESTRION, "--version"], env=self.home.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30,
                                pass_fds=(), close_fds=True, preexec_fn=lambda: os.close(2))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"kestrion 0.4.11\n")


if __name__ == "__main__":
    unittest.main()
