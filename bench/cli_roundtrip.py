#!/usr/bin/python3
"""Wall time of a whole `kestrion --server URL servers` run against the test server on loopback, beside
curl making one request to the same server: unsigned (the server refuses it at once) and with signing
headers made beforehand (so the server does the same signature check as for kestrion). Over HTTP, and
over HTTPS with a certificate of our own added to the system's trusted roots (both programs read the
whole bundle, as they would for a real server). Prints medians, 90th percentiles and the ratios; it
neither passes nor fails.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/cli_roundtrip.py [runs] [--smoke]
--smoke: a few runs, only to show that the benchmark runs.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
from kestrion_testing import KESTRION_BIN, TempHome, TestServer, signing_headers  # noqa: E402

DEFAULT_RUNS = 40
SMOKE_RUNS = 3
WARM_UP_RUNS = 3
CURL = "/usr/bin/curl"
PATH = "/api/v1/servers"


def timed(command, env=None):
    start = time.perf_counter()
    completed = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=False)
    elapsed = time.perf_counter() - start
    return elapsed, completed.returncode


def summary(name, times):
    ordered = sorted(times)
    p90 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.9))]
    print(f"{name:<28} median {statistics.median(times) * 1000:7.2f} ms   p90 {p90 * 1000:7.2f} ms")
    return statistics.median(times)


SYSTEM_ROOTS = "/etc/ssl/certs/ca-certificates.crt"
GOAL = 1.5


def certificate_bundle(folder):
    """A self-signed certificate for 127.0.0.1 and its key, and the system's roots with it appended."""
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    bundle = os.path.join(folder, "roots.pem")
    with open(bundle, "wb") as out:
        for source in (SYSTEM_ROOTS, cert):
            with open(source, "rb") as part:
                out.write(part.read())
    return cert, key, bundle


def measure(server, home, runs, curl_options=(), env_extra=None):
    identity = home.write_identity()
    env = home.environment(env_extra)
    url = server.base_url + PATH
    kestrion = [KESTRION_BIN, "--server", server.base_url, "servers"]
    unsigned = [CURL, "-s", "-o", "/dev/null", *curl_options, url]

    def signed():
        headers = signing_headers(identity, "GET", PATH)
        return [CURL, "-s", "-o", "/dev/null", *curl_options,
                *[arg for name, value in headers for arg in ("-H", f"{name}: {value}")], url]

    for _ in range(WARM_UP_RUNS):
        timed(kestrion, env)
        timed(unsigned)
    samples = {"kestrion servers": [], "curl, unsigned (refused)": [], "curl, signed": []}
    for _ in range(runs):  # interleaved, so drift in machine load touches all three alike
        elapsed, status = timed(kestrion, env)
        if status != 0:
            raise SystemExit(f"kestrion servers failed with status {status}")
        samples["kestrion servers"].append(elapsed)
        samples["curl, unsigned (refused)"].append(timed(unsigned)[0])
        samples["curl, signed"].append(timed(signed())[0])

    print(f"{runs} runs each against the test server on loopback, {server.base_url.split(':')[0].upper()}")
    medians = {name: summary(name, times) for name, times in samples.items()}
    for name in ("curl, unsigned (refused)", "curl, signed"):
        print(f"ratio kestrion / {name:<24} {medians['kestrion servers'] / medians[name]:5.2f}x "
              f"(goal: at most {GOAL}x)")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("runs", nargs="?", type=int, default=DEFAULT_RUNS)
    parser.add_argument("--smoke", action="store_true", help="a few runs, only to show that it runs")
    options = parser.parse_args(argv[1:])
    runs = SMOKE_RUNS if options.smoke else options.runs
    with TestServer() as server, TempHome() as home:
        measure(server, home, runs)
    with tempfile.TemporaryDirectory(prefix="kestrion-bench-tls-") as folder:
        cert, key, bundle = certificate_bundle(folder)
        with TestServer(["--tls-cert", cert, "--tls-key", key]) as server, TempHome() as home:
            measure(server, home, runs, ["--cacert", bundle], {"SSL_CERT_FILE": bundle})
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
