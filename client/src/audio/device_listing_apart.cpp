#include "audio/device_listing_apart.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "api/deadline.hpp"
#include "platform/child_process.hpp"
#include "protocol/core/error.hpp"

namespace kestrion::audio {
namespace {

namespace asio = boost::asio;
using JsonValue = nlohmann::json;

// A list is a few kilobytes; a library that writes more than this is only chattering.
constexpr std::size_t listing_kept_output_bytes = 64 * 1024;
constexpr std::size_t listing_read_chunk_bytes = 4096;
// Enough of a library's last words to say what went wrong.
constexpr std::size_t listing_reason_bytes = 300;
// What the process is called in its own words (an assertion's message begins with it).
constexpr const char* listing_program_name = "kestrion";

std::string_view trimmed_listing_line(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The last line the process wrote that is not empty, with `json_only` the last that holds an object.
std::optional<std::string_view> last_listing_line(std::string_view output, bool json_only) {
    while (!output.empty()) {
        const auto end = output.find_last_not_of("\r\n");
        if (end == std::string_view::npos) return std::nullopt;
        output = output.substr(0, end + 1);
        const auto start = output.find_last_of('\n');
        const std::string_view line = trimmed_listing_line(output.substr(start == std::string_view::npos ? 0 : start + 1));
        if (!line.empty() && (!json_only || line.front() == '{')) return line;
        if (start == std::string_view::npos) return std::nullopt;
        output = output.substr(0, start);
    }
    return std::nullopt;
}

// At most listing_reason_bytes, ending on a whole character.
std::string_view cut_listing_reason(std::string_view text) {
    if (text.size() <= listing_reason_bytes) return text;
    std::size_t end = listing_reason_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) --end;
    return text.substr(0, end);
}

// Nothing unless `list` is a list of texts.
std::optional<std::vector<std::string>> device_names_of(const JsonValue& list) {
    if (!list.is_array()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& name : list) {
        if (!name.is_string()) return std::nullopt;
        names.push_back(name.get<std::string>());
    }
    return names;
}

struct ListingRun {
    std::string output;
    std::optional<platform::ExitStatus> ended;
    bool timed_out = false;
};

void keep_output_tail(std::string& output) {
    if (output.size() > listing_kept_output_bytes) output.erase(0, output.size() - listing_kept_output_bytes);
}

// What is left in the pipe, without waiting: once the process has ended, all it wrote is there.
void drain_listing_output(asio::posix::stream_descriptor& pipe, std::string& output) {
    std::array<char, listing_read_chunk_bytes> chunk{};
    boost::system::error_code error;
    pipe.non_blocking(true, error);
    while (!error) {
        const std::size_t got = pipe.read_some(asio::buffer(chunk), error);
        output.append(chunk.data(), got);
        keep_output_tail(output);
    }
}

// Reads until the pipe ends or, once the process has ended (`ended`, when the read is cancelled), what
// is left in it: something the process started (a sound server it spawned) may hold the pipe open for
// ever. The end may come while a read's answer waits to be handled, which the cancel no longer reaches:
// the flag stops the read after it.
asio::awaitable<void> collect_listing_output(asio::posix::stream_descriptor& pipe, std::string& output,
                                             const bool& ended) {
    std::array<char, listing_read_chunk_bytes> chunk{};
    for (;;) {
        if (ended) {
            drain_listing_output(pipe, output);
            co_return;
        }
        boost::system::error_code error;
        const std::size_t got =
            co_await pipe.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, error));
        output.append(chunk.data(), got);
        keep_output_tail(output);
        if (error == asio::error::operation_aborted) drain_listing_output(pipe, output);
        if (error) co_return;
    }
}

ListingRun run_listing_process(const std::string& executable, std::chrono::milliseconds limit) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw Error(fmt::format("cannot list audio devices: {}", std::strerror(errno)));
    asio::io_context io;
    asio::posix::stream_descriptor reader(io, ends[0]);
    std::optional<platform::ChildProcess> child;
    try {
        child = platform::ChildProcess::spawn(io.get_executor(), executable, {std::string(device_listing_switch)},
                                              {.stdin_mode = platform::StdioMode::null,
                                               .stdout_mode = platform::StdioMode::output_file,
                                               .stderr_mode = platform::StdioMode::output_file,
                                               .output_fd = ends[1],
                                               .argument_zero = listing_program_name});
    } catch (...) {
        ::close(ends[1]);
        throw;
    }
    ::close(ends[1]);   // the child's copy alone keeps the pipe open

    ListingRun finished;
    asio::steady_timer deadline(io, limit);
    deadline.async_wait([&](const boost::system::error_code& error) {
        if (error) return;
        finished.timed_out = true;
        child->kill();
    });
    bool ended = false;
    auto read = asio::co_spawn(io, collect_listing_output(reader, finished.output, ended), asio::use_future);
    auto waited = asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        finished.ended = co_await child->wait();
        deadline.cancel();
        ended = true;
        reader.cancel();
    }, asio::use_future);
    io.run();
    read.get();
    waited.get();
    return finished;
}

}  // namespace

int write_device_listing(std::FILE* output) {
    JsonValue answer;
    int status = 0;
    try {
        const AudioDevices found = devices();
        answer = {{"inputs", found.inputs}, {"outputs", found.outputs}};
    } catch (const std::exception& error) {
        answer = {{"error", error.what()}};
        status = 1;
    }
    // A device name that is not valid text is shown with replacement characters, not dropped.
    const std::string line = answer.dump(-1, ' ', false, JsonValue::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), output);
    std::fflush(output);
    return status;
}

AudioDevices read_device_listing(std::string_view output, const platform::ExitStatus& ended) {
    if (const auto line = last_listing_line(output, true)) {
        const JsonValue answer = JsonValue::parse(*line, nullptr, false);
        if (answer.is_object()) {
            if (answer.contains("error") && answer["error"].is_string()) throw Error(answer["error"].get<std::string>());
            if (answer.contains("inputs") && answer.contains("outputs")) {
                auto inputs = device_names_of(answer["inputs"]);
                auto outputs = device_names_of(answer["outputs"]);
                if (inputs && outputs) return {std::move(*inputs), std::move(*outputs)};
            }
        }
    }
    std::string reason = ended.signal() ? fmt::format("the sound library ended the device listing ({})", ended.describe())
                                        : fmt::format("the device listing gave no answer ({})", ended.describe());
    if (const auto words = last_listing_line(output, false)) reason += ": " + std::string(cut_listing_reason(*words));
    throw Error(reason);
}

AudioDevices devices_listed_apart(const std::string& executable, std::chrono::milliseconds limit) {
    const ListingRun finished = run_listing_process(executable, limit);
    if (finished.timed_out) throw Error("the sound system did not answer within " + api::describe_limit(limit));
    return read_device_listing(finished.output, *finished.ended);
}

}  // namespace kestrion::audio
