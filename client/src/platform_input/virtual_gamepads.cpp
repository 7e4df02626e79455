/*
 * Drives four virtual pads through functions looked up in a library opened at run time. The
 * constructor works on local variables and fills the members only once everything has succeeded,
 * undoing its own steps on a failure. After that an action changes the stored report of its slot,
 * and send passes that whole report to the library, so buttons and axes set earlier stay in force.
 */
#include "platform_input/virtual_gamepads.hpp"

#include <dlfcn.h>

#include <vector>

#include <fmt/format.h>

#include "platform_input/caused_error.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::platform_input {

namespace {

std::string loader_error() {
    // dlerror returns null when nothing has failed since it was last called, and a std::string
    // must not be built from null.
    const char* text = dlerror();
    return text != nullptr ? text : "unknown loader error";
}

// Unloads the library on every early return of the constructor.
struct LoadedLibrary {
    void* handle = nullptr;
    ~LoadedLibrary() {
        if (handle != nullptr) dlclose(handle);
    }
    void* release() { return std::exchange(handle, nullptr); }
};

template <typename Function>
void resolve(void* library, const char* name, Function& slot) {
    // Clears any older loader error, so the text read after a failed lookup belongs to this
    // symbol.
    dlerror();
    void* address = dlsym(library, name);
    if (address == nullptr) throw_caused_by(fmt::format("ViGEmClient is missing {}", name), loader_error());
    slot = reinterpret_cast<Function>(address);
}

}  // namespace

VirtualGamepads::VirtualGamepads(const std::string& library) {
    // RTLD_NOW makes unresolved dependencies fail here rather than at a later call. The destructor
    // of VirtualGamepads does not run when its constructor throws, so this local object does the
    // unloading.
    LoadedLibrary loaded{dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)};
    if (loaded.handle == nullptr) {
        throw_caused_by("Windows gamepad control needs the ViGEmBus driver (ViGEmClient.dll was not found)",
                        loader_error());
    }
    GamepadFunctions f;
    resolve(loaded.handle, "vigem_alloc", f.alloc);
    resolve(loaded.handle, "vigem_free", f.free);
    resolve(loaded.handle, "vigem_connect", f.connect);
    resolve(loaded.handle, "vigem_disconnect", f.disconnect);
    resolve(loaded.handle, "vigem_target_x360_alloc", f.target_x360_alloc);
    resolve(loaded.handle, "vigem_target_free", f.target_free);
    resolve(loaded.handle, "vigem_target_add", f.target_add);
    resolve(loaded.handle, "vigem_target_remove", f.target_remove);
    resolve(loaded.handle, "vigem_target_x360_update", f.target_x360_update);

    void* client = f.alloc();
    if (client == nullptr) throw Error("ViGEmClient could not allocate a client");
    if (const auto result = f.connect(client); result != gamepad_success) {
        // The client must be freed before the throw, because unwinding unloads the library that
        // holds the free function.
        f.free(client);
        throw Error(fmt::format("ViGEmBus connection failed (error 0x{:08x})", result));
    }

    std::vector<void*> added;
    for (std::size_t pad = 0; pad < virtual_pad_count; ++pad) {
        void* target = f.target_x360_alloc();
        bool plugged = false;
        if (target != nullptr) {
            plugged = f.target_add(client, target) == gamepad_success;
            // A target that was never added needs freeing but no removal, unlike those in the list
            // below.
            if (!plugged) f.target_free(target);
        }
        if (!plugged) {
            // If the third pad fails, for example, the first two are unplugged and freed here,
            // then the client is disconnected and freed, all while the library is still loaded.
            for (void* earlier : added) {
                f.target_remove(client, earlier);
                f.target_free(earlier);
            }
            f.disconnect(client);
            f.free(client);
            throw Error("ViGEmBus could not create four virtual Xbox 360 controllers");
        }
        added.push_back(target);
    }

    for (std::size_t pad = 0; pad < virtual_pad_count; ++pad) targets_[pad] = added[pad];
    functions_ = f;
    client_ = client;
    // Gives up the local object's ownership as the last step; without it the library would be
    // unloaded on return and the stored function pointers would dangle.
    library_ = loaded.release();
}

VirtualGamepads::~VirtualGamepads() {
    // Runs only for a fully built object, so all four targets are set. The order matters: targets
    // before their client, and the library last since the calls go into it.
    for (void* target : targets_) {
        functions_.target_remove(client_, target);
        functions_.target_free(target);
    }
    functions_.disconnect(client_);
    functions_.free(client_);
    dlclose(library_);
}

XusbReport& VirtualGamepads::slot_report(std::uint8_t slot) {
    // Slots 0 to 3 are valid. This is the range check for send as well, which indexes both arrays
    // unchecked, so apply has to come through here first.
    if (slot >= virtual_pad_count) throw Error("invalid gamepad slot");
    return reports_[slot];
}

void VirtualGamepads::apply(const remote_input::action::PadButton& action) {
    apply_to_report(slot_report(action.slot), action);
    send(action.slot);
}

void VirtualGamepads::apply(const remote_input::action::PadAxis& action) {
    apply_to_report(slot_report(action.slot), action);
    send(action.slot);
}

void VirtualGamepads::apply(const remote_input::action::PadReset& action) {
    apply_to_report(slot_report(action.slot), action);
    send(action.slot);
}

void VirtualGamepads::send(std::uint8_t slot) {
    const auto result = functions_.target_x360_update(client_, targets_[slot], reports_[slot]);
    if (result != gamepad_success) {
        throw Error(fmt::format("ViGEmBus controller update failed (error 0x{:08x})", result));
    }
}

}  // namespace kestrion::platform_input
