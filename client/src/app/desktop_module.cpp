#include "app/desktop_module.hpp"

#include <cerrno>
#include <cstddef>
#include <system_error>

#include <dlfcn.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include "protocol/core/error.hpp"

// The module's bytes, placed in the executable by the build (cmake/desktop_module_data.S.in).
extern "C" const unsigned char kestrion_desktop_module_begin[];
extern "C" const unsigned char kestrion_desktop_module_end[];

namespace kestrion::app {
namespace {

constexpr const char* module_file_name = "kestrion-desktop";

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// An anonymous file holding the module: the executable stays the one file an installation (or an
// update) has to put in place, and no copy is left behind on disk.
int module_file() {
    const int fd = ::memfd_create(module_file_name, MFD_CLOEXEC);
    if (fd < 0) fail("cannot create the desktop module's file");
    const unsigned char* next = kestrion_desktop_module_begin;
    while (next < kestrion_desktop_module_end) {
        const ssize_t written =
            ::write(fd, next, static_cast<std::size_t>(kestrion_desktop_module_end - next));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            fail("cannot write the desktop module's file");
        }
        next += written;
    }
    return fd;
}

gui::DesktopEntry load_desktop() {
    // The descriptor stays open for the whole run, and the path names this process rather than "self":
    // debuggers and the sanitizers' symbolizer read the module's symbols through it.
    const int fd = module_file();
    const std::string path = fmt::format("/proc/{}/fd/{}", ::getpid(), fd);
    // Loaded as a program linked with these libraries would have them: bound lazily (binding each of
    // their functions up front costs the first frame time), and in the global scope, where the modules
    // that GLib and GTK load themselves look for them (with the module loaded locally, the tray never
    // registered). Never unloaded: the desktop's threads and exit handlers outlive `run`.
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (module == nullptr) throw Error(fmt::format("cannot load the desktop: {}", ::dlerror()));
    void* entry = ::dlsym(module, gui::desktop_entry_name);
    if (entry == nullptr) throw Error(fmt::format("cannot load the desktop: {}", ::dlerror()));
    return reinterpret_cast<gui::DesktopEntry>(entry);
}

}  // namespace

void run_desktop(gui::DesktopLaunch launch) {
    const gui::DesktopEntry entry = load_desktop();
    entry(launch);
}

}  // namespace kestrion::app
