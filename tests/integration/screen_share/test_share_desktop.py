"""share-desktop of the real binary against the test server, with a stand-in ffmpeg that records its
command line and plays a scripted capture: output then a clean end, a failure at once or after the share
has kept the channel's keys for a while, a signal, no end at all."""

import json
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screen_fixtures import (  # noqa: E402
    ServerTestCase, RUN_SECONDS, STAND_IN_PROBE, BackgroundLoop, RelayRecorder, StandIns, Subprocess, TestServer, VoiceChannel,
    WorkerNotes, process_ended, relay_path, request_body, run_kestrion, wait_until)

DISPLAY = ":42"
CAPTURE_START_MS = 1000
CAPTURE_NEEDS_FFMPEG = "screen capture needs FFmpeg, or GStreamer with PipeWire and x264 plugins on Wayland"


def capture_line(width=1280, height=720, fps=30, rate=2500, audio_device=None):
    """The capture's arguments as worked out by hand from the documented list."""
    audio = ["-f", "pulse", "-i", audio_device] if audio_device else []
    codec = ["-c:a", "libopus", "-b:a", "96k"] if audio_device else ["-an"]
    return (["-hide_banner", "-loglevel", "warning", "-f", "x11grab", "-framerate", str(fps), "-i", DISPLAY]
            + audio + ["-vf", f"scale={width}:{height}:force_original_aspect_ratio=decrease,"
                              f"pad={width}:{height}:(ow-iw)/2:(oh-ih)/2",
                       "-c:v", "libx264", "-b:v", f"{rate}k", "-maxrate", f"{rate}k", "-bufsize", f"{rate // 2}k",
                       "-pix_fmt", "yuv420p", "-g", str(fps), "-preset", "ultrafast", "-tune", "zerolatency"]
            + codec + ["-f", "mpegts", "pipe:1"])


class ShareDesktop(ServerTestCase):
    def setUp(self):
        super().setUp()
        self.standins = StandIns()
        self.addCleanup(self.standins.remove)

    def capture(self, behaviour):
        """A stand-in ffmpeg: probes fail, a capture records its arguments and pid, then does `behaviour`."""
        folder = self.standins.folder
        self.standins.add("ffmpeg", STAND_IN_PROBE + f'echo $$ > "{folder}/ffmpeg.pid"\n'
                                                     f'printf "%s\\n" "$@" > "{folder}/ffmpeg.args"\n' + behaviour + "\n")

    def capture_args(self):
        with open(self.standins.path("ffmpeg.args"), encoding="utf-8") as file:
            return file.read().splitlines()

    def capture_pid(self):
        """The stand-in capture's pid, once its first line has written it whole."""
        def written():
            try:
                with open(self.standins.path("ffmpeg.pid"), encoding="ascii") as file:
                    return file.read().endswith("\n")
            except FileNotFoundError:
                return False
        wait_until(written, "the capture to start")
        with open(self.standins.path("ffmpeg.pid"), encoding="ascii") as file:
            return int(file.read())

    def environment(self, **extra):
        environment = {"DISPLAY": DISPLAY, **self.standins.environment()}
        environment.update(extra)
        return environment

    def share(self, *options, env=None):
        return run_kestrion(["share-desktop", self.channel.channel_id, *options], self.channel.sharer_home,
                            server=self.server.base_url, env=env or self.environment(), timeout=RUN_SECONDS)

    def expected_result(self, sent):
        return json.dumps({"bytes": sent, "channel_id": self.channel.channel_id, "encoder": "libx264",
                           "shared": True}, indent=2) + "\n"

    def test_the_capture_goes_to_the_relay_unchanged(self):
        data = os.urandom(200_000)
        source = self.standins.path("capture.ts")
        with open(source, "wb") as file:
            file.write(data)
        self.capture(f'cat "{source}"')
        self.channel.hold_broadcaster_relay()
        sharer = Subprocess.kestrion(["share-desktop", self.channel.channel_id, "--width", "800", "--height", "600",
                                      "--fps", "12", "--bitrate-kbps", "3001"],
                                     self.channel.sharer_home, server=self.server.base_url, env=self.environment())
        self.addCleanup(sharer.stop)
        wait_until(self.channel.share_active, "the share to start")
        recorder = RelayRecorder(self.background, self.channel.recorder, self.channel.channel_id)
        recorder.wait_connected()
        self.channel.release_broadcaster_relay()

        self.assertEqual(sharer.wait(RUN_SECONDS), 0, sharer.remaining_stderr())
        self.assertEqual(sharer.remaining_stdout(), self.expected_result(len(data)))
        recorder.wait_ended()
        self.assertEqual(recorder.binary, data)
        self.assertTrue(all(0 < size <= 65_536 for size in recorder.sizes), recorder.sizes)
        self.assertEqual(self.capture_args(), capture_line(800, 600, 12, 3001))
        self.assertEqual(self.channel.requests_of(self.channel.sharer), self.channel.broadcast_requests())
        start = self.channel.entries_of(self.channel.sharer)[1]
        self.assertEqual(json.loads(request_body(start)), {"settings": {
            "width": 800, "height": 600, "fps": 12, "bitrate_kbps": 3001, "system_audio": False}})

    def test_a_capture_that_ends_at_once_still_runs_the_whole_share(self):
        self.capture("exit 0")
        run = self.share()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, self.expected_result(0))
        self.assertEqual(self.channel.requests_of(self.channel.sharer), self.channel.broadcast_requests())
        self.assertEqual(self.capture_args(), capture_line())

    def test_an_unsuccessful_capture_ends_the_share_then_fails(self):
        for behaviour, message in (("exit 1", "FFmpeg exited with exit code: 1"),
                                   ("printf partial; exit 255", "FFmpeg exited with exit code: 255"),
                                   ("kill -KILL $$", "FFmpeg exited with signal: 9 (SIGKILL)")):
            with self.subTest(behaviour):
                self.capture(behaviour)
                run = self.share()
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr, f"Error: {message}\n")
                self.assertEqual(self.channel.requests_of(self.channel.sharer)[-1][0], "DELETE")
                self.assertFalse(self.channel.share_active())

    def test_a_capture_failing_after_a_while_leaves_only_the_error_on_standard_error(self):
        """What the share notes as it keeps the channel's voice keys goes to the notes the desktop hands it,
        and nowhere without them."""
        member_list = ("GET", f"/api/v1/channels/{self.channel.channel_id}/voice")

        def member_list_reads():
            return sum((entry["method"], entry["path"]) == member_list
                       for entry in self.channel.entries_of(self.channel.sharer))

        for handed_notes in (False, True):
            with self.subTest(notes=handed_notes), WorkerNotes() as notes:
                mark = len(self.channel.requests_of(self.channel.sharer))
                reads = member_list_reads()
                failure = self.standins.path(f"fail-{handed_notes}")
                self.capture(f'while [ ! -e "{failure}" ]; do sleep 0.05; done\nexit 1')
                sharer = Subprocess.kestrion(["share-desktop", self.channel.channel_id], self.channel.sharer_home,
                                             server=self.server.base_url, env=self.environment(),
                                             notes=notes if handed_notes else None)
                self.addCleanup(sharer.stop)
                # Once the member list is read a second time, the first tick has said what it found.
                wait_until(lambda: member_list_reads() >= reads + 2, "two ticks of the share's key keeping")
                open(failure, "wb").close()
                self.assertEqual(sharer.wait(RUN_SECONDS), 1)
                self.assertEqual(sharer.remaining_stdout(), "")
                self.assertEqual(sharer.remaining_stderr(), "Error: FFmpeg exited with exit code: 1\n")
                self.assertEqual(notes.lines(), ["[share note] channel members: 1"] if handed_notes else [])
                self.assertEqual(self.channel.requests_of(self.channel.sharer)[mark:],
                                 self.channel.broadcast_requests())

    def test_ctrl_c_stops_the_capture_and_ends_the_share(self):
        self.capture("exec sleep 60")
        sharer = Subprocess.kestrion(["share-desktop", self.channel.channel_id], self.channel.sharer_home,
                                     server=self.server.base_url, env=self.environment())
        self.addCleanup(sharer.stop)
        wait_until(lambda: len(self.channel.requests_of(self.channel.sharer)) == 3, "the relay connection")
        capture = self.capture_pid()
        sharer.send_signal(signal.SIGINT)
        self.assertEqual(sharer.wait(RUN_SECONDS), 0, sharer.remaining_stderr())
        self.assertEqual(sharer.remaining_stdout(), self.expected_result(0))
        self.assertEqual(self.channel.requests_of(self.channel.sharer), self.channel.broadcast_requests())
        wait_until(lambda: process_ended(capture), "the capture to be killed")

    def test_ctrl_c_while_connecting_ends_the_share_at_once(self):
        self.capture("exec sleep 60")
        self.channel.hold_broadcaster_relay()
        sharer = Subprocess.kestrion(["share-desktop", self.channel.channel_id], self.channel.sharer_home,
                                     server=self.server.base_url, env=self.environment())
        self.addCleanup(sharer.stop)
        wait_until(lambda: len(self.channel.requests_of(self.channel.sharer)) == 2, "the share to start")
        capture = self.capture_pid()
        sharer.send_signal(signal.SIGINT)
        # The relay stays held: the interrupt gives up the connection instead of waiting for it.
        self.assertEqual(sharer.wait(RUN_SECONDS), 0, sharer.remaining_stderr())
        self.assertEqual(sharer.remaining_stdout(), self.expected_result(0))
        self.assertEqual(self.channel.requests_of(self.channel.sharer),
                         [request for request in self.channel.broadcast_requests() if request[0] != "GET"])
        self.channel.release_broadcaster_relay()
        wait_until(lambda: process_ended(capture), "the capture to be killed")

    def test_a_failed_end_of_share_does_not_change_the_result(self):
        self.capture("printf 'some bytes'")
        self.server.set_faults([{"method": "DELETE", "path": f"/api/v1/channels/{self.channel.channel_id}/screen",
                                 "status": 500, "body": "down"}])
        run = self.share()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, self.expected_result(10))

    def test_a_refused_relay_kills_the_capture_and_leaves_the_share(self):
        self.capture("exec sleep 60")
        path = relay_path(self.channel.channel_id)
        # The refusal waits, so the stand-in capture has written its pid before it is killed.
        self.server.set_faults([{"method": "GET", "path": path, "status": 403, "body": "not for you",
                                 "delay_ms": CAPTURE_START_MS}])
        run = self.share()
        self.assertEqual(run.returncode, 1)
        url = self.server.base_url.replace("http://", "ws://") + path
        self.assertEqual(run.stderr, f"Error: WebSocket upgrade to {url} failed: server returned 403 Forbidden: "
                                     "not for you\n")
        self.assertEqual(self.channel.requests_of(self.channel.sharer), self.channel.broadcast_requests()[:2]
                         + [("GET", path, 403)])
        self.assertTrue(process_ended(self.capture_pid()))
        self.assertTrue(self.channel.share_active())

    def test_without_ffmpeg_nothing_reaches_the_server(self):
        run = self.share(env={"DISPLAY": DISPLAY, **self.standins.environment(keep_system_programs=False)})
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, f"Error: {CAPTURE_NEEDS_FFMPEG}\n\nCaused by:\n    No such file or directory\n")
        self.assertEqual(self.channel.requests_of(self.channel.sharer), [])

    def test_system_audio_needs_a_device_name(self):
        self.capture("exit 0")
        missing = ("system audio on Windows needs a loopback capture device name in KESTRION_WINDOWS_AUDIO_DEVICE "
                   "(for example, Stereo Mix)")
        environment = self.environment()
        run = self.share("--system-audio", env=environment)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, f"Error: {missing}\n\nCaused by:\n    environment variable not found\n")
        run = self.share("--system-audio", env=self.environment(KESTRION_WINDOWS_AUDIO_DEVICE=" \t "))
        self.assertEqual(run.stderr, "Error: KESTRION_WINDOWS_AUDIO_DEVICE cannot be empty\n")
        self.assertEqual(self.channel.requests_of(self.channel.sharer), [])

        run = self.share("--system-audio", env=self.environment(KESTRION_WINDOWS_AUDIO_DEVICE="null.monitor"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.capture_args(), capture_line(audio_device="null.monitor"))


if __name__ == "__main__":
    unittest.main()
