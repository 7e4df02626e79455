"""The real binary's command line: which stream gets what, and the exit statuses of help, version and usage errors."""
import os
import shutil
import subprocess
import tempfile
import unittest

KESTRION = os.environ["KESTRION_BIN"]
CHANNEL = "0f8fad5b-d9cb-469f-a165-70867728950e"
SERVER = "67e55044-10b1-426f-9247-bb680e5fe0c8"


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kestrion-cli-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.identity = os.path.join(self.home, "config", "Kestrion", "Kestrion", "config", "identity.json")

    def run_kestrion(self, *args, **environment):
        env = {k: v for k, v in os.environ.items() if k not in ("KESTRION_URL", "KESTRION_P2P_TOKEN")}
        env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        env.update(environment)
        return subprocess.run([KESTRION, *args], env=env, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)

    def assert_help(self, result):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertTrue(result.stdout.endswith(b"\n"))
        self.assertFalse(os.path.exists(self.identity))

    def assert_usage_error(self, result, fragment):
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(result.stderr.startswith(b"error: "), result.stderr)
        self.assertIn(fragment, result.stderr)
        self.assertIn(b"\n\nUsage: kestrion", result.stderr)
        self.assertTrue(result.stderr.endswith(b"For more information, try '--help'.\n"), result.stderr)
        self.assertFalse(os.path.exists(self.identity))

    def test_help_routes_agree_and_hide_the_control_file(self):
        by_help = self.run_kestrion("help", "voice-call")
        by_option = self.run_kestrion("voice-call", "--help")
        by_short = self.run_kestrion("voice-call", "-h")
        for result in (by_help, by_option, by_short):
            self.assert_help(result)
        self.assertEqual(by_help.stdout, by_option.stdout)
        self.assertEqual(by_help.stdout, by_short.stdout)
        self.assertIn(b"Usage: kestrion voice-call [OPTIONS] <SERVER_ID> <CHANNEL_ID>\n", by_help.stdout)
        self.assertNotIn(b"control-file", by_help.stdout)
        self.assertNotIn(b"CONTROL_FILE", by_help.stdout)

    def test_root_help_and_version_go_to_standard_output(self):
        for args in (["--help"], ["-h"], ["help"]):
            with self.subTest(args=args):
                result = self.run_kestrion(*args)
                self.assert_help(result)
                self.assertTrue(result.stdout.startswith(b"Kestrion Messenger command-line client\n"))
        for args in (["--version"], ["-V"]):
            with self.subTest(args=args):
                result = self.run_kestrion(*args)
                self.assert_help(result)
                self.assertEqual(result.stdout, b"kestrion 0.4.11\n")

    def test_usage_errors_go_to_standard_error_with_status_2(self):
        cases = [
            (["voice-call", "--version"], b"unexpected argument '--version' found"),
            (["voice-call", SERVER, CHANNEL, "--control-file="], b"'--control-file <CONTROL_FILE>'"),
            (["status", "--server", "http://127.0.0.1:9"], b"unexpected argument '--server' found"),
            (["help", "no-such-command"], b"unrecognized subcommand 'no-such-command'"),
            (["start-screen", CHANNEL, "--fps", "256"], b"invalid value '256' for '--fps <FPS>'"),
            (["control-receive", CHANNEL, "key", "--keyboard-policy", "SAFE"], b"[possible values: safe, custom, full]"),
            (["respond-control", CHANNEL, "--accept", "--reject"], b"cannot be used with"),
            (["p2p-check", "127.0.0.1:7000"], b"--session-token <SESSION_TOKEN>"),
            # Only a value of an invite code's whole shape may begin with "-"; a shorter one is told the way.
            (["join", "-" + "A" * 41, "--display-name", "You"],
             b"tip: to pass '-" + b"A" * 41 + b"' as a value, use '--"),
        ]
        for args, fragment in cases:
            with self.subTest(args=args):
                self.assert_usage_error(self.run_kestrion(*args), fragment)

    def test_arguments_that_are_not_utf8(self):
        # A text argument must be UTF-8; the message quotes it with a replacement character.
        result = self.run_kestrion("send", CHANNEL, b"caf\xe9")
        self.assert_usage_error(result, b"invalid UTF-8")
        result = self.run_kestrion("control-receive", CHANNEL, "key", "--keyboard-policy", b"s\xff")
        self.assert_usage_error(result, "invalid value 's\ufffd'".encode())

    def test_help_names_the_token_variable_but_never_its_value(self):
        result = self.run_kestrion("p2p-listen", "--help", KESTRION_P2P_TOKEN="very-secret-token",
                                   KESTRION_URL="http://secret-host.example")
        self.assert_help(result)
        self.assertIn(b"[env: KESTRION_P2P_TOKEN]", result.stdout)
        self.assertNotIn(b"very-secret-token", result.stdout)
        root = self.run_kestrion("--help", KESTRION_URL="http://secret-host.example")
        self.assert_help(root)
        self.assertNotIn(b"secret-host", root.stdout)

    def test_a_parsed_command_gets_past_the_parser(self):
        # With the token from the environment the line parses; the run then fails on its own (status 1),
        # never reaching the network, and the identity exists because every parsed run loads it.
        result = self.run_kestrion("p2p-listen", "--bind", "127.0.0.1:0", "--timeout-seconds", "0",
                                   KESTRION_P2P_TOKEN="not*base64url")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.startswith(b"Error: "), result.stderr)
        self.assertTrue(os.path.exists(self.identity))


if __name__ == "__main__":
    unittest.main()
