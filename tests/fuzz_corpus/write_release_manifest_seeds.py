#!/usr/bin/python3
"""Writes the seeds of fuzz_release_manifest with PyNaCl, independently of the client's own signing: the
publisher's key is the one the target builds in (seed 9, 9, 9, then zeros), so the genuine seed must
verify there and every other seed must not. The first byte of each seed picks the target's mode."""

import base64
import hashlib
import json
import os
import struct

import nacl.signing

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "release_manifest")
PACKAGE = b"kestrion 1.4.2 release package"
READ_DOCUMENT, XOR_DOCUMENT, XOR_VALUES, PACKAGE_CHECK = b"\x00", b"\x01", b"\x02", b"\x03"


def signed_bytes(manifest):
    out = b"kestrion-update-manifest-v1"
    for key in ("version", "target", "url"):
        text = manifest[key].encode()
        out += struct.pack(">I", len(text)) + text
    return out + struct.pack(">Q", manifest["size"]) + bytes(manifest["sha256"])


def document(manifest, key, **dump_options):
    signature = base64.b64encode(key.sign(signed_bytes(manifest)).signature).decode()
    return json.dumps({"manifest": manifest, "signature": signature}, **dump_options).encode()


def main():
    publisher = nacl.signing.SigningKey(bytes([9, 9, 9] + [0] * 29))
    manifest = {"version": "1.4.2", "target": "x86_64-unknown-linux-gnu",
                "url": "https://releases.example/kestrion-1.4.2.tar.gz", "size": len(PACKAGE),
                "sha256": list(hashlib.sha256(PACKAGE).digest())}
    genuine = document(manifest, publisher, separators=(",", ":"))
    signature = json.loads(genuine)["signature"]
    unsigned_change = dict(manifest, version="v1.4.2", notes="fixes")
    other_release = dict(manifest, version="2.0.0")
    seeds = {
        "genuine": READ_DOCUMENT + genuine,
        "genuine_as_arrays": READ_DOCUMENT + json.dumps([list(manifest.values()), signature]).encode(),
        "v_prefixed_unsigned": READ_DOCUMENT + json.dumps({"manifest": unsigned_change, "signature": signature}).encode(),
        "other_publisher": READ_DOCUMENT + document(other_release, nacl.signing.SigningKey(bytes([1] * 32)),
                                                    separators=(",", ":")),
        "near_miss_document": XOR_DOCUMENT + bytes(40) + b"\x01",
        "flipped_signature_byte": XOR_VALUES + bytes(63) + b"\x80",
        "changed_size": XOR_VALUES + bytes(96) + b"\x01",
        "genuine_package": PACKAGE_CHECK + b"\x00" + PACKAGE,
        "truncated_package": PACKAGE_CHECK + b"\x00" + PACKAGE[:-1],
    }
    for name, content in seeds.items():
        with open(os.path.join(FOLDER, name), "wb") as file:
            file.write(content)


if __name__ == "__main__":
    main()
