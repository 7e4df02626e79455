"""publish-video and view-video of the real binary through the test server's screen relay, with an
aiohttp viewer of our own as the independent witness of what the relay carried."""

import json
import os
import select
import signal
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screen_fixtures import (  # noqa: E402
    ServerTestCase, RUN_SECONDS, BackgroundLoop, RelayRecorder, ScriptedRelay, Subprocess, TempHome, TestServer, VoiceChannel,
    request_body, run_kestrion, wait_until)


def pretty(value):
    return json.dumps(value, indent=2, sort_keys=True) + "\n"


class VideoRelay(ServerTestCase):
    def publisher(self, path, *options):
        process = Subprocess.kestrion(["publish-video", self.channel.channel_id, path, *options],
                                      self.channel.sharer_home, server=self.server.base_url)
        self.addCleanup(process.stop)
        return process

    def viewer(self, path, *options):
        process = Subprocess.kestrion(["view-video", self.channel.channel_id, path, *options],
                                      self.channel.viewer_home, server=self.server.base_url)
        self.addCleanup(process.stop)
        return process

    def write_input(self, name, data):
        path = os.path.join(self.channel.sharer_home.path, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def named_pipe(self, name):
        path = os.path.join(self.channel.sharer_home.path, name)
        os.mkfifo(path)
        return path

    def voice_path(self):
        return f"/api/v1/channels/{self.channel.channel_id}/voice"

    def published_requests(self):
        """A broadcaster's requests to a clean end, then the leave of the membership it joined to publish:
        joined only to broadcast, it would stay the channel's first member, whom every call there asks for
        its key, until the server let it lapse."""
        return self.channel.broadcast_requests() + [("DELETE", self.voice_path(), 204)]

    def listed(self):
        return [p["public_key"] for p in self.channel.recorder.call("GET", self.voice_path())]

    def test_a_regular_file_goes_out_in_whole_buffers(self):
        data = os.urandom(150_000)
        path = self.write_input("video.ts", data)
        self.channel.hold_broadcaster_relay()
        publisher = self.publisher(path)
        wait_until(self.channel.share_active, "the share to start")
        recorder = RelayRecorder(self.background, self.channel.recorder, self.channel.channel_id)
        recorder.wait_connected()
        self.channel.release_broadcaster_relay()

        self.assertEqual(publisher.wait(RUN_SECONDS), 0, publisher.remaining_stderr())
        self.assertEqual(publisher.remaining_stdout(), pretty(
            {"channel_id": self.channel.channel_id, "chunks": 3, "published_bytes": 150_000}))
        recorder.wait_ended()
        self.assertEqual(recorder.sizes, [65_536, 65_536, 18_928])
        self.assertEqual(recorder.binary, data)
        self.assertEqual(self.channel.requests_of(self.channel.sharer), self.published_requests())
        start = self.channel.entries_of(self.channel.sharer)[1]
        self.assertEqual(request_body(start), b'{"settings":{"width":1280,"height":720,"fps":30,'
                                              b'"bitrate_kbps":2500,"system_audio":false}}')
        self.assertFalse(self.channel.share_active())

    def test_an_empty_file_still_starts_and_ends_the_share_with_its_settings(self):
        path = self.write_input("empty.ts", b"")
        run = run_kestrion(["publish-video", self.channel.channel_id, path, "--width", "640", "--height", "360",
                            "--fps", "15", "--bitrate-kbps", "800", "--system-audio"],
                           self.channel.sharer_home, server=self.server.base_url, timeout=RUN_SECONDS)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.json(), {"channel_id": self.channel.channel_id, "chunks": 0, "published_bytes": 0})
        self.assertEqual(self.channel.requests_of(self.channel.sharer), self.published_requests())
        start = self.channel.entries_of(self.channel.sharer)[1]
        self.assertEqual(json.loads(request_body(start)), {"settings": {
            "width": 640, "height": 360, "fps": 15, "bitrate_kbps": 800, "system_audio": True}})

    def test_a_missing_input_fails_after_the_relay_is_up_and_leaves_only_the_membership(self):
        path = os.path.join(self.channel.sharer_home.path, "missing.ts")
        run = run_kestrion(["publish-video", self.channel.channel_id, path], self.channel.sharer_home,
                           server=self.server.base_url, timeout=RUN_SECONDS)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, f"Error: cannot open video input {path}\n\nCaused by:\n"
                                     "    No such file or directory\n")
        # The screen session is not ended (this server ends it with the broadcaster's membership).
        self.assertEqual(self.channel.requests_of(self.channel.sharer),
                         self.channel.broadcast_requests()[:3] + [("DELETE", self.voice_path(), 204)])
        self.assertEqual(self.listed(), [])

    def test_a_stopped_publisher_ends_its_share_and_leaves(self):
        cases = [
            # Its named pipe's writer never came: the open waits for it.
            ("waiting for the writer", b"", 0),
            # The writer sent some and holds the pipe open.
            ("streaming", os.urandom(5000), 1),
        ]
        for name, written, chunks in cases:
            with self.subTest(name):
                pipe = self.named_pipe(f"stopped-{chunks}.ts")
                before = len(self.channel.requests_of(self.channel.sharer))
                publisher = self.publisher(pipe)
                wait_until(lambda: len(self.channel.requests_of(self.channel.sharer)) == before + 3,
                           "the publisher's relay")
                writer = None
                if written:
                    recorder = RelayRecorder(self.background, self.channel.recorder, self.channel.channel_id)
                    recorder.wait_connected()
                    writer = os.open(pipe, os.O_WRONLY)
                    os.write(writer, written)
                    wait_until(lambda: recorder.binary == written, "the bytes on the relay")
                publisher.send_signal(signal.SIGTERM)
                self.assertEqual(publisher.wait(RUN_SECONDS), 0, publisher.remaining_stderr())
                if writer is not None:
                    os.close(writer)
                self.assertEqual(json.loads(publisher.remaining_stdout()), {
                    "channel_id": self.channel.channel_id, "chunks": chunks, "published_bytes": len(written)})
                self.assertEqual(self.channel.requests_of(self.channel.sharer)[-2:], self.published_requests()[-2:])
                self.assertEqual(self.listed(), [])
                self.assertFalse(self.channel.share_active())

    def test_a_named_pipe_round_trips_byte_for_byte_into_an_emptied_output(self):
        data = os.urandom(3 * 1024 * 1024 + 17)
        pipe = self.named_pipe("live.ts")
        output = os.path.join(self.channel.viewer_home.path, "saved.ts")
        with open(output, "wb") as file:
            file.write(b"old content that must go" * 1000)
        publisher = self.publisher(pipe)
        wait_until(self.channel.share_active, "the share to start")
        recorder = RelayRecorder(self.background, self.channel.recorder, self.channel.channel_id)
        recorder.wait_connected()
        viewer = self.viewer(output)
        wait_until(lambda: len(self.channel.requests_of(self.channel.viewer)) == 2, "the viewer's relay")

        def fill():
            with open(pipe, "wb") as file:
                file.write(data)
        writer = threading.Thread(target=fill)
        writer.start()
        self.assertEqual(publisher.wait(RUN_SECONDS), 0, publisher.remaining_stderr())
        writer.join()
        published = json.loads(publisher.remaining_stdout())
        self.assertEqual(published["published_bytes"], len(data))
        self.assertGreaterEqual(published["chunks"], len(data) // 65_536)

        self.assertEqual(viewer.wait(RUN_SECONDS), 0, viewer.remaining_stderr())
        self.assertEqual(viewer.remaining_stdout(), pretty(
            {"channel_id": self.channel.channel_id, "output": output, "received_bytes": len(data)}))
        with open(output, "rb") as file:
            self.assertEqual(file.read(), data)
        recorder.wait_ended()
        self.assertEqual(len(recorder.sizes), published["chunks"])
        self.assertTrue(all(0 < size <= 65_536 for size in recorder.sizes))
        self.assertEqual(recorder.binary, data)
        self.assertEqual(self.channel.requests_of(self.channel.viewer), [
            ("GET", f"/api/v1/channels/{self.channel.channel_id}/screen", 200),
            ("GET", f"/api/v1/channels/{self.channel.channel_id}/screen/relay", 101)])

    def test_view_without_a_share_fails_before_creating_the_output(self):
        output = os.path.join(self.channel.viewer_home.path, "never.ts")
        run = run_kestrion(["view-video", self.channel.channel_id, output], self.channel.viewer_home,
                           server=self.server.base_url, timeout=RUN_SECONDS)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, "Error: server returned 404 Not Found: no screen share in this channel\n")
        self.assertFalse(os.path.exists(output))

    def test_view_ends_at_its_time_limit_with_what_it_saved(self):
        pipe = self.named_pipe("idle.ts")
        self.publisher(pipe)   # stays open: nobody writes the pipe
        wait_until(self.channel.share_active, "the share to start")
        output = os.path.join(self.channel.viewer_home.path, "idle-out.ts")
        run = run_kestrion(["view-video", self.channel.channel_id, output, "--max-seconds", "1"],
                           self.channel.viewer_home, server=self.server.base_url, timeout=RUN_SECONDS)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.json()["received_bytes"], 0)
        self.assertEqual(os.path.getsize(output), 0)
        open(pipe, "wb").close()   # lets the publisher finish

    def test_view_an_unfit_output_path(self):
        pipe = self.named_pipe("unused.ts")
        self.publisher(pipe)
        wait_until(self.channel.share_active, "the share to start")
        output = os.path.join(self.channel.viewer_home.path, "no-folder", "out.ts")
        run = run_kestrion(["view-video", self.channel.channel_id, output], self.channel.viewer_home,
                           server=self.server.base_url, timeout=RUN_SECONDS)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, f"Error: cannot create video output {output}\n\nCaused by:\n"
                                     "    No such file or directory\n")
        open(pipe, "wb").close()


class ViewScriptedRelay(unittest.TestCase):
    """Relay streams the test server never sends: text frames, a cut connection."""

    CHANNEL = "0c3f5e7a-1b2d-4c6e-8f90-a1b2c3d4e5f6"

    @classmethod
    def setUpClass(cls):
        cls.background = BackgroundLoop()

    @classmethod
    def tearDownClass(cls):
        cls.background.stop()

    def view(self, script, *options):
        relay = ScriptedRelay(self.background, self.CHANNEL, script)
        self.addCleanup(relay.stop)
        home = TempHome()
        self.addCleanup(home.remove)
        output = os.path.join(home.path, ".", "saved.ts")
        run = run_kestrion(["view-video", self.CHANNEL, output, *options], home, server=relay.base_url,
                           timeout=RUN_SECONDS)
        with open(output, "rb") as file:
            return run, output, file.read()

    def test_text_is_neither_written_nor_counted_and_close_ends_normally(self):
        run, output, saved = self.view([("binary", b"first"), ("text", "not video"), ("binary", b"-second"),
                                        ("close",)])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, pretty({"channel_id": self.CHANNEL, "output": output, "received_bytes": 12}))
        self.assertEqual(saved, b"first-second")

    def test_a_cut_connection_ends_normally(self):
        run, _, saved = self.view([("binary", b"x" * 70_000), ("drop",)])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.json()["received_bytes"], 70_000)
        self.assertEqual(saved, b"x" * 70_000)

    def test_the_time_limit_keeps_what_arrived_before_it(self):
        run, _, saved = self.view([("binary", b"early"), ("sleep", 5), ("binary", b"late")], "--max-seconds", "1")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(saved, b"early")
        self.assertEqual(run.json()["received_bytes"], 5)

    def test_what_arrived_while_a_write_was_blocked_is_saved_after_the_time_limit(self):
        # The output is a pipe that nobody reads until the limit has passed: the viewer is stuck in the
        # write of the first message while the two others arrive, and must still save them afterwards.
        first, second, third = b"1" * 70_000, b"2" * 10_000, b"3" * 10_000
        relay = ScriptedRelay(self.background, self.CHANNEL, [("binary", first), ("binary", second),
                                                              ("binary", third)])
        self.addCleanup(relay.stop)
        home = TempHome()
        self.addCleanup(home.remove)
        output = os.path.join(home.path, "saved.ts")
        os.mkfifo(output)
        reader = os.open(output, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        limit_seconds = 2
        started = time.monotonic()
        view = Subprocess.kestrion(["view-video", self.CHANNEL, output, "--max-seconds", str(limit_seconds)], home,
                                   relay.base_url)
        self.addCleanup(view.stop)
        # The limit itself cannot be watched from outside; reading before it passes would only make the
        # case easier (everything saved in time), never fail it.
        time.sleep(max(0.0, started + limit_seconds + 1 - time.monotonic()))
        saved = b""
        deadline = time.monotonic() + RUN_SECONDS
        while view.poll() is None and time.monotonic() < deadline:
            if select.select([reader], [], [], 0.1)[0]:
                saved += os.read(reader, 65536)
        self.assertEqual(view.wait(RUN_SECONDS), 0, view.remaining_stderr())
        while chunk := os.read(reader, 65536):
            saved += chunk
        self.assertEqual(json.loads(view.remaining_stdout())["received_bytes"], len(first + second + third))
        self.assertEqual(saved, first + second + third)


if __name__ == "__main__":
    unittest.main()
