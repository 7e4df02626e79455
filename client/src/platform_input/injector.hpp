#pragma once
// Where the host's accepted actions become real input. The host command owns one injector for a whole
// session and hands it one action at a time; every call is synchronous and nothing is queued.

#include "protocol/remote_input/input_event.hpp"

namespace kestrion::platform_input {

class Injector {
public:
    virtual ~Injector() = default;
    // Injects exactly one action; throws kestrion::Error when it cannot. The injector stays usable.
    virtual void apply(const remote_input::HostAction& action) = 0;
};

}  // namespace kestrion::platform_input
