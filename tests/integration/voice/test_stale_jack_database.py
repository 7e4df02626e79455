#!/usr/bin/python3
"""A voice call starts while JACK's database in shared memory (/dev/shm/jack_db-<uid>) keeps a lock that a
process killed inside JACK's client start left held, and no JACK server runs. JACK's own library then
waits for ever in every client start; the call must not (it failed after the sound system's 20 s limit).

The test runs itself again inside a mount namespace with a /dev/shm of its own, so the stale database it
makes is met by no other process on the machine and goes with the namespace."""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_voice_call as voice  # noqa: E402  (the members and their sound servers)

INSIDE = "--inside-private-shared-memory"
STALE_JACK_LOCK = os.environ.get("KESTRION_STALE_JACK_LOCK", "")
PYTHON = os.environ.get("KESTRION_TEST_PYTHON", "/usr/bin/python3")
JACK_NO_START_SERVER = 1
# A JACK client start that has not ended by then waits on the lock (one that answers takes milliseconds).
HUNG_START_SECONDS = 3
RUN_SECONDS = 600
MOUNT_OWN_SHARED_MEMORY = 'mount -t tmpfs -o mode=1777 kestrion-test-shm /dev/shm && exec "$@"'
# As root a mount namespace alone; otherwise inside a user namespace of our own, where we may mount.
NAMESPACES = (["unshare", "--mount", "--propagation", "private"],
              ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"])


def jack_client_start(preload=None, timeout=None):
    """A JACK client start as PortAudio makes it, through JACK's library itself."""
    code = f"import ctypes; ctypes.CDLL('libjack.so.0').jack_client_open(b'stale-test', {JACK_NO_START_SERVER}, None)"
    environment = dict(os.environ, **({"LD_PRELOAD": preload} if preload else {}))
    return subprocess.run([PYTHON, "-c", code], env=environment, capture_output=True, timeout=timeout)


class StaleDatabaseInside(unittest.TestCase):
    setUp = voice.VoiceCallTest.setUp
    call_with = voice.VoiceCallTest.call_with

    def test_a_call_starts_beside_a_stale_jack_database(self):
        self.assertEqual(os.listdir("/dev/shm"), [], "a /dev/shm of the test's own")
        left = jack_client_start(preload=STALE_JACK_LOCK)
        self.assertEqual(left.returncode, -signal.SIGKILL, left.stderr)
        self.assertTrue(os.path.isdir(f"/dev/shm/jack_db-{os.geteuid()}"))
        with self.assertRaises(subprocess.TimeoutExpired, msg="JACK's own start waits on the lock"):
            jack_client_start(timeout=HUNG_START_SECONDS)

        (member,) = self.call_with(1)
        member.start()
        member.wait_for("[voice] output playback ready")
        member.wait_for("[voice] end-to-end media key ready")
        member.worker.send_signal(signal.SIGINT)
        self.assertEqual(member.worker.wait(15), 0)
        self.assertIn("[voice] call stopped and membership left", member.rest_of_progress())


class StaleJackDatabase(unittest.TestCase):
    def test_a_call_starts_beside_a_stale_jack_database(self):
        if not STALE_JACK_LOCK:
            self.skipTest("KESTRION_STALE_JACK_LOCK is not set (run through ctest)")
        refusals = []
        for namespace in NAMESPACES:
            probe = subprocess.run([*namespace, "sh", "-c", MOUNT_OWN_SHARED_MEMORY, "sh", "true"],
                                   capture_output=True, text=True)
            if probe.returncode == 0:
                break
            refusals.append(f"{' '.join(namespace)}: {probe.stderr.strip()}")
        else:
            self.skipTest("no mount namespace with a /dev/shm of its own: " + "; ".join(refusals))
        inside = subprocess.run(
            [*namespace, "sh", "-c", MOUNT_OWN_SHARED_MEMORY, "sh", PYTHON, os.path.abspath(__file__), INSIDE],
            capture_output=True, text=True, timeout=RUN_SECONDS)
        self.assertEqual(inside.returncode, 0, inside.stdout + inside.stderr)


if __name__ == "__main__":
    if INSIDE in sys.argv:
        sys.argv.remove(INSIDE)
        unittest.main(defaultTest="StaleDatabaseInside")
    else:
        unittest.main(defaultTest="StaleJackDatabase")
