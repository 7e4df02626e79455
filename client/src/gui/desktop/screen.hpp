#pragma once
// Where the user is: one of three pages without payload, a text channel or a direct conversation.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "protocol/core/uuid.hpp"

namespace kestrion::gui {

struct Screen {
    enum class Kind : std::uint8_t { Home = 0, DirectMessages = 1, Settings = 2, Channel = 3, Dm = 4 };

    Kind kind = Kind::Home;
    Uuid id;   // the channel or conversation; all zero for the pages without payload

    static Screen Home() { return {}; }
    static Screen DirectMessages() { return {Kind::DirectMessages, {}}; }
    static Screen Settings() { return {Kind::Settings, {}}; }
    static Screen Channel(const Uuid& channel) { return {Kind::Channel, channel}; }
    static Screen Dm(const Uuid& conversation) { return {Kind::Dm, conversation}; }

    bool is_channel() const { return kind == Kind::Channel; }
    bool is_dm() const { return kind == Kind::Dm; }
    bool is_channel(const Uuid& channel) const { return kind == Kind::Channel && id == channel; }
    bool is_dm(const Uuid& conversation) const { return kind == Kind::Dm && id == conversation; }

    friend bool operator==(const Screen&, const Screen&) = default;
};

}  // namespace kestrion::gui

template <>
struct std::hash<kestrion::gui::Screen> {
    std::size_t operator()(const kestrion::gui::Screen& screen) const noexcept {
        return std::hash<kestrion::Uuid>{}(screen.id) * 31 + static_cast<std::size_t>(screen.kind);
    }
};
