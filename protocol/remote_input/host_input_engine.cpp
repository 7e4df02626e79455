/*
 * Admits controllers, checks their events and maps each accepted one to a host action; the
 * participant map and the single mouse owner are the shared state. Registration fixes the
 * permissions, policy and pad slot that handle() checks later. The held sets that handle() fills
 * are what disconnect() turns into releases, and emergency_stop() repeats disconnect() until
 * nobody is left.
 */
#include "protocol/remote_input/host_input_engine.hpp"

#include <type_traits>

namespace kestrion::remote_input {

// Slot use is worked out from the participants instead of being stored apart, so erasing a
// participant frees its slot. The lowest free one wins: with 0 and 2 taken, the result is 1.
std::optional<std::uint8_t> HostInputEngine::free_gamepad_slot() const {
    std::array<bool, gamepad_slot_count> taken{};
    for (const auto& [key, participant] : participants_) {
        if (participant.gamepad_slot) taken[*participant.gamepad_slot] = true;
    }
    for (std::uint8_t slot = 0; slot < gamepad_slot_count; ++slot) {
        if (!taken[slot]) return slot;
    }
    return std::nullopt;
}

Expected<std::optional<std::uint8_t>, InputError> HostInputEngine::register_participant(
    const PublicKey& controller, const protocol::ControlPermissions& permissions, KeyboardPolicy policy) {
    // Every refusal comes before the first change to the engine. The order picks the error: a
    // known controller registering again while 12 are present gets DuplicateParticipant, not
    // Capacity.
    if (!permissions.keyboard && !permissions.mouse && !permissions.gamepad) return InputError::PermissionDenied;
    if (participants_.contains(controller)) return InputError::DuplicateParticipant;
    if (participants_.size() >= max_participants) return InputError::Capacity;
    if (permissions.mouse && mouse_owner_) return InputError::MouseInUse;
    std::optional<std::uint8_t> slot;
    if (permissions.gamepad) {
        slot = free_gamepad_slot();
        if (!slot) return InputError::NoGamepadAvailable;
    }
    // Set together with the participant's `mouse` flag and cleared when that controller
    // disconnects; an owner left behind would block the mouse for later controllers.
    if (permissions.mouse) mouse_owner_ = controller;
    participants_.emplace(controller, Participant{.last_sequence = std::nullopt,
                                                  .policy = std::move(policy),
                                                  .held_keys = {},
                                                  .held_buttons = {},
                                                  .gamepad_slot = slot,
                                                  .keyboard = permissions.keyboard,
                                                  .mouse = permissions.mouse,
                                                  .gamepad = permissions.gamepad});
    return slot;
}

Expected<HostAction, InputError> HostInputEngine::handle(const PublicKey& controller, std::uint64_t sequence,
                                                         const InputEvent& input) {
    const auto found = participants_.find(controller);
    if (found == participants_.end()) return InputError::UnknownParticipant;
    Participant& participant = found->second;
    // The first event may carry any number and gaps are allowed: after 7, 9 passes and 8 is then a
    // Replay. A refused event does not move the mark, so its number can still be used.
    if (participant.last_sequence && sequence <= *participant.last_sequence) return InputError::Replay;

    const auto result = std::visit(
        [&](const auto& e) -> Expected<HostAction, InputError> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, event::Key>) {
                if (!participant.keyboard) return InputError::PermissionDenied;
                if (!participant.policy.allows(e.key)) return InputError::KeyDenied;
                // A release, or a repeat of a key already held, passes even at the limit because
                // neither makes the set grow. With 32 keys held, only a press of another key is
                // refused.
                if (e.down && !participant.held_keys.contains(e.key) &&
                    participant.held_keys.size() >= max_held_keys)
                    return InputError::TooManyHeldKeys;
                return HostAction{e};
            } else if constexpr (std::is_same_v<E, event::Move> || std::is_same_v<E, event::Button> ||
                                 std::is_same_v<E, event::Wheel>) {
                if (!participant.mouse) return InputError::PermissionDenied;
                return HostAction{e};
            } else if constexpr (std::is_same_v<E, event::PadButton>) {
                // The range is tested before the permission, so button 32 is MalformedEvent even
                // from a controller without a pad.
                if (e.button > max_pad_button) return InputError::MalformedEvent;
                // The slot doubles as the permission: registration assigns one exactly when the
                // game pad was granted.
                if (!participant.gamepad_slot) return InputError::PermissionDenied;
                return HostAction{action::PadButton{*participant.gamepad_slot, e.button, e.down}};
            } else {
                // A new InputEvent alternative fails to compile here instead of being handled as a
                // pad axis.
                static_assert(std::is_same_v<E, event::PadAxis>);
                if (e.axis > max_pad_axis) return InputError::MalformedEvent;
                if (!participant.gamepad_slot) return InputError::PermissionDenied;
                return HostAction{action::PadAxis{*participant.gamepad_slot, e.axis, e.value}};
            }
        },
        input);
    if (!result) return result;

    // Accepted: only now does the participant's state move.
    participant.last_sequence = sequence;
    // Pad events leave no record here, since a single PadReset covers the whole pad when the
    // controller leaves. Sets make a repeated press or an unmatched release harmless to the
    // bookkeeping.
    if (const auto* key = std::get_if<event::Key>(&input)) {
        if (key->down) {
            participant.held_keys.insert(key->key);
        } else {
            participant.held_keys.erase(key->key);
        }
    } else if (const auto* button = std::get_if<event::Button>(&input)) {
        if (button->down) {
            participant.held_buttons.insert(button->button);
        } else {
            participant.held_buttons.erase(button->button);
        }
    }
    return result;
}

std::vector<HostAction> HostInputEngine::disconnect(const PublicKey& controller) {
    const auto found = participants_.find(controller);
    if (found == participants_.end()) return {};
    // Moved out before the erase, because the held sets are still read after the map entry is
    // gone.
    const Participant participant = std::move(found->second);
    participants_.erase(found);
    if (mouse_owner_ == controller) mouse_owner_.reset();

    std::vector<HostAction> releases;
    for (const Key& key : participant.held_keys) releases.emplace_back(action::Key{key, false});
    for (std::uint8_t button : participant.held_buttons) releases.emplace_back(action::Button{button, false});
    if (participant.gamepad_slot) releases.emplace_back(action::PadReset{*participant.gamepad_slot});
    return releases;
}

std::vector<HostAction> HostInputEngine::emergency_stop() {
    std::vector<HostAction> releases;
    while (!participants_.empty()) {
        // This must be a copy: disconnect() erases the map entry and afterwards still compares the
        // key with the mouse owner, so a reference into the map would dangle. Each round removes
        // one entry, which ends the loop.
        const PublicKey controller = participants_.begin()->first;
        for (auto& release : disconnect(controller)) releases.push_back(std::move(release));
    }
    return releases;
}

}  // namespace kestrion::remote_input
