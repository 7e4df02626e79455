#pragma once
// A worker that fails prints its error report on its output as it ends: "Error: {message}", then,
// after "Caused by:", its causes one a line ("    {cause}", or "    0: {cause}" for several). The
// desktop shows the message followed by its causes, "{message}: {cause}: ...", when it tells the user
// the worker stopped. The output is read as it comes, in pieces cut anywhere.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrion::gui {

class WorkerErrorLine {
public:
    // Longest text kept, in bytes: one status line's worth.
    static constexpr std::size_t longest_message = 300;

    void feed(std::string_view output);
    // The message and causes of the last error report fed so far, the line still open included.
    std::optional<std::string> message() const;

private:
    enum class Reading { other, after_message, causes };
    void take_line(std::string_view line);

    std::string open_line_;   // the start of the line that has not ended yet
    Reading reading_ = Reading::other;
    std::optional<std::string> message_;
};

}  // namespace kestrion::gui
