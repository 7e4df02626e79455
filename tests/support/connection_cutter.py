"""A loopback TCP forwarder whose open connections a test can cut at once, as a network drop would,
while the server behind it keeps its state and new connections go through as before.

    cutter = ConnectionCutter(server.port)
    ... point the client at cutter.base_url ...
    cutter.cut()      # every connection open now ends at once, both ways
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
            with self._lock:
                self._open.update((client, upstream))
            for source, sink in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pump, args=(source, sink), daemon=True).start()

    def _pump(self, source, sink):
        try:
            while chunk := source.recv(CHUNK_BYTES):
                sink.sendall(chunk)
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass  # cut, or the other side went away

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
