"""The server accepts a correctly signed request and refuses each tampered one with a 401 reason.

The signatures here are made with python3-nacl from the five-line text, independently of the
server's checking code.
"""

import asyncio
import os
import sys
import time
import unittest

import aiohttp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kestrion_testing import (Identity, TestServer, blake3_hex, encode_base64url,  # noqa: E402
                              raw_request, signing_headers)

SERVERS = "/api/v1/servers"
BODY = b'{"name":"Signed","display_name":"Ann"}'


def replaced(headers, name, value):
    """The headers with one value replaced (None removes the header)."""
    result = []
    for header, old in headers:
        if header == name:
            if value is not None:
                result.append((header, value if not callable(value) else value(old)))
        else:
            result.append((header, old))
    return result


def flip_last_char(text):
    return text[:-1] + ("A" if text[-1] != "A" else "B")


class SignedRequests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()
        cls.identity = Identity()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def send(self, headers, method="POST", target=SERVERS, body=BODY):
        extra = [("content-type", "application/json")] if body else []
        return raw_request(self.server.base_url, method, target, headers + extra, body)

    def last_logged(self):
        return self.server.requests()[-1]

    def test_correct_requests_are_accepted(self):
        cases = [
            ("POST with a JSON body", "POST", SERVERS, SERVERS, BODY),
            ("GET without a body", "GET", SERVERS, SERVERS, b""),
            ("GET whose query is outside the signed path", "GET", SERVERS + "?wait=0&x=?",
             SERVERS, b""),
            ("timestamp 290 s old", "GET", SERVERS, SERVERS, b""),
        ]
        for name, method, target, signed_path, body in cases:
            with self.subTest(name):
                timestamp = int(time.time()) - (290 if "old" in name else 0)
                headers = signing_headers(self.identity, method, signed_path, body, timestamp)
                reply = self.send(headers, method, target, body)
                self.assertEqual(reply.status, 200, reply.text)
                self.assertEqual(self.last_logged()["signature"], "ok")

    def test_each_tampered_request_is_refused_with_its_reason(self):
        other = Identity()
        now = int(time.time())
        key = self.identity.key_text
        cases = [
            ("missing key", lambda h: replaced(h, "x-kestrion-key", None),
             "missing x-kestrion-key header"),
            ("missing version", lambda h: replaced(h, "x-kestrion-version", None),
             "missing x-kestrion-version header"),
            ("missing timestamp", lambda h: replaced(h, "x-kestrion-timestamp", None),
             "missing x-kestrion-timestamp header"),
            ("missing nonce", lambda h: replaced(h, "x-kestrion-nonce", None),
             "missing x-kestrion-nonce header"),
            ("missing signature", lambda h: replaced(h, "x-kestrion-signature", None),
             "missing x-kestrion-signature header"),
            ("version 2", lambda h: replaced(h, "x-kestrion-version", "2"),
             "unsupported protocol version"),
            ("version 01", lambda h: replaced(h, "x-kestrion-version", "01"),
             "unsupported protocol version"),
            ("key with padding", lambda h: replaced(h, "x-kestrion-key", key + "="),
             "key is not a 32-byte base64url value"),
            ("key with a character of the standard alphabet",
             lambda h: replaced(h, "x-kestrion-key", "+" + key[1:]),
             "key is not a 32-byte base64url value"),
            # The last of 43 characters carries 4 bits and 2 zero bits; its next letter sets one.
            ("key with spare bits set",
             lambda h: replaced(h, "x-kestrion-key", key[:-1] + chr(ord(key[-1]) + 1)),
             "key is not a 32-byte base64url value"),
            ("key of 31 bytes", lambda h: replaced(h, "x-kestrion-key",
                                                    encode_base64url(self.identity.public_key[:31])),
             "key is not a 32-byte base64url value"),
            ("key of another user", lambda h: replaced(h, "x-kestrion-key", other.key_text),
             "signature does not verify"),
            ("signature changed", lambda h: replaced(h, "x-kestrion-signature", flip_last_char),
             None),
            ("signature with padding", lambda h: replaced(h, "x-kestrion-signature",
                                                          lambda s: s + "=="),
             "signature is not base64url"),
            ("signature of 63 bytes", lambda h: replaced(h, "x-kestrion-signature",
                                                         encode_base64url(bytes(63))),
             "signature must contain 64 bytes"),
            ("timestamp not decimal", lambda h: replaced(h, "x-kestrion-timestamp", "12a"),
             "timestamp is not a decimal number"),
            ("timestamp with a plus sign", lambda h: replaced(h, "x-kestrion-timestamp",
                                                              lambda t: "+" + t),
             "timestamp is not a decimal number"),
            ("timestamp changed by one second",
             lambda h: replaced(h, "x-kestrion-timestamp", str(now - 1)),
             "signature does not verify"),
            ("nonce changed", lambda h: replaced(h, "x-kestrion-nonce", flip_last_char),
             "signature does not verify"),
            ("header given twice", lambda h: h + [("x-kestrion-key", key)],
             "duplicate x-kestrion-key header"),
        ]
        for name, tamper, reason in cases:
            with self.subTest(name):
                headers = tamper(signing_headers(self.identity, "POST", SERVERS, BODY, now))
                reply = self.send(headers)
                self.assertEqual(reply.status, 401, reply.text)
                if reason is None:
                    # A changed character may leave the text undecodable or decodable to other
                    # bytes; either way it is refused.
                    self.assertIn(reply.text, ("signature does not verify",
                                               "signature is not base64url"))
                else:
                    self.assertEqual(reply.text, reason)
                self.assertEqual(self.last_logged()["signature"], reply.text)
                self.assertEqual(self.last_logged()["status"], 401)

    def test_signed_text_must_match_the_request_sent(self):
        now = int(time.time())
        # (name, method signed, method sent, path sent, body sent); the signed path and body
        # are always SERVERS and BODY.
        cases = [
            ("body changed after signing", "POST", "POST", SERVERS, BODY + b" "),
            ("path changed after signing", "POST", "POST", SERVERS + "/join", BODY),
            ("method changed after signing", "GET", "POST", SERVERS, BODY),
        ]
        for name, signed_method, method, target, body in cases:
            with self.subTest(name):
                headers = signing_headers(self.identity, signed_method, SERVERS, BODY, now)
                reply = self.send(headers, method, target, body)
                self.assertEqual((reply.status, reply.text), (401, "signature does not verify"))

    def test_query_is_not_part_of_a_rest_signature(self):
        headers = signing_headers(self.identity, "GET", SERVERS + "?wait=0", b"")
        reply = self.send(headers, "GET", SERVERS + "?wait=0", b"")
        self.assertEqual((reply.status, reply.text), (401, "signature does not verify"))

    def test_timestamps_outside_300_seconds_are_refused(self):
        for offset in (-310, 310, -100000):
            with self.subTest(offset=offset):
                headers = signing_headers(self.identity, "GET", SERVERS, b"",
                                          int(time.time()) + offset)
                reply = self.send(headers, "GET", SERVERS, b"")
                self.assertEqual((reply.status, reply.text),
                                 (401, "timestamp is outside the allowed window"))

    def test_a_nonce_is_accepted_once_per_key(self):
        nonce = encode_base64url(os.urandom(16))
        first = self.send(signing_headers(self.identity, "GET", SERVERS, b"", nonce=nonce),
                          "GET", SERVERS, b"")
        again = self.send(signing_headers(self.identity, "GET", SERVERS, b"", nonce=nonce),
                          "GET", SERVERS, b"")
        other_key = self.send(signing_headers(Identity(), "GET", SERVERS, b"", nonce=nonce),
                              "GET", SERVERS, b"")
        self.assertEqual(first.status, 200)
        self.assertEqual((again.status, again.text), (401, "nonce already used"))
        self.assertEqual(other_key.status, 200)

    def test_a_refused_request_does_not_use_up_its_nonce(self):
        nonce = encode_base64url(os.urandom(16))
        headers = signing_headers(self.identity, "GET", SERVERS, b"", nonce=nonce)
        refused = self.send(replaced(headers, "x-kestrion-version", "2"), "GET", SERVERS, b"")
        accepted = self.send(headers, "GET", SERVERS, b"")
        self.assertEqual((refused.status, accepted.status), (401, 200))

    def test_only_the_metadata_query_goes_unsigned(self):
        info = raw_request(self.server.base_url, "GET", "/api/v1/info")
        self.assertEqual(info.status, 200)
        self.assertEqual(self.last_logged()["signature"], "unsigned")
        servers = raw_request(self.server.base_url, "GET", SERVERS)
        self.assertEqual((servers.status, servers.text), (401, "request is not signed"))

    def test_empty_body_hash_is_the_hash_of_zero_bytes(self):
        # Signed by hand with the published digest of the empty input, not with the server's code.
        empty_digest = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"
        self.assertEqual(blake3_hex(b""), empty_digest)
        timestamp = str(int(time.time()))
        nonce = encode_base64url(os.urandom(16))
        text = "\n".join((timestamp, nonce, "GET", SERVERS, empty_digest)).encode()
        signature = encode_base64url(self.identity.signing_key.sign(text).signature)
        headers = [("x-kestrion-key", self.identity.key_text), ("x-kestrion-version", "1"),
                   ("x-kestrion-timestamp", timestamp), ("x-kestrion-nonce", nonce),
                   ("x-kestrion-signature", signature)]
        self.assertEqual(self.send(headers, "GET", SERVERS, b"").status, 200)


class SignedWebSocketUpgrades(unittest.TestCase):
    """An upgrade signs GET, the whole path with its query, and the hash of zero bytes."""

    def test_upgrade_signatures(self):
        with TestServer() as server:
            identity = Identity()
            path = "/api/v1/servers/events"
            cases = [
                ("whole path signed", path, path, 101),
                ("query in the path and the signature", path + "?x=1", path + "?x=1", 101),
                ("query sent but not signed", path + "?x=1", path, 401),
            ]
            for name, target, signed, status in cases:
                with self.subTest(name):
                    headers = signing_headers(identity, "GET", signed)
                    self.assertEqual(asyncio.run(self.upgrade(server, target, headers)), status)

    async def upgrade(self, server, target, headers):
        url = server.base_url.replace("http://", "ws://") + target
        async with aiohttp.ClientSession() as session:
            try:
                async with session.ws_connect(url, headers=headers):
                    return 101
            except aiohttp.WSServerHandshakeError as error:
                return error.status


if __name__ == "__main__":
    unittest.main()
