#!/usr/bin/python3
"""An independent implementation of the client's sealed signal payloads, for cross-checks.

It shares no code with the client: X25519 and XChaCha20-Poly1305 come from PyNaCl, HKDF-SHA256 and
SHA-256 from python-cryptography, the Ed25519-to-X25519 point map is done with plain integers.

Reads one JSON request per line on stdin and writes one JSON reply per line on stdout:
  {"op": "seal", "recipient": KEY_TEXT, "server_id": UUID, "kind": TEXT, "plaintext_hex": HEX}
      -> {"sealed": "enc-v1:..."} or {"error": NAME}
  {"op": "open", "seed_hex": HEX, "server_id": UUID, "kind": TEXT, "sealed": TEXT}
      -> {"plaintext_hex": HEX} or {"error": NAME}
  {"op": "public_key", "seed_hex": HEX}           -> {"public_key": KEY_TEXT}
  {"op": "x25519_public", "ed25519_hex": HEX}     -> {"x25519_hex": HEX}
  {"op": "x25519_secret", "seed_hex": HEX}        -> {"x25519_hex": HEX}
  {"op": "derive_key", "shared_hex": HEX, "ephemeral_hex": HEX, "recipient_hex": HEX}
      -> {"key_hex": HEX} or {"error": NAME}
Error names are those of the client's error enumeration where one applies.
"""

import base64
import hashlib
import json
import os
import sys
import uuid

import nacl.bindings
import nacl.exceptions
import nacl.signing
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

PREFIX = "enc-v1:"
AAD_LABEL = b"kestrion-signal-aad-v1"
KEY_LABEL = b"kestrion-signal-envelope-v1"
MAX_PLAINTEXT = 11 * 1024
FIELD_PRIME = 2**255 - 19


class SealError(Exception):
    pass


def b64url_encode(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def b64url_decode(text: str) -> bytes:
    if "=" in text or len(text) % 4 == 1:
        raise SealError("invalid signal envelope")
    data = base64.b64decode(text + "=" * (-len(text) % 4), altchars=b"-_", validate=True)
    if b64url_encode(data) != text:  # spare bits of the last symbol must be zero
        raise SealError("invalid signal envelope")
    return data


def ed25519_to_x25519(public: bytes) -> bytes:
    y = int.from_bytes(public, "little") & ((1 << 255) - 1)
    denominator = (1 - y) % FIELD_PRIME
    if denominator == 0:
        return bytes(32)
    u = (1 + y) * pow(denominator, FIELD_PRIME - 2, FIELD_PRIME) % FIELD_PRIME
    return u.to_bytes(32, "little")


def seed_to_x25519_secret(seed: bytes) -> bytes:
    scalar = bytearray(hashlib.sha512(seed).digest()[:32])
    scalar[0] &= 0xF8
    scalar[31] = (scalar[31] & 0x3F) | 0x40
    return bytes(scalar)


def x25519(secret: bytes, public: bytes) -> bytes:
    try:
        return nacl.bindings.crypto_scalarmult(secret, public)
    except nacl.exceptions.RuntimeError:
        return bytes(32)  # libsodium refuses an all-zero result


def derive_key(shared: bytes, ephemeral: bytes, recipient_x: bytes) -> bytes:
    if shared == bytes(32):
        raise SealError("WeakSharedSecret")
    digest = hashes.Hash(hashes.SHA256())
    digest.update(ephemeral + recipient_x)
    salt = digest.finalize()
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=KEY_LABEL).derive(shared)


def additional_data(server_id: uuid.UUID, kind: str, recipient_ed: bytes) -> bytes:
    kind_bytes = kind.encode()
    return AAD_LABEL + server_id.bytes + len(kind_bytes).to_bytes(4, "big") + kind_bytes + recipient_ed


def parse_key_text(text: str) -> bytes:
    key = b64url_decode(text)
    if len(key) != 32:
        raise SealError("public key must contain 32 bytes")
    return key


def seal(recipient_text: str, server_id: uuid.UUID, kind: str, plaintext: bytes) -> str:
    if len(plaintext) > MAX_PLAINTEXT:
        raise SealError("PayloadTooLarge")
    recipient_ed = parse_key_text(recipient_text)
    recipient_x = ed25519_to_x25519(recipient_ed)
    if recipient_x == bytes(32):
        raise SealError("InvalidRecipient")
    ephemeral_secret = os.urandom(32)
    ephemeral = nacl.bindings.crypto_scalarmult_base(ephemeral_secret)
    key = derive_key(x25519(ephemeral_secret, recipient_x), ephemeral, recipient_x)
    nonce = os.urandom(24)
    ciphertext = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(
        plaintext, additional_data(server_id, kind, recipient_ed), nonce, key)
    envelope = {"version": 1, "ephemeral_key": list(ephemeral), "nonce": list(nonce),
                "ciphertext": list(ciphertext)}
    return PREFIX + b64url_encode(json.dumps(envelope, separators=(",", ":")).encode())


def open_sealed(seed: bytes, server_id: uuid.UUID, kind: str, sealed: str) -> bytes:
    if not sealed.startswith(PREFIX):
        raise SealError("refusing unencrypted signalling payload")
    envelope = json.loads(b64url_decode(sealed[len(PREFIX):]))
    if list(envelope) != ["version", "ephemeral_key", "nonce", "ciphertext"]:
        raise SealError("unexpected envelope keys")
    if envelope["version"] != 1:
        raise SealError("UnsupportedVersion")
    ephemeral, nonce = bytes(envelope["ephemeral_key"]), bytes(envelope["nonce"])
    ciphertext = bytes(envelope["ciphertext"])
    if len(ephemeral) != 32 or len(nonce) != 24:
        raise SealError("bad envelope lengths")
    own_ed = bytes(nacl.signing.SigningKey(seed).verify_key)
    own_x = ed25519_to_x25519(own_ed)
    key = derive_key(x25519(seed_to_x25519_secret(seed), ephemeral), ephemeral, own_x)
    try:
        return nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(
            ciphertext, additional_data(server_id, kind, own_ed), nonce, key)
    except nacl.exceptions.CryptoError:
        raise SealError("AuthenticationFailed") from None


def answer(request: dict) -> dict:
    op = request["op"]
    if op == "seal":
        return {"sealed": seal(request["recipient"], uuid.UUID(request["server_id"]), request["kind"],
                               bytes.fromhex(request["plaintext_hex"]))}
    if op == "open":
        plaintext = open_sealed(bytes.fromhex(request["seed_hex"]), uuid.UUID(request["server_id"]),
                                request["kind"], request["sealed"])
        return {"plaintext_hex": plaintext.hex()}
    if op == "public_key":
        seed = bytes.fromhex(request["seed_hex"])
        return {"public_key": b64url_encode(bytes(nacl.signing.SigningKey(seed).verify_key))}
    if op == "x25519_public":
        return {"x25519_hex": ed25519_to_x25519(bytes.fromhex(request["ed25519_hex"])).hex()}
    if op == "x25519_secret":
        return {"x25519_hex": seed_to_x25519_secret(bytes.fromhex(request["seed_hex"])).hex()}
    if op == "derive_key":
        key = derive_key(bytes.fromhex(request["shared_hex"]), bytes.fromhex(request["ephemeral_hex"]),
                         bytes.fromhex(request["recipient_hex"]))
        return {"key_hex": key.hex()}
    raise SealError(f"unknown op {op}")


def main() -> None:
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            reply = answer(json.loads(line))
        except SealError as error:
            reply = {"error": str(error)}
        print(json.dumps(reply), flush=True)


if __name__ == "__main__":
    main()
