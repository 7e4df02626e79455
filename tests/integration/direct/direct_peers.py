"""Independent peers for the direct-link tests: STUN servers on loopback and the probe's packet format.

The STUN servers are Debian's coturn (`turnserver`, STUN only) and `stund`, plus a scripted responder
for answers no real server gives. Probe tags come from the `b3sum` program, not from our code.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.environ["KESTRION_SOURCE_DIR"], "tests", "support"))
from kestrion_testing import encode_base64url, free_udp_port  # noqa: E402,F401

STUN_COOKIE = 0x2112A442
# Only ends a hung test: coturn on a loaded two-core machine takes seconds to answer.
START_SECONDS = 60
# A port picked free beforehand may be taken by the time the server binds it.
PORT_ATTEMPTS = 3
PROBE_MAGIC = b"KTP1"
PROBE = 1
REPLY = 2


def address_text(host, port):
    return f"[{host}]:{port}" if ":" in host else f"{host}:{port}"


def stun_answers(host, port, timeout=0.3):
    """True when a Binding Request to host:port gets any answer."""
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_DGRAM) as client:
        client.settimeout(timeout)
        client.sendto(struct.pack(">HHI", 1, 0, STUN_COOKIE) + os.urandom(12), (host, port))
        try:
            client.recvfrom(2048)
            return True
        except (socket.timeout, ConnectionRefusedError):
            return False


class ServerExited(RuntimeError):
    pass


class StunServerProcess:
    """A real STUN server on loopback, started for one test and killed afterwards."""

    def __init__(self, command, host, port, folder):
        self.host, self.port, self._folder = host, port, folder
        self._process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, cwd=folder, close_fds=True)
        deadline = time.monotonic() + START_SECONDS
        while not stun_answers(host, port):
            exited = self._process.poll() is not None
            if exited or time.monotonic() > deadline:
                self.stop()
                raise (ServerExited if exited else RuntimeError)(
                    f"{command[0]} did not start on {address_text(host, port)}")

    @classmethod
    def _on_a_free_port(cls, host, prefix, command_for):
        for attempt in range(PORT_ATTEMPTS):
            port = free_udp_port(host)
            folder = tempfile.mkdtemp(prefix=prefix)
            try:
                return cls(command_for(port, folder), host, port, folder)
            except ServerExited:
                if attempt + 1 == PORT_ATTEMPTS:
                    raise

    @property
    def address(self):
        return address_text(self.host, self.port)

    @classmethod
    def coturn(cls, host="127.0.0.1"):
        return cls._on_a_free_port(host, "kestrion-coturn-", lambda port, folder: [
            "turnserver", "-n", "--stun-only", "--listening-ip", host, "--listening-port", str(port), "--no-cli",
            "--no-tls", "--no-dtls", "--log-file", "stdout", "--db", os.path.join(folder, "turndb"), "--pidfile",
            os.path.join(folder, "turnserver.pid")])

    @classmethod
    def stund(cls):
        # stund serves a second address and port as well; 127.0.0.2 is loopback too.
        return cls._on_a_free_port("127.0.0.1", "kestrion-stund-", lambda port, _folder: [
            "stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", str(port), "-o", str(port + 1)])

    def stop(self):
        if self._process.poll() is None:
            self._process.kill()
        self._process.wait()
        shutil.rmtree(self._folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def stun_attribute(kind, value, fill=True):
    padding = b"\0" * (-len(value) % 4) if fill else b""
    return struct.pack(">HH", kind, len(value)) + value + padding


def mapped_address(host, port):
    return stun_attribute(0x0001, struct.pack(">BBH", 0, 1, port) + socket.inet_aton(host))


def xor_mapped_address(host, port):
    cookie = struct.pack(">I", STUN_COOKIE)
    address = bytes(a ^ b for a, b in zip(socket.inet_aton(host), cookie))
    return stun_attribute(0x0020, struct.pack(">BBH", 0, 1, port ^ (STUN_COOKIE >> 16)) + address)


def stun_response(transaction_id, attributes, message_type=0x0101, length=None):
    length = len(attributes) if length is None else length
    return struct.pack(">HHI", message_type, length, STUN_COOKIE) + transaction_id + attributes


class ScriptedStunServer:
    """Answers each Binding Request with answer(transaction_id, client_address) -> bytes or None."""

    def __init__(self, answer):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._socket.bind(("127.0.0.1", 0))
        self._socket.settimeout(0.1)
        self.port = self._socket.getsockname()[1]
        self.requests = []
        self._answer = answer
        self._running = True
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    @property
    def address(self):
        return address_text("127.0.0.1", self.port)

    def _serve(self):
        while self._running:
            try:
                request, client = self._socket.recvfrom(2048)
            except socket.timeout:
                continue
            self.requests.append(request)
            reply = self._answer(request[8:20], client)
            if reply is not None:
                self._socket.sendto(reply, client)

    def stop(self):
        self._running = False
        self._thread.join()
        self._socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def keyed_blake3(key, message):
    """BLAKE3 keyed hash by the b3sum program."""
    with tempfile.NamedTemporaryFile() as file:
        file.write(message)
        file.flush()
        output = subprocess.run(["b3sum", "--keyed", "--no-names", file.name], input=key,
                                capture_output=True, check=True).stdout
    return bytes.fromhex(output.decode().strip())


def probe_packet(kind, nonce, token):
    head = PROBE_MAGIC + bytes([kind]) + nonce
    return head + keyed_blake3(token, head)


def new_token():
    token = os.urandom(32)
    return token, encode_base64url(token)
