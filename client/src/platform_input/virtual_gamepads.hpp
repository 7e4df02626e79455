#pragma once
// Four virtual Xbox 360 pads through the game-pad client library, loaded at run time: the library is
// opened, its nine functions are resolved in a fixed order, a client is connected and four pads are
// plugged in at once. Dropping this unplugs them and unloads the library; no final report is sent.

#include <array>
#include <cstdint>
#include <string>

#include "platform_input/pad_report.hpp"
#include "protocol/remote_input/input_event.hpp"

namespace kestrion::platform_input {

inline constexpr std::uint32_t gamepad_success = 0x20000000;
inline constexpr std::size_t virtual_pad_count = 4;

// The library's functions, all with the C calling convention.
struct GamepadFunctions {
    void* (*alloc)() = nullptr;
    void (*free)(void*) = nullptr;
    std::uint32_t (*connect)(void*) = nullptr;
    void (*disconnect)(void*) = nullptr;
    void* (*target_x360_alloc)() = nullptr;
    void (*target_free)(void*) = nullptr;
    std::uint32_t (*target_add)(void*, void*) = nullptr;
    std::uint32_t (*target_remove)(void*, void*) = nullptr;
    std::uint32_t (*target_x360_update)(void*, void*, XusbReport) = nullptr;
};

class VirtualGamepads {
public:
    // Loads `library` (a name searched the system's usual way, or a path) and plugs in four pads.
    // Throws the creation errors; the library is unloaded again on every failure.
    explicit VirtualGamepads(const std::string& library);
    ~VirtualGamepads();
    VirtualGamepads(const VirtualGamepads&) = delete;
    VirtualGamepads& operator=(const VirtualGamepads&) = delete;

    // Changes the slot's stored report and sends it whole. A failed update keeps the change, so the
    // next successful update of that slot carries it.
    void apply(const remote_input::action::PadButton& action);
    void apply(const remote_input::action::PadAxis& action);
    void apply(const remote_input::action::PadReset& action);

    const XusbReport& report(std::uint8_t slot) const { return reports_.at(slot); }

private:
    XusbReport& slot_report(std::uint8_t slot);
    void send(std::uint8_t slot);

    void* library_ = nullptr;
    GamepadFunctions functions_;
    void* client_ = nullptr;
    std::array<void*, virtual_pad_count> targets_{};
    std::array<XusbReport, virtual_pad_count> reports_{};
};

}  // namespace kestrion::platform_input
