"""Figures for the screen relay path on loopback: how many bytes per second go from a publisher to a
viewer through the test server, and how much latency share-desktop and watch-screen add to a stream
beside piping the capture straight into the player. Prints figures; passes or fails nothing.

The capture is a stand-in that writes a 188-byte packet stamped with CLOCK_MONOTONIC every few
milliseconds; the player is a stand-in that notes each packet's age when it arrives. The same server
also carries the stream between two minimal aiohttp clients, so the server's own share of the
latency can be told apart from ours.

    KESTRION_BIN=build/kestrion /usr/bin/python3 bench/screen_relay.py [--smoke]
--smoke: 50 packets and 8 MiB, only to show that the benchmark runs.
"""

import argparse
import asyncio
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.environ.get("KESTRION_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "integration", "screen_share"))
from screen_fixtures import (  # noqa: E402
    BackgroundLoop, StandIns, Subprocess, TestServer, VoiceChannel, relay_path, wait_until)

import aiohttp  # noqa: E402

PACKETS, SMOKE_PACKETS = 400, 50
PACKET_INTERVAL_S = 0.01
SETTLE_S = 3.0        # the viewers connect while the stamper waits
THROUGHPUT_BYTES, SMOKE_THROUGHPUT_BYTES = 128 * 1024 * 1024, 8 * 1024 * 1024


def stamper_source(packets):
    return f"""import os, sys, time
if any("lavfi" in a for a in sys.argv): sys.exit(1)
time.sleep({SETTLE_S})
for n in range({packets}):
    packet = time.monotonic_ns().to_bytes(8, "little") + n.to_bytes(4, "little") + bytes(176)
    os.write(1, packet)
    time.sleep({PACKET_INTERVAL_S})
"""

AGE_RECORDER = """import os, time
out = open(os.environ["KESTRION_BENCH_AGES"], "a", buffering=1)
pending = b""
while True:
    chunk = os.read(0, 65536)
    if not chunk:
        break
    now = time.monotonic_ns()
    pending += chunk
    while len(pending) >= 188:
        packet, pending = pending[:188], pending[188:]
        out.write(f"{(now - int.from_bytes(packet[:8], 'little')) / 1e6}\\n")
"""


def ages(path):
    with open(path, encoding="ascii") as file:
        return [float(line) for line in file if line.strip()]


def summary(values):
    if not values:
        return "no packets"
    values = sorted(values)
    p95 = values[min(len(values) - 1, int(len(values) * 0.95))]
    return f"median {statistics.median(values):.3f} ms, p95 {p95:.3f} ms, {len(values)} packets"


def direct_pipe(standins, folder):
    path = os.path.join(folder, "direct.ages")
    environment = {**os.environ, "KESTRION_BENCH_AGES": path}
    stamper = subprocess.Popen([standins.path("ffmpeg"), "-f", "x11grab"], stdout=subprocess.PIPE, env=environment)
    subprocess.run([standins.path("ffplay")], stdin=stamper.stdout, env=environment, check=True)
    stamper.wait()
    return ages(path)


def through_kestrion(server, channel, standins, folder, packets):
    path = os.path.join(folder, "kestrion.ages")
    extra = {**standins.environment(), "DISPLAY": ":0", "KESTRION_BENCH_AGES": path}
    sharer = Subprocess.kestrion(["share-desktop", channel.channel_id], channel.sharer_home, server=server.base_url,
                                 env=extra)
    wait_until(channel.share_active, "the share")
    watcher = Subprocess.kestrion(["watch-screen", channel.channel_id], channel.viewer_home, server=server.base_url,
                                  env=extra)
    sharer.wait(SETTLE_S + packets * PACKET_INTERVAL_S * 3 + 30)
    watcher.wait(30)
    sharer.stop()
    watcher.stop()
    return ages(path)


async def python_clients(channel, stamper_path, packets):
    """The same stream between aiohttp clients: the server's share of the latency, with no code of ours."""
    async with aiohttp.ClientSession() as session:
        await asyncio.to_thread(channel.sharer.call, "POST", f"/api/v1/channels/{channel.channel_id}/voice")
        await asyncio.to_thread(channel.sharer.call, "POST", f"/api/v1/channels/{channel.channel_id}/screen",
                                {"settings": {"width": 1280, "height": 720, "fps": 30, "bitrate_kbps": 2500,
                                              "system_audio": False}})
        viewer = await channel.recorder.websocket(session, relay_path(channel.channel_id))
        sender = await channel.sharer.websocket(session, relay_path(channel.channel_id))
        stamper = await asyncio.create_subprocess_exec(stamper_path, stdout=asyncio.subprocess.PIPE)
        received = []

        async def receive():
            pending = b""
            async for message in viewer:
                if message.type != aiohttp.WSMsgType.BINARY:
                    continue
                now = time.monotonic_ns()
                pending += message.data
                while len(pending) >= 188:
                    packet, pending = pending[:188], pending[188:]
                    received.append((now - int.from_bytes(packet[:8], "little")) / 1e6)
                if len(received) >= packets:
                    return

        receiving = asyncio.ensure_future(receive())
        while True:
            chunk = await stamper.stdout.read(65536)
            if not chunk:
                break
            await sender.send_bytes(chunk)
        await asyncio.wait_for(receiving, 30)
        await sender.close()
        await viewer.close()
        await asyncio.to_thread(channel.sharer.call, "DELETE", f"/api/v1/channels/{channel.channel_id}/screen")
        return received


def throughput(server, channel, folder, throughput_bytes):
    source = os.path.join(folder, "big.ts")
    with open(source, "wb") as file:
        file.write(os.urandom(throughput_bytes))
    pipe = os.path.join(folder, "big.pipe")
    os.mkfifo(pipe)
    output = os.path.join(folder, "big-out.ts")
    def viewer_upgrades():
        return len([entry for entry in channel.requests_of(channel.viewer) if entry[2] == 101])
    earlier_upgrades = viewer_upgrades()
    publisher = Subprocess.kestrion(["publish-video", channel.channel_id, pipe], channel.sharer_home,
                                    server=server.base_url)
    wait_until(channel.share_active, "the share")
    viewer = Subprocess.kestrion(["view-video", channel.channel_id, output], channel.viewer_home,
                                 server=server.base_url)
    wait_until(lambda: viewer_upgrades() == earlier_upgrades + 1, "the viewer")
    started = time.monotonic()
    subprocess.run(["cat", source], stdout=open(pipe, "wb"), check=True)
    publisher.wait(600)
    viewer.wait(600)
    elapsed = time.monotonic() - started
    received = os.path.getsize(output)
    if received != throughput_bytes:
        print(f"warning: the viewer received {received} of {throughput_bytes} bytes")
    publisher.stop()
    viewer.stop()
    return received, elapsed


def capture_throughput(server, channel, folder):
    """share-desktop reading a stand-in capture that writes a big file, to watch-screen and a player that
    discards it: the figure for the capture-to-viewer road."""
    source = os.path.join(folder, "big.ts")
    standins = StandIns()
    started_file = os.path.join(folder, "capture.started")
    standins.add("ffmpeg", 'case "$*" in *lavfi*) exit 1 ;; esac\nsleep ' + str(SETTLE_S) +
                 f'\ndate +%s.%N > "{started_file}"\nexec cat "{source}"\n')
    standins.add("ffplay", "exec cat > /dev/null\n")
    extra = {**standins.environment(), "DISPLAY": ":0"}
    sharer = Subprocess.kestrion(["share-desktop", channel.channel_id], channel.sharer_home, server=server.base_url,
                                 env=extra)
    wait_until(channel.share_active, "the share")
    watcher = Subprocess.kestrion(["watch-screen", channel.channel_id], channel.viewer_home, server=server.base_url,
                                  env=extra)
    sharer.wait(600)
    watcher.wait(600)
    ended = time.time()
    with open(started_file, encoding="ascii") as file:
        elapsed = ended - float(file.read())
    watched = json.loads(watcher.remaining_stdout())["bytes"]
    sharer.stop()
    watcher.stop()
    standins.remove()
    return watched, elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", action="store_true", help="a short stream, only to show that it runs")
    options = parser.parse_args()
    packets = SMOKE_PACKETS if options.smoke else PACKETS
    throughput_bytes = SMOKE_THROUGHPUT_BYTES if options.smoke else THROUGHPUT_BYTES
    folder = tempfile.mkdtemp(prefix="kestrion-bench-screen-")
    standins = StandIns()
    standins.add("ffmpeg", stamper_source(packets), interpreter="/usr/bin/python3")
    standins.add("ffplay", AGE_RECORDER, interpreter="/usr/bin/python3")
    background = BackgroundLoop()
    with TestServer() as server:
        channel = VoiceChannel(server)
        try:
            direct = direct_pipe(standins, folder)
            ours = through_kestrion(server, channel, standins, folder, packets)
            reference = background.run(python_clients(channel, standins.path("ffmpeg"), packets),
                                       timeout=SETTLE_S + packets * PACKET_INTERVAL_S * 3 + 60)
            received, elapsed = throughput(server, channel, folder, throughput_bytes)
            watched, watch_elapsed = capture_throughput(server, channel, folder)
        finally:
            channel.remove()
            background.stop()
            standins.remove()
    print(f"packet age, capture piped straight into the player:    {summary(direct)}")
    print(f"packet age, share-desktop -> relay -> watch-screen:   {summary(ours)}")
    print(f"packet age, aiohttp clients -> same relay:            {summary(reference)}")
    if direct and ours and reference:
        added = statistics.median(ours) - statistics.median(direct)
        ours_only = statistics.median(ours) - statistics.median(reference)
        print(f"added by the relay path (median): {added:.3f} ms; of which our two ends beyond minimal "
              f"aiohttp clients: {ours_only:.3f} ms (goal: under 5 ms)")
    print(f"publish-video -> relay -> view-video: {received / elapsed / 1e6:.1f} MB/s "
          f"({received} bytes in {elapsed:.2f} s; the Python test server is the ceiling)")
    print(f"share-desktop -> relay -> watch-screen: {watched / watch_elapsed / 1e6:.1f} MB/s "
          f"({watched} of {throughput_bytes} bytes in {watch_elapsed:.2f} s, from the capture's first byte to the viewer's end)")
    subprocess.run(["rm", "-rf", folder], check=False)
    print(json.dumps({"direct_ms": statistics.median(direct) if direct else None,
                      "relay_ms": statistics.median(ours) if ours else None,
                      "reference_ms": statistics.median(reference) if reference else None,
                      "throughput_mb_s": received / elapsed / 1e6,
                      "capture_throughput_mb_s": watched / watch_elapsed / 1e6}))


if __name__ == "__main__":
    main()
