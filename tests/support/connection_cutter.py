"""A loopback TCP forwarder whose open connections a test can cut at once, as a network drop would,
while the server behind it keeps its state and new connections go through as before.

    cutter = ConnectionCutter(server.port)
    ... point the client at cutter.base_url ...
    cutter.cut()      # every connection open now ends at once, both ways
    cutter.bytes_sent("/api/v1/channels/")   # what clients sent on connections that asked for such a path
    cutter.stop()
"""

import socket
import threading

CHUNK_BYTES = 65536
BACKLOG = 64


class ConnectionCutter:
    def __init__(self, target_port, host="127.0.0.1"):
        self._target = (host, target_port)
        self._listener = socket.create_server((host, 0), backlog=BACKLOG)
        self.port = self._listener.getsockname()[1]
        self.base_url = f"http://{host}:{self.port}"
        self._lock = threading.Lock()
        self._open = set()
        self._sent = []  # [request target of the connection's first line, bytes the client sent]
        threading.Thread(target=self._accept_all, daemon=True).start()

    def _accept_all(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:  # stopped
                return
            try:
                upstream = socket.create_connection(self._target)
            except OSError:
                client.close()
                continue
            count = ["", 0]
            with self._lock:
                self._open.update((client, upstream))
                self._sent.append(count)
            threading.Thread(target=self._pump, args=(client, upstream, count), daemon=True).start()
            threading.Thread(target=self._pump, args=(upstream, client, None), daemon=True).start()

    def _pump(self, source, sink, count):
        try:
            while chunk := source.recv(CHUNK_BYTES):
                if count is not None:
                    with self._lock:
                        if count[1] == 0:
                            count[0] = self._request_target(chunk)
                        count[1] += len(chunk)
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
            return sum(sent for target, sent in self._sent if target.startswith(target_prefix))

    def cut(self):
        """Ends every connection open now; returns how many pairs there were."""
        with self._lock:
            sockets, self._open = self._open, set()
        for sock in sockets:
            try:
                # shutdown, unlike close, also wakes the pump blocked in recv on this socket.
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()
        return len(sockets) // 2

    def stop(self):
        self._listener.close()
        self.cut()
