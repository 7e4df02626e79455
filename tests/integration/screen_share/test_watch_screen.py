"""watch-screen of the real binary feeding a stand-in ffplay that records what it is given, against a
scripted relay (text frames, close, a cut connection) and the test server (no share)."""

import json
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screen_fixtures import (  # noqa: E402
    RUN_SECONDS, BackgroundLoop, ScriptedRelay, process_ended, StandIns, Subprocess, TempHome, TestServer, VoiceChannel,
    recording_player, run_kestrion, wait_for_recording, wait_until)

CHANNEL = "0c3f5e7a-1b2d-4c6e-8f90-a1b2c3d4e5f6"
PLAYER_ARGS = ["-hide_banner", "-loglevel", "warning", "-fflags", "nobuffer", "-flags", "low_delay", "-framedrop",
               "-"]
PLAYER_MISSING = "FFplay is required to view screen shares; install ffmpeg and retry"


def read(path):
    with open(path, "rb") as file:
        return file.read()


def wait_for_pid(path, what):
    """The process id a stand-in writes with echo: the file exists, empty, before the number is in it."""
    def whole_line():
        return os.path.exists(path) and read(path).endswith(b"\n")
    wait_until(whole_line, what)
    return int(read(path))


class WatchScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.background = BackgroundLoop()

    @classmethod
    def tearDownClass(cls):
        cls.background.stop()

    def setUp(self):
        self.home = TempHome()
        self.addCleanup(self.home.remove)
        self.standins = StandIns()
        self.addCleanup(self.standins.remove)

    def relay(self, script, upgrade_after=None):
        relay = ScriptedRelay(self.background, CHANNEL, script, upgrade_after)
        self.addCleanup(relay.stop)
        return relay

    def watch(self, relay):
        return run_kestrion(["watch-screen", CHANNEL], self.home, server=relay.base_url,
                            env=self.standins.environment(), timeout=RUN_SECONDS)

    def test_the_player_gets_the_binary_payloads_in_order(self):
        record = recording_player(self.standins)
        chunks = [os.urandom(size) for size in (1, 65_536, 188 * 7, 1000)]
        script = [("wait_for", record + ".pid"), ("binary", chunks[0]), ("text", "ignored"), ("binary", chunks[1]), ("binary", chunks[2]),
                  ("text", "also ignored"), ("binary", chunks[3]), ("close",)]
        run = self.watch(self.relay(script))
        self.assertEqual(run.returncode, 0, run.stderr)
        total = sum(len(chunk) for chunk in chunks)
        self.assertEqual(run.stdout, json.dumps({"bytes": total, "channel_id": CHANNEL, "viewed": True},
                                                indent=2) + "\n")
        wait_for_recording(record)
        self.assertEqual(read(record), b"".join(chunks))
        self.assertEqual(read(record + ".args").decode().splitlines(), PLAYER_ARGS)

    def test_an_empty_binary_message_is_skipped(self):
        record = recording_player(self.standins)
        run = self.watch(self.relay([("wait_for", record + ".pid"), ("binary", b"a"), ("binary", b""),
                                     ("binary", b"b"), ("close",)]))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.json()["bytes"], 2)
        wait_for_recording(record)
        self.assertEqual(read(record), b"ab")

    def test_the_viewer_says_once_that_the_shares_bytes_reached_its_player(self):
        # The program that started the viewer tells a share that sends from one that is listed and
        # silent by this line; the stream's end is said after it.
        cases = [
            ("bytes", [("binary", b"abc"), ("binary", b"def")], ["Screen share receiving", "Screen share ended"]),
            ("nothing the player takes", [("text", "ignored"), ("binary", b"")], ["Screen share ended"]),
        ]
        for name, messages, reports in cases:
            with self.subTest(name):
                record = recording_player(self.standins)
                run = self.watch(self.relay([("wait_for", record + ".pid"), *messages, ("close",)]))
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual([line for line in run.stderr.splitlines() if line.startswith("Screen share ")],
                                 reports)

    def test_a_cut_relay_connection_ends_the_viewing_normally(self):
        record = recording_player(self.standins)
        run = self.watch(self.relay([("wait_for", record + ".pid"), ("binary", b"abc"), ("drop",)]))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.json()["bytes"], 3)
        wait_for_recording(record)
        self.assertEqual(read(record), b"abc")

    def test_a_player_that_goes_away_ends_the_viewing_normally(self):
        self.standins.add("ffplay", "head -c 10 > /dev/null\nexit 3\n")
        script = [("binary", b"x" * 4096) for _ in range(50)] + [("sleep", 30)]
        run = self.watch(self.relay(script))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.json()["viewed"])

    def test_ctrl_c_stops_the_player_and_prints_the_result(self):
        pid_file = self.standins.path("player.pid")
        self.standins.add("ffplay", f'echo $$ > "{pid_file}"\nexec cat > /dev/null\n')
        relay = self.relay([("binary", b"live"), ("sleep", 30)])
        watcher = Subprocess.kestrion(["watch-screen", CHANNEL], self.home, server=relay.base_url,
                                      env=self.standins.environment())
        self.addCleanup(watcher.stop)
        wait_until(lambda: relay.upgrades == 1, "the relay")
        player = wait_for_pid(pid_file, "the player")
        watcher.send_signal(signal.SIGINT)
        self.assertEqual(watcher.wait(RUN_SECONDS), 0, watcher.remaining_stderr())
        self.assertEqual(json.loads(watcher.remaining_stdout())["viewed"], True)
        wait_until(lambda: process_ended(player), "the player to be killed")

    def test_ctrl_c_while_connecting_still_stops_the_player(self):
        pid_file, interrupted = self.standins.path("player.pid"), self.standins.path("interrupted")
        self.standins.add("ffplay", f'echo $$ > "{pid_file}"\nexec cat > /dev/null\n')
        relay = self.relay([("sleep", 30)], upgrade_after=interrupted)
        watcher = Subprocess.kestrion(["watch-screen", CHANNEL], self.home, server=relay.base_url,
                                      env=self.standins.environment())
        self.addCleanup(watcher.stop)
        player = wait_for_pid(pid_file, "the player")
        watcher.send_signal(signal.SIGINT)
        open(interrupted, "w").close()
        self.assertEqual(watcher.wait(RUN_SECONDS), 0, watcher.remaining_stderr())
        self.assertEqual(json.loads(watcher.remaining_stdout())["viewed"], True)
        wait_until(lambda: process_ended(player), "the player to be killed")

    def test_without_ffplay_the_viewer_says_what_to_install(self):
        relay = self.relay([("close",)])
        run = run_kestrion(["watch-screen", CHANNEL], self.home, server=relay.base_url,
                           env=self.standins.environment(keep_system_programs=False), timeout=RUN_SECONDS)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, f"Error: {PLAYER_MISSING}\n\nCaused by:\n    No such file or directory\n")
        self.assertEqual(relay.upgrades, 0)


class WatchWithoutShare(unittest.TestCase):
    def test_no_player_starts_when_the_channel_has_no_share(self):
        with TestServer() as server:
            channel = VoiceChannel(server)
            self.addCleanup(channel.remove)
            standins = StandIns()
            self.addCleanup(standins.remove)
            record = recording_player(standins)
            run = run_kestrion(["watch-screen", channel.channel_id], channel.viewer_home, server=server.base_url,
                               env=standins.environment(), timeout=RUN_SECONDS)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, "Error: server returned 404 Not Found: no screen share in this channel\n")
        self.assertFalse(os.path.exists(record + ".args"))


if __name__ == "__main__":
    unittest.main()
