#!/usr/bin/python3
"""An independent implementation of the direct link's handshake and packets, for cross-checks.

It shares no code with the client: Ed25519, X25519 and XChaCha20-Poly1305 come from PyNaCl, HKDF-SHA256
and SHA-256 from python-cryptography; layouts are written out here from the wire description.

Reads one JSON request per line on stdin and writes one JSON reply per line on stdout. Byte values are
hex text.
  {"op": "seal", "format": "control"|"media", "key": HEX, "request_id": UUID, "sender": HEX,
   "sequence": N, "plaintext": HEX}                          -> {"packet": HEX}
  {"op": "open", "format": ..., "key": HEX, "request_id": UUID, "sender": HEX, "packet": HEX}
                                                             -> {"sequence": N, "plaintext": HEX} or {"error": NAME}
  {"op": "offer", "seed": HEX, "request_id": UUID}           -> {"offer": TEXT, "ephemeral_secret": HEX}
  {"op": "answer", "seed": HEX, "request_id": UUID, "initiator": HEX, "offer": TEXT}
                                                             -> {"answer": TEXT, "key": HEX} or {"error": NAME}
  {"op": "finish", "ephemeral_secret": HEX, "offer": TEXT, "responder": HEX, "answer": TEXT}
                                                             -> {"key": HEX} or {"error": NAME}
  {"op": "public_key", "seed": HEX}                          -> {"public_key": HEX}
  {"op": "is_point", "encoding": HEX}                        -> {"is_point": BOOL}
"""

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

OFFER_LABEL = b"kestrion-control-offer-v1"
ANSWER_LABEL = b"kestrion-control-answer-v1"
KEY_LABEL = b"kestrion-control-key-v1"
MEDIA_LABEL = b"KESMEDIA1"
FIELD_PRIME = 2**255 - 19
CURVE_D = -121665 * pow(121666, FIELD_PRIME - 2, FIELD_PRIME) % FIELD_PRIME
SQRT_MINUS_ONE = pow(2, (FIELD_PRIME - 1) // 4, FIELD_PRIME)


class Refused(Exception):
    pass


def additional_data(packet_format, request_id, sender, sequence):
    body = b"\x01" + request_id.bytes + sender + sequence.to_bytes(8, "big")
    return body if packet_format == "control" else MEDIA_LABEL + body


def seal(request):
    request_id = uuid.UUID(request["request_id"])
    sender = bytes.fromhex(request["sender"])
    sequence = request["sequence"]
    nonce = os.urandom(24)
    aad = additional_data(request["format"], request_id, sender, sequence)
    ciphertext = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(
        bytes.fromhex(request["plaintext"]), aad, nonce, bytes.fromhex(request["key"]))
    return {"packet": (b"\x01" + sequence.to_bytes(8, "big") + nonce + ciphertext).hex()}


def open_packet(request):
    packet = bytes.fromhex(request["packet"])
    if packet[0] != 1:
        raise Refused("UnsupportedVersion")
    sequence = int.from_bytes(packet[1:9], "big")
    aad = additional_data(request["format"], uuid.UUID(request["request_id"]), bytes.fromhex(request["sender"]),
                          sequence)
    try:
        plaintext = nacl.bindings.crypto_aead_xchacha20poly1305_ietf_decrypt(
            packet[33:], aad, packet[9:33], bytes.fromhex(request["key"]))
    except nacl.exceptions.CryptoError:
        raise Refused("AuthenticationFailed")
    return {"sequence": sequence, "plaintext": plaintext.hex()}


def message_text(fields):
    return json.dumps(fields, separators=(",", ":"))


def offer_transcript(request_id, initiator, ephemeral):
    return OFFER_LABEL + request_id.bytes + initiator + ephemeral


def answer_transcript(request_id, initiator, offer_ephemeral, responder, answer_ephemeral):
    return ANSWER_LABEL + request_id.bytes + initiator + offer_ephemeral + responder + answer_ephemeral


def verify(identity, message, signature):
    if len(signature) != 64:
        raise Refused("InvalidSignature")
    try:
        nacl.signing.VerifyKey(identity).verify(message, signature)
    except (nacl.exceptions.BadSignatureError, nacl.exceptions.ValueError):
        raise Refused("InvalidSignature")


def derive_key(shared, transcript):
    if shared == bytes(32):
        raise Refused("WeakSharedSecret")
    salt = hashlib.sha256(transcript).digest()
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=KEY_LABEL).derive(shared)


def ephemeral_pair():
    secret = os.urandom(32)
    return secret, nacl.bindings.crypto_scalarmult_base(secret)


def x25519(secret, public):
    try:
        return nacl.bindings.crypto_scalarmult(secret, public)
    except nacl.exceptions.RuntimeError:  # libsodium refuses an all-zero result
        return bytes(32)


def offer(request):
    signing = nacl.signing.SigningKey(bytes.fromhex(request["seed"]))
    request_id = uuid.UUID(request["request_id"])
    identity = bytes(signing.verify_key)
    secret, public = ephemeral_pair()
    signature = signing.sign(offer_transcript(request_id, identity, public)).signature
    text = message_text({"version": 1, "request_id": str(request_id), "initiator_identity": list(identity),
                         "ephemeral_key": list(public), "signature": list(signature)})
    return {"offer": text, "ephemeral_secret": secret.hex()}


def answer(request):
    signing = nacl.signing.SigningKey(bytes.fromhex(request["seed"]))
    request_id = uuid.UUID(request["request_id"])
    received = json.loads(request["offer"])
    if received["version"] != 1:
        raise Refused("UnsupportedVersion")
    if uuid.UUID(received["request_id"]) != request_id:
        raise Refused("WrongRequest")
    initiator = bytes(received["initiator_identity"])
    if initiator != bytes.fromhex(request["initiator"]):
        raise Refused("WrongPeer")
    offer_ephemeral = bytes(received["ephemeral_key"])
    verify(initiator, offer_transcript(request_id, initiator, offer_ephemeral), bytes(received["signature"]))
    identity = bytes(signing.verify_key)
    secret, public = ephemeral_pair()
    transcript = answer_transcript(request_id, initiator, offer_ephemeral, identity, public)
    signature = signing.sign(transcript).signature
    key = derive_key(x25519(secret, offer_ephemeral), transcript)
    text = message_text({"version": 1, "request_id": str(request_id), "responder_identity": list(identity),
                         "ephemeral_key": list(public), "signature": list(signature)})
    return {"answer": text, "key": key.hex()}


def finish(request):
    sent = json.loads(request["offer"])
    received = json.loads(request["answer"])
    if received["version"] != 1:
        raise Refused("UnsupportedVersion")
    request_id = uuid.UUID(sent["request_id"])
    if uuid.UUID(received["request_id"]) != request_id:
        raise Refused("WrongRequest")
    responder = bytes(received["responder_identity"])
    if responder != bytes.fromhex(request["responder"]):
        raise Refused("WrongPeer")
    answer_ephemeral = bytes(received["ephemeral_key"])
    transcript = answer_transcript(request_id, bytes(sent["initiator_identity"]), bytes(sent["ephemeral_key"]),
                                   responder, answer_ephemeral)
    verify(responder, transcript, bytes(received["signature"]))
    shared = x25519(bytes.fromhex(request["ephemeral_secret"]), answer_ephemeral)
    return {"key": derive_key(shared, transcript).hex()}


def is_point(request):
    """RFC 8032 section 5.1.3 decoding, with its own square-root recovery."""
    encoding = int.from_bytes(bytes.fromhex(request["encoding"]), "little")
    sign, y = encoding >> 255, encoding & ((1 << 255) - 1)
    if y >= FIELD_PRIME:
        return {"is_point": False}
    u, v = (y * y - 1) % FIELD_PRIME, (CURVE_D * y * y + 1) % FIELD_PRIME
    x = u * pow(v, 3, FIELD_PRIME) * pow(u * pow(v, 7, FIELD_PRIME), (FIELD_PRIME - 5) // 8, FIELD_PRIME) % FIELD_PRIME
    if v * x * x % FIELD_PRIME == (-u) % FIELD_PRIME:
        x = x * SQRT_MINUS_ONE % FIELD_PRIME
    if v * x * x % FIELD_PRIME != u:
        return {"is_point": False}
    return {"is_point": not (x == 0 and sign == 1)}


def public_key(request):
    return {"public_key": bytes(nacl.signing.SigningKey(bytes.fromhex(request["seed"])).verify_key).hex()}


OPERATIONS = {"seal": seal, "open": open_packet, "offer": offer, "answer": answer, "finish": finish,
              "public_key": public_key, "is_point": is_point}


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        request = json.loads(line)
        try:
            reply = OPERATIONS[request["op"]](request)
        except Refused as refusal:
            reply = {"error": str(refusal)}
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
