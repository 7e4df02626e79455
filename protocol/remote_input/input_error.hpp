/*
 * Gives each refusal reason a one-byte value and a fixed text that matches its enumerator; the
 * texts are string literals, so the returned views stay valid for the whole program.
 */
#pragma once
// Why the host input engine refused a registration or an event. The name is the only text.

#include <cstdint>
#include <string_view>

namespace kestrion::remote_input {

enum class InputError : std::uint8_t {
    Capacity,
    DuplicateParticipant,
    UnknownParticipant,
    Replay,
    PermissionDenied,
    KeyDenied,
    TooManyHeldKeys,
    MouseInUse,
    NoGamepadAvailable,
    MalformedEvent,
};

// The switch has no default label, which lets compilers warn when a new enumerator lacks its case.
constexpr std::string_view input_error_name(InputError error) {
    switch (error) {
        case InputError::Capacity: return "Capacity";
        case InputError::DuplicateParticipant: return "DuplicateParticipant";
        case InputError::UnknownParticipant: return "UnknownParticipant";
        case InputError::Replay: return "Replay";
        case InputError::PermissionDenied: return "PermissionDenied";
        case InputError::KeyDenied: return "KeyDenied";
        case InputError::TooManyHeldKeys: return "TooManyHeldKeys";
        case InputError::MouseInUse: return "MouseInUse";
        case InputError::NoGamepadAvailable: return "NoGamepadAvailable";
        case InputError::MalformedEvent: return "MalformedEvent";
    }
    // Reached only by a value outside the enumerators, such as 10 cast to InputError.
    return "MalformedEvent";
}

}  // namespace kestrion::remote_input
