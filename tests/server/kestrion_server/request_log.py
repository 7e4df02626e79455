"""The request log: one JSON object per line for every request, written before its reply goes out. A
reply that lists messages (a page or a long poll of a channel or a conversation) also logs the ids it
carried, in reply order, as "message_ids", so a test can tell what the client was given."""

import base64
import json
import os


def header_pairs(request):
    """The request's headers as (name, value) text pairs in the order they arrived."""
    return [(name.decode("latin-1"), value.decode("utf-8", errors="replace"))
            for name, value in request.raw_headers]


def split_target(target):
    path, _, query = target.partition("?")
    return path, query


class RequestLog:
    """Appends to the file named on the command line; without one, nothing is logged."""

    def __init__(self, path):
        # One write call per entry on an append-only descriptor: a buffered text file would hand a
        # long entry to the kernel in pieces, and a reader could meet half of it.
        self._fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC, 0o644) if path else None

    def write(self, request, body, signature, status, message_ids=None):
        if self._fd is None:
            return
        target = request.raw_path
        path, query = split_target(target)
        entry = {
            "method": request.method,
            "target": target,
            "path": path,
            "query": query,
            "headers": [list(pair) for pair in header_pairs(request)],
            "body_base64": base64.b64encode(body).decode("ascii"),
            "signature": signature,
            "status": status,
        }
        if message_ids is not None:
            entry["message_ids"] = message_ids
        os.write(self._fd, (json.dumps(entry, ensure_ascii=False) + "\n").encode("utf-8"))
