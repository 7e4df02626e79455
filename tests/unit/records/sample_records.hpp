#pragma once
// The sample records of tests/peers/records_json_peer.py, built in C++. Names match the peer's.

#include <functional>
#include <map>
#include <string>

#include "protocol/records/records.hpp"

namespace kestrion::protocol::testing {

// Quote, backslash, every short escape, two other control bytes, 0x7f, the solidus and non-ASCII text.
inline const std::string tricky =
    "say \"hi\" \\ tab\t nl\n cr\r bs\b ff\f us\x1f soh\x01 del\x7f a/b \u00e9t\u00e9 \u2713 \U0001F600";

struct WrittenForms {
    std::string compact;
    std::string pretty;
    // Reads `compact` back as the record's own type and writes it compact again.
    std::function<std::string()> reread;
};

// Every sample, by name.
std::map<std::string, WrittenForms> sample_forms();

Uuid uuid(const char* text);

}  // namespace kestrion::protocol::testing
