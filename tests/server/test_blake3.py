"""The server's BLAKE3 against the b3sum tool, on lengths around every block, chunk and tree edge."""

import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrion_server.blake3 import blake3_hex  # noqa: E402

BLOCK = 64
CHUNK = 1024
# Lengths at each edge: empty, inside and around one block, around one chunk, around the tree's
# power-of-two chunk counts (left subtree full or not), odd counts that carry a node up, and more
# chunks than the implementation hashes side by side in one batch (8192).
LENGTHS = sorted({
    0, 1, BLOCK - 1, BLOCK, BLOCK + 1, 2 * BLOCK, CHUNK - 1, CHUNK, CHUNK + 1,
    2 * CHUNK - 1, 2 * CHUNK, 2 * CHUNK + 1, 3 * CHUNK, 3 * CHUNK + 1, 4 * CHUNK, 5 * CHUNK - 7,
    7 * CHUNK, 8 * CHUNK, 8 * CHUNK + 1, 31 * CHUNK, 33 * CHUNK + 100, 64 * CHUNK, 129 * CHUNK + 3,
    1000 * CHUNK + 1, 8195 * CHUNK + 5,
})


def b3sum(data):
    result = subprocess.run(["b3sum", "--no-names"], input=data, capture_output=True, check=True)
    return result.stdout.decode().strip()


class Blake3AgainstB3sum(unittest.TestCase):
    def test_patterned_input_of_every_edge_length(self):
        for length in LENGTHS:
            data = (bytes(range(251)) * (length // 251 + 1))[:length]
            with self.subTest(length=length):
                self.assertEqual(blake3_hex(data), b3sum(data))

    def test_random_input(self):
        generator = random.Random(20241215)
        for length in (17, 4096 + 5, 65536, 250_000):
            data = bytes(generator.getrandbits(8) for _ in range(length))
            with self.subTest(length=length):
                self.assertEqual(blake3_hex(data), b3sum(data))

    def test_known_empty_digest(self):
        # The published digest of the empty input.
        self.assertEqual(blake3_hex(b""),
                         "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262")


if __name__ == "__main__":
    unittest.main()
