"""With a certificate the server speaks HTTPS and WSS on the same port interface."""

import asyncio
import http.client
import os
import ssl
import subprocess
import sys
import tempfile
import unittest

import aiohttp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kestrion_testing import TestServer  # noqa: E402


def self_signed_certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    return cert, key


class Tls(unittest.TestCase):
    def test_https_and_wss(self):
        with tempfile.TemporaryDirectory() as folder:
            cert, key = self_signed_certificate(folder)
            context = ssl.create_default_context(cafile=cert)
            with TestServer(["--tls-cert", cert, "--tls-key", key]) as server:
                self.assertTrue(server.base_url.startswith("https://127.0.0.1:"))
                connection = http.client.HTTPSConnection("127.0.0.1", server.port, context=context)
                connection.request("GET", "/api/v1/info")
                self.assertEqual(connection.getresponse().status, 200)
                connection.close()

                client = server.client()
                client.call("POST", "/api/v1/servers", {"name": "Tls", "display_name": "T"})

                async def stream():
                    url = f"wss://127.0.0.1:{server.port}/api/v1/servers/events"
                    headers = client.websocket_headers("/api/v1/servers/events")
                    async with aiohttp.ClientSession() as session:
                        async with session.ws_connect(url, headers=headers, ssl=context) as socket:
                            return (await asyncio.wait_for(socket.receive(), 5)).json()

                self.assertEqual([s["name"] for s in asyncio.run(stream())], ["Tls"])


if __name__ == "__main__":
    unittest.main()
