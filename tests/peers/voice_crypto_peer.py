#!/usr/bin/python3
"""An independent implementation of voice packets and the voice-key exchange, for cross-checks.

It shares no code with the client: Ed25519, X25519, HKDF-SHA256 and SHA-256 come from
python-cryptography (OpenSSL), XChaCha20-Poly1305 from PyNaCl, and the Edwards point decoding is done
with plain integers. Every random value (ephemeral secrets, nonces) is given by the caller, so a whole
exchange can be compared byte for byte.

Reads one JSON request per line on stdin and writes one JSON reply per line on stdout:
  {"op": "public_key", "seed_hex": HEX}                                  -> {"public_hex": HEX}
  {"op": "key_id", "key_hex": HEX}                                       -> {"id_hex": HEX}
  {"op": "decodes_point", "point_hex": HEX}                              -> {"decodes": BOOL}
  {"op": "seal_packet", "key_hex", "sender_hex", "sequence", "nonce_hex", "payload_hex"}
                                                                         -> {"packet_hex": HEX} or {"error"}
  {"op": "open_packet", "key_hex", "sender_hex", "packet_hex"}           -> {"sequence", "payload_hex"} or {"error"}
  {"op": "request", "seed_hex", "channel_id", "epoch", "secret_hex"}     -> {"request": RECORD, "json": TEXT}
  {"op": "seal_key", "seed_hex", "requester_hex", "channel_id", "epoch", "request": RECORD, "key_hex",
   "secret_hex", "nonce_hex"}                                            -> {"envelope": RECORD, "json": TEXT} or {"error"}
  {"op": "open_key", "request": RECORD, "secret_hex", "expected_sender_hex", "envelope": RECORD}
                                                                         -> {"epoch", "key_hex"} or {"error"}
RECORD is the JSON form of the record (byte fields as arrays of numbers); "json" is its compact text with
the keys in declaration order. Error names are those of the client's VoiceCryptoError.
"""

import hashlib
import json
import sys
import uuid

import nacl.bindings
import nacl.exceptions
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

REQUEST_LABEL = b"kestrion-voice-key-request-v1"
ENVELOPE_LABEL = b"kestrion-voice-key-v1"
WRAP_LABEL = b"kestrion-voice-key-wrap-v1"
PACKET_VERSION = 1
MAX_PAYLOAD = 1351
TAG = 16
HEADER = 1 + 8 + 24
FIELD_PRIME = 2**255 - 19
EDWARDS_D = (-121665 * pow(121666, FIELD_PRIME - 2, FIELD_PRIME)) % FIELD_PRIME

REQUEST_FIELDS = ["version", "channel_id", "epoch", "recipient_identity", "exchange_key", "signature"]
ENVELOPE_FIELDS = ["version", "channel_id", "epoch", "sender_identity", "recipient_identity",
                   "ephemeral_key", "nonce", "ciphertext", "signature"]


class Refused(Exception):
    pass


def raw_public(private) -> bytes:
    return private.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def decodes_point(point: bytes) -> bool:
    """True when some x satisfies -x^2 + y^2 = 1 + d x^2 y^2 for the encoded y (taken mod p)."""
    y = (int.from_bytes(point, "little") & ((1 << 255) - 1)) % FIELD_PRIME
    u = (y * y - 1) % FIELD_PRIME
    v = (EDWARDS_D * y * y + 1) % FIELD_PRIME
    x_squared = u * pow(v, FIELD_PRIME - 2, FIELD_PRIME) % FIELD_PRIME
    return x_squared == 0 or pow(x_squared, (FIELD_PRIME - 1) // 2, FIELD_PRIME) == 1


def x25519(secret: bytes, peer: bytes) -> bytes:
    try:
        shared = X25519PrivateKey.from_private_bytes(secret).exchange(X25519PublicKey.from_public_bytes(peer))
    except ValueError:  # OpenSSL refuses an all-zero result
        raise Refused("WeakSharedSecret")
    if shared == bytes(32):
        raise Refused("WeakSharedSecret")
    return shared


def verify(public: bytes, message: bytes, signature: bytes) -> bool:
    try:
        Ed25519PublicKey.from_public_bytes(public).verify(signature, message)
        return True
    except (InvalidSignature, ValueError):
        return False


def transcript(channel: uuid.UUID, epoch: int, recipient: bytes, exchange: bytes) -> bytes:
    return REQUEST_LABEL + channel.bytes + epoch.to_bytes(8, "big") + recipient + exchange


def envelope_aad(channel: uuid.UUID, epoch: int, sender: bytes, recipient: bytes, ephemeral: bytes) -> bytes:
    return ENVELOPE_LABEL + channel.bytes + epoch.to_bytes(8, "big") + sender + recipient + ephemeral


def wrapping_key(shared: bytes, aad: bytes) -> bytes:
    salt = hashlib.sha256(aad).digest()
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=WRAP_LABEL).derive(shared)


def packet_aad(sender: bytes, sequence: int) -> bytes:
    return bytes([PACKET_VERSION]) + sender + sequence.to_bytes(8, "big")


def to_record(fields, values) -> dict:
    record = {}
    for name in fields:
        value = values[name]
        if isinstance(value, bytes):
            value = list(value)
        elif isinstance(value, uuid.UUID):
            value = str(value)
        record[name] = value
    return record


def from_record(fields, record) -> dict:
    values = {}
    for name in fields:
        value = record[name]
        if name == "channel_id":
            value = uuid.UUID(value)
        elif isinstance(value, list):
            value = bytes(value)
        values[name] = value
    return values


def compact(record) -> str:
    return json.dumps(record, separators=(",", ":"))


def seal_packet(request):
    key = bytes.fromhex(request["key_hex"])
    sender = bytes.fromhex(request["sender_hex"])
    payload = bytes.fromhex(request["payload_hex"])
    sequence = request["sequence"]
    nonce = bytes.fromhex(request["nonce_hex"])
    if not 1 <= len(payload) <= MAX_PAYLOAD or sequence == 2**64 - 1:
        raise Refused("PlaintextTooLarge")
    sealed = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(payload, packet_aad(sender, sequence), nonce, key)
    return {"packet_hex": (bytes([PACKET_VERSION]) + sequence.to_bytes(8, "big") + nonce + sealed).hex()}


def open_packet(request):
    key = bytes.fromhex(request["key_hex"])
    sender = bytes.fromhex(request["sender_hex"])
    packet = bytes.fromhex(request["packet_hex"])
    if not HEADER + 1 + TAG <= len(packet) <= HEADER + MAX_PAYLOAD + TAG:
        raise Refused("MalformedPacket")
    if packet[0] != PACKET_VERSION:
        raise Refused("UnsupportedVersion")
    sequence = int.from_bytes(packet[1:9], "big")
    try:
        payload = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(
            packet[HEADER:], packet_aad(sender, sequence), packet[9:HEADER], key)
    except nacl.exceptions.CryptoError:
        raise Refused("AuthenticationFailed")
    return {"sequence": sequence, "payload_hex": payload.hex()}


def make_request(request):
    identity = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(request["seed_hex"]))
    secret = bytes.fromhex(request["secret_hex"])
    channel = uuid.UUID(request["channel_id"])
    epoch = request["epoch"]
    own = raw_public(identity)
    exchange = raw_public(X25519PrivateKey.from_private_bytes(secret))
    values = {"version": 1, "channel_id": channel, "epoch": epoch, "recipient_identity": own,
              "exchange_key": exchange, "signature": identity.sign(transcript(channel, epoch, own, exchange))}
    record = to_record(REQUEST_FIELDS, values)
    return {"request": record, "json": compact(record)}


def seal_key(request):
    identity = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(request["seed_hex"]))
    requester = bytes.fromhex(request["requester_hex"])
    channel = uuid.UUID(request["channel_id"])
    epoch = request["epoch"]
    asked = from_record(REQUEST_FIELDS, request["request"])
    if asked["version"] != 1:
        raise Refused("UnsupportedVersion")
    if asked["recipient_identity"] != requester:
        raise Refused("WrongRecipient")
    if asked["channel_id"] != channel:
        raise Refused("WrongChannel")
    if asked["epoch"] != epoch:
        raise Refused("WrongEpoch")
    if not decodes_point(asked["recipient_identity"]):
        raise Refused("InvalidIdentity")
    if len(asked["signature"]) != 64 or not verify(
            asked["recipient_identity"],
            transcript(channel, epoch, asked["recipient_identity"], asked["exchange_key"]), asked["signature"]):
        raise Refused("InvalidSignature")
    secret = bytes.fromhex(request["secret_hex"])
    ephemeral = raw_public(X25519PrivateKey.from_private_bytes(secret))
    shared = x25519(secret, asked["exchange_key"])
    own = raw_public(identity)
    aad = envelope_aad(channel, epoch, own, asked["recipient_identity"], ephemeral)
    nonce = bytes.fromhex(request["nonce_hex"])
    ciphertext = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(
        bytes.fromhex(request["key_hex"]), aad, nonce, wrapping_key(shared, aad))
    values = {"version": 1, "channel_id": channel, "epoch": epoch, "sender_identity": own,
              "recipient_identity": asked["recipient_identity"], "ephemeral_key": ephemeral, "nonce": nonce,
              "ciphertext": ciphertext, "signature": identity.sign(aad + nonce + ciphertext)}
    record = to_record(ENVELOPE_FIELDS, values)
    return {"envelope": record, "json": compact(record)}


def open_key(request):
    asked = from_record(REQUEST_FIELDS, request["request"])
    envelope = from_record(ENVELOPE_FIELDS, request["envelope"])
    expected_sender = bytes.fromhex(request["expected_sender_hex"])
    if envelope["version"] != 1:
        raise Refused("UnsupportedVersion")
    if envelope["channel_id"] != asked["channel_id"] or envelope["epoch"] != asked["epoch"]:
        raise Refused("WrongChannel")
    if envelope["sender_identity"] != expected_sender:
        raise Refused("WrongSender")
    if envelope["recipient_identity"] != asked["recipient_identity"]:
        raise Refused("WrongRecipient")
    if not decodes_point(envelope["sender_identity"]):
        raise Refused("InvalidIdentity")
    aad = envelope_aad(envelope["channel_id"], envelope["epoch"], envelope["sender_identity"],
                       envelope["recipient_identity"], envelope["ephemeral_key"])
    if len(envelope["signature"]) != 64 or not verify(
            envelope["sender_identity"], aad + envelope["nonce"] + envelope["ciphertext"], envelope["signature"]):
        raise Refused("InvalidSignature")
    shared = x25519(bytes.fromhex(request["secret_hex"]), envelope["ephemeral_key"])
    try:
        key = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(
            envelope["ciphertext"], aad, envelope["nonce"], wrapping_key(shared, aad))
    except nacl.exceptions.CryptoError:
        raise Refused("AuthenticationFailed")
    if len(key) != 32:
        raise Refused("AuthenticationFailed")
    return {"epoch": envelope["epoch"], "key_hex": key.hex()}


def answer(request):
    op = request["op"]
    if op == "public_key":
        return {"public_hex": raw_public(Ed25519PrivateKey.from_private_bytes(bytes.fromhex(request["seed_hex"]))).hex()}
    if op == "key_id":
        return {"id_hex": hashlib.sha256(bytes.fromhex(request["key_hex"])).digest()[:16].hex()}
    if op == "decodes_point":
        return {"decodes": decodes_point(bytes.fromhex(request["point_hex"]))}
    handlers = {"seal_packet": seal_packet, "open_packet": open_packet, "request": make_request,
                "seal_key": seal_key, "open_key": open_key}
    try:
        return handlers[op](request)
    except Refused as refusal:
        return {"error": str(refusal)}


def main():
    for line in sys.stdin:
        if line.strip():
            print(json.dumps(answer(json.loads(line))), flush=True)


if __name__ == "__main__":
    main()
