#pragma once
// What the desktop benchmarks put on screen: numbered ids and an open channel full of messages.

#include <cstdint>
#include <string>
#include <utility>

#include "gui/desktop/desktop.hpp"

namespace kestrion::gui::bench {

inline Uuid numbered(std::uint32_t n) {
    Uuid uuid;
    for (int byte = 0; byte < 4; ++byte) uuid.bytes[12 + byte] = static_cast<std::uint8_t>(n >> (24 - 8 * byte));
    return uuid;
}

// Opens `channel` with `count` messages from two senders, a minute apart, the oldest page reached.
// Their ids start at 100, clear of small channel and server numbers.
inline void open_channel_with_messages(Desktop& desktop, const Uuid& channel, int count) {
    constexpr std::uint32_t first_message = 100;
    constexpr std::int64_t newest_time = 1'750'000'000;
    std::vector<protocol::Message> messages;
    messages.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        protocol::Message message;
        message.id = numbered(first_message + static_cast<std::uint32_t>(n));
        message.channel_id = channel;
        message.sender_name = n % 3 == 0 ? "Ada" : "Grace Hopper";
        message.content = "Message " + std::to_string(n) +
                          ": the notes for today are at https://example.org/notes, and the rest follows later.";
        message.created_at = newest_time - (count - n) * 60;
        messages.push_back(std::move(message));
    }
    desktop.messages = ChannelMessages(std::move(messages), true);
    desktop.message_cache[channel] = desktop.messages;
    desktop.screen = Screen::Channel(channel);
    desktop.reached_oldest = true;
}

}  // namespace kestrion::gui::bench
