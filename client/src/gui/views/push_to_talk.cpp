/*
 * Reduces the voice settings and the frame's key state to one talking flag on the desktop, and has
 * the voice controls written only when that flag flips.
 */
#include "gui/views/push_to_talk.hpp"

#include <GLFW/glfw3.h>

#include "gui/desktop/desktop.hpp"
#include "gui/shell/frame_events.hpp"
#include "protocol/remote_input/text_rules.hpp"

namespace kestrion::gui {

std::optional<int> push_to_talk_key(std::string_view setting) {
    std::string name(remote_input::trim_white_space(setting));
    for (char& character : name) {
        if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
    }
    if (name == "SPACE") return GLFW_KEY_SPACE;
    if (name == "ENTER") return GLFW_KEY_ENTER;
    if (name == "TAB") return GLFW_KEY_TAB;
    // GLFW numbers its letter keys consecutively in ASCII order, so "c" is raised to "C" and gives
    // GLFW_KEY_A + 2.
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return GLFW_KEY_A + (name[0] - 'A');
    return std::nullopt;
}

void apply_push_to_talk(Desktop& desktop, const FrameInput* input) {
    bool wanted = true;
    if (desktop.voice_settings.push_to_talk) {
        const auto key = push_to_talk_key(desktop.voice_settings.push_to_talk_key);
        // A setting that names no key keeps this false, so nothing counts as held while
        // push-to-talk is on.
        wanted = input && key && input->keys_down.test(static_cast<std::size_t>(*key));
    }
    if (wanted == desktop.talking) return;
    desktop.talking = wanted;
    desktop.write_voice_controls();
}

}  // namespace kestrion::gui
