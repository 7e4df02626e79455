/*
 * Returns at most the last debug_log_tail_bytes bytes of debug.log as text, or a fixed sentence
 * when there is no directory or reading fails.
 */
#include "gui/views/debug_log_tail.hpp"

#include <fstream>

#include "api/utf8.hpp"

namespace kestrion::gui {

std::string debug_log_tail(const std::optional<std::filesystem::path>& data_dir) {
    if (!data_dir) return "Diagnostics path unavailable";
    constexpr auto nothing_recorded = "No media diagnostics have been recorded yet.";
    std::ifstream file(*data_dir / "debug.log", std::ios::binary | std::ios::ate);
    if (!file) return nothing_recorded;
    // Opening with ate makes this first position the file's size; tellg gives -1 on failure.
    const auto end = static_cast<std::streamoff>(file.tellg());
    if (end < 0) return nothing_recorded;
    const auto start = end > static_cast<std::streamoff>(debug_log_tail_bytes)
                           ? end - static_cast<std::streamoff>(debug_log_tail_bytes)
                           : std::streamoff{0};
    std::string tail(static_cast<std::size_t>(end - start), '\0');
    file.seekg(start);
    file.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    if (!file) return nothing_recorded;
    // The cut goes by bytes and can split a multi-byte character, so the tail may start with
    // invalid UTF-8.
    return api::lossy_utf8(as_bytes(tail));
}

}  // namespace kestrion::gui
