"""A loopback TCP forwarder whose open connections a test can cut, as a network drop would, while the
server behind it keeps its state and new connections go through as before. It also counts what each
connection's client sent, by the target of the connection's first request.

    cutter = ConnectionCutter(server.port)
    ... point the client at cutter.base_url ...
    cutter.cut("/api/v1/channels/")          # connections whose first request asked for such a path
    cutter.bytes_sent("/api/v1/channels/")   # what clients sent on such connections so far
    cutter.unreachable_for(5.0)              # every connection cut, new ones reset, for 5 s
    cutter.retarget(other.port)              # new connections go to another server (one restarted)
    cutter.stop()
"""

import socket
import struct
import threading

CHUNK_BYTES = 65536
BACKLOG = 64


class _Connection:
    def __init__(self, client, upstream):
        self.sockets = (client, upstream)
        self.target = None  # the first request's target, once its first bytes arrived
        self.sent = 0


class ConnectionCutter:
    def __init__(self, target_port, host="127.0.0.1"):
        self._target = (host, target_port)
        self._listener = socket.create_server((host, 0), backlog=BACKLOG)
        self.port = self._listener.getsockname()[1]
        self.base_url = f"http://{host}:{self.port}"
        self._lock = threading.Lock()
        self._connections = []
        self._refusing = False
        threading.Thread(target=self._accept_all, daemon=True).start()

    def retarget(self, target_port):
        """New connections go to `target_port` from now on; open ones stay where they are."""
        with self._lock:
            self._target = (self._target[0], target_port)

    def _accept_all(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:  # stopped
                return
            with self._lock:
                refusing = self._refusing
            if refusing:
                self._reset(client)
                continue
            with self._lock:
                target = self._target
            try:
                upstream = socket.create_connection(target)
            except OSError:
                client.close()
                continue
            connection = _Connection(client, upstream)
            with self._lock:
                # Checked again where the connection is recorded: one accepted while `refuse` cut must not escape.
                refusing = self._refusing
                if not refusing:
                    self._connections.append(connection)
            if refusing:
                upstream.close()
                self._reset(client)
                continue
            threading.Thread(target=self._pump, args=(client, upstream, connection), daemon=True).start()
            threading.Thread(target=self._pump, args=(upstream, client, None), daemon=True).start()

    def _pump(self, source, sink, counted):
        try:
            while chunk := source.recv(CHUNK_BYTES):
                if counted is not None:
                    with self._lock:
                        if counted.target is None:
                            counted.target = self._request_target(chunk)
                        counted.sent += len(chunk)
                sink.sendall(chunk)
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass  # cut, or the other side went away

    @staticmethod
    def _request_target(first_chunk):
        parts = first_chunk.split(b"\r\n", 1)[0].split(b" ")
        return parts[1].decode("ascii", "replace") if len(parts) >= 2 else ""

    def bytes_sent(self, target_prefix):
        """Bytes clients sent so far on connections whose first request's target starts with the prefix."""
        with self._lock:
            return sum(c.sent for c in self._connections if (c.target or "").startswith(target_prefix))

    def cut(self, target_prefix=""):
        """Ends, both ways at once, every connection open now whose first request's target starts with
        the prefix (every connection by default); returns how many there were."""
        with self._lock:
            chosen = [c for c in self._connections if (c.target or "").startswith(target_prefix)]
            self._connections = [c for c in self._connections if c not in chosen]
        for connection in chosen:
            for sock in connection.sockets:
                try:
                    # shutdown, unlike close, also wakes the pump blocked in recv on this socket.
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass  # already gone
                sock.close()
        return len(chosen)

    @staticmethod
    def _reset(sock):
        # A zero linger makes close send a reset, as a host with nothing listening answers.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()

    def refuse(self):
        """Makes the server unreachable: every open connection is cut and every new one is reset as soon
        as it arrives, until `admit`."""
        with self._lock:
            self._refusing = True
        self.cut()

    def admit(self):
        """Ends `refuse`: new connections reach the server again."""
        with self._lock:
            self._refusing = False

    def unreachable_for(self, seconds):
        """`refuse` now and `admit` after `seconds`, without waiting; gives the timer, which `join`
        waits for."""
        self.refuse()
        timer = threading.Timer(seconds, self.admit)
        timer.daemon = True
        timer.start()
        return timer

    def stop(self):
        self._listener.close()
        self.cut()
