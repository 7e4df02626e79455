#pragma once
// Every record of the server interface, with its JSON forms:
//     protocol::to_compact_json(record)                 request bodies, watch lines
//     protocol::to_json_value(record)                   printed results (keys sorted)
//     protocol::from_json_bytes<Message>(reply_body)    replies; also std::vector<Message> for lists
//     protocol::from_json_text<DmMessage>(frame)        WebSocket text frames
// Reading throws json::ReadError.

#include "protocol/json/record.hpp"
#include "protocol/records/channel_records.hpp"
#include "protocol/records/dm_records.hpp"
#include "protocol/records/remote_access_records.hpp"
#include "protocol/records/server_records.hpp"
#include "protocol/records/signal_records.hpp"
#include "protocol/records/voice_records.hpp"

namespace kestrion::protocol {

using json::from_json_bytes;
using json::from_json_text;
using json::to_compact_json;
using json::to_json_value;

}  // namespace kestrion::protocol
