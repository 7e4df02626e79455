"""Helpers for Python tests: the test server, a temporary home, the kestrion binary, signed requests.

    import sys, os
    sys.path.insert(0, os.path.join(os.environ["KESTRION_SOURCE_DIR"], "tests", "support"))
    from kestrion_testing import TestServer, TempHome, run_kestrion, SignedClient, Identity

Everything runs on loopback, on ports the system picks, in temporary folders removed afterwards.
"""

import base64
import http.client
import json
import os
import secrets
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

import nacl.signing

SOURCE_DIR = os.environ.get(
    "KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
TEST_SERVER = os.environ.get(
    "KESTRION_TEST_SERVER", os.path.join(SOURCE_DIR, "tests", "server", "kestrion_test_server.py"))
TEST_PYTHON = os.environ.get("KESTRION_TEST_PYTHON", "/usr/bin/python3")
KESTRION_BIN = os.environ.get("KESTRION_BIN", os.path.join(SOURCE_DIR, "build", "kestrion"))

sys.path.insert(0, os.path.dirname(TEST_SERVER))
from kestrion_server.blake3 import blake3_hex  # noqa: E402  (the server's own, checked by b3sum)

SERVER_START_SECONDS = 60   # only ends a hung start: a loaded machine takes its time importing the server
STOP_SECONDS = 5
DEFAULT_RUN_SECONDS = 60
RELEASE_MANIFEST_VARIABLE = "KESTRION_RELEASE_MANIFEST_URL"
# The desktop's STUN server: the discard port on loopback, as the update check's manifest.
STUN_SERVER_VARIABLE = "KESTRION_STUN_SERVER"
LOOPBACK_STUN_SERVER = "127.0.0.1:9"
_refusing_port = None


def loopback_release_manifest_url():
    """Where the update check of every kestrion a test starts goes (unless ctest named one already): a
    loopback port of this process's own, bound and never listened on, so the check is refused at once
    and nothing leaves the machine."""
    global _refusing_port
    if _refusing_port is None:
        _refusing_port = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        _refusing_port.bind(("127.0.0.1", 0))
    port = _refusing_port.getsockname()[1]
    return f"http://127.0.0.1:{port}/releases/latest/download/update-manifest.json"
DRAIN_SECONDS = 5
PROTOCOL_VERSION = "1"
# Ports a test picks for a server it starts next lie below the kernel's range for automatic ports (the
# first number in this file): a socket bound to port 0 meanwhile, any worker's, can never take one before
# that server binds it.
AUTOMATIC_PORTS_FILE = "/proc/sys/net/ipv4/ip_local_port_range"
PICKED_PORTS_FLOOR = 20000
PORT_PICKS = 100


def free_udp_port(host="127.0.0.1"):
    """A UDP port free on `host` now, for a server the test starts next."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with open(AUTOMATIC_PORTS_FILE, encoding="ascii") as ranges:
        picked = range(PICKED_PORTS_FLOOR, int(ranges.read().split()[0]))
    for port in (secrets.choice(picked) for _ in range(PORT_PICKS if picked else 0)):
        with socket.socket(family, socket.SOCK_DGRAM) as probe:
            try:
                probe.bind((host, port))
                return port
            except OSError:   # in use
                continue
    with socket.socket(family, socket.SOCK_DGRAM) as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]


def encode_base64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def decode_base64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


class Identity:
    """An Ed25519 identity as the client keeps it: a 32-byte seed."""

    def __init__(self, seed=None):
        self.seed = seed if seed is not None else secrets.token_bytes(32)
        self.signing_key = nacl.signing.SigningKey(self.seed)
        self.public_key = bytes(self.signing_key.verify_key)
        self.key_text = encode_base64url(self.public_key)

    def identity_file_text(self):
        return json.dumps({"secret": encode_base64url(self.seed)}, separators=(",", ":"))


def signing_headers(identity, method, signed_path, body=b"", timestamp=None, nonce=None):
    """The five signature headers, in the client's order, for a request signed by `identity`."""
    timestamp = str(int(time.time())) if timestamp is None else str(timestamp)
    nonce = encode_base64url(secrets.token_bytes(16)) if nonce is None else nonce
    text = "\n".join((timestamp, nonce, method, signed_path, blake3_hex(body)))
    signature = identity.signing_key.sign(text.encode("utf-8")).signature
    return [
        ("x-kestrion-key", identity.key_text),
        ("x-kestrion-version", PROTOCOL_VERSION),
        ("x-kestrion-timestamp", timestamp),
        ("x-kestrion-nonce", nonce),
        ("x-kestrion-signature", encode_base64url(signature)),
    ]


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def text(self):
        return self.body.decode("utf-8", errors="replace")

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return f"Reply({self.status}, {self.body[:200]!r})"


def raw_request(base_url, method, target, headers=(), body=b"", timeout=60):
    """One HTTP request exactly as given (target and headers unchanged) on a fresh connection."""
    url = urllib.parse.urlsplit(base_url)
    if url.scheme == "https":
        import ssl
        connection = http.client.HTTPSConnection(
            url.hostname, url.port, timeout=timeout, context=ssl._create_unverified_context())
    else:
        connection = http.client.HTTPConnection(url.hostname, url.port, timeout=timeout)
    try:
        connection.putrequest(method, target, skip_accept_encoding=True)
        for name, value in headers:
            connection.putheader(name, value)
        if body:
            connection.putheader("Content-Length", str(len(body)))
        connection.endheaders(body if body else None)
        response = connection.getresponse()
        return Reply(response.status, response.getheaders(), response.read())
    finally:
        connection.close()


class SignedClient:
    """Makes signed requests as one identity: a second user for a test, or a fixture builder."""

    def __init__(self, base_url, identity=None):
        self.base_url = base_url.rstrip("/")
        self.identity = identity or Identity()

    @property
    def key_text(self):
        return self.identity.key_text

    def request(self, method, path, json_body=None, body=None, headers=(), content_type=None):
        if json_body is not None:
            body = json.dumps(json_body).encode("utf-8")
            content_type = content_type or "application/json"
        body = body or b""
        signed_path = path.split("?", 1)[0]
        all_headers = signing_headers(self.identity, method, signed_path, body)
        if content_type and body:
            all_headers.append(("content-type", content_type))
        all_headers.extend(headers)
        return raw_request(self.base_url, method, path, all_headers, body)

    def call(self, method, path, json_body=None, expect=(200, 204), **options):
        """A request that must succeed; gives the decoded JSON reply (None for an empty one)."""
        reply = self.request(method, path, json_body=json_body, **options)
        if reply.status not in expect:
            raise AssertionError(f"{method} {path} answered {reply.status}: {reply.text}")
        return reply.json() if reply.body else None

    def create_server(self, name="Test server", display_name="Owner"):
        """A new server owned by this client: its ServerCreated record (id, invite, ...)."""
        return self.call("POST", "/api/v1/servers", {"name": name, "display_name": display_name})

    def join(self, invite, display_name="Member"):
        return self.call("POST", "/api/v1/servers/join",
                         {"invite": invite, "display_name": display_name})["server_id"]

    def websocket_headers(self, path):
        """Signature headers for a WebSocket upgrade of `path` (the whole path is signed)."""
        return signing_headers(self.identity, "GET", path)

    async def websocket(self, session, path):
        """Opens a signed WebSocket on an aiohttp ClientSession."""
        url = self.base_url.replace("http://", "ws://", 1).replace("https://", "wss://", 1) + path
        return await session.ws_connect(url, headers=self.websocket_headers(path), ssl=False)


def _write_whole(path, value):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as file:
        json.dump(value, file)
    os.replace(temporary, path)


class TestServer:
    """The test server on a free loopback port with its own request log, faults file and clocks file."""

    def __init__(self, extra_args=()):
        self._folder = tempfile.mkdtemp(prefix="kestrion-server-")
        self.log_path = os.path.join(self._folder, "requests.jsonl")
        self.faults_path = os.path.join(self._folder, "faults.json")
        self.clocks_path = os.path.join(self._folder, "clocks.json")
        self.set_faults([])
        self.set_clocks({})
        self._process = subprocess.Popen(
            [TEST_PYTHON, TEST_SERVER, "--host", "127.0.0.1", "--port", "0",
             "--request-log", self.log_path, "--faults", self.faults_path,
             "--clocks", self.clocks_path, "--exit-with-stdin",
             *extra_args],
            # The pipe stays open while this process lives; if it dies, the server sees end of
            # input and stops instead of holding the test runner's output open.
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, close_fds=True)
        self.port = self._read_port()
        scheme = "https" if "--tls-cert" in extra_args else "http"
        self.base_url = f"{scheme}://127.0.0.1:{self.port}"

    def _read_port(self):
        ready, _, _ = select.select([self._process.stdout], [], [], SERVER_START_SECONDS)
        line = self._process.stdout.readline().decode() if ready else ""
        if not line.startswith("listening "):
            self.stop()
            raise RuntimeError(f"test server did not start (first line {line!r})")
        return int(line.split()[1])

    def requests(self):
        """Every logged request so far, as dictionaries, oldest first. A last line without its line
        break is an entry still being written and is left for the next call."""
        with open(self.log_path, encoding="utf-8") as file:
            return [json.loads(line) for line in file if line.endswith("\n") and line.strip()]

    def set_faults(self, faults):
        """Replaces the scripted faults; written whole and renamed so the server never reads half."""
        _write_whole(self.faults_path, faults)

    def set_clocks(self, clocks):
        """Replaces the server's clocks (kestrion_server/clocks.py), as set_faults does the faults."""
        _write_whole(self.clocks_path, clocks)

    def client(self, identity=None):
        return SignedClient(self.base_url, identity)

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        self._process.stdout.close()
        self._process.stdin.close()
        shutil.rmtree(self._folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class TempHome:
    """A temporary HOME and XDG_CONFIG_HOME for one user of the kestrion binary."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="kestrion-home-")
        self.config_home = os.path.join(self.path, ".config")
        os.makedirs(self.config_home)

    @property
    def identity_path(self):
        return os.path.join(self.config_home, "Kestrion", "Kestrion", "config", "identity.json")

    def write_identity(self, identity=None):
        """Gives this home a known identity, so a test can sign as the same user."""
        identity = identity or Identity()
        os.makedirs(os.path.dirname(self.identity_path), exist_ok=True)
        with open(self.identity_path, "w", encoding="utf-8") as file:
            file.write(identity.identity_file_text())
        os.chmod(self.identity_path, 0o600)
        return identity

    def read_identity(self):
        with open(self.identity_path, encoding="utf-8") as file:
            return Identity(decode_base64url(json.load(file)["secret"]))

    def environment(self, extra=None):
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("KESTRION_URL", "KESTRION_P2P_TOKEN")}
        environment.update({"HOME": self.path, "XDG_CONFIG_HOME": self.config_home})
        if not environment.get(RELEASE_MANIFEST_VARIABLE):
            environment[RELEASE_MANIFEST_VARIABLE] = loopback_release_manifest_url()
        if not environment.get(STUN_SERVER_VARIABLE):
            environment[STUN_SERVER_VARIABLE] = LOOPBACK_STUN_SERVER
        environment.update(extra or {})
        return environment

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.remove()


class WorkerNotes:
    """A worker log of the test's own, handed to a worker as the desktop hands it the real one: an
    inherited descriptor named by KESTRION_WORKER_LOG_FD, where the worker writes its notes. A worker run
    without one drops them."""

    VARIABLE = "KESTRION_WORKER_LOG_FD"

    def __init__(self):
        handle, self.path = tempfile.mkstemp(prefix="kestrion-notes-")
        os.close(handle)
        self.fd = os.open(self.path, os.O_WRONLY | os.O_APPEND)

    def environment(self):
        return {self.VARIABLE: str(self.fd)}

    def lines(self):
        with open(self.path, encoding="utf-8") as file:
            return file.read().splitlines()

    def remove(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1
            os.remove(self.path)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.remove()


def _with_notes(environment, notes):
    """The environment and the descriptors to pass for a worker with `notes` (None: without)."""
    if notes is None:
        return environment, ()
    return {**environment, **notes.environment()}, (notes.fd,)


class KestrionRun:
    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr

    def json(self):
        return json.loads(self.stdout)

    def __repr__(self):
        return f"KestrionRun({self.returncode}, stdout={self.stdout!r}, stderr={self.stderr!r})"


def kestrion_command(args, server=None):
    return [KESTRION_BIN, *(["--server", server] if server else []), *args]


def run_kestrion(args, home, server=None, stdin=None, env=None, timeout=DEFAULT_RUN_SECONDS, notes=None):
    """Runs the binary to its end; `server` (a base URL) goes before the subcommand as --server, and
    `notes` (WorkerNotes) takes the worker's notes."""
    environment, kept = _with_notes(home.environment(env), notes)
    completed = subprocess.run(
        kestrion_command(args, server), input=stdin, capture_output=True, text=True,
        env=environment, timeout=timeout, close_fds=True, pass_fds=kept)
    return KestrionRun(completed.returncode, completed.stdout, completed.stderr)


class Subprocess:
    """A long-running child (a watch command, a worker) whose output lines are read as they come."""

    def __init__(self, command, env=None, stdin_text=None, notes=None):
        env, kept = _with_notes(env if env is not None else dict(os.environ), notes)
        self._process = subprocess.Popen(
            command, stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, close_fds=True, pass_fds=kept)
        if stdin_text is not None:
            self._process.stdin.write(stdin_text.encode())
            self._process.stdin.close()
        self._buffers = {self._process.stdout: b"", self._process.stderr: b""}

    @classmethod
    def kestrion(cls, args, home, server=None, env=None, stdin_text=None, notes=None):
        return cls(kestrion_command(args, server), home.environment(env), stdin_text, notes)

    @property
    def pid(self):
        return self._process.pid

    def _read_line(self, stream, timeout):
        deadline = time.monotonic() + timeout
        while b"\n" not in self._buffers[stream]:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            ready, _, _ = select.select([stream], [], [], remaining)
            if not ready:
                return None
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                # wait() may have drained the pipe into the buffer meanwhile: its lines come first.
                if b"\n" in self._buffers[stream]:
                    break
                rest, self._buffers[stream] = self._buffers[stream], b""
                return rest.decode() if rest else None
            self._buffers[stream] += chunk
        line, _, rest = self._buffers[stream].partition(b"\n")
        self._buffers[stream] = rest
        return line.decode()

    def read_line(self, timeout=10):
        """The next stdout line without its line feed, or None at a time-out or end of output."""
        return self._read_line(self._process.stdout, timeout)

    def read_stderr_line(self, timeout=10):
        return self._read_line(self._process.stderr, timeout)

    def send_signal(self, signal_number=signal.SIGINT):
        self._process.send_signal(signal_number)

    def poll(self):
        """The exit status once the child has ended, else None; never waits."""
        return self._process.poll()

    def wait(self, timeout=10):
        """Exit status; the child is killed if it does not end in time. Then reads what is left of
        its output, for at most DRAIN_SECONDS (a grandchild may hold the pipes open)."""
        try:
            status = self._process.wait(timeout)
        except subprocess.TimeoutExpired:
            self._process.kill()
            status = self._process.wait()
        deadline = time.monotonic() + DRAIN_SECONDS
        open_streams = [s for s in (self._process.stdout, self._process.stderr) if not s.closed]
        while open_streams and time.monotonic() < deadline:
            ready, _, _ = select.select(open_streams, [], [], deadline - time.monotonic())
            for stream in ready:
                chunk = os.read(stream.fileno(), 65536)
                if chunk:
                    self._buffers[stream] += chunk
                else:
                    open_streams.remove(stream)
        return status

    def remaining_stdout(self):
        return self._buffers[self._process.stdout].decode()

    def remaining_stderr(self):
        return self._buffers[self._process.stderr].decode()

    def stop(self):
        if self._process.stdout.closed:
            return
        if self._process.poll() is None:
            self._process.kill()
        self.wait()
        for stream in (self._process.stdout, self._process.stderr):
            stream.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()
