"""Wake-ups for long polls: a handler that has nothing to answer yet waits for a change of a topic.

Topics are tuples such as ("channel", id), ("dm", id), ("signals", server id, key) and
("remote", server id, key). Everything runs on one event loop, so a handler that looks at the state
and then waits cannot miss a change in between: nothing else runs until it awaits.
"""

import asyncio


class ChangeFeed:
    def __init__(self):
        self._events = {}

    def publish(self, *topics):
        for topic in topics:
            event = self._events.pop(topic, None)
            if event is not None:
                event.set()

    async def wait(self, topics, timeout):
        """Returns when one of `topics` changes or after `timeout` seconds, whichever comes first."""
        events = [self._events.setdefault(topic, asyncio.Event()) for topic in topics]
        waiters = [asyncio.ensure_future(event.wait()) for event in events]
        try:
            await asyncio.wait(waiters, timeout=timeout, return_when=asyncio.FIRST_COMPLETED)
        finally:
            for waiter in waiters:
                waiter.cancel()


async def long_poll(feed, topics, wait_seconds, answer):
    """`answer()` now if it has something (is truthy); otherwise again after each change, until the
    wait runs out, when the last (empty) answer is returned."""
    loop = asyncio.get_running_loop()
    deadline = loop.time() + wait_seconds
    result = answer()
    while not result:
        remaining = deadline - loop.time()
        if remaining <= 0:
            break
        await feed.wait(topics, remaining)
        result = answer()
    return result
