"""The request log: one JSON object per line for every request, written before its reply goes out."""

import base64
import json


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
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, request, body, signature, status):
        if self._file is None:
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
        self._file.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self._file.flush()
