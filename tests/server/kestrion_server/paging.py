"""Message lists: pages by `limit`, `before` and `after`, oldest first, and the long poll `wait`."""

from .changes import long_poll
from .http_layer import ApiError
from .ids import normalise_uuid

DEFAULT_PAGE_MESSAGES = 50
MAX_PAGE_MESSAGES = 100


class ListQuery:
    def __init__(self, request, max_wait):
        query = request.rel_url.query
        self.limit = min(_count(query, "limit", DEFAULT_PAGE_MESSAGES), MAX_PAGE_MESSAGES)
        self.before = _message_id(query, "before")
        self.after = _message_id(query, "after")
        if self.before and self.after:
            raise ApiError(400, "give `before` or `after`, not both")
        self.wait = min(float(_count(query, "wait", 0)), max_wait)


def wait_query(request, max_wait):
    """The `wait` of a list that is not paged, in seconds (0 without one)."""
    return min(float(_count(request.rel_url.query, "wait", 0)), max_wait)


def _count(query, key, default):
    values = query.getall(key, [])
    if not values:
        return default
    if len(values) > 1 or not values[0].isdigit():
        raise ApiError(400, f"`{key}` must be one whole number")
    return int(values[0])


def _message_id(query, key):
    values = query.getall(key, [])
    if not values:
        return None
    normalised = normalise_uuid(values[0]) if len(values) == 1 else None
    if normalised is None:
        raise ApiError(400, f"`{key}` must be one message id")
    return normalised


def page(messages, query):
    """The messages a query asks for, oldest first."""
    if query.limit == 0:
        return []
    cursor = query.before or query.after
    if cursor is None:
        return messages[-query.limit:]
    index = next((i for i, message in enumerate(messages) if message.id == cursor), None)
    if index is None:
        raise ApiError(404, "message not found")
    if query.before:
        return messages[max(0, index - query.limit):index]
    return messages[index + 1:index + 1 + query.limit]


async def message_list(feed, topic, messages_of, query, to_json):
    """A page of messages; an empty page that may still fill (no `before`) waits up to `wait`."""
    def answer():
        return page(messages_of(), query)

    if query.wait and not query.before and query.limit:
        found = await long_poll(feed, [topic], query.wait, answer)
    else:
        found = answer()
    return [to_json(message) for message in found]
