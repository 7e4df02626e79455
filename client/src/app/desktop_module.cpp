#include "app/desktop_module.hpp"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <dlfcn.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "app/module_file.hpp"
#include "app/private_folder.hpp"
#include "platform/user_dirs.hpp"
#include "protocol/core/error.hpp"

// The module's bytes, placed in the executable by the build (cmake/desktop_module_data.S.in).
extern "C" const unsigned char kestrion_desktop_module_begin[];
extern "C" const unsigned char kestrion_desktop_module_end[];

namespace kestrion::app {
namespace {

// Loaded as a program linked with these libraries would have them: bound lazily (binding each of their
// functions up front costs the first frame time), and in the global scope, where the modules that GLib
// and GTK load themselves look for them (with the module loaded locally, the tray never registered).
// Never unloaded: the desktop's threads and exit handlers outlive `run`.
constexpr int module_load_flags = RTLD_LAZY | RTLD_GLOBAL;

std::span<const unsigned char> desktop_module_bytes() {
    return {kestrion_desktop_module_begin, kestrion_desktop_module_end};
}

// The module is mapped from its descriptor's entry in /proc, and the workers are started from
// /proc/self/exe, the one name of the running executable that survives an upgrade.
void require_proc_file_system() {
    struct statfs mounted {};
    if (::statfs("/proc/self", &mounted) != 0 || mounted.f_type != PROC_SUPER_MAGIC) {
        throw Error("cannot load the desktop: it needs the proc file system mounted on /proc");
    }
}

// This process's number in the mounted /proc, which is not getpid() in a pid namespace that shares
// another's /proc (there getpid() may name the host's init).
std::string process_number_in_proc() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self", error);
    if (error) throw std::system_error(error, "cannot load the desktop: /proc/self");
    return self.string();
}

// Where a private copy may go: the runtime folder (memory, and the user's alone), else the cache,
// made as the base directory rules ask when it is missing.
struct PrivateParent {
    std::filesystem::path path;
    MissingFolder missing;
};

std::vector<PrivateParent> private_module_parents() {
    std::vector<PrivateParent> parents;
    if (auto runtime = platform::user_runtime_dir()) parents.push_back({*runtime, MissingFolder::refuse});
    if (auto cache = platform::user_cache_dir()) parents.push_back({*cache, MissingFolder::create});
    return parents;
}

// The module mapped from its file's descriptor, which stays open for the whole run: the path names this
// process by its number rather than as "self", since debuggers and the sanitizers' symbolizer read the
// module's symbols through it, and in their own process "self" names them (a debugger then hangs
// reading its own descriptor). None, with dlerror() telling why, when the loader refuses it.
void* module_from_descriptor(int fd) {
    const std::string path = fmt::format("/proc/{}/fd/{}", process_number_in_proc(), fd);
    return ::dlopen(path.c_str(), module_load_flags);
}

// A copy on disk, where anonymous files are refused; a folder mounted without execution refuses the
// mapping, so each place is tried in turn.
void* load_private_copy(const std::string& refusal) {
    std::vector<std::string> failures{refusal};
    for (const auto& parent : private_module_parents()) {
        try {
            const PrivateFolder folder(parent.path, parent.missing);
            const int fd = private_module_file(folder, desktop_module_bytes());
            if (void* module = module_from_descriptor(fd)) return module;
            failures.push_back(fmt::format("{}: {}", folder.name(), ::dlerror()));
            ::close(fd);
        } catch (const Error& error) {
            failures.emplace_back(error.what());
        }
    }
    if (failures.size() == 1) failures.emplace_back("no runtime or cache folder is known");
    throw Error(fmt::format("cannot load the desktop: {}", fmt::join(failures, "; ")));
}

void* load_module() {
    require_proc_file_system();
    const std::optional<int> fd = anonymous_module_file(desktop_module_bytes());
    if (!fd) {
        return load_private_copy(fmt::format("anonymous files are refused ({})",
                                             std::generic_category().message(errno)));
    }
    void* module = module_from_descriptor(*fd);
    if (module == nullptr) throw Error(fmt::format("cannot load the desktop: {}", ::dlerror()));
    return module;
}

// Once copied into the module's file, its bytes in the executable are not read again: their pages (of
// the executable's own file, read back from it should anything touch them) leave this process's memory.
void release_module_bytes() {
    const auto bytes = desktop_module_bytes();
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(bytes.data() + bytes.size()) & ~(page - 1);
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

gui::DesktopEntry load_desktop() {
    void* module = load_module();
    release_module_bytes();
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
