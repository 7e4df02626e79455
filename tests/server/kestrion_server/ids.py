"""Identifiers the server hands out."""

import base64
import secrets
import time
import uuid

from .clocks import clocks

INVITE_CODE_BYTES = 32


def new_id():
    return str(uuid.uuid4())


def invite_code():
    return base64.urlsafe_b64encode(secrets.token_bytes(INVITE_CODE_BYTES)).rstrip(b"=").decode()


def normalise_uuid(text):
    """The lower-case hyphenated form of a UUID in any standard text form, or None."""
    try:
        return str(uuid.UUID(text))
    except (ValueError, AttributeError, TypeError):
        return None


class MessageIds:
    """Message identifiers that grow with every message (time-ordered, UUID version 7 layout).

    Receivers order messages by creation second and then by identifier; growing identifiers keep
    messages of one second in the order they were posted.
    """

    _SEQUENCE_BITS = 12
    _RANDOM_BITS = 62

    def __init__(self):
        self._last_ms = 0
        self._sequence = 0

    def next(self):
        if clocks.random_ids():
            return new_id()
        ms = time.time_ns() // 1_000_000
        if ms <= self._last_ms:
            ms = self._last_ms
            self._sequence += 1
            if self._sequence >> self._SEQUENCE_BITS:
                ms += 1
                self._sequence = 0
        else:
            self._sequence = 0
        self._last_ms = ms
        value = (ms & ((1 << 48) - 1)) << 80
        value |= 0x7 << 76
        value |= self._sequence << 64
        value |= 0b10 << 62
        value |= secrets.randbits(self._RANDOM_BITS)
        return str(uuid.UUID(int=value))
