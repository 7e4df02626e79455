#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "emergency_hotkey/emergency_hotkey.hpp"
#include "platform_input/x11_errors.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::emergency_hotkey {

namespace {

// Linux thread names hold at most 15 bytes.
constexpr const char* thread_name = "kestrion-hotkey";
constexpr unsigned required_modifiers = ControlMask | Mod1Mask | ShiftMask;

unsigned long key_symbol(remote_input::EmergencyHotkey hotkey) {
    return hotkey == remote_input::EmergencyHotkey::CtrlAltShiftF12 ? XK_F12 : XK_Pause;
}

// The modifier bit a key symbol sits on in the server's current mapping; 0 when on none.
unsigned modifier_mask_of(Display* display, unsigned long symbol) {
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (code == 0) return 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) return 0;
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == code) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

// Every combination of Caps Lock, Num Lock and Super on top of Ctrl+Alt+Shift, so a lock that is on or
// a held Super cannot hide the press from the grab.
std::vector<unsigned> grab_masks(Display* display) {
    unsigned super = modifier_mask_of(display, XK_Super_L);
    if (super == 0) super = Mod4Mask;
    const std::array<unsigned, 3> extras{LockMask, modifier_mask_of(display, XK_Num_Lock), super};
    std::vector<unsigned> masks;
    for (unsigned subset = 0; subset < (1u << extras.size()); ++subset) {
        unsigned mask = required_modifiers;
        for (std::size_t bit = 0; bit < extras.size(); ++bit) {
            if ((subset & (1u << bit)) != 0) mask |= extras[bit];
        }
        if (std::find(masks.begin(), masks.end(), mask) == masks.end()) masks.push_back(mask);
    }
    return masks;
}

struct Grab {
    Display* display = nullptr;
    Window root = 0;
    KeyCode code = 0;
    std::vector<unsigned> masks;

    void release() {
        for (unsigned mask : masks) XUngrabKey(display, code, mask, root);
        XSync(display, False);
        platform_input::take_x_error(display);
        platform_input::close_display(display);
    }
};

// Ok: the grab; otherwise the reason it failed.
std::variant<Grab, std::string> grab(remote_input::EmergencyHotkey hotkey) {
    Display* display = platform_input::open_display();
    if (display == nullptr) return std::string("cannot open the X display");
    Grab result{display, DefaultRootWindow(display), XKeysymToKeycode(display, key_symbol(hotkey)), {}};
    if (result.code == 0) {
        platform_input::close_display(display);
        return std::string("the key is not on this keyboard");
    }
    result.masks = grab_masks(display);
    for (unsigned mask : result.masks) {
        XGrabKey(display, result.code, mask, result.root, True, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    if (auto error = platform_input::take_x_error(display)) {
        result.release();
        return *error;
    }
    return result;
}

// Ends at the press or when the X server goes away (then without it: the session ends all the same).
// XNextEvent must not see a lost connection (it reads the empty queue and crashes), so this takes only
// queued events and waits on the socket itself.
void watch(Grab grabbed, const std::shared_ptr<SignalState>& state) {
    const int connection = ConnectionNumber(grabbed.display);
    for (;;) {
        while (XPending(grabbed.display) > 0) {
            XEvent event;
            XNextEvent(grabbed.display, &event);
            if (event.type == KeyPress && event.xkey.keycode == grabbed.code) {
                state->complete(true);
                grabbed.release();
                return;
            }
        }
        if (platform_input::display_lost(grabbed.display)) break;
        pollfd readable{connection, POLLIN, 0};
        ::poll(&readable, 1, -1);
    }
    grabbed.release();
    state->fail(platform_input::display_loss_text());
}

}  // namespace

HotkeySignal register_hotkey(remote_input::EmergencyHotkey hotkey) {
    auto state = std::make_shared<SignalState>();
    std::promise<std::optional<std::string>> outcome;
    auto registered = outcome.get_future();
    std::thread([hotkey, state, outcome = std::move(outcome)]() mutable {
        pthread_setname_np(pthread_self(), thread_name);
        auto grabbed = grab(hotkey);
        if (auto* reason = std::get_if<std::string>(&grabbed)) {
            outcome.set_value(*reason);
            return;
        }
        outcome.set_value(std::nullopt);
        watch(std::get<Grab>(std::move(grabbed)), state);
    }).detach();
    if (auto reason = registered.get()) {
        throw Error(fmt::format("cannot register emergency hotkey {}: {}",
                                remote_input::emergency_hotkey_display_name(hotkey), *reason));
    }
    return HotkeySignal(std::move(state));
}

}  // namespace kestrion::emergency_hotkey
