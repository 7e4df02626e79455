/*
 * Sorts host actions by type at compile time: the three game-pad steps go to the virtual pads, the
 * other alternatives to the desktop injector. An exception from either back end passes straight
 * out of apply to the caller.
 */
#include "platform_input/system_injector.hpp"

#include <type_traits>
#include <variant>

#include "build_settings.hpp"

namespace kestrion::platform_input {

SystemInjector::SystemInjector(std::string gamepad_library) : gamepad_library_(std::move(gamepad_library)) {}

std::string SystemInjector::default_gamepad_library() { return std::string(build::gamepad_library); }

void SystemInjector::apply(const remote_input::HostAction& action) {
    std::visit(
        [this](const auto& step) {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, remote_input::action::PadButton> ||
                          std::is_same_v<Step, remote_input::action::PadAxis> ||
                          std::is_same_v<Step, remote_input::action::PadReset>) {
                gamepads().apply(step);
            } else {
                // An action type added to the variant lands here unless it is listed above, and
                // then needs an overload in XTestInjector to compile.
                desktop().apply(step);
            }
        },
        action);
}

XTestInjector& SystemInjector::desktop() {
    if (!desktop_) desktop_ = std::make_unique<XTestInjector>();
    return *desktop_;
}

VirtualGamepads& SystemInjector::gamepads() {
    // The pointer is assigned only after construction succeeds, so a throwing constructor leaves
    // it null and the next call tries again.
    if (!gamepads_) gamepads_ = std::make_unique<VirtualGamepads>(gamepad_library_);
    return *gamepads_;
}

}  // namespace kestrion::platform_input
