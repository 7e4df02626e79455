"""Fault entries (see faults.py) for a broken or hostile server, beyond a scripted reply:

- "repeat": N: the entry's body N times over, so that a test can ask for an 8 MB error page or a
  60 MB body without writing it into the faults file.
- "messages": a list of groups {"count": N, "channel_id": ID} (optional "content", "sender_name",
  "first_at", the time of its first message): the body is a JSON list of made-up messages, group
  after group, oldest first, however few the request asked for. The same entry always gives the same
  messages; "series" (a number below 4096) tells the messages of different entries apart.
- "query_key": NAME: the entry applies only to a request whose query holds that key ("wait" picks
  the long polls of a list, whose path is the same as its pages').
- "server_name": {"text": T, "repeat": N}: every server of a list the matched request answers with
  is named T repeated N times: the REST list, and every frame of a server-list event stream whose
  upgrade matched.
"""

import functools
import json
import urllib.parse

from aiohttp import web

FILLER_SENDER_KEY = "A" * 43   # 32 zero bytes in base64url: a key nobody holds
FIRST_MESSAGE_AT = 1_700_000_000


def query_matches(entry, query):
    key = entry.get("query_key")
    return key is None or key in urllib.parse.parse_qs(query, keep_blank_values=True)


def body_of(entry, body):
    """The reply body the entry asks for, given the body its "body" or "body_base64" gave."""
    if "messages" in entry:
        return _messages_body(json.dumps(entry["messages"], sort_keys=True), int(entry.get("series", 0)))
    repeat = entry.get("repeat")
    if repeat is not None:
        if not isinstance(repeat, int) or repeat < 0:
            raise ValueError("`repeat` must be a count")
        return body * repeat
    return body


def message_id(series, group, index):
    """The id of the `index`th message of a "messages" group."""
    return f"00000000-0000-4000-8{series:03x}-{group:04x}{index:08x}"


@functools.lru_cache(maxsize=4)
def _messages_body(groups_text, series):
    messages = []
    for group_index, group in enumerate(json.loads(groups_text)):
        first_at = int(group.get("first_at", FIRST_MESSAGE_AT))
        for index in range(int(group["count"])):
            messages.append({
                "id": message_id(series, group_index, index),
                "channel_id": group["channel_id"],
                "sender_key": FILLER_SENDER_KEY,
                "sender_name": group.get("sender_name", "Flood"),
                "content": f"{group.get('content', 'flood message')} {index}",
                "created_at": first_at + index,
                "attachment": None,
            })
    return json.dumps(messages, separators=(",", ":")).encode("utf-8")


def _renamed(fault):
    rename = fault.entry.get("server_name") if fault is not None else None
    return str(rename["text"]) * int(rename.get("repeat", 1)) if rename else None


def _with_name(text, name):
    servers = json.loads(text)
    for server in servers:
        server["name"] = name
    return json.dumps(servers, separators=(",", ":"), ensure_ascii=False)


def server_list_frame(fault, text):
    """A server-list frame of a connection whose upgrade matched `fault` (or None)."""
    name = _renamed(fault)
    return text if name is None else _with_name(text, name)


def after_handler(fault, reply):
    """The handler's reply to a request that matched `fault` without a reply of its own."""
    name = _renamed(fault)
    if (name is None or not isinstance(reply, web.Response) or reply.content_type != "application/json"
            or not isinstance(reply.body, bytes)):
        return reply
    return web.Response(status=reply.status, text=_with_name(reply.body.decode("utf-8"), name),
                        content_type="application/json")
