"""Reading request bodies: a JSON object whose fields are checked one by one.

Every refusal is a 400 (415 for a body that is not declared as JSON) with a reason that names the
field. Keys the server does not know are ignored; a key given twice is refused.
"""

import json
import unicodedata

from .http_layer import ApiError
from .ids import normalise_uuid
from .signing import parse_public_key

MAX_NAME_CHARS = 100
MAX_DISPLAY_NAME_CHARS = 64
MAX_MESSAGE_CHARS = 4000
MAX_ROLE_CHARS = 32
U16_MAX = 65535
U32_MAX = 4294967295
U8_MAX = 255
PERMISSION_KEYS = ("keyboard", "mouse", "gamepad")
JSON_CONTENT_TYPE = "application/json"

# A server that takes texts of any length (`--no-text-limits`), as a careless or hostile one would.
text_limits = {"enforced": True}


def _refuse_duplicates(pairs):
    result = {}
    for key, value in pairs:
        if key in result:
            raise ApiError(400, f"duplicate field `{key}`")
        result[key] = value
    return result


def _refuse_constant(name):
    raise ApiError(400, f"request body holds {name}, which is not JSON")


def json_body(request):
    body = request["body"]
    if not body:
        raise ApiError(400, "request body is missing")
    content_type = request.headers.get("Content-Type", "").split(";")[0].strip().lower()
    if content_type != JSON_CONTENT_TYPE:
        raise ApiError(415, "request body must be sent as application/json")
    try:
        value = json.loads(body.decode("utf-8"), object_pairs_hook=_refuse_duplicates,
                           parse_constant=_refuse_constant)
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        raise ApiError(400, f"request body is not JSON: {error}") from None
    if not isinstance(value, dict):
        raise ApiError(400, "request body must be a JSON object")
    return value


def _required(body, key):
    if key not in body:
        raise ApiError(400, f"missing field `{key}`")
    return body[key]


def text(body, key, max_chars, allow_empty=False):
    value = _required(body, key)
    if not isinstance(value, str):
        raise ApiError(400, f"`{key}` must be a string")
    if not allow_empty and not value.strip():
        raise ApiError(400, f"`{key}` must not be empty")
    if text_limits["enforced"] and len(value) > max_chars:
        raise ApiError(400, f"`{key}` must be at most {max_chars} characters")
    return value


def name(body, key, max_chars=MAX_NAME_CHARS):
    """A name shown to people: not blank, bounded, and free of control characters."""
    value = text(body, key, max_chars)
    if any(unicodedata.category(char) == "Cc" for char in value):
        raise ApiError(400, f"`{key}` must not hold control characters")
    return value


def display_name(body):
    return name(body, "display_name", MAX_DISPLAY_NAME_CHARS)


def boolean(body, key):
    value = _required(body, key)
    if not isinstance(value, bool):
        raise ApiError(400, f"`{key}` must be true or false")
    return value


def unsigned(body, key, maximum):
    value = _required(body, key)
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= maximum:
        raise ApiError(400, f"`{key}` must be an integer from 0 to {maximum}")
    return value


def optional_unsigned(body, key, maximum):
    if body.get(key) is None:
        return None
    return unsigned(body, key, maximum)


def optional_uuid(body, key):
    value = body.get(key)
    if value is None:
        return None
    normalised = normalise_uuid(value) if isinstance(value, str) else None
    if normalised is None:
        raise ApiError(400, f"`{key}` must be a UUID")
    return normalised


def public_key(body, key):
    value = _required(body, key)
    if not isinstance(value, str):
        raise ApiError(400, f"`{key}` must be a string")
    try:
        parse_public_key(value)
    except ValueError:
        raise ApiError(400, f"`{key}` is not a public key") from None
    return value


def permissions(body, key="permissions"):
    value = _required(body, key)
    if not isinstance(value, dict):
        raise ApiError(400, f"`{key}` must be an object")
    return {permission: boolean(value, permission) for permission in PERMISSION_KEYS}


def screen_settings(body, key="settings"):
    value = _required(body, key)
    if not isinstance(value, dict):
        raise ApiError(400, f"`{key}` must be an object")
    return {
        "width": unsigned(value, "width", U16_MAX),
        "height": unsigned(value, "height", U16_MAX),
        "fps": unsigned(value, "fps", U8_MAX),
        "bitrate_kbps": unsigned(value, "bitrate_kbps", U32_MAX),
        "system_audio": boolean(value, "system_audio"),
    }

