"""BLAKE3 (unkeyed hash, 32-byte digest) in plain Python.

The server needs it for one thing: the body hash inside every signed request. It is written from the
published algorithm so that it shares nothing with the client's C implementation; its own test checks
it against the `b3sum` tool.

Speed: a request body may be a 32 MiB upload, far too slow to hash one compression at a time in
Python. Chunks (and the parents of one tree level) are independent, so they are hashed side by side:
each 32-bit word of many compressions lives in its own 64-bit lane of one big integer, and the same
additions, xors and rotations then work on every lane at once. The 32 spare bits of a lane take the
carries and the bits a shift moves out, and the lane mask clears them after every step.
"""

from array import array

_IV = (
    0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
    0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19,
)
_MSG_PERMUTATION = (2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8)

_CHUNK_START = 1
_CHUNK_END = 2
_PARENT = 4
_ROOT = 8

_BLOCK_LEN = 64
_CHUNK_LEN = 1024
_BLOCKS_PER_CHUNK = _CHUNK_LEN // _BLOCK_LEN
_LANE_BYTES = 8
# Integers of this many lanes stay in the processor's caches; larger ones are slower per lane.
_LANES_PER_BATCH = 8192
_WORD_MASK = 0xFFFFFFFF


def _message_schedules():
    """The word order of each of the seven rounds, so rounds need no permutation at run time."""
    order = list(range(16))
    schedules = []
    for _ in range(7):
        schedules.append(tuple(order))
        order = [order[i] for i in _MSG_PERMUTATION]
    return tuple(schedules)


_SCHEDULES = _message_schedules()


class _Lanes:
    """Packing of one 32-bit word per compression into the 64-bit lanes of a big integer."""

    def __init__(self, count):
        self.count = count
        ones = int.from_bytes(b"\x01" + bytes(_LANE_BYTES - 1), "little")
        self.ones = int.from_bytes(ones.to_bytes(_LANE_BYTES, "little") * count, "little")
        self.mask = self.ones * _WORD_MASK

    def broadcast(self, word):
        return self.ones * word

    def pack(self, words):
        return int.from_bytes(array("Q", words).tobytes(), "little")

    def unpack(self, packed):
        lanes = array("Q")
        lanes.frombytes(packed.to_bytes(_LANE_BYTES * self.count, "little"))
        return lanes

    def pack_strided(self, data, offset, stride):
        """Lane i gets the little-endian word at data[offset + i * stride]."""
        buffer = bytearray(_LANE_BYTES * self.count)
        end = offset + stride * self.count
        for byte in range(4):
            buffer[byte::_LANE_BYTES] = data[offset + byte:end:stride]
        return int.from_bytes(buffer, "little")


def _compress(lanes, cv, m, counter_lo, counter_hi, block_len, flags):
    """The compression function on every lane; returns the eight packed chaining-value words."""
    mask = lanes.mask
    s0, s1, s2, s3, s4, s5, s6, s7 = cv
    s8, s9, s10, s11 = (lanes.broadcast(word) for word in _IV[:4])
    s12 = counter_lo
    s13 = counter_hi
    s14 = lanes.broadcast(block_len)
    s15 = lanes.broadcast(flags)
    for sched in _SCHEDULES:
        # Columns.
        s0 = (s0 + s4 + m[sched[0]]) & mask; s12 ^= s0; s12 = ((s12 >> 16) | (s12 << 16)) & mask
        s8 = (s8 + s12) & mask; s4 ^= s8; s4 = ((s4 >> 12) | (s4 << 20)) & mask
        s0 = (s0 + s4 + m[sched[1]]) & mask; s12 ^= s0; s12 = ((s12 >> 8) | (s12 << 24)) & mask
        s8 = (s8 + s12) & mask; s4 ^= s8; s4 = ((s4 >> 7) | (s4 << 25)) & mask

        s1 = (s1 + s5 + m[sched[2]]) & mask; s13 ^= s1; s13 = ((s13 >> 16) | (s13 << 16)) & mask
        s9 = (s9 + s13) & mask; s5 ^= s9; s5 = ((s5 >> 12) | (s5 << 20)) & mask
        s1 = (s1 + s5 + m[sched[3]]) & mask; s13 ^= s1; s13 = ((s13 >> 8) | (s13 << 24)) & mask
        s9 = (s9 + s13) & mask; s5 ^= s9; s5 = ((s5 >> 7) | (s5 << 25)) & mask

        s2 = (s2 + s6 + m[sched[4]]) & mask; s14 ^= s2; s14 = ((s14 >> 16) | (s14 << 16)) & mask
        s10 = (s10 + s14) & mask; s6 ^= s10; s6 = ((s6 >> 12) | (s6 << 20)) & mask
        s2 = (s2 + s6 + m[sched[5]]) & mask; s14 ^= s2; s14 = ((s14 >> 8) | (s14 << 24)) & mask
        s10 = (s10 + s14) & mask; s6 ^= s10; s6 = ((s6 >> 7) | (s6 << 25)) & mask

        s3 = (s3 + s7 + m[sched[6]]) & mask; s15 ^= s3; s15 = ((s15 >> 16) | (s15 << 16)) & mask
        s11 = (s11 + s15) & mask; s7 ^= s11; s7 = ((s7 >> 12) | (s7 << 20)) & mask
        s3 = (s3 + s7 + m[sched[7]]) & mask; s15 ^= s3; s15 = ((s15 >> 8) | (s15 << 24)) & mask
        s11 = (s11 + s15) & mask; s7 ^= s11; s7 = ((s7 >> 7) | (s7 << 25)) & mask

        # Diagonals.
        s0 = (s0 + s5 + m[sched[8]]) & mask; s15 ^= s0; s15 = ((s15 >> 16) | (s15 << 16)) & mask
        s10 = (s10 + s15) & mask; s5 ^= s10; s5 = ((s5 >> 12) | (s5 << 20)) & mask
        s0 = (s0 + s5 + m[sched[9]]) & mask; s15 ^= s0; s15 = ((s15 >> 8) | (s15 << 24)) & mask
        s10 = (s10 + s15) & mask; s5 ^= s10; s5 = ((s5 >> 7) | (s5 << 25)) & mask

        s1 = (s1 + s6 + m[sched[10]]) & mask; s12 ^= s1; s12 = ((s12 >> 16) | (s12 << 16)) & mask
        s11 = (s11 + s12) & mask; s6 ^= s11; s6 = ((s6 >> 12) | (s6 << 20)) & mask
        s1 = (s1 + s6 + m[sched[11]]) & mask; s12 ^= s1; s12 = ((s12 >> 8) | (s12 << 24)) & mask
        s11 = (s11 + s12) & mask; s6 ^= s11; s6 = ((s6 >> 7) | (s6 << 25)) & mask

        s2 = (s2 + s7 + m[sched[12]]) & mask; s13 ^= s2; s13 = ((s13 >> 16) | (s13 << 16)) & mask
        s8 = (s8 + s13) & mask; s7 ^= s8; s7 = ((s7 >> 12) | (s7 << 20)) & mask
        s2 = (s2 + s7 + m[sched[13]]) & mask; s13 ^= s2; s13 = ((s13 >> 8) | (s13 << 24)) & mask
        s8 = (s8 + s13) & mask; s7 ^= s8; s7 = ((s7 >> 7) | (s7 << 25)) & mask

        s3 = (s3 + s4 + m[sched[14]]) & mask; s14 ^= s3; s14 = ((s14 >> 16) | (s14 << 16)) & mask
        s9 = (s9 + s14) & mask; s4 ^= s9; s4 = ((s4 >> 12) | (s4 << 20)) & mask
        s3 = (s3 + s4 + m[sched[15]]) & mask; s14 ^= s3; s14 = ((s14 >> 8) | (s14 << 24)) & mask
        s9 = (s9 + s14) & mask; s4 ^= s9; s4 = ((s4 >> 7) | (s4 << 25)) & mask
    return [s0 ^ s8, s1 ^ s9, s2 ^ s10, s3 ^ s11, s4 ^ s12, s5 ^ s13, s6 ^ s14, s7 ^ s15]


def _words(block):
    padded = block + bytes(_BLOCK_LEN - len(block))
    return [int.from_bytes(padded[i:i + 4], "little") for i in range(0, _BLOCK_LEN, 4)]


def _full_chunk_cvs(data, first, count):
    """Chaining values of `count` full chunks of `data` from chunk `first` on, none the root."""
    lanes = _Lanes(count)
    counters = lanes.pack(range(first, first + count))
    cv = [lanes.broadcast(word) for word in _IV]
    zero = 0
    for block in range(_BLOCKS_PER_CHUNK):
        base = first * _CHUNK_LEN + block * _BLOCK_LEN
        m = [lanes.pack_strided(data, base + 4 * word, _CHUNK_LEN) for word in range(16)]
        flags = (_CHUNK_START if block == 0 else 0) | (
            _CHUNK_END if block == _BLOCKS_PER_CHUNK - 1 else 0)
        cv = _compress(lanes, cv, m, counters, zero, _BLOCK_LEN, flags)
    unpacked = [lanes.unpack(word) for word in cv]
    return [tuple(word[i] for word in unpacked) for i in range(count)]


def _single_chunk_cv(chunk, counter, is_root):
    """Chaining value of one chunk of 0 to 1024 bytes (an empty input is one empty block)."""
    lanes = _Lanes(1)
    cv = list(_IV)
    blocks = [chunk[i:i + _BLOCK_LEN] for i in range(0, len(chunk), _BLOCK_LEN)] or [b""]
    for index, block in enumerate(blocks):
        flags = _CHUNK_START if index == 0 else 0
        if index == len(blocks) - 1:
            flags |= _CHUNK_END | (_ROOT if is_root else 0)
        cv = _compress(lanes, cv, _words(block), counter & _WORD_MASK, counter >> 32,
                       len(block), flags)
    return tuple(cv)


def _parent_cvs(pairs, is_root):
    """Chaining values of the parents of (left, right) chaining-value pairs."""
    lanes = _Lanes(len(pairs))
    m = [lanes.pack([pair[side][word] for pair in pairs]) for side in range(2) for word in range(8)]
    cv = [lanes.broadcast(word) for word in _IV]
    flags = _PARENT | (_ROOT if is_root else 0)
    result = [lanes.unpack(word) for word in _compress(lanes, cv, m, 0, 0, _BLOCK_LEN, flags)]
    return [tuple(word[i] for word in result) for i in range(len(pairs))]


def blake3_digest(data):
    """The 32-byte BLAKE3 hash of `data`."""
    data = bytes(data)
    chunk_count = max(1, (len(data) + _CHUNK_LEN - 1) // _CHUNK_LEN)
    last = chunk_count - 1
    if chunk_count == 1:
        cv = _single_chunk_cv(data, 0, True)
    else:
        level = []
        for first in range(0, last, _LANES_PER_BATCH):
            level.extend(_full_chunk_cvs(data, first, min(_LANES_PER_BATCH, last - first)))
        level.append(_single_chunk_cv(data[last * _CHUNK_LEN:], last, False))
        # Pairing neighbours level by level, an odd last node moving up unchanged, builds the
        # same left-full tree as the reference's chaining-value stack.
        while len(level) > 2:
            paired = _parent_cvs(list(zip(level[0::2], level[1::2])), False)
            if len(level) % 2:
                paired.append(level[-1])
            level = paired
        cv = _parent_cvs([(level[0], level[1])], True)[0]
    return b"".join(word.to_bytes(4, "little") for word in cv)


def blake3_hex(data):
    """The BLAKE3 hash of `data` as 64 lower-case hexadecimal digits."""
    return blake3_digest(data).hex()
