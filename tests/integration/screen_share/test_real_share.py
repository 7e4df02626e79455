"""A real share: Xvfb started here, the real ffmpeg capturing it under share-desktop, through the test
server's relay to view-video, to watch-screen (with a stand-in ffplay that records its input) and to an
aiohttp viewer of our own. ffprobe, not our code, says what the received stream is."""

import json
import os
import shutil
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screen_fixtures import (  # noqa: E402
    RUN_SECONDS, BackgroundLoop, Display, RelayRecorder, StandIns, Subprocess, TestServer, VoiceChannel,
    probe_stream, recording_player, relay_path, wait_for_recording, wait_until)

WIDTH, HEIGHT, FPS = 320, 240, 10
# Enough stream for ffprobe to find the H.264 parameters: a key frame comes every FPS frames.
STREAM_BYTES = 20_000


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"), "ffmpeg is not installed")
class RealShare(unittest.TestCase):
    def setUp(self):
        self.display = Display()
        self.addCleanup(self.display.stop)
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        self.background = BackgroundLoop()
        self.addCleanup(self.background.stop)
        self.channel = VoiceChannel(self.server)
        self.addCleanup(self.channel.remove)
        self.standins = StandIns()
        self.addCleanup(self.standins.remove)

    def start(self, args, home, env=None):
        process = Subprocess.kestrion(args, home, server=self.server.base_url, env=env)
        self.addCleanup(process.stop)
        return process

    def viewer_relays(self):
        return [entry for entry in self.channel.requests_of(self.channel.viewer)
                if entry == ("GET", relay_path(self.channel.channel_id), 101)]

    def test_the_desktop_reaches_every_viewer_as_the_same_h264_stream(self):
        self.channel.hold_broadcaster_relay()
        sharer = self.start(["share-desktop", self.channel.channel_id, "--width", str(WIDTH), "--height",
                             str(HEIGHT), "--fps", str(FPS), "--bitrate-kbps", "400"],
                            self.channel.sharer_home, env={"DISPLAY": self.display.name})
        wait_until(self.channel.share_active, "the share to start", seconds=RUN_SECONDS)

        recorder = RelayRecorder(self.background, self.channel.recorder, self.channel.channel_id)
        recorder.wait_connected()
        saved = os.path.join(self.channel.viewer_home.path, "saved.ts")
        viewer = self.start(["view-video", self.channel.channel_id, saved], self.channel.viewer_home)
        played = recording_player(self.standins)
        watcher = self.start(["watch-screen", self.channel.channel_id], self.channel.viewer_home,
                             env=self.standins.environment())
        wait_until(lambda: len(self.viewer_relays()) == 2 and os.path.exists(played + ".pid"), "both viewers")
        relays = [entry for entry in self.server.requests() if entry["path"] == relay_path(self.channel.channel_id)]
        self.assertEqual(len(relays), 3, "the viewers were not all in place before the broadcaster")
        self.channel.release_broadcaster_relay()
        try:
            wait_until(lambda: len(recorder.binary) >= STREAM_BYTES, "the stream", seconds=RUN_SECONDS)
        except AssertionError:
            sharer.send_signal(signal.SIGINT)
            sharer.wait(RUN_SECONDS)
            raise AssertionError(f"{len(recorder.binary)} bytes; {self.display.report()}; "
                                 f"{sharer.remaining_stderr()}") from None
        sharer.send_signal(signal.SIGINT)
        self.assertEqual(sharer.wait(RUN_SECONDS), 0, sharer.remaining_stderr())
        shared = json.loads(sharer.remaining_stdout())
        self.assertEqual(shared["encoder"], "libx264")   # no hardware encoder here

        self.assertEqual(viewer.wait(RUN_SECONDS), 0, viewer.remaining_stderr())
        self.assertEqual(watcher.wait(RUN_SECONDS), 0, watcher.remaining_stderr())
        recorder.wait_ended()
        wait_for_recording(played)
        carried = recorder.binary
        self.assertEqual(len(carried), shared["bytes"])
        with open(saved, "rb") as file:
            self.assertEqual(file.read(), carried)
        with open(played, "rb") as file:
            self.assertEqual(file.read(), carried)
        self.assertEqual(json.loads(viewer.remaining_stdout())["received_bytes"], len(carried))
        self.assertEqual(json.loads(watcher.remaining_stdout())["bytes"], len(carried))
        self.assertEqual(probe_stream(saved), {"format": "mpegts", "codec": "h264", "size": (WIDTH, HEIGHT)})


if __name__ == "__main__":
    unittest.main()
