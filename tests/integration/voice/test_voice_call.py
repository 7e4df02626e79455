"""Voice calls between real voice-call processes, each on a PulseAudio server of its own with two null
sinks: "mic" (whose monitor is the member's microphone) and "spk" (the member's speaker). A tone played
into one member's microphone must come out of another member's speaker."""

import array
import contextlib
import email.utils
import json
import math
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.environ["KESTRION_SOURCE_DIR"], "tests", "support"))
from connection_cutter import ConnectionCutter  # noqa: E402
from kestrion_testing import Subprocess, TempHome, TestServer, WorkerNotes, run_kestrion  # noqa: E402

RATE = 48000
PULSE_START_SECONDS = 10
# A request that crossed the distributor's view of the member list is asked again after four
# membership ticks, so a key can take that long plus two ticks.
KEY_SECONDS = 30
# From a worker's start to its sound streams open: only ends a hung test. A loaded machine can take most
# of the worker's own limit for the sound system (20 s) there, which the key's limit must not count.
AUDIO_START_SECONDS = 60
TONE_HZ = 440.0
TONE_AMPLITUDE = 0.5
TONE_CHUNK_SECONDS = 1.0
# A listener's speaker is recorded a window at a time until a window shows what is awaited; the limit
# only ends a hung test (the tone's way through capture, relay, jitter buffer and playback, a late key).
LISTEN_WINDOW_SECONDS = 1.5
LISTEN_SECONDS = 60
SILENCE_RMS = 0.001
# The tone as a listener hears it played out whole: a quarter of its level over a window.
CLEAR_TONE_RMS = TONE_AMPLITUDE / math.sqrt(2) / 4
# The tone ten times above silence and stronger than every other frequency: decrypted with the sender's
# key, however much of it a starved machine's sound server let through.
DECRYPTED_TONE_RMS = 10 * SILENCE_RMS
OTHER_FREQUENCIES_HZ = (220.0, 660.0, 1000.0)
DRAIN_SECONDS = 5
JOIN_DELAY_MS = 1500


class PulseServer:
    """A PulseAudio daemon in its own runtime folder; clients reach it through that folder alone."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="kestrion-pulse-")
        self.environment = {"PULSE_RUNTIME_PATH": self.folder, "PULSE_STATE_PATH": self.folder,
                            "PULSE_SERVER": f"unix:{self.folder}/native"}
        self._log = open(os.path.join(self.folder, "log"), "wb")
        self._process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--load=module-native-protocol-unix", f"--load=module-null-sink sink_name=spk rate={RATE}",
             f"--load=module-null-sink sink_name=mic rate={RATE}"],
            env=self.env(), stdout=self._log, stderr=self._log, close_fds=True)
        deadline = time.monotonic() + PULSE_START_SECONDS
        while self.pactl("info").returncode != 0:
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("pulseaudio did not start")
            time.sleep(0.1)
        self.pactl("set-default-sink", "spk")
        self.pactl("set-default-source", "mic.monitor")

    def env(self, extra=None):
        environment = dict(os.environ, HOME=self.folder, **self.environment)
        environment.update(extra or {})
        return environment

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env(), capture_output=True)

    def play(self, samples):
        """Plays float samples into the member's microphone."""
        pcm = array.array("h", (int(max(-1.0, min(1.0, s)) * 32767) for s in samples)).tobytes()
        return subprocess.Popen(["pacat", "--playback", "--device=mic", "--raw", "--format=s16le",
                                 f"--rate={RATE}", "--channels=1", "--latency-msec=20"],
                                stdin=subprocess.PIPE, env=self.env(), close_fds=True), pcm

    def record(self, seconds):
        """What the member's speaker played for `seconds`, as floats."""
        process = subprocess.Popen(["parec", "--device=spk.monitor", "--raw", "--format=s16le",
                                    f"--rate={RATE}", "--channels=1", "--latency-msec=20"],
                                   stdout=subprocess.PIPE, env=self.env(), close_fds=True)
        wanted = int(seconds * RATE) * 2
        data = b""
        deadline = time.monotonic() + seconds + 5
        while len(data) < wanted and time.monotonic() < deadline:
            chunk = os.read(process.stdout.fileno(), wanted - len(data))
            if not chunk:
                break
            data += chunk
        process.kill()
        process.wait()
        process.stdout.close()
        return [s / 32768.0 for s in array.array("h", data[:len(data) // 2 * 2])]

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(5)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def write_controls(path, text):
    """Replaces the control file whole, as the desktop does: the call never reads it half written."""
    with open(path + ".new", "w", encoding="utf-8") as file:
        file.write(text)
    os.replace(path + ".new", path)


def tone(seconds, hz=TONE_HZ, amplitude=TONE_AMPLITUDE):
    return [amplitude * math.sin(2 * math.pi * hz * n / RATE) for n in range(int(seconds * RATE))]


def goertzel_power(samples, hz):
    """Relative power of one frequency (Goertzel), independent of our own signal processing."""
    coefficient = 2 * math.cos(2 * math.pi * hz / RATE)
    previous = before = 0.0
    for sample in samples:
        previous, before = sample + coefficient * previous - before, previous
    return (previous * previous + before * before - coefficient * previous * before) / (len(samples) ** 2)


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / max(len(samples), 1))


def tone_missing(samples, least_rms=CLEAR_TONE_RMS):
    """Why `samples` are not clearly the test tone (at least `least_rms`), or None when they are."""
    if rms(samples) <= least_rms:
        return f"tone too quiet (rms {rms(samples):.4f})"
    wanted = goertzel_power(samples, TONE_HZ)
    for other in OTHER_FREQUENCIES_HZ:
        if wanted <= 20 * goertzel_power(samples, other):
            return f"{other} Hz too strong"
    return None


class SteadyTone:
    """A tone played into a member's microphone without end, until stopped."""

    def __init__(self, pulse):
        self.player, self.chunk = pulse.play(tone(TONE_CHUNK_SECONDS))
        self.stopping = threading.Event()
        self.feeder = threading.Thread(target=self._feed, daemon=True)
        self.feeder.start()

    def _feed(self):
        try:
            while not self.stopping.is_set():
                self.player.stdin.write(self.chunk)
                self.player.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass  # stopped

    def stop(self):
        self.stopping.set()
        self.player.kill()
        self.player.wait()
        self.feeder.join(10)
        with contextlib.suppress(BrokenPipeError):   # what the killed player did not take
            self.player.stdin.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class Member:
    def __init__(self, server, server_id, channel, extra_args=()):
        self.home = TempHome()
        self.identity = self.home.write_identity()
        self.client = server.client(self.identity)
        self.pulse = PulseServer()
        self.server_id, self.channel = server_id, channel
        self.base_url = server.base_url
        self.extra_args = list(extra_args)
        self.worker = None
        self.lines = []
        # Its notes, as the desktop keeps them in the worker log.
        self.notes = WorkerNotes()

    def start(self):
        self.worker = Subprocess.kestrion(
            ["voice-call", self.server_id, self.channel, *self.extra_args], self.home, self.base_url,
            env=self.pulse.env(), notes=self.notes)
        # Drained all the time: the audio library's own warnings must never fill the pipe.
        self.progress = queue.Queue()
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        while True:
            try:
                line = self.worker.read_stderr_line(3600)
            except (OSError, ValueError):  # the pipe was closed by stop()
                line = None
            if line is None:
                self.progress.put(None)
                return
            if line.startswith("[voice]") or line.startswith("Error") or line.startswith("    "):
                self.progress.put(line)

    def start_call(self):
        """Starts the call and waits for its sound streams."""
        self.start()
        self.wait_for("[voice] output playback ready", AUDIO_START_SECONDS)

    def wait_for(self, line, timeout=KEY_SECONDS):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                got = self.progress.get(timeout=max(deadline - time.monotonic(), 0.01))
            except queue.Empty:
                break
            if got is None:
                break
            self.lines.append(got)
            if got == line:
                return
        raise AssertionError(f"no {line!r}; saw {self.lines!r}")

    def rest_of_progress(self):
        self.reader.join(DRAIN_SECONDS)
        while not self.progress.empty():
            got = self.progress.get()
            if got is not None:
                self.lines.append(got)
        return self.lines

    def stop(self):
        if self.worker:
            self.worker.stop()
            if os.environ.get("VOICE_DEBUG"):
                print(self.rest_of_progress(), self.notes.lines(), file=sys.stderr)
        self.pulse.stop()
        self.notes.remove()
        self.home.remove()


class VoiceCallTest(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.addCleanup(self.server.stop)
        self.members = []

    def call_with(self, count, extra_args=()):
        owner_home = TempHome()
        self.addCleanup(owner_home.remove)
        first = Member(self.server, "", "", extra_args)
        self.addCleanup(first.stop)
        created = first.client.create_server()
        server_id = created["id"]
        channel = first.client.call("POST", f"/api/v1/servers/{server_id}/channels",
                                    {"name": "Talk", "kind": "voice"})["id"]
        first.server_id, first.channel = server_id, channel
        members = [first]
        for _ in range(count - 1):
            member = Member(self.server, server_id, channel, extra_args)
            self.addCleanup(member.stop)
            member.client.join(created["invite"])
            members.append(member)
        return members

    def wait_for_tone(self, listener, heard=True, least_rms=CLEAR_TONE_RMS):
        """Records the listener's speaker a window at a time until a window holds the tone at
        `least_rms` or more (or, with `heard` false, silence)."""
        deadline = time.monotonic() + LISTEN_SECONDS
        while True:
            samples = listener.pulse.record(LISTEN_WINDOW_SECONDS)
            missing = tone_missing(samples, least_rms) if heard else (
                None if rms(samples) < SILENCE_RMS else f"still heard (rms {rms(samples):.4f})")
            if missing is None:
                return
            if time.monotonic() > deadline:
                self.fail(f"the listener's last window: {missing}")

    def wait_for_quiet_from(self, listener, counter, relay):
        """Records the listener's speaker a window at a time until a window is silent while the counted
        member sent nothing on the relay, and gives what that member had sent by then. A quiet window
        alone proves nothing on a loaded machine: what was sent before may still wait in the relay's
        queue or the sound server."""
        deadline = time.monotonic() + LISTEN_SECONDS
        while True:
            sent = counter.bytes_sent(relay)
            level = rms(listener.pulse.record(LISTEN_WINDOW_SECONDS))
            if level < SILENCE_RMS and counter.bytes_sent(relay) == sent:
                return sent
            if time.monotonic() > deadline:
                self.fail(f"the listener's last window: still heard (rms {level:.4f}), "
                          f"{counter.bytes_sent(relay) - sent} bytes sent meanwhile")

    def test_tone_reaches_the_other_member_and_the_call_ends_cleanly(self):
        first, second = self.call_with(2)
        for member in (first, second):
            member.start_call()
        for member in (first, second):
            member.wait_for("[voice] end-to-end media key ready")
        with SteadyTone(second.pulse):
            self.wait_for_tone(first)
        with SteadyTone(first.pulse):
            self.wait_for_tone(second)
        for number, member in zip((signal.SIGINT, signal.SIGTERM), (first, second)):
            member.worker.send_signal(number)
            self.assertEqual(member.worker.wait(15), 0)
            self.assertEqual(json.loads(member.worker.remaining_stdout()),
                             {"channel_id": member.channel, "left": True})
            self.assertIn("[voice] call stopped and membership left", member.rest_of_progress())

    def test_late_joiner_gets_the_key_and_the_control_file_mutes(self):
        control = tempfile.NamedTemporaryFile("w", prefix="kestrion-voice-", suffix=".state", delete=False)
        control.write("0 0 1\n")
        control.close()
        self.addCleanup(os.remove, control.name)
        first, second, late = self.call_with(3)
        first.extra_args = ["--control-file", control.name]
        counter = ConnectionCutter(self.server.port)  # counts what the muted member sends
        self.addCleanup(counter.stop)
        first.base_url = counter.base_url
        relay = f"/api/v1/channels/{first.channel}/voice/relay"
        for member in (first, second):
            member.start_call()
        for member in (first, second):
            member.wait_for("[voice] end-to-end media key ready")

        late.start_call()
        late.wait_for("[voice] participant set changed: 3 active")
        late.wait_for("[voice] end-to-end media key ready")
        for member in (first, second):
            member.wait_for("[voice] participant set changed: 3 active")
        # What is asked here is the key: any window of the tone proves it, as three calls on a loaded
        # machine's sound servers may play out only part of it.
        with SteadyTone(late.pulse):
            self.wait_for_tone(first, least_rms=DECRYPTED_TONE_RMS)   # once the earlier members took the new key

        with SteadyTone(first.pulse):
            self.wait_for_tone(late, least_rms=DECRYPTED_TONE_RMS)
            write_controls(control.name, "1 0 1\n")
            muted_at = self.wait_for_quiet_from(late, counter, relay)
            late.pulse.record(LISTEN_WINDOW_SECONDS)
            self.assertEqual(counter.bytes_sent(relay), muted_at, "a muted member still sent voice packets")
            write_controls(control.name, "0 0 1\n")
            self.wait_for_tone(late, least_rms=DECRYPTED_TONE_RMS)
        self.assertGreater(counter.bytes_sent(relay), muted_at)

    def test_a_joiner_of_a_channel_held_by_a_published_video_gets_the_key(self):
        # The publisher holds the channel's first membership, which every joiner asks for the key.
        publisher_member, joiner = self.call_with(2)
        pipe = os.path.join(publisher_member.home.path, "live.ts")
        os.mkfifo(pipe)
        publisher = Subprocess.kestrion(["publish-video", publisher_member.channel, pipe], publisher_member.home,
                                        publisher_member.base_url)
        self.addCleanup(publisher.stop)
        input_done = threading.Event()

        def hold_input_open():
            with open(pipe, "wb"):
                input_done.wait()
        writer = threading.Thread(target=hold_input_open, daemon=True)
        writer.start()
        voice_path = f"/api/v1/channels/{publisher_member.channel}/voice"

        def publisher_listed_in_an_earlier_second():
            # Members who joined in the same second are ordered by key: the joiner joins a second later.
            reply = joiner.client.request("GET", voice_path)
            listed = json.loads(reply.body)
            now = email.utils.parsedate_to_datetime(dict(reply.headers)["Date"]).timestamp()
            return [p["public_key"] for p in listed] == [publisher_member.client.key_text] \
                and now > listed[0]["joined_at"]
        deadline = time.monotonic() + KEY_SECONDS
        while not publisher_listed_in_an_earlier_second():
            self.assertLess(time.monotonic(), deadline, "the publisher's membership never showed")
            time.sleep(0.1)

        joiner.start_call()
        joiner.wait_for("[voice] end-to-end media key ready")
        input_done.set()
        writer.join()
        self.assertEqual(publisher.wait(15), 0, publisher.remaining_stderr())
        self.assertEqual(json.loads(publisher.remaining_stdout())["published_bytes"], 0)

    def publish_a_clip(self, member):
        """publish-video of a short file as `member`, to its end."""
        video = os.path.join(member.home.path, "clip.ts")
        with open(video, "wb") as file:
            file.write(os.urandom(200_000))
        published = run_kestrion(["publish-video", member.channel, video], member.home, server=member.base_url)
        self.assertEqual(published.returncode, 0, published.stderr)
        self.assertEqual(published.json()["published_bytes"], 200_000)

    def test_a_call_joined_after_a_published_video_ended_connects_at_once(self):
        # Joined only to publish, the publisher must not stay the first member, whom the joiner would
        # ask for the key until the server let the membership lapse (a minute, past KEY_SECONDS).
        publisher_member, joiner = self.call_with(2)
        self.publish_a_clip(publisher_member)
        voice_path = f"/api/v1/channels/{joiner.channel}/voice"
        self.assertEqual(joiner.client.call("GET", voice_path), [])
        joiner.start_call()
        joiner.wait_for("[voice] end-to-end media key ready")
        self.assertEqual([p["public_key"] for p in joiner.client.call("GET", voice_path)], [joiner.client.key_text])

    def test_a_publisher_beside_its_identitys_call_leaves_the_membership_to_the_call(self):
        (caller,) = self.call_with(1)
        caller.start_call()
        caller.wait_for("[voice] end-to-end media key ready")
        published_from = len(self.server.requests())
        self.publish_a_clip(caller)
        voice_path = f"/api/v1/channels/{caller.channel}/voice"
        leaves = [entry for entry in self.server.requests()[published_from:]
                  if (entry["method"], entry["path"]) == ("DELETE", voice_path)]
        self.assertEqual(leaves, [], "the publisher left the call's membership")
        self.assertIsNone(caller.worker.poll(), "the call ended")
        self.assertEqual([p["public_key"] for p in caller.client.call("GET", voice_path)], [caller.client.key_text])

    def test_an_interrupt_during_start_up_still_leaves_the_channel(self):
        (member,) = self.call_with(1)
        voice_path = f"/api/v1/channels/{member.channel}/voice"
        self.server.set_faults([{"method": "POST", "path": voice_path, "delay_ms": JOIN_DELAY_MS}])
        member.start()
        member.wait_for("[voice] starting encrypted call")
        member.worker.send_signal(signal.SIGINT)  # while the join is still on its way
        self.assertEqual(member.worker.wait(15), 0)
        self.assertEqual(json.loads(member.worker.remaining_stdout()), {"channel_id": member.channel, "left": True})
        self.assertIn("[voice] call stopped and membership left", member.rest_of_progress())
        self.assertEqual(member.client.call("GET", voice_path), [])

    def test_a_start_whose_answer_never_came_is_asked_again_and_a_refusal_ends_it(self):
        cases = [  # (what, method, path under the channel, the fault's reply, the call goes on)
            ("the join", "POST", "/voice", {"drop": True}, True),
            ("the relay", "GET", "/voice/relay", {"drop": True}, True),
            ("a refused join", "POST", "/voice", {"status": 403, "body": "not for you"}, False),
        ]
        for what, method, path, reply, goes_on in cases:
            with self.subTest(what):
                (member,) = self.call_with(1)
                self.server.set_faults([{"method": method, "path": f"/api/v1/channels/{member.channel}{path}",
                                         "times": 1, **reply}])
                member.start()
                if goes_on:
                    member.wait_for("[voice] relay connected")
                    self.assertTrue(any(line.startswith(f"[voice note] {what} got no answer: ")
                                        for line in member.notes.lines()), member.notes.lines())
                    self.assertFalse(any("got no answer" in line for line in member.lines), member.lines)
                    member.worker.send_signal(signal.SIGINT)
                    self.assertEqual(member.worker.wait(15), 0)
                else:
                    self.assertEqual(member.worker.wait(15), 1)
                    self.assertFalse(any("got no answer" in line
                                         for line in member.rest_of_progress() + member.notes.lines()))
                self.server.set_faults([])

    def test_a_dropped_relay_is_reconnected_while_voice_flows(self):
        first, second = self.call_with(2)
        cutter = ConnectionCutter(self.server.port)
        self.addCleanup(cutter.stop)
        second.base_url = cutter.base_url
        for member in (first, second):
            member.start_call()
        for member in (first, second):
            member.wait_for("[voice] end-to-end media key ready")
        # Both microphones keep sending, so the drop meets a send as often as the pending read. Only the
        # relay is cut: a membership request lost on its way ends the call by design.
        self.assertEqual(cutter.cut(f"/api/v1/channels/{second.channel}/voice/relay"), 1)
        second.wait_for("[voice] relay disconnected; reconnecting")
        second.wait_for("[voice] reconnect attempt 1 in 1s")
        second.wait_for("[voice] relay reconnected")
        with SteadyTone(second.pulse):
            self.wait_for_tone(first)
        with SteadyTone(first.pulse):
            self.wait_for_tone(second)

    def test_the_status_file_follows_the_call_and_beats(self):
        (member,) = self.call_with(1)
        folder = tempfile.mkdtemp(prefix="kestrion-status-")
        self.addCleanup(shutil.rmtree, folder, True)
        status_file = os.path.join(folder, "call.status")
        member.extra_args = ["--status-file", status_file]
        cutter = ConnectionCutter(self.server.port)
        self.addCleanup(cutter.stop)
        member.base_url = cutter.base_url
        member.start_call()

        def read_status():
            try:
                with open(status_file, encoding="ascii") as file:
                    stage, beat = file.read().split()
                return stage, int(beat)
            except (OSError, ValueError):
                return None

        def wait_for_stage(stage):
            deadline = time.monotonic() + KEY_SECONDS
            while time.monotonic() < deadline:
                status = read_status()
                if status and status[0] == stage:
                    return status[1]
                time.sleep(0.02)
            self.fail(f"the status file never said {stage}; it says {read_status()}")

        member.wait_for("[voice] end-to-end media key ready")
        ready_beat = wait_for_stage("connected")
        # The beat goes on while the call does, about once a second.
        deadline = time.monotonic() + KEY_SECONDS
        while read_status()[1] < ready_beat + 2:
            self.assertLess(time.monotonic(), deadline, "the beat stopped")
            time.sleep(0.1)
        self.assertEqual(cutter.cut(f"/api/v1/channels/{member.channel}/voice/relay"), 1)
        wait_for_stage("reconnecting")
        member.wait_for("[voice] relay reconnected")
        wait_for_stage("connected")


if __name__ == "__main__":
    unittest.main()
