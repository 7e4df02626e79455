"""Shared pieces of the screen-relay tests: a voice channel on the test server with three members, an
independent relay viewer written with aiohttp, a scripted relay for replies the test server never
gives, stand-in ffmpeg and ffplay programs, and an Xvfb display of the test's own."""

import asyncio
import base64
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import aiohttp
from aiohttp import web

sys.path.insert(0, os.path.join(os.environ.get("KESTRION_SOURCE_DIR", os.getcwd()), "tests", "support"))
from kestrion_testing import (  # noqa: E402,F401  (re-exported for the test modules)
    Identity, Subprocess, TempHome, TestServer, WorkerNotes, kestrion_command, run_kestrion)

RUN_SECONDS = 30
# Bounds only end a hung test: a loaded two-core machine must stay well inside them.
WAIT_SECONDS = 60
# Long enough for a viewer to connect while the broadcaster's own relay upgrade is held back.


def wait_until(condition, what, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise AssertionError(f"timed out waiting for {what}")


def relay_path(channel_id):
    return f"/api/v1/channels/{channel_id}/screen/relay"


class VoiceChannel:
    """A server with a voice channel; `sharer` owns it, `viewer` and `recorder` are members."""

    def __init__(self, server):
        self.server = server
        self.sharer_home, self.viewer_home = TempHome(), TempHome()
        self.sharer = server.client(self.sharer_home.write_identity())
        self.viewer = server.client(self.viewer_home.write_identity())
        self.recorder = server.client(Identity())
        created = self.sharer.create_server()
        self.server_id = created["id"]
        self.viewer.join(created["invite"])
        self.recorder.join(created["invite"])
        self.channel_id = self.sharer.call(
            "POST", f"/api/v1/servers/{self.server_id}/channels", {"name": "Stage", "kind": "voice"})["id"]

    def remove(self):
        self.release_broadcaster_relay()
        self.sharer_home.remove()
        self.viewer_home.remove()

    def share_active(self):
        return self.recorder.request("GET", f"/api/v1/channels/{self.channel_id}/screen").status == 200

    def hold_broadcaster_relay(self):
        """Holds the next relay upgrade (the broadcaster's) until `release_broadcaster_relay`, so the
        viewers are in place before its first byte."""
        self.hold_path = os.path.join(self.sharer_home.path, "broadcaster-relay.hold")
        open(self.hold_path, "wb").close()
        self.server.set_faults([{"method": "GET", "path": relay_path(self.channel_id), "key": self.sharer.key_text,
                                 "hold_path": self.hold_path, "times": 1}])

    def release_broadcaster_relay(self):
        if getattr(self, "hold_path", None) and os.path.exists(self.hold_path):
            os.remove(self.hold_path)

    def requests_of(self, client):
        """(method, path, status) of the requests `client` signed about this channel, oldest first, but
        for the member-list reads of a share that keeps the channel's voice keys: what a broadcaster
        holds and ends is in the others."""
        member_list = f"/api/v1/channels/{self.channel_id}/voice"
        return [(entry["method"], entry["path"], entry["status"]) for entry in self.entries_of(client)
                if (entry["method"], entry["path"]) != ("GET", member_list)]

    def entries_of(self, client):
        return [entry for entry in self.server.requests() if self.channel_id in entry["path"]
                and ["x-kestrion-key", client.key_text] in [[n.lower(), v] for n, v in entry["headers"]]]

    def broadcast_requests(self):
        """The requests a broadcaster makes from start to a clean end, with the server's statuses."""
        voice, screen = f"/api/v1/channels/{self.channel_id}/voice", f"/api/v1/channels/{self.channel_id}/screen"
        return [("POST", voice, 200), ("POST", screen, 200), ("GET", relay_path(self.channel_id), 101),
                ("DELETE", screen, 204)]


def request_body(entry):
    return base64.b64decode(entry["body_base64"]) if entry.get("body_base64") else b""


class BackgroundLoop:
    """An asyncio loop on a thread of its own, for peers that run beside the blocking test code."""

    def __init__(self):
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()

    def run(self, coroutine, timeout=WAIT_SECONDS):
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop).result(timeout)

    def start(self, coroutine):
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop)

    def stop(self):
        async def cancel_the_rest():
            tasks = [task for task in asyncio.all_tasks() if task is not asyncio.current_task()]
            for task in tasks:
                task.cancel()
            await asyncio.gather(*tasks, return_exceptions=True)
        self.run(cancel_the_rest())
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(WAIT_SECONDS)
        self.loop.close()


class ServerTestCase(unittest.TestCase):
    """One test server and one background event loop per test class; a fresh voice channel per test."""

    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()
        cls.background = BackgroundLoop()

    @classmethod
    def tearDownClass(cls):
        cls.background.stop()
        cls.server.stop()

    def setUp(self):
        self.server.set_faults([])
        self.channel = VoiceChannel(self.server)
        self.addCleanup(self.channel.remove)


class RelayRecorder:
    """A viewer of the relay written with aiohttp: keeps every message it receives until the relay ends."""

    def __init__(self, background, client, channel_id):
        self.messages = []  # (kind, bytes)
        self.connected = threading.Event()
        self.ended = threading.Event()
        self._future = background.start(self._record(client, relay_path(channel_id)))

    async def _record(self, client, path):
        async with aiohttp.ClientSession() as session:
            socket = await client.websocket(session, path)
            self.connected.set()
            try:
                async for message in socket:
                    if message.type == aiohttp.WSMsgType.BINARY:
                        self.messages.append(("binary", bytes(message.data)))
                    elif message.type == aiohttp.WSMsgType.TEXT:
                        self.messages.append(("text", message.data.encode()))
            finally:
                self.ended.set()

    def wait_connected(self):
        if not self.connected.wait(WAIT_SECONDS):
            raise AssertionError("the recorder did not connect")

    def wait_ended(self):
        self._future.result(RUN_SECONDS)

    @property
    def binary(self):
        return b"".join(data for kind, data in self.messages if kind == "binary")

    @property
    def sizes(self):
        return [len(data) for kind, data in self.messages if kind == "binary"]


class ScriptedRelay:
    """A stand-in server for one channel: GET .../screen answers a ScreenShareSession and the relay plays
    `script` to each viewer, a list of ("binary", bytes), ("text", str), ("sleep", seconds), ("wait_for",
    path) (until that file exists), ("close",) or ("drop",) (the connection cut without a close frame). Without ("close",) or ("drop",) at the end
    the relay stays open. With `upgrade_after` (a path) the upgrade itself waits until that file exists.
    Signatures are not checked: only the client's handling of the stream is."""

    def __init__(self, background, channel_id, script, upgrade_after=None):
        self.script = script
        self.upgrade_after = upgrade_after
        self.channel_id = channel_id
        self.background = background
        self.upgrades = 0
        self.runner = None
        self.base_url = background.run(self._start())

    async def _start(self):
        app = web.Application()
        app.router.add_get(f"/api/v1/channels/{self.channel_id}/screen", self._session)
        app.router.add_get(relay_path(self.channel_id), self._relay)
        self.runner = web.AppRunner(app, access_log=None)
        await self.runner.setup()
        site = web.TCPSite(self.runner, "127.0.0.1", 0, shutdown_timeout=0.2)
        await site.start()
        port = site._server.sockets[0].getsockname()[1]
        return f"http://127.0.0.1:{port}"

    async def _session(self, _request):
        return web.json_response({
            "channel_id": self.channel_id, "broadcaster_key": Identity().key_text,
            "broadcaster_name": "Sharer", "settings": {"width": 1280, "height": 720, "fps": 30,
                                                       "bitrate_kbps": 2500, "system_audio": False},
            "started_at": 1700000000, "active_for_seconds": 5})

    async def _relay(self, request):
        while self.upgrade_after and not os.path.exists(self.upgrade_after):
            await asyncio.sleep(0.01)
        self.upgrades += 1
        socket = web.WebSocketResponse()
        await socket.prepare(request)
        for step in self.script:
            if step[0] == "binary":
                await socket.send_bytes(step[1])
            elif step[0] == "text":
                await socket.send_str(step[1])
            elif step[0] == "sleep":
                await asyncio.sleep(step[1])
            elif step[0] == "wait_for":
                while not os.path.exists(step[1]):
                    await asyncio.sleep(0.01)
            elif step[0] == "close":
                await socket.close()
                return socket
            elif step[0] == "drop":
                request.transport.close()
                return socket
        await asyncio.sleep(3600)
        return socket

    def stop(self):
        self.background.run(self.runner.cleanup())


class StandIns:
    """A folder put in front of PATH holding stand-in programs (shell scripts)."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="kestrion-standins-")

    def add(self, name, script, interpreter="/bin/sh"):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as file:
            file.write(f"#!{interpreter}\n" + script)
        os.chmod(path, 0o755)
        return path

    def path(self, name):
        return os.path.join(self.folder, name)

    def environment(self, keep_system_programs=True):
        search = self.folder + (":" + os.environ.get("PATH", "/usr/bin:/bin") if keep_system_programs else "")
        return {"PATH": search}

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


# The encoder probe of a stand-in ffmpeg always fails, so the capture uses libx264.
STAND_IN_PROBE = 'case "$*" in *lavfi*) exit 1 ;; esac\n'


def recording_player(standins, record_name="player.ts"):
    """A stand-in ffplay that writes its arguments, one a line, and then everything it reads. The copy runs
    in a session of its own (the kill that ends a viewing reaches the player's whole process group), so
    that kill does not cut off what is still in the pipe:
    let the relay wait for "<record>.pid" before it ends the stream (the player's copy is running then),
    and call `wait_for_recording` before reading the record."""
    record = standins.path(record_name)
    # A background job's stdin would be /dev/null: hand it the pipe through another descriptor.
    # The copy names itself once it has left the group, so the relay never ends the stream before.
    standins.add("ffplay", f'printf "%s\\n" "$@" > "{record}.args"\nexec 3<&0\n'
                           f'setsid sh -c \'echo $$ > "{record}.pid"; exec cat\' <&3 > "{record}" &\nwait\n')
    return record


def process_ended(pid):
    """True once `pid` has ended, zombies included (an orphan may wait a while to be reaped)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as file:
            return file.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


def wait_for_recording(record):
    """Waits until the player's copy has seen the end of its input."""
    def copy_ended():
        try:
            with open(record + ".pid", encoding="ascii") as file:
                return process_ended(int(file.read()))
        except (FileNotFoundError, ValueError):
            return False
    wait_until(copy_ended, "the player's copy to end")


class Display:
    """An Xvfb server on a display number it picks itself, checked to accept a client before use."""

    ATTEMPTS = 3

    def __init__(self, size="1024x768x24"):
        if shutil.which("Xvfb") is None:
            raise unittest.SkipTest("Xvfb is not installed")
        self.process = None
        self.log = tempfile.NamedTemporaryFile(prefix="kestrion-xvfb-", suffix=".log")
        for _ in range(self.ATTEMPTS):
            number = self._start(size)
            if number is not None and self._accepts_clients(number):
                self.name = ":" + number
                return
            self.stop()
        raise AssertionError("Xvfb did not start")

    def _start(self, size):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(write_end)
        try:
            return self._read_display_number(read_end)
        finally:
            os.close(read_end)

    @staticmethod
    def _read_display_number(read_end):
        """Xvfb writes the number and its newline apart; closing the pipe between the two kills it."""
        deadline = time.monotonic() + WAIT_SECONDS
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                return None
            number += chunk
        return number.decode().strip() or None

    def _accepts_clients(self, number):
        """Another X server started at the same moment may have taken the number; ask ours directly."""
        if self.process.poll() is not None:
            return False
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            try:
                client.connect(f"\0/tmp/.X11-unix/X{number}")
                return True
            except OSError:
                return False

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def report(self):
        """How the server is doing, with what it wrote, for a failure message."""
        with open(self.log.name, encoding="utf-8", errors="replace") as file:
            return f"Xvfb {self.name} {'running' if self.alive() else 'ended'}: {file.read()[-2000:]}"

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def probe_stream(path):
    """What ffprobe reads in a file: its format and the first video stream's codec and size."""
    completed = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "format=format_name:stream=codec_type,codec_name,width,height",
         "-of", "json", path], capture_output=True, text=True, timeout=RUN_SECONDS)
    info = json.loads(completed.stdout or "{}")
    video = [s for s in info.get("streams", []) if s.get("codec_type") == "video"]
    return {"format": info.get("format", {}).get("format_name"),
            "codec": video[0].get("codec_name") if video else None,
            "size": (video[0].get("width"), video[0].get("height")) if video else None}
