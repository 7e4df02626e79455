#!/usr/bin/python3
"""A Kestrion server for tests: in-memory state, real HTTP and WebSocket on a loopback port.

Prints "listening <port>" once it accepts connections, then serves until it is killed.
"""

import argparse
import asyncio
import os
import signal
import socket
import ssl
import sys

from aiohttp import web

from kestrion_server import bodies
from kestrion_server.app import create_app

LISTEN_BACKLOG = 128
STDIN_READ_BYTES = 4096


def parse_options(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--request-log", metavar="FILE",
                        help="append one JSON line per request to FILE")
    parser.add_argument("--faults", metavar="FILE",
                        help="JSON list of scripted faults, read again for every request")
    parser.add_argument("--clocks", metavar="FILE",
                        help="JSON object of the server's clocks (record stamps, Date headers), "
                             "read again for every request")
    parser.add_argument("--tls-cert", metavar="PEM")
    parser.add_argument("--tls-key", metavar="PEM")
    parser.add_argument("--max-wait", type=float, default=25.0, metavar="SECONDS",
                        help="longest time a long poll is held (at most 25)")
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="stop when standard input ends: a test that starts the server keeps a "
                             "pipe open, so the server goes with it even when the test crashes")
    parser.add_argument("--attachment-lifetime", type=int, default=7 * 24 * 3600,
                        metavar="SECONDS", help="how long uploaded files stay available")
    parser.add_argument("--no-text-limits", action="store_true",
                        help="accept names, display names and messages of any length")
    options = parser.parse_args(argv)
    if bool(options.tls_cert) != bool(options.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    if not 0 <= options.max_wait <= 25:
        parser.error("--max-wait must be between 0 and 25 seconds")
    return options


def listening_socket(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, port))
    sock.listen(LISTEN_BACKLOG)
    sock.set_inheritable(False)
    return sock


def tls_context(options):
    if not options.tls_cert:
        return None
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(options.tls_cert, options.tls_key)
    return context


async def serve(options):
    bodies.text_limits["enforced"] = not options.no_text_limits
    runner = web.AppRunner(create_app(options), handle_signals=False, access_log=None)
    await runner.setup()
    sock = listening_socket(options.host, options.port)
    site = web.SockSite(runner, sock, ssl_context=tls_context(options), shutdown_timeout=0.5)
    await site.start()
    print(f"listening {sock.getsockname()[1]}", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(signal_number, stop.set)
    if options.exit_with_stdin:
        def read_stdin():
            if not os.read(sys.stdin.fileno(), STDIN_READ_BYTES):
                loop.remove_reader(sys.stdin.fileno())
                stop.set()
        loop.add_reader(sys.stdin.fileno(), read_stdin)
    await stop.wait()
    await runner.cleanup()


def main(argv):
    asyncio.run(serve(parse_options(argv)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
