// The virtual game-pad client library for Linux: the nine functions the host's injector loads at run
// time, each pad an Xbox 360-style device created through /dev/uinput. Results use the library's
// usual codes: success 0x20000000, failures 0xE00000xx.

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t success = 0x20000000;
constexpr std::uint32_t bus_not_found = 0xE0000001;        // no /dev/uinput, or no access to it
constexpr std::uint32_t invalid_target = 0xE0000003;
constexpr std::uint32_t device_creation_failed = 0xE0000005;
constexpr std::uint32_t update_failed = 0xE0000006;

constexpr const char* uinput_path = "/dev/uinput";
constexpr std::uint16_t microsoft_vendor = 0x045e;
constexpr std::uint16_t xbox360_product = 0x028e;

// Crosses the C boundary by value, so the field order and sizes are part of the interface with the
// caller: 2 + 1 + 1 + 4 * 2 = 12 bytes, which the assertion below pins.
struct Report {
    std::uint16_t buttons;
    std::uint8_t left_trigger;
    std::uint8_t right_trigger;
    std::int16_t thumb_lx;
    std::int16_t thumb_ly;
    std::int16_t thumb_rx;
    std::int16_t thumb_ry;
};
static_assert(sizeof(Report) == 12);

struct Client {
    // Checked only when a pad is added; pads already plugged in keep taking updates after a
    // disconnect.
    bool connected = false;
};

struct Target {
    // The pad's own uinput descriptor, or -1 while unplugged. It is stored only once the kernel
    // has created the device, so a value of 0 or more means the pad exists.
    int device = -1;
};

// Report bits to Linux game-pad buttons, as the kernel's own Xbox 360 driver names them. The d-pad
// goes out as a hat instead.
struct ButtonCode {
    std::uint16_t bit;
    int code;
};
// Both the device description and the updates walk this table, so a button added here is announced
// and sent alike.
constexpr std::array<ButtonCode, 11> button_codes{{{0x1000, BTN_A}, {0x2000, BTN_B}, {0x4000, BTN_X},
                                                   {0x8000, BTN_Y}, {0x0100, BTN_TL}, {0x0200, BTN_TR},
                                                   {0x0020, BTN_SELECT}, {0x0010, BTN_START},
                                                   {0x0040, BTN_THUMBL}, {0x0080, BTN_THUMBR},
                                                   {0x0400, BTN_MODE}}};

bool control(int device, unsigned long request, int value) { return ioctl(device, request, value) == 0; }

bool set_axis(int device, int code, int minimum, int maximum) {
    uinput_abs_setup axis{};
    axis.code = static_cast<std::uint16_t>(code);
    axis.absinfo.minimum = minimum;
    axis.absinfo.maximum = maximum;
    return control(device, UI_SET_ABSBIT, code) && ioctl(device, UI_ABS_SETUP, &axis) == 0;
}

// The kernel accepts event types, codes and ranges only before UI_DEV_CREATE, so that call comes
// last. On false the descriptor stays open and the caller closes it.
bool describe_pad(int device, int index) {
    if (!control(device, UI_SET_EVBIT, EV_KEY) || !control(device, UI_SET_EVBIT, EV_ABS)) return false;
    for (const auto& button : button_codes) {
        if (!control(device, UI_SET_KEYBIT, button.code)) return false;
    }
    for (int code : {ABS_X, ABS_Y, ABS_RX, ABS_RY}) {
        if (!set_axis(device, code, -32768, 32767)) return false;
    }
    if (!set_axis(device, ABS_Z, 0, 255) || !set_axis(device, ABS_RZ, 0, 255)) return false;
    if (!set_axis(device, ABS_HAT0X, -1, 1) || !set_axis(device, ABS_HAT0Y, -1, 1)) return false;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = microsoft_vendor;
    setup.id.product = xbox360_product;
    std::snprintf(setup.name, sizeof setup.name, "Kestrion virtual Xbox 360 pad %d", index);
    return ioctl(device, UI_DEV_SETUP, &setup) == 0 && ioctl(device, UI_DEV_CREATE) == 0;
}

// The event's time stays zero because uinput ignores it on write. A short write counts as a
// failure, just as an error does.
bool emit(int device, int type, int code, int value) {
    input_event event{};
    event.type = static_cast<std::uint16_t>(type);
    event.code = static_cast<std::uint16_t>(code);
    event.value = value;
    return write(device, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

// With both directions pressed the positive one wins: left and right together give 1, not 0.
int hat(bool negative, bool positive) { return positive ? 1 : (negative ? -1 : 0); }

// Linux counts the stick's y axis downwards, the report upwards.
int flipped(std::int16_t value) { return value == -32768 ? 32767 : -value; }

// Shared by all clients and used only in the device name. A failed creation uses up a number too,
// so names can skip one.
int next_pad_index = 0;

}  // namespace

extern "C" {

// The nothrow form returns null when memory runs out, so no exception leaves through the C
// interface.
__attribute__((visibility("default"))) void* vigem_alloc() { return new (std::nothrow) Client; }

__attribute__((visibility("default"))) void vigem_free(void* client) { delete static_cast<Client*>(client); }

__attribute__((visibility("default"))) std::uint32_t vigem_connect(void* client) {
    // Opened only to learn whether this process may write to uinput; each pad later opens a
    // descriptor of its own.
    const int probe = open(uinput_path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return bus_not_found;
    close(probe);
    static_cast<Client*>(client)->connected = true;
    return success;
}

__attribute__((visibility("default"))) void vigem_disconnect(void* client) {
    static_cast<Client*>(client)->connected = false;
}

__attribute__((visibility("default"))) void* vigem_target_x360_alloc() { return new (std::nothrow) Target; }

// Remove a plugged-in pad first: this frees the memory alone, and the Target holds the only record
// of the descriptor.
__attribute__((visibility("default"))) void vigem_target_free(void* target) { delete static_cast<Target*>(target); }

__attribute__((visibility("default"))) std::uint32_t vigem_target_add(void* client, void* target) {
    if (!static_cast<Client*>(client)->connected) return bus_not_found;
    auto* pad = static_cast<Target*>(target);
    // Adding a plugged-in pad again would overwrite its descriptor, so it is refused.
    if (pad->device >= 0) return invalid_target;
    const int device = open(uinput_path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (device < 0) return bus_not_found;
    if (!describe_pad(device, next_pad_index++)) {
        close(device);
        return device_creation_failed;
    }
    pad->device = device;
    return success;
}

__attribute__((visibility("default"))) std::uint32_t vigem_target_remove(void*, void* target) {
    auto* pad = static_cast<Target*>(target);
    if (pad->device < 0) return invalid_target;
    ioctl(pad->device, UI_DEV_DESTROY);
    close(pad->device);
    // Marks the pad unplugged: a second remove or an update now gets invalid_target, while the
    // same target may be added again.
    pad->device = -1;
    return success;
}

// Sends the pad's whole state each time. For buttons 0x1001 that is BTN_A at 1, the other buttons
// at 0 and ABS_HAT0Y at -1, since 0x0001 is the hat's negative side.
__attribute__((visibility("default"))) std::uint32_t vigem_target_x360_update(void*, void* target, Report report) {
    const int device = static_cast<Target*>(target)->device;
    if (device < 0) return invalid_target;
    bool sent = true;
    for (const auto& button : button_codes) sent = sent && emit(device, EV_KEY, button.code, (report.buttons & button.bit) != 0);
    // The chain stops at the first failed write, so SYN_REPORT, which tells readers the set of
    // values is complete, goes out only after all of them. A thumb_ly of -32768 is sent as 32767,
    // because 32768 would lie outside the declared range.
    sent = sent && emit(device, EV_ABS, ABS_X, report.thumb_lx) && emit(device, EV_ABS, ABS_Y, flipped(report.thumb_ly)) &&
           emit(device, EV_ABS, ABS_RX, report.thumb_rx) && emit(device, EV_ABS, ABS_RY, flipped(report.thumb_ry)) &&
           emit(device, EV_ABS, ABS_Z, report.left_trigger) && emit(device, EV_ABS, ABS_RZ, report.right_trigger) &&
           emit(device, EV_ABS, ABS_HAT0X, hat(report.buttons & 0x0004, report.buttons & 0x0008)) &&
           emit(device, EV_ABS, ABS_HAT0Y, hat(report.buttons & 0x0001, report.buttons & 0x0002)) &&
           emit(device, EV_SYN, SYN_REPORT, 0);
    return sent ? success : update_failed;
}

}  // extern "C"
