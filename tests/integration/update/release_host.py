#!/usr/bin/python3
"""A release publisher for the updater's tests, written apart from the client's code.

  release_host.py keygen
      prints {"seed": hex, "public_key": padded standard base64}
  release_host.py sign SEED_HEX < manifest.json
      builds the signed bytes of the manifest from its own reading of the format, signs them with
      PyNaCl and prints {"signed_bytes": hex, "signature": padded standard base64}
  release_host.py serve --cert PEM --key PEM --routes FILE --log FILE
      an HTTPS server on a free loopback port; prints "listening PORT". The routes file (read again
      for every request) maps a path to a reply:
        {"status": 200, "body_base64": "...", "body_file": "...", "headers": {"Location": "..."},
         "content_length": N (announced instead of the true length), "chunked": true,
         "stall_after_bytes": N (send the headers and N body bytes, then hang)}
      A path without a route answers 404. Every request path is appended to the log file, one per line.
"""

import base64
import http.server
import json
import ssl
import struct
import sys
import time

import nacl.signing

LABEL = b"kestrion-update-manifest-v1"


def signed_bytes(manifest):
    out = bytearray(LABEL)
    for name in ("version", "target", "url"):
        text = manifest[name].encode("utf-8")
        out += struct.pack(">I", len(text)) + text
    out += struct.pack(">Q", manifest["size"])
    out += bytes(manifest["sha256"])
    return bytes(out)


def keygen():
    key = nacl.signing.SigningKey.generate()
    print(json.dumps({"seed": bytes(key).hex(),
                      "public_key": base64.b64encode(bytes(key.verify_key)).decode()}))


def sign(seed_hex):
    manifest = json.load(sys.stdin)
    message = signed_bytes(manifest)
    signature = nacl.signing.SigningKey(bytes.fromhex(seed_hex)).sign(message).signature
    print(json.dumps({"signed_bytes": message.hex(), "signature": base64.b64encode(signature).decode()}))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(self.server.log_path, "a") as log:
            log.write(self.path + "\n")
        with open(self.server.routes_path) as routes_file:
            route = json.load(routes_file).get(self.path)
        if route is None:
            route = {"status": 404, "body_base64": base64.b64encode(b"not found").decode()}
        body = base64.b64decode(route.get("body_base64", ""))
        if "body_file" in route:
            with open(route["body_file"], "rb") as body_file:
                body = body_file.read()
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if route.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(route.get("content_length", len(body))))
        self.send_header("Connection", "close")
        self.end_headers()
        if "stall_after_bytes" in route:
            self.wfile.write(body[: route["stall_after_bytes"]])
            self.wfile.flush()
            time.sleep(3600)
        if route.get("chunked"):
            step = 4096
            for start in range(0, len(body), step):
                piece = body[start : start + step]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(body)


def serve(arguments):
    options = dict(zip(arguments[::2], arguments[1::2]))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.routes_path = options["--routes"]
    server.log_path = options["--log"]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options["--cert"], options["--key"])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("listening", server.server_address[1], flush=True)
    server.serve_forever()


def main():
    command = sys.argv[1]
    if command == "keygen":
        keygen()
    elif command == "sign":
        sign(sys.argv[2])
    elif command == "serve":
        serve(sys.argv[2:])
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
