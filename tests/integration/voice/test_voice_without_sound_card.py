"""A voice call on a machine without any sound device ends with our own error alone: the audio
libraries probed underneath (ALSA, JACK) print nothing of their own."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ["KESTRION_SOURCE_DIR"], "tests", "support"))
from kestrion_testing import TempHome, TestServer, run_kestrion  # noqa: E402


class VoiceWithoutSoundCard(unittest.TestCase):
    def test_only_our_own_lines_reach_standard_error(self):
        with TestServer() as server, TempHome() as home, tempfile.TemporaryDirectory() as nowhere:
            client = server.client(home.write_identity())
            created = client.create_server()
            channel = client.call("POST", f"/api/v1/servers/{created['id']}/channels",
                                  {"name": "Talk", "kind": "voice"})["id"]
            # No PulseAudio to reach and no sound card: every device the libraries probe is missing.
            environment = {"PULSE_SERVER": f"unix:{nowhere}/none", "PULSE_RUNTIME_PATH": nowhere}
            result = run_kestrion(["voice-call", created["id"], channel], home, server.base_url, env=environment)
        self.assertEqual(result.returncode, 1, result)
        self.assertEqual(result.stdout, "")
        foreign = [line for line in result.stderr.splitlines()
                   if line and not line.startswith(("[voice] ", "Error: ", "    ", "Caused by:"))]
        self.assertEqual(foreign, [], result.stderr)
        self.assertIn("Error: ", result.stderr)


if __name__ == "__main__":
    unittest.main()
