#pragma once
// The host's permission model for remote input: it admits controllers with what the host granted,
// turns each decrypted event into at most one action for the injector, remembers what each controller
// holds down, and hands back the releases when a controller leaves or everything stops at once.
// Pure state: no input or output, no clock, no threads; owned by the host's one receive loop.
//
// Limits: 12 controllers, one mouse owner, game-pad slots 0..3, 32 held keys per controller.
//
// Held mouse buttons are remembered like keys, so a controller that leaves mid-drag does not leave the
// host's button pressed. Everything an accepted event pressed stays remembered until released, even if
// the injector later fails to apply the action, so the final releases cover every press handed out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "protocol/core/expected.hpp"
#include "protocol/core/signing_key.hpp"
#include "protocol/records/remote_access_records.hpp"
#include "protocol/remote_input/input_error.hpp"
#include "protocol/remote_input/input_event.hpp"
#include "protocol/remote_input/keyboard_policy.hpp"

namespace kestrion::remote_input {

inline constexpr std::size_t max_participants = 12;
inline constexpr std::uint8_t gamepad_slot_count = 4;
inline constexpr std::size_t max_held_keys = 32;

struct Participant {
    std::optional<std::uint64_t> last_sequence;
    KeyboardPolicy policy;
    std::set<Key> held_keys;
    std::set<std::uint8_t> held_buttons;
    std::optional<std::uint8_t> gamepad_slot;
    bool keyboard = false;
    bool mouse = false;
    bool gamepad = false;
};

class HostInputEngine {
public:
    // Admits a controller; the result is its game-pad slot when the game pad was granted. On a refusal
    // nothing changes and the policy is dropped.
    Expected<std::optional<std::uint8_t>, InputError> register_participant(const PublicKey& controller,
                                                                           const protocol::ControlPermissions& permissions,
                                                                           KeyboardPolicy policy);

    // `sequence` is the number the event's packet carried; it must rise from one accepted event to the
    // next. A refused event changes nothing.
    Expected<HostAction, InputError> handle(const PublicKey& controller, std::uint64_t sequence,
                                            const InputEvent& event);

    // Removes the controller; its key releases (in key order), then its button releases, then the reset
    // of its game pad. Empty for a controller that is not registered.
    std::vector<HostAction> disconnect(const PublicKey& controller);

    // Disconnects every controller in ascending byte order of their keys.
    std::vector<HostAction> emergency_stop();

    const std::map<PublicKey, Participant>& participants() const { return participants_; }
    const std::optional<PublicKey>& mouse_owner() const { return mouse_owner_; }

private:
    std::optional<std::uint8_t> free_gamepad_slot() const;

    std::map<PublicKey, Participant> participants_;
    std::optional<PublicKey> mouse_owner_;
};

}  // namespace kestrion::remote_input
