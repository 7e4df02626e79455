#include "platform/process_identity.hpp"

#include <array>
#include <charconv>
#include <climits>
#include <mutex>
#include <string_view>

#include <sodium.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/regular_file.hpp"

namespace kestrion::platform {
namespace {

constexpr std::size_t place_bytes = 8;
constexpr std::size_t stat_limit = 4096;
// In /proc/<pid>/stat after the command's closing parenthesis: the state is the first field, the
// start time the twentieth (fields 3 and 22 of the whole line).
constexpr std::size_t state_field = 0;
constexpr std::size_t start_field = 19;

std::optional<std::string> link_text(const char* path) {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(path, buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Whether /proc is this process's own view: in a process-id namespace that kept another's /proc (a
// sandbox that did not mount its own), /proc/self is this process under another number, and
// /proc/<pid> names another namespace's process of that number.
bool proc_is_this_namespaces() {
    const auto self = link_text("/proc/self");
    pid_t pid = 0;
    if (!self || std::from_chars(self->data(), self->data() + self->size(), pid).ptr != self->data() + self->size()) {
        return false;
    }
    return pid == ::getpid();
}

std::optional<std::string> this_place() {
    if (!proc_is_this_namespaces()) return std::nullopt;
    const auto boot = read_small_regular_file("/proc/sys/kernel/random/boot_id", stat_limit);
    const auto namespace_link = link_text("/proc/self/ns/pid");
    if (!boot || boot->empty() || !namespace_link) return std::nullopt;
    const std::string both = *boot + '\n' + *namespace_link;
    std::array<unsigned char, place_bytes> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(both.data()), both.size(),
                       nullptr, 0);
    std::string place;
    for (const unsigned char byte : digest) place += fmt::format("{:02x}", byte);
    return place;
}

struct StatFields {
    char state = 0;
    std::uint64_t started = 0;
};

std::optional<StatFields> stat_of(pid_t pid) {
    const auto text = read_small_regular_file(fmt::format("/proc/{}/stat", pid), stat_limit);
    if (!text) return std::nullopt;
    // The command may hold spaces and parentheses of its own: the fields start after the last ')'.
    const auto close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(*text).substr(close + 1);
    StatFields fields;
    for (std::size_t index = 0; index <= start_field; ++index) {
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        const std::string_view field = rest.substr(0, rest.find(' '));
        if (field.empty()) return std::nullopt;
        if (index == state_field) fields.state = field.front();
        if (index == start_field &&
            std::from_chars(field.data(), field.data() + field.size(), fields.started).ec != std::errc{}) {
            return std::nullopt;
        }
        rest.remove_prefix(field.size());
    }
    return fields;
}

// What this process knows of itself, found again in a child after a fork: another process, perhaps in
// another namespace.
struct Self {
    pid_t pid = -1;
    std::optional<std::string> place;
    std::optional<ProcessIdentity> identity;
};

Self self_now() {
    static std::mutex mutex;
    static Self known;
    const std::scoped_lock lock(mutex);
    if (known.pid != ::getpid()) {
        known = Self{.pid = ::getpid(), .place = this_place(), .identity = std::nullopt};
        const auto fields = stat_of(known.pid);
        if (known.place && fields) {
            known.identity = ProcessIdentity{.place = *known.place, .pid = known.pid, .started = fields->started};
        }
    }
    return known;
}

}  // namespace

std::optional<ProcessIdentity> this_process() { return self_now().identity; }

std::optional<ProcessIdentity> process_identity(pid_t pid) {
    const auto place = self_now().place;
    const auto fields = place ? stat_of(pid) : std::nullopt;
    if (!fields) return std::nullopt;
    return ProcessIdentity{.place = *place, .pid = pid, .started = fields->started};
}

ProcessState process_state(const ProcessIdentity& process) {
    const auto self = this_process();
    if (!self || self->place != process.place) return ProcessState::unknown;
    const auto fields = stat_of(process.pid);
    if (!fields || fields->started != process.started) return ProcessState::ended;
    // A zombie has ended; its parent has not yet read its status.
    if (fields->state == 'Z' || fields->state == 'X') return ProcessState::ended;
    return ProcessState::running;
}

}  // namespace kestrion::platform
