"""gather-candidates of the real binary against real STUN servers on loopback and a scripted one."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from direct_peers import (ScriptedStunServer, StunServerProcess, mapped_address, stun_attribute,  # noqa: E402
                          stun_response, xor_mapped_address)
from kestrion_testing import TempHome, run_kestrion  # noqa: E402


def host_candidate(address):
    return {"address": address, "kind": "host", "transport": "udp"}


class GatherCandidates(unittest.TestCase):
    def setUp(self):
        self.home = TempHome()
        self.addCleanup(self.home.remove)

    def gather(self, stun_server):
        return run_kestrion(["gather-candidates", "--stun-server", stun_server], self.home, timeout=20)

    def assert_host_only(self, run, host):
        self.assertEqual(run.returncode, 0, run)
        candidates = run.json()
        self.assertEqual(len(candidates), 1, run)
        address = candidates[0]["address"]
        self.assertTrue(address.startswith(host + ":"), run)
        self.assertNotEqual(address, host + ":0")
        self.assertEqual(candidates, [host_candidate(address)])
        # Pretty-printed with sorted keys, one final line feed.
        self.assertEqual(run.stdout, json.dumps(candidates, indent=2, sort_keys=True) + "\n")

    def test_real_servers_see_the_host_address_itself(self):
        servers = [("coturn IPv4", lambda: StunServerProcess.coturn(), "127.0.0.1"),
                   ("coturn IPv6", lambda: StunServerProcess.coturn("::1"), "[::1]"),
                   ("stund", StunServerProcess.stund, "127.0.0.1")]
        for name, start, host in servers:
            with self.subTest(server=name), start() as server:
                self.assert_host_only(self.gather(server.address), host)

    def test_host_name_is_resolved(self):
        with StunServerProcess.coturn() as server:
            self.assert_host_only(self.gather(f"localhost:{server.port}"), "127.0.0.1")

    def test_scripted_answers(self):
        reflexive = ("192.0.2.1", 32853)
        cases = [
            ("server reflexive from XOR-MAPPED-ADDRESS",
             lambda tid, _: stun_response(tid, xor_mapped_address(*reflexive)),
             "192.0.2.1:32853"),
            ("MAPPED-ADDRESS first wins",
             lambda tid, _: stun_response(tid, mapped_address("198.51.100.7", 4000) +
                                          xor_mapped_address(*reflexive)),
             "198.51.100.7:4000"),
            ("short MAPPED-ADDRESS skipped",
             lambda tid, _: stun_response(tid, stun_attribute(0x0001, b"\0\1\0\7") + xor_mapped_address(*reflexive)),
             "192.0.2.1:32853"),
            ("mapped address equal to the host address",
             lambda tid, client: stun_response(tid, mapped_address(*client)),
             None),
            ("error response", lambda tid, _: stun_response(tid, mapped_address(*reflexive), 0x0111),
             "Error: invalid STUN binding response"),
            ("other transaction", lambda tid, _: stun_response(bytes(12), mapped_address(*reflexive)),
             "Error: invalid STUN binding response"),
            ("length beyond the datagram", lambda tid, _: stun_response(tid, b"", length=8),
             "Error: truncated STUN binding response"),
            ("attribute beyond the message",
             lambda tid, _: stun_response(tid, mapped_address(*reflexive)[:8], length=8),
             "Error: truncated STUN attribute"),
            ("IPv4 address of length 12",
             lambda tid, _: stun_response(tid, stun_attribute(0x0001, b"\0\1\0\7" + bytes(8))),
             "Error: unsupported STUN address family"),
            ("no attributes", lambda tid, _: stun_response(tid, b""),
             "Error: STUN response did not contain a mapped address"),
            ("only other attributes", lambda tid, _: stun_response(tid, stun_attribute(0x8022, b"kestrel")),
             "Error: STUN response did not contain a mapped address"),
            ("larger than the buffer",
             lambda tid, _: stun_response(tid, xor_mapped_address(*reflexive) + stun_attribute(0x8028, bytes(989))),
             "Error: Message too long"),
        ]
        for name, answer, outcome in cases:
            with self.subTest(case=name), ScriptedStunServer(answer) as server:
                run = self.gather(server.address)
                self.assertEqual(len(server.requests), 1)
                request = server.requests[0]
                self.assertEqual(len(request), 20)
                self.assertEqual(request[:8], bytes.fromhex("000100002112a442"))
                if outcome is None:
                    self.assert_host_only(run, "127.0.0.1")
                elif outcome.startswith("Error: "):
                    self.assertEqual(run.returncode, 1, run)
                    self.assertEqual(run.stdout, "")
                    self.assertEqual(run.stderr.splitlines()[0], outcome)
                else:
                    self.assertEqual(run.returncode, 0, run)
                    host, reflexive_candidate = run.json()
                    self.assertEqual(host["kind"], "host")
                    self.assertEqual(reflexive_candidate,
                                     {"address": outcome, "kind": "server_reflexive", "transport": "udp"})

    def test_transaction_ids_differ_between_runs(self):
        with ScriptedStunServer(lambda tid, client: stun_response(tid, mapped_address(*client))) as server:
            self.gather(server.address)
            self.gather(server.address)
            self.assertNotEqual(server.requests[0][8:], server.requests[1][8:])

    def test_unresolvable_text_names_the_server_and_its_cause(self):
        run = self.gather("localhost")
        self.assertEqual(run.returncode, 1, run)
        self.assertEqual(run.stderr, "Error: cannot resolve STUN server localhost\n\nCaused by:\n"
                                     "    invalid socket address\n")


if __name__ == "__main__":
    unittest.main()
