#pragma once
// The host's injector: keys and the mouse through XTest, game-pad actions through four virtual pads of
// the game-pad library. Both are set up on first use; a failed pad set-up is tried again on the next
// game-pad action, and the pads stay plugged in until the injector is dropped.

#include <memory>
#include <optional>
#include <string>

#include "platform_input/injector.hpp"
#include "platform_input/virtual_gamepads.hpp"
#include "platform_input/xtest_injector.hpp"

namespace kestrion::platform_input {

class SystemInjector final : public Injector {
public:
    // `gamepad_library`: a name searched the usual way, or a path; the build's setting by default.
    explicit SystemInjector(std::string gamepad_library = default_gamepad_library());

    void apply(const remote_input::HostAction& action) override;

    static std::string default_gamepad_library();

private:
    XTestInjector& desktop();
    VirtualGamepads& gamepads();

    std::string gamepad_library_;
    std::unique_ptr<XTestInjector> desktop_;
    std::unique_ptr<VirtualGamepads> gamepads_;
};

}  // namespace kestrion::platform_input
