"""Attachment uploads: the raw file bytes with their content type and file name in headers."""

import unicodedata

from aiohttp import web

from . import records
from .http_layer import ApiError, json_reply
from .ids import new_id
from .state import Attachment, now

# Larger bodies never reach a route: the request pipeline refuses them (see app.py).
LARGEST_ATTACHMENT_BYTES = 32 * 1024 * 1024
MAX_FILENAME_BYTES = 255
MAX_CONTENT_TYPE_CHARS = 127
FILENAME_HEADER = b"x-kestrion-filename"
DEFAULT_FILENAME = "attachment"
DEFAULT_CONTENT_TYPE = "application/octet-stream"


def _raw_header(request, name):
    values = [value for header, value in request.raw_headers if header.lower() == name]
    if len(values) > 1:
        raise ApiError(400, f"{name.decode()} header given more than once")
    return values[0] if values else None


def _filename(request):
    raw = _raw_header(request, FILENAME_HEADER)
    if raw is None:
        return DEFAULT_FILENAME
    try:
        name = raw.decode("utf-8")
    except UnicodeDecodeError:
        raise ApiError(400, "file name is not UTF-8") from None
    if not name.strip() or len(raw) > MAX_FILENAME_BYTES:
        raise ApiError(400, f"file name must be 1 to {MAX_FILENAME_BYTES} bytes")
    if any(unicodedata.category(char) == "Cc" for char in name):
        raise ApiError(400, "file name must not hold control characters")
    return name


def _content_type(request):
    value = request.headers.get("Content-Type", DEFAULT_CONTENT_TYPE).strip()
    if not value or len(value) > MAX_CONTENT_TYPE_CHARS or not value.isascii():
        raise ApiError(400, "content type is not a MIME type")
    return value


def store_upload(state, request, scope, scope_id):
    data = request["body"]
    if not data:
        raise ApiError(400, "attachment must not be empty")
    attachment = Attachment(new_id(), request["caller"], scope, scope_id, _filename(request),
                            _content_type(request), data, now() + state.attachment_lifetime)
    state.attachments[attachment.id] = attachment
    return json_reply({"attachment": records.attachment(state, attachment.id, now())})


def attach(state, attachment_id, key, scope, scope_id):
    """Checks that a message may carry the upload and marks it used."""
    if attachment_id is None:
        return None
    attachment = state.attachments.get(attachment_id)
    if attachment is None or attachment.uploader != key:
        raise ApiError(400, "unknown attachment")
    if attachment.scope != scope or attachment.scope_id != scope_id:
        raise ApiError(400, "attachment was uploaded for another conversation")
    if attachment.used:
        raise ApiError(400, "attachment is already on a message")
    if attachment.expired(now()):
        raise ApiError(410, "attachment has expired")
    attachment.used = True
    return attachment.id


def download(attachment):
    if attachment.expired(now()):
        raise ApiError(410, "attachment has expired")
    # The bytes are served as data, never as something a browser would run or render inline.
    return web.Response(body=attachment.data, headers={
        "Content-Type": attachment.content_type,
        "X-Content-Type-Options": "nosniff",
        "Content-Disposition": "attachment",
    })
