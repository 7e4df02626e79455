#!/usr/bin/python3
"""Independent answers for the API client's unit tests, one per input line on stdin.

    oracle.py utf8-lossy        hex bytes      -> hex of the text decoded with U+FFFD replacement
    oracle.py point             hex 32 bytes   -> 1 when RFC 8032 (5.1.3) decodes it as a point, else 0
    oracle.py verify            key sig text   -> ok or bad (Ed25519 with PyNaCl; key and signature
                                                   base64url, text hex)
"""

import base64
import sys

import nacl.exceptions
import nacl.signing

P = 2**255 - 19
D = -121665 * pow(121666, P - 2, P) % P
SQRT_M1 = pow(2, (P - 1) // 4, P)


def decodes_as_point(encoding):
    """RFC 8032 section 5.1.3, written from the text of the RFC."""
    y = int.from_bytes(encoding, "little")
    sign = y >> 255
    y &= (1 << 255) - 1
    if y >= P:
        return False
    u = (y * y - 1) % P
    v = (D * y * y + 1) % P
    x = u * pow(v, 3, P) * pow(u * pow(v, 7, P), (P - 5) // 8, P) % P
    if v * x * x % P == u:
        pass
    elif v * x * x % P == (-u) % P:
        x = x * SQRT_M1 % P
    else:
        return False
    if x == 0 and sign == 1:
        return False
    return True


def b64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def answer(mode, line):
    if mode == "utf8-lossy":
        return bytes.fromhex(line).decode("utf-8", errors="replace").encode("utf-8").hex()
    if mode == "point":
        return "1" if decodes_as_point(bytes.fromhex(line)) else "0"
    if mode == "verify":
        key, signature, text = line.split(" ")
        try:
            nacl.signing.VerifyKey(b64url(key)).verify(bytes.fromhex(text), b64url(signature))
            return "ok"
        except (nacl.exceptions.BadSignatureError, ValueError):
            return "bad"
    raise SystemExit(f"unknown mode {mode}")


def main():
    mode = sys.argv[1]
    for line in sys.stdin:
        print(answer(mode, line.rstrip("\n")), flush=True)


if __name__ == "__main__":
    main()
