"""Checks the signature headers of a request.

A request names its sender by an Ed25519 public key and proves it by signing five lines: timestamp,
nonce, method, path and the BLAKE3 hash of the body. The server refuses a request unless every header
is there and well formed, the timestamp is close to the server's clock, the signature verifies and the
nonce has not been used by that key before.
"""

import base64
import re

import nacl.exceptions
import nacl.signing

from .blake3 import blake3_hex

KEY_HEADER = "x-kestrion-key"
VERSION_HEADER = "x-kestrion-version"
TIMESTAMP_HEADER = "x-kestrion-timestamp"
NONCE_HEADER = "x-kestrion-nonce"
SIGNATURE_HEADER = "x-kestrion-signature"
SIGNATURE_HEADERS = (KEY_HEADER, VERSION_HEADER, TIMESTAMP_HEADER, NONCE_HEADER, SIGNATURE_HEADER)

PROTOCOL_VERSION = "1"
TIMESTAMP_WINDOW_SECONDS = 300
PUBLIC_KEY_BYTES = 32
SIGNATURE_BYTES = 64
NONCE_MAX_CHARS = 128

_BASE64URL = re.compile(r"[A-Za-z0-9_-]*")
_TIMESTAMP = re.compile(r"-?[0-9]{1,19}")
_NONCE = re.compile(r"[\x21-\x7e]+")

UNSIGNED = "unsigned"
OK = "ok"


class SignatureError(Exception):
    """A refused signature; the text is the plain reason sent with the 401 reply."""


def decode_base64url(text):
    """Strict unpadded base64url: no '=', no other alphabet, spare bits of the last character zero."""
    if not _BASE64URL.fullmatch(text) or len(text) % 4 == 1:
        raise ValueError("not base64url")
    decoded = base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
    if encode_base64url(decoded) != text:
        raise ValueError("not canonical base64url")
    return decoded


def encode_base64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def parse_public_key(text):
    """The 32 key bytes of a public-key text, or ValueError."""
    key = decode_base64url(text)
    if len(key) != PUBLIC_KEY_BYTES:
        raise ValueError("public key must contain 32 bytes")
    return key


def canonical_request(timestamp, nonce, method, path, body_hash):
    return "\n".join((timestamp, nonce, method, path, body_hash))


class NonceRegistry:
    """Nonces seen per key, remembered only while their timestamp could still pass the clock test."""

    def __init__(self):
        self._seen = {}
        self._last_pruned = None

    def check_and_remember(self, key, nonce, timestamp, now):
        if now != self._last_pruned:
            # At most once a second: a busy test makes thousands of requests.
            self._last_pruned = now
            self._forget_expired(now)
        nonces = self._seen.setdefault(key, {})
        if nonce in nonces:
            raise SignatureError("nonce already used")
        nonces[nonce] = timestamp + TIMESTAMP_WINDOW_SECONDS

    def _forget_expired(self, now):
        for key in list(self._seen):
            nonces = self._seen[key]
            for nonce in [n for n, until in nonces.items() if until < now]:
                del nonces[nonce]
            if not nonces:
                del self._seen[key]


def signature_headers(headers):
    """The signing headers present, by lower-case name; a repeated one is refused."""
    found = {}
    for name, value in headers:
        lowered = name.lower()
        if lowered in SIGNATURE_HEADERS:
            if lowered in found:
                raise SignatureError(f"duplicate {lowered} header")
            found[lowered] = value
    return found


def verify_request(headers, method, signed_path, body, now, nonces):
    """The sender's public-key text of a correctly signed request, or SignatureError with the reason.

    `headers` is the list of (name, value) pairs as received; `signed_path` is the path the sender
    signed (the REST path without its query, or the whole target of a WebSocket upgrade).
    """
    found = signature_headers(headers)
    for name in SIGNATURE_HEADERS:
        if name not in found:
            raise SignatureError(f"missing {name} header")
    if found[VERSION_HEADER] != PROTOCOL_VERSION:
        raise SignatureError("unsupported protocol version")
    key_text = found[KEY_HEADER]
    try:
        key = parse_public_key(key_text)
    except ValueError:
        raise SignatureError("key is not a 32-byte base64url value") from None
    try:
        signature = decode_base64url(found[SIGNATURE_HEADER])
    except ValueError:
        raise SignatureError("signature is not base64url") from None
    if len(signature) != SIGNATURE_BYTES:
        raise SignatureError("signature must contain 64 bytes")
    timestamp_text = found[TIMESTAMP_HEADER]
    if not _TIMESTAMP.fullmatch(timestamp_text):
        raise SignatureError("timestamp is not a decimal number")
    timestamp = int(timestamp_text)
    if abs(now - timestamp) > TIMESTAMP_WINDOW_SECONDS:
        raise SignatureError("timestamp is outside the allowed window")
    nonce = found[NONCE_HEADER]
    if len(nonce) > NONCE_MAX_CHARS or not _NONCE.fullmatch(nonce):
        raise SignatureError("nonce is empty, too long or not printable")
    text = canonical_request(timestamp_text, nonce, method, signed_path, blake3_hex(body))
    try:
        nacl.signing.VerifyKey(key).verify(text.encode("utf-8"), signature)
    except (nacl.exceptions.BadSignatureError, nacl.exceptions.ValueError,
            nacl.exceptions.CryptoError):
        raise SignatureError("signature does not verify") from None
    nonces.check_and_remember(key_text, nonce, timestamp, now)
    return key_text


def has_signature_headers(headers):
    return any(name.lower() in SIGNATURE_HEADERS for name, _ in headers)
